/*
 * Tests the building blocks of the route search one by one, without running a whole search. Tracks
 * become a candidate pool, buildRouteSearch combines it with the request, and the tests then ask
 * for eligible tracks, scores, mix tempos and rankings. Some results exist only after a further
 * call has filled them in, such as the eligible lists, the highest transition score and the mix
 * tempo candidates. The last two tests check the upper bound on the chroma score and the array
 * type that stores candidates.
 */
#include "KeywiseBuiltInRelationRules.h"
#include "KeywisePathKeys.h"
#include "KeywiseRouteSearch.h"
#include "KeywiseTest.h"

#include <gtest/gtest.h>

namespace
{
using Planner = KeywiseMixPlanner;

// The pool entry generate makes of a split-track track, without chroma details.
KeywiseMixPool poolOf (const std::vector<KeywiseTrackRecord>& tracks, const Planner::Request& request)
{
    // No track is left out, not even an excluded one, so pool index and track index are equal and
    // the tests use one number for both.
    KeywiseMixPool pool;

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        const auto& track = tracks[index];
        Planner::Candidate candidate;
        candidate.trackIndex = (int64_t) index;
        // The start key is what the previous track has to fit, and the end key is what the next
        // one is judged against.
        candidate.incomingKey = track.getStartKey();
        candidate.outgoingKey = track.getEndKey();
        candidate.bpm = track.getEffectiveBpm();
        candidate.trackScore = trackScore (track, true);
        candidate.pathKey = pathKeyFor (track.path);
        candidate.stableKey = track.hasStableKey();

        // A track counts as locked if at least one locked slot names its path, whichever position
        // the slot has.
        for (const auto& slot : request.slots)
            candidate.locked = candidate.locked || (slot.locked && samePathKey (slot.path, track.path));

        pool.push_back (candidate);
    }

    return pool;
}

// Starting and ending in the same key makes the tracks stable, and sharing that key lets them all
// follow each other under steady harmony.
std::vector<KeywiseTrackRecord> stableTracks (int count)
{
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < count; ++i)
        tracks.push_back (KeywiseTest::makeTempoTestTrack ("route-" + juce::String (i) + ".wav", "C ionian", "C ionian"));

    return tracks;
}

Planner::Request requestOver (const std::vector<KeywiseTrackRecord>& tracks, int target)
{
    return KeywiseTest::makeTestPlannerRequest (tracks, target, transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony }));
}
} // namespace

TEST (KeywiseRouteSearch, ExclusionsActPerPosition)
{
    const auto tracks = stableTracks (4);
    auto request = requestOver (tracks, 5);
    request.excludedPaths = { tracks[0].path };
    // Slots are numbered from 0, so slots[3] is the fourth place in the mix.
    request.slots.resize (5);
    request.slots[3].excludedPaths = { tracks[1].path };
    request.slots[1] = KeywiseTest::makeTestSlot (tracks[3].path);

    const auto pool = poolOf (tracks, request);
    const KeywisePlannerGemPairs pairs;
    auto search = buildRouteSearch (request, pool, pairs, 5, KeywiseKeyChangePolicy::allowEqually);
    KeywiseRouteSearchResult result;
    ASSERT_TRUE (checkEligiblePositions (search, result));

    // Track 0 is out everywhere, track 1 only at position 3, and locked track 3 only where it is locked.
    EXPECT_EQ (search.eligible[0], (std::vector<int32_t> { 1, 2 }));
    EXPECT_EQ (search.eligible[1], (std::vector<int32_t> { 3 }));
    EXPECT_EQ (search.eligible[3], (std::vector<int32_t> { 2 }));
    EXPECT_EQ (search.eligible[4], (std::vector<int32_t> { 1, 2 }));

    // Nothing is left for this position now: track 0 is excluded everywhere, tracks 1 and 2 are
    // excluded here, and track 3 is kept for its own slot. The message counts from 1 and so names
    // position 4.
    request.slots[3].excludedPaths.add (tracks[2].path);
    auto blocked = buildRouteSearch (request, pool, pairs, 5, KeywiseKeyChangePolicy::allowEqually);
    KeywiseRouteSearchResult blockedResult;
    EXPECT_FALSE (checkEligiblePositions (blocked, blockedResult));
    EXPECT_EQ (blockedResult.error, "No eligible tracks remain for position 4");
}

TEST (KeywiseRouteSearch, ScoresAndBounds)
{
    auto tracks = stableTracks (3);
    tracks[0].personalRating = 5;
    tracks[1].personalRating = 1;
    tracks[2].personalRating = 5;

    auto request = requestOver (tracks, 3);
    request.matchSettings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony,
                                                                                KeywiseRelationRuleKind::parallelIntervals,
                                                                                KeywiseRelationRuleKind::steadyProgression });
    // Takes tempo out of the scores, so the 128.0 passed below adds nothing and the expected
    // values consist of rule and rating points.
    request.matchSettings.bpmStrategy = KeywiseBpmStrategy::none;
    // There may be fewer slots than positions; the third position simply has no wishes of its own.
    request.slots = { Planner::Slot(), KeywiseTest::makeTestSlot (tracks[1].path) };
    const auto pool = poolOf (tracks, request);
    const KeywisePlannerGemPairs pairs;
    auto search = buildRouteSearch (request, pool, pairs, 3, KeywiseKeyChangePolicy::preferStable);
    // Fills in the highest score a single transition can reach here: 300 for the first rule plus 8
    // for two tracks rated 5.
    computeMaxTransitionScore (search);
    EXPECT_EQ (search.maxTransitionScore, 308.0);

    // Steady Harmony is the first of three rules: 300; ratings 5 → 1 add 4 - 4, 5 → 5 add 8.
    EXPECT_EQ (transitionScore (search, 2, 128.0, 0, 1).score, 300.0);
    EXPECT_EQ (transitionScore (search, 2, 128.0, 0, 2).score, 308.0);
    // The cached lookup has to agree with the direct calculation, otherwise the result would
    // depend on which of the two a caller uses.
    EXPECT_EQ (cachedTransitionScore (search, 2, 128.0, 0, 2).score, 308.0);

    // Prefer-stable adds 4 to a stable track, the slot's own track 8.
    EXPECT_DOUBLE_EQ (positionScore (search, 0, 0), pool[0].trackScore + 4.0);
    EXPECT_DOUBLE_EQ (positionScore (search, 1, 1), pool[1].trackScore + 4.0 + 8.0);

    KeywiseSearchState state;
    state.used.assign (pool.size(), false);
    // Track 1 is marked as used and yet stays usable at position 1, because that slot is its own.
    state.used[1] = true;
    EXPECT_TRUE (isCandidateUsable (search, state, 1, 1));
    EXPECT_FALSE (isCandidateUsable (search, state, 2, 1));
}

TEST (KeywiseRouteSearch, DirectionsAndRanking)
{
    auto tracks = stableTracks (3);
    tracks[1].bpm = 124.4;
    auto request = requestOver (tracks, 3);
    const auto pool = poolOf (tracks, request);
    const KeywisePlannerGemPairs pairs;
    auto search = buildRouteSearch (request, pool, pairs, 3, KeywiseKeyChangePolicy::allowEqually);
    KeywiseRouteSearchResult result;
    ASSERT_TRUE (checkEligiblePositions (search, result));
    collectMixBpmCandidates (search);
    // Tempos are rounded to whole BPM, listed once each and in ascending order: 124.4 becomes 124,
    // and the two other tracks share 120.
    EXPECT_EQ (search.mixBpmCandidates, (std::vector<double> { 120.0, 124.0 }));

    // A direction only points to the search, so the search has to outlive it.
    const KeywiseSearchDirection forwards { &search, false }, backwards { &search, true };
    KeywiseSearchState empty;
    // The first track of the mix sets its tempo. Forwards that track is picked first, so there is
    // one variant; backwards it is still unknown, so each of the two candidate tempos is a
    // variant.
    EXPECT_EQ (mixBpmVariantCount (forwards, empty), 1);
    EXPECT_EQ (mixBpmVariantCount (backwards, empty), 2);
    // Forwards the tempo comes from track 1 itself. Backwards variant 1 selects the second
    // candidate tempo, although track 0 has a different one.
    EXPECT_EQ (mixBpmFor (forwards, empty, 1, 0), 124.0);
    EXPECT_EQ (mixBpmFor (backwards, empty, 0, 1), 124.0);
    // A backwards route assumes its tempo early, so the track that ends up first must agree with
    // it: at 124 track 1 does and track 0 does not.
    EXPECT_FALSE (firstTrackBpmMatches (backwards, 0, 0, 124.0));
    EXPECT_TRUE (firstTrackBpmMatches (backwards, 1, 0, 124.0));

    // The route stays in playing order in both directions: a backwards step puts its track in
    // front, a forwards step at the end.
    std::vector<int32_t> route { 1 };
    appendToRoute (backwards, route, 2);
    appendToRoute (forwards, route, 0);
    EXPECT_EQ (route, (std::vector<int32_t> { 2, 1, 0 }));

    // Weakest links first: two medium transitions beat one strong and one weak.
    EXPECT_EQ (compareScoreVectors ({ 200.0, 200.0 }, { 100.0, 300.0 }), 1);
    // Entries are compared in the order given. The first ones are equal here, so the longer list
    // wins.
    EXPECT_EQ (compareScoreVectors ({ 100.0 }, { 100.0, 50.0 }), -1);
    EXPECT_EQ (compareScoreVectors ({ 1.0, 2.0 }, { 1.0, 2.0 }), 0);
    // With equal link scores the total decides, and a full tie doesn't count as better.
    EXPECT_TRUE (compareRouteResults ({ 1.0 }, 5.0, { 1.0 }, 4.0));
    EXPECT_FALSE (compareRouteResults ({ 1.0 }, 4.0, { 1.0 }, 4.0));
    EXPECT_EQ (routeScoreOf ({ 3.0, 7.0 }, 12.0, 3), 3.0);
    // Without transitions the score is the total divided by the number of tracks, 12 / 3 = 4. A
    // count of 0 gives 0 and avoids the division.
    EXPECT_EQ (routeScoreOf ({}, 12.0, 3), 4.0);
    EXPECT_EQ (routeScoreOf ({}, 0.0, 0), 0.0);

    // A partial route only counts when it covers every locked slot.
    request.slots = { Planner::Slot(), Planner::Slot(), KeywiseTest::makeTestSlot (tracks[2].path) };
    KeywiseSearchState partial;
    partial.route = { 0, 1 };
    partial.used.assign (pool.size(), false);
    KeywiseRouteSearchResult best;
    // At offset 0 the two tracks cover positions 0 and 1 and miss the locked position 2. At offset
    // 1 they cover positions 1 and 2, so the route is recorded.
    recordPartialRoute (request, best, partial, 0);
    EXPECT_TRUE (best.route.empty());
    recordPartialRoute (request, best, partial, 1);
    EXPECT_EQ (best.route, partial.route);
    EXPECT_EQ (best.offset, 1);
}

// The chroma part's bound reads no distribution, so the beam may pass over an extension unscored:
// it must never fall below the part itself, for any rule (one whose sources and destinations leave
// out mode rows, one with many pairs per key) and at any pair of shifts.
TEST (KeywiseRouteSearch, ChromaPartBoundsHoldAtEveryShift)
{
    const auto tracks = stableTracks (6);
    auto request = requestOver (tracks, 2);
    auto& profile = request.matchSettings.transitionProfile;
    profile = transitionProfileFromRuleKinds (getBuiltInRelationRuleKinds());

    // Every dorian key to every aeolian key and every lydian key: 12 x 24 pairs.
    KeywiseRelationRule wide;
    // Marks the rule as defined by its mask; it has no clauses from which the pairs could be
    // derived.
    wide.id = "wide";
    wide.maskDefined = true;

    for (int root = 0; root < 12; ++root)
        for (int other = 0; other < 12; ++other)
            for (const auto mode : { KeywiseKeyMode::aeolian, KeywiseKeyMode::lydian })
                wide.mask.set ((size_t) (relationStateIndex (root, KeywiseKeyMode::dorian) * relationStateCount
                                         + relationStateIndex (other, mode)));

    // Inserting in front gives the wide rule index 0 and moves each built-in rule up by one. The
    // pair table refers to rules by index, so it has to be rebuilt afterwards.
    profile.rules.insert (profile.rules.begin(), wide);
    profile.rebuildPairTable();
    request.matchSettings.useChromaDetailRanking = true;

    // Flat, peaky, one-row and empty-row evidence.
    auto pool = poolOf (tracks, request);
    // A fixed seed repeats the same numbers on every run, so a failure can be reproduced.
    uint32_t seed = 7;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps on overflow by definition. Dropping the low 8 bits leaves 24,
        // and dividing by 2 to the 24th gives a value from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / (double) (1u << 24);
    };

    for (size_t c = 0; c < pool.size(); ++c)
    {
        auto& detail = pool[c].keyDistributions;
        detail.valid = true;

        // Goes through pointers so that the candidate's own arrays are filled, not copies. Each
        // has twelve entries per mode, so k / 12 is the mode row; row 4 is dorian, the source mode
        // of the wide rule.
        for (auto* side : { &detail.startSide, &detail.endSide })
            for (size_t k = 0; k < side->size(); ++k)
                (*side)[k] = c == 0   ? 1.0 + 0.05 * next()
                             : c == 1 ? std::exp (6.0 * next())
                             : c == 2 ? (k / 12 == 4 ? next() : 0.0)
                             : c == 3 ? (k / 12 == 3 ? 0.0 : next())
                                      : next() * next();
    }

    const KeywisePlannerGemPairs pairs;
    // Built after the profile and distributions are complete, since the loops below read the
    // values that the search has prepared from them.
    const auto search = buildRouteSearch (request, pool, pairs, 2, KeywiseKeyChangePolicy::allowEqually);
    // A bound stuck at the full 30 would pass each comparison and yet spare the beam nothing.
    // Counting the smaller bounds shows that it also tells pairs apart.
    int checked = 0, below30 = 0;

    for (int32_t rule = 0; rule < (int32_t) profile.rules.size(); ++rule)
        for (int32_t s = 0; s < (int32_t) pool.size(); ++s)
            for (int32_t d = 0; d < (int32_t) pool.size(); ++d)
                for (int sourceShift = 0; sourceShift < 12; ++sourceShift)
                    for (int destinationShift = 0; destinationShift < 12; destinationShift += 5)
                    {
                        const auto fit = chromaFit (search.hot[(size_t) s].endSide, sourceShift, search.hot[(size_t) d].startSide,
                                                    destinationShift, search.profileDigest.pairsOfRule[(size_t) rule]);
                        // The part grows with the fit and reaches its full 30 points at a fit of
                        // 0.25; a negative fit gives 0.
                        const auto part = 30.0 * juce::jlimit (0.0, 1.0, 4.0 * fit);
                        // The shifts aren't passed in, so one bound has to hold for all 36
                        // combinations tried here.
                        const auto bound = chromaPartBound (search, rule, endChromaFactor (search, s, rule), startChromaFactor (search, d, rule));
                        EXPECT_GE (bound, part) << "rule " << rule << ", " << s << " -> " << d << ", shifts " << sourceShift << " "
                                                << destinationShift;
                        ++checked;
                        below30 += bound < 30.0 ? 1 : 0;
                    }

    // Near-flat evidence is bounded well below the whole part.
    EXPECT_GT (below30, checked / 40);
    // Rule 1 is the first built-in rule, and candidate 0 has the almost flat distribution on both
    // sides.
    EXPECT_LT (chromaPartBound (search, 1, endChromaFactor (search, 0, 1), startChromaFactor (search, 0, 1)), 10.0);
}

TEST (KeywiseRouteSearch, CandidateArraysKeepTheirEntriesAcrossBlockSizes)
{
    // Grown from heap blocks into mapped ones of several huge pages and shrunk back, each move
    // copying the entries.
    KeywiseCandidateArray<int64_t> values;

    // 700000 entries of 8 bytes take 5.6 million bytes, enough for more than two pages of 2 MiB.
    for (int64_t i = 0; i < 700000; ++i)
        values.push_back (7 * i + 1);

    // Mismatches are counted so that a failure gives one message and not hundreds of thousands.
    int64_t wrong = 0;

    for (int64_t i = 0; i < (int64_t) values.size(); ++i)
        wrong += values[(size_t) i] != 7 * i + 1 ? 1 : 0;

    EXPECT_EQ (wrong, 0);

    // Shrinking keeps the first 1000 entries, just 8000 bytes, so the last one left is 7 x 999 + 1
    // = 6994.
    values.resize (1000);
    values.shrink_to_fit();
    ASSERT_EQ (values.size(), 1000u);
    EXPECT_EQ (values.back(), 7 * 999 + 1);
}
