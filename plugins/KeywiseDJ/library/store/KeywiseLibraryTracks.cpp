// Writing track rows and what belongs to them: storing lists of records, removing tracks by path,
// pruning tracks whose files are gone, and telling which files need no new analysis.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"
#include "KeywiseParallelSlices.h"
#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRows.h"
#include "KeywiseTrackUpsert.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <sqlite3.h>

#include <cerrno>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
// What the unchanged-track check compares, from one call to the system: juce::File asks once for
// its existence, its kind, its size and its time each, and the check runs for every entry of a
// playlist. The time is whole seconds in milliseconds, as juce::File reports it on this platform
// and as the scanner stored it.
struct StoredFileAttributes
{
    bool isFile = false;
    juce::int64 size = 0;
    juce::int64 modifiedTimeMs = 0;
};

StoredFileAttributes readFileAttributes (const juce::String& pathText)
{
    if (pathText.isEmpty())
        return {};

    const auto status = statusOfPath (pathText);

    if (! status.exists() || status.isFolder)
        return {};

    return { true, status.size, status.modifiedMs / 1000 * 1000 };
}
} // namespace

KeywiseLibrary::WriteResult KeywiseLibrary::upsertTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                                          const juce::String& upsertSql, const Operation& operation,
                                                          juce::int64 scanJobId)
{
    KeywiseLibraryBatch batch (WriteResult::forFile (databaseFile), (int32_t) records.size(), operation);

    // An empty list opens nothing, and a given job is not deleted.
    if (batch.isFinished())
        return batch.getResult();

    auto& database = batch.getDatabase();
    auto& error = batch.getError();
    KeywiseTrackUpsert upsert (database, upsertSql, error);

    if (! upsert.isPrepared())
        return batch.fail();

    for (int32_t i = 0; i < batch.getTotal(); ++i)
    {
        if (! batch.next())
            return batch.getResult();

        if (! upsert.write (records[(size_t) i], error))
            return batch.fail();

        batch.done (i);
    }

    if (scanJobId > 0)
    {
        int changed = 0;

        if (! executeStatement (database, "delete from scan_jobs where id=?", { scanJobId }, error, &changed))
            return batch.fail();

        // A job the queue cancelled or removed meanwhile: its analysis must not bring the track back.
        if (changed != 1)
            return batch.fail ("The analysis queue item no longer exists");
    }

    return batch.commit (batch.getTotal());
}

KeywiseLibrary::WriteResult KeywiseLibrary::storeTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                                         const Operation& operation)
{
    return upsertTracks (databaseFile, records, buildTrackUpsertSql(), operation, 0);
}

KeywiseLibrary::WriteResult KeywiseLibrary::checkWritable (const juce::File& databaseFile)
{
    const auto result = WriteResult::forFile (databaseFile);

    // A Library that is not there yet is made by the write at the end, so a scan that ends before
    // then leaves no file behind: only the folder that write would make and write in is tried now.
    if (! result.databaseFile.exists())
    {
        const auto folder = result.databaseFile.getParentDirectory();

        if (folder.createDirectory().wasOk() && folder.hasWriteAccess())
            return result;

        return result.markFailed ("Failed to open SQLite database: unable to open database file");
    }

    const juce::File log (result.databaseFile.getFullPathName() + "-wal"), index (result.databaseFile.getFullPathName() + "-shm");
    const bool hadSideFiles = log.exists() || index.exists();
    juce::String error;

    {
        PluginSQLiteDatabase database;
        // The guard rolls back as it goes out of scope: the begin alone is the test.
        const Transaction transaction (database, result.databaseFile, error);

        if (transaction.isActive())
            return result;

        // A disk without room may fail the log's index with an I/O error; its cause is what a DJ needs.
        if (const auto cause = database.getHandle() != nullptr ? sqlite3_system_errno (database.getHandle()) : 0;
            cause == ENOSPC || cause == EDQUOT)
            error = "database or disk is full";
    }

    // A refusal leaves nothing beside the Library that it did not find there.
    if (! hadSideFiles)
        removeUnusedSideFiles (result.databaseFile);

    return result.markFailed (error);
}

KeywiseLibrary::WriteResult KeywiseLibrary::storeAnalyzedTrack (const juce::File& databaseFile, juce::int64 scanJobId,
                                                                const KeywiseTrackRecord& record)
{
    return upsertTracks (databaseFile, { record }, buildTrackUpsertSql(), {}, scanJobId);
}

KeywiseLibrary::WriteResult KeywiseLibrary::removeTracks (const juce::File& databaseFile, const juce::StringArray& paths,
                                                          const Operation& operation)
{
    auto result = WriteResult::forFile (databaseFile);

    if (operation.shouldStop())
        return result.markCancelled();

    if (paths.isEmpty() || ! result.databaseFile.existsAsFile())
        return result;

    // Exact paths, first occurrence kept: a track's path is its exact key.
    juce::StringArray distinct;
    std::unordered_set<juce::String> seen;
    seen.reserve ((size_t) paths.size());

    for (const auto& path : paths)
    {
        if (operation.shouldStop())
            return result.markCancelled();

        if (path.isNotEmpty() && seen.insert (path).second)
            distinct.add (path);
    }

    if (distinct.isEmpty())
        return result;

    KeywiseLibraryBatch batch (result, distinct.size(), operation);

    if (batch.isFinished())
        return batch.getResult();

    PluginSQLiteStatement remove (batch.getDatabase(), "delete from tracks where path = ?", batch.getError());

    if (remove.getHandle() == nullptr)
        return batch.fail();

    int32_t removed = 0;

    for (int32_t i = 0; i < batch.getTotal(); ++i)
    {
        if (! batch.next())
            return batch.getResult();

        if (! remove.bindPathText (1, distinct[i], batch.getError()) || ! remove.stepToCompletion (batch.getError()))
            return batch.fail();

        removed += countChangedRows (batch.getDatabase());
        remove.reset();
        batch.done (i);
    }

    return batch.commit (removed);
}

KeywiseLibrary::WriteResult KeywiseLibrary::removeMissingTracks (const juce::File& databaseFile, const Operation& operation)
{
    QueryOptions options;
    options.databaseFile = databaseFile;
    options.isCancelled = operation.isCancelled;

    const auto query = queryTracks (options);
    auto result = WriteResult::forFile (databaseFile);

    if (query.cancelled)
        return result.markCancelled();

    if (query.error.isNotEmpty())
        return result.markFailed (query.error);

    const auto total = (int32_t) query.tracks.size();
    operation.reportProgress (0, total);
    juce::StringArray missing;

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
            return result.markCancelled();

        const auto& path = query.tracks[(size_t) i].path;

        if (path.isEmpty() || ! readFileAttributes (pathKeyFor (path)).isFile)
            missing.add (path);

        operation.reportProgress (i + 1, total);
    }

    return removeTracks (databaseFile, missing, operation);
}

KeywiseLibrary::UnchangedTracksResult KeywiseLibrary::listUnchangedTracks (const juce::File& databaseFile, const juce::StringArray& paths)
{
    UnchangedTracksResult result;
    PluginSQLiteDatabase database;
    juce::String error;

    if (paths.isEmpty() || ! openExistingConnection (database, resolveLibraryDatabaseFile (databaseFile), error))
    {
        result.error = error;
        return result;
    }

    // A stored path is its own path key, so each asked path is one lookup of the primary key: the
    // check costs the playlist's length, not the Library's. The keys are looked up in their
    // index's order, so that consecutive lookups share pages, and the answer keeps the asked order.
    std::vector<std::string> keys;
    keys.reserve ((size_t) paths.size());
    auto asked = makeEmptyPathKeySet (paths.size());

    for (const auto& path : paths)
        if (path.isNotEmpty())
            if (auto key = pathKeyBytesFor (path); asked.insert (key).second)
                keys.push_back (std::move (key));

    std::vector<size_t> order (keys.size());
    std::iota (order.begin(), order.end(), (size_t) 0);
    std::sort (order.begin(), order.end(), [&keys] (size_t a, size_t b) { return keys[a] < keys[b]; });

    struct Candidate
    {
        juce::String path;
        juce::int64 size = 0;
        juce::int64 modifiedTimeMs = 0;
        bool unchanged = false;
    };

    std::vector<std::optional<Candidate>> candidates (keys.size());

    {
        // One read transaction for every lookup: on its own each step would take and drop the
        // database's read lock, which costs more than the lookup itself.
        PluginSQLiteStatement statement (database, "select path,file_size,modified_time_ms from tracks where path=?1 and status='ok' "
                                                   "and (error is null or error='')",
                                         error);

        if (statement.getHandle() == nullptr || ! database.execute ("begin", error))
        {
            result.error = error;
            return result;
        }

        for (const auto index : order)
        {
            const auto& key = keys[index];
            statement.reset();

            auto readRow = [&] {
                candidates[index] = Candidate { statement.getColumnPathText (0), getColumnInt64 (statement, 1), getColumnInt64 (statement, 2) };
                return true;
            };

            if (! statement.bindPathText (1, pathTextOfBytes (key), error)
                || forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
            {
                result.error = error;
                break;
            }
        }

        juce::String ignored;
        database.execute ("rollback", ignored);

        if (result.error.isNotEmpty())
            return result;
    }

    // Only the attributes are read, never the content; a few threads share the files of a long
    // playlist.
    forEachSliceInParallel (
        candidates.size(), 256,
        [&candidates] (size_t begin, size_t end) {
        for (auto i = begin; i < end; ++i)
        {
            if (auto& candidate = candidates[i]; candidate.has_value())
            {
                const auto audio = readFileAttributes (pathKeyFor (candidate->path));
                candidate->unchanged = audio.isFile && candidate->size == audio.size && candidate->modifiedTimeMs == audio.modifiedTimeMs;
            }
        }
        },
        {});

    for (const auto& candidate : candidates)
        if (candidate.has_value() && candidate->unchanged)
            result.paths.add (candidate->path);

    return result;
}
