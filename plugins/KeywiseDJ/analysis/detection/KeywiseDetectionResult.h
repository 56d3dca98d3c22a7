#pragma once

#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseKeyProfileResult.h"
#include "KeywiseKeyResult.h"
#include "KeywiseLevelAnalysis.h"
#include "KeywiseTempoResult.h"
#include "KeywiseTrackIdentity.h"

#include <juce_core/juce_core.h>

#include <vector>

/** How one detection ended, with its text; the detector names it KeywiseDetector::Status. */
struct KeywiseDetectionStatus
{
    enum Code : int
    {
        ok = 0,
        canceled = 1,
        fileNotFound = 2,
        unsupportedAudioFormat = 3,
        detectionUnavailable = 4
    };

    /** "ok", "canceled", "file not found", "unsupported audio format", "detection unavailable";
        "unknown" for any other value. */
    static juce::String getText (int status);
};

/** The answer of one detection of an audio file: its status, audio facts, tag identity, key results
    under every evaluated key profile with the evidence they came from, weighted level and tempo.
    A plain value that owns everything it holds; only the detection driver fills it.
*/
struct KeywiseDetectionResult
{
    int status = KeywiseDetectionStatus::detectionUnavailable;
    juce::String statusText;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
    KeywiseTrackIdentity identity;
    KeywiseKeyResult keyResult;
    KeywiseKeyResult keyStartResult;
    KeywiseKeyResult keyEndResult;
    KeywiseKeyProfile activeKeyProfile { KeyContourType::ecma418, 83.0 };
    std::vector<KeywiseKeyProfileResult> keyProfiles;
    KeywiseKeyAnalysisEvidence keyAnalysis;
    KeywiseLevelAnalysis levelAnalysis;
    KeywiseTempoResult tempo;

    /** The first entry of keyProfiles whose profile matches (both sides normalised), or nullptr. */
    const KeywiseKeyProfileResult* findProfileResult (const KeywiseKeyProfile& profile) const;
    KeywiseKeyProfileResult* findProfileResult (const KeywiseKeyProfile& profile);
};
