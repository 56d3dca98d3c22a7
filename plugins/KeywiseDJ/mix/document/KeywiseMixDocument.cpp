/*
 * Holds the parts of the Mix value that do not edit the tracklist: construction, equality and the
 * queries over exclusions, which live at two levels, on the Mix and on each slot. The queries read
 * both levels, and clearing empties both.
 */
#include "KeywiseMixDocument.h"

#include "KeywisePathKeys.h"

KeywiseMixDocument::KeywiseMixDocument()
    : name ("Untitled Mix")
{
}

bool KeywiseMixDocument::operator== (const KeywiseMixDocument& other) const
{
    // Cheap fields first; the settings compare every transition rule's mask.
    return targetTrackCount == other.targetTrackCount
           && name == other.name
           && excludedPaths == other.excludedPaths
           && sourcePlaylistPaths == other.sourcePlaylistPaths
           && slots == other.slots
           && sharing == other.sharing
           && settings == other.settings;
}

juce::StringArray KeywiseMixDocument::playlistSourcePaths() const
{
    if (settings.useSourcePlaylist && ! sourcePlaylistPaths.isEmpty())
        return sourcePlaylistPaths;

    return {};
}

juce::StringArray KeywiseMixDocument::getExcludedPathKeys() const
{
    juce::StringArray keys;
    // Sized for the Mix-level list only; slot exclusions may still add to it.
    auto seen = makeEmptyPathKeySet (excludedPaths.size());

    const auto addAll = [&keys, &seen] (const juce::StringArray& paths) {
        for (const auto& path : paths)
        {
            if (path.isEmpty())
                continue;

            auto key = pathKeyFor (path);

            if (seen.insert (key.toStdString()).second)
                keys.add (std::move (key));
        }
    };

    // Mix-level paths go first, so a key that a slot repeats keeps its Mix-level place.
    addAll (excludedPaths);

    for (const auto& slot : slots)
        addAll (slot.excludedPaths);

    return keys;
}

bool KeywiseMixDocument::hasExclusions() const
{
    if (! excludedPaths.isEmpty())
        return true;

    for (const auto& slot : slots)
        if (! slot.excludedPaths.isEmpty())
            return true;

    return false;
}

int KeywiseMixDocument::countExclusions() const
{
    // Duplicates count here, unlike in getExcludedPathKeys: A on the Mix plus A and B on a slot
    // makes 3 entries but 2 keys.
    auto count = excludedPaths.size();

    for (const auto& slot : slots)
        count += slot.excludedPaths.size();

    return count;
}

int KeywiseMixDocument::clearExclusions()
{
    // Must be counted before the lists are emptied.
    const auto count = countExclusions();
    excludedPaths.clear();

    for (auto& slot : slots)
        slot.excludedPaths.clear();

    return count;
}

void appendIfNotEmpty (juce::StringArray& list, const juce::String& text)
{
    if (text.isNotEmpty())
        list.add (text);
}
