#include "KeywiseLibraryChangeWatch.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
// A writer's commit holds the lock only briefly; a check that meets one tries again next time.
constexpr int busyTimeoutMs = 100;
}

KeywiseLibraryChangeWatch::KeywiseLibraryChangeWatch (juce::File databaseFile)
    : file (std::move (databaseFile))
{
}

KeywiseLibraryChangeWatch::~KeywiseLibraryChangeWatch()
{
    closeConnection();
}

void KeywiseLibraryChangeWatch::closeConnection()
{
    if (connection != nullptr)
        sqlite3_close_v2 (connection);

    connection = nullptr;
    versionKnown = false;
}

bool KeywiseLibraryChangeWatch::hasChanged()
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        closeConnection();
        const bool went = state == FileState::present;
        state = FileState::absent;
        return went;
    }

    bool changed = false;

    // Another file in the same place: the Library was replaced, not written.
    if (state != FileState::present || info.st_dev != device || info.st_ino != inode)
    {
        closeConnection();
        changed = state != FileState::unknown;
        state = FileState::present;
        device = info.st_dev;
        inode = info.st_ino;
    }

    if (connection == nullptr)
    {
        // Never created here: a missing file is the Library's own business.
        if (sqlite3_open_v2 (path.toRawUTF8(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        {
            closeConnection();
            return changed;
        }

        sqlite3_busy_timeout (connection, busyTimeoutMs);
    }

    sqlite3_stmt* statement = nullptr;
    bool read = false;
    int64_t value = 0;

    if (sqlite3_prepare_v2 (connection, "pragma data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step (statement) == SQLITE_ROW)
    {
        value = sqlite3_column_int64 (statement, 0);
        read = true;
    }

    sqlite3_finalize (statement);

    if (! read)
        return changed;

    // The value is this connection's own count: only its change means anything.
    if (versionKnown && value != version)
        changed = true;

    version = value;
    versionKnown = true;
    return changed;
}
