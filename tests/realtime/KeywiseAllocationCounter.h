#pragma once

// Counts the heap calls made on the threads that ask for it: the render checks mark their audio
// callback thread and require that it never allocates or frees. malloc, its relatives and operator
// new are wrapped; under a sanitizer, whose allocator must stay in charge, its allocation hooks count
// instead.

#include <cstdint>

namespace KeywiseAllocationCounter
{
/** Starts or stops counting the calls made on the calling thread. */
void countCallsOnThisThread (bool shouldCount);

/** Allocations and frees counted on every counting thread since the last reset. */
std::int64_t getAllocations();
std::int64_t getDeallocations();
void reset();

/** Marks the calling thread for as long as it lives. */
struct ScopedCounting
{
    ScopedCounting() { countCallsOnThisThread (true); }
    ~ScopedCounting() { countCallsOnThisThread (false); }
};
} // namespace KeywiseAllocationCounter
