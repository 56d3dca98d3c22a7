// The Mix BPM the page plans and plays at, a track's fit to it, and the planner request over the
// page's Library: what the table's cells, the same-key choices and generation all read, so that a
// row shows the tempo the planner uses.

#include "KeywiseMixComponent.h"

#include <cmath>

// The tempo comes from the first source that has one: the host when the page follows it outside
// the application, then the saved target, then the anchor track. With none of these the result is
// empty; getTrackBpmMatch then measures a track against its own rounded BPM, and
// buildPlannerRequest passes the empty value on.
std::optional<double> KeywiseMixComponent::getSavedMixBpm() const
{
    const auto& settings = document.settings;

    if (settings.targetBpm.has_value())
        return strategyBpm (*settings.targetBpm, settings.match.bpmStrategy);

    if (document.slots.empty())
        return std::nullopt;

    // The first intro slot is the anchor wherever it stands; without one, the first slot is.
    const auto intro = std::find_if (document.slots.begin(), document.slots.end(), [] (const auto& slot) { return slot.intro; });
    const auto& anchor = intro != document.slots.end() ? *intro : document.slots.front();

    // An anchor at 127.6 BPM gives 128. If it is not in the Library or has no usable BPM, no other
    // slot is tried.
    if (const auto* track = findLibraryTrack (anchor.path))
        if (const auto bpm = track->getEffectiveBpm(); std::isfinite (bpm) && bpm > 0.0)
            return std::round (bpm);

    return std::nullopt;
}

std::optional<double> KeywiseMixComponent::getMixBpm() const
{
    if (! application && followHostTempo.get())
        if (const auto tempo = host.getHostBpm())
            return strategyBpm (*tempo, document.settings.match.bpmStrategy);

    return getSavedMixBpm();
}

KeywiseBpmMatch KeywiseMixComponent::getTrackBpmMatch (const KeywiseTrackRecord& track) const
{
    const auto bpm = track.getEffectiveBpm();
    const auto mixBpm = getMixBpm();
    return matchTrackBpm (bpm, mixBpm.has_value() ? *mixBpm : roundedBpm (bpm), document.settings.match);
}

KeywiseMixPlanner::Request KeywiseMixComponent::buildPlannerRequest (bool segmentOnly) const
{
    const auto& settings = document.settings;
    // The source playlist takes the place of the groups, never adds to them. An empty playlist
    // falls back to the groups.
    const auto playlistSource = settings.useSourcePlaylist && ! document.sourcePlaylistPaths.isEmpty();

    KeywiseMixPlanner::Request request (&libraryTracks);
    request.slots = document.slots;
    request.savedGems = savedGems;
    request.excludedPaths = document.excludedPaths;
    request.groupIds = playlistSource ? juce::StringArray() : settings.groupIds;
    request.sourcePlaylistPaths = playlistSource ? document.sourcePlaylistPaths : juce::StringArray();
    request.matchSettings = settings.match;
    request.mixBpm = getMixBpm();
    request.targetTrackCount = document.targetTrackCount;
    request.keyChangePolicy = settings.keyChangePolicy;
    request.searchMode = settings.searchMode;
    request.relocateLockedSequences = ! segmentOnly;
    request.allowShorterTracklist = ! segmentOnly;

    if (segmentOnly && ! document.slots.empty())
    {
        request.targetTrackCount = (int32_t) document.slots.size();
        const auto [first, end] = getRegenerationSegment();

        // Locks only the request's copy. With eight slots and a segment from 2 up to 5, filled
        // slots 0, 1, 5, 6 and 7 are held while the document's own locks stay as they were.
        for (int i = 0; i < (int) request.slots.size(); ++i)
            if ((i < first || i >= end) && request.slots[(size_t) i].path.isNotEmpty())
                request.slots[(size_t) i].locked = true;
    }

    return request;
}
