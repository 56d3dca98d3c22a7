// Checks of what a placed transition keeps and tells: its recorded provenance against the current
// settings, and the BPM allowances across matching, planning, the Gem Finder, replacements and
// explanations.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseGemFinder.h"
#include "KeywiseMixSettings.h"
#include "KeywiseTrackAlternatives.h"
#include "KeywiseTransitionExplanation.h"
#include "PluginTests.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Planner = KeywiseMixPlanner;
using Origin = KeywiseTransitionOrigin;

// A slot of the path whose incoming transition names the source, without an approval kind.
Planner::Slot slotAfter (const juce::String& path, const juce::String& sourcePath)
{
    // The approval names the source path and nothing else. Provenance is added later by the
    // caller, so a slot fresh from here ties the destination to its predecessor without holding a
    // recorded explanation.
    Planner::Slot slot;
    slot.path = path;
    slot.incomingApproval.approvedIncomingPath = sourcePath;
    return slot;
}

// Holds a path and no approval, so nothing is recorded about how the track was reached. It serves
// as the first track of a pair and as plain context for Gem Finder and replacement requests.
Planner::Slot openSlot (const juce::String& path)
{
    Planner::Slot slot;
    slot.path = path;
    return slot;
}

// Takes positions in a request's track list, as findTrackAlternatives returns them. Checks can
// therefore name a track by the order in which it was added to the list.
bool contains (const std::vector<size_t>& indexes, size_t index)
{
    return std::find (indexes.begin(), indexes.end(), index) != indexes.end();
}

// The root is text such as "C#", and the mode is fixed to ionian because the tracks in this file
// are ionian. When a pitch shift is in play, callers must pass the root as heard after the shift,
// not the stored one.
KeywiseTarget ionianTarget (const char* root)
{
    return KeywiseTarget::fromKey (Re3Key (parseRootName (root), KeywiseKeyMode::ionian));
}
} // namespace

// Records a transition, then changes the track or the settings around it and explains it again.
// The stale flag, the current verdict and the details may move, but the summary has to stay equal
// to the one obtained when the record was made.
void KeywiseTest::runTransitionProvenanceTest()
{
    // Equal tempos leave key as the deciding factor at first. C to F is accepted under the default
    // profile but has no match under Steady Harmony, which is what the profile change further down
    // relies on.
    const auto source = makeTestTrack ("provenance-source.wav", "C ionian", "C ionian", 128.0);
    const auto destination = makeTestTrack ("provenance-destination.wav", "F ionian", "F ionian", 128.0);
    const KeywiseMixSettings settings;
    const auto sourceSlot = openSlot (source.getReference());
    auto destinationSlot = slotAfter (destination.getReference(), source.getReference());

    // The record of a generated transition, stored in the slot.
    const auto record = [] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to, const KeywiseMixSettings& mixSettings,
                            Planner::Slot& slot) {
        // The evaluation is needed twice: the provenance takes ownership of a copy, while the
        // caller gets the original to compare against later explanations. Returning the moved copy
        // instead would leave nothing dependable to compare.
        auto evaluation = evaluateTransition (from, to, mixSettings.match, 128.0, Origin::generated, {});
        auto copy = evaluation;
        slot.incomingApproval.transitionProvenance = makeTransitionProvenance (from, to, mixSettings, "General Purpose", 128.0,
                                                                               Origin::generated, std::move (copy), 0);
        return evaluation;
    };

    // Has to run before the first explain call, because it writes the provenance into
    // destinationSlot and the lambda below reads that slot by reference.
    const auto authored = record (source, destination, settings, destinationSlot);
    // Tracks, slots and Mix BPM stay fixed here, so a difference between two results comes from
    // the settings or the profile name passed in.
    const auto explain = [&] (const KeywiseMixSettings& mixSettings, const juce::String& profileName) {
        return explainTransition (source, destination, sourceSlot, destinationSlot, mixSettings, profileName, 128.0, false);
    };

    const auto unchanged = explain (settings, "General Purpose");
    expectTrue (authored.accepted && unchanged.recorded && ! unchanged.stale && unchanged.summary == authored.summary,
                "expected a generated transition to retain its exact authored explanation while its settings still agree");

    // With allowances of 1, 127.4 rounds to 127 and is still one BPM from both the source and the
    // 128 Mix. At 127.6 it rounds to 128, also legal. The transition is thus accepted before and
    // after, and the stale flag must come from the changed effective tempo rather than from a
    // rejection.
    auto withinAllowances = settings;
    withinAllowances.match.maximumBpmAdjustment = 1;
    withinAllowances.match.maximumBpmDifference = 1;
    auto reanalysed = destination;
    reanalysed.bpm = 127.4;
    auto reanalysedSlot = slotAfter (reanalysed.getReference(), source.getReference());
    const auto atFirstAnalysis = record (source, reanalysed, withinAllowances, reanalysedSlot);
    // Changed after the record is stored and without recording again. The slot still carries the
    // explanation for 127 BPM while the track now evaluates to 128.
    reanalysed.bpm = 127.6;
    const auto afterReanalysis = explainTransition (source, reanalysed, sourceSlot, reanalysedSlot, withinAllowances,
                                                    "General Purpose", 128.0, false);
    expectTrue (atFirstAnalysis.accepted && atFirstAnalysis.summary.contains ("127 BPM") && afterReanalysis.current.accepted
                    && afterReanalysis.current.summary.contains ("128 BPM") && afterReanalysis.stale
                    && afterReanalysis.summary == atFirstAnalysis.summary
                    && afterReanalysis.details.contains ("Current settings: effective BPM 128"),
                "expected reanalysis that changes effective BPM within the allowances to preserve and flag the authored tempo explanation");

    // The profile, preset id and preset name are switched together so the settings describe one
    // preset consistently. The same factory index supplies both the profile and the id.
    auto steadyHarmony = settings;
    steadyHarmony.match.transitionProfile = factoryTransitionProfile (4);
    steadyHarmony.transitionPresetId = "factory/" + factoryTransitionPresetKey (4);
    steadyHarmony.transitionPresetName = "Steady Harmony";
    const auto otherProfile = explain (steadyHarmony, "Steady Harmony");
    expectTrue (otherProfile.recorded && otherProfile.stale && otherProfile.summary == authored.summary
                    && ! otherProfile.summary.containsIgnoreCase ("current settings"),
                "expected iterative profile changes to preserve the authored row explanation instead of relabeling an existing transition");
    // The tooltip details have to carry both sides: the origin and profile under which the
    // transition was made, and the verdict under the settings of now. The row summary checked
    // above must not mention the latter.
    expectTrue (otherProfile.details.contains ("Origin: Mix generation") && otherProfile.details.contains ("Transition profile: General Purpose")
                    && otherProfile.details.contains ("Current settings: No compatible profile match under Steady Harmony"),
                "expected current-setting disagreement to remain secondary provenance detail in the app tooltip");

    // Starts again from the original settings, not from the Steady Harmony copy, so the key
    // profile is the sole difference that can make the record stale.
    auto flatProfile = settings;
    flatProfile.keyProfile = { KeyContourType::none, 83.0 };
    const auto otherKeyProfile = explain (flatProfile, "General Purpose");
    expectTrue (otherKeyProfile.stale && otherKeyProfile.summary == authored.summary
                    && otherKeyProfile.details.contains ("Key profile: " + settings.keyProfile.toDisplayText())
                    && otherKeyProfile.details.contains ("Current settings: key profile " + flatProfile.keyProfile.toDisplayText()),
                "expected key-evidence setting changes to preserve and identify the profile that originally explained the transition");
}

// Works on one settings object that is edited in place from start to end. Most checks depend on
// the values left by the steps before them, so moving or removing an assignment changes what later
// checks prove.
void KeywiseTest::runExplicitBpmLimitTest()
{
    using Strategy = KeywiseBpmStrategy;

    // The single rule accepts two tracks in the same key, and nearly all tracks below are C
    // ionian. Harmony therefore passes and tempo alone decides. Tracks in C# appear where a
    // one-semitone shift has to make the keys meet.
    KeywiseMatchSettings settings;
    settings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    settings.bpmStrategy = Strategy::roundedMatch;
    settings.useChromaDetailRanking = false;
    settings.maximumBpmAdjustment = 2;
    settings.maximumBpmDifference = 3;

    // This lambda and the ones after it capture the settings by reference, so an edit to a limit
    // or strategy applies to the next call without rebuilding them.
    const auto match = [&settings] (double bpm, double mixBpm) { return matchTrackBpm (bpm, mixBpm, settings); };
    const auto generated = [&settings] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to, double mixBpm) {
        return evaluateGeneratedTransition (from, to, settings, mixBpm, false).accepted;
    };
    // Differs from the lambda above in the last argument alone, which marks the pair as a saved
    // Gem. Comparing the two shows that this status grants no tempo exemption.
    const auto asSavedGem = [&settings] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to, double mixBpm) {
        return evaluateGeneratedTransition (from, to, settings, mixBpm, true).accepted;
    };
    const auto cIonian = [] (const juce::String& fileName, double bpm) { return makeTestTrack (fileName, "C ionian", "C ionian", bpm); };

    // Against a 128 Mix these are 1 and 2 BPM away, inside the allowance of 2, and they are 3
    // apart, exactly the allowance between tracks. Both limits are inclusive.
    const auto slow = cIonian ("bpm-limits-slow.wav", 127.0);
    const auto fast = cIonian ("bpm-limits-fast.wav", 130.0);

    // Allowances and rounding.
    expectTrue (generated (slow, fast, 128.0) && generated (fast, slow, 128.0), "expected inclusive allowances in both tempo directions");
    expectTrue (match (slow.bpm, 128.0).playbackRate == 1.0, "expected Same Mix BPM allowances to retain original playback and keys");
    // Tempos are rounded before they are compared: 125.5 becomes 126 and 130.49 becomes 130, both
    // 2 from 128. In the next check 125.49 becomes 125 and 130.5 becomes 131, both 3 away.
    expectTrue (match (125.5, 128.0).matched && match (130.49, 128.0).matched,
                "expected rounded BPM at either allowance boundary to be admitted");
    expectTrue (! match (125.49, 128.0).matched && ! match (130.5, 128.0).matched,
                "expected rounded BPM beyond either allowance boundary to be rejected");

    // Each track still fits the Mix on its own, but 127 and 130 are 3 apart and the limit is now
    // 2. This separates the two allowances: passing one must not stand in for the other.
    settings.maximumBpmDifference = 2;
    expectTrue (! generated (slow, fast, 128.0), "expected target-relative eligibility not to bypass the allowance between tracks");
    expectTrue (! asSavedGem (slow, fast, 128.0) && ! evaluateGemFinderTransition (slow, fast, settings, 128.0).accepted
                    && ! evaluateManualTransition (slow, fast, settings, 128.0).accepted,
                "expected saved Gems, guided approvals, and locked sequences to obey BPM allowances");

    // At these tempos no shift is needed, so both strategies must give the same answers. The
    // tracks are created inside the loop because the body overwrites the second one's BPM.
    for (auto strategy : { Strategy::roundedMatch, Strategy::pitchShift })
    {
        settings.bpmStrategy = strategy;
        settings.maximumBpmAdjustment = 0;
        settings.maximumBpmDifference = 0;
        // 128.1, 128.49 and the Mix BPM of 128.4 all round to 128, so their differences are zero
        // even though the decimals differ.
        const auto roundedFrom = cIonian ("limit-rounded-from.wav", 128.1);
        auto roundedTo = cIonian ("limit-rounded-to.wav", 128.49);

        expectTrue (generated (roundedFrom, roundedTo, 128.4), "expected zero allowances to compare rounded BPM rather than detected decimals");
        // Crossing the rounding edge makes this 129, one away from both the Mix and the first
        // track. The two allowances are then raised one at a time: with the Mix limit alone at 1
        // the track matches but the pair is still refused.
        roundedTo.bpm = 128.5;
        expectTrue (! match (128.5, 128.4).matched, "expected zero from Mix BPM to require an exact rounded match");
        settings.maximumBpmAdjustment = 1;
        expectTrue (match (128.5, 128.4).matched && ! generated (roundedFrom, roundedTo, 128.4),
                    "expected zero between tracks to require equal effective tempos independently of the Mix allowance");
        settings.maximumBpmDifference = 1;
        expectTrue (generated (roundedFrom, roundedTo, 128.4), "expected widening both allowances to admit adjacent rounded BPMs in either matching mode");

        // Zero, negative, NaN and infinite values all count as having no tempo. They must be
        // refused up front, since the limits at this point are wide enough to admit a neighbouring
        // BPM.
        for (auto missing : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        {
            expectTrue (! match (missing, 128.0).matched, "expected BPM matching to require usable tempo evidence");
            roundedTo.bpm = missing;
            expectTrue (! asSavedGem (roundedFrom, roundedTo, 128.0), "expected a saved Gem never to excuse missing BPM");
        }
    }

    // Half and double time against a 120 BPM Mix.
    settings.bpmStrategy = Strategy::roundedMatch;
    settings.maximumBpmAdjustment = 0;
    settings.maximumBpmDifference = 0;
    // With zero allowances these agree with a 120 Mix only after scaling: 60 times 2 and 240 times
    // 0.5 both give 120. Without the option they are simply 60 and 120 BPM off.
    const auto half = cIonian ("bpm-half-time.wav", 60.0);
    const auto native = cIonian ("bpm-native-time.wav", 120.0);
    const auto doubleTime = cIonian ("bpm-double-time.wav", 240.0);

    expectTrue (! match (60.0, 120.0).matched && ! match (240.0, 120.0).matched,
                "expected half/double-time candidates to remain excluded by default");

    settings.includeHalfDoubleTime = true;
    const auto halfMatch = match (60.0, 120.0);
    // The multiplier is used for comparison only. The track keeps playing at its own 60 BPM, so
    // the playback rate stays 1.0 and the key is not shifted.
    expectTrue (halfMatch.matched && halfMatch.effectiveBpm == 120.0 && halfMatch.comparisonMultiplier == 2.0
                    && halfMatch.playbackRate == 1.0 && halfMatch.pitchShiftSemitones == 0,
                "expected 60 BPM to compare as a native-playback half-time match for a 120 BPM Mix");
    const auto nativeMatch = match (120.0, 120.0);
    expectTrue (nativeMatch.matched && nativeMatch.comparisonMultiplier == 1.0,
                "expected an equally valid native BPM relationship to remain preferred");
    const auto doubleMatch = match (240.0, 120.0);
    expectTrue (doubleMatch.matched && doubleMatch.effectiveBpm == 120.0 && doubleMatch.comparisonMultiplier == 0.5
                    && doubleMatch.playbackRate == 1.0 && doubleMatch.pitchShiftSemitones == 0,
                "expected 240 BPM to compare as a native-playback double-time match for a 120 BPM Mix");
    // The name describes the track relative to the Mix, so it is the inverse of the multiplier: a
    // factor of 2.0 reads as half-time and 0.5 as double-time. A factor of 1.0 yields an empty
    // string.
    expectTrue (bpmRelationName (halfMatch.comparisonMultiplier) == "half-time"
                    && bpmRelationName (doubleMatch.comparisonMultiplier) == "double-time"
                    && bpmRelationName (nativeMatch.comparisonMultiplier).isEmpty(),
                "expected contextual half/double-time names without an intrinsic label for native matches");

    const auto toDouble = evaluateGeneratedTransition (native, doubleTime, settings, 120.0, false);
    expectTrue (toDouble.accepted && toDouble.summary.contains ("120 BPM equivalent, double-time"),
                "expected transition presentation to surface the destination's target-relative BPM relationship");

    {
        KeywiseMixSettings mixSettings;
        mixSettings.match = settings;
        const auto sourceSlot = makeTestSlot (half.path);
        auto destinationSlot = makeTestSlot (native.path);
        destinationSlot.incomingApproval.approvedIncomingPath = half.path;
        destinationSlot.incomingApproval.transitionProvenance = makeTransitionProvenance (half, native, mixSettings, "General Purpose", 120.0, Origin::generated,
                                                                                          evaluateGeneratedTransition (half, native, settings, 120.0, false), 0);
        // The copy keeps its path, so the recorded approval still refers to it. Its effective BPM
        // is 120 before and after, first through the factor 2 and then natively, so the stale flag
        // cannot come from the effective tempo.
        auto halfAtNewTempo = half;
        halfAtNewTempo.bpm = 120.0;
        const auto explanation = explainTransition (halfAtNewTempo, native, sourceSlot, destinationSlot, mixSettings,
                                                    "General Purpose", 120.0, false);
        expectTrue (explanation.stale && explanation.details.contains ("BPM relationship native"),
                    "expected authored contextual BPM relationships to remain durable when the track's authoritative BPM later changes");
    }

    // The deviation is measured after doubling: 61 becomes 122, which is 2 from the Mix and not 1.
    // An allowance of 2 admits it and an allowance of 1 does not.
    settings.maximumBpmAdjustment = 2;
    expectTrue (match (61.0, 120.0).matched, "expected the Mix BPM allowance to apply after half-time normalization");
    settings.maximumBpmAdjustment = 1;
    expectTrue (! match (61.0, 120.0).matched, "expected normalized half-time BPM outside the Mix allowance to be rejected");

    // Pitch shifts, planning, the Gem Finder and replacements, on the state left above.
    const auto requestOver = [&settings] (const std::vector<KeywiseTrackRecord>& tracks, int count) {
        // The settings are copied into the request, so later edits to the shared object do not
        // reach it. The track list is referred to rather than owned, so it must outlive the
        // request.
        auto request = makeTestPlannerRequest (tracks, count, settings.transitionProfile);
        request.matchSettings = settings;
        return request;
    };

    settings.maximumBpmAdjustment = 0;
    const std::vector<KeywiseTrackRecord> listH { half, native, doubleTime };
    auto requestH = requestOver (listH, 3);
    requestH.mixBpm = 120.0;
    const auto mixed = Planner::generate (requestH);
    expectTrue (mixed.isComplete() && mixed.slots.size() == 3,
                "expected generation to include native, half-time, and double-time tracks when enabled: " + mixed.error);

    // Starting from the native track, the two candidates left are the half-time and double-time
    // ones. Switching the option off in the request's own copy of the settings must remove both.
    requestH.slots = { openSlot (native.path) };
    expectTrue (findGemCandidates (requestH, 0, ionianTarget ("C"), 200).size() == 2,
                "expected Gem Finder to surface both enabled target-relative BPM relationships");
    requestH.matchSettings.includeHalfDoubleTime = false;
    expectTrue (findGemCandidates (requestH, 0, ionianTarget ("C"), 200).empty(),
                "expected Gem Finder to hide half/double-time candidates when the option is disabled");

    settings.bpmStrategy = Strategy::pitchShift;
    settings.pitchShiftMaximumSemitones = 1;
    // Doubling comes first: 60 compares as 120, and one semitone up lands at 127 after rounding.
    // The playback rate is 127 / 120 = 1.0583, a figure that leaves the factor 2 out.
    const auto shiftedHalf = match (60.0, 127.0);
    expectTrue (shiftedHalf.matched && shiftedHalf.effectiveBpm == 127.0 && shiftedHalf.comparisonMultiplier == 2.0
                    && shiftedHalf.pitchShiftSemitones == 1 && std::abs (shiftedHalf.playbackRate - 1.0583333333333333) < 1e-12,
                "expected pitch shifting to operate on the normalized comparison BPM without treating the half-time ratio as a playback change");

    settings.bpmStrategy = Strategy::keylock;
    const auto keylockDouble = match (240.0, 120.0);
    expectTrue (keylockDouble.matched && keylockDouble.effectiveBpm == 120.0 && keylockDouble.comparisonMultiplier == 0.5
                    && keylockDouble.playbackRate == 1.0 && keylockDouble.pitchShiftSemitones == 0,
                "expected keylock eligibility to normalize double-time BPM while retaining native KWX audition and keys");

    // Ignoring BPM also skips the scaling, although the half/double-time option is still on. The
    // effective tempo stays at 60 and the multiplier at 1.0.
    settings.bpmStrategy = Strategy::none;
    const auto ignored = match (60.0, 120.0);
    expectTrue (ignored.matched && ignored.effectiveBpm == 60.0 && ignored.comparisonMultiplier == 1.0 && ignored.playbackRate == 1.0,
                "expected Ignore BPM to ignore the half/double-time option as well as all BPM limits");

    settings.includeHalfDoubleTime = false;
    settings.bpmStrategy = Strategy::pitchShift;
    settings.maximumBpmAdjustment = 0;
    settings.maximumBpmDifference = 0;
    // 120.4 rounds to 120 and one semitone up gives 127, so the rate is 127 / 120 and not 127 /
    // 120.4. The same semitone turns C into C#, which is why its partner is a C# track at 127.4,
    // rounded to 127.
    const auto shifted = cIonian ("limit-shifted.wav", 120.4);
    const auto native2 = makeTestTrack ("limit-native.wav", "C# ionian", "C# ionian", 127.4);
    const auto shiftedMatch = match (120.4, 127.0);
    expectTrue (shiftedMatch.matched && shiftedMatch.effectiveBpm == 127.0 && shiftedMatch.pitchShiftSemitones == 1
                    && std::abs (shiftedMatch.playbackRate - 1.0583333333333333) < 1e-12,
                "expected pitch playback, effective BPM, and key transposition to describe the same adjustment");
    expectTrue (generated (shifted, native2, 127.0) && generated (native2, shifted, 127.0)
                    && checkBpmAllowances (120.4, 127.4, 127.0, settings).isEmpty(),
                "expected 120 shifted to 127 beside native 127 to pass both zero allowances in either direction");

    // Towards a 130 Mix the shift still ends at 127, because steps are whole semitones. The
    // remaining 3 BPM must be covered by the allowance, and lowering it to 2 rejects the track.
    settings.maximumBpmAdjustment = settings.maximumBpmDifference = 3;
    const auto nearTarget = match (120.4, 130.0);
    expectTrue (nearTarget.matched && nearTarget.effectiveBpm == 127.0 && nearTarget.pitchShiftSemitones == 1
                    && nearTarget.playbackRate == shiftedMatch.playbackRate,
                "expected an allowed semitone shift to land near the Mix target without forcing a fractional pitch change to hit it");
    settings.maximumBpmAdjustment = 2;
    expectTrue (! match (120.4, 130.0).matched, "expected the Mix allowance to reject an excessive effective BPM deviation after shifting");

    // A C# track at 128, one BPM from the 127 Mix. Beside the shifted track the stored tempos
    // differ by about 8, but the effective ones are 127 and 128, so a neighbour allowance of 1 is
    // enough and 0 is not.
    auto adjacent = native2;
    adjacent.path = "limit-adjacent.wav";
    adjacent.bpm = 128.0;
    settings.maximumBpmAdjustment = 1;
    settings.maximumBpmDifference = 0;
    expectTrue (! generated (shifted, adjacent, 127.0), "expected the neighbor allowance to measure the remaining effective difference after shifting");
    settings.maximumBpmDifference = 1;
    expectTrue (generated (shifted, adjacent, 127.0), "expected a one BPM effective transition to pass even with an eight BPM original difference");

    // The order fixes the indexes used by later checks. With the first and last slots filled,
    // native2 is the one track left for the empty middle slot, giving effective tempos of 127, 127
    // and 128.
    std::vector<KeywiseTrackRecord> listS { shifted, native2, adjacent };
    auto requestS = requestOver (listS, 3);
    requestS.mixBpm = 127.0;
    requestS.expansionBudget = 0;
    auto shiftedIntro = makeTestSlot (shifted.path);
    shiftedIntro.intro = true;
    auto adjacentCloser = makeTestSlot (adjacent.path);
    adjacentCloser.closer = true;
    requestS.slots = { shiftedIntro, {}, adjacentCloser };

    for (auto mode : { KeywiseSearchMode::automatic, KeywiseSearchMode::optimal })
    {
        requestS.searchMode = mode;
        const auto result = Planner::generate (requestS);
        expectTrue (result.isComplete() && result.slots.size() == 3 && result.slots[1].path == native2.path,
                    "expected each search to plan with effective BPM and transposed keys: " + result.error);
    }

    // From here the shared settings ignore BPM with both limits at zero. Requests built afterwards
    // must set their own strategy and limits, while requestS keeps the pitch-shift values it
    // copied earlier.
    settings.bpmStrategy = Strategy::none;
    settings.maximumBpmAdjustment = settings.maximumBpmDifference = 0;
    expectTrue (generated (slow, fast, 10.0) && checkBpmAllowances (127.0, 130.0, 10.0, settings).isEmpty(),
                "expected Ignore BPM to bypass both stored allowances");

    const std::vector<KeywiseTrackRecord> listB { cIonian ("bpm-limit-beatless.wav", 0.0) };
    expectTrue (Planner::generate (requestOver (listB, 1)).isComplete(), "expected Ignore BPM to allow beatless generation with zero allowances stored");

    std::vector<KeywiseTrackRecord> listR;

    // Produces 124, 126, 128, 130, 132 and 134. Against a 128 Mix with an allowance of 4, the last
    // one is out of range and the other five are usable.
    for (int k = 0; k < 6; ++k)
        listR.push_back (cIonian ("bpm-route-" + juce::String (k) + ".wav", 124.0 + 2.0 * k));

    // The fixed ends are 124 and 132, a distance of 8 to be covered in four steps of at most 2.
    // That leaves a single legal order, so the result can be compared track by track in both
    // search modes.
    auto requestR = requestOver (listR, 5);
    requestR.matchSettings.bpmStrategy = Strategy::roundedMatch;
    requestR.matchSettings.maximumBpmAdjustment = 4;
    requestR.matchSettings.maximumBpmDifference = 2;
    requestR.mixBpm = 128.0;
    requestR.expansionBudget = 0;
    requestR.slots.resize (5);
    requestR.slots[0] = makeTestSlot (listR[0].path);
    requestR.slots[0].intro = true;
    requestR.slots[4] = makeTestSlot (listR[4].path);
    requestR.slots[4].closer = true;

    for (auto mode : { KeywiseSearchMode::automatic, KeywiseSearchMode::optimal })
    {
        requestR.searchMode = mode;
        const auto result = Planner::generate (requestR);
        expectTrue (result.isComplete() && result.slots.size() == 5, "expected a complete route through every legal BPM step: " + result.error);

        for (size_t k = 0; k < 5; ++k)
            if (result.slots[k].path != listR[k].path)
                throw std::runtime_error ("expected each generated boundary to obey both allowances, including intro and closer");
    }

    // Same slots and limits as the successful run, but without a stated Mix BPM. Steps that are
    // legal pair by pair climb 8 BPM in total, and that alone must not make the plan acceptable.
    requestR.mixBpm.reset();

    if (Planner::generate (requestR).isComplete())
        throw std::runtime_error ("expected Auto Mix BPM to enforce one fixed range instead of accumulating legal pairwise steps");

    requestR.mixBpm = 128.0;
    // Both slots are filled, so the planner has nothing to choose. 127 and 130 fit the Mix
    // allowance of 4 but are 3 apart under a neighbour limit of 2, so planning has to fail rather
    // than return the locked pair.
    const std::vector<KeywiseTrackRecord> listL { slow, fast };
    Planner::Request requestL (&listL);
    requestL.matchSettings = requestR.matchSettings;
    requestL.mixBpm = 128.0;
    requestL.targetTrackCount = 2;
    requestL.slots = { makeTestSlot (slow.path), makeTestSlot (fast.path) };

    if (Planner::generate (requestL).isComplete())
        throw std::runtime_error ("expected an impossible fully locked route to fail instead of bypassing allowances");

    // From 124, the neighbour limit of 2 reaches 126 and stops short of 128, even though 128
    // equals the Mix BPM. That leaves index 1 as the one candidate.
    requestR.slots = { openSlot (listR[0].path) };
    const auto routeCandidates = findGemCandidates (requestR, 0, ionianTarget ("C"), 200);
    expectTrue (routeCandidates.size() == 1 && routeCandidates[0].trackIndex == 1,
                "expected Gem Finder to offer only candidates within both BPM allowances");

    // The target is C# because the starting C track sounds a semitone higher after its shift. Its
    // effective 127 is 0 from native2 and 1 from the 128 BPM track, so both qualify.
    requestS.slots = { openSlot (shifted.path) };
    expectTrue (findGemCandidates (requestS, 0, ionianTarget ("C#"), 200).size() == 2,
                "expected Gem Finder to compare shifted effective tempos and keys");

    // Appended at indexes 3, 4 and 5, and visible to requestS because it refers to this list.
    // Their effective tempos are 127, 126 and, after a semitone up from 122, 129.
    listS.push_back (cIonian ("limit-shifted-alternative.wav", 120.2));
    listS.push_back (makeTestTrack ("limit-low-alternative.wav", "C# ionian", "C# ionian", 126.0));
    listS.push_back (cIonian ("limit-high-alternative.wav", 122.0));
    // Widened so that 126 and 129 both pass against the 127 Mix and the neighbours decide. Between
    // 127 and 128 with a limit of 1, 126 is too far from the outgoing side and 129 from the
    // incoming side, while index 3 fits both.
    requestS.matchSettings.maximumBpmAdjustment = 2;
    requestS.slots = { openSlot (shifted.path), openSlot (native2.path), openSlot (adjacent.path) };
    const auto shiftedAlternatives = findTrackAlternatives (requestS, 1);
    expectTrue (shiftedAlternatives.size() == 2 && contains (shiftedAlternatives, 3),
                "expected same-key alternatives to check both effective BPM boundaries after pitch shifting");

    // Indexes 6, 7 and 8 round to 126, 124 and 128. The slot lies between 124 and 128 with a limit
    // of 2, so 126 fits both sides, while the other two each match one neighbour and miss the
    // other by 4.
    listR.push_back (cIonian ("bpm-replacement-good.wav", 126.0));
    listR.push_back (cIonian ("bpm-replacement-low.wav", 124.1));
    listR.push_back (cIonian ("bpm-replacement-high.wav", 127.9));
    requestR.slots = { openSlot (listR[0].path), openSlot (listR[1].path), openSlot (listR[2].path) };
    const auto replacements = findTrackAlternatives (requestR, 1);

    if (! contains (replacements, 6) || contains (replacements, 7) || contains (replacements, 8))
        throw std::runtime_error ("expected replacements to satisfy both incoming and outgoing BPM differences");

    // Puts the 134 BPM track in the slot, which is itself outside the Mix range and too far from
    // both neighbours. Its own illegality must not keep a fitting replacement from being offered.
    requestR.slots[1].path = listR[5].path;

    if (! contains (findTrackAlternatives (requestR, 1), 6))
        throw std::runtime_error ("expected a track made incompatible by new allowances to remain replaceable by a legal candidate");

    // A placed transition whose tempos no longer fit.
    KeywiseMixSettings mixSettings;
    mixSettings.match = requestR.matchSettings;
    // Set to 3 so that 127 to 130 is accepted when placed. Lowering it to 2 after the provenance
    // is stored makes the same pair fail now, with the neighbour allowance as the reason the
    // details must give.
    mixSettings.match.maximumBpmDifference = 3;
    const auto sourceSlot = makeTestSlot (slow.path);
    auto destinationSlot = makeTestSlot (fast.path);
    destinationSlot.incomingApproval.approvedIncomingPath = slow.path;
    const auto placed = evaluateTransition (slow, fast, mixSettings.match, 128.0, Origin::guidedTarget,
                                            KeywiseOriginContext::of (Origin::guidedTarget, 0));
    // The provenance consumes this copy, and the original is kept because its summary is compared
    // with the later explanation.
    auto placedCopy = placed;
    destinationSlot.incomingApproval.transitionProvenance = makeTransitionProvenance (slow, fast, mixSettings, "General Purpose", 128.0, Origin::guidedTarget, std::move (placedCopy), 0);
    mixSettings.match.maximumBpmDifference = 2;
    const auto explanation = explainTransition (slow, fast, sourceSlot, destinationSlot, mixSettings, "General Purpose", 128.0, true);

    if (! placed.accepted || ! explanation.stale || explanation.current.accepted || explanation.summary != placed.summary
        || ! explanation.details.contains ("allowance between tracks"))
        throw std::runtime_error ("expected authored explanations to survive while current effective BPM failures are flagged");
}
