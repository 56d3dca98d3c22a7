/*
 * Checks how a track's tempo is fitted to a Mix BPM and whether tempo and key together let the
 * track in. A candidate search picks the effective BPM, multiplier and semitone shift from the
 * settings; a separate match step also applies the allowance from the Mix BPM. The chosen shift
 * then moves the track's keys before they are tested against the allowed roots and modes, so tempo
 * results feed key results. The last test covers option ids, labels and default settings. Nothing
 * is shared between tests: each builds its own settings.
 */
#include "KeywiseBpmMatch.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTrackRecord.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Strategy = KeywiseBpmStrategy;

// Only the strategy is set; the limits, range and tolerance keep their defaults, so a test that
// depends on one of these must set it itself.
KeywiseMatchSettings settingsFor (int strategy)
{
    KeywiseMatchSettings settings;
    settings.bpmStrategy = strategy;
    return settings;
}

// The combined key gets the start key alone, so the end key can be seen only through its own
// field.
KeywiseTrackRecord keyedTrack (const char* startKey, const char* endKey, double bpm)
{
    KeywiseTrackRecord track;
    track.key = startKey;
    track.startKey = startKey;
    track.endKey = endKey;
    track.bpm = bpm;
    return track;
}
} // namespace

TEST (KeywiseBpmMatch, PitchShiftFindsTheNearestSemitoneStep)
{
    // 120 BPM shifted by -2..+2 gives 107, 113, 120, 127 and 135; 127 is nearest to 128.
    auto settings = settingsFor (Strategy::pitchShift);
    settings.pitchShiftMaximumSemitones = 2;

    const auto candidate = findBpmCandidate (120.0, 128.0, settings);
    EXPECT_TRUE (candidate.matched);
    EXPECT_EQ (candidate.effectiveBpm, 127.0);
    EXPECT_EQ (candidate.pitchShiftSemitones, 1);
    EXPECT_NEAR (candidate.exactSemitones, 0.9815, 5e-5);
    EXPECT_DOUBLE_EQ (candidate.playbackRate, 127.0 / 120.0);

    EXPECT_FALSE (matchTrackBpm (120.0, 128.0, settings).matched); // 127 is 1 BPM from the Mix BPM
    // The limit is inclusive: 127 lies exactly 1 BPM from 128 and now passes.
    settings.maximumBpmAdjustment = 1;
    const auto matched = matchTrackBpm (120.0, 128.0, settings);
    EXPECT_TRUE (matched.matched);
    EXPECT_EQ (matched.pitchShiftSemitones, 1);

    // 127 is 1.85 cents off its step and 113 is 4.05: a 1 cent tolerance keeps only the unshifted tempo.
    settings.pitchShiftToleranceCents = 1.0;
    EXPECT_EQ (findBpmCandidate (120.0, 128.0, settings).effectiveBpm, 120.0);
}

TEST (KeywiseBpmMatch, CandidatesByStrategyMultiplierAndClamps)
{
    // One row of inputs with the candidate expected from them. The effective BPM is the tempo
    // after rounding, multiplier and shift.
    struct Case
    {
        const char* name;
        int strategy;
        bool halfDouble;
        int range;
        double tolerance;
        double trackBpm, mixBpm;
        double effectiveBpm;
        double multiplier;
        int shift;
    };

    // Rounding comes before the multiplier and again after it: 64.4 becomes 64, then 128, whereas
    // doubling first would give 128.8 and so 129. Halving 127 gives 63.5, which ends at 64.
    const Case cases[] {
        { "half-time doubles 64.4 rounded", Strategy::roundedMatch, true, 1, 5.0, 64.4, 128.0, 128.0, 2.0, 0 },
        { "without half/double time it stays", Strategy::roundedMatch, false, 1, 5.0, 64.4, 128.0, 64.0, 1.0, 0 },
        { "127.5 rounds up", Strategy::roundedMatch, false, 1, 5.0, 127.5, 128.0, 128.0, 1.0, 0 },
        { "none compares the raw value", Strategy::none, false, 1, 5.0, 127.5, 128.0, 127.5, 1.0, 0 },
        { "halving 127 rounds away from zero", Strategy::roundedMatch, true, 1, 5.0, 127.0, 60.0, 64.0, 0.5, 0 },
        { "doubling 127", Strategy::roundedMatch, true, 1, 5.0, 127.0, 250.0, 254.0, 2.0, 0 },
        { "a range of 7 acts as 2", Strategy::pitchShift, false, 7, 5.0, 144.0, 128.0, 128.0, 1.0, -2 },
        { "a negative range acts as 0", Strategy::pitchShift, false, -3, 5.0, 120.0, 128.0, 120.0, 1.0, 0 },
        { "9 cents acts as 5", Strategy::pitchShift, false, 1, 9.0, 133.0, 126.0, 133.0, 1.0, 0 }, // 126 is 6.4 cents off
        { "keylock never shifts", Strategy::keylock, false, 2, 5.0, 144.0, 128.0, 144.0, 1.0, 0 },
    };

    for (const auto& row : cases)
    {
        auto settings = settingsFor (row.strategy);
        settings.includeHalfDoubleTime = row.halfDouble;
        settings.pitchShiftMaximumSemitones = row.range;
        settings.pitchShiftToleranceCents = row.tolerance;

        const auto candidate = findBpmCandidate (row.trackBpm, row.mixBpm, settings);
        // A candidate counts as matched even when it is far from the Mix BPM, as with 144 against
        // 128 under keylock; the allowance is no part of this search.
        EXPECT_TRUE (candidate.matched) << row.name;
        EXPECT_EQ (candidate.effectiveBpm, row.effectiveBpm) << row.name;
        EXPECT_EQ (candidate.comparisonMultiplier, row.multiplier) << row.name;
        EXPECT_EQ (candidate.pitchShiftSemitones, row.shift) << row.name;
    }

    // The name describes the track, not the multiplier: a tempo that must be doubled to compare
    // runs at half-time.
    EXPECT_EQ (bpmRelationName (2.0), "half-time");
    EXPECT_EQ (bpmRelationName (0.5), "double-time");
    EXPECT_EQ (bpmRelationName (1.0), "");
}

TEST (KeywiseBpmMatch, MissingTempoAndAllowances)
{
    // With no strategy a missing tempo is no obstacle: the track matches with an effective BPM of
    // 0.
    const auto none = matchTrackBpm (0.0, 128.0, settingsFor (Strategy::none));
    EXPECT_TRUE (none.matched);
    EXPECT_EQ (none.effectiveBpm, 0.0);
    EXPECT_EQ (checkBpmAllowances (0.0, 0.0, 128.0, settingsFor (Strategy::none)), "");

    EXPECT_FALSE (matchTrackBpm (0.0, 128.0, settingsFor (Strategy::roundedMatch)).matched);
    // An unknown strategy fails even when both tempos are equal.
    EXPECT_FALSE (matchTrackBpm (128.0, 128.0, settingsFor (7)).matched);
    // NaN and negative tempos become 0, the value that stands for a missing tempo.
    EXPECT_EQ (strategyBpm (std::nan (""), Strategy::none), 0.0);
    EXPECT_EQ (roundedBpm (-4.0), 0.0);

    EXPECT_TRUE (withinBpmAllowance (126.0, 128.0, 2));
    EXPECT_FALSE (withinBpmAllowance (126.0, 128.0, 1));
    // A negative allowance refuses even equal tempos, and a tempo of 0 is refused although the
    // difference is 0.
    EXPECT_FALSE (withinBpmAllowance (128.0, 128.0, -1));
    EXPECT_FALSE (withinBpmAllowance (0.0, 0.0, 3));
}

TEST (KeywiseBpmMatch, AllowanceSentences)
{
    auto settings = settingsFor (Strategy::roundedMatch);
    settings.maximumBpmAdjustment = 2;
    settings.maximumBpmDifference = 1;

    // Both tracks are within 2 BPM of the Mix, but they lie 3 apart, so only the limit between
    // tracks is broken.
    EXPECT_EQ (checkBpmAllowances (126.0, 129.0, 128.0, settings), "Effective BPM exceeds the 1 BPM allowance between tracks");
    // A Mix BPM of 0 is reported as a broken Mix allowance, while a track tempo of 0 gets its own
    // sentence.
    EXPECT_EQ (checkBpmAllowances (126.0, 127.0, 0.0, settings), "Effective BPM exceeds the 2 BPM allowance from Mix BPM");
    EXPECT_EQ (checkBpmAllowances (126.0, 0.0, 128.0, settings), "BPM limits require detected BPM for every track");
    EXPECT_EQ (checkBpmAllowances (127.0, 128.0, 128.0, settings), "");

    settings.bpmStrategy = Strategy::keylock;
    // 120 is 8 BPM from both the Mix and the other track; the Mix limit is the one reported when
    // both are broken.
    EXPECT_EQ (checkBpmAllowances (120.0, 128.0, 128.0, settings), "Original BPM exceeds the 2 BPM allowance from Mix BPM");
    settings.includeHalfDoubleTime = true;
    EXPECT_EQ (checkBpmAllowances (120.0, 128.0, 128.0, settings), "Normalized original BPM exceeds the 2 BPM allowance from Mix BPM");
    settings.bpmStrategy = Strategy::pitchShift;
    EXPECT_EQ (checkBpmAllowances (126.0, 129.0, 128.0, settings), "Normalized effective BPM exceeds the 1 BPM allowance between tracks");
}

TEST (KeywiseBpmMatch, AllowedKeysTestBothHalvesAfterTheShift)
{
    KeywiseMatchSettings settings;
    // Each root is one bit, counted in semitones: B is bit 2, so a shift of 1 brings it to C at
    // bit 3.
    settings.allowedRoots = 1u << 3; // C only
    settings.allowedModes = (1u << KeywiseKeyMode::ionian) | (1u << KeywiseKeyMode::dorian);

    EXPECT_TRUE (keyedTrack ("C ionian", "C dorian", 128.0).fitsAllowedKeys (settings, 0));
    EXPECT_FALSE (keyedTrack ("C ionian", "C aeolian", 128.0).fitsAllowedKeys (settings, 0)); // end mode
    EXPECT_FALSE (keyedTrack ("D ionian", "C ionian", 128.0).fitsAllowedKeys (settings, 0));  // start root
    EXPECT_TRUE (keyedTrack ("B ionian", "B dorian", 128.0).fitsAllowedKeys (settings, 1));   // B + 1 is C
    EXPECT_FALSE (keyedTrack ("C locrian", "C locrian", 128.0).fitsAllowedKeys (settings, 0));

    auto combined = keyedTrack ("", "", 128.0);
    // With the start and end fields empty, only this text can supply the keys. Dorian is an
    // allowed mode, but D is not an allowed root.
    combined.key = "C ionian -> D dorian";
    EXPECT_FALSE (combined.fitsAllowedKeys (settings, 0));

    // The tempo decides the shift: at a fixed Mix BPM B ionian needs +1 to fit.
    settings.bpmStrategy = Strategy::pitchShift;
    EXPECT_FALSE (keyedTrack ("B ionian", "B ionian", 128.0).fitsMix (128.0, settings));
    // 120.8 raised one semitone is about 127.98, which rounds to 128 and turns B into C. At 128 no
    // shift is needed, so B stays outside the allowed roots.
    EXPECT_TRUE (keyedTrack ("B ionian", "B ionian", 120.8).fitsMix (128.0, settings));
}

TEST (KeywiseSettingOptions, IdsParseExactly)
{
    EXPECT_EQ (parseBpmStrategy ("keylock"), std::optional<int32_t> (3));
    // Ids are compared with case and spaces intact, so a near miss gives no value instead of a
    // guess.
    EXPECT_FALSE (parseBpmStrategy ("Keylock").has_value());
    EXPECT_FALSE (parseBpmStrategy (" keylock").has_value());
    EXPECT_EQ (parseSearchMode ("optimal"), std::optional<int32_t> (1));
    EXPECT_EQ (bpmStrategyLabel (2), "Same Mix BPM + pitch shifts");
    EXPECT_EQ (keyMatchingScopeOption (0).label, "Start / end keys");

    // An index just past either end gives an option with empty texts.
    for (const auto& option : { bpmStrategyOption (4), keyChangePolicyOption (-1) })
        EXPECT_TRUE (option.id.isEmpty() && option.label.isEmpty() && option.tooltip.isEmpty());

    const KeywiseMatchSettings defaults;
    EXPECT_EQ (defaults.allowedRoots, 0x0FFF);
    EXPECT_EQ (defaults.allowedModes, 0x3F);
    EXPECT_EQ (defaults.bpmStrategy, Strategy::roundedMatch);
    EXPECT_EQ (defaults.pitchShiftToleranceCents, 5.0);
    EXPECT_TRUE (defaults.useChromaDetailRanking);
    EXPECT_EQ (defaults.transitionProfile.rules.size(), 12u);

    // A copy must own its rules: switching one off in the copy may not reach the defaults.
    auto copy = defaults;
    copy.transitionProfile.rules[0].enabled = false;
    EXPECT_TRUE (defaults.transitionProfile.rules[0].enabled);
}
