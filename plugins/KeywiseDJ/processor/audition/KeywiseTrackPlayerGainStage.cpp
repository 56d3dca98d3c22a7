/*
 * Glides audio towards a gain in decibels and limits its peaks by looking a few blocks ahead.
 * Input fills a ring of blocks while the oldest block, already gain-adjusted, goes out in its
 * place. Whenever a block is full, its peak is measured and the block due out next is scaled
 * inside the ring, under a slope limit drawn from its own peak and the later ones. The current
 * gain carries over from block to block.
 */
#include "KeywiseTrackPlayerGainStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
// A block that would pass the ceiling by more than this is stepped down at once, not ramped.
constexpr float immediateStepDb = -0.01f;
}

KeywiseTrackPlayer::GainStage::GainStage() = default;

float* KeywiseTrackPlayer::GainStage::blockPointer (int channel, int ringBlock)
{
    return delayLine.getWritePointer (channel, ringBlock * blockSize);
}

void KeywiseTrackPlayer::GainStage::prepare (int channelsToUse, double sampleRate)
{
    // At 48000 Hz, 0.005 s is 3.75 blocks of 64, so 4 blocks and a delay of 256 samples. The
    // minimum of 1 gives the ring at least two blocks, so the one being written is never the one
    // being read.
    lookAheadBlocks = std::max (1, (int) std::ceil (sampleRate * lookAheadSeconds / blockSize));
    numChannels = std::max (1, channelsToUse);

    const int ringBlocks = lookAheadBlocks + 1;
    delayLine.setSize (numChannels, ringBlocks * blockSize, false, false, true);
    blockPeaks.assign ((size_t) ringBlocks, -infinity);
    channelRampStates.assign ((size_t) numChannels, {});
    runningPeakMaximum.prepare (lookAheadBlocks, 1);

    baseGain = 0.0f;
    pendingReduction = 0.0f;
    slopeLimit = infinity;
    rampSettings = {};
    rampSettings.mode = 1;
    rampSettings.limitMode = 0;
    rampSettings.downRampLength = (float) (0.1 * sampleRate);
    rampSettings.upRampLength = (float) (0.25 * sampleRate);
    rampSettings.sampleRate = (float) sampleRate;

    // Comes last because setSize may keep the old memory with its audio, which reset wipes.
    reset (0.0f);
}

void KeywiseTrackPlayer::GainStage::reset (float gainDb)
{
    delayLine.clear();
    std::fill (blockPeaks.begin(), blockPeaks.end(), -infinity);
    std::fill (channelRampStates.begin(), channelRampStates.end(), LoudnessRampProcessor::ChannelState {});
    currentGain = gainDb;
    writeBlock = 0;
    positionInBlock = 0;
}

void KeywiseTrackPlayer::GainStage::process (juce::AudioBuffer<float>& buffer, float targetGainDb)
{
    if (! isPrepared())
        return;

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    for (int channel = numChannels; channel < bufferChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    const int ringBlocks = lookAheadBlocks + 1;

    for (int offset = 0; offset < numSamples;)
    {
        // A run ends at the edge of the block or of the buffer: 100 samples from position 0 go as
        // 64 and 36, and the next call fills the other 28.
        const int n = std::min (blockSize - positionInBlock, numSamples - offset);
        // The oldest block of the ring, written lookAheadBlocks blocks ago and already gain-adjusted.
        const int readBlock = (writeBlock + 1) % ringBlocks;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* stored = blockPointer (channel, writeBlock) + positionInBlock;
            const auto* delayed = blockPointer (channel, readBlock) + positionInBlock;

            if (channel < bufferChannels)
            {
                auto* samples = buffer.getWritePointer (channel, offset);

                for (int j = 0; j < n; ++j)
                {
                    const auto input = samples[j];
                    samples[j] = delayed[j];
                    stored[j] = input;
                }
            }
            else
            {
                // A channel the buffer lacks carries silence, so it cannot sway the peaks.
                std::fill_n (stored, n, 0.0f);
            }
        }

        positionInBlock += n;
        offset += n;

        if (positionInBlock == blockSize)
            finishWriteBlock (targetGainDb);
    }
}

void KeywiseTrackPlayer::GainStage::finishWriteBlock (float targetGainDb)
{
    const int ringBlocks = lookAheadBlocks + 1;
    float peak = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = blockPointer (channel, writeBlock);

        for (int j = 0; j < blockSize; ++j)
            peak = std::max (peak, std::abs (samples[j]));
    }

    // A peak of 0.5 becomes about -6.02 dB. It is measured before any gain, so computeBlockGain
    // adds the gain itself.
    blockPeaks[(size_t) writeBlock] = peak > 0.0f ? 20.0f * std::log10 (peak) : -infinity;

    // The block read next: after this one advances, it is the oldest in the ring.
    computeBlockGain ((writeBlock + 2) % ringBlocks, targetGainDb);

    writeBlock = (writeBlock + 1) % ringBlocks;
    positionInBlock = 0;
}

void KeywiseTrackPlayer::GainStage::computeBlockGain (int ringBlock, float targetGainDb)
{
    const int ringBlocks = lookAheadBlocks + 1;

    slopeLimit = infinity;
    pendingReduction = 0.0f;
    baseGain = currentGain;
    runningPeakMaximum.reset (1);

    // From this block to the one just written: the slope that brings each to the ceiling in time.
    for (int i = 0; i < lookAheadBlocks; ++i)
    {
        runningPeakMaximum.pushMaximum (blockPeaks[(size_t) ((ringBlock + i) % ringBlocks)], 0);
        const auto peak = runningPeakMaximum.getExtremum (0);
        // Headroom in dB, negative above the ceiling: a peak of -3 dBFS at a gain of 6 dB gives
        // -3.11. Silence gives plus infinity and so sets no limit.
        auto change = ceilingDb - (peak + baseGain);

        if (i == 0)
        {
            if (change < immediateStepDb)
            {
                // This block plays next, which leaves no time to ramp, so the whole excess comes
                // off its starting gain. The later blocks are weighed again on the next call.
                pendingReduction = std::min (pendingReduction, change);

                if (slopeLimit > 0.0f)
                    slopeLimit = 0.0f;

                break;
            }

            change /= (float) blockSize;
        }
        else
        {
            // Block i starts i blocks from here, so the change is spread over that distance: -3.11
            // dB two blocks ahead is about -0.0243 dB per sample.
            change /= (float) std::max (blockSize, blockSize * i);
        }

        slopeLimit = std::min (slopeLimit, change);
    }

    currentGain += pendingReduction;

    // Every channel starts from the same gain; the last one's end gain carries on.
    const auto startGain = currentGain;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // A copy for each channel, because rampBlock hands the end gain back through it; otherwise
        // the second channel would start where the first ended.
        auto gain = startGain;
        auto target = targetGainDb;
        auto* samples = blockPointer (channel, ringBlock);
        rampProcessor.rampBlock (channelRampStates[(size_t) channel], samples, samples, gain, target,
                                 slopeLimit, sampleCounter, rampSettings);
        currentGain = gain;
    }

    sampleCounter += blockSize;
}
