/*
 * Holds what a shared Mix shows in place of Library data. Lookup, storing and pruning all turn a
 * track path into its key with pathKeyFor first, so they agree on which entry belongs to a track.
 * Pruning takes the current slots and drops entries for tracks no longer among them.
 */
#include "KeywiseMixSharing.h"

#include "KeywisePathKeys.h"

bool KeywiseMixSharing::isEmpty() const
{
    return title.isEmpty() && byline.isEmpty() && recordingUrl.isEmpty() && trackDisplayOverrides.empty()
           && publication.isEmpty();
}

const KeywiseTrackDisplayOverride* KeywiseMixSharing::findTrackDisplayOverride (const juce::String& path) const
{
    // The returned pointer refers into the map: it stays valid while other entries come and go,
    // but not once this one is erased.
    const auto found = trackDisplayOverrides.find (pathKeyFor (path));
    return found != trackDisplayOverrides.end() ? &found->second : nullptr;
}

void KeywiseMixSharing::setTrackDisplayOverride (const juce::String& path, const KeywiseTrackDisplayOverride& displayOverride)
{
    const auto key = pathKeyFor (path);

    if (key.isEmpty())
        return;

    // Trimming comes before the blank test, so an artist of two spaces counts as empty.
    const KeywiseTrackDisplayOverride trimmed { displayOverride.artist.trim(), displayOverride.title.trim() };

    if (trimmed.artist.isNotEmpty() || trimmed.title.isNotEmpty())
        trackDisplayOverrides[key] = trimmed;
    else
        trackDisplayOverrides.erase (key);
}

void KeywiseMixSharing::pruneDisplayOverrides (const std::vector<KeywiseMixPlanner::Slot>& slots)
{
    if (trackDisplayOverrides.empty())
        return;

    auto keys = makeEmptyPathKeySet ((int) slots.size());

    for (const auto& slot : slots)
        if (slot.path.isNotEmpty())
            keys.insert (pathKeyFor (slot.path).toStdString());

    // erase hands back the next entry; advancing an erased iterator would be undefined.
    for (auto entry = trackDisplayOverrides.begin(); entry != trackDisplayOverrides.end();)
    {
        if (entry->first.isEmpty() || keys.count (entry->first.toStdString()) == 0)
            entry = trackDisplayOverrides.erase (entry);
        else
            ++entry;
    }
}

bool KeywiseMixSharing::operator== (const KeywiseMixSharing& other) const
{
    return title == other.title && byline == other.byline && recordingUrl == other.recordingUrl
           && trackDisplayOverrides == other.trackDisplayOverrides && publication == other.publication;
}
