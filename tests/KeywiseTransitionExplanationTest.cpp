// Transition explanations: the forms without a record, a record that still agrees, and the list of
// what changed since it was made.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixSettings.h"
#include "KeywiseTest.h"
#include "KeywiseTransitionExplanation.h"

#include <gtest/gtest.h>

namespace
{
using Planner = KeywiseMixPlanner;

// The bytes are the UTF-8 form of U+2192, a right arrow, with a space on each side. The
// CharPointer_UTF8 wrapper is needed because juce::String takes a plain char pointer to be ASCII.
const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));

// Only the path, the lock and the approved source path are set. The kind of approval and the
// transition record keep their defaults, so a test that needs them fills them in itself.
Planner::Slot slotOf (const juce::String& path, bool locked, const juce::String& approvedIncomingPath = {})
{
    Planner::Slot slot;
    slot.path = path;
    slot.locked = locked;
    slot.incomingApproval.approvedIncomingPath = approvedIncomingPath;
    return slot;
}

// Steady Harmony only, so that C ionian to C ionian is accepted and C ionian to F# ionian is not.
KeywiseMixSettings steadyHarmonySettings()
{
    KeywiseMixSettings settings;
    // With a single rule kind in the profile, a refused pair cannot slip through under some other
    // rule.
    settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    return settings;
}

// A pair whose destination slot holds the record of its generated transition at the Mix BPM.
struct RecordedPair
{
    // The tracks differ only in path and share key and tempo, so anything reported as changed
    // comes from what a test alters after recording.
    KeywiseTrackRecord source = KeywiseTest::makeTestTrack ("from.wav", "C ionian", "C ionian", 128.0);
    KeywiseTrackRecord destination = KeywiseTest::makeTestTrack ("to.wav", "C ionian", "C ionian", 128.0);
    // The slots are initialised from the track paths, so the tracks must stay declared above them:
    // members are initialised in declaration order.
    Planner::Slot sourceSlot = slotOf (source.path, false);
    Planner::Slot destinationSlot = slotOf (destination.path, false, source.path);

    void record (const KeywiseMixSettings& settings, double mixBpm)
    {
        // The record takes in the judgement reached under these settings at this Mix BPM. Call
        // this before explain() whenever a record is expected; tests then alter the tracks or
        // settings and explain again.
        destinationSlot.incomingApproval.transitionProvenance = makeTransitionProvenance (source, destination, settings, "Steady Harmony", mixBpm, KeywiseTransitionOrigin::generated,
                                                                                          evaluateGeneratedTransition (source, destination, settings.match, mixBpm, false), 0);
    }

    // Judges the pair as it stands now against whatever record the destination slot holds. It is
    // const, so repeated calls compare with the same record.
    KeywiseTransitionExplanation explain (const KeywiseMixSettings& settings, double mixBpm) const
    {
        return explainTransition (source, destination, sourceSlot, destinationSlot, settings, "Steady Harmony", mixBpm, false);
    }
};
} // namespace

TEST (KeywiseTransitionExplanation, WithoutARecordTheCurrentJudgementSpeaks)
{
    const auto source = KeywiseTest::makeTestTrack ("from.wav", "C ionian", "C ionian", 128.0);
    const auto destination = KeywiseTest::makeTestTrack ("to.wav", "F# ionian", "F# ionian", 128.0);
    const auto settings = steadyHarmonySettings();

    // Both slots are locked, which retains the transition as a manual edit although C to F# fails
    // the rule. The rulesOnly verdict leaves the locks out and still refuses it.
    const auto retained = explainTransition (source, destination, slotOf (source.path, true), slotOf (destination.path, true),
                                             settings, "Steady Harmony", 128.0, false);
    EXPECT_TRUE (retained.current.accepted);
    EXPECT_EQ (retained.current.origin, KeywiseTransitionOrigin::manualEdit);
    EXPECT_FALSE (retained.rulesOnly.accepted);
    EXPECT_EQ (retained.summary, "Retained transition | 128 BPM");
    EXPECT_EQ (retained.details, "Incoming transition: Retained transition | 128 BPM");
    EXPECT_FALSE (retained.recorded || retained.stale);

    // Only the destination is locked here. That does not retain the pair, so the rule decides and
    // refuses it.
    const auto open = explainTransition (source, destination, slotOf (source.path, false), slotOf (destination.path, true),
                                         settings, "Steady Harmony", 128.0, false);
    EXPECT_FALSE (open.current.accepted);
    EXPECT_EQ (open.summary, "No compatible transition under current rules");
    EXPECT_EQ (open.details, "Incoming transition: No compatible transition under current rules");

    // A guided approval of this very source stands in for the rule; one of another track does not.
    auto approved = slotOf (destination.path, false, source.path);
    // slotOf() has already stored the source path as the approved one; the approval kind completes
    // it. Neither slot is locked, so acceptance can only come from the approval.
    approved.incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;
    const auto guided = explainTransition (source, destination, slotOf (source.path, false), approved, settings, "", 128.0, false);
    EXPECT_TRUE (guided.current.accepted);
    EXPECT_EQ (guided.summary, "Gem Finder | 128 BPM");
    approved.incomingApproval.approvedIncomingPath = "other.wav";
    EXPECT_FALSE (explainTransition (source, destination, slotOf (source.path, false), approved, settings, "", 128.0, false).current.accepted);
}

TEST (KeywiseTransitionExplanation, ARecordKeepsItsSummaryAndNamesWhatChanged)
{
    auto settings = steadyHarmonySettings();
    // An allowance of 2 BPM lets the 128 BPM tracks still play at 126 below, so that case reports
    // the Mix BPM alone and no allowance failure.
    settings.match.maximumBpmAdjustment = 2;
    RecordedPair pair;
    pair.record (settings, 128.0);
    // This refers to the summary inside the slot's record, so it stays valid only while the pair
    // is not recorded again.
    const auto& recordedSummary = pair.destinationSlot.incomingApproval.transitionProvenance->summary;

    const auto same = pair.explain (settings, 128.0);
    EXPECT_TRUE (same.recorded);
    EXPECT_FALSE (same.stale);
    EXPECT_EQ (same.summary, recordedSummary);
    // While nothing has changed, the details end at the boundary keys, with no line for current
    // settings.
    EXPECT_EQ (same.details, "Incoming transition: " + recordedSummary + "\nOrigin: Mix generation\nTransition profile: Steady Harmony"
                                                                         "\nKey detector: Benchmark-Guided Modal\nKey profile: "
                                 + settings.keyProfile.toDisplayText()
                                 + "\nKey matching: Start / end keys\nBPM strategy: Same Mix BPM\nOriginal boundary keys: "
                                 + formatKeyForKeyModel (0, 3, KeywiseKeyMode::ionian) + arrow
                                 + formatKeyForKeyModel (0, 3, KeywiseKeyMode::ionian));

    // The difference is 0.004 BPM, so the record still counts as agreeing.
    EXPECT_FALSE (pair.explain (settings, 128.004).stale) << "within the 0.01 BPM tolerance";

    // 128 to 126 is a change of 2 BPM: past the tolerance, so the record is stale, but within the
    // allowance.
    const auto slower = pair.explain (settings, 126.0);
    EXPECT_TRUE (slower.stale);
    EXPECT_EQ (slower.summary, recordedSummary) << "a recorded summary is never rewritten";
    EXPECT_TRUE (slower.details.endsWith ("\nCurrent settings: Mix BPM 126.0")) << slower.details;
    // The recorded part stays word for word and the changes are added after it.
    EXPECT_TRUE (slower.details.startsWith (same.details));

    // Changes are listed in their fixed order, the allowance failure first; a pair the tempos now
    // keep out has no rule either.
    auto changed = settings;
    changed.keyModel = KeywiseKeyModel::benchmarkMajorMinor;
    changed.match.bpmStrategy = KeywiseBpmStrategy::keylock;
    // With no allowance, the 2 BPM between the 128 BPM tracks and the 126 BPM Mix is now too much.
    changed.match.maximumBpmAdjustment = 0;
    const auto manyChanges = pair.explain (changed, 126.0).details;
    // All the changes share one line, separated by semicolons, so both their order and their
    // wording are pinned here.
    EXPECT_TRUE (manyChanges.endsWith (
        "\nCurrent settings: Original BPM exceeds the 0 BPM allowance from Mix BPM; No compatible profile match under Steady Harmony; "
        "key detector Benchmark Major/minor; "
        "BPM strategy Same Mix BPM + keylock; Mix BPM 126.0"))
        << manyChanges;
}

TEST (KeywiseTransitionExplanation, ARecordOfAnotherPairIsIgnored)
{
    const auto settings = steadyHarmonySettings();
    RecordedPair pair;
    pair.record (settings, 128.0);

    // Only the path differs from the recorded source; key and tempo still match, so the path alone
    // must disqualify the record.
    auto otherSource = pair.source;
    otherSource.path = juce::File::getCurrentWorkingDirectory().getChildFile ("elsewhere.wav").getFullPathName();
    const auto fromOther = explainTransition (otherSource, pair.destination, slotOf (otherSource.path, false), pair.destinationSlot,
                                              settings, "Steady Harmony", 128.0, false);
    EXPECT_FALSE (fromOther.recorded);
    // With the record ignored, summary and details fall back to the current judgement.
    EXPECT_EQ (fromOther.summary, fromOther.current.summary);
    EXPECT_EQ (fromOther.details, "Incoming transition: " + fromOther.current.summary);

    auto movedDestination = pair;
    // The destination is checked as well: a record naming another destination path is ignored even
    // though its source still matches.
    movedDestination.destinationSlot.incomingApproval.transitionProvenance->destinationPath = "another.wav";
    EXPECT_FALSE (movedDestination.explain (settings, 128.0).recorded);
}

TEST (KeywiseTransitionExplanation, ARecordedHalfTimeRelationshipOutlivesATempoChange)
{
    auto settings = steadyHarmonySettings();
    settings.match.includeHalfDoubleTime = true;
    RecordedPair pair;
    // At a Mix BPM of 120 the 60 BPM source fits at half-time (60 x 2 = 120), while the
    // destination plays at its native tempo.
    pair.source.bpm = 60.0;
    pair.destination.bpm = 120.0;
    pair.record (settings, 120.0);

    // The source tempo now equals the Mix BPM, so a fresh judgement gives native on both sides.
    pair.source.bpm = 120.0;
    const auto explanation = pair.explain (settings, 120.0);
    EXPECT_TRUE (explanation.stale);
    // The recorded relationship stays in the body of the details, and the new one appears only
    // among the current settings.
    EXPECT_TRUE (explanation.details.contains ("\nBPM relationship: half-time" + arrow + "native\n")) << explanation.details;
    EXPECT_TRUE (explanation.details.endsWith ("\nCurrent settings: BPM relationship native" + arrow + "native")) << explanation.details;
}
