#pragma once

// What the Library Metadata backup and the portable collections share: the query of the tracks
// they write, and the file writer and reader.
// Their sentences name the kind of document by a short noun ("metadata", "collection"). A false
// result with the error text left empty means that the operation's cancel check stopped the call.

#include "KeywiseLibrary.h"

/** Renders the document as one line of JSON ending in CR LF and, unless the cancel check stops it
    first, writes it to a hidden temporary file beside the target that then replaces it. The
    document is released once rendered. On failure: "Failed to write Keywise DJ <noun> to <path>",
    and the target keeps its content. */
bool writeTransferDocument (const juce::File& target, const juce::String& noun, juce::var document, juce::String& error,
                            const KeywiseLibrary::Operation& operation);

/** Loads the whole file and parses it. Fails with "Keywise DJ <noun> file does not exist: <path>"
    for an empty path, a missing file or a folder, and "<file name> could not be parsed: the file is
    damaged or is not a Keywise DJ document (line L, column C: <message>)" for a text that is not
    JSON. */
bool readTransferDocument (const juce::File& file, const juce::String& noun, juce::var& document, juce::String& error,
                           const KeywiseLibrary::Operation& operation);

/** The local tracks a transfer writes, by file name: every stored profile's results attached and
    the key profile's as the active key, as stored (key model 2). The operation's cancel check
    stops the query. */
KeywiseLibrary::TrackQueryResult queryTracksForTransfer (const juce::File& databaseFile, const KeywiseKeyProfile& keyProfile,
                                                         const juce::StringArray& groupFilters,
                                                         const KeywiseLibrary::Operation& operation);

/** The result of a transfer stopped by its cancel check: no error text. */
template <typename TransferResult>
TransferResult markTransferCancelled (TransferResult result)
{
    result.cancelled = true;
    result.error.clear();
    return result;
}

template <typename TransferResult>
TransferResult markTransferFailed (TransferResult result, const juce::String& error)
{
    result.error = error;
    return result;
}

/** Sets the document's "tracks": one object per item from makeItem (given the index), reporting
    progress (0, n) and then (i + 1, n); false, with nothing set, when the cancel check stops it
    before an item or after the last. */
template <typename MakeItem>
bool setTransferTracks (juce::DynamicObject& document, int32_t count, MakeItem&& makeItem, const KeywiseLibrary::Operation& operation)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated (count);
    operation.reportProgress (0, count);

    for (int32_t i = 0; i < count; ++i)
    {
        if (operation.shouldStop())
            return false;

        items.add (makeItem (i));
        operation.reportProgress (i + 1, count);
    }

    if (operation.shouldStop())
        return false;

    document.setProperty ("tracks", std::move (items));
    return true;
}
