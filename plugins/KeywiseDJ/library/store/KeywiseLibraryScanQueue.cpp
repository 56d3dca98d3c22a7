// The scan queue's tables: requests and the files discovered for them (scan_requests,
// scan_request_paths, scan_request_files) and the jobs (scan_jobs), with the calls that move a job
// through its life. A job's row names everything needed to undo it: whether its track existed
// before, and that track's status and error from before.

#include "KeywiseLibrary.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRelocation.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <sqlite3.h>

namespace
{
using Contents = KeywiseLibrary::ScanQueueContents;
using WriteResult = KeywiseLibrary::WriteResult;

const char* const membershipDeleteSql = "delete from track_group_membership where path=?";
// The conflict on the path means that a track is in one group at most: a second group replaces the
// first.
const char* const membershipUpsertSql = "insert into track_group_membership (path,group_id) values (?,?) "
                                        "on conflict(path) do update set group_id=excluded.group_id";

// A failed result is told by its error text, so it must not go out with an empty one.
juce::String failureText (const juce::String& error)
{
    return error.isNotEmpty() ? error : juce::String ("database handle is unavailable");
}

// The counterpart of WriteResult::forFile for calls that return requests and jobs: an empty
// outcome that already names its database file.
Contents makeContents (const juce::File& databaseFile)
{
    Contents contents;
    contents.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    return contents;
}

// Nothing of the call remains: count 0 and no entries.
void clearOutcome (Contents& contents)
{
    contents.count = 0;
    contents.requests.clear();
    contents.jobs.clear();
}

// The two overloads let failed and inTransaction work on either result type. The database file
// stays in the result in both cases.
void clearOutcome (WriteResult& result)
{
    result.count = 0;
}

// Takes the result by value and clears what the work had already entered, since those entries
// describe rows that were rolled back.
template <typename Result>
Result failed (Result result, const juce::String& error)
{
    clearOutcome (result);
    result.error = failureText (error);
    return result;
}

// How the work of a call inside its transaction ended.
enum class Outcome
{
    commit,
    rollBack, // nothing to do after all: rolled back without an error
    fail      // rolled back with the error text
};

// Opens the result's database file, brings it to the current schema and runs the work in one
// immediate transaction, which is committed, or rolled back with or without an error.
template <typename Result, typename Work>
Result inTransaction (Result result, Work&& work)
{
    // The transaction is declared after the database and so ends before the connection closes.
    // Every way out of this function other than a successful commit leaves the transaction
    // uncommitted.
    PluginSQLiteDatabase database;
    juce::String error;
    KeywiseLibrary::Transaction transaction (database, result.databaseFile, error);

    if (transaction.isActive())
    {
        // The work fills the result while its changes are still open, so it may set counts and add
        // entries early; they reach the caller only through a successful commit.
        switch (work (database, result, error))
        {
            case Outcome::commit:
                // A failed commit leaves the switch and is reported like failed work, with the
                // text that commit put into error.
                if (transaction.commit (error))
                    return result;
                break;

            case Outcome::rollBack:
                clearOutcome (result);
                return result;

            case Outcome::fail:
                break;
        }
    }

    // Reached by a transaction that did not start, by failed work and by a failed commit; error
    // holds the text of whichever it was.
    return failed (std::move (result), error);
}

// Looks at the handles only. The reason for a missing one is already in the error that was passed
// when the statement was made.
bool allPrepared (std::initializer_list<const PluginSQLiteStatement*> statements)
{
    for (const auto* statement : statements)
        if (statement->getHandle() == nullptr)
            return false;

    return true;
}

// Binds, steps once and resets; row tells whether the statement answered with a row, whose columns
// onRow reads before the reset.
template <typename OnRow>
bool queryOneRow (PluginSQLiteStatement& statement, std::initializer_list<KeywiseSQLiteValue> values, bool& row,
                  juce::String& error, OnRow&& onRow)
{
    // Set before binding, so that a failed bind does not leave the caller with the answer to an
    // earlier question.
    row = false;
    bool ok = bindValues (statement, values, error);

    if (ok)
    {
        // A step that ends without a row is not a failure: the call returns true with row false,
        // and the caller decides what a missing row means.
        const auto step = stepStatement (statement, error);
        ok = step != KeywiseStepResult::failed;
        row = step == KeywiseStepResult::row;

        if (row)
            onRow();
    }

    // Reset after success and failure alike. SQLite refuses new values for a statement that is
    // still in the middle of a step, and the loops use the same statement for record after record.
    statement.reset();
    return ok;
}

// For statements that return no rows. Like queryOneRow it resets on both paths, so the statement
// is ready for the next set of values.
bool runPrepared (PluginSQLiteStatement& statement, std::initializer_list<KeywiseSQLiteValue> values, juce::String& error)
{
    const bool ok = bindValues (statement, values, error) && statement.stepToCompletion (error);
    statement.reset();
    return ok;
}

// SQLite keeps this id per connection and replaces it with the next insert, so it has to be read
// straight after the insert it belongs to. Returns 0 without a handle.
juce::int64 lastInsertedRowId (PluginSQLiteDatabase& database)
{
    return database.getHandle() != nullptr ? (juce::int64) sqlite3_last_insert_rowid (database.getHandle()) : 0;
}

// Asked by the calls that only work on what is already stored, before they open a transaction, so
// that they do not create a Library.
bool isExistingFile (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}

// The status and error of the tracks row at the path; exists tells whether there is one.
struct PriorTrackState
{
    bool exists = false;
    juce::String status;
    juce::String error;
};

bool readPriorTrackState (PluginSQLiteStatement& lookup, const juce::String& path, PriorTrackState& prior, juce::String& error)
{
    // The same object may be filled more than once, so it is emptied first; with no row at the
    // path, status and error stay empty.
    prior = {};
    return queryOneRow (lookup, { KeywiseSQLiteValue::path (path) }, prior.exists, error, [&] {
        prior.status = lookup.getColumnText (0);
        prior.error = lookup.getColumnText (1);
    });
}

// A whole track row through the status-only upsert, and its group membership.
struct TrackStatusWriter
{
    // The three statements share one error and a failed prepare does not throw, so isPrepared must
    // be checked before the first write.
    explicit TrackStatusWriter (PluginSQLiteDatabase& database, juce::String& error)
        : upsert (database, buildTrackStatusUpsertSql(), error),
          membershipDelete (database, membershipDeleteSql, error),
          membershipUpsert (database, membershipUpsertSql, error)
    {
    }

    bool isPrepared() const { return allPrepared ({ &upsert, &membershipDelete, &membershipUpsert }); }

    // The track row is written before its membership, which depends on it. The upsert is reset
    // even after a failure, and a failed track write leaves the membership as it was.
    bool write (const KeywiseTrackRecord& record, juce::String& error)
    {
        const bool written = bindTrackRow (upsert, record, error);
        upsert.reset();
        return written && writeTrackGroupMembership (membershipDelete, membershipUpsert, record, error);
    }

    PluginSQLiteStatement upsert;
    // Also used directly by enqueueDiscoveredFiles, to move a waiting job's track to another group
    // without writing its track row again.
    PluginSQLiteStatement membershipDelete;
    PluginSQLiteStatement membershipUpsert;
};

// Discovery's absolute form of an input path: the path as given when it starts with "/", else below
// the current folder. A drive letter or a leading backslash means nothing here.
juce::String makeAbsoluteScanPath (const juce::String& path)
{
    return absolutePathText (path);
}
} // namespace

// Stores the paths the user gave, so that their discovery can be taken up again by loadScanQueue
// after a restart. The result holds the one new request with its id.
KeywiseLibrary::ScanQueueContents KeywiseLibrary::addScanRequest (const juce::File& databaseFile, const juce::StringArray& paths,
                                                                  const juce::String& groupId)
{
    // Made absolute before they are stored: a request may be resumed by a later run with another
    // current folder.
    juce::StringArray absolutePaths;

    for (const auto& path : paths)
        if (path.isNotEmpty())
            absolutePaths.add (makeAbsoluteScanPath (path));

    // With no usable path there is no request, and the database is not opened.
    if (absolutePaths.isEmpty())
        return makeContents (databaseFile);

    return inTransaction (makeContents (databaseFile), [&] (PluginSQLiteDatabase& database, Contents& result, juce::String& error) {
        // A drop or an import stores its request on the message thread; discovery writes next.
        if (! leaveCheckpointsToOtherWriters (database, error))
            return Outcome::fail;

        if (! executeStatement (database, "insert into scan_requests (group_id,created_time_ms) values (?,?)",
                                { KeywiseSQLiteValue::textOrNull (groupId), currentTimeMs() }, error))
            return Outcome::fail;

        // Read before the path rows are inserted, because each of those inserts could replace the
        // id.
        const auto requestId = lastInsertedRowId (database);
        PluginSQLiteStatement insertPath (database, "insert into scan_request_paths (request_id,path_order,path) values (?,?,?)", error);

        if (insertPath.getHandle() == nullptr)
            return Outcome::fail;

        // The position is stored with each path, and loadScanQueue sorts by it, so a resumed
        // request keeps the order in which the paths were given.
        for (int i = 0; i < absolutePaths.size(); ++i)
            if (! runPrepared (insertPath, { requestId, i, KeywiseSQLiteValue::path (absolutePaths[i]) }, error))
                return Outcome::fail;

        // Reported only once committed; a failed commit clears it again.
        result.requests.push_back ({ requestId, absolutePaths, groupId });
        return Outcome::commit;
    });
}

// Turns discovered files into jobs, each file once per request. The result's jobs are the new
// ones, and its count is the number of existing jobs given a group. For three records, one handled
// before, one with a job and a group named, and one new, that is count 1 and one job. The batch is
// one transaction, so a single failing record undoes all of it.
KeywiseLibrary::ScanQueueContents KeywiseLibrary::enqueueDiscoveredFiles (const juce::File& databaseFile, juce::int64 requestId,
                                                                          const std::vector<KeywiseTrackRecord>& records)
{
    if (records.empty() || requestId <= 0)
        return makeContents (databaseFile);

    return inTransaction (makeContents (databaseFile), [&] (PluginSQLiteDatabase& database, Contents& result, juce::String& error) {
        // Prepared once and used for every record of the batch; the helpers reset them between
        // uses.
        PluginSQLiteStatement findRecorded (database, "select 1 from scan_request_files where request_id=? and path_key=?", error);
        PluginSQLiteStatement insertRecorded (database, "insert into scan_request_files (request_id,path_key) values (?,?)", error);
        PluginSQLiteStatement findJob (database, "select id,path from scan_jobs where path_key=?", error);
        PluginSQLiteStatement findTrack (database, "select status,error from tracks where path=?", error);
        TrackStatusWriter tracks (database, error);
        PluginSQLiteStatement updateJobGroup (database, "update scan_jobs set group_id=? where id=?", error);
        PluginSQLiteStatement insertJob (database, "insert into scan_jobs (path_key,path,group_id,state,had_track,prior_status,"
                                                   "prior_error,created_time_ms) values (?,?,?,?,?,?,?,?)",
                                         error);

        if (! allPrepared ({ &findRecorded, &insertRecorded, &findJob, &findTrack, &updateJobGroup, &insertJob })
            || ! tracks.isPrepared())
            return Outcome::fail;

        for (const auto& record : records)
        {
            const auto key = pathKeyFor (record.path);
            bool recorded = false;

            // Handled for this request before, perhaps before a restart: neither a second job nor a
            // second move between groups.
            if (! queryOneRow (findRecorded, { requestId, KeywiseSQLiteValue::path (key) }, recorded, error, [] {}))
                return Outcome::fail;

            if (recorded)
                continue;

            // Written in the same transaction as the job. If the program stops in between, neither
            // is kept, and the file is simply handled again.
            if (! runPrepared (insertRecorded, { requestId, KeywiseSQLiteValue::path (key) }, error))
                return Outcome::fail;

            bool hasJob = false;
            juce::int64 jobId = 0;
            juce::String jobPath;

            // Jobs are found by key, and the row also gives the path as it was stored, which may
            // be spelled differently from the record's.
            if (! queryOneRow (findJob, { KeywiseSQLiteValue::path (key) }, hasJob, error, [&] {
                    jobId = getColumnInt64 (findJob, 0);
                    jobPath = findJob.getColumnPathText (1);
                }))
                return Outcome::fail;

            if (hasJob)
            {
                // The newest request that names a group decides the group; the job itself stays.
                if (record.groupId.isNotEmpty())
                {
                    auto moved = record;
                    // Membership is stored by path text, so it must use the job's spelling to
                    // reach the track row that the job belongs to.
                    moved.path = jobPath;

                    if (! writeTrackGroupMembership (tracks.membershipDelete, tracks.membershipUpsert, moved, error)
                        || ! runPrepared (updateJobGroup, { record.groupId, jobId }, error))
                        return Outcome::fail;

                    ++result.count;
                }

                continue;
            }

            PriorTrackState prior;

            // The order is fixed. Relocation comes first, so that a moved file's old track already
            // stands at the path and counts as a prior track; a cancelled job then restores it
            // instead of deleting it. The prior status has to be read before the write replaces
            // it. The job comes last, since it depends on the track row.
            if (! relocateMovedTrack (database, record, error)
                || ! readPriorTrackState (findTrack, record.path, prior, error)
                || ! tracks.write (record, error)
                || ! runPrepared (insertJob,
                                  { KeywiseSQLiteValue::path (key), KeywiseSQLiteValue::path (record.path),
                                    KeywiseSQLiteValue::textOrNull (record.groupId), record.status, prior.exists ? 1 : 0,
                                    KeywiseSQLiteValue::textOrNull (prior.status),
                                    KeywiseSQLiteValue::textOrNull (prior.error), currentTimeMs() },
                                  error))
                return Outcome::fail;

            // The job's insert was the last one on this connection, so the id is that of the new
            // job.
            result.jobs.push_back ({ lastInsertedRowId (database), record.path, record.groupId, record.status });
        }

        return Outcome::commit;
    });
}

// Removes requests by id. The jobs already made from them stay, as a job row has no link to its
// request.
KeywiseLibrary::WriteResult KeywiseLibrary::removeScanRequest (const juce::File& databaseFile, const std::vector<juce::int64>& requestIds)
{
    auto result = WriteResult::forFile (databaseFile);

    if (requestIds.empty() || ! isExistingFile (result.databaseFile))
        return result;

    return inTransaction (std::move (result), [&] (PluginSQLiteDatabase& database, WriteResult& removed, juce::String& error) {
        PluginSQLiteStatement remove (database, "delete from scan_requests where id=?", error);

        if (remove.getHandle() == nullptr)
            return Outcome::fail;

        for (const auto id : requestIds)
        {
            if (! runPrepared (remove, { id }, error))
                return Outcome::fail;

            // Read straight after each delete. An unknown or repeated id adds nothing: for 4, 4, 9
            // with both requests stored, the count is 2.
            removed.count += countChangedRows (database);
        }

        return Outcome::commit;
    });
}

// Brings the stored queue back at a start: every job is set to the given state, then the requests
// and jobs are read in the same transaction, so the lists show the state just written. It must not
// run while a worker holds a job, because that job would be set back too.
KeywiseLibrary::ScanQueueContents KeywiseLibrary::loadScanQueue (const juce::File& databaseFile, const juce::String& state)
{
    auto contents = makeContents (databaseFile);

    // The first start: nothing to resume, and no Library is made just to find that out.
    if (! isExistingFile (contents.databaseFile))
        return contents;

    return inTransaction (std::move (contents), [&] (PluginSQLiteDatabase& database, Contents& result, juce::String& error) {
        // Jobs a worker held when the program stopped wait again, and their tracks say so.
        if (! executeStatement (database, "update scan_jobs set state=?", { state }, error)
            || ! executeStatement (database, "update tracks set status=?,error=null where path in (select path from scan_jobs)",
                                   { state }, error))
            return Outcome::fail;

        // One row per path. The order by time and id keeps the rows of one request together, which
        // readRequest relies on. The inner join leaves out a request that has no paths.
        PluginSQLiteStatement requests (database, "select r.id,r.group_id,p.path from scan_requests r join scan_request_paths p "
                                                  "on p.request_id=r.id order by r.created_time_ms,r.id,p.path_order",
                                        error);
        // In order of id. beginScanJob puts a job back under its old id, so a job that was begun
        // keeps its place.
        PluginSQLiteStatement jobs (database, "select id,path,group_id,state from scan_jobs order by id", error);

        if (! allPrepared ({ &requests, &jobs }))
            return Outcome::fail;

        const auto readRequest = [&] {
            const auto id = getColumnInt64 (requests, 0);

            // A change of id starts a new entry. The rows (7, a), (7, b), (9, c) give request 7
            // with two paths and request 9 with one.
            if (result.requests.empty() || result.requests.back().id != id)
                result.requests.push_back ({ id, {}, requests.getColumnText (1) });

            result.requests.back().paths.add (requests.getColumnPathText (2));
            return true;
        };

        const auto readJob = [&] {
            result.jobs.push_back ({ getColumnInt64 (jobs, 0), jobs.getColumnPathText (1), jobs.getColumnText (2), jobs.getColumnText (3) });
            return true;
        };

        // If either list cannot be read to its end, both are dropped and the state changes are
        // rolled back.
        return forEachRow (requests, error, readRequest) == KeywiseRowsEnd::done
                       && forEachRow (jobs, error, readJob) == KeywiseRowsEnd::done
                   ? Outcome::commit
                   : Outcome::fail;
    });
}

// Sets the state of one job and of its track together, so that the queue and the track list do not
// disagree. The track's earlier error is cleared.
KeywiseLibrary::WriteResult KeywiseLibrary::setScanJobState (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state)
{
    auto result = WriteResult::forFile (databaseFile);

    // Here a missing database is an error, unlike in the removing calls: the caller holds a job
    // that should exist.
    if (! isExistingFile (result.databaseFile))
        return failed (std::move (result), "The analysis queue database no longer exists");

    return inTransaction (std::move (result), [&] (PluginSQLiteDatabase& database, WriteResult& written, juce::String& error) {
        int changed = 0;

        if (! executeStatement (database, "update scan_jobs set state=? where id=?", { state, jobId }, error, &changed))
            return Outcome::fail;

        // SQLite counts a matched row even when the new value equals the old one, so setting the
        // same state twice passes; 0 means that the job is gone.
        if (changed != 1)
        {
            error = "The analysis queue item no longer exists";
            return Outcome::fail;
        }

        // The track is found through the job's own path, so the caller needs no path. An earlier
        // failure of this call's work cannot leave the job changed without its track.
        if (! executeStatement (database, "update tracks set status=?,error=null where path=(select path from scan_jobs where id=?)",
                                { state, jobId }, error))
            return Outcome::fail;

        written.count = 1;
        return Outcome::commit;
    });
}

// Writes the record to the job's track as work on it begins. For a placeholder it also tries
// relocation again, as this record may bring a content hash that matches a stored track. Count 1
// means that the job was begun; count 0 without an error means that there is nothing to work on.
KeywiseLibrary::WriteResult KeywiseLibrary::beginScanJob (const juce::File& databaseFile, juce::int64 jobId, const KeywiseTrackRecord& record)
{
    if (jobId <= 0 || record.path.isEmpty())
        return WriteResult::forFile (databaseFile);

    return inTransaction (WriteResult::forFile (databaseFile), [&] (PluginSQLiteDatabase& database, WriteResult& begun, juce::String& error) {
        // The key, group and created time are read now because the placeholder path below deletes
        // the row and has to rebuild it from these values.
        PluginSQLiteStatement findJob (database, "select path_key,path,group_id,state,had_track,created_time_ms from scan_jobs "
                                                 "where id=?",
                                       error);

        if (findJob.getHandle() == nullptr)
            return Outcome::fail;

        bool found = false;
        juce::String jobKey, jobPath, jobGroup, jobState;
        bool hadTrack = false;
        juce::int64 createdTimeMs = 0;

        if (! queryOneRow (findJob, { jobId }, found, error, [&] {
                jobKey = findJob.getColumnPathText (0);
                jobPath = findJob.getColumnPathText (1);
                jobGroup = findJob.getColumnText (2);
                jobState = findJob.getColumnText (3);
                hadTrack = getColumnInt64 (findJob, 4) != 0;
                createdTimeMs = getColumnInt64 (findJob, 5);
            }))
            return Outcome::fail;

        // Removed meanwhile (cancelled, or its track deleted): nothing to begin.
        if (! found)
            return Outcome::commit;

        // Keeps a record of one file from being written to the job of another. Only the keys have
        // to agree; a different spelling of the path is accepted.
        if (! samePathKey (jobPath, record.path))
        {
            error = "The analysis queue item no longer matches its track path";
            return Outcome::fail;
        }

        // The queue's row decides path, group and state. enqueueDiscoveredFiles may have moved the
        // job to another group since the caller made its record, and the stored spelling is the
        // one the track row is found by.
        auto job = record;
        job.path = jobPath;
        job.groupId = jobGroup;
        job.status = jobState;

        TrackStatusWriter tracks (database, error);

        if (! tracks.isPrepared())
            return Outcome::fail;

        // Set early for all the paths below; a rollback or a failure clears it again.
        begun.count = 1;

        // A track from before keeps its row and is only updated. Deleting it, as is done with a
        // placeholder, would lose what was stored with it.
        if (hadTrack)
            return tracks.write (job, error) ? Outcome::commit : Outcome::fail;

        // The placeholder goes, so that a moved file's old track can take the path; the job comes
        // back under its old id, which the queue holds.
        int changed = 0;

        if (! executeStatement (database, "delete from scan_jobs where id=?", { jobId }, error, &changed))
            return Outcome::fail;

        if (changed != 1)
            return Outcome::rollBack;

        // The job is deleted before its track on purpose: the track's delete would take the job
        // along by cascade, and the delete by id would then find no row. relocateMovedTrack
        // returns early when the path is stored, so the placeholder has to be gone before it is
        // called.
        if (! executeStatement (database, "delete from tracks where path=?", { KeywiseSQLiteValue::path (jobPath) }, error, &changed))
            return Outcome::fail;

        // No placeholder was there to replace. The rollback brings back the job deleted just
        // above, and the caller sees count 0.
        if (changed != 1)
            return Outcome::rollBack;

        PluginSQLiteStatement findTrack (database, "select status,error from tracks where path=?", error);
        PriorTrackState prior;

        // The same order as in enqueueDiscoveredFiles, for the same reasons. If relocation brought
        // an old track to the path, had_track becomes 1 and a later cancel restores that track's
        // status; otherwise it stays 0 and the new row is a placeholder again. The write also
        // restores the group membership that went with the deleted row.
        if (findTrack.getHandle() == nullptr
            || ! relocateMovedTrack (database, job, error)
            || ! readPriorTrackState (findTrack, jobPath, prior, error)
            || ! tracks.write (job, error)
            || ! executeStatement (database, "insert into scan_jobs (id,path_key,path,group_id,state,had_track,prior_status,"
                                             "prior_error,created_time_ms) values (?,?,?,?,?,?,?,?,?)",
                                   { jobId, KeywiseSQLiteValue::path (jobKey), KeywiseSQLiteValue::path (jobPath), KeywiseSQLiteValue::textOrNull (jobGroup), jobState,
                                     prior.exists ? 1 : 0, KeywiseSQLiteValue::textOrNull (prior.status),
                                     KeywiseSQLiteValue::textOrNull (prior.error), createdTimeMs },
                                   error))
            return Outcome::fail;

        return Outcome::commit;
    });
}

// Takes one job out of the queue and puts its track back as it was before. A missing database or
// job gives count 0 and no error, so cancelling twice does no harm.
KeywiseLibrary::WriteResult KeywiseLibrary::cancelScanJob (const juce::File& databaseFile, juce::int64 jobId)
{
    auto result = WriteResult::forFile (databaseFile);

    if (! isExistingFile (result.databaseFile))
        return result;

    return inTransaction (std::move (result), [&] (PluginSQLiteDatabase& database, WriteResult& cancelled, juce::String& error) {
        // These columns are all that the undo needs; the track row itself holds the queue's state
        // by now.
        PluginSQLiteStatement findJob (database, "select path,had_track,prior_status,prior_error from scan_jobs where id=?", error);

        if (findJob.getHandle() == nullptr)
            return Outcome::fail;

        bool found = false;
        juce::String path, priorStatus, priorError;
        bool hadTrack = false;

        if (! queryOneRow (findJob, { jobId }, found, error, [&] {
                path = findJob.getColumnPathText (0);
                hadTrack = getColumnInt64 (findJob, 1) != 0;
                priorStatus = findJob.getColumnText (2);
                priorError = findJob.getColumnText (3);
            }))
            return Outcome::fail;

        if (! found)
            return Outcome::commit;

        // A track that was there before gets its status back; a placeholder goes, and its job and
        // membership with it by cascade.
        const bool undone = hadTrack
                                ? executeStatement (database, "update tracks set status=?,error=? where path=?",
                                                    { priorStatus, KeywiseSQLiteValue::textOrNull (priorError), KeywiseSQLiteValue::path (path) }, error)
                                      && executeStatement (database, "delete from scan_jobs where id=?", { jobId }, error)
                                : executeStatement (database, "delete from tracks where path=?", { KeywiseSQLiteValue::path (path) }, error);

        // Set whether or not the undo worked, since the fail outcome clears it.
        cancelled.count = 1;
        return undone ? Outcome::commit : Outcome::fail;
    });
}

// Does for the whole queue what cancelScanJob does for one job, and also drops the requests, so
// that loadScanQueue finds nothing to resume.
KeywiseLibrary::WriteResult KeywiseLibrary::clearScanQueue (const juce::File& databaseFile)
{
    auto result = WriteResult::forFile (databaseFile);

    if (! isExistingFile (result.databaseFile))
        return result;

    return inTransaction (std::move (result), [&] (PluginSQLiteDatabase& database, WriteResult& cleared, juce::String& error) {
        // Counted before anything is deleted, because placeholders take their jobs with them. With
        // 5 jobs, 2 of them for placeholders, the later delete from scan_jobs finds only 3 rows,
        // while 5 were cleared.
        PluginSQLiteStatement count (database, "select count(*) from scan_jobs", error);
        bool row = false;

        if (count.getHandle() == nullptr
            || ! queryOneRow (count, {}, row, error, [&] { cleared.count = (int32_t) getColumnInt64 (count, 0); }))
            return Outcome::fail;

        // In this order: the tracks from before get their status back, the placeholders go (with
        // their jobs), then every job and request.
        const bool undone =
            executeStatement (database, "update tracks set status=coalesce((select j.prior_status from scan_jobs j where "
                                        "j.path=tracks.path),''),error=(select j.prior_error from scan_jobs j where "
                                        "j.path=tracks.path) where path in (select path from scan_jobs where had_track<>0)",
                              {}, error)
            && executeStatement (database, "delete from tracks where path in (select path from scan_jobs where had_track=0)", {}, error)
            && executeStatement (database, "delete from scan_jobs", {}, error)
            && executeStatement (database, "delete from scan_requests", {}, error);

        return undone ? Outcome::commit : Outcome::fail;
    });
}

// Sets every job back to the given state, as loadScanQueue does, but returns only how many there
// are. Jobs, requests and the recorded prior status stay, so each job can still be cancelled
// afterwards.
KeywiseLibrary::WriteResult KeywiseLibrary::requeueScanJobs (const juce::File& databaseFile, const juce::String& state)
{
    auto result = WriteResult::forFile (databaseFile);

    if (! isExistingFile (result.databaseFile))
        return result;

    return inTransaction (std::move (result), [&] (PluginSQLiteDatabase& database, WriteResult& requeued, juce::String& error) {
        int changed = 0;
        // Only the first statement fills changed, so the count is that of the jobs and not of the
        // track rows updated after them.
        const bool written =
            executeStatement (database, "update scan_jobs set state=?", { state }, error, &changed)
            && executeStatement (database, "update tracks set status=?,error=null where path in (select path from scan_jobs)",
                                 { state }, error);

        requeued.count = changed;
        return written ? Outcome::commit : Outcome::fail;
    });
}
