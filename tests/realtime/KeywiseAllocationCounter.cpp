/*
 * Counts the heap calls of those threads that ask for it, by standing between the program and
 * glibc's allocator or, in a sanitizer build, by using the sanitizer's hooks. A thread switches
 * its own flag on, runs the code to be measured and switches it off; calls made by other threads
 * in the meantime pass through uncounted. The totals are shared by the whole process, so several
 * counting threads add up in them. Resetting clears the totals but leaves the flags alone.
 */
#include "KeywiseAllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-local flags with constant initialisation: reading them never allocates, even from
// inside malloc itself.
thread_local bool countingThisThread = false;
// Relaxed increments are enough, since these are plain tallies and no other data is published
// through them.
std::atomic<std::int64_t> allocations { 0 };
std::atomic<std::int64_t> deallocations { 0 };

// The replacements below call this before the allocator runs, so it counts requests, including
// those that then fail.
void countAllocation()
{
    if (countingThisThread)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Releasing a null pointer frees nothing and is not counted.
void countDeallocation (const volatile void* pointer)
{
    if (countingThisThread && pointer != nullptr)
        deallocations.fetch_add (1, std::memory_order_relaxed);
}
}

void KeywiseAllocationCounter::countCallsOnThisThread (bool shouldCount) { countingThisThread = shouldCount; }
std::int64_t KeywiseAllocationCounter::getAllocations() { return allocations.load(); }
std::int64_t KeywiseAllocationCounter::getDeallocations() { return deallocations.load(); }

// The two totals are cleared one after the other, so reset while no thread is counting if they are
// to be compared.
void KeywiseAllocationCounter::reset()
{
    allocations.store (0);
    deallocations.store (0);
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)

// The sanitizer's allocator serves malloc and operator new alike and calls these on every use.
extern "C" void __sanitizer_malloc_hook (const volatile void*, std::size_t) { countAllocation(); }
extern "C" void __sanitizer_free_hook (const volatile void* pointer) { countDeallocation (pointer); }

#else

// glibc lets a program replace malloc and its relatives; these forward to glibc's own allocator, so
// memory taken or released through any of them stays consistent.
extern "C"
{
    // glibc's own entry points. The replacements must call these, since calling malloc or free by
    // name would come back to the replacement and recurse.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    // Counts as one allocation and no deallocation, whether the block grows, moves or shrinks, the
    // pointer is null or the size is zero.
    void* realloc (void* pointer, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countAllocation();

        // The alignment must be a power of two and at least the size of a pointer. 64 & 63 is 0
        // and passes; 24 & 23 is 16 and is refused. A refused call leaves *result untouched but
        // has already been counted.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (alignment, size);
        // A null result for zero bytes is success; for any other size it means that memory ran
        // out. The error is returned, as POSIX asks.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void* valloc (std::size_t size)
    {
        countAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        countAllocation();
        return __libc_pvalloc (size);
    }

    void free (void* pointer)
    {
        countDeallocation (pointer);
        __libc_free (pointer);
    }
}

namespace
{
// Goes straight to glibc rather than through the malloc above, which would count each new twice.
void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    countAllocation();
    // Where max_align_t is aligned to 16, an alignment of 32 takes memalign, while 16 or the 0 of
    // a plain new takes malloc. Zero bytes become one because operator new must not return null on
    // success.
    auto* pointer = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size)
                                                           : __libc_malloc (size == 0 ? 1 : size);

    if (pointer == nullptr)
        throw std::bad_alloc();

    return pointer;
}

// One release serves every form of delete, because glibc's free takes blocks from both malloc and
// memalign.
void release (void* pointer)
{
    countDeallocation (pointer);
    __libc_free (pointer);
}
}

void* operator new (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, 0); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateOrThrow (size, (std::size_t) alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateOrThrow (size, (std::size_t) alignment); }

// This form reports failure by returning null. Being noexcept, it must catch bad_alloc here, or
// the exception would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateOrThrow (size, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateOrThrow (size, 0);
    }
    catch (...)
    {
        return nullptr;
    }
}

// The size and alignment passed to the forms below are ignored, as glibc's free needs only the
// pointer.
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }

#endif
