#pragma once

// Work on the elements of a large Library view shared out among a few threads: the calling thread
// and up to three helpers take slices in turn, and only the calling thread asks the cancel check,
// between its slices. Used where one core would take seconds (deriving keys, copying records).

#include <cstddef>
#include <functional>

/** Calls work (begin, end) for consecutive slices covering 0..size, on the calling thread and on
    helpers when size is above a few slices. False when shouldStop said so (some slices undone). */
bool forEachSliceInParallel (size_t size, size_t sliceSize, const std::function<void (size_t begin, size_t end)>& work,
                             const std::function<bool()>& shouldStop);
