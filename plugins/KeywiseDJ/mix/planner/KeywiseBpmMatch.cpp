/*
 * Fits a track's tempo to a mix tempo in whole BPM and decides whether the fit is allowed. The
 * nearest reachable tempo is found first, over half-time and double-time readings and small
 * semitone steps, with no limit on its distance. Callers then apply the limits: one against the
 * mix tempo for a single track, and a further one between two neighbouring tracks. The semitone
 * step chosen for the tempo also feeds the key test, so a track's tempo and keys are judged
 * together. Nothing is stored between calls.
 */
#include "KeywiseBpmMatch.h"

#include "KeywiseTrackRecord.h"

#include <cmath>
#include <cstdio>

double roundedBpm (double bpm) noexcept
{
    // Zero stands for "no tempo" from here on; a positive value below 0.5 also rounds to it.
    if (! std::isfinite (bpm) || ! (bpm > 0.0))
        return 0.0;

    return std::round (bpm);
}

// Only the strategy without matching keeps the fraction; an unknown strategy gives 0, which the
// candidate search turns into no match.
double strategyBpm (double bpm, int strategy) noexcept
{
    if (! std::isfinite (bpm) || ! (bpm > 0.0))
        return 0.0;

    switch (strategy)
    {
        case KeywiseBpmStrategy::none: return bpm;
        case KeywiseBpmStrategy::roundedMatch:
        case KeywiseBpmStrategy::pitchShift:
        case KeywiseBpmStrategy::keylock: return std::round (bpm);
        default: return 0.0;
    }
}

bool withinBpmAllowance (double a, double b, int allowance) noexcept
{
    // Two missing tempos must not count as equal, so zeros fail here although their difference is
    // 0.
    if (allowance < 0 || ! std::isfinite (a) || ! std::isfinite (b) || ! (a > 0.0) || ! (b > 0.0))
        return false;

    return std::abs (a - b) <= (double) allowance;
}

KeywiseBpmMatch findBpmCandidate (double trackBpm, double mixBpm, const KeywiseMatchSettings& settings) noexcept
{
    const auto strategy = settings.bpmStrategy;
    const auto t = strategyBpm (trackBpm, strategy);
    const auto target = strategyBpm (mixBpm, strategy);

    if (strategy == KeywiseBpmStrategy::none)
    {
        // Matches even when the track has no tempo; effectiveBpm is then 0.
        KeywiseBpmMatch match;
        match.matched = true;
        match.effectiveBpm = t;
        return match;
    }

    // Past this point t is at least 1, so its rounded half is too and the division by g below
    // never meets zero.
    if (! (t > 0.0) || ! (target > 0.0))
        return {};

    const int range = strategy == KeywiseBpmStrategy::pitchShift ? juce::jlimit (0, 2, settings.pitchShiftMaximumSemitones) : 0;
    const double tolerance = juce::jlimit (0.0, 5.0, settings.pitchShiftToleranceCents);
    static constexpr double multipliers[] { 1.0, 2.0, 0.5 };
    const int multiplierCount = settings.includeHalfDoubleTime ? 3 : 1;

    KeywiseBpmMatch best;
    double bestDistance = 0.0;

    for (int m = 0; m < multiplierCount; ++m)
    {
        const auto f = multipliers[m];
        const auto g = std::round (t * f);

        for (int j = -range; j <= range; ++j)
        {
            // The shifted tempo is rounded, so the real shift s drifts from j. For g = 120 and j =
            // 1, h is 127 and s about 0.981, some 1.85 cents off: kept at a tolerance of 2,
            // dropped at 1.
            const auto h = std::round (std::exp2 ((double) j / 12.0) * g);
            const auto s = 12.0 * std::log2 (h / g);

            // j = 0 gives s = 0 exactly, so the unshifted tempo always passes.
            if (std::abs (s - (double) j) * 100.0 > tolerance)
                continue;

            const auto distance = std::abs (h - target);

            // Strictly better only: on a full tie the earlier multiplier and the negative step stay.
            if (best.matched && ! (distance < bestDistance || (distance == bestDistance && std::abs (j) < std::abs (best.pitchShiftSemitones))))
                continue;

            best.matched = true;
            best.effectiveBpm = h;
            // Relative to g, not t: a 70 BPM track read as 140 for a 140 BPM mix plays at rate 1.
            best.playbackRate = h / g;
            best.comparisonMultiplier = f;
            best.exactSemitones = s;
            best.pitchShiftSemitones = j;
            bestDistance = distance;
        }
    }

    return best;
}

KeywiseBpmMatch matchTrackBpm (double trackBpm, double mixBpm, const KeywiseMatchSettings& settings) noexcept
{
    auto candidate = findBpmCandidate (trackBpm, mixBpm, settings);

    if (settings.bpmStrategy == KeywiseBpmStrategy::none)
        return candidate;

    // Testing the nearest candidate is enough, since the others are at least as far from the mix
    // tempo.
    if (! withinBpmAllowance (candidate.effectiveBpm, strategyBpm (mixBpm, settings.bpmStrategy), settings.maximumBpmAdjustment))
        return {};

    return candidate;
}

// An empty result means the pair passes. A missing mix tempo is reported as an exceeded Mix BPM
// allowance.
juce::String checkBpmAllowances (double sourceBpm, double destinationBpm, double mixBpm, const KeywiseMatchSettings& settings)
{
    if (settings.bpmStrategy == KeywiseBpmStrategy::none)
        return {};

    const auto hasBpm = [] (double bpm) { return std::isfinite (bpm) && bpm > 0.0; };

    if (! hasBpm (sourceBpm) || ! hasBpm (destinationBpm))
        return "BPM limits require detected BPM for every track";

    const auto s = findBpmCandidate (sourceBpm, mixBpm, settings);
    const auto d = findBpmCandidate (destinationBpm, mixBpm, settings);
    const auto target = strategyBpm (mixBpm, settings.bpmStrategy);
    const bool keylock = settings.bpmStrategy == KeywiseBpmStrategy::keylock;

    // Keylock plays every track at the Mix BPM without semitone steps, so its compared tempos are
    // the tracks' own rounded ones.
    const juce::String subject = settings.includeHalfDoubleTime ? (keylock ? "Normalized original BPM" : "Normalized effective BPM")
                                                                : (keylock ? "Original BPM" : "Effective BPM");

    if (! withinBpmAllowance (s.effectiveBpm, target, settings.maximumBpmAdjustment)
        || ! withinBpmAllowance (d.effectiveBpm, target, settings.maximumBpmAdjustment))
        return subject + " exceeds the " + juce::String (settings.maximumBpmAdjustment) + " BPM allowance from Mix BPM";

    // Needed besides the mix limit: with a mix at 128 and an adjustment of 4, tracks at 124 and
    // 132 both pass above yet lie 8 apart.
    if (! withinBpmAllowance (s.effectiveBpm, d.effectiveBpm, settings.maximumBpmDifference))
        return subject + " exceeds the " + juce::String (settings.maximumBpmDifference) + " BPM allowance between tracks";

    return {};
}

juce::String bpmRelationName (double comparisonMultiplier)
{
    // Exact comparison works because the search copies its multipliers from the literals 1, 2 and
    // 0.5. A doubled reading means the track itself runs at half the compared tempo.
    if (comparisonMultiplier == 2.0)
        return "half-time";

    if (comparisonMultiplier == 0.5)
        return "double-time";

    return {};
}

juce::String formatBpmNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

bool keyPassesAllowedKeys (const Re3Key& key, const KeywiseMatchSettings& settings) noexcept
{
    // Each mask holds one bit per root or mode, so root 3 tests bit value 8; both bits must be
    // set.
    return isUsableRelationKey (key)
           && (settings.allowedRoots & (1u << key.root)) != 0
           && (settings.allowedModes & (1u << key.mode)) != 0;
}

// Members of the track record that need the tempo match; see the note in its header.

bool KeywiseTrackRecord::fitsAllowedKeys (const KeywiseMatchSettings& settings, int semitones) const
{
    return keyPassesAllowedKeys (transposeKey (getStartKey(), semitones), settings)
           && keyPassesAllowedKeys (transposeKey (getEndKey(), semitones), settings);
}

bool KeywiseTrackRecord::fitsMix (double mixBpm, const KeywiseMatchSettings& settings) const
{
    // The shift depends on the mix tempo, so the same track can pass the key test at one mix tempo
    // and fail at another.
    const auto match = matchTrackBpm (getEffectiveBpm(), mixBpm, settings);
    return match.matched && fitsAllowedKeys (settings, match.pitchShiftSemitones);
}
