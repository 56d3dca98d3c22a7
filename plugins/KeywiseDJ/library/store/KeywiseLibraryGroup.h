#pragma once

#include "KeywiseLibrary.h"

#include <vector>

/** A Library group, or one entry of the group filters: the entries that stand for a shared
    collection and its groups carry the collection's id and, for one of its groups, that group's id. */
struct KeywiseLibrary::Group
{
    juce::String id;
    juce::String name;
    int32_t sortOrder = 0;
    int32_t trackCount = 0;
    juce::String sharedCollectionId;
    juce::String sharedGroupId;

    /** Everything but the track count. */
    bool operator== (const Group& other) const
    {
        return id == other.id && name == other.name && sortOrder == other.sortOrder
               && sharedCollectionId == other.sharedCollectionId && sharedGroupId == other.sharedGroupId;
    }

    bool operator!= (const Group& other) const { return ! operator== (other); }
};

struct KeywiseLibrary::GroupListResult
{
    juce::File databaseFile;
    int32_t count = 0;
    bool cancelled = false;
    juce::String error;
    std::vector<Group> groups;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};

struct KeywiseLibrary::GroupListStamp
{
    juce::File databaseFile;
    juce::String error;
    juce::String stamp; // empty when the file is missing or could not be read

    bool succeeded() const { return error.isEmpty(); }
};
