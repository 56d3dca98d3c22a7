#pragma once

#include "KeywiseKeyProfile.h"
#include "KeywiseTransitionEvaluation.h"

#include <optional>

struct KeywiseMixSettings;

/** How a slot's incoming transition was judged when it entered the Mix by hand (a manual or Gem
    Finder placement, a saved Gem, a retained locked pair): stored in the slot's approval and saved
    with the Mix, so that the explanation can later tell what has changed since. */
struct KeywiseTransitionProvenance
{
    juce::String summary;
    juce::String relationRuleId;
    juce::String relationRuleName;
    juce::String transitionProfileName;
    juce::String destinationPath; // the destination track's reference
    KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
    Re3Key outgoingKey; // the source's, shifted
    Re3Key incomingKey; // the destination's, shifted
    int32_t keyModel = 0;
    int32_t origin = KeywiseTransitionOrigin::generated;
    int32_t keyMatchingScope = KeywiseKeyMatchingScope::splitTrack;
    int32_t bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    double targetBpm = 0.0;
    std::optional<double> sourceEffectiveBpm;
    std::optional<double> destinationEffectiveBpm;
    double sourceBpmComparisonMultiplier = 1.0;
    double destinationBpmComparisonMultiplier = 1.0;
    int32_t sourcePitchShiftSemitones = 0;
    int32_t destinationPitchShiftSemitones = 0;
    int32_t gemRank = 0;

    /** Every field; the key profiles by KeywiseKeyProfile::matches. */
    bool operator== (const KeywiseTransitionProvenance& other) const;
    bool operator!= (const KeywiseTransitionProvenance& other) const { return ! operator== (other); }
};

/** The record of a transition as the Mix page places it; the evaluation is consumed (its summary
    may be rewritten and its texts moved out). */
KeywiseTransitionProvenance makeTransitionProvenance (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                      const KeywiseMixSettings& settings, const juce::String& transitionProfileName,
                                                      double mixBpm, int32_t origin, KeywiseTransitionEvaluation&& evaluation,
                                                      int32_t gemRank);

/** The generated evaluation when the profile accepts the pair, else the manual-edit one headed
    "Manual placement". */
KeywiseTransitionEvaluation evaluateManualPlacement (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                     const KeywiseMatchSettings& settings, double mixBpm);

/** "Mix generation", "Manual edit", "Gem Finder", "Saved gem"; empty for any other value. */
juce::String transitionOriginName (int32_t origin);

/** The prefix followed by the summary from its first " | " on, or the prefix alone. */
juce::String replaceSummaryHead (const KeywiseTransitionEvaluation& evaluation, const juce::String& prefix);
