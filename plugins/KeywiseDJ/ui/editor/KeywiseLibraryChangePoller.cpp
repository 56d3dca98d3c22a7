/*
 * Watches the Library's database file from its own thread and counts the looks that found a
 * change. The thread starts in the constructor and ends when the destructor sets the flag and
 * joins.
 */
#include "KeywiseLibraryChangePoller.h"

#include "KeywiseLibraryChangeWatch.h"

#include <chrono>

KeywiseLibraryChangePoller::KeywiseLibraryChangePoller (juce::File databaseFile, int intervalMilliseconds)
    : file (std::move (databaseFile)),
      intervalMs (juce::jmax (1, intervalMilliseconds))
{
    thread = std::thread ([this] { run(); });
}

KeywiseLibraryChangePoller::~KeywiseLibraryChangePoller()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();
}

void KeywiseLibraryChangePoller::run()
{
    // The first look only takes the state the window's first view is read from.
    KeywiseLibraryChangeWatch watch (file);
    watch.hasChanged();

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);

            // Waiting on the condition instead of sleeping lets the destructor end the thread
            // without sitting out the interval.
            if (wake.wait_for (lock, std::chrono::milliseconds (intervalMs), [this] { return stopping; }))
                return;
        }

        if (watch.hasChanged())
            ++changes;
    }
}
