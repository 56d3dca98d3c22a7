// The user's Library groups: listing them with their track counts, saving the whole list as the
// group dialog edits it, and moving tracks into or out of a group.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseUnicodeCase.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <algorithm>

namespace
{
// Trims every id and name in place, so the caller saves exactly the texts that were checked.
// Returns the message of the first broken rule, or an empty string when the list can be stored.
juce::String checkGroups (std::vector<KeywiseLibrary::Group>& groups)
{
    // Each group is compared only with those before it, which are already trimmed: "techno "
    // followed by " Techno" is refused as a repeated name.
    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& group = groups[i];
        group.id = group.id.trim();
        group.name = group.name.trim();

        if (group.id.isEmpty() || group.id == ungroupedGroupId())
            return "Library groups must have a stable identifier";

        if (group.name.isEmpty() || equalsIgnoringUnicodeCase (group.name, "All Groups")
            || equalsIgnoringUnicodeCase (group.name, "Ungrouped"))
            return "Library group names cannot be empty, All Groups, or Ungrouped";

        // Ids are compared exactly, unlike names: "a1" and "A1" count as two ids.
        for (size_t j = 0; j < i; ++j)
            if (groups[j].id == group.id)
                return "Library groups contain a duplicate identifier";

        for (size_t j = 0; j < i; ++j)
            if (equalsIgnoringUnicodeCase (groups[j].name, group.name))
                return "Library group names must be unique";
    }

    return {};
}

// Makes the table equal to the list in three steps: park the old names, upsert each group, delete
// the rows whose ids are not listed. Call it inside a transaction and commit only on true, because
// a failure after the first step leaves parked names in the rows.
bool writeGroups (PluginSQLiteDatabase& database, const std::vector<KeywiseLibrary::Group>& groups, juce::String& error)
{
    // Every stored name is parked first, so that groups can swap or reuse each other's names without
    // the unique name constraint firing half-way.
    const auto parking = "__velqo_group_" + makeRandomIdentifier() + "_";

    // Appending the id keeps the parked names distinct. Without this step, swapping "House" and
    // "Techno" would fail at the first upsert, as the other row still holds that name.
    if (! executeStatement (database, "update library_groups set name=?||id", { parking }, error))
        return false;

    PluginSQLiteStatement upsert (database, "insert into library_groups (id,name,sort_order) values (?,?,?) on "
                                            "conflict(id) do update set name=excluded.name,sort_order=excluded.sort_order",
                                  error);

    if (upsert.getHandle() == nullptr)
        return false;

    for (size_t i = 0; i < groups.size(); ++i)
    {
        // The position in the list becomes the stored order and the group's own sortOrder is
        // ignored: the third group gets 2 whatever it carried.
        if (! bindValues (upsert, { groups[i].id, groups[i].name, (int) i }, error) || ! upsert.stepToCompletion (error))
            return false;

        upsert.reset();
    }

    // The statement below has at least one placeholder. With no ids to bind it would stay null,
    // and "id not in (null)" is true for no row, so nothing would be deleted.
    if (groups.empty())
        return executeStatement (database, "delete from library_groups", {}, error);

    // One placeholder per group: three groups give "(?,?,?)", the first written out and two
    // repeated.
    PluginSQLiteStatement remove (database, "delete from library_groups where id not in (?" + juce::String::repeatedString (",?", (int) groups.size() - 1) + ")", error);

    if (remove.getHandle() == nullptr)
        return false;

    // SQLite numbers its parameters from 1, hence the shift from the list index.
    for (size_t i = 0; i < groups.size(); ++i)
        if (! remove.bindText ((int) i + 1, groups[i].id, error))
            return false;

    return remove.stepToCompletion (error);
}

} // namespace

KeywiseLibrary::GroupListResult KeywiseLibrary::listGroups (const juce::File& databaseFile)
{
    GroupListResult result;
    PluginSQLiteDatabase database;
    juce::String error;

    if (! openLibraryForReading (result, databaseFile, database))
        return result;

    // The left join keeps groups without tracks, and count(m.path) skips the null path such a row
    // has, giving 0 where count(*) would give 1.
    PluginSQLiteStatement statement (database, "select g.id,g.name,g.sort_order,count(m.path) from library_groups g left "
                                               "join track_group_membership m on m.group_id=g.id group by g.id,g.name,"
                                               "g.sort_order order by g.sort_order,g.name collate nocase",
                                     error);

    if (statement.getHandle() == nullptr)
    {
        result.error = error;
        return result;
    }

    auto readRow = [&] {
        Group group;
        group.id = statement.getColumnText (0);
        group.name = statement.getColumnText (1);
        group.sortOrder = statement.getColumnInt (2);
        group.trackCount = statement.getColumnInt (3);
        result.groups.push_back (std::move (group));
        return true;
    };

    if (forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
    {
        result.error = error;
        // Rows read before the failure are dropped, so a failed listing never passes for a short
        // one.
        result.groups.clear();
        return result;
    }

    result.count = (int32_t) result.groups.size();
    return result;
}

// Joins the rows of three tables into one text that can be compared with an earlier one. Local
// track counts are not part of it, so moving tracks between the user's groups leaves the stamp as
// it was.
KeywiseLibrary::GroupListStamp KeywiseLibrary::readGroupListStamp (const juce::File& databaseFile)
{
    GroupListStamp result;
    PluginSQLiteDatabase database;
    juce::String error;

    if (! openLibraryForReading (result, databaseFile, database))
        return result;

    // A re-imported collection gets a new import time, which stands for its track list.
    struct Query
    {
        const char* sql;
        int columns;
    };

    // Each query has a fixed order, so unchanged tables give the same text. The number must match
    // the columns selected, since it bounds the reading loop.
    const Query queries[] {
        { "select id,name,sort_order from library_groups order by id", 3 },
        { "select id,name,format_version,exported_time_ms,imported_time_ms from remote_collections order by id", 5 },
        { "select collection_id,group_id,name,sort_order,track_count from remote_collection_groups order by collection_id,group_id", 5 },
    };

    juce::String stamp;

    for (const auto& query : queries)
    {
        PluginSQLiteStatement statement (database, query.sql, error);

        auto readRow = [&] {
            // The mark after each value keeps its borders visible: "ab","c" and "a","bc" would
            // otherwise read the same.
            for (int column = 0; column < query.columns; ++column)
                stamp << statement.getColumnText (column) << '\x1f';

            stamp << '\x1e';
            return true;
        };

        if (statement.getHandle() == nullptr || forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
        {
            // The text gathered so far stays local, so the result's stamp remains empty on
            // failure.
            result.error = error;
            return result;
        }

        // Written even for a table without rows, so the following table's rows cannot be taken for
        // this one's.
        stamp << '\x1d';
    }

    result.stamp = std::move (stamp);
    return result;
}

// Takes the complete list, not changes to it: a stored group missing from it is deleted. The
// checks work on a copy and run before the database is opened.
KeywiseLibrary::WriteResult KeywiseLibrary::saveGroups (const juce::File& databaseFile, const std::vector<Group>& groupsToSave)
{
    auto result = WriteResult::forFile (databaseFile);
    auto groups = groupsToSave;

    if (result.error = checkGroups (groups); result.error.isNotEmpty())
        return result;

    PluginSQLiteDatabase database;
    juce::String error;
    Transaction transaction (database, result.databaseFile, error);

    // The steps run left to right and stop at the first failure, so the commit is reached only
    // after every write succeeded.
    if (! transaction.isActive() || ! writeGroups (database, groups, error) || ! transaction.commit (error))
        return result.markFailed (error);

    result.count = (int32_t) groups.size();
    return result;
}

// Moves the tracks into the group, or out of their group when the id is empty or the ungrouped
// one. All of them are written in one batch with a single commit at the end.
KeywiseLibrary::WriteResult KeywiseLibrary::assignTracksToGroup (const juce::File& databaseFile, const juce::StringArray& paths,
                                                                 const juce::String& groupId, const Operation& operation)
{
    auto result = WriteResult::forFile (databaseFile);
    juce::StringArray work;
    auto seen = makeEmptyPathKeySet (paths.size());

    // Paths with the same key count once, in the first spelling given, so the total is of distinct
    // tracks.
    for (const auto& path : paths)
        if (path.isNotEmpty() && seen.insert (pathKeyFor (path).toStdString()).second)
            work.add (path);

    // Written in the order of the membership's and the tracks' path indexes, so that a long list
    // (a playlist's tracks) walks their pages once instead of at random; the outcome is the same.
    std::sort (work.strings.begin(), work.strings.end(), KeywisePathKeyLess());

    KeywiseLibraryBatch batch (result, work.size(), operation);

    if (batch.isFinished())
        return batch.getResult();

    auto& database = batch.getDatabase();
    auto& error = batch.getError();
    const bool toGroup = groupId.isNotEmpty() && groupId != ungroupedGroupId();

    // The playlist import moves its reused tracks on the message thread.
    if (! leaveCheckpointsToOtherWriters (database, error))
        return batch.fail();

    // The group is looked up inside the write transaction, so it cannot go between look-up and move.
    if (toGroup)
    {
        bool exists = false;

        // A false return means the query failed; a missing group is reported through exists
        // instead.
        if (! findsRow (database, "select 1 from library_groups where id=?", groupId, exists, error))
            return batch.fail();

        if (! exists)
            return batch.fail ("The selected library group no longer exists");
    }

    // A path has one membership row, so inserting a track that is already in a group changes its
    // group. Deleting a path without a row changes nothing and still succeeds.
    PluginSQLiteStatement write (database, toGroup ? "insert into track_group_membership (path,group_id) values (?,?) on "
                                                     "conflict(path) do update set group_id=excluded.group_id"
                                                   : "delete from track_group_membership where path=?",
                                 error);

    if (write.getHandle() == nullptr)
        return batch.fail();

    for (int32_t i = 0; i < batch.getTotal(); ++i)
    {
        // Leaving here skips the commit below.
        if (! batch.next())
            return batch.getResult();

        const bool bound = toGroup ? bindValues (write, { KeywiseSQLiteValue::path (work[i]), groupId }, error)
                                   : write.bindPathText (1, work[i], error);

        if (! bound || ! write.stepToCompletion (error))
            return batch.fail();

        write.reset();
        batch.done (i);
    }

    // The count covers every distinct path, including tracks that already were where they were
    // sent.
    return batch.commit (batch.getTotal());
}
