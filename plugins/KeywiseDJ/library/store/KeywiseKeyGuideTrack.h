#pragma once

// A Library track as the key guide lists it. The editor's guide gets its list from the Library
// loader, made off the message thread from a load's ready tracks and handed over with its last
// result; a 100,000-track list takes tens of milliseconds.

#include "KeywiseModeRelation.h"
#include "KeywiseTrackRecord.h"

#include <vector>

/** One Library track with a usable start or end key (an unusable one is -1/-1). */
struct KeywiseKeyGuideTrack
{
    juce::String reference;
    juce::String path;
    juce::String displayName;
    juce::String groupLabel;
    KeywiseModeRelation::State startKey;
    KeywiseModeRelation::State endKey;
    double bpm = 0.0;
    double durationSeconds = 0.0;
    bool shared = false;
};

/** The tracks with a usable start or end key, in their order. The start and end keys are read as
    the record reads them (an empty end key is the start key); locrian and anything outside the six
    wheel modes is no key. */
std::vector<KeywiseKeyGuideTrack> makeKeyGuideTracks (const std::vector<KeywiseTrackRecord>& tracks);
