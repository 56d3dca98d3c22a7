// Portable collections (".kwxcollection", "velqo-keywise-dj-collection", version 1): a named set of
// local tracks with their analysis and group structure and nothing private, and its import as a
// shared collection. A name keeps its collection id in local_collection_exports and a track keeps
// its portable id, so exporting again under the same name lets the recipient replace its copy.

#include "KeywiseLibrary.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackJson.h"
#include "KeywiseTransferDocument.h"
#include "KeywiseUnicodeCase.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <set>

namespace
{
// Written into each exported file and compared exactly on import, so changing it would make
// existing collection files unreadable.
const char* const collectionFormat = "velqo-keywise-dj-collection";
const char* const collectionNoun = "collection";

using CollectionTransferResult = KeywiseLibrary::CollectionTransferResult;

// The paths are filled in before any work, so cancelled and failed results name the database and
// the file too.
CollectionTransferResult startResult (const juce::File& databaseFile, const juce::File& file)
{
    CollectionTransferResult result;
    result.databasePath = resolveLibraryDatabaseFile (databaseFile).getFullPathName();
    result.file = file;
    return result;
}

CollectionTransferResult cancelled (CollectionTransferResult result) { return markTransferCancelled (std::move (result)); }
CollectionTransferResult failed (CollectionTransferResult result, const juce::String& error) { return markTransferFailed (std::move (result), error); }

// The sentence is what marks a failure: importCollection takes a false return with an empty error
// for a cancel, so a refusal has to set one.
bool fail (juce::String& error, const juce::String& sentence)
{
    error = sentence;
    return false;
}

juce::var makeGroupJson (const KeywiseLibrary::Group& group)
{
    // The var returned below takes shared ownership of the object, so nothing deletes it by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", group.id);
    object->setProperty ("name", group.name);
    object->setProperty ("sortOrder", group.sortOrder);
    object->setProperty ("trackCount", group.trackCount);
    return juce::var (object);
}

// An empty id has to be refused because a track with an empty group id counts as ungrouped. The
// two names are matched in any letter case, so "all groups" is refused as well.
bool isReservedGroup (const KeywiseLibrary::Group& group)
{
    return group.id.isEmpty() || group.id == ungroupedGroupId() || group.name.isEmpty()
           || equalsIgnoringUnicodeCase (group.name, "All Groups") || equalsIgnoringUnicodeCase (group.name, "Ungrouped");
}

/** The groups of "groups", checked one by one, in file order. */
bool readCollectionGroups (const juce::Array<juce::var>& entries, KeywiseLibrary::CollectionInfo& collection,
                           int32_t& groupedTrackCount, juce::String& error)
{
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);
        const auto prefix = "Keywise DJ collection group " + juce::String (i + 1);

        if (entry.getDynamicObject() == nullptr)
            return fail (error, prefix + " must contain a JSON object.");

        // Presence is checked apart from the values, so a group with sortOrder 0 passes while one
        // that lacks the key does not.
        for (const auto* key : { "id", "name", "sortOrder", "trackCount" })
            if (! entry.hasProperty (key))
                return fail (error, prefix + " is incomplete.");

        KeywiseLibrary::Group group;
        group.id = readJsonText (entry, "id").trim();
        group.name = readJsonText (entry, "name").trim();
        group.sortOrder = readJsonInt (entry, "sortOrder");
        group.trackCount = readJsonInt (entry, "trackCount");
        bool valid = ! isReservedGroup (group) && group.sortOrder >= 0 && group.trackCount >= 0;

        // Ids are compared exactly but names without regard to case: "Été" after "été" is a
        // duplicate, while the ids "a" and "A" are two groups. Distinct sort orders also make the
        // later sorting independent of the file's order.
        for (const auto& earlier : collection.groups)
            valid = valid && earlier.id != group.id && ! equalsIgnoringUnicodeCase (earlier.name, group.name)
                    && earlier.sortOrder != group.sortOrder;

        if (! valid)
            return fail (error, "Keywise DJ collection contains invalid or duplicate group metadata.");

        groupedTrackCount += group.trackCount;
        collection.groups.push_back (std::move (group));
    }

    return true;
}
} // namespace

int countCollectionTracks (const std::vector<KeywiseLibrary::CollectionTrack>& tracks)
{
    return (int) tracks.size();
}

// Inserts or updates the name's row and then reads the id back within one transaction, since on a
// conflict the stored id, and not the random one offered here, is the collection's.
bool ensureLocalCollectionExport (const juce::File& databaseFile, const juce::String& collectionName, juce::String& collectionId,
                                  juce::String& error)
{
    // Declared before the transaction, so the connection outlives it on every return.
    PluginSQLiteDatabase database;
    KeywiseLibrary::Transaction transaction (database, resolveLibraryDatabaseFile (databaseFile), error);

    if (! transaction.isActive())
        return false;

    // One key for every spelling of a name, letter case of any script included.
    const auto name = collectionName.trim();
    // "Été " and "ÉTÉ" both give the key "été" and so share one id; the row shows the spelling
    // used last.
    const auto nameKey = toUnicodeLowerCase (name);

    // On a conflict only the display name changes; the id and the creation time stay those of the
    // first export.
    if (! executeStatement (database, "insert into local_collection_exports (id,name_key,name,created_time_ms) values "
                                      "(?,?,?,?) on conflict(name_key) do update set name=excluded.name",
                            { makeRandomIdentifier(), nameKey, name, currentTimeMs() }, error))
        return false;

    juce::String storedId;

    {
        // The enclosing block ends the select's life before the transaction commits.
        PluginSQLiteStatement select (database, "select id from local_collection_exports where name_key=?", error);

        // A missing row sets no database message, so it gets a sentence of its own; a database
        // error keeps its text.
        if (select.getHandle() == nullptr || ! select.bindText (1, nameKey, error) || stepStatement (select, error) != KeywiseStepResult::row)
            return error.isEmpty() ? fail (error, "The Keywise DJ collection could not be given an identifier.") : false;

        storedId = select.getColumnText (0);
    }

    if (storedId.isEmpty())
        return fail (error, "The Keywise DJ collection could not be given an identifier.");

    if (! transaction.commit (error))
        return false;

    // Handed out only after the commit, so a false return leaves the caller's id as it was.
    collectionId = storedId;
    return true;
}

// Builds the tree that parseCollectionDocument reads back; a key or count changed here has to be
// changed there too. The caller's document is assigned only at the end and stays untouched when
// the tracks cannot be added.
bool buildCollectionDocument (const KeywiseLibrary::CollectionInfo& collection,
                              const std::vector<KeywiseLibrary::CollectionTrack>& tracks, juce::var& document,
                              const KeywiseLibrary::Operation& operation)
{
    auto* object = new juce::DynamicObject();
    // Owns the object from here on, so the early return below frees it while the plain pointer
    // serves to fill it.
    juce::var built (object);
    object->setProperty ("format", collectionFormat);
    object->setProperty ("version", 1);
    object->setProperty ("collectionId", collection.id);
    object->setProperty ("name", collection.name);
    object->setProperty ("exportedTimeMs", collection.exportedTimeMs);
    object->setProperty ("trackCount", countCollectionTracks (tracks));

    juce::Array<juce::var> groups;

    for (const auto& group : collection.groups)
        groups.add (makeGroupJson (group));

    object->setProperty ("groups", groups);
    object->setProperty ("ungroupedTrackCount", collection.ungroupedTrackCount);

    auto makeTrack = [&tracks] (int32_t i) { return writeCollectionTrackJson (tracks[(size_t) i].id, tracks[(size_t) i].track); };

    if (! setTransferTracks (*object, (int32_t) tracks.size(), makeTrack, operation))
        return false;

    document = std::move (built);
    return true;
}

// Checks the header first, then the groups, then each track, and last the stated counts against
// the counted ones. Every false return leaves tracks empty, but collection may be partly filled
// and is not to be used then.
bool parseCollectionDocument (const juce::var& document, KeywiseLibrary::CollectionInfo& collection,
                              std::vector<KeywiseLibrary::CollectionTrack>& tracks, juce::String& error,
                              const KeywiseLibrary::Operation& operation)
{
    collection = {};
    tracks.clear();

    if (document.getDynamicObject() == nullptr)
        return fail (error, "Keywise DJ collection must contain a JSON object.");

    if (readJsonText (document, "format") != collectionFormat)
        return fail (error, "This is not a Keywise DJ portable collection file.");

    collection.version = readJsonInt (document, "version");

    if (collection.version != 1)
        return fail (error, "This Keywise DJ collection version is not supported.");

    collection.id = readJsonText (document, "collectionId").trim();
    collection.name = readJsonText (document, "name").trim();
    collection.exportedTimeMs = readJsonInt64 (document, "exportedTimeMs");
    // The import time comes from this computer's clock, not from the file.
    collection.importedTimeMs = currentTimeMs();

    if (collection.id.isEmpty() || collection.name.isEmpty() || collection.exportedTimeMs < 1)
        return fail (error, "Keywise DJ collection identity is incomplete.");

    const auto* entries = document.getProperty ("tracks", {}).getArray();

    if (entries == nullptr)
        return fail (error, "Keywise DJ collection must contain a tracks array.");

    // The key is required even for an empty tracks array, which must state a trackCount of 0.
    if (! document.hasProperty ("trackCount") || readJsonInt (document, "trackCount") != entries->size())
        return fail (error, "Keywise DJ collection track count does not match its tracks array.");

    const auto* groupEntries = document.getProperty ("groups", {}).getArray();

    if (groupEntries == nullptr || ! document.hasProperty ("ungroupedTrackCount"))
        return fail (error, "Keywise DJ collection grouping metadata is incomplete.");

    int32_t groupedTrackCount = 0;

    if (! readCollectionGroups (*groupEntries, collection, groupedTrackCount, error))
        return false;

    // Has to happen before the tracks are read, because countedPerGroup is indexed by a group's
    // position in this vector.
    std::stable_sort (collection.groups.begin(), collection.groups.end(),
                      [] (const auto& a, const auto& b) { return a.sortOrder < b.sortOrder; });

    collection.ungroupedTrackCount = readJsonInt (document, "ungroupedTrackCount");

    // Compares only the stated numbers: with 5 tracks and groups of 2 and 1, the ungrouped count
    // must be 2. Whether the tracks really fall that way is checked after the loop.
    if (collection.ungroupedTrackCount < 0 || collection.ungroupedTrackCount + groupedTrackCount != entries->size())
        return fail (error, "Keywise DJ collection group counts do not match its tracks array.");

    const auto total = (int32_t) entries->size();
    std::set<juce::String> trackIds;
    std::vector<int32_t> countedPerGroup (collection.groups.size(), 0);
    int32_t ungrouped = 0;
    tracks.reserve ((size_t) total);
    operation.reportProgress (0, total);

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
        {
            // The tracks read so far are dropped and error stays without a sentence, which the
            // caller reads as a cancel.
            tracks.clear();
            return false;
        }

        KeywiseLibrary::CollectionTrack track;

        if (! readCollectionTrackJson (entries->getReference (i), i, track, error))
        {
            tracks.clear();
            return false;
        }

        if (! trackIds.insert (track.id).second)
        {
            tracks.clear();
            return fail (error, "Keywise DJ collection contains a duplicate track identifier.");
        }

        auto& record = track.track;

        if (record.groupId.isEmpty())
        {
            ++ungrouped;
        }
        else
        {
            const auto group = std::find_if (collection.groups.begin(), collection.groups.end(),
                                             [&record] (const auto& g) { return g.id == record.groupId; });

            if (group == collection.groups.end())
            {
                tracks.clear();
                return fail (error, "Keywise DJ collection track " + juce::String (i + 1) + " references an unknown group.");
            }

            // The name comes from the group's own entry, so all tracks of a group carry the same
            // one.
            record.groupName = group->name;
            ++countedPerGroup[(size_t) (group - collection.groups.begin())];
        }

        // record refers into track, so neither may be read after this move.
        tracks.push_back (std::move (track));
        operation.reportProgress (i + 1, total);
    }

    if (ungrouped != collection.ungroupedTrackCount)
    {
        tracks.clear();
        return fail (error, "Keywise DJ collection ungrouped track count does not match its tracks array.");
    }

    // The sum alone would let a swap through: groups stated as 2 and 1 but filled with 1 and 2
    // tracks pass the earlier check and fail here.
    for (size_t i = 0; i < collection.groups.size(); ++i)
    {
        if (collection.groups[i].trackCount != countedPerGroup[i])
        {
            tracks.clear();
            return fail (error, "Keywise DJ collection group track count does not match its tracks array.");
        }
    }

    collection.trackCount = countCollectionTracks (tracks);

    // Catches a cancel that came during the last track, after the loop's own check.
    if (operation.shouldStop())
    {
        tracks.clear();
        return false;
    }

    return true;
}

// Queries the tracks, fetches the name's lasting id, derives the group list from the tracks found,
// and then encodes and writes the file. The query comes before the id, so a cancelled or failed
// query records no export name. A failure after that leaves the id stored, and the next export
// under the name uses it again.
KeywiseLibrary::CollectionTransferResult KeywiseLibrary::exportCollection (const juce::File& databaseFile, const juce::File& exportFile,
                                                                           const juce::String& collectionName,
                                                                           const KeywiseKeyProfile& keyProfile,
                                                                           const juce::StringArray& groupFilters,
                                                                           const Operation& operation)
{
    auto result = startResult (databaseFile, exportFile);
    // Refers into result, so a failed or cancelled result carries whatever was filled in up to
    // that point.
    auto& collection = result.collection;
    collection.name = collectionName.trim();

    if (operation.shouldStop())
        return cancelled (result);

    if (exportFile.getFullPathName().isEmpty())
        return failed (result, "No Keywise DJ collection export path was provided.");

    if (collection.name.isEmpty())
        return failed (result, "A Keywise DJ collection requires a name.");

    const auto database = resolveLibraryDatabaseFile (databaseFile);
    auto query = queryTracksForTransfer (database, keyProfile, groupFilters, operation);

    // Asked before the error, so a stopped query is reported as a cancel and not as a failure.
    if (query.cancelled)
        return cancelled (result);

    if (query.error.isNotEmpty())
        return failed (result, query.error);

    juce::String error;

    if (! ensureLocalCollectionExport (database, collection.name, collection.id, error))
        return failed (result, error);

    collection.version = 1;
    collection.exportedTimeMs = currentTimeMs();
    collection.trackCount = (int32_t) query.tracks.size();

    const auto groups = listGroups (database);

    if (groups.error.isNotEmpty())
        return failed (result, groups.error);

    // Only the groups the exported tracks use, numbered anew in the Library's order.
    for (const auto& group : groups.groups)
    {
        // Counts over query.tracks, as does the ungrouped count below; both must come before the
        // loop that moves the records out.
        const auto count = std::count_if (query.tracks.begin(), query.tracks.end(),
                                          [&group] (const auto& track) { return track.groupId == group.id; });

        // The new sort order is the number of groups already taken: if A, B and C are listed and
        // no track uses B, A gets 0 and C gets 1. This keeps the orders distinct, as the import
        // demands.
        if (count > 0)
            collection.groups.push_back ({ group.id, group.name, (int32_t) collection.groups.size(), (int32_t) count, {}, {} });
    }

    // The import refuses a file in which this number and the group counts do not add up to the
    // track count.
    collection.ungroupedTrackCount = (int32_t) std::count_if (query.tracks.begin(), query.tracks.end(),
                                                              [] (const auto& track) { return track.groupId.isEmpty(); });

    std::vector<CollectionTrack> tracks;
    tracks.reserve (query.tracks.size());

    for (auto& track : query.tracks)
    {
        // The portable id becomes the track's id in the file, so a single track without one stops
        // the whole export.
        if (track.portableId.isEmpty())
            return failed (result, "A local track has no persistent portable identifier; rebuild the pre-release Keywise DJ library.");

        // Copied out first, because the next line moves the record away.
        auto id = track.portableId;
        tracks.push_back ({ std::move (id), std::move (track) });
    }

    juce::var document;

    // A false return brings no sentence here, so the operation is asked again to tell a cancel
    // from a failure.
    if (! buildCollectionDocument (collection, tracks, document, operation))
        return operation.shouldStop() ? cancelled (result) : failed (result, "Could not encode the Keywise DJ collection.");

    // Here an empty error is what marks the cancel.
    if (! writeTransferDocument (exportFile, collectionNoun, std::move (document), error, operation))
        return error.isEmpty() ? cancelled (result) : failed (result, error);

    return result;
}

// Reads and validates the whole file before anything is stored, so a file refused for its last
// track has not reached the store.
KeywiseLibrary::CollectionTransferResult KeywiseLibrary::importCollection (const juce::File& databaseFile, const juce::File& collectionFile,
                                                                           const Operation& operation)
{
    auto result = startResult (databaseFile, collectionFile);

    if (operation.shouldStop())
        return cancelled (result);

    juce::String error;
    CollectionInfo collection;
    std::vector<CollectionTrack> tracks;

    {
        // The block frees the parsed JSON before the store begins, so the tree and the records are
        // not both held during the writing.
        juce::var document;

        if (! readTransferDocument (collectionFile, collectionNoun, document, error, operation))
            return error.isEmpty() ? cancelled (result) : failed (result, error);

        // Without a sentence only the cancel check stops the validation.
        if (! parseCollectionDocument (document, collection, tracks, error, operation))
            return error.isEmpty() ? cancelled (result) : failed (result, error);
    }

    if (operation.shouldStop())
        return cancelled (result);

    // The store's progress follows the validation's on one scale of twice the tracks.
    const auto parsed = countCollectionTracks (tracks);
    // A separate operation with the same cancel check, so that only the progress numbers are
    // changed on their way to the caller.
    Operation store;
    store.isCancelled = operation.isCancelled;
    // Shifts both numbers by the tracks already validated: with 100 tracks, a report of 30 of 100
    // goes out as 130 of 200.
    store.progress = [&operation, parsed] (int32_t completed, int32_t total) { operation.reportProgress (completed + parsed, total + parsed); };

    const auto stored = storeSharedCollection (resolveLibraryDatabaseFile (databaseFile), collection, tracks, store);

    if (stored.cancelled)
        return cancelled (result);

    if (stored.error.isNotEmpty())
        return failed (result, stored.error);

    // Set only on success, so unlike an export, a failed or cancelled import returns no collection
    // details.
    result.collection = std::move (collection);
    return result;
}
