#include "KeywiseLargePageAllocator.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
#if defined(__linux__)
constexpr size_t hugePageSize = (size_t) 2 << 20;

size_t roundedToHugePages (size_t bytes) noexcept
{
    return (bytes + hugePageSize - 1) / hugePageSize * hugePageSize;
}
#endif
} // namespace

void* allocateLargePages (size_t bytes)
{
#if defined(__linux__)
    if (bytes >= hugePageSize)
    {
        // Mapped one huge page longer, then trimmed to a huge page boundary: the system backs only
        // aligned 2 MB ranges with huge pages.
        const auto length = roundedToHugePages (bytes);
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
        munmap (block, roundedToHugePages (bytes));
        return;
    }
#endif

    ::operator delete (block);
}
