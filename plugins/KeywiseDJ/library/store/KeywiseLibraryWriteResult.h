#pragma once

#include "KeywiseLibrary.h"

/** The outcome of a Library write. A cancelled write has an empty error text; a failed or cancelled
    write has count 0 and left the database as it was. */
struct KeywiseLibrary::WriteResult
{
    juce::File databaseFile;
    int32_t count = 0;
    bool cancelled = false;
    juce::String error;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};

/** The paths a playlist import may reuse without new analysis. */
struct KeywiseLibrary::UnchangedTracksResult
{
    juce::StringArray paths;
    juce::String error;
};
