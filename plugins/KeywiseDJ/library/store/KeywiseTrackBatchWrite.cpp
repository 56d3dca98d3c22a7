#include "KeywiseTrackBatchWrite.h"

#include "KeywiseTrackRows.h"
#include "KeywiseTrackUpsert.h"

#include <sqlite3.h>

#include <cerrno>

KeywiseTrackBatchWrite::KeywiseTrackBatchWrite (const juce::File& databaseFile)
{
    transaction = std::make_unique<KeywiseLibrary::Transaction> (database, resolveLibraryDatabaseFile (databaseFile), error);

    if (! transaction->isActive())
    {
        fail();
        return;
    }

    upsert = std::make_unique<KeywiseTrackUpsert> (database, buildTrackUpsertSql(), error);

    if (! upsert->isPrepared())
        fail();
}

// Members go in reverse order: the statements, then the transaction (rolling back when still
// active), then the connection.
KeywiseTrackBatchWrite::~KeywiseTrackBatchWrite() = default;

bool KeywiseTrackBatchWrite::add (const KeywiseTrackRecord& record)
{
    if (! isOpen() || upsert == nullptr)
        return false;

    if (upsert->write (record, error))
        return true;

    fail();
    return false;
}

void KeywiseTrackBatchWrite::fail()
{
    // A disk without room may fail the log or its index with an I/O error; its cause is what a DJ needs.
    if (const auto cause = database.getHandle() != nullptr ? sqlite3_system_errno (database.getHandle()) : 0;
        cause == ENOSPC || cause == EDQUOT)
        error = "database or disk is full";

    if (error.isEmpty())
        error = "database handle is unavailable";
}

bool KeywiseTrackBatchWrite::commit()
{
    if (! isOpen() || upsert == nullptr)
        return false;

    upsert.reset();

    if (transaction->commit (error))
        return true;

    fail();
    return false;
}
