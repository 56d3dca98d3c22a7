// Writing track rows and what belongs to them: storing lists of records, removing tracks by path,
// pruning tracks whose files are gone, and telling which files need no new analysis.

#include "KeywiseLibrary.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRelocation.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

namespace
{
KeywiseLibrary::WriteResult makeResult (const juce::File& databaseFile)
{
    KeywiseLibrary::WriteResult result;
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    return result;
}

KeywiseLibrary::WriteResult cancelled (KeywiseLibrary::WriteResult result)
{
    result.cancelled = true;
    result.error.clear();
    result.count = 0;
    return result;
}

KeywiseLibrary::WriteResult failed (KeywiseLibrary::WriteResult result, const juce::String& error)
{
    result.error = error.isNotEmpty() ? error : juce::String ("database handle is unavailable");
    result.count = 0;
    return result;
}

bool writeKeyProfiles (PluginSQLiteStatement& profileDelete, PluginSQLiteStatement& profileInsert,
                       const KeywiseTrackRecord& record, juce::String& error)
{
    const bool deleted = profileDelete.bindText (1, record.path, error) && profileDelete.stepToCompletion (error);
    profileDelete.reset();

    if (! deleted)
        return false;

    // A record without per-profile results still keeps its own active result.
    if (record.keyProfiles.empty())
        return bindKeyProfileRow (profileInsert, record.path, record.getActiveKeyResult(), error);

    for (const auto& result : record.keyProfiles)
        if (! bindKeyProfileRow (profileInsert, record.path, result, error))
            return false;

    return true;
}

juce::int64 fileModificationTimeMs (const juce::File& file)
{
    return file.getLastModificationTime().toMilliseconds();
}
} // namespace

KeywiseLibrary::WriteResult KeywiseLibrary::upsertTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                                          const juce::String& upsertSql, const Operation& operation,
                                                          juce::int64 scanJobId)
{
    auto result = makeResult (databaseFile);
    const auto total = (int32_t) records.size();
    operation.reportProgress (0, total);

    if (operation.shouldStop())
        return cancelled (std::move (result));

    if (records.empty())
        return result;

    PluginSQLiteDatabase database;
    juce::String error;
    Transaction transaction (database, result.databaseFile, error);

    if (! transaction.isActive())
        return failed (std::move (result), error);

    PluginSQLiteStatement upsert (database, upsertSql, error);
    PluginSQLiteStatement profileDelete (database, "delete from track_key_profiles where path=?", error);
    PluginSQLiteStatement profileInsert (database, "insert into track_key_profiles (path,profile_id,contour_type,"
                                                   "reference_spl,key,keycode,key_root,key_mode,key_root_value,"
                                                   "key_accuracy_percent,key_start,keycode_start,key_end,keycode_end) "
                                                   "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", error);
    PluginSQLiteStatement membershipDelete (database, "delete from track_group_membership where path=?", error);
    PluginSQLiteStatement membershipUpsert (database, "insert into track_group_membership (path,group_id) values (?,?) "
                                                      "on conflict(path) do update set group_id=excluded.group_id", error);

    for (const auto* statement : { &upsert, &profileDelete, &profileInsert, &membershipDelete, &membershipUpsert })
        if (statement->getHandle() == nullptr)
            return failed (std::move (result), error);

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
            return cancelled (std::move (result));

        const auto& record = records[(size_t) i];

        if (! relocateMovedTrack (database, record, error)
            || ! bindTrackRow (upsert, record, error)
            || ! writeTrackGroupMembership (membershipDelete, membershipUpsert, record, error)
            || ! writeKeyProfiles (profileDelete, profileInsert, record, error))
            return failed (std::move (result), error);

        upsert.reset();
        operation.reportProgress (i + 1, total);
    }

    if (scanJobId > 0)
    {
        int changed = 0;

        if (! executeStatement (database, "delete from scan_jobs where id=?", { scanJobId }, error, &changed))
            return failed (std::move (result), error);

        // A job the queue cancelled or removed meanwhile: its analysis must not bring the track back.
        if (changed != 1)
            return failed (std::move (result), "The analysis queue item no longer exists");
    }

    if (operation.shouldStop())
        return cancelled (std::move (result));

    if (! transaction.commit (error))
        return failed (std::move (result), error);

    result.count = total;
    return result;
}

KeywiseLibrary::WriteResult KeywiseLibrary::storeTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                                         const Operation& operation)
{
    return upsertTracks (databaseFile, records, buildTrackUpsertSql(), operation, 0);
}

KeywiseLibrary::WriteResult KeywiseLibrary::storeAnalyzedTrack (const juce::File& databaseFile, juce::int64 scanJobId,
                                                                const KeywiseTrackRecord& record)
{
    return upsertTracks (databaseFile, { record }, buildTrackUpsertSql(), {}, scanJobId);
}

KeywiseLibrary::WriteResult KeywiseLibrary::removeTracks (const juce::File& databaseFile, const juce::StringArray& paths,
                                                          const Operation& operation)
{
    auto result = makeResult (databaseFile);

    if (operation.shouldStop())
        return cancelled (std::move (result));

    if (paths.isEmpty() || ! result.databaseFile.existsAsFile())
        return result;

    juce::StringArray distinct;

    for (const auto& path : paths)
    {
        if (operation.shouldStop())
            return cancelled (std::move (result));

        if (path.isNotEmpty())
            distinct.addIfNotAlreadyThere (path);
    }

    if (distinct.isEmpty())
        return result;

    const auto total = (int32_t) distinct.size();
    operation.reportProgress (0, total);

    PluginSQLiteDatabase database;
    juce::String error;
    Transaction transaction (database, result.databaseFile, error);

    if (! transaction.isActive())
        return failed (std::move (result), error);

    PluginSQLiteStatement remove (database, "delete from tracks where path = ?", error);

    if (remove.getHandle() == nullptr)
        return failed (std::move (result), error);

    int32_t removed = 0;

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
            return cancelled (std::move (result));

        if (! remove.bindText (1, distinct[i], error) || ! remove.stepToCompletion (error))
            return failed (std::move (result), error);

        removed += countChangedRows (database);
        remove.reset();
        operation.reportProgress (i + 1, total);
    }

    if (operation.shouldStop())
        return cancelled (std::move (result));

    if (! transaction.commit (error))
        return failed (std::move (result), error);

    result.count = removed;
    return result;
}

KeywiseLibrary::WriteResult KeywiseLibrary::removeMissingTracks (const juce::File& databaseFile, const Operation& operation)
{
    QueryOptions options;
    options.databaseFile = databaseFile;
    options.isCancelled = operation.isCancelled;

    const auto query = queryTracks (options);
    auto result = makeResult (databaseFile);

    if (query.cancelled)
        return cancelled (std::move (result));

    if (query.error.isNotEmpty())
        return failed (std::move (result), query.error);

    const auto total = (int32_t) query.tracks.size();
    operation.reportProgress (0, total);
    juce::StringArray missing;

    for (int32_t i = 0; i < total; ++i)
    {
        if (operation.shouldStop())
            return cancelled (std::move (result));

        const auto& path = query.tracks[(size_t) i].path;

        if (path.isEmpty() || ! juce::File (pathKeyFor (path)).existsAsFile())
            missing.add (path);

        operation.reportProgress (i + 1, total);
    }

    return removeTracks (databaseFile, missing, operation);
}

KeywiseLibrary::UnchangedTracksResult KeywiseLibrary::listUnchangedTracks (const juce::File& databaseFile, const juce::StringArray& paths)
{
    UnchangedTracksResult result;
    const auto keys = makePathKeySet (paths);
    const auto file = resolveLibraryDatabaseFile (databaseFile);

    if (paths.isEmpty())
        return result;

    PluginSQLiteDatabase database;
    juce::String error;

    if (! openExistingConnection (database, file, error))
    {
        result.error = error;
        return result;
    }

    PluginSQLiteStatement statement (database, "select path,file_size,modified_time_ms from tracks where status='ok' "
                                               "and (error is null or error='')", error);

    if (statement.getHandle() == nullptr)
    {
        result.error = error;
        return result;
    }

    auto readRow = [&]
    {
        const auto path = statement.getColumnText (0);

        if (! containsPathKey (keys, path))
            return true;

        // Only the attributes are read, never the content.
        const juce::File audio (pathKeyFor (path));

        if (audio.existsAsFile() && getColumnInt64 (statement, 1) == audio.getSize()
            && getColumnInt64 (statement, 2) == fileModificationTimeMs (audio))
            result.paths.add (path);

        return true;
    };

    if (forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
    {
        result.paths.clear();
        result.error = error;
    }

    return result;
}
