#pragma once

// Base of the gain-ramp processors, which take their state and settings as arguments and so hold no
// data. The crossfade is the shared building block: a ratio that moves by a fixed step per sample.

class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor() = default;

    // out[i] = (1 - ratio) * from[i] + ratio * to[i], where sample i uses start + (i + 1) * step, held
    // at the target once reached, limited to 0 .. 1. A step of 0 uses start throughout. Returns the
    // last ratio used; with no samples and a non-zero step nothing is written and start is returned.
    static float crossfade (float startRatio, float targetRatio, float step, int numSamples,
                            float* out, const float* from, const float* to);
};
