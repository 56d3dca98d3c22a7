#include "KeywiseLargePageAllocator.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
#if defined(__linux__)
constexpr size_t hugePageSize = (size_t) 2 << 20;

// A block ends at the next small page, not the next huge one: rounding a 7.2 MB Mix BPM table up to
// 8 MB, one such table per Mix BPM, cost a generation at a large Library about 100 MB at its peak.
// The system backs only the whole aligned 2 MB ranges with huge pages and the tail with small ones.
size_t roundedToSmallPages (size_t bytes) noexcept
{
    static const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);
    return (bytes + pageSize - 1) / pageSize * pageSize;
}
#endif
} // namespace

void* allocateLargePages (size_t bytes)
{
#if defined(__linux__)
    if (bytes >= hugePageSize)
    {
        // Mapped one huge page longer, then trimmed so that the block starts on a huge page boundary.
        const auto length = roundedToSmallPages (bytes);
        auto* mapped = mmap (nullptr, length + hugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped == MAP_FAILED)
            throw std::bad_alloc();

        const auto start = (uintptr_t) mapped;
        const auto aligned = (start + hugePageSize - 1) / hugePageSize * hugePageSize;
        const auto end = start + length + hugePageSize;

        if (aligned > start)
            munmap (mapped, aligned - start);

        if (end > aligned + length)
            munmap ((void*) (aligned + length), end - (aligned + length));

        // Only a hint: without huge pages the block is simply ordinary memory.
        madvise ((void*) aligned, length, MADV_HUGEPAGE);
        return (void*) aligned;
    }
#endif

    return ::operator new (bytes);
}

void freeLargePages (void* block, size_t bytes) noexcept
{
    if (block == nullptr)
        return;

#if defined(__linux__)
    if (bytes >= hugePageSize)
    {
        munmap (block, roundedToSmallPages (bytes));
        return;
    }
#endif

    ::operator delete (block);
}
