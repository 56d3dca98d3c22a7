#pragma once

#include "KeywiseWeightingFilter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

/** The core of the weighted level meter: the gated integrated loudness of ITU-R BS.1770 over all
    channels of one signal, from 400 ms gating blocks every 100 ms. Block energies are counted in a
    histogram of 0.1 LU bins from -70 LUFS up, so memory stays the same for a signal of any length;
    every block counts at the centre energy of its bin.
*/
class KeywiseLoudnessState
{
public:
    /** Where a channel sits, which sets its weight in the block energy. */
    enum class ChannelRole
    {
        ignored,
        left,
        right,
        centre,
        leftSurround,
        rightSurround
    };

    static constexpr int numHistogramBins = 1000;

    /** A new state with the default channel roles and weighting 0 (K-weighting); null for channels
        outside 1..64, a rate outside 16..2822400 Hz or when memory runs out. */
    static KeywiseLoudnessState* create (uint32_t channels, uint32_t sampleRate);

    /** Releases a state made by create; accepts null. */
    static void destroy (KeywiseLoudnessState* state) noexcept;

    /** Feeds interleaved frames, each sample divided by scale before weighting. */
    void addFrames (const float* samples, int64_t frames, double scale) noexcept;

    /** Feeds frames held one channel to an array (channelData[c][i]), as addFrames would the same
        frames interleaved, without interleaving them first. */
    void addPlanarFrames (const float* const* channelData, int64_t frames, double scale) noexcept;

    /** addPlanarFrames, calling perFrame (i) for every frame i (0 .. frames - 1) in order: inside
        the weighting filter's loop where the first two channels go through the K-weighting
        together (so that a caller's recursion overlaps the filter's), else after each step's part
        of the frames is filtered. */
    template <typename PerFrame>
    void addPlanarFrames (const float* const* channelData, int64_t frames, double scale, PerFrame&& perFrame) noexcept;

    /** The gated integrated loudness in LUFS; minus infinity when no block passes the gates. */
    void integratedLoudness (double& out) const noexcept;

    uint32_t getGatedBlockCount() const noexcept { return gatedBlockCount; }

    /** Selects which of the five weighting filters processes the input; false (and unchanged)
        outside 0..4. */
    bool setWeightingIndex (int index) noexcept;
    int getWeightingIndex() const noexcept { return weightingIndex; }

    uint32_t getNumChannels() const noexcept { return channels; }
    uint32_t getSampleRate() const noexcept { return sampleRate; }
    uint32_t getStepFrames() const noexcept { return stepFrames; }
    ChannelRole getChannelRole (uint32_t channel) const noexcept;

    /** The weight a role gives its channel's energy: 0 for ignored, 1.41 for the surrounds, else 1. */
    static double getRoleWeight (ChannelRole role) noexcept;

    /** The role of a channel under the defaults for a channel count. */
    static ChannelRole getDefaultChannelRole (int channel, int channelCount) noexcept;

private:
    KeywiseLoudnessState() = default;

    void closeGatingBlock() noexcept;
    // Filters the frames of channels first and first + 1 (first even) from done on into the open
    // blocks; returns false, doing nothing, unless they go through the K-weighting together.
    template <typename PerFrame>
    bool addPairSquares (const float* const* channelData, uint32_t first, int64_t done, int count, double scale,
                         PerFrame&& perFrame) noexcept;
    void addPairFrames (const float* const* channelData, uint32_t first, int64_t done, int count, double scale) noexcept;
    void addLastFrames (const float* const* channelData, int64_t done, int count, double scale) noexcept;
    void finishStepPart (int frames) noexcept;

    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    int weightingIndex = KeywiseLevelContour::kWeighting;
    std::vector<ChannelRole> channelRoles;
    std::array<KeywiseWeightingFilter, 5> weightingFilters;
    // channel c's weighted sample i at weightedFrames[c * channelStride + i * frameStride], for the
    // channels firstChannel .. endChannel - 1
    void addToOpenBlocks (const double* weightedFrames, size_t channelStride, size_t frameStride, int frames,
                          uint32_t firstChannel, uint32_t endChannel) noexcept;

    uint32_t stepFrames = 0;
    std::vector<double> weighted; // the weighted samples of one call of the filter
    // Per channel, the sums of squares of the four gating blocks the current step belongs to: slot
    // k mod 4 holds the block that closes at the end of step k, each summed from its first frame.
    std::vector<double> openBlocks;
    uint32_t stepFramesLeft = 0; // until the current step ends
    uint64_t completedSteps = 0;
    std::array<uint32_t, numHistogramBins> histogram {};
    uint32_t gatedBlockCount = 0;
};

//==============================================================================
template <typename PerFrame>
inline __attribute__ ((always_inline)) bool KeywiseLoudnessState::addPairSquares (const float* const* channelData, uint32_t first, int64_t done, int count,
                                                                                  double scale, PerFrame&& perFrame) noexcept
{
    auto* kWeighting = weightingFilters[(size_t) weightingIndex].getKWeighting();

    if (kWeighting == nullptr || channelRoles[first] == ChannelRole::ignored || channelRoles[first + 1] == ChannelRole::ignored)
        return false;

    kWeighting->processChannelPairSquares ((int) first, channelData[first] + done, channelData[first + 1] + done, count, scale,
                                           openBlocks.data() + first * 4, openBlocks.data() + (first + 1) * 4,
                                           std::forward<PerFrame> (perFrame));
    return true;
}

template <typename PerFrame>
inline __attribute__ ((always_inline)) void KeywiseLoudnessState::addPlanarFrames (const float* const* channelData, int64_t frames, double scale,
                                                                                   PerFrame&& perFrame) noexcept
{
    if (channelData == nullptr)
        return;

    int64_t done = 0;

    while (done < frames)
    {
        // Never more than one step at a time, so that each step starts the block that will close
        // three steps later. Pairs go through the filter together, which gives every channel the
        // same samples as from interleaved frames; under K-weighting the squares go into the open
        // blocks as the filter runs, otherwise the weighted samples go one channel after another
        // into weighted.
        const int count = (int) std::min (frames - done, (int64_t) stepFramesLeft);
        bool called = false;

        for (uint32_t c = 0; c + 1 < channels; c += 2)
        {
            const bool squared = c == 0 ? addPairSquares (channelData, c, done, count, scale, [&] (int i) { perFrame (done + i); })
                                        : addPairSquares (channelData, c, done, count, scale, [] (int) {});

            if (c == 0)
                called = squared;

            if (! squared)
                addPairFrames (channelData, c, done, count, scale);
        }

        if (channels % 2 != 0)
            addLastFrames (channelData, done, count, scale);

        if (! called)
            for (int i = 0; i < count; ++i)
                perFrame (done + i);

        done += count;
        finishStepPart (count);
    }
}
