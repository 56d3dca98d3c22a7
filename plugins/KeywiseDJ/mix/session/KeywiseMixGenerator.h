#pragma once

#include "KeywiseMixPlanner.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/** Runs one Mix generation at a time on a thread of its own, so that the Mix page stays responsive,
    shows progress and can ask for a stop. Progress and the cancel request cross as atomics, so the
    planner's callbacks never block; only the latest generation's outcome is held, until the page's
    timer takes it. start, cancel, takeResult and stop belong to the message thread; the status may
    be read from any thread.
*/
class KeywiseMixGenerator
{
public:
    struct Outcome
    {
        uint64_t generation = 0; // the number of the generation that produced it
        KeywiseMixPlanner::Result result;
        bool segmentOnly = false; // as given to start
    };

    struct Status
    {
        double progress = 0.0;
        bool running = false;
        bool stopping = false; // running, and a cancel was requested
    };

    using Planner = std::function<KeywiseMixPlanner::Result (const KeywiseMixPlanner::Request&)>;

    /** The planner is KeywiseMixPlanner::generate unless another is given (the tests' stand-ins). */
    explicit KeywiseMixGenerator (Planner planner = KeywiseMixPlanner::generate);
    /** Stops and joins a running generation. */
    ~KeywiseMixGenerator();

    /** Starts generating on a new thread; the request's track list must outlive the generation.
        False, with the request dropped, while a generation is still running or its outcome is
        untaken, and when no thread can be made (the generator then stays idle). The caller's own
        preparation, when given, runs on that thread before the planner: work over the same tracks
        that the outcome's application reads, kept off the message thread. What it writes is the
        caller's again once the outcome is taken (or after stop). */
    bool start (KeywiseMixPlanner::Request request, bool segmentOnly, std::function<void()> preparation = {});

    /** True only for the call that asked a running generation to stop. */
    bool cancel();

    bool isRunning() const;
    Status getStatus() const;

    /** The finished outcome, once: nothing while running and after it was taken. A cancelled
        generation still gives its outcome, marked cancelled. */
    std::optional<Outcome> takeResult();

    /** Asks the planner to stop, waits until it has, and drops its outcome. */
    void stop();

    /** Gives a running generation up without waiting for it: it is asked to stop, counts as not
        running at once, and its late outcome (and one already held) is dropped. The next start or
        the destructor joins its thread. */
    void abandon();

private:
    void run (KeywiseMixPlanner::Request request, uint64_t generation, bool segmentOnly, const std::function<void()>& preparation);

    const Planner planner;

    mutable std::mutex mutex; // guards the three below
    std::optional<Outcome> heldOutcome;
    uint64_t generationCounter = 0;
    bool running = false;

    std::atomic<bool> cancelRequested { false };
    std::atomic<double> progress { 0.0 };
    std::thread thread; // message thread

    JUCE_DECLARE_NON_COPYABLE (KeywiseMixGenerator)
};
