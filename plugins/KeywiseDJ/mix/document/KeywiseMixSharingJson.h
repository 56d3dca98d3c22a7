#pragma once

#include "KeywiseMixSharing.h"

/** The "sharing" object of a Mix document: title, byline and recording link when set, the display
    overrides in key order, the publication record when there is one. */
juce::var writeMixSharing (const KeywiseMixSharing& sharing);
juce::var writeMixPublication (const KeywiseMixPublicationState& publication);
juce::var writeTrackDisplayOverride (const juce::String& key, const KeywiseTrackDisplayOverride& displayOverride);

/** Replaces the sharing data as a whole on success; leaves them untouched and gives the sentence on
    failure. Overrides are stored under the path key of their reference, the last one for a key wins. */
bool readMixSharing (const juce::var& value, KeywiseMixSharing& sharing, juce::String& error);

/** A present publication must carry a valid id, two http(s) URLs and a content hash. */
bool readMixPublication (const juce::var& value, KeywiseMixPublicationState& publication, juce::String& error);
