// Manual BPM corrections, stored by the content hash of the audio beside its detected tempo.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"

#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <map>

namespace
{
// Both ends are accepted: 40.0 and 300.0 are stored, 39.9 is refused. Zero lies outside the range,
// which leaves it free to mean "remove the correction" in setBpmOverrides.
constexpr double minimumBpm = 40.0;
constexpr double maximumBpm = 300.0;
} // namespace

KeywiseLibrary::WriteResult KeywiseLibrary::setBpmOverrides (const juce::File& databaseFile, const std::vector<BpmOverride>& entries,
                                                             const Operation& operation)
{
    KeywiseLibraryBatch batch (WriteResult::forFile (databaseFile), (int32_t) entries.size(), operation);

    // A cancel, a failed open or an empty list ends here. In each case there is no open
    // transaction to prepare the statements on.
    if (batch.isFinished())
        return batch.getResult();

    auto& database = batch.getDatabase();
    auto& error = batch.getError();
    // Both statements are prepared once and reset after each use. They are declared after the
    // batch so that they are destroyed before its transaction and database.
    PluginSQLiteStatement upsert (database, "insert into track_bpm_overrides (content_hash,bpm,updated_time_ms) values "
                                            "(?,?,?) on conflict(content_hash) do update set bpm=excluded.bpm,"
                                            "updated_time_ms=excluded.updated_time_ms",
                                  error);
    PluginSQLiteStatement remove (database, "delete from track_bpm_overrides where content_hash=?", error);

    if (upsert.getHandle() == nullptr || remove.getHandle() == nullptr)
        return batch.fail();

    // The checks are made as the loop reaches each entry; a bad entry after good ones discards
    // them with it, since nothing commits before the end.
    std::map<juce::String, double> firstBpmOfAudio;

    for (int32_t i = 0; i < batch.getTotal(); ++i)
    {
        if (! batch.next())
            return batch.getResult();

        const auto& entry = entries[(size_t) i];
        const auto hash = normalizeContentHash (entry.contentHash);

        // The lookup uses the normalised hash, so the same audio is found again whatever form its
        // hash came in. Entries (A, 120) and (A, 120) write one row; (A, 120) and (A, 121) fail
        // the whole batch, and the 120 already written rolls back.
        if (const auto earlier = firstBpmOfAudio.find (hash); earlier != firstBpmOfAudio.end())
        {
            // Copies of one audio share one correction; conflicting values are refused rather
            // than decided by their order.
            if (earlier->second != entry.bpm)
                return batch.fail ("Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value.");
        }
        else
        {
            firstBpmOfAudio.emplace (hash, entry.bpm);

            if (hash.isEmpty())
                return batch.fail ("A manual BPM correction has an invalid content hash");

            bool written = false;

            // A NaN fails this test and the comparison with zero, so it ends in the refusal below
            // and never reaches the table.
            if (entry.bpm >= minimumBpm && entry.bpm <= maximumBpm)
            {
                written = bindValues (upsert, { hash, entry.bpm, currentTimeMs() }, error) && upsert.stepToCompletion (error);
                upsert.reset();
            }
            else if (entry.bpm == 0.0)
            {
                // Zero removes the stored correction. A delete that matches no row also completes,
                // so clearing audio without a correction is no failure.
                written = remove.bindText (1, hash, error) && remove.stepToCompletion (error);
                remove.reset();
            }
            else
            {
                return batch.fail ("A manual BPM correction must be between " + juce::String ((int) minimumBpm)
                                   + " and " + juce::String ((int) maximumBpm));
            }

            if (! written)
                return batch.fail();
        }

        batch.done (i);
    }

    // The count is the number of entries handled, including removals and skipped copies, not the
    // number of rows changed.
    return batch.commit (batch.getTotal());
}

KeywiseLibrary::WriteResult KeywiseLibrary::setBpmOverride (const juce::File& databaseFile, const juce::String& contentHash, double bpm)
{
    // The batch holds the operation by reference; the temporary empty one here lives until the
    // call returns. A bpm of 0 removes the correction.
    return setBpmOverrides (databaseFile, { { contentHash, bpm } }, {});
}

// Puts the corrections back to what the records hold. A record without one becomes an entry of
// 0.0, which deletes a correction stored since. Records without a content hash are skipped, and
// two records of the same audio with different corrections make the whole restore fail.
KeywiseLibrary::WriteResult KeywiseLibrary::restoreBpmOverrides (const juce::File& databaseFile,
                                                                 const std::vector<KeywiseTrackRecord>& records,
                                                                 const Operation& operation)
{
    std::vector<BpmOverride> entries;

    for (const auto& record : records)
        if (record.contentHash.isNotEmpty())
            entries.push_back ({ record.contentHash, record.bpmOverride.value_or (0.0) });

    return setBpmOverrides (databaseFile, entries, operation);
}
