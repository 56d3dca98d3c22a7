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
    for an empty path, a missing file or a folder, and "Invalid Keywise DJ <noun> JSON: <message>"
    for a text that is not JSON. */
bool readTransferDocument (const juce::File& file, const juce::String& noun, juce::var& document, juce::String& error,
                           const KeywiseLibrary::Operation& operation);

/** The local tracks a transfer writes, by file name: every stored profile's results attached and
    the key profile's as the active key, as stored (key model 2). The operation's cancel check
    stops the query. */
KeywiseLibrary::TrackQueryResult queryTracksForTransfer (const juce::File& databaseFile, const KeywiseKeyProfile& keyProfile,
                                                         const juce::StringArray& groupFilters,
                                                         const KeywiseLibrary::Operation& operation);
