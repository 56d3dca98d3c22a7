/*
 * Checks how a pair of tracks is judged as a transition, and which score and summary text come
 * out. The helpers build tracks from two keys and a tempo, put a profile of rules into match
 * settings and pass both to evaluateTransition together with the origin of the pair. Keys are
 * judged by the ordered rules or by an approval from the origin; tempo is judged separately and
 * can refuse a pair either way. Further tests cover the numeric fit of key distributions and the
 * provenance texts made from an evaluation.
 */
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixSettings.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransitionProvenance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A middle dot, given as UTF-8 bytes because a plain char pointer is taken as ASCII.
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// A transition leads from the source's end key to the destination's start key, so destinations may
// leave the end key empty. The path comes from the start key, so two tracks that start alike also
// share a path.
KeywiseTrackRecord track (const char* startKey, const char* endKey, double bpm)
{
    KeywiseTrackRecord record;
    record.path = juce::String ("/music/") + startKey + ".wav";
    record.key = startKey;
    record.startKey = startKey;
    record.endKey = endKey;
    record.bpm = bpm;
    return record;
}

// Works on a copy of the rule. The name it sets is the one that appears in the summaries, such as
// "Rule three".
KeywiseRelationRule withId (KeywiseRelationRule rule, const char* id)
{
    rule.id = id;
    rule.name = juce::String ("Rule ") + id;
    return rule;
}

// Five enabled rules; only the third accepts a dorian key into the aeolian key on its root.
KeywiseTransitionProfile fiveRuleProfile()
{
    KeywiseRelationRule dorianToAeolian;
    dorianToAeolian.addTestPairs();

    KeywiseTransitionProfile profile;
    // The order is the ranking: an earlier rule is worth more points.
    profile.rules = { withId (makeBuiltInRelationRule (KeywiseRelationRuleKind::steadyHarmony), "one"),
                      withId (makeBuiltInRelationRule (KeywiseRelationRuleKind::parallelIntervals), "two"),
                      withId (dorianToAeolian, "three"),
                      withId (makeBuiltInRelationRule (KeywiseRelationRuleKind::tritoneIntervals), "four"),
                      withId (makeBuiltInRelationRule (KeywiseRelationRuleKind::steadyProgression), "five") };

    for (auto& rule : profile.rules)
        rule.enabled = true;

    // The pair table is derived from the rules, so it has to be rebuilt after the rules or their
    // enabled flags have changed.
    profile.rebuildPairTable();
    return profile;
}

KeywiseMatchSettings settingsWith (const KeywiseTransitionProfile& profile)
{
    KeywiseMatchSettings settings;
    settings.transitionProfile = profile;
    return settings;
}

// A generated pair gets an empty context, as nobody approved it. Any other origin brings a context
// made from the origin and the gem rank, where 0 means that no rank was given.
KeywiseTransitionEvaluation evaluate (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                      const KeywiseMatchSettings& settings, double mixBpm, int origin, int gemRank = 0)
{
    const auto context = origin == KeywiseTransitionOrigin::generated ? KeywiseOriginContext() : KeywiseOriginContext::of (origin, gemRank);
    return evaluateTransition (source, destination, settings, mixBpm, origin, context);
}
} // namespace

TEST (KeywiseTransitionEvaluation, RuleRankOriginAndScores)
{
    // The source starts in aeolian but ends in dorian. Only the end key makes the third rule
    // apply.
    const auto source = track ("A aeolian", "A dorian", 128.0);
    const auto destination = track ("A aeolian", "", 128.0);
    const auto ranked = settingsWith (fiveRuleProfile());

    const auto generated = evaluate (source, destination, ranked, 128.0, KeywiseTransitionOrigin::generated);
    EXPECT_TRUE (generated.accepted);
    // Five rules less the index 2 of the matching one leave 3 hundreds; the 20 is the bonus for
    // equal tempos.
    EXPECT_EQ (generated.score, 320.0); // (5 - 2) x 100 + 20
    EXPECT_EQ (generated.ruleId, "three");
    EXPECT_EQ (generated.summary, "Rule three | 128 BPM");

    // A locked pair that a rule accepts is a generated transition.
    const auto manualAccepted = evaluate (source, destination, ranked, 128.0, KeywiseTransitionOrigin::manualEdit);
    EXPECT_EQ (manualAccepted.origin, KeywiseTransitionOrigin::generated);
    EXPECT_FALSE (manualAccepted.hasOriginContext);
    EXPECT_EQ (manualAccepted.score, 320.0);

    // Neither of these two rules accepts the pair, so from here on an approval has to stand in for
    // the keys.
    const auto without = settingsWith (transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony,
                                                                         KeywiseRelationRuleKind::parallelIntervals }));
    const auto refused = evaluate (source, destination, without, 128.0, KeywiseTransitionOrigin::generated);
    EXPECT_FALSE (refused.accepted);
    EXPECT_EQ (refused.summary, "");

    const auto manual = evaluate (source, destination, without, 128.0, KeywiseTransitionOrigin::manualEdit);
    EXPECT_TRUE (manual.accepted);
    // No rule matched, so the tempo bonus is all that remains.
    EXPECT_EQ (manual.score, 20.0);
    EXPECT_EQ (manual.summary, "Outside profile " + dot + " kept because locked | 128 BPM");

    const auto gem = evaluate (source, destination, without, 128.0, KeywiseTransitionOrigin::savedGem, 2);
    EXPECT_TRUE (gem.accepted);
    // Comes to 400. The hundreds factor is 3 for a profile of two rules and 6 for the five rules
    // further down, one more than the number of rules. Approved pairs thus rank above generated
    // ones, whose best score here would be 220.
    EXPECT_EQ (gem.score, 3 * 100.0 + 40.0 + 40.0 + 20.0);
    EXPECT_EQ (gem.summary, "Saved gem 2 | 128 BPM");

    // A rule accepts this pair too, yet unlike the locked pair above it keeps its origin: 600 + 60
    // + 20 = 680 instead of 320, and the summary names both the origin and the rule.
    const auto guided = evaluate (source, destination, ranked, 128.0, KeywiseTransitionOrigin::guidedTarget);
    EXPECT_EQ (guided.score, 6 * 100.0 + 3 * 20.0 + 20.0);
    EXPECT_EQ (guided.summary, "Gem Finder | Rule three | 128 BPM");

    // Locrian never takes part, whoever authorised the pair.
    EXPECT_FALSE (evaluate (track ("A locrian", "A locrian", 128.0), destination, without, 128.0, KeywiseTransitionOrigin::savedGem, 5).accepted);
}

TEST (KeywiseTransitionEvaluation, AnApprovalStandsInForTheKeysEvenWhenTheTemposFail)
{
    // Steady Harmony refuses A ionian into C ionian; 129 BPM is outside the Mix's 128.
    const auto steady = settingsWith (transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony }));
    const auto source = track ("A ionian", "A ionian", 128.0);

    struct Case
    {
        const char* name;
        int origin;
        const char* sourceKey;
        const char* destinationKey;
        // Whether the approval is still recorded in the result, apart from whether the pair is
        // accepted.
        bool applied;
    };

    // The fifth row goes from A ionian to itself, which the rule accepts, so the approval is not
    // needed and not kept. In the last row the locrian source rules out any approval.
    const Case cases[] {
        { "generated", KeywiseTransitionOrigin::generated, "A ionian", "C ionian", false },
        { "saved Gem", KeywiseTransitionOrigin::savedGem, "A ionian", "C ionian", true },
        { "locked sequence", KeywiseTransitionOrigin::manualEdit, "A ionian", "C ionian", true },
        { "Gem Finder", KeywiseTransitionOrigin::guidedTarget, "A ionian", "C ionian", true },
        { "locked pair a rule accepts", KeywiseTransitionOrigin::manualEdit, "A ionian", "A ionian", false },
        { "locrian takes no part", KeywiseTransitionOrigin::savedGem, "A locrian", "C ionian", false },
    };

    for (const auto& row : cases)
    {
        // The 129 BPM makes the tempo fail in every row. The results can therefore differ only in
        // what happened to the approval.
        const auto evaluation = evaluate (track (row.sourceKey, row.sourceKey, 128.0), track (row.destinationKey, "", 129.0), steady,
                                          128.0, row.origin);
        EXPECT_FALSE (evaluation.accepted) << row.name;
        EXPECT_EQ (evaluation.hasOriginContext, row.applied) << row.name;
    }

    // The same approval at a fitting tempo is what makes the pair usable.
    const auto fitting = evaluate (source, track ("C ionian", "", 128.0), steady, 128.0, KeywiseTransitionOrigin::savedGem);
    EXPECT_TRUE (fitting.accepted && fitting.hasOriginContext);
}

TEST (KeywiseTransitionEvaluation, TempoTextsAndBonuses)
{
    const auto steady = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });

    struct Case
    {
        const char* name;
        int strategy;
        bool halfDouble;
        double sourceBpm, destinationBpm, mixBpm;
        const char* destinationKey;
        double score;
        juce::String tempoText;
    };

    // 128.2 rounds to 128. In the half-time row 64.4 fits when it is rounded to 64 and then
    // doubled to 128; doubled first it would be 128.8, which is nearer to 129. The last row has no
    // tempo at all and is still accepted, but without the 20 points.
    const Case cases[] {
        { "rounded", KeywiseBpmStrategy::roundedMatch, false, 128.0, 128.2, 128.0, "A ionian", 120.0, "128 BPM" },
        { "half-time", KeywiseBpmStrategy::roundedMatch, true, 128.0, 64.4, 128.0, "A ionian", 120.0, "128 BPM equivalent, half-time" },
        { "keylock shows the Mix BPM", KeywiseBpmStrategy::keylock, false, 128.0, 128.0, 128.4, "A ionian", 120.0, "128 BPM, keylock" },
        { "native", KeywiseBpmStrategy::pitchShift, false, 128.0, 128.0, 128.0, "A ionian", 120.0, "128 BPM, native" },
        { "ignored without tempo", KeywiseBpmStrategy::none, false, 0.0, 0.0, 0.0, "A ionian", 100.0, "BPM ignored" },
    };

    for (const auto& row : cases)
    {
        // A new copy for each row, so that no strategy carries over to the next.
        auto settings = settingsWith (steady);
        settings.bpmStrategy = row.strategy;
        settings.includeHalfDoubleTime = row.halfDouble;
        const auto evaluation = evaluate (track ("A ionian", "A ionian", row.sourceBpm), track (row.destinationKey, "", row.destinationBpm),
                                          settings, row.mixBpm, KeywiseTransitionOrigin::generated);
        EXPECT_TRUE (evaluation.accepted) << row.name;
        EXPECT_EQ (evaluation.score, row.score) << row.name;
        EXPECT_EQ (evaluation.summary, "Steady Harmony | " + row.tempoText) << row.name;
    }

    // 120 BPM reaches 127 by +1 semitone, an exact shift of 0.98: the bonus is 20 - 9.8.
    auto shifting = settingsWith (steady);
    // The shift moves the key as well: G# ionian raised by one semitone is A ionian, the source's
    // end key. The resulting 127 BPM is 1 away from the Mix and 1 away from the source, just
    // within both limits set below.
    shifting.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    shifting.maximumBpmAdjustment = 1;
    shifting.maximumBpmDifference = 1;
    const auto shifted = evaluate (track ("A ionian", "A ionian", 128.0), track ("G# ionian", "", 120.0), shifting, 128.0,
                                   KeywiseTransitionOrigin::generated);
    EXPECT_TRUE (shifted.accepted);
    // The exact bonus is about 10.185, as 12 x log2 (127 / 120) is 0.9815 and each semitone costs
    // 10. The tolerance covers the rounding in 10.2.
    EXPECT_NEAR (shifted.score - 100.0, 10.2, 0.05);
    EXPECT_EQ (shifted.pitchShiftSemitones, 1);
    EXPECT_TRUE (shifted.summary.endsWith ("| +1 st to 127 BPM"));

    // 126 and 129 keep the Mix allowance of 2 but are 3 apart.
    auto allowances = settingsWith (steady);
    // Measured from the Mix's 128 the tracks are off by 2 and 1, which is allowed. The distance
    // between them is checked on its own and fails.
    allowances.maximumBpmAdjustment = 2;
    allowances.maximumBpmDifference = 1;
    const auto apart = evaluate (track ("A ionian", "A ionian", 126.0), track ("A ionian", "", 129.0), allowances, 128.0,
                                 KeywiseTransitionOrigin::savedGem, 3);
    EXPECT_FALSE (apart.accepted);
    // A pair refused for its tempo carries the reason in the summary, while one refused for its
    // keys has an empty summary. The gem rank of 3 does not help.
    EXPECT_EQ (apart.summary, "Effective BPM exceeds the 1 BPM allowance between tracks");
}

TEST (KeywiseTransitionEvaluation, ChromaFitRotationAndRanks)
{
    const auto rule = makeBuiltInRelationRule (KeywiseRelationRuleKind::steadyHarmony);
    KeywiseKeyDistribution uniform;
    // There are 72 keys, 12 roots in 6 modes, all equally likely here. The accepted pairs then
    // hold just the share that chance would give them, a ratio of 1, and its logarithm is 0.
    uniform.fill (1.0 / 72.0);
    EXPECT_NEAR (chromaFit (uniform, uniform, rule), 0.0, 1e-12);

    KeywiseKeyDistribution source {}, destination {};
    // A pair is stored as source x 72 + destination, so 75 would mean source 1 and destination 3.
    // Division and remainder take it apart.
    const auto pair = rule.acceptedPairs[5];
    source[(size_t) (pair / 72)] = 1.0;
    destination[(size_t) (pair % 72)] = 1.0;
    // The whole weight lies on one accepted pair. Chance would give the n accepted pairs n / 5184
    // of it, with 5184 = 72 x 72, so the fit is the logarithm of the inverse.
    EXPECT_NEAR (chromaFit (source, destination, rule), std::log2 (5184.0 / (double) rule.acceptedPairs.size()), 1e-12);
    // A distribution without any weight has no fit. It gives exactly -1 and no logarithm of zero
    // is taken.
    EXPECT_EQ (chromaFit (KeywiseKeyDistribution {}, destination, rule), -1.0);

    // Reading a rotated distribution gives the fit of the rotated copy.
    const auto rotated = rotateKeyDistribution (source, 3);
    // Compared for exact equality: the second form takes the rotation as a number and needs no
    // rotated copy, but must add up to the same value.
    EXPECT_EQ (chromaFit (rotated, destination, rule),
               chromaFit (KeywiseChromaSide::of (source), 3, KeywiseChromaSide::of (destination), 0, KeywiseRulePairs::of (rule)));

    KeywiseKeyDistribution rootZero {};
    // The index is root + 12 x mode. Turning root 0 down by 1 has to wrap to 11 within the same
    // mode, not slip into the mode before it.
    rootZero[(size_t) (0 + 12 * KeywiseKeyMode::dorian)] = 1.0;
    EXPECT_EQ (rotateKeyDistribution (rootZero, -1)[(size_t) (11 + 12 * KeywiseKeyMode::dorian)], 1.0);

    auto profile = generalPurposeTransitionProfile();
    profile.rules[0].enabled = false;
    profile.rules[1].enabled = false;
    profile.rebuildPairTable();
    // The rank counts enabled rules only. With the first two switched off, the third has rank 0. A
    // disabled rule and an index past the end both give -1.
    EXPECT_EQ (enabledRuleRank (profile, 1), -1);
    EXPECT_EQ (enabledRuleRank (profile, 2), 0);
    EXPECT_EQ (enabledRuleRank (profile, 99), -1);

    std::vector<double> ascending { 1.0, 2.0, 2.0, 5.0 };
    // Inserts at the middle and at the front. A value that is already present is added again, so
    // three 2.0 remain.
    insertSorted (ascending, 2.0);
    insertSorted (ascending, 0.5);
    EXPECT_EQ (ascending, (std::vector<double> { 0.5, 1.0, 2.0, 2.0, 2.0, 5.0 }));
}

TEST (KeywiseTransitionProvenance, PlacementSummaries)
{
    const auto steady = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    KeywiseMixSettings mixSettings;
    mixSettings.match.transitionProfile = steady;
    // A reference into mixSettings, so the placements and the provenance below use the same
    // settings.
    const auto& settings = mixSettings.match;
    const auto source = track ("A ionian", "A ionian", 128.0);

    // Three outcomes: a rule accepts and gives its name; no rule accepts but the tempo fits, so
    // the tempo follows the plain text; the tempo fails, and then neither is shown, although the
    // keys of the third pair would match.
    EXPECT_EQ (evaluateManualPlacement (source, track ("A ionian", "", 128.0), settings, 128.0).summary, "Steady Harmony | 128 BPM");
    EXPECT_EQ (evaluateManualPlacement (source, track ("C ionian", "", 128.0), settings, 128.0).summary, "Manual placement | 128 BPM");
    EXPECT_EQ (evaluateManualPlacement (source, track ("A ionian", "", 140.0), settings, 128.0).summary, "Manual placement");

    const auto destination = track ("C ionian", "", 128.0);
    // An evaluation left at its defaults has no summary, so the text has to come from the origin.
    KeywiseTransitionEvaluation refused;
    // A copy of the evaluation is handed over each time, which leaves the original intact for the
    // next call and for the comparison further down.
    const auto manual = makeTransitionProvenance (source, destination, mixSettings, "Steady", 128.0,
                                                  KeywiseTransitionOrigin::manualEdit, KeywiseTransitionEvaluation (refused), 0);
    EXPECT_EQ (manual.summary, "Manual placement");
    const auto retained = makeTransitionProvenance (source, destination, mixSettings, "Steady", 128.0,
                                                    KeywiseTransitionOrigin::guidedTarget, KeywiseTransitionEvaluation (refused), 0);
    EXPECT_EQ (retained.summary, "Retained transition");

    KeywiseTransitionEvaluation gem;
    gem.summary = "Saved gem | Steady Harmony | 128 BPM";
    // The rank is put in after "Saved gem" and the rest of the text is kept. A rank of 0 leaves
    // the text as it was.
    EXPECT_EQ (makeTransitionProvenance (source, destination, mixSettings, "Steady", 128.0, KeywiseTransitionOrigin::savedGem,
                                         KeywiseTransitionEvaluation (gem), 4)
                   .summary,
               "Saved gem 4 | Steady Harmony | 128 BPM");
    const auto unranked = makeTransitionProvenance (source, destination, mixSettings, "Steady", 128.0, KeywiseTransitionOrigin::savedGem,
                                                    KeywiseTransitionEvaluation (gem), 0);
    EXPECT_EQ (unranked.summary, gem.summary);
    EXPECT_EQ (unranked.destinationPath, destination.path);
    // Roots count up from A as 0, so C is 3. The incoming key is the start key of the destination.
    EXPECT_EQ (unranked.incomingKey, Re3Key (3, KeywiseKeyMode::ionian));
    EXPECT_EQ (unranked.destinationEffectiveBpm, std::optional<double> (128.0));
    EXPECT_EQ (unranked.transitionProfileName, "Steady");

    EXPECT_EQ (transitionOriginName (KeywiseTransitionOrigin::guidedTarget), "Gem Finder");
    // A number that stands for no origin gives an empty name.
    EXPECT_EQ (transitionOriginName (4), "");
}
