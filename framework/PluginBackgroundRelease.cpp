/*
 * Queues owned items and destroys them one after another on a worker thread. The queue, the stop
 * flag and two counters are shared under one mutex, while the freeing itself happens outside it so
 * that senders are not held up. Comparing the counters tells waitUntilReleased when it may return.
 */
#include "PluginBackgroundRelease.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
class ReleaseThread
{
public:
    ~ReleaseThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        wake.notify_all();

        if (thread.joinable())
            thread.join();
    }

    void post (std::unique_ptr<PluginBackgroundRelease::Item> item)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! stopping && startThread())
            {
                items.push_back (std::move (item));
                ++posted;
                lock.unlock();
                wake.notify_all();
                return;
            }
        }

        // Reached when stopping or when no thread could start: the item dies on the caller's
        // thread, after the lock is gone.
        item.reset();
    }

    void waitUntilReleased()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Items leave in queue order, so a count is enough: with 5 posted and 3 released this
        // waits for 5, even if a sixth arrives meanwhile.
        const auto target = posted;
        done.wait (lock, [&] { return released >= target || ! thread.joinable(); });
    }

private:
    bool startThread()
    {
        if (thread.joinable())
            return true;

        try
        {
            thread = std::thread ([this] { run(); });
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return stopping || ! items.empty(); });

            // Whatever waits is freed before the thread ends, also when the process exits.
            if (items.empty())
                return;

            auto item = std::move (items.front());
            items.pop_front();
            lock.unlock();

            // A vector of 200 elements shrinks to 136, 72, 8 and 0: four calls with three pauses.
            while (! item->releasePart())
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            // Destroy before counting, or a waiter could return while the object still exists.
            item.reset();
            lock.lock();
            ++released;
            done.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::unique_ptr<PluginBackgroundRelease::Item>> items;
    uint64_t posted = 0, released = 0;
    bool stopping = false;
    std::thread thread;
};

ReleaseThread& getReleaseThread()
{
    static ReleaseThread releaseThread;
    return releaseThread;
}
} // namespace

void PluginBackgroundRelease::post (std::unique_ptr<Item> item)
{
    getReleaseThread().post (std::move (item));
}

void PluginBackgroundRelease::waitUntilReleased()
{
    getReleaseThread().waitUntilReleased();
}
