// The Library Metadata backup ("velqo-keywise-dj-library", version 1): writing it from a Library
// and restoring it into one. Groups travel by name only; a track is matched with a stored one by
// its path, its rating by the path key of its reference, its manual BPM by its content hash.

#include "KeywiseLibrary.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackJson.h"
#include "KeywiseTrackRows.h"
#include "KeywiseTransferDocument.h"
#include "KeywiseUnicodeCase.h"

namespace
{
// Import compares this text exactly, so changing it would make the backups already written
// unreadable.
const char* const metadataFormat = "velqo-keywise-dj-library";
// The shared reader and writer put this word in their sentences, as in "Failed to write Keywise DJ
// metadata to ...".
const char* const metadataNoun = "metadata";

using MetadataTransferResult = KeywiseLibrary::MetadataTransferResult;

// Export and import both begin here, so a cancelled or failed result still names the resolved
// database and the metadata file.
MetadataTransferResult startResult (const juce::File& databaseFile, const juce::File& metadataFile)
{
    MetadataTransferResult result;
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    result.metadataFile = metadataFile;
    return result;
}

// The track count is set last, on success only.
MetadataTransferResult cancelled (MetadataTransferResult result) { return markTransferCancelled (std::move (result)); }
MetadataTransferResult failed (MetadataTransferResult result, const juce::String& error) { return markTransferFailed (std::move (result), error); }

// A step that writes: its own result decides whether the import goes on.
bool continuesAfter (const KeywiseLibrary::WriteResult& step, MetadataTransferResult& result)
{
    // A cancelled step is marked as such even if it also carries an error text, because
    // markTransferCancelled clears the text.
    if (step.cancelled)
        result = cancelled (result);
    else if (step.error.isNotEmpty())
        result = failed (result, step.error);

    return step.succeeded();
}

//==================================================================================================
// Export

/** False when the cancel check stopped it; the tracks are emptied as their objects are made, so the
    records and their JSON are never held twice in full. */
bool buildLibraryMetadataDocument (std::vector<KeywiseTrackRecord>& tracks, const std::vector<KeywiseLibrary::Group>& groups,
                                   const KeywiseLibrary::Operation& operation, juce::var& document)
{
    // The var on the next line takes a counted reference to the object, so the early return on a
    // cancel frees it together with everything set so far.
    auto* object = new juce::DynamicObject();
    juce::var built (object);
    object->setProperty ("format", metadataFormat);
    object->setProperty ("version", 1);
    object->setProperty ("exportedTimeMs", currentTimeMs());

    juce::Array<juce::var> groupNames;

    for (const auto& group : groups)
        groupNames.add (group.name);

    object->setProperty ("groups", groupNames);

    auto makeTrack = [&tracks] (int32_t i) {
        auto json = writeMetadataTrackJson (tracks[(size_t) i]);
        // Only the record is emptied. The vector keeps its length, so the indices still to come
        // stay valid.
        tracks[(size_t) i] = {};
        return json;
    };

    if (! setTransferTracks (*object, (int32_t) tracks.size(), makeTrack, operation))
        return false;

    // The caller's document is touched only here, so a cancelled build leaves it as it was.
    document = std::move (built);
    return true;
}

//==================================================================================================
// Import

/** The names of "groups" in file order, then those only tracks name, in track order. */
struct ImportedLibrary
{
    std::vector<KeywiseTrackRecord> tracks;
    juce::StringArray groupNames;

    // Compares without regard to case in any script, so "House" and "HOUSE" count as one group.
    // Both the duplicate check and the names taken from tracks rely on this.
    bool hasGroupName (const juce::String& name) const
    {
        for (const auto& known : groupNames)
            if (equalsIgnoringUnicodeCase (known, name))
                return true;

        return false;
    }
};

// Names that the "groups" array of a backup may not hold, in any mix of upper and lower case.
bool isReservedGroupName (const juce::String& name)
{
    return equalsIgnoringUnicodeCase (name, "All Groups") || equalsIgnoringUnicodeCase (name, "Ungrouped");
}

/** False with the error text left empty when the cancel check stopped it. */
bool readLibraryMetadataDocument (const juce::var& document, ImportedLibrary& library, juce::String& error,
                                  const KeywiseLibrary::Operation& operation)
{
    // Sets the sentence and returns false, so that each check below is a single return. A return
    // false that bypasses it leaves the error empty, which the caller takes for a cancel.
    auto fail = [&error] (const juce::String& sentence) {
        error = sentence;
        return false;
    };

    if (operation.shouldStop())
        return false;

    if (document.getDynamicObject() == nullptr)
        return fail ("Keywise DJ metadata must contain a JSON object.");

    if (readJsonText (document, "format") != metadataFormat)
        return fail ("This is not a Keywise DJ metadata library file.");

    // The default of -1 makes a missing version fail in the same way as an unsupported one.
    if (readJsonInt (document, "version", -1) != 1)
        return fail ("This Keywise DJ metadata library version is not supported.");

    // A missing property gives a void value, whose getArray is null, so the check below refuses
    // both an absent "groups" and one that is not an array.
    const auto* groups = document.getProperty ("groups", {}).getArray();

    if (groups == nullptr)
        return fail ("Keywise DJ metadata must contain a groups array.");

    for (const auto& entry : *groups)
    {
        // Trimmed before the checks: " House " after "house" is a duplicate and refuses the whole
        // file.
        const auto name = entry.toString().trim();

        if (name.isEmpty() || isReservedGroupName (name) || library.hasGroupName (name))
            return fail ("Keywise DJ metadata contains an invalid or duplicate library group.");

        library.groupNames.add (name);
    }

    const auto* tracks = document.getProperty ("tracks", {}).getArray();

    if (tracks == nullptr)
        return fail ("Keywise DJ metadata must contain a tracks array.");

    const auto total = (int32_t) tracks->size();
    library.tracks.reserve ((size_t) total);
    operation.reportProgress (0, total);

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
        {
            library.tracks.clear();
            return false;
        }

        KeywiseTrackRecord track;

        // One unreadable track refuses the whole file. Nothing has been written to the database at
        // this point, so the Library stays as it was.
        if (! readMetadataTrackJson (tracks->getReference (i), i, track, error))
            return false;

        // A track without a group leaves the group its stored copy is in.
        if (track.groupName.isEmpty())
            track.groupId = ungroupedGroupId();
        else if (! library.hasGroupName (track.groupName))
            library.groupNames.add (track.groupName);

        library.tracks.push_back (std::move (track));
        operation.reportProgress (i + 1, total);
    }

    // Catches a cancel that arrives during the last track, or in a file without tracks, where the
    // loop never checks.
    if (operation.shouldStop())
    {
        library.tracks.clear();
        return false;
    }

    return true;
}

// The pointer leads into the given vector, so it must not be kept once that vector grows or goes
// away. Null when no name matches.
const KeywiseLibrary::Group* findGroupNamed (const std::vector<KeywiseLibrary::Group>& groups, const juce::String& name)
{
    for (const auto& group : groups)
        if (equalsIgnoringUnicodeCase (group.name, name))
            return &group;

    return nullptr;
}

/** The stored groups followed by new ones for the names they lack; saved only when any is new. */
bool mergeImportedGroups (const juce::File& databaseFile, const juce::StringArray& names,
                          std::vector<KeywiseLibrary::Group>& merged, juce::String& error)
{
    // Read afresh from the database, because the new groups must be added to those stored now and
    // not replace them.
    auto stored = KeywiseLibrary::listGroups (databaseFile);

    if (stored.error.isNotEmpty())
    {
        error = stored.error;
        return false;
    }

    merged = std::move (stored.groups);
    const auto storedCount = merged.size();

    for (const auto& name : names)
    {
        // Searches the growing list, not only the stored groups, so a name added by an earlier
        // pass is not added again.
        if (findGroupNamed (merged, name) != nullptr)
            continue;

        KeywiseLibrary::Group group;
        // The backup holds names but no ids, so a new group gets an id of its own in this Library.
        group.id = makeRandomIdentifier();
        group.name = name;
        // Places new groups after the stored ones: with three stored, the first new one gets 3 and
        // the next 4.
        group.sortOrder = (int32_t) merged.size();
        merged.push_back (std::move (group));
    }

    // Groups are only ever appended here, so an unchanged size means that no name was new.
    if (merged.size() == storedCount)
        return true;

    // The whole list is passed, stored groups included, not just the new ones.
    const auto saved = KeywiseLibrary::saveGroups (databaseFile, merged);
    error = saved.error;
    return saved.error.isEmpty();
}
} // namespace

KeywiseLibrary::MetadataTransferResult KeywiseLibrary::exportLibraryMetadata (const juce::File& databaseFile,
                                                                              const juce::File& metadataFile,
                                                                              const Operation& operation)
{
    auto result = startResult (databaseFile, metadataFile);

    if (operation.shouldStop())
        return cancelled (result);

    if (metadataFile.getFullPathName().isEmpty())
        return failed (result, "No Keywise DJ metadata export path was provided.");

    // The key profile only decides which result is attached as the active key; the results of
    // every stored profile come along. No group filters are passed.
    auto query = queryTracksForTransfer (result.databaseFile, KeywiseKeyProfile { KeyContourType::ecma418, 83.0 }, {}, operation);

    if (query.cancelled)
        return cancelled (result);

    if (query.error.isNotEmpty())
        return failed (result, query.error);

    const auto groups = listGroups (result.databaseFile);

    if (groups.error.isNotEmpty())
        return failed (result, groups.error);

    const auto trackCount = (int32_t) query.tracks.size();
    juce::var document;

    // This step has no error text to give, so false can only mean a cancel.
    if (! buildLibraryMetadataDocument (query.tracks, groups.groups, operation, document))
        return cancelled (result);

    juce::String error;

    if (! writeTransferDocument (metadataFile, metadataNoun, std::move (document), error, operation))
        return error.isEmpty() ? cancelled (result) : failed (result, error);

    // Reached only once the file is written; every earlier return leaves the count at 0.
    result.trackCount = trackCount;
    return result;
}

KeywiseLibrary::MetadataTransferResult KeywiseLibrary::importLibraryMetadata (const juce::File& databaseFile,
                                                                              const juce::File& metadataFile,
                                                                              const Operation& operation)
{
    // The order matters: the file is read and checked whole, then groups are merged so that their
    // ids exist, then tracks are written with those ids, and ratings and manual BPMs follow.
    auto result = startResult (databaseFile, metadataFile);

    if (operation.shouldStop())
        return cancelled (result);

    juce::String error;
    ImportedLibrary library;

    {
        // Lives only in this block, so the parsed JSON is released before the database work; the
        // records hold what is needed from it.
        juce::var document;

        if (! readTransferDocument (metadataFile, metadataNoun, document, error, operation))
            return error.isEmpty() ? cancelled (result) : failed (result, error);

        if (! readLibraryMetadataDocument (document, library, error, operation))
            return error.isEmpty() ? cancelled (result) : failed (result, error);
    }

    // The last check before the first write. Groups saved by the merge below are not taken back
    // here if a later step is cancelled or fails.
    if (operation.shouldStop())
        return cancelled (result);

    std::vector<Group> groups;

    if (! mergeImportedGroups (result.databaseFile, library.groupNames, groups, error))
        return failed (result, error);

    // Turns names into this Library's ids, ignoring case: a track in "house" gets the id of a
    // stored "House". Tracks without a name keep the id set while reading.
    for (auto& track : library.tracks)
        if (track.groupName.isNotEmpty())
            if (const auto* group = findGroupNamed (groups, track.groupName))
                track.groupId = group->id;

    const auto written = upsertTracks (result.databaseFile, library.tracks, buildTrackUpsertSql(), operation, 0);

    // The || chain stops at the first step that did not succeed, and continuesAfter has by then
    // put its cancel or error into the result. A new step belongs in this chain, so that it is
    // skipped after a failure.
    if (! continuesAfter (written, result)
        || ! continuesAfter (restorePersonalRatings (result.databaseFile, library.tracks, operation), result)
        || ! continuesAfter (restoreBpmOverrides (result.databaseFile, library.tracks, operation), result))
        return result;

    // Counts the tracks written by the upsert, not the ratings or BPMs restored after it.
    result.trackCount = written.count;
    return result;
}
