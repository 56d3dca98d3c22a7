#pragma once

#include "KeywiseLibrary.h"

class PluginSQLiteDatabase;

/** The guard of one Library write: "begin immediate transaction" takes the write lock at once, so
    concurrent writers wait for each other at the start (within the busy timeout); a guard that goes
    out of scope while active rolls back, so every early return leaves the file as it was. */
class KeywiseLibrary::Transaction
{
public:
    /** Begins on an open connection; inactive with SQLite's message when the begin fails. */
    Transaction (PluginSQLiteDatabase& database, juce::String& error);

    /** Opens the file on the connection, brings it to the current schema and begins; active only
        when all three succeeded, the error text holding the first failure. */
    Transaction (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error);

    ~Transaction();

    Transaction (const Transaction&) = delete;
    Transaction& operator= (const Transaction&) = delete;

    bool isActive() const { return active; }

    /** False without touching the error on an inactive guard; a failed commit leaves it active. */
    bool commit (juce::String& error);

private:
    void begin (juce::String& error);

    PluginSQLiteDatabase& database;
    bool active = false;
};
