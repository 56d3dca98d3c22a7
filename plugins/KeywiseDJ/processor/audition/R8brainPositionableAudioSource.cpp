#include "R8brainPositionableAudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A refill pulls at least this much input, so that short device blocks do not mean many small
// reads of the inner source.
constexpr int minimumInputBlock = 2048;
}

R8brainPositionableAudioSource::R8brainPositionableAudioSource (juce::PositionableAudioSource* innerToUse,
                                                                double inputRateToUse, int channelsToUse)
    : inputRate (inputRateToUse),
      channels (std::max (1, channelsToUse)),
      inner (innerToUse),
      position (innerToUse->getNextReadPosition()),
      looping (innerToUse->isLooping())
{
}

R8brainPositionableAudioSource::~R8brainPositionableAudioSource() = default;

void R8brainPositionableAudioSource::prepareToPlay (int blockSize, double newOutputRate)
{
    const std::lock_guard<std::mutex> guard (lock);

    outputRate = newOutputRate;
    const auto ratio = outputRate > 0.0 ? inputRate / outputRate : 1.0;
    inputBlock = (int) std::max ((double) minimumInputBlock,
                                 std::ceil (std::max (minimumInputBlock, blockSize) * ratio));

    inner->prepareToPlay (inputBlock, inputRate);
    resamplers.clear();
    prepared = true;

    // The reset below builds each converter.
    if (ratesDiffer())
        for (int channel = 0; channel < channels; ++channel)
            resamplers.push_back (std::make_unique<KeywiseResampler>());

    if (isConvertingLocked())
    {
        inputBuffer.setSize (channels, inputBlock);
        conversionBuffers.assign ((size_t) channels, std::vector<double> ((size_t) inputBlock));
        pending.assign ((size_t) channels, {});
    }
    else
    {
        inputBuffer.setSize (0, 0);
        conversionBuffers.clear();
        pending.clear();
    }

    resetLocked();
}

void R8brainPositionableAudioSource::releaseResources()
{
    const std::lock_guard<std::mutex> guard (lock);

    inner->releaseResources();
    resamplers.clear();
    inputBuffer.setSize (0, 0);
    conversionBuffers.clear();
    pending.clear();
    inputBlock = 0;
    prepared = false;
}

void R8brainPositionableAudioSource::resetLocked()
{
    // A fresh converter per channel: soxr keeps no history across a seek that it could be told to drop.
    for (auto& resampler : resamplers)
    {
        const auto error = resampler->prepare (inputRate, outputRate, inputBlock);

        if (error.isNotEmpty())
        {
            // Unconverted audio would play at the wrong speed: stay silent instead.
            DBG ("Audition resampler: " + error);
            resamplers.clear();
            prepared = false;
            break;
        }
    }

    for (auto& channelPending : pending)
        channelPending = {};

    inputFed = 0;
    outputProduced = 0;
    outputDelivered = 0;

    if (ratesDiffer())
        inner->setNextReadPosition ((juce::int64) std::llround ((double) position * inputRate / outputRate));
    else
        inner->setNextReadPosition (position);
}

bool R8brainPositionableAudioSource::ratesDiffer() const
{
    return outputRate > 0.0 && outputRate != inputRate && inputRate > 0.0 && std::isfinite (inputRate);
}

juce::int64 R8brainPositionableAudioSource::getTotalLengthLocked() const
{
    const auto length = inner->getTotalLength();

    if (ratesDiffer())
        return (juce::int64) std::llround ((double) length * outputRate / inputRate);

    return length;
}

void R8brainPositionableAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    const std::lock_guard<std::mutex> guard (lock);

    if (! prepared)
    {
        info.clearActiveBufferRegion();
    }
    else if (! isConvertingLocked())
    {
        inner->getNextAudioBlock (info);

        for (int channel = channels; channel < info.buffer->getNumChannels(); ++channel)
            info.buffer->clear (channel, info.startSample, info.numSamples);
    }
    else
    {
        info.clearActiveBufferRegion();

        const auto remaining = getTotalLengthLocked() - position;
        const int wanted = looping ? info.numSamples
                                   : (int) std::max ((juce::int64) 0, std::min ((juce::int64) info.numSamples, remaining));

        for (int delivered = 0; delivered < wanted;)
        {
            if (! pending.empty() && pending.front().count > 0)
                takePending (info, delivered, wanted);
            else if (! refill (wanted - delivered))
                break; // a failed conversion leaves the rest of the block silent
        }
    }

    position += info.numSamples;
}

void R8brainPositionableAudioSource::takePending (const juce::AudioSourceChannelInfo& info, int& delivered, int wanted)
{
    const int k = std::min (pending.front().count, wanted - delivered);
    const int written = std::min (info.buffer->getNumChannels(), channels);

    for (int channel = 0; channel < written; ++channel)
    {
        const auto* source = pending[(size_t) channel].samples + pending[(size_t) channel].readPosition;
        auto* destination = info.buffer->getWritePointer (channel, info.startSample + delivered);

        for (int j = 0; j < k; ++j)
            destination[j] = (float) source[j];
    }

    for (auto& channelPending : pending)
    {
        channelPending.readPosition += k;
        channelPending.count -= k;
    }

    delivered += k;
    outputDelivered += k;
}

bool R8brainPositionableAudioSource::refill (int stillWanted)
{
    // soxr releases output a transform block at a time and holds back what its filter still needs;
    // that held-back output (fed x ratio - produced) is its delay. Asking for the wanted output plus
    // the delay roughly doubles the input held back per refill until a block comes out, so a pull
    // takes a few refills of at most one input block, never one sample at a time.
    const auto ratio = outputRate / inputRate;
    const auto delay = std::max (0.0, (double) inputFed * ratio - (double) outputProduced);
    const auto needed = std::ceil (((double) stillWanted + delay) / ratio);
    const int inputs = (int) std::clamp (needed, 1.0, (double) inputBlock);

    inputBuffer.clear (0, inputs);
    inner->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, inputs));

    int produced = std::numeric_limits<int>::max();

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* floats = inputBuffer.getReadPointer (channel);
        auto& doubles = conversionBuffers[(size_t) channel];
        std::copy_n (floats, inputs, doubles.begin());

        auto& resampler = *resamplers[(size_t) channel];
        const int count = resampler.process (doubles.data(), inputs);

        if (count < 0)
            return false;

        pending[(size_t) channel] = { resampler.getOutput(), 0, count };
        produced = std::min (produced, count);
    }

    // Every channel gets the same input counts, so their output counts agree.
    for (auto& channelPending : pending)
        channelPending.count = produced;

    inputFed += inputs;
    outputProduced += produced;
    return true;
}

void R8brainPositionableAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const std::lock_guard<std::mutex> guard (lock);
    position = std::max ((juce::int64) 0, newPosition);
    resetLocked();
}

juce::int64 R8brainPositionableAudioSource::getNextReadPosition() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return position;
}

juce::int64 R8brainPositionableAudioSource::getTotalLength() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return getTotalLengthLocked();
}

bool R8brainPositionableAudioSource::isLooping() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return looping;
}

void R8brainPositionableAudioSource::setLooping (bool shouldLoop)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (shouldLoop == looping)
        return;

    looping = shouldLoop;
    inner->setLooping (shouldLoop);
    resetLocked();
}

int R8brainPositionableAudioSource::getInputBlockSize() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return inputBlock;
}

bool R8brainPositionableAudioSource::isConverting() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return isConvertingLocked();
}
