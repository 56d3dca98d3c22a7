#pragma once

#include "KeywiseLibrary.h"

#include <functional>

/** The context handed to long Library calls: a cancel check asked between items and a progress
    report of (completed, total). Either may be empty; both are called on the thread doing the work. */
struct KeywiseLibrary::Operation
{
    std::function<bool()> isCancelled;
    std::function<void (int32_t completed, int32_t total)> progress;

    /** True when the cancel check is set and answers true. */
    bool shouldStop() const { return isCancelled != nullptr && isCancelled(); }

    void reportProgress (int32_t completed, int32_t total) const
    {
        if (progress != nullptr)
            progress (completed, total);
    }
};
