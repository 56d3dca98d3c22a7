#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseLockedSequences.h"
#include "KeywiseTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Planner = KeywiseMixPlanner;

// A chain in which each track's end key starts the next one under the same-root profile, plus
// tracks that lead nowhere.
std::vector<KeywiseTrackRecord> chainLibrary()
{
    return { KeywiseTest::makeTempoTestTrack ("g.wav", "G ionian", "Am aeolian"),
             KeywiseTest::makeTempoTestTrack ("a.wav", "A ionian", "Cm aeolian"),
             KeywiseTest::makeTempoTestTrack ("c.wav", "C ionian", "Em aeolian"),
             KeywiseTest::makeTempoTestTrack ("e.wav", "E ionian", "Gm aeolian"),
             KeywiseTest::makeTempoTestTrack ("x.wav", "Db lydian", "Db lydian"),
             KeywiseTest::makeTempoTestTrack ("y.wav", "Db lydian", "Db lydian") };
}

Planner::Slot openSlot (const juce::String& excluded = {})
{
    Planner::Slot slot;

    if (excluded.isNotEmpty())
        slot.excludedPaths.add (excluded);

    return slot;
}

juce::StringArray pathsOf (const Planner::Result& result)
{
    juce::StringArray paths;

    for (const auto& slot : result.slots)
        paths.add (slot.path);

    return paths;
}
} // namespace

TEST (KeywiseMixGeneration, RunsAreDeterministic)
{
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 30; ++i)
    {
        static const char* keys[] { "C ionian", "C aeolian", "F ionian", "F dorian", "G ionian", "A aeolian" };
        tracks.push_back (KeywiseTest::makeTempoTestTrack ("d-" + juce::String (i) + ".wav", keys[i % 6], keys[(i * 5 + 1) % 6]));
        tracks.back().keyAccuracyPercent = 50 + i;
    }

    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 6, generalPurposeTransitionProfile());
    request.searchMode = KeywiseSearchMode::optimal;
    const auto first = Planner::generate (request);
    const auto second = Planner::generate (request);
    ASSERT_TRUE (first.isComplete()) << first.error;
    EXPECT_TRUE (first.provenOptimal);
    EXPECT_FALSE (first.searchBudgetReached);
    EXPECT_GT (first.expandedNodes, 0u);
    EXPECT_EQ (pathsOf (first), pathsOf (second));
    EXPECT_EQ (first.routeScore, second.routeScore);
    EXPECT_EQ (first.expandedNodes, second.expandedNodes);

    // Automatic mode within its budget proves the same route. Its deadline is wall time, so it is
    // generous here: a slow or instrumented build must not end the search early.
    request.searchMode = KeywiseSearchMode::automatic;
    request.autoDeadlineMilliseconds = 600000;
    const auto automatic = Planner::generate (request);
    EXPECT_TRUE (automatic.provenOptimal);
    EXPECT_EQ (pathsOf (automatic), pathsOf (first));
    EXPECT_EQ (automatic.expandedNodes, first.expandedNodes);

    // No budget and no time: the beams' route, after one expansion.
    request.expansionBudget = 0;
    request.autoDeadlineMilliseconds = 0;
    const auto beams = Planner::generate (request);
    EXPECT_TRUE (beams.isComplete());
    EXPECT_TRUE (beams.searchBudgetReached);
    EXPECT_FALSE (beams.provenOptimal);
    EXPECT_EQ (beams.expandedNodes, 1u);
}

TEST (KeywiseMixGeneration, FailuresAndPartialRoutes)
{
    const auto tracks = chainLibrary();
    const auto profile = KeywiseTest::makeSameRootTestProfile();

    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 5, profile);
    const auto none = Planner::generate (request);
    EXPECT_EQ (none.error, "No compatible route satisfies the current locks, exclusions, and transition rules");
    EXPECT_TRUE (none.slots.empty());

    // A partial route must cover the locked slot at its own position.
    request.allowShorterTracklist = true;
    request.slots = { openSlot(), KeywiseTest::makeTestSlot (tracks[1].path) };
    const auto partial = Planner::generate (request);
    ASSERT_TRUE (partial.isComplete()) << partial.error;
    EXPECT_TRUE (partial.shorterThanRequested);
    EXPECT_EQ (pathsOf (partial), (juce::StringArray { tracks[0].path, tracks[1].path, tracks[2].path, tracks[3].path }));

    // Every placement fails and a zero budget stops the relocation after the first.
    auto budgeted = KeywiseTest::makeTestPlannerRequest (tracks, 5, profile);
    budgeted.relocateLockedSequences = true;
    budgeted.expansionBudget = 0;
    budgeted.autoDeadlineMilliseconds = 0;
    budgeted.slots = { KeywiseTest::makeTestSlot (tracks[4].path) };
    const auto stopped = Planner::generate (budgeted);
    EXPECT_EQ (stopped.error, "No compatible route was found within the automatic search budget");
    EXPECT_TRUE (stopped.searchBudgetReached);

    budgeted.searchMode = KeywiseSearchMode::optimal;
    EXPECT_EQ (Planner::generate (budgeted).error, "No compatible route satisfies the current locks, exclusions, and transition rules");

    // A Closer followed by an Intro in one locked run is one sequence pinned to both ends, which
    // only a Mix of its own length can hold.
    auto pinned = KeywiseTest::makeTestPlannerRequest (tracks, 3, profile);
    pinned.relocateLockedSequences = true;
    pinned.slots = { KeywiseTest::makeTestSlot (tracks[0].path), KeywiseTest::makeTestSlot (tracks[1].path) };
    pinned.slots[0].closer = true;
    pinned.slots[1].intro = true;
    EXPECT_EQ (Planner::generate (pinned).error,
               "The locked sequences cannot fit between the Intro and Closer at the requested track count");
}

TEST (KeywiseMixGeneration, LockedSequencesAndPlacements)
{
    const auto tracks = chainLibrary();
    Planner::Request request (&tracks);
    request.slots = { KeywiseTest::makeTestSlot ("i"), KeywiseTest::makeTestSlot ("m1"), KeywiseTest::makeTestSlot ("m2"),
                      KeywiseTest::makeTestSlot ("c"), openSlot(), openSlot ("kept-out"), KeywiseTest::makeTestSlot ("late") };
    request.slots[0].intro = true;
    request.slots[3].closer = true;

    // The Intro, the tracks between it and the Closer, and the Closer with what follows it.
    const auto sequences = lockedSequences (request);
    ASSERT_EQ (sequences.size(), 4u);
    EXPECT_EQ (sequences[0].first, 0);
    EXPECT_TRUE (sequences[0].hasIntro);
    EXPECT_EQ (sequences[1].first, 1);
    EXPECT_EQ (sequences[1].end, 3);
    EXPECT_TRUE (sequences[2].hasCloser);
    EXPECT_EQ (sequences[3].first, 6);

    const std::vector<KeywiseLockedSequence> movable (sequences.begin() + 1, sequences.begin() + 2);
    const auto placement = leastDisplacementPlacement (movable, 2);
    EXPECT_TRUE (placement.found);
    EXPECT_EQ (placement.starts, std::vector<int32_t> { 0 });
    EXPECT_EQ (placement.cost, 2);
    EXPECT_FALSE (leastDisplacementPlacement (sequences, 4).found);

    // Locked tracks move with their sequences; exclusions stay at their positions.
    const std::vector<KeywiseLockedSequence> middle { sequences[1] };
    const auto placed = placeLockedSequences (request, middle, { 4 }, 6);
    ASSERT_EQ (placed.size(), 6u);
    EXPECT_EQ (placed[4].path, "m1");
    EXPECT_TRUE (placed[4].locked);
    EXPECT_EQ (placed[5].path, "m2");
    EXPECT_EQ (placed[5].excludedPaths, juce::StringArray ("kept-out"));
    EXPECT_TRUE (placed[1].path.isEmpty() && ! placed[1].locked && ! placed[0].intro);

    const auto closerLast = resizeSlotsWithCloserLast (request, 3);
    ASSERT_EQ (closerLast.size(), 3u);
    EXPECT_EQ (closerLast[2].path, "c");
    EXPECT_EQ (closerLast[1].path, "m1");

    const auto slice = sliceSlots (request.slots, 5, 3);
    ASSERT_EQ (slice.size(), 3u);
    EXPECT_EQ (slice[1].path, "late");
    EXPECT_TRUE (slice[2].path.isEmpty());
}

TEST (KeywiseMixGeneration, ApprovalsSurviveOnlyForTheirPair)
{
    const auto tracks = chainLibrary();
    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 3, KeywiseTest::makeSameRootTestProfile());

    KeywiseTransitionProvenance provenance;
    provenance.destinationPath = tracks[2].path;

    // Slot 1 approves a predecessor that is no longer there; slot 2 keeps a locked pair.
    request.slots = { openSlot(), openSlot(), KeywiseTest::makeTestSlot (tracks[2].path) };
    request.slots[1].incomingApproval.approvedIncomingPath = tracks[3].path;
    request.slots[1].incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;
    request.slots[2].incomingApproval = { tracks[1].path, KeywiseIncomingApproval::savedGem, provenance };

    const auto open = Planner::generate (request);
    ASSERT_TRUE (open.isComplete()) << open.error;
    EXPECT_EQ (open.slots[1].incomingApproval.approval, KeywiseIncomingApproval::none);
    EXPECT_TRUE (open.slots[1].incomingApproval.approvedIncomingPath.isEmpty());
    EXPECT_EQ (open.slots[2].incomingApproval.approval, KeywiseIncomingApproval::savedGem);
    EXPECT_FALSE (open.slots[2].incomingApproval.transitionProvenance.has_value()); // slot 1 is not locked

    request.slots[1] = KeywiseTest::makeTestSlot (tracks[1].path);
    const auto locked = Planner::generate (request);
    ASSERT_TRUE (locked.isComplete()) << locked.error;
    EXPECT_TRUE (locked.slots[2].incomingApproval.transitionProvenance.has_value());
    EXPECT_EQ (locked.slots[0].incomingApproval.approval, KeywiseIncomingApproval::none);

    // A saved Gem lets a pair no rule accepts into the route, scored as a Gem.
    auto gemRequest = KeywiseTest::makeTestPlannerRequest (tracks, 2, KeywiseTest::makeSameRootTestProfile());
    gemRequest.slots = { KeywiseTest::makeTestSlot (tracks[3].path), openSlot() };
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = tracks[3].path;
    gem.destinationPath = tracks[5].path;
    gem.rank = 4;
    gemRequest.savedGems = { gem };
    const auto gemmed = Planner::generate (gemRequest);
    ASSERT_TRUE (gemmed.isComplete()) << gemmed.error;
    EXPECT_EQ (gemmed.slots[1].path, tracks[5].path);
    EXPECT_EQ (gemmed.transitions[0].origin, KeywiseTransitionOrigin::savedGem);
    EXPECT_EQ (gemmed.transitions[0].gemRank, 4);
    EXPECT_TRUE (gemmed.transitions[0].summary.startsWith ("Saved gem 4"));
}

namespace
{
// Tracks in every relation key, with few distinct tempos, accuracies and ratings: many routes tie,
// so the tracklists below also pin the order in which the beam breaks ties.
std::vector<KeywiseTrackRecord> wideLibrary()
{
    std::vector<KeywiseTrackRecord> tracks;
    uint32_t seed = 12345;
    const auto next = [&seed] (uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (int) ((seed >> 16) % range);
    };
    const auto keyText = [] (int state) { return getRootName (state % 12) + " " + getSupportedModeName (state / 12); };

    for (int i = 0; i < 600; ++i)
    {
        const auto start = next (72);
        const auto end = next (3) == 0 ? start : next (72);
        auto track = KeywiseTest::makeTempoTestTrack ("w-" + juce::String (i) + ".wav", keyText (start), keyText (end));
        track.bpm = 120.0 + next (4);
        track.keyAccuracyPercent = 60 + 10 * next (4);
        track.personalRating = next (6) == 0 ? 1 + next (5) : 0;
        tracks.push_back (track);
    }

    return tracks;
}

juce::String namesOf (const Planner::Result& result)
{
    juce::StringArray names;

    for (const auto& slot : result.slots)
        names.add (slot.path.fromLastOccurrenceOf ("w-", false, false).upToFirstOccurrenceOf (".", false, false));

    return names.joinIntoString (" ");
}
} // namespace

// The beams' tracklists on a fixed Library, as the planner made them before its searches were made
// faster: forwards, at a fixed Mix BPM, backwards from a locked Closer, and with a saved Gem and an
// approval.
TEST (KeywiseMixGeneration, BeamTracklistsOnAFixedLibrary)
{
    const auto tracks = wideLibrary();
    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 12, generalPurposeTransitionProfile());
    request.expansionBudget = 0;
    request.autoDeadlineMilliseconds = 0;

    struct Case
    {
        const char* name;
        std::function<void (Planner::Request&)> change;
        const char* expected;
    };

    const Case cases[] {
        { "forwards, width 16", [] (Planner::Request& r) { r.beamWidth = 16; }, "84 339 65 448 354 26 551 171 58 19 185 168" },
        { "fixed Mix BPM", [] (Planner::Request& r) { r.mixBpm = 122.0; }, "588 574 304 351 155 252 138 524 153 257 495 43" },
        { "locked Closer",
          [&tracks] (Planner::Request& r) {
        r.slots.resize (12);
        r.slots[11] = KeywiseTest::makeTestSlot (tracks[7].path);
        r.slots[11].closer = true;
         },
          "579 395 157 529 117 110 516 92 353 537 394 7" },
        { "Gem and approval",
          [&tracks] (Planner::Request& r) {
        KeywiseLibrary::SavedGem gem;
        gem.sourcePath = tracks[3].path;
        gem.destinationPath = tracks[4].path;
        gem.rank = 2;
        r.savedGems.push_back (gem);
        r.slots.resize (12);
        r.slots[5].incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;
        r.slots[5].incomingApproval.approvedIncomingPath = tracks[9].path;
        r.slots[5].path = tracks[10].path;
         },
          "170 48 528 341 203 70 390 364 112 515 392 430" },
        };

    for (const auto& c : cases)
    {
        auto changed = request;
        c.change (changed);
        const auto result = Planner::generate (changed);
        EXPECT_TRUE (result.isComplete()) << c.name << ": " << result.error;
        EXPECT_EQ (namesOf (result), juce::String (c.expected)) << c.name;
    }
}
