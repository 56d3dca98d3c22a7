#pragma once

// The frame that the Library's calls share: a read opens an existing file only; a batch write
// reports progress (0, total), asks the cancel check before it opens, before every item and
// before it commits, writes everything in one immediate transaction and reports progress after
// every item. A failure or a cancel leaves the file as it was (the transaction rolls back).

#include "KeywiseLibrary.h"
#include "PluginSQLiteDatabase.h"

#include <optional>

/** KeywiseLibrary::openExistingConnection for a reader that must leave the file as it is: opens it
    read-only and checks that it is a Library of the current version, never creating, upgrading or
    switching its journal; what it found instead is said in the error text. */
bool openExistingConnectionForReading (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error);

/** Resolves the result's database file and opens it when it exists (read-only, see
    openExistingConnectionForReading, when asked); false when the call is to
    return the result as it stands (no file: no error; a failed open: its error text). */
template <typename Result>
bool openLibraryForReading (Result& result, const juce::File& databaseFile, PluginSQLiteDatabase& database,
                            bool readOnly = false)
{
    result.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    juce::String error;

    if (readOnly ? openExistingConnectionForReading (database, result.databaseFile, error)
                 : KeywiseLibrary::openExistingConnection (database, result.databaseFile, error))
        return true;

    result.error = error;
    return false;
}

/** One batch write. Prepare the statements on database() after construction (they are destroyed
    before the batch) unless isFinished(), whose result() is then the call's answer. */
class KeywiseLibraryBatch
{
public:
    KeywiseLibraryBatch (KeywiseLibrary::WriteResult resultToFill, int32_t itemCount, const KeywiseLibrary::Operation& operationToUse)
        : result (std::move (resultToFill)), total (itemCount), operation (operationToUse)
    {
        operation.reportProgress (0, total);

        if (operation.shouldStop())
            finishWith (result.markCancelled());
        else if (total == 0)
            finished = true;
        else if (transaction.emplace (database, result.databaseFile, error); ! transaction->isActive())
            finishWith (result.markFailed (error));
    }

    bool isFinished() const { return finished; }
    const KeywiseLibrary::WriteResult& getResult() const { return result; }

    PluginSQLiteDatabase& getDatabase() { return database; }
    juce::String& getError() { return error; }
    int32_t getTotal() const { return total; }

    /** Before an item: false (the batch finished as cancelled) when the cancel check says stop. */
    bool next()
    {
        if (! operation.shouldStop())
            return true;

        finishWith (result.markCancelled());
        return false;
    }

    /** After item index: reports its progress. */
    void done (int32_t index) { operation.reportProgress (index + 1, total); }

    /** Ends the batch with the error text (or the database's message in getError()). */
    KeywiseLibrary::WriteResult fail (const juce::String& text = {})
    {
        finishWith (result.markFailed (text.isNotEmpty() ? text : error));
        return result;
    }

    /** The last cancel check, then the commit; count is the result's count on success. */
    KeywiseLibrary::WriteResult commit (int32_t count)
    {
        if (! next())
            return result;

        if (! transaction->commit (error))
            return fail();

        result.count = count;
        finished = true;
        return result;
    }

private:
    void finishWith (KeywiseLibrary::WriteResult finalResult)
    {
        result = std::move (finalResult);
        finished = true;
    }

    KeywiseLibrary::WriteResult result;
    const int32_t total;
    const KeywiseLibrary::Operation& operation;
    PluginSQLiteDatabase database;
    juce::String error;
    std::optional<KeywiseLibrary::Transaction> transaction;
    bool finished = false;
};
