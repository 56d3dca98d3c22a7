/*
 * Feeds audio blocks to a loudness state and hands out its integrated reading. prepare must come
 * first; from then on blocks enter by processChannel or processBlock, and the reading is worked
 * out when getIntegratedLoudness asks for it. Without a state, blocks are dropped and the reading
 * stays at minus infinity.
 */
#include "KeywiseLoudnessMeter.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

void KeywiseLoudnessMeter::prepare (int channels, double rate)
{
    reset();
    channelCount = channels;
    sampleRate = rate;

    // The core takes the rate in whole hertz; anything it cannot hold leaves the meter without a state.
    if (channels >= 1 && std::isfinite (rate) && rate >= 0.0 && rate < 4294967296.0)
        state.reset (KeywiseLoudnessState::create ((uint32_t) channels, (uint32_t) rate));

    // Each prepare goes back to K-weighting; the choice reaches the state with the next block.
    weightingIndex = KeywiseLevelContour::kWeighting;
    weightingPending = true;
}

void KeywiseLoudnessMeter::reset()
{
    state.reset();
    integratedReading = minusInfinity;
    // A later state may get the same address and reach the same block count, so the cache must be
    // invalidated here.
    cache = {};
}

void KeywiseLoudnessMeter::processChannel (int channel, const float* samples, int frames)
{
    if (frames < 1 || samples == nullptr || state == nullptr || channel < 0 || channel >= channelCount)
        return;

    if (weightingPending)
    {
        state->setWeightingIndex (weightingIndex);
        weightingPending = false;
    }

    const size_t needed = (size_t) channelCount * (size_t) frames;

    if (interleaveBuffer.size() < needed)
        interleaveBuffer.resize (needed, 0.0f);

    // Sample k of a channel lands at k * channelCount + channel: 1, 3, 5 for channel 1 of two.
    float* destination = interleaveBuffer.data() + channel;

    for (int k = 0; k < frames; ++k, destination += channelCount)
        *destination = samples[k];

    // Earlier channels only fill the buffer; the last one releases the block.
    if (channel != channelCount - 1)
        return;

    state->addFrames (interleaveBuffer.data(), frames, 1.0);
}

void KeywiseLoudnessMeter::processBlock (const float* const* channelData, int frames)
{
    if (! startBlock (channelData, frames))
        return;

    state->addPlanarFrames (channelData, frames, 1.0);
}

bool KeywiseLoudnessMeter::startBlock (const float* const* channelData, int frames)
{
    if (frames < 1 || channelData == nullptr || state == nullptr)
        return false;

    if (weightingPending)
    {
        state->setWeightingIndex (weightingIndex);
        weightingPending = false;
    }

    return true;
}

float KeywiseLoudnessMeter::getIntegratedLoudness() const noexcept
{
    if (state != nullptr)
        refreshReading();

    return integratedReading;
}

void KeywiseLoudnessMeter::refreshReading() const noexcept
{
    const auto count = state->getGatedBlockCount();

    // The histogram changes only when gatedBlockCount does, so an equal count means an equal
    // loudness.
    if (! (cache.valid && cache.state == state.get() && cache.gatedBlockCount == count))
    {
        double loudness = 0.0;
        state->integratedLoudness (loudness);
        cache.value = std::isfinite (loudness) ? (float) loudness : minusInfinity;
        cache.state = state.get();
        cache.gatedBlockCount = count;
        cache.valid = true;
    }

    integratedReading = cache.value;
}
