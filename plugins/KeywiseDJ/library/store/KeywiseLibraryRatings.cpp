// Personal ratings, stored by the path key of a track reference apart from the track rows.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <unordered_map>

namespace
{
// A conflict on the key also replaces the stored reference, so a track rated again under another
// spelling with the same key keeps one row, holding the latest spelling.
const char* const ratingUpsertSql = "insert into track_ratings (reference_key,reference,rating,updated_time_ms) values "
                                    "(?,?,?,?) on conflict(reference_key) do update set reference=excluded.reference,"
                                    "rating=excluded.rating,updated_time_ms=excluded.updated_time_ms";
const char* const ratingDeleteSql = "delete from track_ratings where reference_key=?";

// Writes the references' ratings in one transaction; rating(i) gives the rating of reference i.
template <typename RatingOf>
KeywiseLibrary::WriteResult writeRatings (KeywiseLibrary::WriteResult result, const juce::StringArray& references,
                                          RatingOf&& ratingOf, const KeywiseLibrary::Operation& operation)
{
    KeywiseLibraryBatch batch (std::move (result), references.size(), operation);

    // The batch can already be over once constructed, so its result is returned before any
    // statement is prepared on its database.
    if (batch.isFinished())
        return batch.getResult();

    // Both statements are prepared once and reused for each reference, since one list may mix
    // ratings to store with ratings to clear.
    PluginSQLiteStatement upsert (batch.getDatabase(), ratingUpsertSql, batch.getError());
    PluginSQLiteStatement remove (batch.getDatabase(), ratingDeleteSql, batch.getError());

    if (upsert.getHandle() == nullptr || remove.getHandle() == nullptr)
        return batch.fail();

    for (int32_t i = 0; i < batch.getTotal(); ++i)
    {
        if (! batch.next())
            return batch.getResult();

        if (! writePersonalRating (upsert, remove, references[i], ratingOf (i), batch.getError()))
            return batch.fail();

        batch.done (i);
    }

    return batch.commit (batch.getTotal());
}
} // namespace

// Stores a rating above zero and deletes the row for zero or less. There is no upper check here:
// setPersonalRatings refuses values above 5 beforehand, while restorePersonalRatings passes on
// what its records hold. Both statements are reset only on success, so after a false return they
// should not be assumed ready for another reference.
bool writePersonalRating (PluginSQLiteStatement& upsert, PluginSQLiteStatement& remove, const juce::String& reference,
                          int rating, juce::String& error)
{
    const auto key = pathKeyFor (reference);

    if (rating <= 0)
    {
        // An unrated track has no row at all. A stored 0 would come back as 1, because
        // applyPersonalRatings limits what it reads to 1 to 5.
        if (! remove.bindPathText (1, key, error) || ! remove.stepToCompletion (error))
            return false;

        remove.reset();
        return true;
    }

    if (! bindValues (upsert, { KeywiseSQLiteValue::path (key), KeywiseSQLiteValue::path (reference), rating, currentTimeMs() }, error)
        || ! upsert.stepToCompletion (error))
        return false;

    upsert.reset();
    return true;
}

KeywiseLibrary::WriteResult KeywiseLibrary::setPersonalRatings (const juce::File& databaseFile, const juce::StringArray& references,
                                                                int rating, const Operation& operation)
{
    auto result = WriteResult::forFile (databaseFile);

    if (rating < 0 || rating > 5)
        return result.markFailed ("A personal track rating must be between 1 and 5, or zero to clear it");

    // References are compared by path key after trimming, and the first spelling of each key is
    // kept. Blank entries drop out, so the batch total counts distinct tracks and not list
    // entries.
    juce::StringArray distinct;
    auto seen = makeEmptyPathKeySet (references.size());

    for (const auto& reference : references)
    {
        const auto trimmed = reference.trim();
        const auto key = pathKeyFor (trimmed);

        if (key.isNotEmpty() && seen.insert (key.toStdString()).second)
            distinct.add (trimmed);
    }

    // A list of blanks is refused after the progress report and the cancel check, as any list is.
    if (distinct.isEmpty())
    {
        operation.reportProgress (0, 0);
        return operation.shouldStop() ? result.markCancelled() : result.markFailed ("Select at least one track to rate");
    }

    return writeRatings (
        result, distinct, [rating] (int) { return rating; }, operation);
}

// Writes back the rating each record carries; a record with 0 deletes its row. If two records
// share a key, the later one wins, as they are written in order.
KeywiseLibrary::WriteResult KeywiseLibrary::restorePersonalRatings (const juce::File& databaseFile,
                                                                    const std::vector<KeywiseTrackRecord>& records,
                                                                    const Operation& operation)
{
    juce::StringArray references;

    // Nothing may be skipped or merged here: the rating is looked up by the same index as the
    // reference, so dropping one entry would shift the ratings of all that follow.
    for (const auto& record : records)
        references.add (record.getReference());

    return writeRatings (
        WriteResult::forFile (databaseFile), references,
        [&records] (int i) { return records[(size_t) i].personalRating; }, operation);
}

// Ratings are first cleared to 0 and filled in only after the whole table has been read, so a
// failed read leaves every track at 0 and never a partial mix.
bool KeywiseLibrary::applyPersonalRatings (const juce::File& databaseFile, std::vector<KeywiseTrackRecord>& tracks, juce::String& error)
{
    for (auto& track : tracks)
        track.personalRating = 0;

    const auto file = resolveLibraryDatabaseFile (databaseFile);

    if (tracks.empty() || file == juce::File())
        return true;

    PluginSQLiteDatabase database;

    // A failed open that leaves the error empty counts as success, with the tracks unrated.
    if (! openExistingConnection (database, file, error))
        return error.isEmpty();

    PluginSQLiteStatement statement (database, "select reference_key,rating from track_ratings", error);

    if (statement.getHandle() == nullptr)
        return false;

    std::unordered_map<juce::String, int> ratings;

    auto readRow = [&] {
        ratings[statement.getColumnPathText (0)] = statement.getColumnInt (1);
        return true;
    };

    if (forEachRow (statement, error, readRow) != KeywiseRowsEnd::done)
        return false;

    // Tracks without a row stay at 0. A stored value outside the range is pulled in, so 9 becomes
    // 5.
    for (auto& track : tracks)
        if (const auto found = ratings.find (pathKeyFor (track.getReference())); found != ratings.end())
            track.personalRating = juce::jlimit (1, 5, found->second);

    return true;
}
