#pragma once

#include "KeywiseTrackPlayer.h"
#include "LoudnessRampProcessor.h"
#include "PluginRunningExtremum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The last stage of audition: glides every block towards the audition gain (in dB) and keeps the
    output under a ceiling of -0.11 dBFS with a look-ahead limiter. The audio is delayed by a few
    64-sample blocks so that each block's peak is known before it is played. Audio thread only;
    preparing must not run while a block is processed.
*/
class KeywiseTrackPlayer::GainStage
{
public:
    static constexpr int blockSize = LoudnessRampProcessor::blockSize;
    static constexpr double lookAheadSeconds = 0.005;
    static constexpr float ceilingDb = -0.11f;

    GainStage();

    /** Sizes everything for a stream of this many channels (at least 1) at this rate, then resets
        to 0 dB. Allocates; the delay line keeps its memory when its size is unchanged. */
    void prepare (int numChannels, double sampleRate);

    /** Empties the delay line and jumps to gainDb without a ramp. */
    void reset (float gainDb);

    /** Delays the buffer by the look-ahead and glides it towards targetGainDb in place. Channels
        beyond the prepared count are cleared. Does nothing before prepare. */
    void process (juce::AudioBuffer<float>& buffer, float targetGainDb);

    int getLookAheadBlocks() const noexcept { return lookAheadBlocks; }
    int getLatencySamples() const noexcept { return lookAheadBlocks * blockSize; }
    float getCurrentGainDecibels() const noexcept { return currentGain; }
    bool isPrepared() const noexcept { return numChannels > 0; }

private:
    void finishWriteBlock (float targetGainDb);
    void computeBlockGain (int ringBlock, float targetGainDb);
    float* blockPointer (int channel, int ringBlock);

    juce::AudioBuffer<float> delayLine; // numChannels x (lookAheadBlocks + 1) x 64, a ring of blocks
    std::vector<float> blockPeaks;      // dBFS per ring block, minus infinity for silence
    std::vector<LoudnessRampProcessor::ChannelState> channelRampStates;
    LoudnessRampProcessor::Settings rampSettings;
    PluginRunningExtremum runningPeakMaximum { PluginRunningExtremum::Form::maximum };
    float baseGain = 0.0f;
    float pendingReduction = 0.0f;
    float slopeLimit = 0.0f;
    LoudnessRampProcessor rampProcessor;
    int lookAheadBlocks = 1;
    int numChannels = 0;
    int writeBlock = 0;
    int positionInBlock = 0;
    float currentGain = 0.0f;
    double sampleCounter = 0.0;
};
