#pragma once

#include "KeywiseKeyResult.h"

#include <juce_core/juce_core.h>

#include <array>

/** The linear key model "public-benchmark-balanced-linear-v1": scores the 24 major and minor keys
    of two half slots of contour-weighted, compressed note bins with one weight per mode, half,
    octave and interval above the tonic. KeywiseKeyAnalysisEvidence::estimateKey runs it. The table
    is fitted by tools/fit-linear-key-model, which writes KeywiseLinearKeyModelWeights.cpp.
*/
struct KeywiseLinearKeyModel
{
    static constexpr int octaveCount = 8;
    static constexpr int binCount = octaveCount * 12;
    static constexpr int weightCount = 2 * 2 * binCount;

    /** W[mode][half][octave][k] at ((mode x 2 + half) x 8 + octave) x 12 + k; mode 0 major, 1 minor. */
    static const std::array<double, weightCount> weights;
    static constexpr double majorBias = -0.23364665829373682;
    static constexpr double minorBias = 0.23364668834994204;

    using Features = std::array<double, binCount>;

    /** "public-benchmark-balanced-linear-v1". */
    static juce::String getModelId();

    /** The scores s[2 o + m] of tonic o counted from C and mode m for the features of the two half
        slots (each already compressed and summing to 1, bins A-based). */
    static std::array<double, 24> scoreKeys (const Features& firstSlot, const Features& secondSlot);

    /** The key of the first highest score (a later score must be strictly higher) with the softmax
        probability of that key over all 24 scores in whole percent. */
    static KeywiseKeyResult chooseKey (const std::array<double, 24>& scores, bool flatSpelling, bool padKeycode);
};
