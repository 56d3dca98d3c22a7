#pragma once

// How long a test waits for an event before it gives up: a guard against a hang, generous for a
// sanitizer build on a loaded two-core machine. Every wait ends at its event; the limit is never
// what a test checks.

#include <chrono>
#include <thread>

constexpr int keywiseWaitLimitMs = 120000;

// Asks every few milliseconds until the condition holds; false when the limit passed first.
template <typename Condition>
bool keywiseWaitUntil (Condition condition, int stepMs = 5)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (keywiseWaitLimitMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
    }

    return true;
}
