#pragma once

#include "PluginAlignedArray.h"

#include <memory>
#include <vector>

// Per-channel sliding history of the latest samples and a fixed set of 64-byte-aligned windows into
// which snapshots of that history are copied. A window stays unchanged until it is given back, however
// many blocks are pushed meanwhile. Only prepare allocates.

class PluginWindowPool
{
public:
    // Rebuilds every channel; with the same four values the storage is kept and the channels are only
    // reset.
    void prepare (int windowLength, int blockLength, int windowCount, int numChannels);

    // Moves the block (blockLength samples, or none to clear the history) into the channel's history
    // and copies the history into a free window, which is returned; null when no window is free.
    float* pushBlock (const float* block, int channel);

    // Puts a window taken from this channel back on its free list.
    void releaseWindow (const float* window, int channel);

    int getWindowLength() const { return windowLength; }
    int getPaddedWindowLength() const { return paddedWindowLength; }
    int getBlockLength() const { return blockLength; }
    int getWindowCount() const { return windowCount; }
    int getNumChannels() const { return (int) channels.size(); }

    class Channel
    {
    public:
        Channel (int windowLength, int paddedWindowLength, int blockLength, int windowCount);

        Channel (const Channel&) = delete;
        Channel& operator= (const Channel&) = delete;

        void reset();
        void pushHistory (const float* block);
        float* takeWindow();
        void giveBack (const float* window);

        float* getCurrentWindow() const { return currentWindow; }

    private:
        int windowLength;
        int paddedWindowLength;
        int blockLength;
        int windowCount;
        PluginAlignedArray<float> windowStorage;
        std::vector<float> history;   // oldest first
        std::vector<int> freeWindows; // offsets into the storage, in floats
        float* currentWindow = nullptr;
    };

private:
    int windowLength = 0;
    int paddedWindowLength = 0;
    int blockLength = 0;
    int windowCount = 0;
    std::vector<std::unique_ptr<Channel>> channels;
};
