#pragma once

#include "KeywiseKeyOptions.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseKeyResult.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class KeywiseQuadratureFilterBank;

/** What key detection keeps of a track besides its key texts: the duration-weighted note-bin
    spectra (octaves x 12, octave-major, A-based) of the first and second half and of optional
    temporal segments, the bin frequencies and the algorithm that made them. Every key model can be
    re-run from it under any key profile, because the contour weighting is applied only when a
    chroma is taken. Kept as the JSON document "velqo-keywise-key-analysis".
*/
struct KeywiseKeyAnalysisEvidence
{
    struct TemporalSegment
    {
        std::vector<double> octaveNoteValues;
        double analyzedSeconds = 0.0;
    };

    using Chroma = std::array<double, 12>;

    juce::String algorithm;
    juce::String featureExtractor;
    juce::String scopeModel;
    int32_t algorithmVersion = 0;
    int32_t version = 0;
    int32_t octaveCount = 0;
    std::vector<double> binFrequencies;
    TemporalSegment firstHalf;
    TemporalSegment secondHalf;
    std::vector<TemporalSegment> temporalSegments;

    /** Complete evidence: named algorithm and extractor, both versions 1, the first/second-half scope
        model, and every spectrum (bin frequencies, halves, segments) of octaves x 12 values with,
        for the halves and segments, a positive duration. */
    bool isValid() const;

    /** The document, members in their fixed order; "temporalSegments" only when there are some. */
    juce::var toJson() const;

    /** Reads and checks a document. On failure the error names the first problem and the evidence
        holds whatever was read before it, to be discarded. */
    bool fromJson (const juce::var& json, juce::String& error);

    /** The segment's spectrum weighted by the profile's contour at every bin frequency, folded into
        12 pitch classes and L1-normalised; 12 zeros for unusable evidence or segment. */
    Chroma getContourChroma (const TemporalSegment& segment, const KeywiseKeyProfile& profile) const;
    Chroma getFirstHalfChroma (const KeywiseKeyProfile& profile) const;

    /** The contour chroma of both halves mixed by their durations; 12 zeros unless both halves are
        usable. */
    Chroma getWholeChroma (const KeywiseKeyProfile& profile) const;

    /** The linear key model's major or minor key of a scope (0 whole track, 1 first half, 2 second
        half) under a key profile; the empty result for unusable evidence, an octave count other
        than 8 or another scope. Defined with the model, in KeywiseLinearKeyModel.cpp. */
    KeywiseKeyResult estimateKey (int scope, const KeywiseKeyProfile& profile, bool flatSpelling, bool padKeycode) const;

    /** Replaces everything by empty evidence for the bank's bins, with zeroed halves. */
    void startAnalysis (const KeywiseQuadratureFilterBank& bank, const KeywiseKeyOptions& options);

    /** Adds one block's L1-normalised bins weighted by its duration to the target, and the duration;
        a silent block, a non-positive duration or bins of another size add nothing. */
    static void addBlock (TemporalSegment& target, const std::vector<double>& bins, double seconds);

    /** L1-normalises the halves and segments, then drops the segments without duration or of the
        wrong size. */
    void finishAnalysis();
};

/** The contour weight of a bin frequency under a key profile: 10^(gain / 20) of the profile's
    normalised contour and level, in the single precision of the gain tables. */
double getContourBinWeight (const KeywiseKeyProfile& profile, double frequencyHz);

/** "legacy-re3" gives 0, "calibrated-quadrature" 1 (case, surrounding blanks and "_" for "-"
    allowed); anything else returns false and leaves the value unchanged. */
bool parseKeyFeatureExtractorId (const juce::String& text, int& value);

/** "legacy-re3" for 0, "calibrated-quadrature" for 1, otherwise the empty text. */
juce::String getKeyFeatureExtractorId (int value);
