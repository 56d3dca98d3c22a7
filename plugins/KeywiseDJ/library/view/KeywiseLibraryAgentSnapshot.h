#pragma once

// What a plug-in asks of the application's Library and what it gets back: a query for one key
// context and the snapshot that answers it, with every track as the store sees it under that key
// context, an availability code per track, the group filters and the saved Gems. Plain values in
// memory; the link's codec (KeywiseLibraryAgentProtocol in the agent room) writes and reads them
// on the wire, and the Library coordinator builds a plug-in's view from a snapshot without
// knowing the link. A snapshot never holds the path of the Library database.

#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseLibrary.h"
#include "KeywiseTrackRecord.h"

#include <cstdint>
#include <vector>

namespace KeywiseLibraryAgentProtocol
{
/** A plug-in's request for a snapshot; a request that is sent never has id 0. */
struct Query
{
    uint64_t requestId = 0;
    uint32_t keyModel = KeywiseKeyModel::velqoModal;
    KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
};

/** The application's Library for one query. */
struct Snapshot
{
    uint64_t requestId = 0; // the id of the query it answers
    uint32_t keyModel = KeywiseKeyModel::velqoModal;
    KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
    uint64_t revision = 0;    // the Library revision when the snapshot was started
    int32_t trackCount = 0;   // how many tracks the Library query matched
    juce::String tracksError; // why a list is missing; empty on success
    juce::String groupsError;
    juce::String gemsError;
    std::vector<KeywiseTrackRecord> tracks;
    std::vector<uint32_t> availability; // KeywiseTrackAvailability per track, same order
    std::vector<KeywiseLibrary::Group> groups;
    std::vector<KeywiseLibrary::SavedGem> gems;

    /** The same key model, and profiles whose normalised forms have the same contour and
            levels within 0.001 dB. */
    bool matchesKeyContext (uint32_t otherKeyModel, const KeywiseKeyProfile& otherProfile) const;
};
}
