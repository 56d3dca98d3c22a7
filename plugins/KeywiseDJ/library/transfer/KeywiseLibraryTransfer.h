#pragma once

#include "KeywiseLibrary.h"

/** The outcome of a Library Metadata export or import. The track count is 0 unless the call
    succeeded; a cancelled call has an empty error text. */
struct KeywiseLibrary::MetadataTransferResult
{
    juce::File databaseFile;
    juce::File metadataFile;
    int32_t trackCount = 0;
    bool cancelled = false;
    juce::String error;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};
