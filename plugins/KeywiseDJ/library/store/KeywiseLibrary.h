#pragma once

// The Library store: one SQLite database file per user, reached only through these static
// functions. Every call opens its own connection, brings it and the schema to the current state
// (openDatabase), does its work (every write inside one KeywiseLibrary::Transaction) and closes the
// connection before it returns; no connection is shared between threads or kept between calls.
// Results carry a full sentence for the user in their error text (empty on success).
//
// The records that cross this interface have headers of their own, included at the end of this
// one; the functions are implemented by concern in KeywiseLibrary<Concern>.cpp.

#include "KeywiseTrackRecord.h"

#include <juce_core/juce_core.h>

class PluginSQLiteDatabase;

class KeywiseLibrary
{
public:
    KeywiseLibrary() = delete;

    struct Operation;
    struct WriteResult;
    struct QueryOptions;
    struct TrackQueryResult;
    struct Group;
    struct GroupListResult;
    struct SavedGem;
    struct SavedGemListResult;
    class Transaction;

    /** One column of the tracks table, the single source of every statement's column list. */
    struct TrackColumn
    {
        const char* name;
        const char* declaration;
    };

    /** Sort keys of the track queries and the Library view (QueryOptions::sortColumn). */
    struct SortColumn
    {
        enum Index : int
        {
            fileName = 0,
            path = 1,
            key = 2,
            keycode = 3,
            bpm = 4,
            rating = 5,
            duration = 6,
            scannedTime = 7
        };
    };

    static constexpr int currentSchemaVersion = 2;

    //==============================================================================================
    // Schema (KeywiseLibrarySchema.cpp)

    /** Sets the connection's busy timeout and foreign keys, and brings the file to schema version 2:
        creates a new file, upgrades version 1, checks version 2, refuses any other version without
        touching the file. Runs right after every open. */
    static bool openDatabase (PluginSQLiteDatabase& database, juce::String& error);

    /** The stored user_version, or -1 with the error text set. */
    static int readSchemaVersion (PluginSQLiteDatabase& database, juce::String& error);

    /** Version 1 to 2 in one transaction; any other version is refused untouched. */
    static bool upgradeSchema (PluginSQLiteDatabase& database, int fromVersion, juce::String& error);

    /** Whether the tables and columns that every Library call relies on exist; the restore sentence
        when they do not. Never writes. */
    static bool probeSchema (PluginSQLiteDatabase& database, juce::String& error);
};

/** "keywise-dj.sqlite" in the application-data folder. */
juce::File getDefaultLibraryDatabaseFile();

/** The given file, or the default file for the empty file. */
juce::File resolveLibraryDatabaseFile (const juce::File& databaseFile);

/** The 20 columns of the tracks table in schema order. */
const std::vector<KeywiseLibrary::TrackColumn>& trackColumns();

#include "KeywiseLibraryOperation.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseLibraryTransaction.h"
