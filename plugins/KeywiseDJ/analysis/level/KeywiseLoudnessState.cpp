/*
 * Measures loudness by weighting samples, summing their squares into overlapping blocks and
 * keeping just a histogram of block energies. Both feeding paths cut the input at step ends, run
 * it through the selected filter, add the squares to openBlocks and call finishStepPart. That
 * closes a block once four steps are complete, and closeGatingBlock counts it if it clears the
 * absolute gate. integratedLoudness reads the histogram alone, so asking for it between feeding
 * calls disturbs nothing.
 */
#include "KeywiseLoudnessState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
constexpr uint32_t maxChannels = 64;
constexpr uint32_t minSampleRate = 16;
constexpr uint32_t maxSampleRate = 2822400;

// BS.1770 defines loudness as -0.691 + 10 log10 of the weighted mean square; the offset cancels
// the K-weighting's gain at 1 kHz.
constexpr double loudnessOffset = 0.691;

constexpr double relativeGate = 0.1; // 10 LU below the mean of the counted blocks

constexpr int binCount = KeywiseLoudnessState::numHistogramBins;

// B(i), the lower boundary of bin i (B(binCount) closes the last bin), and C(i), its centre.
struct HistogramTables
{
    HistogramTables()
    {
        // Turns i / 10 - 70 LUFS back into an energy: bin 470 starts at -23.0 LUFS, has its centre
        // at -22.95, and the last bin ends at 30.0.
        for (int i = 0; i <= binCount; ++i)
            lower[(size_t) i] = std::pow (10.0, ((double) i / 10.0 - 70.0 + loudnessOffset) / 10.0);

        for (int i = 0; i < binCount; ++i)
            centre[(size_t) i] = std::pow (10.0, ((double) i / 10.0 - 69.95 + loudnessOffset) / 10.0);
    }

    std::array<double, binCount + 1> lower;
    std::array<double, binCount> centre;
};

// Built once, before the first state, and only read afterwards by every thread.
const HistogramTables& getTables()
{
    static const HistogramTables tables;
    return tables;
}

// Halves the range until one bin is left, about ten rounds for 1000 bins. The outer boundaries are
// not tested: an energy above the range lands in the last bin, and one below it would land in bin
// 0, so callers compare with lower[0] first.
int findBin (const HistogramTables& tables, double z) noexcept
{
    int low = 0, high = binCount;

    while (high - low != 1)
    {
        const int mid = (low + high) / 2;

        if (z >= tables.lower[(size_t) mid])
            low = mid;
        else
            high = mid;
    }

    return low;
}
}

KeywiseLoudnessState* KeywiseLoudnessState::create (uint32_t numChannels, uint32_t rate)
{
    if (numChannels < 1 || numChannels > maxChannels || rate < minSampleRate || rate > maxSampleRate)
        return nullptr;

    // Builds the tables now, so that the first closing block does not have to work out some 2000
    // powers while audio is being fed.
    getTables();

    auto* state = new (std::nothrow) KeywiseLoudnessState();

    if (state == nullptr)
        return nullptr;

    bool built = false;

    try
    {
        state->channels = numChannels;
        state->sampleRate = rate;
        // Rounds a tenth of a second to whole frames: 44100 gives 4410, 11025 gives 1103. The
        // lowest rate, 16, still gives 2, so a step is never empty.
        state->stepFrames = (rate + 5) / 10;
        // Room for one whole step of all channels, which is enough because no filter call goes
        // past the end of a step.
        state->weighted.assign ((size_t) state->stepFrames * numChannels, 0.0);
        state->openBlocks.assign ((size_t) numChannels * 4, 0.0);
        state->stepFramesLeft = state->stepFrames;

        state->channelRoles.resize (numChannels);

        for (uint32_t c = 0; c < numChannels; ++c)
            state->channelRoles[c] = getDefaultChannelRole ((int) c, (int) numChannels);

        built = true;

        // One filter that cannot be prepared fails the whole state, so a later setWeightingIndex
        // never selects an unprepared one.
        for (int kind = 0; kind < (int) state->weightingFilters.size(); ++kind)
            built = state->weightingFilters[(size_t) kind].prepare ((int) numChannels, (double) rate, kind) && built;
    }
    catch (const std::bad_alloc&)
    {
        built = false;
    }

    if (! built)
    {
        delete state;
        return nullptr;
    }

    return state;
}

void KeywiseLoudnessState::destroy (KeywiseLoudnessState* state) noexcept
{
    delete state;
}

bool KeywiseLoudnessState::setWeightingIndex (int index) noexcept
{
    if (index < 0 || index >= (int) weightingFilters.size())
        return false;

    // Open blocks and histogram are kept, so a change in mid-signal puts blocks of both weightings
    // into one reading.
    weightingIndex = index;
    return true;
}

KeywiseLoudnessState::ChannelRole KeywiseLoudnessState::getChannelRole (uint32_t channel) const noexcept
{
    return channel < channelRoles.size() ? channelRoles[channel] : ChannelRole::ignored;
}

double KeywiseLoudnessState::getRoleWeight (ChannelRole role) noexcept
{
    switch (role)
    {
        case ChannelRole::ignored: return 0.0;
        case ChannelRole::leftSurround:
        case ChannelRole::rightSurround: return 1.41;
        default: return 1.0;
    }
}

KeywiseLoudnessState::ChannelRole KeywiseLoudnessState::getDefaultChannelRole (int channel, int channelCount) noexcept
{
    static constexpr ChannelRole quad[] { ChannelRole::left, ChannelRole::right, ChannelRole::leftSurround, ChannelRole::rightSurround };
    static constexpr ChannelRole five[] { ChannelRole::left, ChannelRole::right, ChannelRole::centre, ChannelRole::leftSurround, ChannelRole::rightSurround };
    static constexpr ChannelRole other[] { ChannelRole::left, ChannelRole::right, ChannelRole::centre, ChannelRole::ignored, ChannelRole::leftSurround, ChannelRole::rightSurround };

    if (channel < 0 || channel >= channelCount)
        return ChannelRole::ignored;

    // Four and five channels have layouts of their own; every other count uses the six-channel
    // order, cut short or padded with ignored channels. Channel 3 is thus a surround among four or
    // five channels, but is ignored among six.
    if (channelCount == 4)
        return quad[channel];

    if (channelCount == 5)
        return five[channel];

    return channel < 6 ? other[channel] : ChannelRole::ignored;
}

void KeywiseLoudnessState::addFrames (const float* samples, int64_t frames, double scale) noexcept
{
    if (samples == nullptr)
        return;

    auto& filter = weightingFilters[(size_t) weightingIndex];

    while (frames > 0)
    {
        // Never more than one step at a time, so that each step starts the block that will close
        // three steps later.
        const int count = (int) std::min (frames, (int64_t) stepFramesLeft);
        filter.processInterleaved (samples, weighted.data(), count, scale);
        addToOpenBlocks (weighted.data(), 1, channels, count, 0, channels);
        samples += (size_t) count * channels;
        frames -= count;
        finishStepPart (count);
    }
}

void KeywiseLoudnessState::addPlanarFrames (const float* const* channelData, int64_t frames, double scale) noexcept
{
    addPlanarFrames (channelData, frames, scale, [] (int64_t) {});
}

// The path for a pair that addPairSquares turned down. Each channel's weighted samples start at c
// * stepFrames, however small count is, hence the channel stride of stepFrames and frame stride of
// 1.
void KeywiseLoudnessState::addPairFrames (const float* const* channelData, uint32_t c, int64_t done, int count, double scale) noexcept
{
    weightingFilters[(size_t) weightingIndex].processChannelPair ((int) c, channelData[c] + done, channelData[c + 1] + done,
                                                                  weighted.data() + c * stepFrames,
                                                                  weighted.data() + (c + 1) * stepFrames, count, scale);
    addToOpenBlocks (weighted.data(), stepFrames, 1, count, c, c + 2);
}

void KeywiseLoudnessState::addLastFrames (const float* const* channelData, int64_t done, int count, double scale) noexcept
{
    // With an odd channel count the last channel has no partner; for mono it is channel 0.
    const uint32_t c = channels - 1;
    weightingFilters[(size_t) weightingIndex].processChannel ((int) c, channelData[c] + done, weighted.data() + c * stepFrames,
                                                              count, scale);
    addToOpenBlocks (weighted.data(), stepFrames, 1, count, c, c + 1);
}

void KeywiseLoudnessState::finishStepPart (int frames) noexcept
{
    stepFramesLeft -= (uint32_t) frames;

    if (stepFramesLeft > 0)
        return;

    // The first block closes after four steps, then one every step.
    if (completedSteps >= 3)
        closeGatingBlock();

    // Must follow closeGatingBlock, which takes its slot from the number of the step just ended.
    ++completedSteps;
    stepFramesLeft = stepFrames;

    // Clears the slot of the step just ended, for the block that starts now. After step 3 closes
    // slot 3, completedSteps is 4 and (4 + 3) % 4 is 3 again, which then gathers steps 4 to 7. The
    // first three steps clear their slots uncounted, as those blocks never had four steps.
    for (uint32_t c = 0; c < channels; ++c)
        openBlocks[c * 4 + (size_t) ((completedSteps + 3) % 4)] = 0.0;
}

void KeywiseLoudnessState::addToOpenBlocks (const double* weightedFrames, size_t channelStride, size_t frameStride,
                                            int frames, uint32_t firstChannel, uint32_t endChannel) noexcept
{
    // Each frame's square goes into all four open blocks, so that every block is still the sum of
    // its own frames' squares in time order, as if summed on its own when it closes, while each
    // frame is squared once instead of four times.
    typedef double Pair __attribute__ ((vector_size (16)));

    for (uint32_t c = firstChannel; c < endChannel; ++c)
    {
        if (channelRoles[c] == ChannelRole::ignored)
            continue;

        // low holds slots 0 and 1, high slots 2 and 3; adding the scalar square adds it to both
        // halves. They are copied in and out by memcpy, so openBlocks need not be aligned for
        // vectors.
        Pair low, high;
        std::memcpy (&low, openBlocks.data() + c * 4, sizeof (low));
        std::memcpy (&high, openBlocks.data() + c * 4 + 2, sizeof (high));
        const double* sample = weightedFrames + c * channelStride;

        for (int t = 0; t < frames; ++t, sample += frameStride)
        {
            const auto square = *sample * *sample;
            low = low + square;
            high = high + square;
        }

        std::memcpy (openBlocks.data() + c * 4, &low, sizeof (low));
        std::memcpy (openBlocks.data() + c * 4 + 2, &high, sizeof (high));
    }
}

// Turns the finished slot into a mean square over four steps, summed over channels by role weight.
// Two front channels at 0.005 each give z = 0.01, which is -20.691 LUFS and falls into bin 493.
void KeywiseLoudnessState::closeGatingBlock() noexcept
{
    const int64_t blockFrames = 4 * (int64_t) stepFrames;
    const auto slot = (size_t) (completedSteps % 4);
    double total = 0.0;

    for (uint32_t c = 0; c < channels; ++c)
        if (channelRoles[c] != ChannelRole::ignored)
            total += openBlocks[c * 4 + slot] * getRoleWeight (channelRoles[c]);

    const double z = total / (double) blockFrames;
    const auto& tables = getTables();

    // The absolute gate at -70 LUFS. A quieter block leaves no trace, and a NaN energy fails the
    // comparison too.
    if (z >= tables.lower[0])
    {
        ++histogram[(size_t) findBin (tables, z)];
        ++gatedBlockCount;
    }
}

void KeywiseLoudnessState::integratedLoudness (double& out) const noexcept
{
    const auto& tables = getTables();
    const auto minusInfinity = -std::numeric_limits<double>::infinity();
    double blocks = 0.0, energy = 0.0;

    for (int i = 0; i < binCount; ++i)
    {
        blocks += histogram[(size_t) i];
        energy += histogram[(size_t) i] * tables.centre[(size_t) i];
    }

    // Silence or too short a signal: there is no mean to gate against, and dividing would give
    // NaN.
    if (blocks == 0.0)
    {
        out = minusInfinity;
        return;
    }

    const double threshold = energy / blocks * relativeGate;
    int start = 0;

    // A threshold below the first boundary removes nothing more, so counting starts at bin 0.
    if (threshold >= tables.lower[0])
    {
        start = findBin (tables, threshold);

        // A bin counts as a whole, judged by its centre. With equal counts in bins 470 and 300,
        // the mean is about -25.87 LUFS and the threshold -35.87, inside bin 341 and below its
        // centre, so start stays 341, bin 300 drops out and the result is -22.95.
        if (threshold > tables.centre[(size_t) start])
            ++start;
    }

    double gatedBlocks = 0.0, gatedEnergy = 0.0;

    for (int i = start; i < binCount; ++i)
    {
        gatedBlocks += histogram[(size_t) i];
        gatedEnergy += histogram[(size_t) i] * tables.centre[(size_t) i];
    }

    out = gatedBlocks == 0.0 ? minusInfinity : 10.0 * std::log10 (gatedEnergy / gatedBlocks) - loudnessOffset;
}
