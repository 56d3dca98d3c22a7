#pragma once

// Notices, for the application's window, that another program wrote the Library it shows: the
// "--keywise-scan" tool, a second instance, a plug-in's request through the agent. A thread of its
// own looks every second (SQLite's data version on a connection of its own, and the file being
// replaced), so the message thread never touches the database; the window's timer reads the count
// of changes seen and reloads when it rose. The window's own writes are seen too, which costs at
// most one more reload of a view it is already reloading.

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class KeywiseLibraryChangePoller
{
public:
    explicit KeywiseLibraryChangePoller (juce::File databaseFile, int intervalMilliseconds = 1000);
    /** Stops and joins the thread. */
    ~KeywiseLibraryChangePoller();

    /** How many changes were seen since the start; any thread. */
    uint64_t getChangeCount() const noexcept { return changes.load(); }

private:
    void run();

    const juce::File file;
    const int intervalMs;
    std::atomic<uint64_t> changes { 0 };

    std::mutex mutex; // guards stopping
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (KeywiseLibraryChangePoller)
};
