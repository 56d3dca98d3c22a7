#include "PluginAlignedArray.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
constexpr size_t alignment = 64;

// 72 bytes of slack: whatever malloc returns, rounding the address 72 bytes in down to 64 leaves
// at least 8 bytes before it for the raw pointer and the wanted size after it.
constexpr size_t slack = alignment + sizeof (void*);
}

void* allocateAlignedBlock (size_t numBytes)
{
    if (numBytes > std::numeric_limits<size_t>::max() - slack)
        return nullptr;

    auto* raw = static_cast<unsigned char*> (std::malloc (numBytes + slack));

    if (raw == nullptr)
        return nullptr;

    const auto alignedAddress = (reinterpret_cast<std::uintptr_t> (raw) + slack) & ~static_cast<std::uintptr_t> (alignment - 1);
    auto* aligned = reinterpret_cast<void**> (alignedAddress);
    aligned[-1] = raw;
    return aligned;
}

void freeAlignedBlock (void* alignedBlock)
{
    if (alignedBlock != nullptr)
        std::free (static_cast<void**> (alignedBlock)[-1]);
}
