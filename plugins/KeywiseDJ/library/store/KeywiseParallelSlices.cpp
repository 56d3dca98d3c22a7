/*
 * Shares a range out among the calling thread and a few async helpers through one atomic counter:
 * each thread claims the next slice, works on it and comes back for more. The helpers use this
 * call's locals by reference, so it waits for them before it returns.
 */
#include "KeywiseParallelSlices.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

bool forEachSliceInParallel (size_t size, size_t sliceSize, const std::function<void (size_t begin, size_t end)>& work,
                             const std::function<bool()>& shouldStop)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> stop { false };

    const auto takeSlices = [&] (bool checksCancel) {
        while (! stop.load (std::memory_order_relaxed))
        {
            if (checksCancel && shouldStop != nullptr && shouldStop())
            {
                stop = true;
                return;
            }

            // Claims a slice that no other thread can get. With size 10 and sliceSize 4 the claims
            // are 0, 4 and 8, the last cut to 8..10, and 12 ends the loop. A sliceSize of 0 would
            // never advance.
            const auto begin = next.fetch_add (sliceSize);

            if (begin >= size)
                return;

            work (begin, std::min (size, begin + sliceSize));
        }
    };

    std::vector<std::future<void>> helpers;

    if (size > 4 * sliceSize)
    {
        // The machine is shared with the message thread, audio and the scan queue's analyses.
        const auto count = std::clamp<size_t> (std::max (1u, std::thread::hardware_concurrency()) / 2, 1, 4) - 1;

        for (size_t i = 0; i < count; ++i)
        {
            try
            {
                helpers.push_back (std::async (std::launch::async, takeSlices, false));
            }
            catch (const std::system_error&)
            {
                // The caller and the helpers already started still cover the whole range.
                break;
            }
        }
    }

    takeSlices (true);

    for (auto& helper : helpers)
        helper.wait();

    return ! stop.load();
}
