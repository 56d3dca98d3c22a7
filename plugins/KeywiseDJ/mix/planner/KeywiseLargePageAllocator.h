#pragma once

#include <cstddef>
#include <new>

/** Storage for the route searches' large per-candidate arrays. At a large Library they are read at
    random, and in 4 KB pages nearly every such read also missed the processor's address cache. On
    Linux a block of 2 MB or more is taken from the system in pages it may back with huge pages;
    elsewhere, and below that size, it comes from the ordinary heap. */
void* allocateLargePages (size_t bytes);
void freeLargePages (void* block, size_t bytes) noexcept;

template <typename T>
struct KeywiseLargePageAllocator
{
    using value_type = T;

    KeywiseLargePageAllocator() noexcept = default;

    template <typename U>
    KeywiseLargePageAllocator (const KeywiseLargePageAllocator<U>&) noexcept
    {
    }

    T* allocate (size_t count)
    {
        if (count > (size_t) -1 / sizeof (T))
            throw std::bad_array_new_length();

        return static_cast<T*> (allocateLargePages (count * sizeof (T)));
    }

    void deallocate (T* block, size_t count) noexcept { freeLargePages (block, count * sizeof (T)); }

    template <typename U>
    bool operator== (const KeywiseLargePageAllocator<U>&) const noexcept
    {
        return true;
    }

    template <typename U>
    bool operator!= (const KeywiseLargePageAllocator<U>&) const noexcept
    {
        return false;
    }
};
