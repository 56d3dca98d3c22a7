#pragma once

#include "KeywiseLibrary.h"
#include "KeywiseLibraryCollection.h"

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

/** The outcome of a portable collection export or import: the collection as written or as read. */
struct KeywiseLibrary::CollectionTransferResult
{
    juce::String databasePath;
    juce::File file;
    CollectionInfo collection;
    bool cancelled = false;
    juce::String error;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};

/** The collection id of a name (trimmed; letters of any script compared in lower case), made the
    first time the name is exported. The row is written before the file, so the id stays reserved
    when the export fails later. False with the database's message. */
bool ensureLocalCollectionExport (const juce::File& databaseFile, const juce::String& collectionName, juce::String& collectionId,
                                  juce::String& error);

/** The collection document of the description and tracks; false when the cancel check stopped it. */
bool buildCollectionDocument (const KeywiseLibrary::CollectionInfo& collection,
                              const std::vector<KeywiseLibrary::CollectionTrack>& tracks, juce::var& document,
                              const KeywiseLibrary::Operation& operation);

/** Checks a collection document whole and fills the description (groups in sort order) and the
    tracks; false with a sentence, or with none when the cancel check stopped it. */
bool parseCollectionDocument (const juce::var& document, KeywiseLibrary::CollectionInfo& collection,
                              std::vector<KeywiseLibrary::CollectionTrack>& tracks, juce::String& error,
                              const KeywiseLibrary::Operation& operation);

int countCollectionTracks (const std::vector<KeywiseLibrary::CollectionTrack>& tracks);
