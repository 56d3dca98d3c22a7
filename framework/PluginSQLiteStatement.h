#pragma once

#include <juce_core/juce_core.h>

class PluginSQLiteDatabase;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on a PluginSQLiteDatabase, with the binding, stepping and reading calls the
// Library uses. Parameter indexes are 1-based, column indexes 0-based, as in SQLite. A failed
// preparation leaves the handle null; callers test it before use. Destroy it before its connection.

class PluginSQLiteStatement
{
public:
    PluginSQLiteStatement (PluginSQLiteDatabase& database, const juce::String& sql, juce::String& error);
    ~PluginSQLiteStatement();

    PluginSQLiteStatement (const PluginSQLiteStatement&) = delete;
    PluginSQLiteStatement& operator= (const PluginSQLiteStatement&) = delete;

    bool bindNull (int parameterIndex, juce::String& error);
    // SQLite keeps its own copy of the text.
    bool bindText (int parameterIndex, const juce::String& text, juce::String& error);
    // A path is stored as the bytes it names (a path text that is a file URI, decoded).
    bool bindPathText (int parameterIndex, const juce::String& pathText, juce::String& error);

    // One step that must finish the statement; a returned row counts as a failure.
    bool stepToCompletion (juce::String& error);

    // Ready for the next set of values, every parameter NULL again.
    void reset();

    // NULL reads as the empty text and as -1. A path column is read with getColumnPathText, which
    // keeps every byte.
    juce::String getColumnText (int columnIndex) const;
    juce::String getColumnPathText (int columnIndex) const;
    int getColumnInt (int columnIndex) const;

    // True for SQLITE_OK; otherwise the connection's message goes into the error text. For the
    // callers' own bindings and steps on the handle.
    bool checkResult (int resultCode, juce::String& error) const;

    sqlite3_stmt* getHandle() const { return statement; }

private:
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
};
