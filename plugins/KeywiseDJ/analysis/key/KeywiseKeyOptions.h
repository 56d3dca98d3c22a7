#pragma once

#include "KeywiseKeyProfile.h"

#include <functional>
#include <vector>

/** How the key pass runs: the filter bank, the evidence, the scoring and the key texts, and how a
    caller stops the work. A plain value, copied freely; KeywiseDetectionOptions carries it with the
    settings of the other passes, so that the key concern needs none of them.
*/
struct KeywiseKeyOptions
{
    /** The defaults below; the standard key-profile list is built at this moment. */
    KeywiseKeyOptions();

    /** Polled between steps and inside the loops; true means stop. Empty means never stop. The one
        cancel callable of a detection: the detector hands it to the tempo pass as well. */
    std::function<bool()> cancel;

    /** The profiles the key pass produces results for (makeKeyProfileList by default). */
    std::vector<KeywiseKeyProfile> keyProfiles;
    /** The profile whose results become the main key results. */
    KeywiseKeyProfile activeKeyProfile { 1, 83.0 };

    /** Length of the key evidence's temporal segments in seconds; 0 means none. */
    double keyAnalysisSegmentSeconds = 0.0;
    /** Scale of the filter bank's note frequencies; 0.25 puts the lowest bin at 27.5 Hz. */
    double keyPitchScale = 0.25;
    /** Stretch of the filter bank's Gaussian window. */
    double keyWindowScale = 1.0;
    /** Blocks whose index within each run of 100 blocks is below this value are key-analysed. */
    int keyAnalysisPercent = 100;
    /** Frames per read block of the key pass and the level-only pass; also the kernel length. */
    int keyBlockSize = 8192;
    int keyOctaveCount = 8;
    int keyKernelPositions = 1;
    /** 0 "legacy-re3", 1 "calibrated-quadrature". */
    int keyFeatureExtractor = 1;
    /** The second-half key is kept as the end key. */
    bool splitKeyEnd = true;
    /** Modal keys are detected, otherwise major and minor only. */
    bool modalKeys = true;
    bool useFlats = true;
    /** Keycodes below 10 get a leading "0". */
    bool padKeycode = true;
    /** The key pass takes the float samples unchanged instead of 16-bit-scaled integers. */
    bool re3ScaledInput = false;
};
