// Checks of transition judgement: how the BPM strategy decides single transitions.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseSettingOptions.h"
#include "PluginTests.h"

#include <cmath>

// Runs single transitions through the BPM strategies in turn, with one shared settings object and
// one source and destination that are changed step by step. Each block relies on the values left
// by the one before, so moving a block can change what it proves.
void KeywiseTest::runTransitionBpmPolicyTest()
{
    using Strategy = KeywiseBpmStrategy;

    expectTrue (strategyBpm (127.8, Strategy::roundedMatch) == 128.0 && strategyBpm (127.8, Strategy::pitchShift) == 128.0
                    && strategyBpm (127.8, Strategy::keylock) == 128.0 && strategyBpm (127.8, Strategy::none) == 127.8,
                "expected only rounded BPM strategies to replace the detected decimal with their integer assumption");

    KeywiseMatchSettings settings;
    // Steady harmony is the only rule kind in the profile, so every transition here has to be
    // accepted through it.
    settings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });

    auto source = makeTestTrack ("from.wav", "Gm aeolian", "C ionian", 128.2);
    auto destination = makeTestTrack ("to.wav", "C aeolian", {}, 128.4);
    // The end of the source and the start of the destination are put in the same key. In the
    // rounding cases a refusal can then come only from the BPM.
    source.endKey = "C ionian";
    destination.startKey = "C ionian";

    // The settings are captured by reference, so every later change to them applies to the next
    // call.
    const auto evaluate = [&settings] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to, double mixBpm) {
        return evaluateTransition (from, to, settings, mixBpm, KeywiseTransitionOrigin::generated, {});
    };

    struct RoundingCase
    {
        double sourceBpm, destinationBpm, mixBpm;
        bool accepted;
        const char* message;
    };

    // Both tracks are rounded and compared with the Mix BPM. 120.49 and 120.51 lie only 0.02 apart
    // but become 120 and 121, so the first row fails, while 120.5 and 121.49 both become 121 and
    // pass. In the last row 129.1 becomes 129 against a Mix at 128.
    const RoundingCase roundingCases[] {
        { 120.49, 120.51, 120.0, false, "expected rounded BPM matching to split values on opposite sides of the nearest-integer boundary" },
        { 120.5, 121.49, 121.0, true, "expected rounded BPM matching to round a positive half value upward" },
        { 128.2, 129.1, 128.0, false, "expected rounded BPM mismatch to reject a transition" },
    };

    for (const auto& row : roundingCases)
    {
        source.bpm = row.sourceBpm;
        destination.bpm = row.destinationBpm;
        expectTrue (evaluate (source, destination, row.mixBpm).accepted == row.accepted, row.message);
    }

    settings.bpmStrategy = Strategy::pitchShift;
    settings.pitchShiftMaximumSemitones = 2;
    settings.pitchShiftToleranceCents = 5.0;
    source.bpm = 128.2;
    destination.startKey = "D ionian";
    // Two semitones up is a factor of 2^(2/12), giving about 143.9, which rounds to 144. Playing
    // 144 at 128 lowers the pitch by about 2.04 semitones, some 4 cents off a whole step count and
    // inside the tolerance of 5. D ionian shifted down two semitones meets the source in C ionian.
    destination.bpm = 128.2 * std::pow (2.0, 1.0 / 6.0);
    const auto twoSteps = evaluate (source, destination, 128.0);
    expectTrue (twoSteps.accepted && twoSteps.pitchShiftSemitones == -2,
                "expected a track two semitone steps above the Mix BPM to play and match two semitones lower");

    // The maximum of 8 is deliberately above the ceiling. The destination is about 152.5 BPM,
    // rounded to 152, and falls 2.98 semitones at 128; D# lowered by three would also fit the key,
    // so only the ceiling can refuse it.
    settings.pitchShiftMaximumSemitones = 8;
    destination.startKey = "D# ionian";
    destination.bpm = 128.2 * std::pow (2.0, 1.0 / 4.0);
    expectTrue (! evaluate (source, destination, 128.0).accepted,
                "expected the pitch-shift strategy to enforce its two-semitone hard ceiling");

    // A copy of the source in one stable key at another tempo.
    const auto copyOfSource = [&source] (const char* key, double bpm) {
        auto copy = source;
        copy.startKey = copy.endKey = key;
        copy.bpm = bpm;
        return copy;
    };

    settings.pitchShiftMaximumSemitones = 1;
    source.bpm = 120.4;
    // The rounded tempos are 120, 127 and 135. Playing 127 at 120 is 0.98 semitones down, one step
    // within tolerance, but 135 at 120 is about two steps and exceeds the maximum of one. That
    // track is refused even when it follows the one at 127, because the Mix BPM is the measure.
    const auto oneUp = copyOfSource ("C# ionian", 127.4);
    const auto twoUp = copyOfSource ("D ionian", 135.4);

    const auto oneUpMatch = matchTrackBpm (127.4, 120.4, settings);
    expectTrue (oneUpMatch.matched && std::abs (oneUpMatch.playbackRate - 120.0 / 127.0) < 1e-12 && oneUpMatch.pitchShiftSemitones == -1,
                "expected pitch-shift matching and playback to use the rounded source and Mix BPM values");
    expectTrue (evaluate (source, oneUp, 120.4).accepted,
                "expected a one-semitone rounded track to match the fixed Mix BPM using its shifted key");
    expectTrue (! evaluate (oneUp, twoUp, 120.4).accepted,
                "expected every rounded track to remain within the fixed Mix BPM range instead of accumulating valid pairwise steps");

    settings.pitchShiftToleranceCents = 1.0;
    source.bpm = 132.0;
    const auto nativeTrack = copyOfSource ("C ionian", 132.4);
    const auto adjacentTrack = copyOfSource ("C ionian", 133.0);

    // 132.4 rounds to 132, equal to the Mix BPM, so even a tolerance of 1 cent leaves the track at
    // rate 1 with no shift.
    const auto nativeMatch = matchTrackBpm (132.4, 132.0, settings);
    const auto native = evaluate (source, nativeTrack, 132.0);
    expectTrue (nativeMatch.matched && nativeMatch.playbackRate == 1.0 && nativeMatch.pitchShiftSemitones == 0 && native.accepted
                    && native.pitchShiftSemitones == nativeMatch.pitchShiftSemitones && native.summary.containsIgnoreCase ("native"),
                "expected pitch-shift mode to include and identify every rounded Mix-BPM match without changing its playback rate or key");

    // Playing 133 at 132 is a change of about 13 cents, which a tolerance of 15 would cover as a
    // shift of zero steps. It must still be refused, and the refused match must report rate 1 and
    // shift 0.
    settings.pitchShiftToleranceCents = 15.0;
    const auto adjacentMatch = matchTrackBpm (133.0, 132.0, settings);
    expectTrue (! adjacentMatch.matched && adjacentMatch.playbackRate == 1.0 && adjacentMatch.pitchShiftSemitones == 0
                    && ! evaluate (source, adjacentTrack, 132.0).accepted,
                "expected adjacent BPMs to remain native and ineligible instead of becoming a fractional or zero-semitone pitch step "
                "when a rule exceeds the persisted tolerance ceiling");

    // With the strategy off, a BPM of zero, meaning no detected tempo, must not block a transition
    // whose keys match.
    settings.bpmStrategy = Strategy::none;
    source.bpm = 0.0;
    destination.startKey = "C ionian";
    destination.bpm = 0.0;
    const auto ignored = evaluate (source, destination, roundedBpm (0.0));
    expectTrue (ignored.accepted && ignored.summary.contains ("BPM ignored"),
                "expected Ignore BPM to accept and explain a transition with no detected tempo");

    expectTrue (parseBpmStrategy ("none") == std::optional<int32_t> (0) && bpmStrategyOption (0).id == "none",
                "expected the disabled BPM strategy to round trip through its stable ID");

    expectTrue (KeywiseMatchSettings().keyMatchingScope == 0 && parseKeyMatchingScope ("whole-track") == std::optional<int32_t> (1),
                "expected start/end matching to remain the default and both matching scopes to have stable IDs");

    // The position in this array is the numeric value expected for each ID, so the order matters
    // and the loop bound below has to follow the number of entries.
    const char* policies[] { "require-stable", "prefer-stable", "allow-equally", "prefer-changing", "require-changing" };
    // Starts from a negative case: an ID outside the list has to give no value at all, not some
    // default.
    bool policiesRoundTrip = ! parseKeyChangePolicy ("exclude").has_value();

    for (int32_t value = 0; value < 5; ++value)
        policiesRoundTrip = policiesRoundTrip && parseKeyChangePolicy (policies[value]) == std::optional<int32_t> (value);

    expectTrue (policiesRoundTrip, "expected every key-change policy to round trip through its stable ID");
}
