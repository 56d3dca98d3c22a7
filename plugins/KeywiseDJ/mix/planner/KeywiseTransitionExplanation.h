#pragma once

#include "KeywiseMixPlanner.h"

struct KeywiseMixSettings;

/** Why a slot's incoming transition is in the Mix: how the current rules and settings judge it,
    the judgement recorded when it was placed, and what changed since. The Mix map shows the
    summary, its tooltip the details. A recorded summary is never rewritten: a stale explanation
    keeps it and says what changed only in its details.
*/
struct KeywiseTransitionExplanation
{
    KeywiseTransitionEvaluation current;   // under the origin the slots give it
    KeywiseTransitionEvaluation rulesOnly; // the same pair as a generated transition
    juce::String summary;
    juce::String details;  // lines joined by "\n"
    bool recorded = false; // the destination slot's provenance is of this pair
    bool stale = false;    // the current rules or settings disagree with the record
};

/** The explanation of the transition from the source to the destination at the Mix BPM; the flag
    tells that the pair is one of the Library's saved Gems. The profile's display name names the
    current profile in the list of changes. */
KeywiseTransitionExplanation explainTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                const KeywiseMixPlanner::Slot& sourceSlot,
                                                const KeywiseMixPlanner::Slot& destinationSlot,
                                                const KeywiseMixSettings& settings, const juce::String& profileDisplayName,
                                                double mixBpm, bool savedGemPair);
