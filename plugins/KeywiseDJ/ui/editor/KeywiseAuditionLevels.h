#pragma once

// The levels of an audition and their texts: the recommended gain of a track, the active Mix's
// loudness plan as the transport row shows it, and the announcement of a changed playback level.
// Pure functions, so the wording and the gain rule are checked without a player.

#include "KeywiseTrackRecord.h"

#include <juce_core/juce_core.h>

struct KeywiseAuditionLevels
{
    // What the Mix's loudness plan says: the gain-adjusted track average, the common pre-limiter
    // gain, and how many of the Mix's tracks are measured. An empty plan has no tracks.
    struct Plan
    {
        double averageLufs = 0.0;
        double preLimiterGainDb = 0.0;
        int measuredTracks = 0;
        int tracks = 0;

        // Every track measured and both figures finite.
        bool isComplete() const;
    };

    // -14 minus the distribution level of a valid ECMA-418 level analysis; 0 dB for no track and
    // for any other analysis.
    static float recommendedGainDb (const KeywiseTrackRecord* track);

    // "+1.5 dB", "0.0 dB", "-3.2 dB".
    static juce::String formatGainDb (double decibels);

    // The pre-limiter gain the audition takes from the plan: its own when complete, else 0 dB.
    static float preLimiterGainDb (const Plan& plan);

    static juce::String preLimiterLabelText (const Plan& plan);
    static juce::String preLimiterTooltip (const Plan& plan, double targetLufs);

    // The status text of a playback level change.
    static juce::String announcement (double changeDb, const Plan& plan, double targetLufs);
};
