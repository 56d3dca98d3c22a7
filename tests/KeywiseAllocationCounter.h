#pragma once

// Counts heap allocations while an instance lives: their number and bytes on the thread that
// created it, and the largest single allocation on any thread. The suite interposes glibc's
// malloc, calloc and realloc for this (KeywiseAllocationCounter.cpp), so JUCE's blocks, which
// call malloc directly, count as well as operator new; outside a counter nothing is recorded.
// Sanitizer builds bring their own allocator: there the counter is unavailable.

#include <cstddef>

class KeywiseAllocationCounter
{
public:
    KeywiseAllocationCounter();
    ~KeywiseAllocationCounter();

    KeywiseAllocationCounter (const KeywiseAllocationCounter&) = delete;
    KeywiseAllocationCounter& operator= (const KeywiseAllocationCounter&) = delete;

    static bool isAvailable() noexcept;

    size_t getThreadAllocations() const noexcept;
    size_t getThreadBytes() const noexcept;
    size_t getLargestAllocation() const noexcept;

private:
    size_t startAllocations;
    size_t startBytes;
};
