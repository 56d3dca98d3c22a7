// Saved Gems: directed pairs of tracks the user kept, keyed by the path keys of their paths or
// portable references.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

namespace
{
const char* const invalidRankMessage = "A saved gem rank must be between 1 and 5, or unranked";
const char* const missingGemMessage = "The saved gem no longer exists";

// 0 passes as "unranked"; -1 and 6 are refused.
bool isValidRank (int rank)
{
    return rank >= 0 && rank <= 5;
}

// Unranked is stored as null, not 0. The upsert in saveSavedGem relies on this: with a stored rank
// of 4, saving with 0 binds null and coalesce keeps 4, while saving with 2 binds 2 and replaces
// it. In setSavedGemRank the same null clears the rank.
KeywiseSQLiteValue rankValue (int rank)
{
    return rank > 0 ? KeywiseSQLiteValue (rank) : KeywiseSQLiteValue (nullptr);
}

// One statement on the pair's keys in its own immediate transaction; a missing Library holds no Gem
// and is not created. The paths are trimmed as saveSavedGem trims them, so a caller passing the
// text it saved with, blanks and all, finds its Gem.
KeywiseLibrary::WriteResult writeExistingGems (const juce::File& databaseFile, const juce::String& sql,
                                               std::initializer_list<KeywiseSQLiteValue> values)
{
    auto result = KeywiseLibrary::WriteResult::forFile (databaseFile);

    // Returned without an error, which suits the removals; setSavedGemRank has to look for the
    // file itself to report a missing Gem.
    if (! result.databaseFile.existsAsFile())
        return result;

    PluginSQLiteDatabase database;
    juce::String error;
    // Declared after the database, so it is destroyed first, while the connection is still open.
    // Leaving the function before the commit keeps none of the changes.
    KeywiseLibrary::Transaction transaction (database, result.databaseFile, error);
    int changed = 0;

    // The order matters: nothing runs without an active transaction, and nothing is committed
    // after a failed statement. Whichever part fails leaves its text in the shared error.
    if (! transaction.isActive() || ! executeStatement (database, sql, values, error, &changed) || ! transaction.commit (error))
        return result.markFailed (error);

    // Set only after the commit, so a count above 0 stands for rows that really changed.
    result.count = changed;
    return result;
}
} // namespace

// Reads all pairs in display order. The result holds either the complete list or an error with no
// Gems.
KeywiseLibrary::SavedGemListResult KeywiseLibrary::listSavedGems (const juce::File& databaseFile)
{
    SavedGemListResult result;
    PluginSQLiteDatabase database;
    juce::String error;

    if (! openLibraryForReading (result, databaseFile, database))
        return result;

    // The source key comes second so that two sources with the same file name keep their pairs in
    // separate blocks. Within a source the ranked pairs come first, highest rank first: ranks 3,
    // null and 5 are listed as 5, 3, null. The destination key settles the last ties, so the order
    // does not vary between calls.
    PluginSQLiteStatement statement (database, "select source_path,destination_path,source_file_name,destination_file_name,"
                                               "key_profile_id,transition_summary,rank,created_time_ms,updated_time_ms,"
                                               "context_json from gem_transitions order by source_file_name collate nocase,"
                                               "source_path_key,case when rank is null or rank<1 then 1 else 0 end,rank desc,"
                                               "destination_file_name collate nocase,destination_path_key",
                                     error);

    if (statement.getHandle() == nullptr)
    {
        result.error = error;
        return result;
    }

    // The column numbers follow the select list, not the order of the fields: context_json is
    // column 9, after the two times. A change to the list must be made here too.
    auto readRow = [&] {
        SavedGem gem;
        gem.sourcePath = statement.getColumnPathText (0);
        gem.destinationPath = statement.getColumnPathText (1);
        gem.sourceFileName = statement.getColumnText (2);
        gem.destinationFileName = statement.getColumnText (3);
        gem.keyProfileId = statement.getColumnText (4);
        gem.transitionSummary = statement.getColumnText (5);
        // A negative stored rank is read as 0, in line with the sort above, which puts values
        // below 1 among the unranked.
        gem.rank = juce::jmax (0, statement.getColumnInt (6));
        gem.createdTimeMs = getColumnInt64 (statement, 7);
        gem.updatedTimeMs = getColumnInt64 (statement, 8);
        gem.contextJson = statement.getColumnText (9);
        result.gems.push_back (std::move (gem));
        return true;
    };

    if (forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
    {
        result.error = error;
        // The rows read before the failure are dropped, so a caller cannot take part of the list
        // for all of it.
        result.gems.clear();
        return result;
    }

    result.count = (int32_t) result.gems.size();
    return result;
}

// Inserts the pair or updates the stored one with the same two keys. All input is checked before
// the transaction, so a refused Gem never gets as far as opening the database.
KeywiseLibrary::WriteResult KeywiseLibrary::saveSavedGem (const juce::File& databaseFile, const SavedGem& gem)
{
    auto result = WriteResult::forFile (databaseFile);
    // The keys are built from the trimmed text. setSavedGemRank and removeSavedGem trim in the
    // same way, and a change in one place would leave them looking for other keys.
    const auto source = gem.sourcePath.trim();
    const auto destination = gem.destinationPath.trim();

    if (source.isEmpty() || destination.isEmpty())
        return result.markFailed ("A saved gem requires both source and destination tracks");

    const auto sourceKey = pathKeyFor (source);
    const auto destinationKey = pathKeyFor (destination);

    // The keys are compared, not the texts, so two spellings of one path are caught as well. The
    // pair is directed: A to B and B to A have different key pairs and are stored as two Gems.
    if (sourceKey == destinationKey)
        return result.markFailed ("A track cannot form a saved gem with itself");

    if (! isValidRank (gem.rank))
        return result.markFailed (invalidRankMessage);

    // Read once, so that a new Gem without times of its own gets the same created and updated
    // time.
    const auto now = currentTimeMs();
    PluginSQLiteDatabase database;
    juce::String error;
    // On a stored pair only the rank goes through coalesce. The file names, profile, summary and
    // context take the values of this save, so an empty one replaces what was stored.
    Transaction transaction (database, result.databaseFile, error);

    // An unranked save of a stored pair keeps its rank; the created time is never replaced.
    const bool saved = transaction.isActive()
                       && executeStatement (database, "insert into gem_transitions (source_path_key,destination_path_key,source_path,"
                                                      "destination_path,source_file_name,destination_file_name,rank,created_time_ms,"
                                                      "updated_time_ms,key_profile_id,transition_summary,context_json) values "
                                                      "(?,?,?,?,?,?,?,?,?,?,?,?) on conflict(source_path_key,destination_path_key) do "
                                                      "update set source_path=excluded.source_path,destination_path=excluded.destination_path,"
                                                      "source_file_name=excluded.source_file_name,destination_file_name="
                                                      "excluded.destination_file_name,updated_time_ms=excluded.updated_time_ms,"
                                                      "key_profile_id=excluded.key_profile_id,transition_summary=excluded.transition_summary,"
                                                      "context_json=excluded.context_json,rank=coalesce(excluded.rank,gem_transitions.rank)",
                                            { KeywiseSQLiteValue::path (sourceKey), KeywiseSQLiteValue::path (destinationKey), KeywiseSQLiteValue::path (source), KeywiseSQLiteValue::path (destination),
                                              gem.sourceFileName.isNotEmpty() ? gem.sourceFileName : displayFileNameOfPath (source),
                                              gem.destinationFileName.isNotEmpty() ? gem.destinationFileName : displayFileNameOfPath (destination),
                                              rankValue (gem.rank),
                                              gem.createdTimeMs > 0 ? gem.createdTimeMs : now,
                                              gem.updatedTimeMs > 0 ? gem.updatedTimeMs : now,
                                              KeywiseSQLiteValue::textOrNull (gem.keyProfileId),
                                              KeywiseSQLiteValue::textOrNull (gem.transitionSummary),
                                              KeywiseSQLiteValue::textOrNull (gem.contextJson) },
                                            error)
                       && transaction.commit (error);

    if (! saved)
        return result.markFailed (error);

    // An insert and an update both count as one Gem saved.
    result.count = 1;
    return result;
}

// Changes the rank and the updated time of a stored pair and never creates one. Rank 0 takes the
// rank away, which saveSavedGem cannot do for a stored pair.
KeywiseLibrary::WriteResult KeywiseLibrary::setSavedGemRank (const juce::File& databaseFile, const juce::String& sourcePath,
                                                             const juce::String& destinationPath, int rank)
{
    if (! isValidRank (rank))
        return WriteResult::forFile (databaseFile).markFailed (invalidRankMessage);

    if (! resolveLibraryDatabaseFile (databaseFile).existsAsFile())
        return WriteResult::forFile (databaseFile).markFailed (missingGemMessage);

    auto result = writeExistingGems (databaseFile, "update gem_transitions set rank=?,updated_time_ms=? where "
                                                   "source_path_key=? and destination_path_key=?",
                                     { rankValue (rank), currentTimeMs(), KeywiseSQLiteValue::path (pathKeyFor (sourcePath.trim())),
                                       KeywiseSQLiteValue::path (pathKeyFor (destinationPath.trim())) });

    // The update succeeds even when no row has these keys, so the count is what tells a missing
    // Gem from a changed one.
    if (result.succeeded() && result.count == 0)
        return result.markFailed (missingGemMessage);

    return result;
}

// Removes the pair in the given direction only. A pair that is not stored gives count 0 and no
// error.
KeywiseLibrary::WriteResult KeywiseLibrary::removeSavedGem (const juce::File& databaseFile, const juce::String& sourcePath,
                                                            const juce::String& destinationPath)
{
    return writeExistingGems (databaseFile, "delete from gem_transitions where source_path_key=? and destination_path_key=?",
                              { KeywiseSQLiteValue::path (pathKeyFor (sourcePath.trim())), KeywiseSQLiteValue::path (pathKeyFor (destinationPath.trim())) });
}

// Without a where clause and with no values to bind, this empties the whole table; the count is
// the number of Gems removed.
KeywiseLibrary::WriteResult KeywiseLibrary::clearSavedGems (const juce::File& databaseFile)
{
    return writeExistingGems (databaseFile, "delete from gem_transitions", {});
}
