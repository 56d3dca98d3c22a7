/*
 * Puts its own malloc, calloc and realloc in front of glibc's, notes the size of each request and
 * passes it on to the __libc_ functions. Totals per thread only grow while a counter lives, and a
 * counter reports the difference from the totals it saw at its start. The largest size is shared
 * by all threads and set back to zero by each new counter.
 */
#include "KeywiseAllocationCounter.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KEYWISE_COUNT_ALLOCATIONS 0
#else
#define KEYWISE_COUNT_ALLOCATIONS 1
#endif

namespace
{
std::atomic<int> activeCounters { 0 };
std::atomic<size_t> largestAllocation { 0 };
thread_local size_t threadAllocations = 0;
thread_local size_t threadBytes = 0;

[[maybe_unused]] void record (size_t size) noexcept
{
    if (activeCounters.load (std::memory_order_relaxed) == 0)
        return;

    ++threadAllocations;
    threadBytes += size;
    auto largest = largestAllocation.load (std::memory_order_relaxed);

    // A failed exchange puts the value now stored into largest, so the loop ends once another
    // thread has recorded a size at least as big.
    while (size > largest && ! largestAllocation.compare_exchange_weak (largest, size, std::memory_order_relaxed))
    {
    }
}
}

#if KEYWISE_COUNT_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    // operator new, std::vector and JUCE's HeapBlock all end up here.
    void* malloc (size_t size)
    {
        record (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        record (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, size_t size)
    {
        record (size);
        return __libc_realloc (memory, size);
    }
}
#endif

KeywiseAllocationCounter::KeywiseAllocationCounter()
    : startAllocations (threadAllocations), startBytes (threadBytes)
{
    largestAllocation = 0;
    ++activeCounters;
}

KeywiseAllocationCounter::~KeywiseAllocationCounter()
{
    --activeCounters;
}

bool KeywiseAllocationCounter::isAvailable() noexcept { return KEYWISE_COUNT_ALLOCATIONS != 0; }
// Reads the calling thread's total, so it must be called on the thread that created the counter.
size_t KeywiseAllocationCounter::getThreadAllocations() const noexcept { return threadAllocations - startAllocations; }
size_t KeywiseAllocationCounter::getThreadBytes() const noexcept { return threadBytes - startBytes; }
size_t KeywiseAllocationCounter::getLargestAllocation() const noexcept { return largestAllocation.load(); }
