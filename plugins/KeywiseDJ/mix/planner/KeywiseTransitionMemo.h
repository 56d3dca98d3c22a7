#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** The exhaustive search's transition scores of one destination position, by (Mix BPM, source,
    destination). An open-addressing table in one block: a search that runs for seconds fills
    millions of entries, and a node per entry would cost as much to free as to find. */
class KeywiseTransitionMemo
{
public:
    struct Value
    {
        bool accepted = false;
        double score = 0.0;
    };

    /** The stored value, or nullptr. */
    const Value* find (double mixBpm, int32_t source, int32_t destination) const noexcept;

    void insert (double mixBpm, int32_t source, int32_t destination, const Value& value);

    size_t size() const noexcept { return count; }

private:
    struct Entry
    {
        double mixBpm = 0.0;
        int32_t source = -1; // -1: empty
        int32_t destination = 0;
        Value value;
    };

    static size_t hashOf (double mixBpm, int32_t source, int32_t destination) noexcept;
    void grow();

    std::vector<Entry> entries;
    size_t count = 0;
};
