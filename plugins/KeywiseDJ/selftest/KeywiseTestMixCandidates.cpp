// Checks of the single-position questions and the tie-breaks of the planner: keylock planning, the
// same-key alternatives of a position, approvals and the Gem Finder, and the key-change policy.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseGemFinder.h"
#include "KeywiseTrackAlternatives.h"
#include "PluginTests.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Planner = KeywiseMixPlanner;

// An open slot: the path, nothing locked, no roles, approval, provenance or exclusions.
Planner::Slot openSlot (const juce::String& path)
{
    Planner::Slot slot;
    slot.path = path;
    return slot;
}

// The indexes checked here are positions in the request's track list, so the order in which tracks
// enter that list matters to each caller.
bool containsIndex (const std::vector<size_t>& indexes, size_t index)
{
    return std::find (indexes.begin(), indexes.end(), index) != indexes.end();
}

// A target built this way stands for one root and one mode. A caller that wants a looser match has
// to edit the returned object, as the dyad check further down does.
KeywiseTarget exactTarget (const char* root, int mode)
{
    return KeywiseTarget::fromKey (Re3Key (parseRootName (root), mode));
}

// Each value slips past a different kind of careless check. Zero and -1 fail a plain positive
// test, infinity passes one, and NaN makes every ordered comparison false, so a test written as
// "reject if bpm <= 0" would let it through.
const double missingBpms[] { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
} // namespace

// Walks one settings object through a series of tempo limits and checks the same few tracks after
// each change. The steps build on one another: a block inherits what the previous block left in
// the settings, so moving one means restoring the allowances it expects.
void KeywiseTest::runKeylockPlanningTest()
{
    KeywiseMatchSettings settings;
    settings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    settings.bpmStrategy = KeywiseBpmStrategy::keylock;
    // The two limits are separate. The first bounds the distance of a track from the Mix target,
    // the second the distance between neighbouring tracks. Both are 3 here, and later blocks
    // change one at a time to show which of them refuses.
    settings.maximumBpmAdjustment = 3;
    settings.maximumBpmDifference = 3;
    // The mask has one bit for each root index, so only C is allowed. This is what makes the C#
    // track further down a wrong-key case.
    settings.allowedRoots = (uint16_t) (1u << parseRootName ("C"));
    settings.useChromaDetailRanking = false;

    // The three tempos round to 125, 128 and 131. Around a target of 128 the outer two sit exactly
    // on the allowance of 3, and each is exactly 3 from the middle one, but they are 6 from each
    // other.
    const auto slow = makeTestTrack ("keylock-slow.wav", "C ionian", "C ionian", 125.4);
    const auto native = makeTestTrack ("keylock-native.wav", "C ionian", "C ionian", 128.4);
    const auto fast = makeTestTrack ("keylock-fast.wav", "C ionian", "C ionian", 131.0);
    // Both lambdas capture the settings by reference, so every later change to an allowance or to
    // the strategy takes effect in them without their being rebuilt.
    const auto match = [&settings] (double bpm, double mixBpm) { return matchTrackBpm (bpm, mixBpm, settings); };
    const auto plain = [&settings] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to, double mixBpm) {
        return evaluateTransition (from, to, settings, mixBpm, KeywiseTransitionOrigin::generated, {});
    };

    // Both tempos are rounded before they are compared: 125.4 becomes 125 and 128.4 becomes 128, a
    // difference of exactly 3. The reported effective tempo is the track's own 125, not the
    // target, and the playback rate stays at 1.0 because keylock planning leaves the audition
    // native.
    const auto slowMatch = match (125.4, 128.4);
    const auto planned = evaluateGeneratedTransition (slow, native, settings, 128.4, false);
    expectTrue (slowMatch.matched && slowMatch.effectiveBpm == 125.0 && slowMatch.playbackRate == 1.0
                    && slowMatch.pitchShiftSemitones == 0 && slowMatch.exactSemitones == 0.0,
                "expected original rounded BPM for keylock allowances with native audition and untransposed keys");
    // An empty string from the allowance check means that no limit was broken.
    expectTrue (planned.accepted && planned.summary.contains ("128 BPM, keylock") && checkBpmAllowances (125.4, 128.4, 128.4, settings).isEmpty(),
                "expected original tempo bounds to pass while the transition names the planned keylock target");
    // Halves round up, so 124.5 counts as 125 and 131.49 as 131, both 3 from 128. In the next
    // check 124.49 counts as 124 and 131.5 as 132, both 4 away and therefore out.
    expectTrue (match (124.5, 128.0).matched && match (131.49, 128.0).matched,
                "expected inclusive original rounded BPM boundaries around the Mix target");
    expectTrue (! match (124.49, 128.0).matched && ! match (131.5, 128.0).matched,
                "expected keylock to reject original tempos outside the Mix allowance");

    // Each bad value is tried once as the track's tempo and once as the target, because either
    // side could reach the matcher without a usable number.
    for (auto bpm : missingBpms)
        expectTrue (! match (bpm, 128.0).matched && ! match (128.0, bpm).matched,
                    "expected keylock planning to require valid original and target BPM");

    // This is a copy, so it keeps the allowance of 3 when the original settings are changed below.
    // It has to be taken while both still agree, or the comparison would measure the allowance
    // instead of the strategy.
    auto sameMixBpm = settings;
    sameMixBpm.bpmStrategy = KeywiseBpmStrategy::roundedMatch;

    // The list covers both sides of each rounding boundary as well as tempos far outside the
    // range. The effective tempo is compared for refused tracks too, so the two strategies must
    // agree there as well.
    for (auto bpm : { 60.0, 100.0, 124.49, 124.5, 128.49, 131.49, 131.5, 200.0 })
    {
        const auto keylock = match (bpm, 128.0);
        const auto rounded = matchTrackBpm (bpm, 128.0, sameMixBpm);
        expectTrue (keylock.matched == rounded.matched && keylock.effectiveBpm == rounded.effectiveBpm,
                    "expected keylock and Same Mix BPM to select the same original tempos");
    }

    // With no allowance the comparison is still made on rounded values: 128.4 passes as 128, while
    // 125.4 fails as 125.
    settings.maximumBpmAdjustment = 0;
    expectTrue (! match (125.4, 128.0).matched && match (128.4, 128.0).matched,
                "expected zero Mix allowance to require original rounded matches");

    // The Mix allowance goes back to 3 so that both tracks pass it again. Only the neighbour gap,
    // 125 against 128, can then be the reason for a refusal.
    settings.maximumBpmAdjustment = 3;
    settings.maximumBpmDifference = 0;
    // The four calls reach the same pair by different routes: plain, guided, generated and manual.
    // The combined result is false only if all four refuse, so one route that skipped the gap
    // would fail the check.
    const bool anyApproved = plain (slow, native, 128.0).accepted
                             || evaluateTransition (slow, native, settings, 128.0, KeywiseTransitionOrigin::guidedTarget,
                                                    KeywiseOriginContext::of (KeywiseTransitionOrigin::guidedTarget, 0))
                                    .accepted
                             || evaluateGeneratedTransition (slow, native, settings, 128.0, true).accepted
                             || evaluateManualTransition (slow, native, settings, 128.0).accepted;
    expectTrue (! anyApproved, "expected zero between tracks to reject different original BPMs even for approved or locked transitions");

    // The pair is 3 apart, so a limit of 2 refuses it and a limit of 3 accepts it. Trying both
    // directions shows that the size of the gap counts, not whether the tempo rises or falls.
    settings.maximumBpmDifference = 2;
    expectTrue (! plain (slow, native, 128.0).accepted && ! plain (native, slow, 128.0).accepted,
                "expected the original neighbor gap to apply in both directions");
    settings.maximumBpmDifference = 3;
    expectTrue (plain (slow, native, 128.0).accepted && plain (native, slow, 128.0).accepted,
                "expected the original neighbor boundary to be inclusive");

    // Copies are edited because the originals are needed again for the track list below. At 120
    // and 127 the tracks are 8 and 1 away from the target of 128, so an allowance of 8 admits
    // both, and their gap of 7 is what breaks the neighbour limit of 3.
    auto sourceCopy = slow;
    auto destinationCopy = native;
    sourceCopy.bpm = 120.0;
    destinationCopy.bpm = 127.0;
    settings.maximumBpmAdjustment = 8;
    expectTrue (! plain (sourceCopy, destinationCopy, 128.0).accepted,
                "expected a three BPM neighbor allowance to reject 120 to 127 even though keylock could bring both to 128");

    // Now the gap is 2 and the distances to the new target of 127 are 7 and 5, so both limits
    // hold.
    destinationCopy.bpm = 122.0;
    expectTrue (plain (sourceCopy, destinationCopy, 127.0).accepted, "expected keylock to retain original C keys for nearby source tempos");

    // The same pair and limits are reused with only the strategy changed. Played at 127, the
    // source would rise by about 0.98 of a semitone and the destination by about 0.70, so the two
    // no longer sound in their original C.
    settings.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    expectTrue (! plain (sourceCopy, destinationCopy, 127.0).accepted && match (120.0, 127.0).playbackRate != 1.0,
                "expected pitch-shift mode to retain its audible transposition and different effective key");

    // Strategy and allowance are put back before the settings are copied into the request. The
    // neighbour limit is still 3 from the block above.
    settings.bpmStrategy = KeywiseBpmStrategy::keylock;
    settings.maximumBpmAdjustment = 3;
    // Later checks refer to these tracks by index, so the order is fixed. Index 3 rounds to 133,
    // which is 5 above the target. Index 4 is within the Mix range at 126, but its root is not
    // allowed.
    std::vector<KeywiseTrackRecord> list { slow, native, fast,
                                           makeTestTrack ("keylock-too-fast.wav", "C ionian", "C ionian", 132.5),
                                           makeTestTrack ("keylock-wrong-key.wav", "C# ionian", "C# ionian", 126.0) };
    auto request = makeTestPlannerRequest (list, 3, settings.transitionProfile);
    request.matchSettings = settings;
    request.mixBpm = 128.0;
    request.expansionBudget = 0;
    auto intro = makeTestSlot (slow.path);
    intro.intro = true;
    auto closer = makeTestSlot (fast.path);
    closer.closer = true;
    // The empty middle slot is the one to be filled. Between 125 and 131 with a gap of at most 3
    // on each side, the only rounded tempo that fits is 128, which leaves a single possible answer
    // for both search modes.
    request.slots = { intro, {}, closer };

    for (auto mode : { KeywiseSearchMode::automatic, KeywiseSearchMode::optimal })
    {
        request.searchMode = mode;
        const auto result = Planner::generate (request);
        expectTrue (result.isComplete() && result.slots.size() == 3 && result.slots[1].path == native.path,
                    "expected keylock generation to respect original keys and both original-tempo bounds: " + result.error);
    }

    // Tempos of 125 and 131 fit an allowance of 3 only around 128. With no target given, the
    // planner must not reach the closer by letting the target move along from track to track.
    request.mixBpm.reset();
    expectTrue (! Planner::generate (request).isComplete(),
                "expected automatic Mix BPM to keep one target instead of accumulating keylocked tempo changes");

    request.mixBpm = 128.0;
    request.slots = { openSlot (slow.path) };
    // Seen from the source at 125, the track at 131 is within the Mix range but 6 away from its
    // neighbour. The one at 133 fails the range and the C# track fails the key, so index 1 alone
    // remains.
    const auto candidates = findGemCandidates (request, 0, exactTarget ("C", KeywiseKeyMode::ionian), 200);
    expectTrue (candidates.size() == 1 && candidates[0].trackIndex == 1,
                "expected Gem Finder to enforce the original neighbor gap as well as the Mix allowance and original key");

    // The request works on this same vector, so a track appended here becomes visible to it at
    // once, at index 5.
    list.push_back (makeTestTrack ("keylock-alternative.wav", "C ionian", "C ionian", 128.49));
    request.slots = { openSlot (slow.path), openSlot (native.path), openSlot (fast.path) };
    const auto alternatives = findTrackAlternatives (request, 1);
    // The two results are the track already in the slot and the new one, since 128.49 also rounds
    // to 128. The current track counts as one of its own alternatives.
    expectTrue (alternatives.size() == 2 && containsIndex (alternatives, 5), "expected same-key replacement to use original keys and tempos");

    // These take indexes 6 and 7. The track at 127 is 2 from the previous one but 4 from the next,
    // and the track at 129 is 4 from the previous one but 2 from the next, so each fails on
    // exactly one side.
    list.push_back (makeTestTrack ("keylock-below-neighbors.wav", "C ionian", "C ionian", 127.0));
    list.push_back (makeTestTrack ("keylock-above-neighbors.wav", "C ionian", "C ionian", 129.0));
    const auto inRange = findTrackAlternatives (request, 1);
    expectTrue (! containsIndex (inRange, 6) && ! containsIndex (inRange, 7),
                "expected replacements inside the Mix range to fail either original-tempo neighbor boundary");
}

// Asks for the same-key alternatives of the middle slot three times, changing the request between
// the questions. Nearly every track in the list differs from the current one in a single respect,
// so a wrong entry in the result points to the filter that let it in.
void KeywiseTest::runTransitionAlternativesTest()
{
    // The expected results below are indexes into this list. The C# track at index 3 runs at about
    // 135.6 BPM, which is 128 raised by one semitone, so slowing it to 128 brings it down to C.
    // Without pitch shifting its tempo alone rules it out.
    std::vector<KeywiseTrackRecord> tracks {
        makeTestTrack ("same-key-previous.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("same-key-current.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("same-key-alternative.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("same-key-shifted.wav", "C# ionian", "C# ionian", 128.0 * std::exp2 (1.0 / 12.0)),
        makeTestTrack ("same-key-changing.wav", "C ionian", "G ionian", 128.0),
        makeTestTrack ("same-key-wrong-bpm.wav", "C ionian", "C ionian", 129.0),
        makeTestTrack ("same-key-global-exclusion.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("same-key-position-exclusion.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("same-key-next.wav", "C ionian", "C ionian", 128.0),
    };
    // The ratings are deliberately out of list order, with the current track lowest. An expected
    // order of 2, 3, 1 can therefore come neither from list position nor from putting the current
    // track first.
    tracks[1].personalRating = 1;
    tracks[2].personalRating = 5;
    tracks[3].personalRating = 4;

    Planner::Request request (&tracks);
    // A reference into the request, not a copy: the loop below changes the strategy through it and
    // relies on the request seeing the change.
    auto& settings = request.matchSettings;
    settings.transitionProfile = generalPurposeTransitionProfile();
    // All twelve root bits are set, so the root filter cannot be what removes the C# track in the
    // first step.
    settings.allowedRoots = 0x0FFF;
    settings.allowedModes = 0x3F;
    settings.keyMatchingScope = KeywiseKeyMatchingScope::splitTrack;
    settings.bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    settings.pitchShiftMaximumSemitones = 1;
    // The 5 cent tolerance keeps the 129 BPM track out even when pitch shifting is on, because
    // bringing it to 128 lowers it by about 13.5 cents.
    settings.pitchShiftToleranceCents = 5.0;
    settings.maximumBpmAdjustment = 0;
    settings.maximumBpmDifference = 0;
    settings.includeHalfDoubleTime = false;
    settings.useChromaDetailRanking = true;
    settings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    request.mixBpm = 128.0;
    request.targetTrackCount = 3;
    // The first and last tracks have the right key and tempo too, but they already hold a
    // position, so they must not be offered for the middle one.
    request.slots = { openSlot (tracks[0].path), openSlot (tracks[1].path), openSlot (tracks[8].path) };
    // One otherwise suitable track is excluded for this position only and another for the whole
    // Mix. Both must be missing from the results, which checks the two lists separately.
    request.slots[1].excludedPaths.add (tracks[7].path);
    request.excludedPaths.add (tracks[6].path);

    // A row holds only the expected outcome. The change that leads to it is made in the loop and
    // chosen by the row's position, so adding or moving a row means adjusting the loop as well.
    struct Step
    {
        std::vector<size_t> expected;
        const char* message;
    };

    const Step steps[] {
        { { 2, 1 }, "expected a Mix slot to expose only eligible same-key tracks and place the listener's favorite first" },
        { { 2, 3, 1 }, "expected pitch-adjusted same-key choices to retain personal-rating preference order" },
        { { 1 }, "expected a locked Mix slot to retain its current track without exposing switchable alternatives" },
    };

    // The changes accumulate: the last step locks the slot while pitch shifting is still on, so
    // the shorter result comes from the lock and not from the earlier strategy.
    for (size_t step = 0; step < std::size (steps); ++step)
    {
        if (step == 1)
        {
            settings.bpmStrategy = KeywiseBpmStrategy::pitchShift;
            settings.pitchShiftMaximumSemitones = 2;
        }
        else if (step == 2)
        {
            request.slots[1].locked = true;
        }

        // The vectors are compared whole, so order counts as much as membership.
        expectTrue (findTrackAlternatives (request, 1) == steps[step].expected, steps[step].message);
    }
}

// Takes a pair that the profile refuses and checks each form of permission that can carry it: a
// lock, a saved gem and a guided approval. Each must be reported under its own origin and leave
// the tempo limits in force. The last part asks the Gem Finder for keys outside the profile.
void KeywiseTest::runTransitionApprovalTest()
{
    using Origin = KeywiseTransitionOrigin;
    const auto source = makeTestTrack ("approved-source.wav", "C ionian", "C ionian", 128.0);
    // F# phrygian contains F# and C#, which C ionian lacks. Since both tracks run at 128, the keys
    // are the only ground for refusing the pair.
    const auto destination = makeTestTrack ("approved-destination.wav", "F# phrygian", "F# phrygian", 128.0);
    const auto continuation = makeTestTrack ("approved-continuation.wav", "F# phrygian", "F# phrygian", 128.0);
    // The copy differs only in path and tempo, so a different verdict for it can come only from
    // the tempo.
    auto wrongBpmDestination = destination;
    wrongBpmDestination.path = "approved-destination-wrong-bpm.wav";
    wrongBpmDestination.bpm = 129.0;

    const std::vector<KeywiseTrackRecord> threeTracks { source, destination, continuation };
    const std::vector<KeywiseTrackRecord> twoTracks { source, destination };
    // Indexes 1 and 2 are equal except for the ratings set below. F ionian contains the notes D
    // and F but has another root, and 129.4 rounds to 129 while the other tempos round to 128.
    std::vector<KeywiseTrackRecord> guided {
        makeTestTrack ("guided-source.wav", "C ionian", "C ionian", 128.2),
        makeTestTrack ("guided-dorian.wav", "D dorian", "D dorian", 128.4),
        makeTestTrack ("guided-dorian-favorite.wav", "D dorian", "D dorian", 128.4),
        makeTestTrack ("guided-aeolian.wav", "D aeolian", "D aeolian", 128.4),
        makeTestTrack ("guided-wrong-root.wav", "F ionian", "F ionian", 128.4),
        makeTestTrack ("guided-wrong-bpm.wav", "D dorian", "D dorian", 129.4),
    };
    guided[1].personalRating = 1;
    guided[2].personalRating = 5;

    const auto steadyHarmony = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // The request is built from the address of the vector, so the caller's vector has to outlive
    // it. Pass a named local here and not a temporary.
    const auto requestOver = [&steadyHarmony] (const std::vector<KeywiseTrackRecord>& tracks, int count) {
        Planner::Request request (&tracks);
        request.matchSettings.transitionProfile = steadyHarmony;
        request.targetTrackCount = count;
        return request;
    };

    auto lockedSequence = requestOver (threeTracks, 3);
    // The third slot is left empty so that the planner has to continue from the end of the
    // incompatible pair.
    lockedSequence.slots = { makeTestSlot (source.path), makeTestSlot (destination.path), {} };
    const auto kept = Planner::generate (lockedSequence);
    expectTrue (kept.isComplete(),
                "expected an incompatible locked sequence to remain feasible while generation continues from it: " + kept.error);
    expectTrue (kept.slots[2].path == continuation.path, "expected generation to choose a profile-compatible track after the locked sequence");
    // The two escaped bytes are the UTF-8 form of the middle dot. They go through the explicit
    // UTF-8 pointer type because a plain char literal handed to a JUCE string is expected to be
    // ASCII.
    expectTrue (kept.transitions.size() == 2 && kept.transitions[0].origin == Origin::manualEdit
                    && kept.transitions[0].summary.startsWith ("Outside profile " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"))
                                                               + " kept because locked"),
                "expected the incompatible internal edge to identify the locked sequence as its authorization source");
    expectTrue (kept.transitions[1].origin == Origin::generated,
                "expected generation outward from the locked sequence to keep following the transition profile");

    auto savedGem = requestOver (twoTracks, 2);
    // The slots are built in the same way as the locked sequence above, yet the edge must now be
    // reported as a saved gem. A matching gem therefore takes precedence over the lock as the
    // stated reason.
    savedGem.slots = { makeTestSlot (source.path), makeTestSlot (destination.path) };
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = source.path;
    gem.destinationPath = destination.path;
    gem.rank = 4;
    savedGem.savedGems = { gem };
    const auto viaGem = Planner::generate (savedGem);
    expectTrue (viaGem.isComplete(), "expected a saved directed Gem to be discovered and made feasible automatically: " + viaGem.error);
    expectTrue (viaGem.transitions.size() == 1 && viaGem.transitions[0].hasOriginContext && viaGem.transitions[0].origin == Origin::savedGem,
                "expected the Gem to be the edge's keywise authorization source");
    const auto& gemEdge = viaGem.transitions[0];
    expectTrue (gemEdge.gemRank == 4 && gemEdge.score > 0.0, "expected personal Gem rank to remain visible and reward this known-good edge");
    expectTrue (gemEdge.summary.contains ("Saved gem 4"), "expected the transition explanation to identify the ranked Gem");
    expectTrue (viaGem.slots[1].incomingApproval.approvedIncomingPath.isEmpty(),
                "expected automatic Gem discovery not to create a redundant slot-local approval");

    // The pair is turned round, and the second slot is emptied so that no lock can authorize the
    // edge. The only track left to fill it is the source, and the gem names the opposite
    // direction.
    savedGem.slots[0].path = destination.path;
    savedGem.slots[1] = {};
    expectTrue (! Planner::generate (savedGem).isComplete(), "expected approval of one direction not to authorize the reverse transition");

    // The approval must be what carries a pair the profile refuses: the same approval that is
    // refused at the wrong BPM, though applied, makes the pair usable at the Mix BPM.
    const auto mixBpm = roundedBpm (source.getEffectiveBpm());
    const auto& gemSettings = savedGem.matchSettings;
    const auto unapproved = evaluateTransition (source, destination, gemSettings, mixBpm, Origin::generated, {});
    // Three facts are needed together. Without approval the pair fails at the right tempo, with
    // approval it passes, and at 129 BPM it fails again. The origin context must be present in
    // that last refusal as well, or it could simply mean that the approval was never applied.
    const auto standsInForTheKeysOnly = [&] (int32_t origin) {
        const auto approval = KeywiseOriginContext::of (origin, 0);
        const auto atMixBpm = evaluateTransition (source, destination, gemSettings, mixBpm, origin, approval);
        const auto atWrongBpm = evaluateTransition (source, wrongBpmDestination, gemSettings, mixBpm, origin, approval);
        return ! unapproved.accepted && atMixBpm.accepted && atMixBpm.hasOriginContext && ! atWrongBpm.accepted
               && atWrongBpm.hasOriginContext;
    };
    expectTrue (standsInForTheKeysOnly (Origin::savedGem),
                "expected Gem approval to replace only keywise acceptance, never the BPM feasibility policy");
    expectTrue (standsInForTheKeysOnly (Origin::manualEdit),
                "expected a locked sequence to replace only keywise acceptance, never the BPM feasibility policy");

    auto incomingPath = requestOver (twoTracks, 2);
    // The destination slot is open, not locked, because a lock would authorize the edge by itself
    // and hide whether the approval works.
    auto approved = openSlot (destination.path);
    approved.incomingApproval.approvedIncomingPath = source.path;
    incomingPath.slots = { makeTestSlot (source.path), approved };
    expectTrue (! Planner::generate (incomingPath).isComplete(), "expected an untyped incoming path not to authorize an otherwise incompatible edge");

    // The path says which edge is meant and the approval kind says why it may be used. Only the
    // two together make the edge usable.
    incomingPath.slots[1].incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;
    const auto auditioned = Planner::generate (incomingPath);
    expectTrue (auditioned.isComplete(), "expected a user-auditioned directed edge to be feasible: " + auditioned.error);
    expectTrue (auditioned.transitions.size() == 1 && auditioned.transitions[0].origin == Origin::guidedTarget
                    && auditioned.transitions[0].summary.contains ("Gem Finder"),
                "expected the local edge authorization to remain distinguishable from a saved Gem");

    // The exclusion and the group are set so that they would remove tracks if the finder applied
    // them. Two exact matches are expected, so the excluded track at index 1 must still be found.
    auto finder = requestOver (guided, 0);
    finder.slots = { openSlot (guided[0].path) };
    finder.excludedPaths.add (guided[1].path);
    finder.groupIds.add ("different-mix-group");
    const auto target = exactTarget ("D", KeywiseKeyMode::dorian);
    const auto trackPathOf = [&guided] (const KeywiseGemCandidate& candidate) { return guided[(size_t) candidate.trackIndex].path; };
    const auto offers = [&trackPathOf] (const std::vector<KeywiseGemCandidate>& candidates, const juce::String& path) {
        return std::any_of (candidates.begin(), candidates.end(), [&] (const auto& c) { return trackPathOf (c) == path; });
    };

    const auto exact = findGemCandidates (finder, 0, target, 200);
    expectTrue (exact.size() == 2, "expected keywise exploration to apply BPM policy while leaving Mix group and exclusion filters out");
    // The two candidates share key and tempo, so the rating alone separates them and five stars
    // come before one.
    expectTrue (trackPathOf (exact.front()) == guided[2].path && trackPathOf (exact.back()) == guided[1].path && exact.front().evaluation.accepted,
                "expected an otherwise-equal five-star Gem Finder candidate to precede a one-star candidate");
    // A rule rank of -1 goes with a candidate that no rule of the profile supports, which does not
    // stop the evaluation from being accepted.
    expectTrue (exact.front().ruleRank == -1 && exact.front().evaluation.origin == Origin::guidedTarget,
                "expected an intentional out-of-strategy candidate to remain available and identified as guided");
    expectTrue (! offers (exact, guided[5].path), "expected a BPM-policy mismatch to be filtered from Gem Finder");

    // The same pair is judged twice with the same settings. The first call applies the profile and
    // refuses it, while the second accepts the keys as a deliberate choice.
    expectTrue (! evaluateTransitionAtTrackBpm (guided[0], guided[1], finder.matchSettings).accepted
                    && evaluateTransitionWithBpmOptions (guided[0], guided[1], finder.matchSettings).accepted,
                "expected guided harmony to replace the local key-strategy veto");
    expectTrue (! evaluateTransitionWithBpmOptions (guided[0], guided[5], finder.matchSettings).accepted,
                "expected guided harmony never to replace the BPM policy");

    // Without the exact flag, the target asks for its root and the notes still marked. Clearing A
    // and C leaves D and F, which D dorian and D aeolian both contain, so the aeolian track joins
    // the two dorian ones.
    auto dyad = target;
    dyad.exact = false;
    dyad.notes[(size_t) parseRootName ("A")] = false;
    dyad.notes[(size_t) parseRootName ("C")] = false;
    const auto relaxed = findGemCandidates (finder, 0, dyad, 200);
    expectTrue (relaxed.size() == 3 && offers (relaxed, guided[1].path) && offers (relaxed, guided[2].path) && offers (relaxed, guided[3].path),
                "expected a D-F dyad to find the BPM-compatible Dorian and Aeolian tracks among the detector-supported modes");
    expectTrue (std::all_of (relaxed.begin(), relaxed.end(), [&dyad] (const auto& c) { return dyad.matchesKey (Re3Key (c.root, c.mode)); }),
                "expected every relaxed candidate to satisfy the required pitch set");
    expectTrue (! offers (relaxed, guided[4].path),
                "expected Gem Finder to reject a different-root key even when its collection contains every required pitch");
}

// Covers what decides between routes the profile already allows. First comes the key-change policy
// in generation, then weakest-transition ranking together with the proof and budget flags, and
// last the same policy in the Gem Finder.
void KeywiseTest::runTransitionSelectionTest()
{
    using Policy = KeywiseKeyChangePolicy;
    const auto source = makeTestTrack ("key-change-source.wav", "C ionian", "C ionian", 128.0);
    // The two keys share the same notes but differ in root and mode. The track therefore counts as
    // key-changing while its start and its end both remain compatible with steady harmony.
    const auto changing = makeTestTrack ("key-changing.wav", "C ionian", "D dorian", 128.0);
    const auto stable = makeTestTrack ("stable-key.wav", "C ionian", "C ionian", 128.0);

    expectTrue (! source.hasChangingKey() && changing.hasChangingKey(),
                "expected semantic start/end key comparison to identify key-changing tracks");

    const std::vector<KeywiseTrackRecord> selectionList { source, changing, stable };
    Planner::Request selection (&selectionList);
    selection.matchSettings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    selection.targetTrackCount = 2;
    // Only the first position is given. The target count of two makes the planner add the second,
    // and that choice is what the policy checks examine.
    selection.slots = { makeTestSlot (source.path) };

    // Each call leaves its policy set on the shared request. The first call below reads the policy
    // from the request to test the default, so it has to stay ahead of the others.
    const auto expectSelection = [&selection] (int policy, const KeywiseTrackRecord& expected, const char* message) {
        selection.keyChangePolicy = policy;
        const auto result = Planner::generate (selection);
        expectTrue (result.isComplete() && result.slots.size() == 2 && result.slots[1].path == expected.path, message);
    };

    // A two-track Mix of the source and the track, on the selection's settings and policy.
    const auto generatePair = [&] (const KeywiseTrackRecord& track, int policy, bool bothLocked) {
        // The list holds nothing but the source and the track under test, so a Mix of two
        // completes only if that track is eligible. A mere preference must allow this, and so must
        // a requirement when both slots are locked.
        const std::vector<KeywiseTrackRecord> pair { source, track };
        Planner::Request request (&pair);
        request.matchSettings = selection.matchSettings;
        request.keyChangePolicy = policy;
        request.targetTrackCount = 2;
        request.slots = bothLocked ? std::vector<Planner::Slot> { makeTestSlot (source.path), makeTestSlot (track.path) } : selection.slots;
        return Planner::generate (request).isComplete();
    };

    expectSelection (selection.keyChangePolicy, stable,
                     "expected the default policy to prefer an otherwise equivalent track with matching start/end keys");
    expectSelection (Policy::preferChanging, changing,
                     "expected the changing-key preference to favor an otherwise equivalent track with different start/end keys");
    // The changing track wins here although the default policy picked the stable one, which shows
    // that the neutral policy gives matching keys no advantage.
    expectSelection (Policy::allowEqually, changing, "expected the neutral policy to remove the stable-key ranking advantage");
    expectSelection (Policy::requireStable, stable,
                     "expected requiring matching start/end keys to exclude an otherwise compatible key-changing track from automatic selection");
    expectSelection (Policy::requireChanging, changing,
                     "expected requiring different start/end keys to exclude an otherwise compatible stable-key track from automatic selection");

    expectTrue (generatePair (changing, Policy::preferStable, false),
                "expected preferring stable keys never to make a key-changing track ineligible when it is needed to complete the Mix");
    expectTrue (generatePair (stable, Policy::preferChanging, false),
                "expected preferring key changes never to make a stable-key track ineligible when it is needed to complete the Mix");

    // Two routes compete from C. One stays on C into the changing bridge and then goes from G to
    // D, so it has one strong and one weak step. The other goes from C to F and from F to Bb, with
    // two steps of equal kind.
    const std::vector<KeywiseTrackRecord> weakestList {
        makeTestTrack ("weakest-link-source.wav", "C ionian", "C ionian", 128.0),
        makeTestTrack ("high-average-bridge.wav", "C ionian", "G ionian", 128.0),
        makeTestTrack ("balanced-bridge.wav", "F ionian", "F ionian", 128.0),
        makeTestTrack ("weak-destination.wav", "D ionian", "D ionian", 128.0),
        makeTestTrack ("balanced-destination.wav", "Bb ionian", "Bb ionian", 128.0),
    };

    // This clause accepts any source mode, keeps that mode and moves the root one step clockwise
    // on the circle of fifths, as from G to D. It is what makes the weak last step possible at
    // all.
    KeywiseRelationClause fifth;
    fifth.source.kind = KeywiseModeSelector::any;
    fifth.destination.kind = KeywiseModeSelector::sameAsSource;
    fifth.tonicRelation = KeywiseTonicRelation::circleMove;
    fifth.tonicAmount = 1;
    auto weakestProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony,
                                                            KeywiseRelationRuleKind::parallelIntervals });
    weakestProfile.rules.push_back (makeTestRelationRule ("unit-test-clockwise-fifth", "Clockwise fifth", { fifth }));
    // The rule was added to the list directly, so the pair table has to be rebuilt before the
    // profile is copied into the request.
    weakestProfile.rebuildPairTable();

    Planner::Request weakest (&weakestList);
    weakest.matchSettings.transitionProfile = weakestProfile;
    weakest.matchSettings.useChromaDetailRanking = false;
    weakest.targetTrackCount = 3;
    // This preference works against the expected answer, because the changing bridge lies on the
    // losing route. If it outweighed the strength of the weakest transition, the wrong route would
    // win.
    weakest.keyChangePolicy = Policy::preferChanging;
    weakest.searchMode = KeywiseSearchMode::optimal;
    weakest.slots.resize (3);
    weakest.slots[0] = makeTestSlot (weakestList[0].path);
    // The exclusions keep the two bridges for the second position and the two destinations for the
    // third, so the planner cannot build a route from the tracks in other roles.
    weakest.slots[1].excludedPaths = { weakestList[3].path, weakestList[4].path };
    weakest.slots[2].excludedPaths = { weakestList[1].path, weakestList[2].path };

    const auto optimal = Planner::generate (weakest);
    expectTrue (optimal.isComplete() && optimal.provenOptimal && optimal.expandedNodes > 0,
                "expected Optimal search to exhaust the viable route space and report a proof");
    expectTrue (optimal.slots.size() == 3 && optimal.slots[1].path == weakestList[2].path && optimal.slots[2].path == weakestList[4].path,
                "expected weakest-transition-first ranking to choose two balanced transitions over a higher-average route with one weak "
                "transition, even when the weak route has the preferred key change");

    weakest.searchMode = KeywiseSearchMode::automatic;
    // The budget is far above what five tracks need. The proof expected below also means that a
    // deadline of zero does not end the search at once.
    weakest.expansionBudget = 100000;
    weakest.autoDeadlineMilliseconds = 0;
    const auto proven = Planner::generate (weakest);
    expectTrue (proven.isComplete() && proven.provenOptimal && ! proven.searchBudgetReached,
                "expected Auto to prove optimality when the explored work stays below its exact-search threshold");

    // Unlike the zero deadline, a zero budget does count as used up. The planner must still return
    // a complete route, but flag it as unproven.
    weakest.expansionBudget = 0;
    const auto bestFound = Planner::generate (weakest);
    expectTrue (bestFound.isComplete() && ! bestFound.provenOptimal && bestFound.searchBudgetReached,
                "expected Auto to return its incumbent as an explicitly non-optimal best-found route when its anytime budget expires");

    // The same policy kept this track out of automatic selection above. Here both slots are filled
    // by explicit choice, and the requirement must give way.
    expectTrue (generatePair (changing, Policy::requireStable, true),
                "expected requiring matching start/end keys not to invalidate an explicitly locked key-changing track");
    expectTrue (generatePair (stable, Policy::requireChanging, true),
                "expected requiring different start/end keys not to invalidate an explicitly locked stable-key track");

    Planner::Request finder (&selectionList);
    finder.matchSettings = selection.matchSettings;
    finder.slots = selection.slots;
    // Both candidates start in C ionian, so both meet the target. The D dorian ending of one of
    // them matters only to the policy.
    const auto target = exactTarget ("C", KeywiseKeyMode::ionian);

    struct FinderRow
    {
        int policy;
        size_t count;
        // Points to one of the tracks declared above, or is null where the order is left
        // unchecked. The list holds copies of those tracks, so the comparison below goes by path
        // and not by address.
        const KeywiseTrackRecord* first;
        const char* message;
    };

    // The neutral row comes last on purpose: after two rows that allow one candidate each, it
    // shows that the full pair returns on the same request.
    const FinderRow finderRows[] {
        { Policy::preferStable, 2, &stable, "expected Gem Finder to apply the same stable-key preference as Mix generation" },
        { Policy::preferChanging, 2, &changing, "expected Gem Finder to apply the same changing-key preference as Mix generation" },
        { Policy::requireStable, 1, &stable, "expected Gem Finder to enforce matching start/end keys" },
        { Policy::requireChanging, 1, &changing, "expected Gem Finder to enforce different start/end keys" },
        { Policy::allowEqually, 2, nullptr, "expected Gem Finder to restore key-changing candidates under the neutral policy" },
    };

    for (const auto& row : finderRows)
    {
        finder.keyChangePolicy = row.policy;
        const auto candidates = findGemCandidates (finder, 0, target, 200);
        // The count is tested first, and since no row expects zero, an empty result ends the
        // expression before the first candidate is read.
        expectTrue (candidates.size() == row.count
                        && (row.first == nullptr || selectionList[(size_t) candidates[0].trackIndex].path == row.first->path),
                    row.message);
    }
}
