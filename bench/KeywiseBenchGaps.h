#pragma once

// The message thread's gaps as a DJ feels them: the message loop run by the benchmark itself, each
// message (a timer round, a posted call, a paint, an X event) timed from its start to its end. The
// longest of a phase is the longest the window could not answer; the work a benchmark does
// directly on the message thread (a call in place of a click) is timed the same way.

#include "KeywiseBenchWindow.h"

#include <functional>

namespace KeywiseBenchGaps
{
using KeywiseBenchWindow::nowMs;

struct Phase
{
    double longestMs = 0.0;
    int messages = 0;

    void note (double startMs)
    {
        longestMs = juce::jmax (longestMs, nowMs() - startMs);
        ++messages;
    }
};

// One call on the message thread, timed as one message.
inline void timeCall (Phase& phase, const std::function<void()>& call)
{
    const auto start = nowMs();
    call();
    phase.note (start);
}

// Runs the message loop until the condition holds or the limit passes; whether it holds.
inline bool runUntil (Phase& phase, const std::function<bool()>& condition, double limitMs)
{
    const auto deadline = nowMs() + limitMs;

    while (! condition() && nowMs() < deadline)
    {
        const auto start = nowMs();

        if (juce::dispatchNextMessageOnSystemQueue (true))
            phase.note (start);
        else
            juce::Thread::sleep (1);
    }

    return condition();
}

// Runs the message loop for the given time, as the window idles after an action.
inline void runFor (Phase& phase, double milliseconds)
{
    runUntil (
        phase, [] { return false; }, milliseconds);
}
} // namespace KeywiseBenchGaps
