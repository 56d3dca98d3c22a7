// What the Mix page records about transitions that generation, the track commands and the Gem
// Finder's placement share: the provenance a placed transition keeps, and the manual-edit records of
// the transitions an edit made.

#include "KeywiseMixComponent.h"

#include "KeywisePathKeys.h"
#include "KeywiseTransitionProvenance.h"

#include <cmath>
#include <set>

// A slot's incoming approval describes the transition from the slot before it, so slot 0 is
// skipped throughout. setTransitionProvenance stamps one slot with an evaluation the caller
// already made, while recordEditedTransitions finds the pairs that an edit created and evaluates
// those itself. Both leave a slot untouched when either track is not in the Library.
void KeywiseMixComponent::setTransitionProvenance (int slotIndex, KeywiseTransitionEvaluation evaluation, int origin,
                                                   double mixBpm, int gemRank)
{
    if (slotIndex < 1 || (size_t) slotIndex >= document.slots.size())
        return;

    const auto* source = findLibraryTrack (document.slots[(size_t) slotIndex - 1].path);
    const auto* destination = findLibraryTrack (document.slots[(size_t) slotIndex].path);

    if (source == nullptr || destination == nullptr)
        return;

    // Only the path and the provenance are replaced; the approval value stays as the caller set
    // it.
    auto& approval = document.slots[(size_t) slotIndex].incomingApproval;
    approval.approvedIncomingPath = source->getReference();
    approval.transitionProvenance = makeTransitionProvenance (*source, *destination, document.settings,
                                                              document.settings.transitionPresetName, mixBpm, origin,
                                                              std::move (evaluation), gemRank);
}

void KeywiseMixComponent::recordEditedTransitions (const KeywiseMixDocument& before)
{
    // Pairs are ordered and compared by path key. Removing B from A, B, C, D makes A to C new,
    // while C to D was there before and keeps its record.
    std::set<std::pair<juce::String, juce::String>> earlierPairs;

    for (size_t i = 1; i < before.slots.size(); ++i)
        earlierPairs.emplace (pathKeyFor (before.slots[i - 1].path), pathKeyFor (before.slots[i].path));

    // 0.0 stands for a Mix without a BPM in the evaluation and the provenance.
    const auto mixBpm = getMixBpm().value_or (0.0);

    for (size_t i = 1; i < document.slots.size(); ++i)
    {
        auto& slot = document.slots[i];
        const auto& previous = document.slots[i - 1];

        // A Gem Finder or saved Gem placement keeps the approval it was placed with.
        if (earlierPairs.count ({ pathKeyFor (previous.path), pathKeyFor (slot.path) }) > 0
            || slot.incomingApproval.approval != KeywiseIncomingApproval::none)
            continue;

        const auto* source = findLibraryTrack (previous.path);
        const auto* destination = findLibraryTrack (slot.path);

        if (source == nullptr || destination == nullptr)
            continue;

        auto evaluation = evaluateManualPlacement (*source, *destination, document.settings.match, mixBpm);
        slot.incomingApproval.approvedIncomingPath = previous.path;
        slot.incomingApproval.approval = KeywiseIncomingApproval::none;
        // The last argument is the Gem rank, 0 here because a manual edit passes none.
        slot.incomingApproval.transitionProvenance
            = makeTransitionProvenance (*source, *destination, document.settings, document.settings.transitionPresetName, mixBpm,
                                        KeywiseTransitionOrigin::manualEdit, std::move (evaluation), 0);
    }
}
