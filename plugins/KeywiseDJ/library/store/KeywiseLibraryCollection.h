#pragma once

#include "KeywiseLibrary.h"

/** One track of a shared collection: its id inside the collection and its record. */
struct KeywiseLibrary::CollectionTrack
{
    juce::String id;
    KeywiseTrackRecord track;
};
