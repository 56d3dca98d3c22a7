#pragma once

// Looks into a Library file from outside the Library code, with SQLite's own calls, so a test
// judges what is really on disk.

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <string>
#include <vector>

/** Rows as standard strings, which a failed expectation prints (a juce::StringArray prints as bytes). */
using KeywiseTestRows = std::vector<std::string>;

inline KeywiseTestRows toTestRows (const juce::StringArray& texts)
{
    KeywiseTestRows rows;

    for (const auto& text : texts)
        rows.push_back (text.toStdString());

    return rows;
}

inline KeywiseTestRows testRows (std::initializer_list<juce::String> texts)
{
    return toTestRows (juce::StringArray (texts));
}

struct KeywiseLibraryTestDatabase
{
    explicit KeywiseLibraryTestDatabase (const juce::File& file)
    {
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

        // It waits for a lock as the Library's own connections do: a look that meets another thread
        // closing the file's last connection (which checkpoints under an exclusive lock) is told
        // "database is locked" at once without it.
        sqlite3_busy_timeout (handle, 5000);
    }

    ~KeywiseLibraryTestDatabase() { sqlite3_close (handle); }

    KeywiseLibraryTestDatabase (const KeywiseLibraryTestDatabase&) = delete;
    KeywiseLibraryTestDatabase& operator= (const KeywiseLibraryTestDatabase&) = delete;

    /** Runs statements; false with SQLite's message in lastError. */
    bool execute (const juce::String& sql)
    {
        char* message = nullptr;
        const auto ok = sqlite3_exec (handle, sql.toRawUTF8(), nullptr, nullptr, &message) == SQLITE_OK;
        lastError = message != nullptr ? juce::String (message) : juce::String();
        sqlite3_free (message);
        return ok;
    }

    /** The rows of a query, each row's columns joined by "|" (NULL written as "NULL"); a query that
        fails, at once or part way, leaves SQLite's message in lastError (empty after a full read). */
    juce::StringArray rows (const juce::String& sql)
    {
        juce::StringArray result;
        sqlite3_stmt* statement = nullptr;
        lastError.clear();

        if (sqlite3_prepare_v2 (handle, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
        {
            lastError = sqlite3_errmsg (handle);
            sqlite3_finalize (statement);
            return result;
        }

        for (;;)
        {
            if (const auto step = sqlite3_step (statement); step != SQLITE_ROW)
            {
                if (step != SQLITE_DONE)
                    lastError = sqlite3_errmsg (handle);

                break;
            }

            juce::StringArray columns;

            for (int i = 0; i < sqlite3_column_count (statement); ++i)
            {
                const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
                columns.add (text != nullptr ? juce::String::fromUTF8 (text) : juce::String ("NULL"));
            }

            result.add (columns.joinIntoString ("|"));
        }

        sqlite3_finalize (statement);
        return result;
    }

    /** rows() as standard strings. */
    KeywiseTestRows textRows (const juce::String& sql) { return toTestRows (rows (sql)); }

    /** The first column of the first row, or "" when there is none. */
    juce::String value (const juce::String& sql) { return rows (sql)[0]; }

    sqlite3* handle = nullptr;
    juce::String lastError;
};

/** The file's bytes, to tell whether a call left it exactly as it was. */
inline juce::MemoryBlock readFileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
