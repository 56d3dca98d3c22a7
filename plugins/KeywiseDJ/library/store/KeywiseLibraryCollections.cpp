// Shared collections: listing, loading, replacing and removing the collections imported from
// other Libraries, each stored as its description, its groups and its tracks' collection objects.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"
#include "PluginSQLiteDatabase.h"
#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackJson.h"
#include "KeywiseUnicodeCase.h"
#include "PluginJson.h"
#include "PluginSQLiteStatement.h"

#include <set>

namespace
{
const char* const missingCollectionMessage = "The Keywise DJ collection no longer exists.";
const char* const missingIdentifierMessage = "No Keywise DJ collection identifier was provided.";

// A stored count of -1 stands for NULL, as the Library reads integer columns.
void readCollectionColumns (KeywiseLibrary::CollectionInfo& collection, const PluginSQLiteStatement& statement, int first)
{
    // Expects four neighbouring columns in this order: format version, export time, import time,
    // track count. The listing query has id and name before them and passes 2; the single load has
    // only the name and passes 1.
    collection.version = statement.getColumnInt (first);
    collection.exportedTimeMs = getColumnInt64 (statement, first + 1);
    collection.importedTimeMs = getColumnInt64 (statement, first + 2);
    collection.trackCount = statement.getColumnInt (first + 3);
}

// Returns an empty text when the collection may be stored, else the first problem found. It runs
// before the database is opened and expects the id and name to be trimmed already, as it tests
// them only for being empty.
juce::String checkCollection (const KeywiseLibrary::CollectionInfo& collection, const std::vector<KeywiseLibrary::CollectionTrack>& tracks)
{
    if (collection.id.isEmpty() || collection.name.isEmpty() || collection.version < 1 || collection.exportedTimeMs < 1)
        return "Keywise DJ collection identity is incomplete.";

    if (collection.trackCount != (int32_t) tracks.size())
        return "Keywise DJ collection track count is inconsistent.";

    const auto& groups = collection.groups;

    for (size_t i = 0; i < groups.size(); ++i)
    {
        const auto& group = groups[i];
        // The id of the Ungrouped entry is reserved: a real group using it could not be told apart
        // from the tracks without a group in matchesGroupFilter.
        bool valid = group.id.trim().isNotEmpty() && group.id != ungroupedGroupId() && group.name.trim().isNotEmpty()
                     && group.sortOrder >= 0 && group.trackCount >= 0;

        // Each group is compared with those before it, which covers every pair once. Ids must
        // differ exactly, names after trimming and without regard to case, so "House" and " house
        // " clash. The loop ends at the first clash, or at once when the group is already invalid.
        for (size_t j = 0; valid && j < i; ++j)
            valid = groups[j].id != group.id && ! equalsIgnoringUnicodeCase (groups[j].name.trim(), group.name.trim());

        if (! valid)
            return "Keywise DJ collection groups must be valid and unique.";
    }

    std::set<juce::String> trackIds;
    // Runs parallel to groups: the counter at index i belongs to groups[i].
    std::vector<int32_t> countedPerGroup (groups.size(), 0);
    int32_t ungrouped = 0;

    for (const auto& track : tracks)
    {
        const auto id = track.id.trim();

        // Trimming only serves the test for a blank id. Uniqueness is tested on the id as given,
        // which is also the form that gets stored, so "a" and "a " count as two tracks.
        if (id.isEmpty() || ! trackIds.insert (track.id).second)
            return "Keywise DJ collection track identifiers must be present and unique.";

        if (track.track.path.isNotEmpty() || track.track.parentPath.isNotEmpty())
            return "Keywise DJ remote collections cannot store local file paths.";

        if (track.track.groupId.isEmpty())
        {
            ++ungrouped;
            continue;
        }

        // Group ids are known to be unique by now, so at most one group matches, and its position
        // selects the counter.
        const auto group = std::find_if (groups.begin(), groups.end(), [&] (const auto& g) { return g.id == track.track.groupId; });

        if (group == groups.end())
            return "Keywise DJ collection track references an unknown group.";

        ++countedPerGroup[(size_t) (group - groups.begin())];
    }

    // The declared counts must agree with the tracks themselves. With 5 tracks, of which 2 are in
    // the first group and 1 in the second, the collection must declare 2 ungrouped and its groups
    // 2 and 1.
    if (ungrouped != collection.ungroupedTrackCount)
        return "Keywise DJ collection ungrouped track count is inconsistent.";

    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].trackCount != countedPerGroup[i])
            return "Keywise DJ collection group track count is inconsistent.";

    return {};
}

// The first of the track's results for the profile; else its only result when it has no evidence
// to derive another from; else an empty result for the profile.
KeywiseKeyProfileResult chooseActiveKeyResult (const KeywiseTrackRecord& track, const KeywiseKeyProfile& profile)
{
    // Several results may be stored for one track; the profile decides which becomes active, and
    // the order matters only when more than one matches.
    for (const auto& result : track.keyProfiles)
        if (result.profile.matches (profile))
            return result;

    if (track.keyProfiles.size() == 1 && ! track.keyAnalysis.isValid())
        return track.keyProfiles.front();

    KeywiseKeyProfileResult empty;
    empty.profile = profile;
    return empty;
}
} // namespace

bool KeywiseLibrary::CollectionInfo::matchesGroupFilter (const juce::StringArray& groupFilters) const
{
    if (groupFilters.isEmpty() || groupFilters.contains (makeSharedCollectionFilterId (id)))
        return true;

    for (const auto& group : groups)
        if (groupFilters.contains (makeSharedGroupFilterId (id, group.id)))
            return true;

    // Relies on ungroupedTrackCount being filled in, which loadSharedCollectionGroups does for
    // collections read from the database.
    return ungroupedTrackCount > 0 && groupFilters.contains (makeSharedGroupFilterId (id, ungroupedGroupId()));
}

// Fills the groups and derives the ungrouped count. The caller must have set the collection's id
// and trackCount first, since the query and the subtraction use them. On failure the groups are
// left empty and the ungrouped count is unchanged.
bool loadSharedCollectionGroups (PluginSQLiteDatabase& database, KeywiseLibrary::CollectionInfo& collection, juce::String& error)
{
    collection.groups.clear();
    PluginSQLiteStatement statement (database, "select group_id,name,sort_order,track_count from remote_collection_groups "
                                               "where collection_id=? order by sort_order,name collate nocase",
                                     error);

    if (statement.getHandle() == nullptr || ! statement.bindText (1, collection.id, error))
        return false;

    int32_t grouped = 0;

    auto readRow = [&] {
        KeywiseLibrary::Group group;
        group.id = statement.getColumnText (0);
        group.name = statement.getColumnText (1);
        group.sortOrder = statement.getColumnInt (2);
        group.trackCount = statement.getColumnInt (3);
        grouped += group.trackCount;
        collection.groups.push_back (std::move (group));
        return true;
    };

    // Rows read before a failure are dropped, so a caller never sees part of the group list.
    if (forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
    {
        collection.groups.clear();
        return false;
    }

    // The ungrouped count is not stored but derived: 10 tracks with group counts adding up to 7
    // give 3. The group counts are stored values while trackCount is counted from the rows, so a
    // sum of 12 is held at 0 instead of giving -2.
    collection.ungroupedTrackCount = juce::jmax (0, collection.trackCount - grouped);
    return true;
}

// Reads the descriptions in one query, then the groups of each collection in a query of its own.
// Any failure empties the list, so the result is either complete or an error. A missing Library
// file gives an empty list without an error.
KeywiseLibrary::CollectionListResult KeywiseLibrary::listSharedCollections (const juce::File& databaseFile)
{
    CollectionListResult result;
    PluginSQLiteDatabase database;
    juce::String error;

    if (! openLibraryForReading (result, databaseFile, database))
        return result;

    {
        // The left join keeps collections without tracks, and counting t.track_id gives them 0
        // where count(*) would give 1. The enclosing block ends this statement before the group
        // queries begin.
        PluginSQLiteStatement statement (database, "select c.id,c.name,c.format_version,c.exported_time_ms,c.imported_time_ms,"
                                                   "count(t.track_id) from remote_collections c left join "
                                                   "remote_collection_tracks t on t.collection_id=c.id group by c.id,c.name,"
                                                   "c.format_version,c.exported_time_ms,c.imported_time_ms order by c.name "
                                                   "collate nocase,c.id",
                                         error);

        auto readRow = [&] {
            CollectionInfo collection;
            collection.id = statement.getColumnText (0);
            collection.name = statement.getColumnText (1);
            readCollectionColumns (collection, statement, 2);
            result.collections.push_back (std::move (collection));
            return true;
        };

        if (statement.getHandle() == nullptr || forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
        {
            result.error = error;
            result.collections.clear();
            return result;
        }
    }

    for (auto& collection : result.collections)
    {
        if (! loadSharedCollectionGroups (database, collection, error))
        {
            result.error = error;
            result.collections.clear();
            return result;
        }
    }

    result.count = (int32_t) result.collections.size();
    return result;
}

// Loads one collection in three steps that build on each other: the description supplies the track
// count for the groups, and the groups supply the names for the tracks. The key profile decides
// which stored key result becomes active on each track.
KeywiseLibrary::SharedCollection KeywiseLibrary::loadSharedCollection (const juce::File& databaseFile, const juce::String& collectionId,
                                                                       const KeywiseKeyProfile& keyProfile, const Operation& operation)
{
    SharedCollection result;
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    result.collection.id = collectionId.trim();

    if (result.collection.id.isEmpty())
    {
        result.error = missingIdentifierMessage;
        return result;
    }

    PluginSQLiteDatabase database;
    juce::String error;

    if (! openLibraryForReading (result, databaseFile, database))
    {
        // A missing file is no error to openLibraryForReading, but the caller asked for one
        // particular collection, so here it is reported as no longer existing.
        if (result.error.isEmpty())
            result.error = missingCollectionMessage;

        return result;
    }

    {
        // The subquery counts the track rows, so the description and its count arrive together in
        // a single row.
        PluginSQLiteStatement description (database, "select name,format_version,exported_time_ms,imported_time_ms,(select "
                                                     "count(*) from remote_collection_tracks t where t.collection_id=c.id) "
                                                     "from remote_collections c where id=?",
                                           error);

        if (description.getHandle() == nullptr || ! description.bindText (1, result.collection.id, error))
        {
            result.error = error;
            return result;
        }

        const auto step = stepStatement (description, error);

        // Finishing without a row means that no collection has this id, which gets its own
        // message; any other outcome passes on the database's text.
        if (step != KeywiseStepResult::row)
        {
            result.error = step == KeywiseStepResult::done ? juce::String (missingCollectionMessage) : error;
            return result;
        }

        result.collection.name = description.getColumnText (0);
        readCollectionColumns (result.collection, description, 1);
    }

    if (! loadSharedCollectionGroups (database, result.collection, error))
    {
        result.error = error;
        return result;
    }

    const auto profile = keyProfile.normalised();
    PluginSQLiteStatement statement (database, "select metadata_json from remote_collection_tracks where collection_id=? "
                                               "order by track_order",
                                     error);

    if (statement.getHandle() == nullptr || ! statement.bindText (1, result.collection.id, error))
    {
        result.error = error;
        return result;
    }

    // Counts the rows from 0; the JSON error message adds 1, so the first track is reported as
    // track 1.
    int row = 0;

    auto readRow = [&] {
        juce::var json;

        // A track that cannot be read ends the whole load. The reason goes into the captured
        // error, which the failed case below copies to the result.
        if (const auto parse = PluginJson::parse (statement.getColumnText (0), json); parse.failed())
        {
            error = "Stored Keywise DJ collection track " + juce::String (row + 1) + " contains invalid JSON: " + parse.getErrorMessage();
            return false;
        }

        CollectionTrack track;

        if (! readCollectionTrackJson (json, row, track, error))
            return false;

        auto& record = track.track;
        // The collection's id and name come from its own row, so every track carries the values
        // stored for the collection now.
        record.sharedCollectionId = result.collection.id;
        record.sharedCollectionName = result.collection.name;
        record.collectionTrackId = track.id;

        // The group's name is looked up among the groups loaded above, so it follows the stored
        // group. The test for an empty id keeps an ungrouped track from ever matching.
        for (const auto& group : result.collection.groups)
            if (record.groupId.isNotEmpty() && group.id == record.groupId)
                record.groupName = group.name;

        record.setActiveKeyResult (chooseActiveKeyResult (record, profile));
        result.tracks.push_back (std::move (track));
        ++row;
        return true;
    };

    // A cancelled or failed load gives no tracks at all, so a partial list cannot pass for the
    // whole collection. The description and groups read earlier stay in the result, and a cancel
    // sets its flag without an error text.
    switch (forEachRow (statement, error, readRow, operation.isCancelled))
    {
        case KeywiseRowsEnd::done:
            break;

        case KeywiseRowsEnd::stopped:
            result.cancelled = true;
            result.tracks.clear();
            break;

        case KeywiseRowsEnd::failed:
            result.error = error;
            result.tracks.clear();
            break;
    }

    return result;
}

// Stores a collection or replaces the one with the same id, all in one transaction. The collection
// is taken by value because its id and name are trimmed and its import time may be filled in here;
// the caller's object stays as it was.
KeywiseLibrary::SharedCollectionWriteResult KeywiseLibrary::storeSharedCollection (const juce::File& databaseFile, CollectionInfo collection,
                                                                                   const std::vector<CollectionTrack>& tracks,
                                                                                   const Operation& operation)
{
    SharedCollectionWriteResult result;
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    collection.id = collection.id.trim();
    collection.name = collection.name.trim();
    result.collectionId = collection.id;

    // The check runs first, so an inconsistent collection is refused before the database is opened
    // and a stored one of the same id is untouched.
    if (result.error = checkCollection (collection, tracks); result.error.isNotEmpty())
        return result;

    if (operation.shouldStop())
    {
        result.cancelled = true;
        return result;
    }

    PluginSQLiteDatabase database;
    juce::String error;
    // Declared after the database so that it is destroyed before it. Every return below that comes
    // before the commit leaves the stored collection as it was.
    Transaction transaction (database, result.databaseFile, error);

    // Both helpers mark the result and return a copy of it; the rollback follows when the
    // transaction goes out of scope. The fallback text ensures that a failure never returns an
    // empty error, which would look like success.
    auto fail = [&result, &error] {
        result.error = error.isNotEmpty() ? error : juce::String ("database handle is unavailable");
        return result;
    };

    auto cancel = [&result] {
        result.cancelled = true;
        return result;
    };

    if (! transaction.isActive())
        return fail();

    // An unset import time, such as the default 0, becomes the current time; a time of 1 or more
    // is kept as given.
    if (collection.importedTimeMs < 1)
        collection.importedTimeMs = currentTimeMs();

    // A stored collection of the same id is replaced whole: its row keeps the id, its old groups
    // and tracks go.
    if (! executeStatement (database, "insert into remote_collections (id,name,format_version,exported_time_ms,imported_time_ms) "
                                      "values (?,?,?,?,?) on conflict(id) do update set name=excluded.name,format_version="
                                      "excluded.format_version,exported_time_ms=excluded.exported_time_ms,"
                                      "imported_time_ms=excluded.imported_time_ms",
                            { collection.id, collection.name, collection.version, collection.exportedTimeMs,
                              collection.importedTimeMs },
                            error)
        || ! executeStatement (database, "delete from remote_collection_tracks where collection_id=?", { collection.id }, error)
        || ! executeStatement (database, "delete from remote_collection_groups where collection_id=?", { collection.id }, error))
        return fail();

    // The name is stored trimmed, in the form checkCollection compared. The id is stored unchanged
    // because tracks refer to it by exact match.
    for (const auto& group : collection.groups)
        if (! executeStatement (database, "insert into remote_collection_groups (collection_id,group_id,name,sort_order,"
                                          "track_count) values (?,?,?,?,?)",
                                { collection.id, group.id, group.name.trim(), group.sortOrder, group.trackCount }, error))
            return fail();

    PluginSQLiteStatement insert (database, "insert into remote_collection_tracks (collection_id,track_id,track_order,"
                                            "metadata_json) values (?,?,?,?)",
                                  error);

    if (insert.getHandle() == nullptr)
        return fail();

    const auto total = (int32_t) tracks.size();
    operation.reportProgress (0, total);

    for (int32_t i = 0; i < total; ++i)
    {
        // By now the old groups and tracks are deleted inside the transaction, so a cancel here
        // depends on the rollback to bring them back.
        if (operation.shouldStop())
            return cancel();

        const auto& track = tracks[(size_t) i];

        // The stored object is the portable one, in the writer's multi-line layout.
        const auto json = PluginJson::toString (writeCollectionTrackJson (track.id, track.track), false, 15);

        // The position in the list is stored as track_order, by which loadSharedCollection sorts,
        // so tracks come back in the order given here.
        if (! bindValues (insert, { collection.id, track.id, i, json }, error) || ! insert.stepToCompletion (error))
            return fail();

        // SQLite refuses to bind new values to a statement that has been stepped and not reset, so
        // without this the second track would fail.
        insert.reset();
        operation.reportProgress (i + 1, total);
    }

    // The last chance to cancel; it also covers a collection without tracks, for which the loop
    // never runs.
    if (operation.shouldStop())
        return cancel();

    if (! transaction.commit (error))
        return fail();

    // Counts collections, not tracks: storing one with 500 tracks still gives 1.
    result.count = 1;
    return result;
}

KeywiseLibrary::SharedCollectionWriteResult KeywiseLibrary::removeSharedCollection (const juce::File& databaseFile,
                                                                                    const juce::String& collectionId)
{
    SharedCollectionWriteResult result;
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    result.collectionId = collectionId.trim();

    if (result.collectionId.isEmpty())
    {
        result.error = missingIdentifierMessage;
        return result;
    }

    // Without a Library file there is nothing to remove: the result has count 0 and no error, and
    // no transaction is started.
    if (! result.databaseFile.existsAsFile())
        return result;

    PluginSQLiteDatabase database;
    juce::String error;
    Transaction transaction (database, result.databaseFile, error);
    // Stays 0 when no collection has this id. That is not an error, so a caller tells it apart
    // from a removal by the count.
    int changed = 0;

    // The groups and tracks go by cascade.
    if (! transaction.isActive()
        || ! executeStatement (database, "delete from remote_collections where id=?", { result.collectionId }, error, &changed)
        || ! transaction.commit (error))
    {
        result.error = error.isNotEmpty() ? error : juce::String ("database handle is unavailable");
        return result;
    }

    result.count = changed;
    return result;
}
