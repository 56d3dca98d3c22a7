/*
 * Moves a channel's gain in dB towards a target across one block and multiplies the samples by the
 * matching linear factor. rampBlock works out a slope from hold time, ramp length, mode and rate
 * limit, then either jumps to the target or hands the slope to applyRamp. The gain reached and the
 * ramp state go back to the caller and shape the next block, so a channel's blocks have to come in
 * order with a rising sampleCounter.
 */
#include "LoudnessRampProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
// Closer than this the ramp counts as settled and jumps to its target.
constexpr float settleToleranceDb = 0.001f;

void scale (const float* source, float* destination, float gain)
{
    for (int j = 0; j < LoudnessRampProcessor::blockSize; ++j)
        destination[j] = source[j] * gain;
}
}

float LoudnessRampProcessor::decibelsToGain (float decibels)
{
    if (decibels == -infinity)
        return 0.0f;

    const auto gain = std::pow (10.0f, decibels / 20.0f);
    return std::isfinite (gain) ? gain : 0.0f;
}

float LoudnessRampProcessor::applyRamp (const float* source, float* destination, float currentGain,
                                        float targetGain, float slope) const
{
    if (slope == 0.0f)
    {
        scale (source, destination, decibelsToGain (currentGain));
        return currentGain;
    }

    auto gain = currentGain;

    for (int j = 0; j < blockSize; ++j)
    {
        // Multiplying rather than accumulating keeps long ramps on their line.
        const auto unlimited = currentGain + (float) (j + 1) * slope;
        gain = slope > 0.0f ? std::min (unlimited, targetGain) : std::max (unlimited, targetGain);
        destination[j] = source[j] * decibelsToGain (gain);
    }

    return gain;
}

float LoudnessRampProcessor::rampBlock (ChannelState& state, const float* source, float* destination,
                                        float& currentGain, float& targetGain, float slopeLimit,
                                        double sampleCounter, const Settings& settings) const
{
    // The equality test is needed when both gains are minus infinity: their difference is NaN,
    // which fails the tolerance test.
    if (slopeLimit == infinity
        && (currentGain == targetGain || std::abs (currentGain - targetGain) < settleToleranceDb))
    {
        scale (source, destination, decibelsToGain (targetGain));
        currentGain = targetGain;
        state = {};
        return 0.0f;
    }

    float slope = 0.0f;

    if (targetGain != currentGain)
    {
        const bool up = targetGain > currentGain;
        const int hold = up ? settings.upHold : settings.downHold;
        auto& lastOpposite = up ? state.lastDownTime : state.lastUpTime;

        if (lastOpposite == (double) infinity)
            lastOpposite = sampleCounter;

        // An infinite length gives a slope of 0 here. With a hold of 480 and the last opposite
        // move at 1000, a block at 1064 is still held and one at 1480 is not.
        const auto length = (double) hold > sampleCounter - lastOpposite
                                ? infinity
                                : (up ? settings.upRampLength : settings.downRampLength);
        (up ? state.lastUpTime : state.lastDownTime) = sampleCounter;

        slope = (targetGain - currentGain) / length;

        // The slope is worked out afresh from a shrinking gap: -12 to 0 dB over 480 samples starts
        // at 0.025, but one block later, at -10.4 dB, gives about 0.0217. Keeping the steeper one
        // holds the line straight.
        if (settings.mode == 2 || settings.mode == 3)
            slope = up ? std::max (state.slope, slope) : std::min (state.slope, slope);

        const auto rate = (up ? settings.maximumUpRate : -settings.maximumDownRate) / settings.sampleRate;

        switch (settings.limitMode)
        {
            case 0: break;
            case 1: slope = up ? std::min (rate, slope) : std::max (rate, slope); break;
            case 2: slope = rate; break;
            default: slope = 0.0f; break;
        }
    }

    if (slope > slopeLimit && targetGain > currentGain + (float) blockSize * slopeLimit)
    {
        // From -12 dB with a limit of 0.01, the block's target becomes -11.36 dB.
        targetGain = currentGain + (float) blockSize * slopeLimit;
        slope = slopeLimit;
    }

    state.slope = slope;

    if (std::isinf (slope))
    {
        scale (source, destination, decibelsToGain (targetGain));
        currentGain = targetGain;
    }
    else
    {
        currentGain = applyRamp (source, destination, currentGain, targetGain, slope);
    }

    return slope;
}
