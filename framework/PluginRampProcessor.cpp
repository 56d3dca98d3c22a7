/*
 * Blends two signals sample by sample with a ratio that is constant or moves towards a target, and
 * returns the last ratio used.
 */
#include "PluginRampProcessor.h"

#include <algorithm>

float PluginRampProcessor::crossfade (float startRatio, float targetRatio, float step, int numSamples,
                                      float* out, const float* from, const float* to)
{
    const auto limit = [] (float ratio) { return std::clamp (ratio, 0.0f, 1.0f); };

    if (step == 0.0f)
    {
        const auto ratio = limit (startRatio);

        for (int i = 0; i < numSamples; ++i)
            out[i] = (1.0f - ratio) * from[i] + ratio * to[i];

        return ratio;
    }

    auto ratio = startRatio;

    for (int i = 0; i < numSamples; ++i)
    {
        // Multiplying rather than accumulating the step keeps long ramps from drifting off target.
        const auto unlimited = startRatio + (float) (i + 1) * step;
        // The bound depends on the direction, so the ramp cannot overshoot: from 0 to 0.5 in steps
        // of 0.2 the ratios are 0.2, 0.4, 0.5, 0.5.
        ratio = limit (step > 0.0f ? std::min (unlimited, targetRatio) : std::max (unlimited, targetRatio));
        out[i] = (1.0f - ratio) * from[i] + ratio * to[i];
    }

    return ratio;
}
