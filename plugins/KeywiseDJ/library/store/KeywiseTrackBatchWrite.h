#pragma once

// One Library write of track records that come one at a time over a long batch, as the scanner's
// analyses do: the immediate transaction begins when the write opens and each record enters it as
// it comes, so the batch's records need not wait in memory for its end. Nothing is visible to
// another connection before the commit; a write destroyed uncommitted, or a process killed, leaves
// the file as it was. The write lock is held from the open to the commit: other writers wait for
// it within their busy timeout as for any write, and readers see the Library as it was (WAL).

#include "KeywiseLibrary.h"
#include "PluginSQLiteDatabase.h"

#include <memory>

class KeywiseTrackUpsert;

class KeywiseTrackBatchWrite
{
public:
    /** Opens the file (created when missing), brings it to the current schema and begins, so a
        locked, read-only or foreign file is found out before any record is made; isOpen() false
        with the error text otherwise. */
    explicit KeywiseTrackBatchWrite (const juce::File& databaseFile);
    ~KeywiseTrackBatchWrite();

    KeywiseTrackBatchWrite (const KeywiseTrackBatchWrite&) = delete;
    KeywiseTrackBatchWrite& operator= (const KeywiseTrackBatchWrite&) = delete;

    /** True until the open or a later step failed. */
    bool isOpen() const { return error.isEmpty(); }

    /** Why the write failed; empty while it has not. */
    const juce::String& getError() const { return error; }

    /** Stores the record as KeywiseLibrary::upsertTracks does (a moved file's track relocated
        first); after a failure nothing more is written and the whole write rolls back. */
    bool add (const KeywiseTrackRecord& record);

    /** Commits every record added; false, with nothing stored, after any failure. */
    bool commit();

private:
    // Keeps a failure said even when SQLite gave no text for it.
    void fail();

    PluginSQLiteDatabase database;
    juce::String error;
    std::unique_ptr<KeywiseLibrary::Transaction> transaction;
    std::unique_ptr<KeywiseTrackUpsert> upsert;
};
