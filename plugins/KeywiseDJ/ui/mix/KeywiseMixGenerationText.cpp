/*
 * Turns a generation result into the Mix page's status text and tests a document for one
 * particular pair of neighbouring tracks. The functions keep no state and read nothing but their
 * arguments. formatSlotRange supplies the slot numbers for the moved-sequence part of the status.
 */
#include "KeywiseMixGenerationText.h"

#include "KeywisePathKeys.h"

juce::String formatSlotRange (int32_t first, int32_t end)
{
    if (end - first == 1)
        return juce::String (first + 1);

    // The exclusive 0-based end equals the 1-based last slot, so it needs no + 1: first 2 and end
    // 5 cover slots 2, 3 and 4 and read "3-5".
    return juce::String (first + 1) + "-" + juce::String (end);
}

juce::String describeCompleteGeneration (const KeywiseMixPlanner::Result& result, bool segmentOnly)
{
    const auto kept = (int) result.slots.size();
    // A requested count below 1 names no target, so the kept count stands in.
    const auto requested = result.requestedTrackCount < 1 ? kept : (int) result.requestedTrackCount;
    juce::String text;

    if (segmentOnly)
        text = "Regenerated segment";
    else if (result.shorterThanRequested)
        text = "Generated " + juce::String (kept) + " of " + juce::String (requested) + " requested tracks | kept best compatible progress";
    else
        text = "Generated " + juce::String (kept) + "-track mix";

    // A proven optimum takes precedence over a spent budget, so at most one of the two endings is
    // shown.
    if (result.provenOptimal)
        text << " | optimal";
    else if (result.searchBudgetReached)
        text << " | best found in Auto budget";

    if (result.sequenceMoves.size() == 1)
    {
        const auto& move = result.sequenceMoves.front();
        text << " | moved locked sequence " << formatSlotRange (move[0], move[1]) << " to " << formatSlotRange (move[2], move[3]);
    }
    else if (result.sequenceMoves.size() > 1)
    {
        text << " | moved " << juce::String ((int) result.sequenceMoves.size()) << " locked sequences";
    }

    return text;
}

bool containsTransition (const KeywiseMixDocument& document, const juce::String& sourceReference,
                         const juce::String& destinationReference)
{
    const auto sourceKey = pathKeyFor (sourceReference);
    const auto destinationKey = pathKeyFor (destinationReference);

    // Starting at 1 pairs each slot with the one before it, so a document with no slots or a
    // single one has no pair. The direction counts: A then B does not match B then A.
    for (size_t k = 1; k < document.slots.size(); ++k)
        if (pathKeyFor (document.slots[k - 1].path) == sourceKey && pathKeyFor (document.slots[k].path) == destinationKey)
            return true;

    return false;
}
