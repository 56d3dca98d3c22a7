#pragma once

#include "KeywiseWeightingFilter.h"

#include <array>
#include <cstdint>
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
    std::vector<double> weighted;   // the weighted samples of one call of the filter
    // Per channel, the sums of squares of the four gating blocks the current step belongs to: slot
    // k mod 4 holds the block that closes at the end of step k, each summed from its first frame.
    std::vector<double> openBlocks;
    uint32_t stepFramesLeft = 0;    // until the current step ends
    uint64_t completedSteps = 0;
    std::array<uint32_t, numHistogramBins> histogram {};
    uint32_t gatedBlockCount = 0;
};
