/*
 * Reduces Library records to the entries of the key guide. Each record's start and end key texts
 * go through a caching reader, are limited to the keys the guide can relate, and decide whether
 * the track is listed; the name and group label are then chosen from what the record holds. Input
 * order is kept.
 */
#include "KeywiseKeyGuideTrack.h"

#include "KeywiseKeyTextReader.h"
#include "PluginPathText.h"

namespace
{
using State = KeywiseModeRelation::State;

bool isValid (State key) noexcept { return key.root >= 0 && key.mode != -1; }

State usableOrNone (const Re3Key& key)
{
    return isUsableRelationKey (key) ? State (key) : State();
}

// Falls from file name to title to path. A shared track stops at its reference, so its path is not
// used for the name.
juce::String displayNameOf (const KeywiseTrackRecord& track, const juce::String& reference)
{
    if (track.fileName.isNotEmpty())
        return track.fileName;

    if (track.identity.title.isNotEmpty())
        return track.identity.title;

    if (track.isSharedCollectionTrack() || track.path.isEmpty())
        return reference;

    return displayFileNameOfPath (track.path);
}

juce::String groupLabelOf (const KeywiseTrackRecord& track)
{
    if (! track.isSharedCollectionTrack())
        return track.getGroupDisplayName();

    return track.sharedCollectionName.isNotEmpty() ? "Shared collection  /  " + track.sharedCollectionName
                                                   : juce::String ("Shared collection");
}
} // namespace

std::vector<KeywiseKeyGuideTrack> makeKeyGuideTracks (const std::vector<KeywiseTrackRecord>& tracks)
{
    std::vector<KeywiseKeyGuideTrack> keyTracks;
    keyTracks.reserve (tracks.size());

    // The cache keys are views into the tracks' own strings, so the reader must not outlive the
    // list; here it ends with the call.
    KeywiseKeyTextReader reader;

    for (const auto& track : tracks)
    {
        const auto startKey = reader.startKeyOf (track);
        const auto start = usableOrNone (startKey);
        // Takes the key as read, not the filtered start, since an empty end key falls back to it.
        const auto end = usableOrNone (reader.endKeyOf (track, startKey));

        // One usable key is enough; the other then stays at no key.
        if (! isValid (start) && ! isValid (end))
            continue;

        KeywiseKeyGuideTrack keyTrack;
        keyTrack.reference = track.getReference();
        keyTrack.path = track.path;
        keyTrack.displayName = displayNameOf (track, keyTrack.reference);
        keyTrack.groupLabel = groupLabelOf (track);
        keyTrack.startKey = start;
        keyTrack.endKey = end;
        keyTrack.bpm = track.getEffectiveBpm();
        keyTrack.durationSeconds = track.durationSeconds;
        keyTrack.shared = track.isSharedCollectionTrack();
        keyTracks.push_back (std::move (keyTrack));
    }

    return keyTracks;
}
