// The Gem Finder's ranking and filters, the chroma fit on a target, and what keeps a track out of
// the same-key alternatives of a position.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseGemFinder.h"
#include "KeywiseTest.h"
#include "KeywiseTrackAlternatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Planner = KeywiseMixPlanner;

// The one key serves as both start and end key and the tempo is fixed at 128 BPM, so tracks made
// here differ only in name and key. Tests that need a changing key or another tempo call
// makeTestTrack directly.
KeywiseTrackRecord track (const juce::String& fileName, const char* key)
{
    return KeywiseTest::makeTestTrack (fileName, key, key, 128.0);
}

// Only the path is filled in; lock and exclusions keep their defaults, and a test that needs them
// sets them on the request afterwards.
Planner::Slot openSlot (const juce::String& path)
{
    Planner::Slot slot;
    slot.path = path;
    return slot;
}

// Two rules on the same root from ionian: to mixolydian (rank 0), to dorian (rank 1).
KeywiseTransitionProfile ionianDeparturesProfile()
{
    KeywiseRelationClause toMixolydian;
    toMixolydian.source = KeywiseTest::makeModeMask ({ KeywiseKeyMode::ionian });
    toMixolydian.destination = KeywiseTest::makeModeMask ({ KeywiseKeyMode::mixolydian });
    // Without a shared root the rules would say nothing about C: with it, C ionian leads to C
    // mixolydian, not to mixolydian on another root.
    toMixolydian.tonicRelation = KeywiseTonicRelation::sameAsSource;
    // The copy carries over the source mode and the tonic relation, so the two rules differ in
    // their destination alone.
    auto toDorian = toMixolydian;
    toDorian.destination = KeywiseTest::makeModeMask ({ KeywiseKeyMode::dorian });

    KeywiseTransitionProfile profile;
    // The order of insertion is the strength: this rule gets rank 0 and the next one rank 1, which
    // the ranking test reads back as ruleRank.
    profile.rules.push_back (KeywiseTest::makeTestRelationRule ("to-mixolydian", "To mixolydian", { toMixolydian }));
    profile.rules.push_back (KeywiseTest::makeTestRelationRule ("to-dorian", "To dorian", { toDorian }));
    // Runs after both rules are in, so that the table covers them both.
    profile.rebuildPairTable();
    return profile;
}

// An open target on C ionian of C and G, which every C key of the six modes holds.
KeywiseTarget openCTarget()
{
    KeywiseTarget target;
    // Roots and chroma bins share one numbering in semitones from A = 0, which makes C 3, D 5 and
    // G 10.
    target.root = 3;
    target.mode = KeywiseKeyMode::ionian;
    target.notes[3] = target.notes[10] = true;
    // An inexact target is what lets the other C modes in beside ionian; the ranking test relies
    // on this for its four non-ionian candidates.
    target.exact = false;
    return target;
}

// Keeps the order of the candidates, so comparing the names checks the ranking as well as the
// selection.
std::vector<juce::String> fileNamesOf (const std::vector<KeywiseTrackRecord>& tracks, const std::vector<KeywiseGemCandidate>& candidates)
{
    std::vector<juce::String> names;

    for (const auto& candidate : candidates)
        names.push_back (tracks[(size_t) candidate.trackIndex].fileName);

    return names;
}
} // namespace

TEST (KeywiseGemFinder, RanksExactKeyThenStrongerRuleKeepingLibraryOrderOnTies)
{
    // The library order is deliberately not the expected one: dorian stands before mixolydian and
    // ionian comes fourth, so key and rules have to move them. Aeolian and phrygian match no rule
    // and tie, so they stay as listed. The G ionian track also holds C and G, but its root is not
    // the target's.
    const std::vector<KeywiseTrackRecord> tracks { track ("source.wav", "C ionian"), track ("dorian.wav", "C dorian"),
                                                   track ("mixolydian.wav", "C mixolydian"), track ("ionian.wav", "C ionian"),
                                                   track ("aeolian.wav", "C aeolian"), track ("phrygian.wav", "C phrygian"),
                                                   track ("elsewhere.wav", "G ionian") };
    Planner::Request request (&tracks);
    request.matchSettings.transitionProfile = ionianDeparturesProfile();
    request.keyChangePolicy = KeywiseKeyChangePolicy::allowEqually;
    request.slots = { openSlot (tracks[0].path) };

    // The last argument caps the number of results; 201 is far above the seven tracks, so nothing
    // is cut here.
    const auto candidates = findGemCandidates (request, 0, openCTarget(), 201);
    const std::vector<juce::String> order { "ionian.wav", "mixolydian.wav", "dorian.wav", "aeolian.wav", "phrygian.wav" };
    // Has to stop the test on a mismatch, because the loop below indexes order and expected by the
    // number of candidates and would read past their ends if there were more than five.
    ASSERT_EQ (fileNamesOf (tracks, candidates), order);

    // Unmeasured accuracies with tempo counting give every track score 0.5; no evidence, no fit.
    const struct
    {
        // The base of 0.5 gains 1000 for the target's exact key, 40 for a rule of rank 0 and 20
        // for one of rank 1. So 40.5 is mixolydian, and an exact key outranks any rule here.
        double score;
        // -1 means that no rule applies. The exact ionian match has it too, since neither rule
        // leads from ionian to ionian.
        int ruleRank;
    } expected[] { { 1000.5, -1 }, { 40.5, 0 }, { 20.5, 1 }, { 0.5, -1 }, { 0.5, -1 } };

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (candidates[i].score, expected[i].score) << order[i];
        EXPECT_EQ (candidates[i].ruleRank, expected[i].ruleRank) << order[i];
        EXPECT_EQ (candidates[i].targetFit, 0.0);
        EXPECT_TRUE (candidates[i].evaluation.accepted);
        EXPECT_EQ (candidates[i].root, 3);
    }

    // The cap applies after ranking: cutting the library order first would have left dorian and
    // mixolydian.
    EXPECT_EQ (fileNamesOf (tracks, findGemCandidates (request, 0, openCTarget(), 2)),
               (std::vector<juce::String> { "ionian.wav", "mixolydian.wav" }));
    EXPECT_TRUE (findGemCandidates (request, 0, openCTarget(), 0).empty());
    // The request has a single slot, so position 1 is the first one past the end.
    EXPECT_TRUE (findGemCandidates (request, 1, openCTarget(), 201).empty()) << "a position outside the slots";
    EXPECT_TRUE (findGemCandidates (request, 0, KeywiseTarget(), 201).empty()) << "an invalid target";
}

TEST (KeywiseGemFinder, OffersTheNextPositionsTrackButNoneUsedElsewhere)
{
    // All four share key and tempo, so only their use in the slots can keep one out.
    const std::vector<KeywiseTrackRecord> tracks { track ("source.wav", "C ionian"), track ("next.wav", "C ionian"),
                                                   track ("later.wav", "C ionian"), track ("free.wav", "C ionian") };
    Planner::Request request (&tracks);
    request.slots = { openSlot (tracks[0].path), openSlot (tracks[1].path), openSlot (tracks[2].path) };

    // For position 0, the track of position 1 may be offered, while the position's own track and
    // the one at position 2 are left out.
    const auto candidates = findGemCandidates (request, 0, KeywiseTarget::fromKey (Re3Key (3, KeywiseKeyMode::ionian)), 201);
    EXPECT_EQ (fileNamesOf (tracks, candidates), (std::vector<juce::String> { "next.wav", "free.wav" }));
}

TEST (KeywiseGemFinder, TargetFitIsTheChromaShareOnTheTargetNotes)
{
    // First half: three quarters on C, a quarter on D; second half all on D. No contour, so the
    // chroma is the evidence as it stands.
    KeywiseKeyAnalysisEvidence::Chroma first {}, second {};
    first[3] = 0.75;
    first[5] = 0.25;
    second[5] = 1.0;
    auto withEvidence = track ("evidence.wav", "C ionian");
    withEvidence.keyAnalysis = KeywiseTest::makeTestKeyEvidence (first, second);
    withEvidence.activeKeyProfile = { KeyContourType::none, 83.0 };

    KeywiseMatchSettings settings;
    const auto target = openCTarget();
    // With the scope at its default, only the first half counts: 0.75 lies on C, and the 0.25 on D
    // is not a target note.
    EXPECT_NEAR (targetChromaFit (settings, target, withEvidence, 0), 0.75, 1e-12);
    // Shifting by 5 moves C from bin 3 to 8, off the target, and D from 5 to 10, which is G. Only
    // D's 0.25 still counts.
    EXPECT_NEAR (targetChromaFit (settings, target, withEvidence, 5), 0.25, 1e-12) << "D shifted up a fourth is G";
    // A negative shift has to wrap round the twelve bins: 3 - 12 = -9 comes back to 3, so a whole
    // octave down changes nothing.
    EXPECT_NEAR (targetChromaFit (settings, target, withEvidence, -12), 0.75, 1e-12);

    settings.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    // The mean of the halves puts (0.75 + 0) / 2 = 0.375 on C and 0.625 on D.
    EXPECT_NEAR (targetChromaFit (settings, target, withEvidence, 0), 0.375, 1e-12) << "the halves mixed";
    EXPECT_EQ (targetChromaFit (settings, target, track ("none.wav", "C ionian"), 0), 0.0);

    // In the ranking the fit is worth 60 points; the track without evidence still takes part.
    const std::vector<KeywiseTrackRecord> tracks { track ("source.wav", "C ionian"), track ("none.wav", "C ionian"), withEvidence };
    Planner::Request request (&tracks);
    request.slots = { openSlot (tracks[0].path) };
    const auto candidates = findGemCandidates (request, 0, target, 201);
    ASSERT_EQ (fileNamesOf (tracks, candidates), (std::vector<juce::String> { "evidence.wav", "none.wav" }));
    // Key and tempo are equal, so those parts cancel and the fit remains: 60 * 0.75 = 45. It also
    // lifts evidence.wav over none.wav, which comes first in the library.
    EXPECT_NEAR (candidates[0].score - candidates[1].score, 45.0, 1e-9);
    EXPECT_EQ (candidates[1].targetFit, 0.0);
}

TEST (KeywiseTrackAlternatives, NoFilterOrLockGivesWayToARating)
{
    std::vector<KeywiseTrackRecord> tracks { track ("previous.wav", "C ionian"), track ("current.wav", "C ionian"),
                                             track ("favourite.wav", "C ionian"), track ("next.wav", "C ionian") };
    // The rating puts this track ahead of the position's own, so its absence under a filter cannot
    // come from a low rank.
    tracks[2].personalRating = 5;
    // Any group other than the one the third filter asks for will do.
    tracks[2].groupId = "kept";

    Planner::Request request (&tracks);
    request.matchSettings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    request.mixBpm = 128.0;
    request.slots = { openSlot (tracks[0].path), openSlot (tracks[1].path), openSlot (tracks[3].path) };
    // The baseline for the rest: unless the favourite is offered here, its absence below would
    // prove nothing. Results are library rows, best first.
    ASSERT_EQ (findTrackAlternatives (request, 1), (std::vector<size_t> { 2, 1 }));

    const std::function<void (Planner::Request&)> filters[] {
        [&] (Planner::Request& r) { r.excludedPaths.add (tracks[2].path); },
        [&] (Planner::Request& r) { r.slots[1].excludedPaths.add (tracks[2].path); },
        [&] (Planner::Request& r) { r.groupIds.add ("other"); },
        [&] (Planner::Request& r) { r.sourcePlaylistPaths.add (tracks[1].path); },
    };

    for (size_t i = 0; i < std::size (filters); ++i)
    {
        // A fresh copy for each filter, so that they do not add up and each must shut out the
        // favourite alone. The position's own track stays in every case, even where the group
        // filter names a group it was not given.
        auto filtered = request;
        filters[i](filtered);
        EXPECT_EQ (findTrackAlternatives (filtered, 1), (std::vector<size_t> { 1 })) << "filter " << i;
    }

    auto locked = request;
    locked.slots[1].locked = true;
    EXPECT_EQ (findTrackAlternatives (locked, 1), (std::vector<size_t> { 1 })) << "a locked slot offers its own track only";
}

TEST (KeywiseTrackAlternatives, KeptTablesFollowTheLibraryAndTheSettingsTheyRead)
{
    // At 128 BPM on C ionian: each other track fits the position under one setting only.
    std::vector<KeywiseTrackRecord> tracks { track ("previous.wav", "C ionian"), track ("current.wav", "C ionian"),
                                             track ("next.wav", "C ionian"),
                                             KeywiseTest::makeTestTrack ("near.wav", "C ionian", "C ionian", 127.0),
                                             KeywiseTest::makeTestTrack ("shifted.wav", "B ionian", "B ionian", 121.0),
                                             KeywiseTest::makeTestTrack ("half.wav", "C ionian", "C ionian", 64.0),
                                             KeywiseTest::makeTestTrack ("to-g.wav", "C ionian", "G ionian", 128.0),
                                             KeywiseTest::makeTestTrack ("to-a-aeolian.wav", "C ionian", "A aeolian", 128.0) };

    // The whole-track key is the stored one, the start key here.
    for (auto& each : tracks)
        each.keyModel = KeywiseKeyModel::benchmarkGuidedModal;

    Planner::Request request (&tracks);
    // A reference into the request, so the steps below change the very settings the index is built
    // from.
    auto& settings = request.matchSettings;
    settings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    settings.maximumBpmDifference = 1;
    // Played at 128, the 121 BPM track rises by about 97.4 cents, from B to roughly C. That is 2.6
    // cents short of a semitone, so a tolerance of 5 cents admits it and one of 2 does not. The 64
    // BPM track reaches 128 only by doubling.
    request.mixBpm = 128.0;
    request.slots = { openSlot (tracks[0].path), openSlot (tracks[1].path), openSlot (tracks[2].path) };

    // One bit per root, twelve in all, in the numbering where G is 10. Clearing that bit drops
    // to-g.wav even under whole-track keys, where its C start key is the one matched.
    constexpr uint16_t allRoots = 0x0FFF;
    constexpr uint8_t allModes = 0x3F;
    uint64_t revision = 1;

    // The Library's content changes with its revision.
    const auto correctNearTempo = [&] {
        tracks[3].bpmOverride = 128.0;
        // The kept tables learn of a changed library through this number. Without the increase,
        // those made with 127 BPM would still count as current and near.wav would stay out.
        ++revision;
    };

    // Each step changes one thing the tables are made from and so what the position offers. A
    // pitch-shift setting takes part in the tables made at the change of strategy that follows:
    // changed alone it could only take a track away, which the judged transition does as well.
    const struct
    {
        const char* change;
        // Changes build on one another: a setting stays until a later step resets it, so the order
        // of the steps matters.
        std::function<void()> apply;
        // Listed in any order, as both sides are sorted before they are compared.
        std::vector<juce::String> offered;
    } steps[] {
        { "as made", [] {}, { "current.wav" } },
        { "a BPM allowance", [&] { settings.maximumBpmAdjustment = 1; }, { "current.wav", "near.wav" } },
        { "no BPM allowance", [&] { settings.maximumBpmAdjustment = 0; }, { "current.wav" } },
        { "pitch shift", [&] { settings.bpmStrategy = KeywiseBpmStrategy::pitchShift; }, { "current.wav", "shifted.wav" } },
        { "rounded match", [&] { settings.bpmStrategy = KeywiseBpmStrategy::roundedMatch; }, { "current.wav" } },
        { "no semitone", [&] { settings.pitchShiftMaximumSemitones = 0; }, { "current.wav" } },
        { "pitch shift without a semitone", [&] { settings.bpmStrategy = KeywiseBpmStrategy::pitchShift; }, { "current.wav" } },
        { "a semitone", [&] { settings.pitchShiftMaximumSemitones = 1; }, { "current.wav", "shifted.wav" } },
        { "rounded match again", [&] { settings.bpmStrategy = KeywiseBpmStrategy::roundedMatch; }, { "current.wav" } },
        { "a tighter tolerance", [&] { settings.pitchShiftToleranceCents = 2.0; }, { "current.wav" } },
        { "pitch shift at that tolerance", [&] { settings.bpmStrategy = KeywiseBpmStrategy::pitchShift; }, { "current.wav" } },
        { "the usual tolerance", [&] { settings.pitchShiftToleranceCents = 5.0; }, { "current.wav", "shifted.wav" } },
        { "rounded match once more", [&] { settings.bpmStrategy = KeywiseBpmStrategy::roundedMatch; }, { "current.wav" } },
        { "half and double time", [&] { settings.includeHalfDoubleTime = true; }, { "current.wav", "half.wav" } },
        { "no half and double time", [&] { settings.includeHalfDoubleTime = false; }, { "current.wav" } },
        { "whole-track keys",
          [&] { settings.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack; },
          { "current.wav", "to-g.wav", "to-a-aeolian.wav" } },
        { "no G root", [&] { settings.allowedRoots = allRoots & ~(1u << 10); }, { "current.wav", "to-a-aeolian.wav" } },
        { "every root", [&] { settings.allowedRoots = allRoots; }, { "current.wav", "to-g.wav", "to-a-aeolian.wav" } },
        { "no aeolian", [&] { settings.allowedModes = allModes & ~(1u << KeywiseKeyMode::aeolian); }, { "current.wav", "to-g.wav" } },
        { "a corrected tempo in the Library", correctNearTempo, { "current.wav", "near.wav", "to-g.wav" } },
        { "split-track keys", [&] { settings.keyMatchingScope = KeywiseKeyMatchingScope::splitTrack; }, { "current.wav", "near.wav" } },
    };

    // Lives outside the loop so that tables made in one step are still there in the next; a stale
    // one would then show up as a wrong offer.
    KeywiseTrackAlternativesTables kept;

    for (const auto& step : steps)
    {
        step.apply();
        // Built anew after the change has been applied, with only the kept tables and the revision
        // carried over from earlier steps.
        KeywiseTrackAlternativesIndex index (request, nullptr, &kept, revision);
        const auto offered = findTrackAlternatives (request, 1, index);
        std::vector<juce::String> names;

        for (const auto row : offered)
            names.push_back (tracks[row].fileName);

        // A copy, because the steps are const and the sort works in place.
        auto expected = step.offered;
        std::sort (names.begin(), names.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (names, expected) << step.change;
        // Compares the unsorted rows, so the kept tables must give the same ranking as well as the
        // same tracks.
        EXPECT_EQ (offered, findTrackAlternatives (request, 1)) << step.change << ": as with tables made for it";
    }
}
