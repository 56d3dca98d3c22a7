/*
 * Turns loudness figures into gains and into the texts shown for them. Most of it rests on whether
 * a plan is complete: only then are its gain and average used, and otherwise the gain is 0 dB and
 * the texts say what is lacking. The functions keep no state, so they can be called in any order.
 */
#include "KeywiseAuditionLevels.h"

#include <cmath>

bool KeywiseAuditionLevels::Plan::isComplete() const
{
    // Requiring at least one track keeps an empty plan, where 0 equals 0, from counting as
    // complete.
    return tracks >= 1 && measuredTracks == tracks && std::isfinite (averageLufs) && std::isfinite (preLimiterGainDb);
}

float KeywiseAuditionLevels::recommendedGainDb (const KeywiseTrackRecord* track)
{
    if (track == nullptr)
        return 0.0f;

    const auto& level = track->levelAnalysis;

    if (! level.isValid() || level.contour != KeywiseLevelContour::ecma418 || ! std::isfinite (level.distributionLevelDb))
        return 0.0f;

    // A level of -9.5 gives -4.5 dB and a level of -20 gives +6 dB.
    return (float) (-14.0 - level.distributionLevelDb);
}

juce::String KeywiseAuditionLevels::formatGainDb (double decibels)
{
    return (decibels > 0.0 ? "+" : "") + juce::String (decibels, 1) + " dB";
}

float KeywiseAuditionLevels::preLimiterGainDb (const Plan& plan)
{
    return plan.isComplete() ? (float) plan.preLimiterGainDb : 0.0f;
}

juce::String KeywiseAuditionLevels::preLimiterLabelText (const Plan& plan)
{
    return plan.isComplete() ? "Pre-limiter " + formatGainDb (plan.preLimiterGainDb)
                             : "Pre-limiter " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

juce::String KeywiseAuditionLevels::preLimiterTooltip (const Plan& plan, double targetLufs)
{
    // Tested before completeness, because an empty plan is incomplete too and would otherwise ask
    // for a rescan of 0 tracks.
    if (plan.tracks <= 0)
        return "Add tracks to calculate the active Mix's pre-limiter gain.";

    if (! plan.isComplete())
    {
        // Five tracks with three measured ask for a rescan of 2 tracks.
        const auto missing = plan.tracks - plan.measuredTracks;
        return "Pre-limiter gain needs ECMA level and K-weighted integrated LUFS for every Mix track. Rescan " + juce::String (missing)
               + (missing == 1 ? " track." : " tracks.");
    }

    return "Current Mix pre-limiter gain: " + formatGainDb (plan.preLimiterGainDb) + "\nTarget: " + juce::String (targetLufs, 1)
           + " LUFS integrated\nGain-adjusted track average: " + juce::String (plan.averageLufs, 1)
           + " LUFS\nCalculated as an equal-track energy average after each fixed ECMA-relative gain.";
}

juce::String KeywiseAuditionLevels::announcement (double changeDb, const Plan& plan, double targetLufs)
{
    juce::String suffix;

    if (plan.isComplete())
        suffix = " to match the Mix target of " + juce::String (targetLufs, 1) + " LUFS";
    else if (plan.tracks == 0)
        suffix = ": the Mix is empty, so its loudness target no longer applies";
    else
        suffix = ": the Mix target applies once every Mix track is analyzed";

    return "Playback level " + formatGainDb (changeDb) + suffix;
}
