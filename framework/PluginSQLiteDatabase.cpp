#include "PluginSQLiteDatabase.h"

#include "PluginRegularFile.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

namespace
{
constexpr int busyTimeoutMilliseconds = 5000;
}

PluginSQLiteDatabase::~PluginSQLiteDatabase()
{
    close();
}

void PluginSQLiteDatabase::close()
{
    if (handle != nullptr)
    {
        sqlite3_close (handle);
        handle = nullptr;
    }
}

bool PluginSQLiteDatabase::open (const juce::File& file, juce::String& error)
{
    // A failure here shows up as the open's own error.
    if (handle == nullptr && file != juce::File() && (! file.exists() || isRegularFile (file)))
        file.getParentDirectory().createDirectory();

    return openWithFlags (file, file.getFullPathName().toRawUTF8(),
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, error);
}

bool PluginSQLiteDatabase::openForReading (const juce::File& file, juce::String& error, bool immutable)
{
    if (! immutable)
    {
        // The last connection to a WAL file removes the log and its index when it closes, unless it
        // is read-only: so where this user may write and no log holds changes, the file is opened for
        // writing with every write refused, and leaves no side files it made. A log with content is
        // left for a writer to settle: a read-only connection never checkpoints it into the file.
        const juce::File log (file.getFullPathName() + "-wal");

        // A file that no one may write (no write permission at all) cannot change while it is
        // read, and a read of it in WAL mode would leave a log and an index beside it that are no
        // more writable than the file: it is read as it stands, without side files.
        struct stat info
        {
        };

        const bool writableByNobody = log.getSize() == 0 && ! juce::File (file.getFullPathName() + "-shm").exists()
                                      && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0222) == 0;

        if (! writableByNobody)
        {
            if (file.hasWriteAccess() && file.getParentDirectory().hasWriteAccess() && log.getSize() == 0)
                return openWithFlags (file, file.getFullPathName().toRawUTF8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, error)
                       && (execute ("pragma query_only = 1", error) || (close(), false));

            return openWithFlags (file, file.getFullPathName().toRawUTF8(), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, error);
        }
    }

    // Only a URI can ask for immutable; the characters that end or escape its path are escaped.
    std::string uri ("file:");

    for (const auto* p = file.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        if (*p == '%' || *p == '?' || *p == '#')
            uri += juce::String::formatted ("%%%02X", (unsigned) (unsigned char) *p).toStdString();
        else
            uri += *p;
    }

    return openWithFlags (file, (uri + "?mode=ro&immutable=1").c_str(),
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, error);
}

bool PluginSQLiteDatabase::openWithFlags (const juce::File& file, const char* name, int flags, juce::String& error)
{
    if (handle != nullptr)
    {
        error = "SQLite database is already open";
        return false;
    }

    // SQLite takes an empty name for a private database that is gone when it closes: whatever was
    // written to it would be lost while the write looked done.
    if (file == juce::File())
    {
        error = "Failed to open SQLite database: no database file was named";
        return false;
    }

    // SQLite would open a named pipe and block on its first read, or take a device for a database.
    if (file.exists() && ! isRegularFile (file))
    {
        error = "Failed to open SQLite database: " + file.getFullPathName() + " is not a regular file";
        return false;
    }

    sqlite3* opened = nullptr;
    const auto result = sqlite3_open_v2 (name, &opened, flags, nullptr);

    if (result != SQLITE_OK)
    {
        error = "Failed to open SQLite database: "
                + (opened != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (opened))
                                     : juce::String ("database handle is unavailable"));

        if (opened != nullptr)
            sqlite3_close (opened);

        return false;
    }

    handle = opened;
    sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);
    return true;
}

bool PluginSQLiteDatabase::execute (const juce::String& sql, juce::String& error)
{
    if (handle == nullptr)
    {
        error = "database handle is unavailable";
        return false;
    }

    char* message = nullptr;
    const auto result = sqlite3_exec (handle, sql.toRawUTF8(), nullptr, nullptr, &message);

    if (result != SQLITE_OK)
        error = message != nullptr ? juce::String::fromUTF8 (message)
                                   : juce::String::fromUTF8 (sqlite3_errmsg (handle));

    sqlite3_free (message);
    return result == SQLITE_OK;
}
