#pragma once

#include "KeywiseLibrary.h"
#include "KeywiseLibraryGroup.h"

#include <vector>

/** One track of a shared collection: its id inside the collection and its record. */
struct KeywiseLibrary::CollectionTrack
{
    juce::String id;
    KeywiseTrackRecord track;
};

/** The description of one shared (imported) or exported collection. */
struct KeywiseLibrary::CollectionInfo
{
    juce::String id;
    juce::String name;
    std::vector<Group> groups; // id, name, sort order and track count of each
    int32_t version = 0;
    juce::int64 exportedTimeMs = 0;
    juce::int64 importedTimeMs = 0;
    int32_t trackCount = 0;
    int32_t ungroupedTrackCount = 0;

    /** Whether the collection takes part in a view with these group filter ids: every collection
        for an empty list, else when the list names the collection, one of its groups, or (when it
        has tracks without a group) its Ungrouped entry. Ids compare exactly. */
    bool matchesGroupFilter (const juce::StringArray& groupFilters) const;
};

struct KeywiseLibrary::CollectionListResult
{
    juce::File databaseFile;
    int32_t count = 0;
    juce::String error;
    std::vector<CollectionInfo> collections;
};

struct KeywiseLibrary::SharedCollection
{
    juce::File databaseFile;
    CollectionInfo collection;
    bool cancelled = false;
    juce::String error;
    std::vector<CollectionTrack> tracks;
};

struct KeywiseLibrary::SharedCollectionWriteResult
{
    juce::File databaseFile;
    juce::String collectionId;
    juce::String error;
    int32_t count = 0;
    bool cancelled = false;
};
