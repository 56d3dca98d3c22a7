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

    /** A result for the resolved database file, with nothing done yet. */
    static WriteResult forFile (const juce::File& databaseFile)
    {
        WriteResult result;
        result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
        return result;
    }

    /** Marks the result cancelled: no error text, count 0. */
    WriteResult markCancelled() const
    {
        auto result = *this;
        result.cancelled = true;
        result.error.clear();
        result.count = 0;
        return result;
    }

    /** Marks the result failed with the text ("database handle is unavailable" for an empty one). */
    WriteResult markFailed (const juce::String& text) const
    {
        auto result = *this;
        result.error = text.isNotEmpty() ? text : juce::String ("database handle is unavailable");
        result.count = 0;
        return result;
    }
};

/** The paths a playlist import may reuse without new analysis. */
struct KeywiseLibrary::UnchangedTracksResult
{
    juce::StringArray paths;
    juce::String error;
};
