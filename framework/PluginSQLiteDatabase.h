#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;

// One SQLite connection, opened with the settings every caller needs: read-write, created when
// missing (or read-only, creating nothing), serialized threading, a 5000 ms busy timeout. Failures come back as SQLite's own sentence
// in the error text, never as exceptions. Journal mode and foreign keys are the caller's pragmas.

class PluginSQLiteDatabase
{
public:
    PluginSQLiteDatabase() = default;
    ~PluginSQLiteDatabase();

    PluginSQLiteDatabase (const PluginSQLiteDatabase&) = delete;
    PluginSQLiteDatabase& operator= (const PluginSQLiteDatabase&) = delete;

    // Creates the file's folder when missing and opens or creates the file.
    bool open (const juce::File& file, juce::String& error);

    // Opens an existing file for reading only, creating nothing and refusing every write. An immutable
    // file is read without locks or side files, which only a file that nobody can be writing allows
    // (one in a read-only folder).
    bool openForReading (const juce::File& file, juce::String& error, bool immutable = false);

    // Runs one or more statements that return no rows.
    bool execute (const juce::String& sql, juce::String& error);

    // Statements prepared on this connection must be destroyed first.
    void close();

    // For the callers' direct calls of SQLite; null while closed.
    sqlite3* getHandle() const { return handle; }

private:
    bool openWithFlags (const juce::File& file, const char* name, int flags, juce::String& error);

    sqlite3* handle = nullptr;
};
