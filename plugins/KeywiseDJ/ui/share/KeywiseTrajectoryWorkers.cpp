/*
 * Hands out the numbered parts of a job, one at a time under a mutex, to the calling thread and a
 * set of waiting threads. run publishes the job under a new generation number, wakes the threads
 * and claims parts itself. Each finished part is counted, and run withdraws the job once the count
 * reaches the total. A part must not throw: on a worker that would end the process.
 */
#include "KeywiseTrajectoryWorkers.h"

#include <algorithm>
#include <system_error>

// With 8 hardware threads this gives 3 workers, with 2 it gives 1. An unknown count of 0 gives -1,
// which starts none, and run then does everything on its caller.
KeywiseTrajectoryWorkers& KeywiseTrajectoryWorkers::getInstance()
{
    // Three besides the caller: a frame's bands gain little beyond four threads, and the machine
    // has other work (audio, analysis) to do.
    static KeywiseTrajectoryWorkers workers (std::min (3, (int) std::thread::hardware_concurrency() - 1));
    return workers;
}

KeywiseTrajectoryWorkers::KeywiseTrajectoryWorkers (int workerCount)
{
    for (int i = 0; i < workerCount; ++i)
    {
        try
        {
            threads.emplace_back ([this] { work(); });
        }
        catch (const std::system_error&)
        {
            break; // fewer workers; a job runs on those there are
        }
    }
}

KeywiseTrajectoryWorkers::~KeywiseTrajectoryWorkers()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    wake.notify_all();

    for (auto& thread : threads)
        thread.join();
}

void KeywiseTrajectoryWorkers::run (int parts, const std::function<void (int)>& part)
{
    std::unique_lock<std::mutex> exclusive (running, std::try_to_lock);

    if (parts <= 1 || threads.empty() || ! exclusive.owns_lock())
    {
        for (int i = 0; i < parts; ++i)
            part (i);

        return;
    }

    std::uint64_t jobGeneration = 0;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Only the address is kept. The caller's function stays alive long enough because run
        // waits for the last part before it returns.
        job = &part;
        jobParts = parts;
        nextPart = finishedParts = 0;
        jobGeneration = ++generation;
    }

    wake.notify_all();

    const std::function<void (int)>* current = nullptr;
    for (int i; (i = claim (jobGeneration, current)) >= 0;)
    {
        part (i);
        finish();
    }

    std::unique_lock<std::mutex> guard (lock);
    done.wait (guard, [this] { return finishedParts == jobParts; });
    job = nullptr;
}

int KeywiseTrajectoryWorkers::claim (std::uint64_t jobGeneration, const std::function<void (int)>*& current)
{
    const std::lock_guard<std::mutex> guard (lock);

    // A worker that wakes after its job ended finds no job or a newer generation, gets -1 and goes
    // back to waiting.
    if (job == nullptr || generation != jobGeneration || nextPart >= jobParts)
        return -1;

    current = job;
    return nextPart++;
}

void KeywiseTrajectoryWorkers::finish()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (++finishedParts == jobParts)
        done.notify_all();
}

void KeywiseTrajectoryWorkers::work()
{
    std::uint64_t seen = 0;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [&] { return stopping || generation != seen; });

            if (stopping)
                return;

            seen = generation;
        }

        const std::function<void (int)>* current = nullptr;
        for (int i; (i = claim (seen, current)) >= 0;)
        {
            (*current) (i);
            finish();
        }
    }
}
