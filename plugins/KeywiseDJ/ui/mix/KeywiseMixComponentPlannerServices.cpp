// Planner services of the Mix page that generation, the track commands and the Gem Finder's
// placement share: the Mix BPM, the planner's request for the current Mix, and the provenance that
// a hand-made transition keeps.

#include "KeywiseMixComponent.h"

#include "KeywisePathKeys.h"
#include "KeywiseTransitionProvenance.h"

#include <cmath>
#include <set>

std::optional<double> KeywiseMixComponent::getMixBpm() const
{
    const auto strategy = document.settings.match.bpmStrategy;

    if (! application && followHostTempo.get())
        if (const auto tempo = host.getHostBpm(); tempo.has_value() && std::isfinite (*tempo) && *tempo > 0.0)
            if (const auto bpm = strategyBpm (*tempo, strategy); bpm > 0.0)
                return bpm;

    if (document.settings.targetBpm.has_value())
        return document.settings.targetBpm;

    const KeywiseMixPlanner::Slot* first = nullptr;

    for (const auto& slot : document.slots)
        if (slot.intro)
            first = &slot;

    if (first == nullptr && ! document.slots.empty())
        first = &document.slots.front();

    if (first != nullptr)
        if (const auto* track = findLibraryTrack (first->path))
            if (const auto bpm = roundedBpm (track->getEffectiveBpm()); bpm > 0.0)
                return bpm;

    return std::nullopt;
}

KeywiseMixPlanner::Request KeywiseMixComponent::buildPlannerRequest (bool segmentOnly) const
{
    const auto& settings = document.settings;
    const auto playlist = document.playlistSourcePaths();

    KeywiseMixPlanner::Request request (&libraryTracks);
    request.slots = document.slots;
    request.savedGems = savedGems;
    request.excludedPaths = document.excludedPaths;
    request.groupIds = playlist.isEmpty() ? settings.groupIds : juce::StringArray();
    request.sourcePlaylistPaths = playlist;
    request.matchSettings = settings.match;
    request.mixBpm = getMixBpm();
    request.targetTrackCount = document.targetTrackCount;
    request.keyChangePolicy = settings.keyChangePolicy;
    request.searchMode = settings.searchMode;
    request.relocateLockedSequences = ! segmentOnly;
    request.allowShorterTracklist = ! segmentOnly;

    if (segmentOnly && ! request.slots.empty())
    {
        request.targetTrackCount = (int32_t) request.slots.size();
        const auto [first, end] = getRegenerationSegment();

        // Everything outside the segment stays where it is, so the planner refills only the segment.
        for (int i = 0; i < (int) request.slots.size(); ++i)
            if ((i < first || i >= end) && request.slots[(size_t) i].path.isNotEmpty())
                request.slots[(size_t) i].locked = true;
    }

    return request;
}

void KeywiseMixComponent::setTransitionProvenance (int slotIndex, KeywiseTransitionEvaluation evaluation, int origin,
                                                   double mixBpm, int gemRank)
{
    if (slotIndex < 1 || (size_t) slotIndex >= document.slots.size())
        return;

    const auto* source = findLibraryTrack (document.slots[(size_t) slotIndex - 1].path);
    const auto* destination = findLibraryTrack (document.slots[(size_t) slotIndex].path);

    if (source == nullptr || destination == nullptr)
        return;

    auto& approval = document.slots[(size_t) slotIndex].incomingApproval;
    approval.approvedIncomingPath = source->getReference();
    approval.transitionProvenance = makeTransitionProvenance (*source, *destination, document.settings,
                                                              document.settings.transitionPresetName, mixBpm, origin,
                                                              std::move (evaluation), gemRank);
}

void KeywiseMixComponent::commitTracklistEdit (const juce::String& action)
{
    document.targetTrackCount = juce::jlimit (1, 999, juce::jmax ((int) document.targetTrackCount, (int) document.slots.size()));
    commitChange (action);
    refreshKind (ChangeKind::tracklist);
}

void KeywiseMixComponent::recordEditedTransitions (const KeywiseMixDocument& before)
{
    std::set<std::pair<juce::String, juce::String>> earlierPairs;

    for (size_t i = 1; i < before.slots.size(); ++i)
        earlierPairs.emplace (pathKeyFor (before.slots[i - 1].path), pathKeyFor (before.slots[i].path));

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
        slot.incomingApproval.transitionProvenance
            = makeTransitionProvenance (*source, *destination, document.settings, document.settings.transitionPresetName, mixBpm,
                                        KeywiseTransitionOrigin::manualEdit, std::move (evaluation), 0);
    }
}
