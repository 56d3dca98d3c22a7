#pragma once

#include "KeywiseTrackIdentity.h"

#include <juce_core/juce_core.h>

// The web searches the Library page offers for a track without a local file. Each address carries
// the identity's search text (or the cleaned file name) as its one query parameter "q", escaped
// when the address is turned into text, so no tag value can change the address itself. The
// MusicBrainz address is KeywiseTrackIdentity::getMusicBrainzUrl.

/** The Beatport search page for the track. */
juce::URL beatportSearchUrl (const KeywiseTrackIdentity& identity, const juce::String& fallbackFileName);

/** The SoundCloud search for sounds for the track. */
juce::URL soundCloudSearchUrl (const KeywiseTrackIdentity& identity, const juce::String& fallbackFileName);
