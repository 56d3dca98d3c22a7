/*
 * Keeps a history of the newest samples for each channel and hands out copies of it in windows cut
 * from one preallocated block. A push updates the history and then takes a window; a release
 * returns the window's offset to the free list, which works as a stack. The channel index given to
 * either must be below the count given to prepare.
 */
#include "PluginWindowPool.h"

#include <algorithm>
#include <cstring>

namespace
{
// Multiples of 32 floats keep every window 64-byte aligned like the storage and let vector copies
// run on whole blocks.
int padToMultipleOf32 (int length)
{
    // Rounds up: 1 gives 32, 32 stays 32, 33 gives 64, and 0 stays 0.
    return (length + 31) / 32 * 32;
}
}

PluginWindowPool::Channel::Channel (int windowLengthToUse, int paddedWindowLengthToUse, int blockLengthToUse, int windowCountToUse)
    : windowLength (windowLengthToUse),
      paddedWindowLength (paddedWindowLengthToUse),
      blockLength (blockLengthToUse),
      windowCount (windowCountToUse)
{
    // Zeroed because takeWindow writes only the first windowLength floats, so the padding behind
    // them starts as silence.
    windowStorage.allocateZeroed ((size_t) windowCount * (size_t) paddedWindowLength);
    history.resize ((size_t) windowLength);
    freeWindows.reserve ((size_t) windowCount);
    reset();
}

// Every window becomes free again, even one still held, so a pointer taken before a reset must be
// neither used nor given back after it. The pushes stay within the capacity reserved by the
// constructor.
void PluginWindowPool::Channel::reset()
{
    currentWindow = nullptr;
    std::fill (history.begin(), history.end(), 0.0f);
    freeWindows.clear();

    for (int i = 0; i < windowCount; ++i)
        freeWindows.push_back (i * paddedWindowLength);
}

void PluginWindowPool::Channel::pushHistory (const float* block)
{
    if (block == nullptr)
    {
        std::fill (history.begin(), history.end(), 0.0f);
        return;
    }

    if (blockLength < windowLength)
    {
        // The two ranges can overlap, hence memmove: with a window of 8 and a block of 3, samples
        // 3 to 7 move to 0 to 4 and the block fills 5 to 7.
        std::memmove (history.data(), history.data() + blockLength, (size_t) (windowLength - blockLength) * sizeof (float));
        std::memcpy (history.data() + (windowLength - blockLength), block, (size_t) blockLength * sizeof (float));
    }
    else
    {
        // Only the end of a longer block fits: with a window of 4 and a block of 10, its samples 6
        // to 9 are kept.
        std::memcpy (history.data(), block + (blockLength - windowLength), (size_t) windowLength * sizeof (float));
    }
}

float* PluginWindowPool::Channel::takeWindow()
{
    if (freeWindows.empty() || windowStorage.get() == nullptr)
        return nullptr;

    auto* window = windowStorage.get() + freeWindows.back();
    freeWindows.pop_back();
    std::copy (history.begin(), history.end(), window);
    currentWindow = window;
    return window;
}

void PluginWindowPool::Channel::giveBack (const float* window)
{
    const auto* storage = windowStorage.get();

    // A padded length of 0 has to leave here, as the remainder below would divide by it.
    if (window == nullptr || storage == nullptr || paddedWindowLength == 0 || window < storage)
        return;

    const auto offset = window - storage;

    // A pointer that is not one of this channel's windows, or one more window than exists, would let
    // a later take write outside the storage or grow the list on the audio thread.
    if (offset >= (std::ptrdiff_t) windowCount * paddedWindowLength || offset % paddedWindowLength != 0
        || (int) freeWindows.size() >= windowCount)
        return;

    freeWindows.push_back ((int) offset);
}

void PluginWindowPool::prepare (int newWindowLength, int newBlockLength, int newWindowCount, int numChannels)
{
    newWindowLength = std::max (0, newWindowLength);
    newBlockLength = std::max (0, newBlockLength);
    newWindowCount = std::max (0, newWindowCount);
    numChannels = std::max (0, numChannels);

    // Compared after clamping, so a negative value counts as the 0 it was stored as.
    if (newWindowLength == windowLength && newBlockLength == blockLength && newWindowCount == windowCount
        && numChannels == (int) channels.size())
    {
        for (auto& channel : channels)
            channel->reset();

        return;
    }

    windowLength = newWindowLength;
    paddedWindowLength = padToMultipleOf32 (windowLength);
    blockLength = newBlockLength;
    windowCount = newWindowCount;

    channels.clear();
    channels.reserve ((size_t) numChannels);

    for (int i = 0; i < numChannels; ++i)
        channels.push_back (std::make_unique<Channel> (windowLength, paddedWindowLength, blockLength, windowCount));
}

float* PluginWindowPool::pushBlock (const float* block, int channel)
{
    auto& poolChannel = *channels[(size_t) channel];
    // The history moves on even when no window is free, so the next window taken is still up to
    // date.
    poolChannel.pushHistory (block);
    return poolChannel.takeWindow();
}

void PluginWindowPool::releaseWindow (const float* window, int channel)
{
    channels[(size_t) channel]->giveBack (window);
}
