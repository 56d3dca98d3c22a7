#pragma once

#include "KeywiseMatchSettings.h"

/** How one track is matched to the Mix BPM: the tempo at which it is compared (rounded, doubled
    or halved, shifted by whole semitones) and the speed change and transposition that takes. The
    functions below are pure computations on values; the planner, the evaluation, the explanations
    and the pages all call them, so a tempo is judged one way everywhere. A track's BPM here is
    always its effective BPM.
*/
struct KeywiseBpmMatch
{
    bool matched = false;
    double effectiveBpm = 0.0;         // multiplied, shifted and rounded
    double playbackRate = 1.0;         // shifted BPM over the unshifted multiplied BPM
    double comparisonMultiplier = 1.0; // 1, 2 (half-time against the Mix) or 0.5 (double-time)
    double exactSemitones = 0.0;       // 12 x log2 (playbackRate)
    int32_t pitchShiftSemitones = 0;   // the whole step; keys are transposed by it
};

/** 0 unless finite and above 0; else rounded, halves away from zero. */
double roundedBpm (double bpm) noexcept;

/** 0 unless finite and above 0; the value under none, rounded under the other three strategies,
    0 under an unknown strategy. */
double strategyBpm (double bpm, int strategy) noexcept;

/** Allowance at least 0, both values finite and above 0, and |a - b| at most the allowance. */
bool withinBpmAllowance (double a, double b, int allowance) noexcept;

/** The closest candidate to the Mix BPM over the multipliers and semitone steps, no allowance. */
KeywiseBpmMatch findBpmCandidate (double trackBpm, double mixBpm, const KeywiseMatchSettings& settings) noexcept;

/** The candidate, unmatched unless it lies within the Mix BPM allowance (none: as found). */
KeywiseBpmMatch matchTrackBpm (double trackBpm, double mixBpm, const KeywiseMatchSettings& settings) noexcept;

/** Empty when the pair keeps both allowances, else the sentence that says which one it breaks. */
juce::String checkBpmAllowances (double sourceBpm, double destinationBpm, double mixBpm, const KeywiseMatchSettings& settings);

/** "half-time" for exactly 2, "double-time" for exactly 0.5, else empty. */
juce::String bpmRelationName (double comparisonMultiplier);

/** The shortest general form with at most six significant digits ("128", "127.5"), as summaries
    and explanations write tempos. */
juce::String formatBpmNumber (double value);

/** The transposed key has an allowed root and an allowed mode. */
bool keyPassesAllowedKeys (const Re3Key& key, const KeywiseMatchSettings& settings) noexcept;
