#pragma once

// The texts a shared Mix is read by: the public artist and title of a track, single-line share
// texts, key texts, tracklist lines and the copy-ready tracklist.

#include "KeywiseMixShare.h"

/** The track's identity completed from its file name, its title carrying the version, the version
    itself emptied. */
KeywiseTrackIdentity shareTrackIdentity (const KeywiseTrackRecord& track);

/** The trimmed title with the trimmed version in parentheses, unless one is empty or the title
    already ends with the version. */
juce::String shareTitleWithVersion (const KeywiseTrackIdentity& identity);

/** "artist - title", either alone, or "Track <position>". */
juce::String shareTrackLine (const KeywiseMixShare::SnapshotTrack& track);

/** Title, byline, numbered tracklist and the closing label with the link (the product page when the
    link is empty); line feeds only. Without a link and without a product page there are no closing
    lines: a DJ pastes this text in public, so no made-up address may stand in. */
juce::String shareTracklistText (const KeywiseMixShare::Snapshot& snapshot, const juce::String& link);

/** The same text for the given product page instead of the build's. */
juce::String shareTracklistText (const KeywiseMixShare::Snapshot& snapshot, const juce::String& link,
                                 const juce::String& productPage);

/** Trimmed; every space, tab, carriage return and line feed one space; at most maximumCharacters
    code points. */
juce::String cleanShareText (const juce::String& text, int maximumCharacters);

/** "-" without a start key; "start → end" when the end key differs; else the start key. */
juce::String shareKeyText (const Re3Key& startKey, const Re3Key& endKey);
