/*
 * Ties one write transaction to an object's lifetime: a constructor begins it, commit ends it, and
 * the destructor rolls back what is still active.
 */
#include "KeywiseLibraryTransaction.h"

#include "PluginSQLiteDatabase.h"

KeywiseLibrary::Transaction::Transaction (PluginSQLiteDatabase& databaseToUse, juce::String& error)
    : database (databaseToUse)
{
    begin (error);
}

KeywiseLibrary::Transaction::Transaction (PluginSQLiteDatabase& databaseToUse, const juce::File& databaseFile, juce::String& error)
    : database (databaseToUse)
{
    // A failed open skips the begin, so active stays false and neither commit nor the destructor
    // runs any SQL.
    if (KeywiseLibrary::openConnectionForWriting (database, databaseFile, error))
        begin (error);
}

KeywiseLibrary::Transaction::~Transaction()
{
    if (active)
    {
        // The rollback's own outcome is not the caller's error: it already has one, or was cancelled.
        juce::String ignored;
        database.execute ("rollback", ignored);
    }
}

void KeywiseLibrary::Transaction::begin (juce::String& error)
{
    active = database.execute ("begin immediate transaction", error);
}

bool KeywiseLibrary::Transaction::commit (juce::String& error)
{
    if (! active)
        return false;

    if (! database.execute ("commit", error))
        return false;

    // Cleared only once the commit went through, so after a failed one the destructor still rolls
    // back.
    active = false;
    return true;
}
