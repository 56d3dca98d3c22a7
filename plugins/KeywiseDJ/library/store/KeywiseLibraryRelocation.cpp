/*
 * Carries a stored track over to a new path when its file has moved, so that ratings, key
 * profiles, group, aliases and saved pairs stay with it. A record about to be stored is matched by
 * content hash against the stored rows, and only a single row whose file is gone counts as the
 * moved one. Its row is copied to the new path, the dependent tables are pointed at the copy, and
 * the old row is removed. The steps run on the caller's connection and open no transaction of
 * their own, so the caller must hold one and roll it back on failure.
 */
#include "KeywiseTrackRelocation.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRows.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <optional>

namespace
{
struct MovedTrack
{
    juce::String path;
    juce::String portableId;
};

// The stored tracks of the same audio whose file is gone. A file that still exists is a copy; a
// file on storage that is away (an unplugged drive, an unmounted share) is not known to be gone.
bool findMovedCandidates (PluginSQLiteDatabase& database, const KeywiseTrackRecord& record, const juce::String& hash,
                          std::vector<MovedTrack>& candidates, juce::String& error)
{
    PluginSQLiteStatement statement (database, "select path,portable_id from tracks where content_hash=?", error);

    if (statement.getHandle() == nullptr || ! statement.bindText (1, hash, error))
        return false;

    // Built for the first row whose file is missing and shared by the later ones; a pass in which
    // no file is missing makes no probe.
    std::optional<KeywiseStorageProbe> probe;

    // Each branch returns true, so a skipped row does not end the pass; a row becomes a candidate
    // only by reaching the push_back.
    auto readRow = [&] {
        MovedTrack candidate { statement.getColumnPathText (0), statement.getColumnText (1) };

        // The same path in another spelling is not a move. Leaving it out also keeps the old and
        // new keys apart, which the copy and delete of the rating in relocateMovedTrack depend on.
        if (samePathKey (candidate.path, record.path))
            return true;

        if (candidate.path.isNotEmpty())
        {
            // A folder that now stands at the path is not the track's file, so such a row goes on
            // to the storage check.
            if (const auto status = statusOfPath (pathKeyFor (candidate.path)); status.exists() && ! status.isFolder)
                return true;

            if (! probe.has_value())
                probe.emplace();

            if (! probe->isStorageAvailable (probe->getStorageRoot (candidate.path)))
                return true;
        }

        candidates.push_back (candidate);
        return true;
    };

    // Only a complete pass counts: a row missed through a read error could make two candidates
    // look like one.
    return forEachRow (statement, error, readRow) == KeywiseRowsEnd::done;
}

// Guards the steps that must touch exactly one track. A statement that matches no row still
// succeeds, so without this check the chain would go on to delete the old track after a copy that
// wrote nothing.
bool expectOneRow (int changed, juce::String& error, const char* what)
{
    if (changed == 1)
        return true;

    error = "The moved track could not be relinked: " + juce::String (what) + " changed " + juce::String (changed) + " rows";
    return false;
}
} // namespace

// True means that no error occurred, not that a track was moved: an unknown hash, a stored path
// and an unclear match all return true. After false, some of the writes may already have been
// made.
bool relocateMovedTrack (PluginSQLiteDatabase& database, const KeywiseTrackRecord& record, juce::String& error)
{
    if (record.path.isEmpty())
        return true;

    // Hashes are compared as text, so the record's is brought to its normal form first; the same
    // form is written to the moved row at the end.
    const auto hash = normalizeContentHash (record.contentHash);

    // Without a valid content hash nothing can be recognised.
    if (hash.isEmpty())
        return true;

    bool exists = false;

    if (! findsRow (database, "select 1 from tracks where path=?", KeywiseSQLiteValue::path (record.path), exists, error))
        return false;

    if (exists)
        return true;

    // Aliases, ratings and saved pairs are found by key, the tracks table by the path text itself,
    // so both forms are needed below.
    const auto newKey = pathKeyFor (record.path);

    // The path is about to hold a live track, so it can no longer be an alias of another one.
    if (! executeStatement (database, "delete from track_path_aliases where path_key=?", { KeywiseSQLiteValue::path (newKey) }, error))
        return false;

    std::vector<MovedTrack> candidates;

    if (! findMovedCandidates (database, record, hash, candidates, error))
        return false;

    // Two missing files of the same audio: which one moved cannot be told.
    if (candidates.size() != 1)
        return true;

    const auto& old = candidates.front();
    const auto oldKey = pathKeyFor (old.path);
    const auto fileName = record.fileName.isNotEmpty() ? record.fileName : displayFileNameOfPath (newKey);
    const auto parentPath = record.parentPath.isNotEmpty() ? record.parentPath : parentOfPath (newKey);
    // Used only when the record brings no extension: "Intro.v2.FLAC" is split at its last dot and
    // gives ".flac", and a name without a dot gives an empty extension.
    const auto dotted = splitPathAtLast (fileName, '.');
    const auto extension = record.extension.isNotEmpty() ? record.extension
                                                         : (dotted.found ? "." + dotted.after.toLowerCase() : juce::String());
    // The old row and its copy exist side by side until the delete, so the copy cannot carry the
    // old id yet. The aliases move to the temporary id before the delete, so that they belong to
    // the copy and not to the row that goes.
    const auto temporaryId = makeRandomIdentifier();
    const auto now = currentTimeMs();
    // Filled by the copy, the delete and the hand-over, each followed at once by its check; the
    // dependent tables may have no rows for the track and are not checked. A rating already stored
    // under the new key is overwritten by the old track's. The old path becomes an alias last,
    // because only after the hand-over does the old id name the row at the new path.
    int changed = 0;

    // The old row is copied to the new path under a temporary id, its dependants follow, the old
    // row goes, and the copy takes the old id back (the aliases ride along by cascading update).
    return executeStatement (database, buildTrackCopySql(), { KeywiseSQLiteValue::path (record.path), temporaryId, KeywiseSQLiteValue::path (old.path) }, error, &changed)
           && expectOneRow (changed, error, "the track copy")
           && executeStatement (database, "insert into track_key_profiles (path,profile_id,contour_type,reference_spl,key,"
                                          "keycode,key_root,key_mode,key_root_value,key_accuracy_percent,key_start,"
                                          "keycode_start,key_end,keycode_end) select ?,profile_id,contour_type,"
                                          "reference_spl,key,keycode,key_root,key_mode,key_root_value,key_accuracy_percent,"
                                          "key_start,keycode_start,key_end,keycode_end from track_key_profiles where path=?",
                                { KeywiseSQLiteValue::path (record.path), KeywiseSQLiteValue::path (old.path) }, error)
           && executeStatement (database, "insert into track_group_membership (path,group_id) select ?,group_id from "
                                          "track_group_membership where path=?",
                                { KeywiseSQLiteValue::path (record.path), KeywiseSQLiteValue::path (old.path) }, error)
           && executeStatement (database, "update track_path_aliases set portable_id=? where portable_id=?",
                                { temporaryId, old.portableId }, error)
           && executeStatement (database, "insert into track_ratings (reference_key,reference,rating,updated_time_ms) select "
                                          "?,?,rating,updated_time_ms from track_ratings where reference_key=? on "
                                          "conflict(reference_key) do update set reference=excluded.reference,"
                                          "rating=excluded.rating,updated_time_ms=excluded.updated_time_ms",
                                { KeywiseSQLiteValue::path (newKey), KeywiseSQLiteValue::path (record.path), KeywiseSQLiteValue::path (oldKey) }, error)
           && executeStatement (database, "delete from track_ratings where reference_key=?", { KeywiseSQLiteValue::path (oldKey) }, error)
           && executeStatement (database, "update gem_transitions set source_path_key=?,source_path=?,source_file_name=?,"
                                          "updated_time_ms=? where source_path_key=?",
                                { KeywiseSQLiteValue::path (newKey), KeywiseSQLiteValue::path (record.path), fileName, now, KeywiseSQLiteValue::path (oldKey) }, error)
           && executeStatement (database, "update gem_transitions set destination_path_key=?,destination_path=?,"
                                          "destination_file_name=?,updated_time_ms=? where destination_path_key=?",
                                { KeywiseSQLiteValue::path (newKey), KeywiseSQLiteValue::path (record.path), fileName, now, KeywiseSQLiteValue::path (oldKey) }, error)
           && executeStatement (database, "delete from tracks where path=?", { KeywiseSQLiteValue::path (old.path) }, error, &changed)
           && expectOneRow (changed, error, "the removal of the old track")
           && executeStatement (database, "update tracks set portable_id=? where path=?", { old.portableId, KeywiseSQLiteValue::path (record.path) }, error, &changed)
           && expectOneRow (changed, error, "the identifier hand-over")
           && executeStatement (database, "update tracks set file_name=?,parent_path=?,extension=?,file_size=?,"
                                          "modified_time_ms=?,content_hash=? where path=?",
                                { fileName, KeywiseSQLiteValue::path (parentPath), extension, record.fileSize, record.modifiedTimeMs, hash, KeywiseSQLiteValue::path (record.path) }, error)
           && executeStatement (database, "insert into track_path_aliases (path_key,path,portable_id,created_time_ms) values "
                                          "(?,?,?,?) on conflict(path_key) do update set path=excluded.path,"
                                          "portable_id=excluded.portable_id,created_time_ms=excluded.created_time_ms",
                                { KeywiseSQLiteValue::path (oldKey), KeywiseSQLiteValue::path (old.path), old.portableId, now }, error);
}
