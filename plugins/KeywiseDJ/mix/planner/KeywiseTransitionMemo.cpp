/*
 * Stores scores in a power-of-two array with linear probing: lookup and insertion start at the
 * same hashed slot and step forward, wrapping at the end, until they meet the key or an empty
 * entry. Entries are not removed singly, so an empty one proves the key absent.
 */
#include "KeywiseTransitionMemo.h"

#include <cstring>

size_t KeywiseTransitionMemo::hashOf (double mixBpm, int32_t source, int32_t destination) noexcept
{
    uint64_t bits = 0;
    std::memcpy (&bits, &mixBpm, sizeof (bits));
    auto hash = bits * 0x9E3779B97F4A7C15ull;
    // Source and destination fill separate halves of the word, so (3, 5) and (5, 3) differ.
    hash ^= (((uint64_t) (uint32_t) source << 32) | (uint32_t) destination) * 0xC2B2AE3D27D4EB4Full;
    return (size_t) (hash ^ (hash >> 29));
}

// The pointer is good only until the next insert, which may move the entries.
const KeywiseTransitionMemo::Value* KeywiseTransitionMemo::find (double mixBpm, int32_t source, int32_t destination) const noexcept
{
    if (entries.empty())
        return nullptr;

    const auto mask = entries.size() - 1;

    // Ends because insert keeps at least half the entries empty.
    for (auto slot = hashOf (mixBpm, source, destination) & mask;; slot = (slot + 1) & mask)
    {
        const auto& entry = entries[slot];

        if (entry.source < 0)
            return nullptr;

        if (entry.source == source && entry.destination == destination && entry.mixBpm == mixBpm)
            return &entry.value;
    }
}

void KeywiseTransitionMemo::insert (double mixBpm, int32_t source, int32_t destination, const Value& value)
{
    // Half full at most, so that a probe ends soon.
    if (2 * (count + 1) > entries.size())
        grow();

    const auto mask = entries.size() - 1;
    auto slot = hashOf (mixBpm, source, destination) & mask;

    while (entries[slot].source >= 0)
    {
        auto& entry = entries[slot];

        if (entry.source == source && entry.destination == destination && entry.mixBpm == mixBpm)
        {
            entry.value = value;
            return;
        }

        slot = (slot + 1) & mask;
    }

    entries[slot] = { mixBpm, source, destination, value };
    ++count;
}

// The 33rd entry takes 64 slots to 128. Slots depend on the size, so entries are inserted anew and
// counted again from 0.
void KeywiseTransitionMemo::grow()
{
    std::vector<Entry> old (entries.empty() ? 64 : entries.size() * 2);
    old.swap (entries);
    count = 0;

    for (const auto& entry : old)
        if (entry.source >= 0)
            insert (entry.mixBpm, entry.source, entry.destination, entry.value);
}
