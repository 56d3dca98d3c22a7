#pragma once

#include "KeywiseLoudnessState.h"

#include <limits>
#include <memory>
#include <vector>

/** The weighted level meter that the level analysis drives: it takes one channel's block at a
    time, interleaves the channels and feeds the whole block to its loudness state when the last
    channel has arrived (or takes all channels of a block at once), keeping the K-weighted
    integrated loudness as a 32-bit float reading.
*/
class KeywiseLoudnessMeter
{
public:
    KeywiseLoudnessMeter() = default;
    KeywiseLoudnessMeter (const KeywiseLoudnessMeter&) = delete;
    KeywiseLoudnessMeter& operator= (const KeywiseLoudnessMeter&) = delete;

    /** Resets, then makes a state over all channels. Without a state (more than 64 channels, a
        rate outside 16..2822400 Hz, no memory) the meter stays usable and reads minus infinity. */
    void prepare (int channels, double sampleRate);

    /** Drops the state; the reading returns to minus infinity. */
    void reset();

    /** One channel's samples of a block. The channels of a block come in order 0 .. channels - 1,
        each with the same frame count; frames < 1 does nothing. */
    void processChannel (int channel, const float* samples, int frames);

    /** Every channel of a block at once (channelData[c] for c = 0 .. channels - 1), as processChannel
        for each in order would take it, without interleaving; frames < 1 does nothing. */
    void processBlock (const float* const* channelData, int frames);

    /** processBlock, calling perFrame (i) for every frame i (0 .. frames - 1) in order, inside the
        weighting filter's loop where it can (see KeywiseLoudnessState::addPlanarFrames); also
        without a state. */
    template <typename PerFrame>
    void processBlock (const float* const* channelData, int frames, PerFrame&& perFrame);

    /** The integrated loudness in LUFS, minus infinity until a value is available. */
    float getIntegratedLoudness() const noexcept;

    /** The state, or null before prepare or when it could not be made. */
    const KeywiseLoudnessState* getState() const noexcept { return state.get(); }

private:
    struct StateDeleter
    {
        void operator() (KeywiseLoudnessState* s) const noexcept { KeywiseLoudnessState::destroy (s); }
    };

    // Brings the reading up to the state, when asked for it: working it out after every block
    // would cost a histogram pass each time a gating block closes.
    void refreshReading() const noexcept;
    // False for a block that cannot be metered; otherwise applies a pending weighting choice.
    bool startBlock (const float* const* channelData, int frames);

    int channelCount = 0;
    double sampleRate = 0.0;
    int weightingIndex = KeywiseLevelContour::kWeighting;
    bool weightingPending = false;
    std::unique_ptr<KeywiseLoudnessState, StateDeleter> state;
    std::vector<float> interleaveBuffer;
    mutable float integratedReading = -std::numeric_limits<float>::infinity();

    struct ReadingCache
    {
        const KeywiseLoudnessState* state = nullptr;
        uint32_t gatedBlockCount = 0;
        float value = 0.0f;
        bool valid = false;
    };

    mutable ReadingCache cache;
};

//==============================================================================
template <typename PerFrame>
inline __attribute__ ((always_inline)) void KeywiseLoudnessMeter::processBlock (const float* const* channelData, int frames, PerFrame&& perFrame)
{
    if (! startBlock (channelData, frames))
    {
        for (int i = 0; i < frames; ++i)
            perFrame (i);

        return;
    }

    state->addPlanarFrames (channelData, frames, 1.0, [&] (int64_t i) { perFrame ((int) i); });
}
