/*
 * Checks which requests the Mix planner turns down, with which message and in what order of
 * precedence, and which ones get as far as placing tracks. Small in-memory track lists go through
 * requestOver into a request, which each test then alters one setting at a time. Rejections are
 * read through errorOf as exact text, while run also records the progress values, so acceptance
 * can be tested without depending on the finished tracklist. The last test also covers
 * cancellation, track scores and the rule for a complete result.
 */
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixPlanner.h"
#include "KeywiseTest.h"

#include <gtest/gtest.h>

namespace
{
using Planner = KeywiseMixPlanner;

// Passes the same key twice, which makes the track's key stable; a changing track is built with
// two different keys, such as C ionian and C dorian. The path follows from the file name, so equal
// names give equal paths.
KeywiseTrackRecord stableTrack (const char* fileName, const char* key = "C ionian")
{
    return KeywiseTest::makeTempoTestTrack (fileName, key, key);
}

// The request's tracks member is a pointer, so keep the vector alive until generate has returned
// and don't pass a temporary.
Planner::Request requestOver (const std::vector<KeywiseTrackRecord>& tracks, int target)
{
    return KeywiseTest::makeTestPlannerRequest (tracks, target, transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony }));
}

struct Run
{
    Planner::Result result;
    // Values in the order they were reported. An accepted request starts 0.0, 0.05, so the second
    // entry tells acceptance from an early failure.
    std::vector<double> progress;

    // The count checks passed and the run went on to place tracks.
    bool reachedPlacement() const { return progress.size() >= 2 && progress[1] == 0.05; }
};

// Takes the request by value because the callback refers to the local outcome. Setting it on the
// caller's request would leave a dangling reference there after the return.
Run run (Planner::Request request)
{
    Run outcome;
    request.onProgress = [&outcome] (double value) { outcome.progress.push_back (value); };
    outcome.result = Planner::generate (request);
    return outcome;
}

// An empty string does not prove that a tracklist was made, since a cancelled run also leaves the
// error empty.
juce::String errorOf (const Planner::Request& request)
{
    return Planner::generate (request).error;
}
} // namespace

TEST (KeywiseMixPlannerRequest, SettingsFailuresComeFirst)
{
    const std::vector<KeywiseTrackRecord> tracks { stableTrack ("a.wav") };
    auto request = requestOver (tracks, 1);

    // Three faults at once: no enabled rule, no root and a count of zero. The rule message has to
    // win over the other two.
    auto disabled = request;
    for (auto& rule : disabled.matchSettings.transitionProfile.rules)
        rule.enabled = false;
    // The rules were edited in place, so the pair table is rebuilt to agree with them.
    disabled.matchSettings.transitionProfile.rebuildPairTable();
    disabled.matchSettings.allowedRoots = 0;
    disabled.targetTrackCount = 0;
    EXPECT_EQ (errorOf (disabled), "Enable at least one relation rule");

    // Roots use bits 0 to 11, so 0x1000 (bit 12) is nonzero yet holds no valid root. It must fail
    // just as 0 does.
    for (const uint16_t roots : { (uint16_t) 0, (uint16_t) 0x1000 })
    {
        auto badRoots = request;
        badRoots.matchSettings.allowedRoots = roots;
        EXPECT_EQ (errorOf (badRoots), "Enable at least one valid root in Allowed Keys");
    }

    // 0x40 sets bit 6 alone, which matches no mode, so a nonzero mask is not enough here either.
    for (const uint8_t modes : { (uint8_t) 0, (uint8_t) 0x40 })
    {
        auto badModes = request;
        badModes.matchSettings.allowedModes = modes;
        EXPECT_EQ (errorOf (badModes), "Enable at least one valid mode in Allowed Keys");
    }

    auto noCount = request;
    noCount.targetTrackCount = 0;
    EXPECT_EQ (errorOf (noCount), "The requested track count must be at least one");
}

TEST (KeywiseMixPlannerRequest, LockedTrackEndings)
{
    // Its key is C ionian, which the root mask below allows, so at a Mix BPM of 120 the tempo of
    // 100 is what rules it out.
    auto slow = stableTrack ("slow.wav");
    slow.bpm = 100.0;
    const std::vector<KeywiseTrackRecord> tracks { stableTrack ("c.wav"), stableTrack ("b.wav", "B ionian"), slow };

    struct Case
    {
        const char* name;
        juce::String lockedPath;
        int strategy;
        std::optional<double> mixBpm;
        // The part of the message after the position, which is the same for every row.
        juce::String ending;
    };

    const Case cases[] {
        { "tempo", tracks[2].path, KeywiseBpmStrategy::roundedMatch, 120.0, " does not match the Mix BPM" },
        { "shifted keys", tracks[1].path, KeywiseBpmStrategy::pitchShift, 120.0, " uses a disabled shifted root or mode" },
        { "keys", tracks[1].path, KeywiseBpmStrategy::roundedMatch, std::nullopt, " uses a disabled root or mode" },
        { "missing", "/nowhere/gone.wav", KeywiseBpmStrategy::roundedMatch, std::nullopt, " is missing or no longer has usable key and BPM" },
        { "missing, tempo ignored", "/nowhere/gone.wav", KeywiseBpmStrategy::none, std::nullopt, " is missing or no longer has usable key" },
    };

    for (const auto& row : cases)
    {
        auto request = requestOver (tracks, 3);
        request.matchSettings.allowedRoots = 1u << 3; // C only
        request.matchSettings.bpmStrategy = row.strategy;
        request.mixBpm = row.mixBpm;
        // The first slot is left open, so the lock sits at index 1 and the message, counting from
        // one, says position 2.
        request.slots = { Planner::Slot(), KeywiseTest::makeTestSlot (row.lockedPath) };
        EXPECT_EQ (errorOf (request), "Locked track at position 2" + row.ending) << row.name;
    }
}

TEST (KeywiseMixPlannerRequest, PoolAndCounts)
{
    // The copy keeps the path of a.wav and changes just the file name, so the three rows hold two
    // distinct tracks.
    auto duplicate = stableTrack ("a.wav");
    duplicate.fileName = "another-row.wav";
    const std::vector<KeywiseTrackRecord> tracks { stableTrack ("a.wav"), duplicate, stableTrack ("b.wav") };

    // Two rows with one path key are one candidate.
    EXPECT_EQ (errorOf (requestOver (tracks, 3)), "The requested track count exceeds the available unique tracks");
    EXPECT_TRUE (run (requestOver (tracks, 2)).reachedPlacement());

    // Asking for three with two available is accepted once a shorter list is allowed.
    auto shorter = requestOver (tracks, 3);
    shorter.allowShorterTracklist = true;
    EXPECT_TRUE (run (shorter).reachedPlacement());

    // A track locked twice takes two positions with one pool entry.
    auto twice = requestOver (tracks, 4);
    twice.slots = { KeywiseTest::makeTestSlot (tracks[0].path), KeywiseTest::makeTestSlot (tracks[0].path) };
    EXPECT_EQ (errorOf (twice), "The requested track count exceeds the available unique tracks");
    // Two distinct tracks plus one repeat of the locked one fill three positions, so three fits
    // where four did not.
    twice.targetTrackCount = 3;
    EXPECT_TRUE (run (twice).reachedPlacement());

    // Without relocation a lock at position 5 needs five tracks, with a Closer six; a Closer alone one.
    auto far = requestOver (tracks, 5);
    far.slots.resize (5);
    far.slots[4] = KeywiseTest::makeTestSlot (tracks[2].path);
    // Five also exceeds the two available tracks, so this pins that the locked positions are
    // reported ahead of the count.
    EXPECT_EQ (errorOf (far), "The locked positions require more tracks than are available");
    far.relocateLockedSequences = true;
    far.targetTrackCount = 2;
    EXPECT_TRUE (run (far).reachedPlacement());

    auto closer = requestOver (tracks, 1);
    closer.slots = { KeywiseTest::makeTestSlot (tracks[2].path), KeywiseTest::makeTestSlot (tracks[0].path) };
    closer.slots[1].closer = true;
    EXPECT_EQ (errorOf (closer), "The requested track count cannot contain the current locked positions");
    // Removing the first lock leaves just the Closer, which fits a count of one.
    closer.slots.erase (closer.slots.begin());
    EXPECT_TRUE (run (closer).reachedPlacement());

    auto filtered = requestOver (tracks, 1);
    filtered.excludedPaths.clear();
    // No track has this path, so the pool ends up empty.
    filtered.sourcePlaylistPaths = { "/elsewhere/x.wav" };
    const auto empty = run (filtered);
    EXPECT_EQ (empty.result.error, "No analyzed tracks with key and BPM satisfy the selected source and Mix filters");
    // Progress still ends at 1.0 when the request fails.
    EXPECT_EQ (empty.progress.back(), 1.0);
    // With tempo ignored, BPM is no longer required and the message drops it.
    filtered.matchSettings.bpmStrategy = KeywiseBpmStrategy::none;
    EXPECT_EQ (errorOf (filtered), "No analyzed tracks with key satisfy the selected source and Mix filters");

    // A locked track outside the playlist and the groups still enters the pool.
    filtered.groupIds = { "some-group" };
    filtered.slots = { KeywiseTest::makeTestSlot (tracks[2].path) };
    EXPECT_TRUE (run (filtered).reachedPlacement());
}

TEST (KeywiseMixPlannerRequest, KeyChangePolicyFiltersOnlyUnlockedSplitTracks)
{
    const std::vector<KeywiseTrackRecord> tracks { stableTrack ("stable.wav"), KeywiseTest::makeTempoTestTrack ("changing.wav", "C ionian", "C dorian") };
    auto request = requestOver (tracks, 2);
    request.keyChangePolicy = KeywiseKeyChangePolicy::requireStable;
    EXPECT_EQ (errorOf (request), "The requested track count exceeds the available unique tracks");

    auto locked = request;
    // The lock brings the changing track past the policy, which makes two candidates for two
    // positions.
    locked.slots = { Planner::Slot(), KeywiseTest::makeTestSlot (tracks[1].path) };
    EXPECT_TRUE (run (locked).reachedPlacement());

    auto whole = request;
    whole.matchSettings.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    // The stored key stands for the whole track under the benchmark-guided model.
    std::vector<KeywiseTrackRecord> benchmarkModel = tracks;
    for (auto& track : benchmarkModel)
        track.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    // The request must point at the altered copy, otherwise it would still read the original
    // tracks and their key model.
    whole.tracks = &benchmarkModel;
    EXPECT_TRUE (run (whole).reachedPlacement());

    auto changing = request;
    changing.keyChangePolicy = KeywiseKeyChangePolicy::requireChanging;
    changing.targetTrackCount = 1;
    EXPECT_TRUE (run (changing).reachedPlacement());
    // The stable track is filtered out under this policy, leaving one candidate for two positions.
    changing.targetTrackCount = 2;
    EXPECT_EQ (errorOf (changing), "The requested track count exceeds the available unique tracks");
}

TEST (KeywiseMixPlannerRequest, ProgressCancellationAndTrackScores)
{
    const std::vector<KeywiseTrackRecord> tracks { stableTrack ("a.wav") };
    auto request = requestOver (tracks, 1);
    const auto started = run (request);
    ASSERT_GE (started.progress.size(), 2u);
    EXPECT_EQ (started.progress[0], 0.0);
    EXPECT_EQ (started.progress[1], 0.05);

    request.shouldCancel = [] { return true; };
    const auto cancelled = Planner::generate (request);
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_TRUE (cancelled.error.isEmpty());
    // A cancelled run hands back no partial tracklist and makes no claim about the search.
    EXPECT_TRUE (cancelled.slots.empty() && cancelled.transitions.empty() && ! cancelled.provenOptimal && ! cancelled.searchBudgetReached);

    auto rated = stableTrack ("rated.wav");
    rated.personalRating = 5;
    EXPECT_DOUBLE_EQ (trackScore (rated, false), 8.8);
    KeywiseTrackRecord unmeasured;
    EXPECT_DOUBLE_EQ (trackScore (unmeasured, true), 0.5);
    unmeasured.bpmAccuracyPercent = 90;
    unmeasured.bpmOverride = 128.0; // a corrected tempo's detected accuracy no longer counts
    EXPECT_DOUBLE_EQ (trackScore (unmeasured, true), 0.5);

    // Completeness needs slots and an accepted transition between them: an empty result fails, and
    // two slots pass once their single transition is accepted.
    Planner::Result result;
    EXPECT_FALSE (result.isComplete());
    result.slots.resize (2);
    result.transitions.resize (1);
    EXPECT_FALSE (result.isComplete());
    result.transitions[0].accepted = true;
    EXPECT_TRUE (result.isComplete());
}
