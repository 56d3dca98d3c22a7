#pragma once

#include "KeywiseMixPlanner.h"
#include "KeywiseMixPublicationState.h"
#include "KeywisePathKeys.h"

#include <map>

/** What a shared Mix shows for one track in place of its Library identity. */
struct KeywiseTrackDisplayOverride
{
    juce::String artist;
    juce::String title;

    bool operator== (const KeywiseTrackDisplayOverride& other) const { return artist == other.artist && title == other.title; }
    bool operator!= (const KeywiseTrackDisplayOverride& other) const { return ! operator== (other); }
};

/** Overrides by the path key of their track, its bytes deciding (two files never share one). */
using KeywiseTrackDisplayOverrides = std::map<juce::String, KeywiseTrackDisplayOverride, KeywisePathKeyLess>;

/** The public face of a Mix: title, byline and recording link chosen for sharing, per-track display
    corrections that belong to the Mix rather than to the Library, and the publication record. A plain
    value; the overrides are keyed by the track's path key and walked in key order.
*/
struct KeywiseMixSharing
{
    juce::String title; // empty: the Mix name is shown
    juce::String byline;
    juce::String recordingUrl;
    KeywiseTrackDisplayOverrides trackDisplayOverrides; // path key -> override
    KeywiseMixPublicationState publication;

    /** No title, byline, recording link or override, and an empty publication record. */
    bool isEmpty() const;

    /** The override stored under the path's key, or null. */
    const KeywiseTrackDisplayOverride* findTrackDisplayOverride (const juce::String& path) const;

    /** Stores the override, trimmed, under the path's key; an override whose artist and title are both
        blank erases the key's entry instead. An empty key changes nothing. */
    void setTrackDisplayOverride (const juce::String& path, const KeywiseTrackDisplayOverride& displayOverride);

    /** Erases every override whose key is not the path key of one of the slots' non-empty paths. */
    void pruneDisplayOverrides (const std::vector<KeywiseMixPlanner::Slot>& slots);

    /** Texts exactly, the override maps entry by entry in key order, the publication records. */
    bool operator== (const KeywiseMixSharing& other) const;
    bool operator!= (const KeywiseMixSharing& other) const { return ! operator== (other); }
};
