#pragma once

#include <cstdint>
#include <limits>

/** The automatic search allowance of one planning run, shared by every placement attempt and both
    exhaustive searches of each: once the expansions pass the request's budget a deadline starts on
    the monotonic clock, and when it passes the run stops with its best route so far. */
struct KeywiseSearchBudget
{
    uint64_t expandedCount = 0;
    bool deadlineStarted = false;
    bool exhausted = false;
    int64_t deadline = std::numeric_limits<int64_t>::max(); // steady-clock nanoseconds
};
