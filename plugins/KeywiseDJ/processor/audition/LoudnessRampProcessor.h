#pragma once

#include "PluginRampProcessor.h"

#include <limits>

/** The gain ramp of the audition gain stage, in dB, one 64-sample block of one channel at a time.
    Like its base it holds no data: the caller keeps each channel's ramp state and the settings and
    hands them in, so one processor serves every channel.
*/
class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    static constexpr int blockSize = 64;

    /** Which way a channel last moved and when, and the slope it used. */
    struct ChannelState
    {
        float slope = 0.0f;                                            // dB per sample
        double lastDownTime = std::numeric_limits<double>::infinity(); // sample count; infinity = never
        double lastUpTime = std::numeric_limits<double>::infinity();
    };

    struct Settings
    {
        int mode = 1;                // 0 and 1 linear towards the target, 2 and 3 keep the steeper slope
        int limitMode = 0;           // 0 none, 1 slope capped by the rate limit, 2 slope equal to it
        float downRampLength = 0.0f; // samples
        float upRampLength = 0.0f;
        int downHold = 0; // samples
        int upHold = 0;
        float maximumDownRate = 0.0f; // dB per second
        float maximumUpRate = 0.0f;
        float sampleRate = 0.0f;
    };

    /** Ramps one block from currentGain towards targetGain, never steeper upwards than slopeLimit,
        and returns the slope used. currentGain becomes the gain reached; targetGain is lowered when
        the slope limit held the ramp back. Source and destination may be the same memory. */
    float rampBlock (ChannelState& state, const float* source, float* destination, float& currentGain,
                     float& targetGain, float slopeLimit, double sampleCounter, const Settings& settings) const;

    /** Sample j gets currentGain + (j + 1) x slope, held at the target once reached; with a slope of 0
        the whole block gets currentGain. Returns the gain of the last sample. */
    float applyRamp (const float* source, float* destination, float currentGain, float targetGain,
                     float slope) const;

    /** 10^(dB / 20); 0 for minus infinity and wherever the result would not be finite. */
    static float decibelsToGain (float decibels);
};
