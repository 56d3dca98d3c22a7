#pragma once

#include <cstddef>

// Heap arrays aligned to 64 bytes, for the vectorised transform and block copies. The raw block's
// address sits in the 8 bytes just before the aligned start, so one free call releases it.

void* allocateAlignedBlock (size_t numBytes);
void freeAlignedBlock (void* alignedBlock);

template <typename ValueType>
class PluginAlignedArray
{
public:
    PluginAlignedArray() = default;
    ~PluginAlignedArray() { free(); }

    PluginAlignedArray (const PluginAlignedArray&) = delete;
    PluginAlignedArray& operator= (const PluginAlignedArray&) = delete;

    // Replaces the contents by numValues zeroed values; false (and an empty array) when the
    // allocation fails.
    bool allocateZeroed (size_t numValues)
    {
        free();
        data = static_cast<ValueType*> (allocateAlignedBlock (numValues * sizeof (ValueType)));

        if (data == nullptr)
            return false;

        size = numValues;

        for (size_t i = 0; i < size; ++i)
            data[i] = ValueType();

        return true;
    }

    void free()
    {
        freeAlignedBlock (data);
        data = nullptr;
        size = 0;
    }

    ValueType* get() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }

private:
    ValueType* data = nullptr;
    size_t size = 0;
};
