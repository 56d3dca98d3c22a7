#pragma once

#include "KeywiseLibrary.h"

#include <functional>
#include <vector>

/** A Library query: which database, what to search and filter, under which key model and profile,
    sorted and paged how. Copyable; a copy carries its own copy of the cancel check. */
struct KeywiseLibrary::QueryOptions
{
    juce::File databaseFile; // empty: the default Library file
    juce::String searchText;
    juce::StringArray groupFilters; // empty: every group
    int keyModel = KeywiseKeyModel::velqoModal;
    KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
    int sortColumn = SortColumn::fileName;
    int limit = 0;                         // 0 or less: no limit
    int offset = 0;                        // 0 or less: none
    bool descending = false;               // reverses the sort key, never the tie-break
    bool includeKeyProfileResults = false; // also attach every stored profile's results
    std::function<bool()> isCancelled;

    bool shouldStop() const { return isCancelled != nullptr && isCancelled(); }
};

/** The answer of a track query or of the Library view. */
struct KeywiseLibrary::TrackQueryResult
{
    juce::File databaseFile;
    int32_t count = 0;
    bool cancelled = false;
    juce::String error;
    std::vector<KeywiseTrackRecord> tracks;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};
