#include "KeywiseMixGenerator.h"

#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

KeywiseMixGenerator::KeywiseMixGenerator (Planner plannerToUse)
    : planner (std::move (plannerToUse))
{
}

KeywiseMixGenerator::~KeywiseMixGenerator()
{
    stop();
}

bool KeywiseMixGenerator::start (KeywiseMixPlanner::Request request, bool segmentOnly, std::function<void()> preparation)
{
    uint64_t generation = 0;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (running)
            return false;

        running = true;
        heldOutcome.reset();
        generation = ++generationCounter;
    }

    if (thread.joinable())
        thread.join();

    cancelRequested = false;
    progress = 0.0;

    request.onProgress = [this] (double fraction) { progress = fraction; };
    request.shouldCancel = [this] { return cancelRequested.load(); };

    try
    {
        thread = std::thread ([this, generation, segmentOnly, moved = std::move (request), prepare = std::move (preparation)]() mutable {
            run (std::move (moved), generation, segmentOnly, prepare);
        });
    }
    catch (const std::system_error&)
    {
        // No thread could be made: nothing runs, so the generator is idle again.
        const std::lock_guard<std::mutex> lock (mutex);
        running = false;
        return false;
    }

    return true;
}

void KeywiseMixGenerator::run (KeywiseMixPlanner::Request request, uint64_t generation, bool segmentOnly,
                               const std::function<void()>& preparation)
{
    if (preparation != nullptr)
        preparation();

    auto result = planner (request);

#if defined(__GLIBC__)
    // A search at a large Library frees hundreds of megabytes of tables as it ends, which the
    // allocator would otherwise keep resident for this process: they go back to the system here,
    // off the message thread.
    malloc_trim (0);
#endif

    if (cancelRequested)
        result.cancelled = true;

    const std::lock_guard<std::mutex> lock (mutex);

    // Only the latest generation's outcome is held.
    if (generation == generationCounter)
        heldOutcome = Outcome { generation, std::move (result), segmentOnly };
}

bool KeywiseMixGenerator::cancel()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! running || cancelRequested)
        return false;

    cancelRequested = true;
    return true;
}

bool KeywiseMixGenerator::isRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return running;
}

KeywiseMixGenerator::Status KeywiseMixGenerator::getStatus() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { progress.load(), running, running && cancelRequested };
}

std::optional<KeywiseMixGenerator::Outcome> KeywiseMixGenerator::takeResult()
{
    std::optional<Outcome> outcome;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! heldOutcome.has_value())
            return std::nullopt;

        running = false;
        outcome.swap (heldOutcome);
    }

    // The thread has stored its outcome and is ending.
    if (thread.joinable())
        thread.join();

    if (cancelRequested)
        outcome->result.cancelled = true;

    return outcome;
}

void KeywiseMixGenerator::stop()
{
    cancelRequested = true;

    if (thread.joinable())
        thread.join();

    const std::lock_guard<std::mutex> lock (mutex);
    heldOutcome.reset();
    running = false;
}

void KeywiseMixGenerator::abandon()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! running && ! heldOutcome.has_value())
        return;

    cancelRequested = true;
    heldOutcome.reset();
    running = false;
    // The thread stores its outcome only under its own generation number.
    ++generationCounter;
}
