#pragma once

// Tells the agent when the Library database changed under it: a commit by any other connection
// (the scan tool, a second instance, the application's own writers) through SQLite's
// "pragma data_version" on a connection of its own, and the file appearing, going or being
// replaced (a new file has another inode, which the old connection would never see). One thread
// uses it at a time; it reads nothing else of the database.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <sys/types.h>

struct sqlite3;

class KeywiseLibraryChangeWatch
{
public:
    explicit KeywiseLibraryChangeWatch (juce::File databaseFile);
    ~KeywiseLibraryChangeWatch();

    KeywiseLibraryChangeWatch (const KeywiseLibraryChangeWatch&) = delete;
    KeywiseLibraryChangeWatch& operator= (const KeywiseLibraryChangeWatch&) = delete;

    /** True when the database changed since the previous call; the first call only takes the
        present state. A database that is busy or cannot be opened counts as unchanged until it
        can be read again. */
    bool hasChanged();

private:
    enum class FileState
    {
        unknown, // nothing observed yet
        absent,
        present
    };

    void closeConnection();

    const juce::File file;
    sqlite3* connection = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    FileState state = FileState::unknown;
    bool versionKnown = false;
    int64_t version = 0;
};
