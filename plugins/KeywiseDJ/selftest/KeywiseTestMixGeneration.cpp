// Checks of Mix generation: the factory rules through single transitions and small Mixes, locked
// runs, the global key filters, routes between locked tracks, relocation of locked sequences,
// candidate selection, the BPM policy of generation, the search's breadth and the planner benchmark.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseLockedSequences.h"
#include "KeywisePathKeys.h"
#include "PluginTests.h"

#include <cmath>

namespace
{
using Planner = KeywiseMixPlanner;
using Mode = KeywiseKeyMode;

// Keeps slot order, so comparing two of these arrays compares the route and not just the set of
// tracks. A result without slots gives an empty array.
juce::StringArray pathsOf (const Planner::Result& result)
{
    juce::StringArray paths;

    for (const auto& slot : result.slots)
        paths.add (slot.path);

    return paths;
}

// Takes pointers so that an expected route can be written with the fixture records themselves and
// without copying them.
juce::StringArray pathsOf (std::initializer_list<const KeywiseTrackRecord*> tracks)
{
    juce::StringArray paths;

    for (const auto* track : tracks)
        paths.add (track->path);

    return paths;
}

// A profile of the first rules of General Purpose only.
KeywiseTransitionProfile generalPurposeCutTo (size_t ruleCount)
{
    auto profile = generalPurposeTransitionProfile();
    // Rules are ordered by priority, so the cut drops those of lowest priority. The count must not
    // exceed the number of rules, since resize would then append default ones.
    profile.rules.resize (ruleCount);
    // The pair table still reflects the dropped rules until it is rebuilt.
    profile.rebuildPairTable();
    return profile;
}

// Equal neighbours pass, and so does an empty list. Checks that need progress to have been
// reported at all test for that separately.
bool progressNeverDecreases (const std::vector<double>& values)
{
    return std::is_sorted (values.begin(), values.end());
}

// The callback holds a reference to the caller's vector, which must outlive every run that uses
// it. Callers clear onProgress after the run, so that later runs with the same or a copied request
// do not append to the recorded values.
std::function<void (double)> progressRecorder (std::vector<double>& values)
{
    return [&values] (double value) { values.push_back (value); };
}

// Each move holds two half-open ranges, the old positions and then the new ones. The values 0, 2,
// 1, 3 become "{from [0, 2), to [1, 3)}", meaning that two tracks moved one place later. No moves
// give an empty text.
juce::String moveText (const std::vector<std::array<int32_t, 4>>& moves)
{
    juce::StringArray texts;

    for (const auto& move : moves)
        texts.add ("{from [" + juce::String (move[0]) + ", " + juce::String (move[1]) + "), to [" + juce::String (move[2]) + ", "
                   + juce::String (move[3]) + ")}");

    return texts.joinIntoString (" ");
}
} // namespace

//==============================================================================
void KeywiseTest::checkFocusedRuleAcceptance (KeywiseMatchSettings& settings, const KeywiseTrackRecord& source,
                                              KeywiseTrackRecord& destination, int preset, int ruleKind,
                                              const juce::String& destinationStartKey, bool generalPurposeAccepts)
{
    // The same pair of tracks is judged three times: under the focused preset, under the default
    // settings and under a General Purpose profile cut to eight rules. The caller's settings are
    // left at their defaults, which runTransitionRuleTest relies on after its loop.
    settings.transitionProfile = factoryTransitionProfile (preset);
    destination.startKey = destinationStartKey;
    const auto focused = evaluateTransitionAtTrackBpm (source, destination, settings);
    // The rule id is compared as well, because acceptance alone could come from a different rule
    // of the profile.
    expectTrue (focused.accepted && focused.ruleId == builtInRelationRuleId (ruleKind),
                "expected " + factoryTransitionPresetName (preset) + " to accept its defining relationship");

    // Resets all settings and not just the profile. The destination keeps the key set above, so
    // the profiles are compared on the same pair.
    settings = KeywiseMatchSettings();
    const auto general = evaluateTransitionAtTrackBpm (source, destination, settings);
    // A rejected pair names no rule to compare, so the id counts only on acceptance. Where it is
    // accepted, General Purpose must credit the same rule kind as the focused preset did.
    expectTrue (general.accepted == generalPurposeAccepts && (! general.accepted || general.ruleId == builtInRelationRuleId (ruleKind)),
                "expected General Purpose to enable its original relationships and keep Tritone transitions opt-in");

    auto eightRules = settings;
    // The eight rules kept must give the same verdict as the full default profile, for the tritone
    // rows as well, where both have to reject.
    eightRules.transitionProfile = generalPurposeCutTo (8);
    const auto cut = evaluateTransitionAtTrackBpm (source, destination, eightRules);
    // The scores are compared exactly and not within a tolerance, since the additional rules must
    // not influence the calculation at all.
    expectTrue (cut.accepted == general.accepted && cut.score == general.score && cut.ruleId == general.ruleId,
                "expected disabled Tritone rules to preserve General Purpose acceptance, ranking, and explanation");
}

void KeywiseTest::checkBrightnessSequenceMix (int preset, const juce::StringArray& keys)
{
    std::vector<KeywiseTrackRecord> tracks;

    // Start and end key are the same, so a track leaves in the key it came in with. The index in
    // the name keeps the paths apart.
    for (int i = 0; i < keys.size(); ++i)
        tracks.push_back (makeTestTrack (factoryTransitionPresetKey (preset) + "-" + juce::String (i) + ".wav", keys[i], keys[i], 128.0));

    // The target equals the library size and nothing is locked, so all tracks must be used and the
    // planner is free only in their order. That order has to come from the preset's rules.
    const auto result = KeywiseMixPlanner::generate (makeTestPlannerRequest (tracks, (int) tracks.size(), factoryTransitionProfile (preset)));
    juce::StringArray expected;

    // The keys are passed in playing order, so the order of creation is also the expected route.
    for (const auto& track : tracks)
        expected.add (track.path);

    expectTrue (result.isComplete() && pathsOf (result) == expected,
                "expected a stable-key six-track " + factoryTransitionPresetName (preset)
                    + " Mix to follow its non-wrapping modal brightness direction");
}

// The settings and the two tracks are shared by all tables and lambdas below, and each step starts
// from what the previous one left. Moving a block can therefore change the profile that a later
// check runs under.
void KeywiseTest::runTransitionRuleTest()
{
    KeywiseMatchSettings settings;
    // A transition is judged from the end key of the source to the start key of the destination,
    // so C ionian is the key that counts here. Both tempos round to 128, which leaves the
    // relationship of the keys to decide.
    auto source = makeTestTrack ("from.wav", "Gm aeolian", "C ionian", 128.2);
    auto destination = makeTestTrack ("to.wav", "C aeolian", {}, 128.4);

    // The preset is the number of a focused factory profile, and the kind is the built-in rule it
    // must apply. In these rows the kind is one less than the preset, because preset 0 is General
    // Purpose.
    struct FocusedRow
    {
        int preset, kind;
        const char* destinationKey;
        bool generalPurposeAccepts;
    };

    // All destinations are measured from C ionian: C keeps the root, F moves it up 5 semitones and
    // F# moves it 6. The first eight rows must also pass under General Purpose. The four F# rows
    // need a tritone preset, so the default profile has to reject them.
    const FocusedRow focusedRows[] {
        { 2, 1, "F ionian", true },
        { 4, 3, "C ionian", true },
        { 1, 0, "F dorian", true },
        { 3, 2, "C dorian", true },
        { 6, 5, "F lydian", true },
        { 5, 4, "C lydian", true },
        { 7, 6, "F mixolydian", true },
        { 8, 7, "C mixolydian", true },
        { 9, 8, "F# ionian", false },
        { 10, 9, "F# dorian", false },
        { 11, 10, "F# lydian", false },
        { 12, 11, "F# mixolydian", false },
    };

    for (const auto& row : focusedRows)
        checkFocusedRuleAcceptance (settings, source, destination, row.preset, row.kind, row.destinationKey, row.generalPurposeAccepts);

    // This holds because the last call of the loop put the settings back to their defaults.
    expectTrue (settings.transitionProfile == factoryTransitionProfile (0), "expected General Purpose to be the default transition profile");

    // Preset -1 stands for the whole default settings.
    const auto verdict = [&] (int preset, const char* sourceEndKey, const char* destinationStartKey) {
        // A preset from 0 upwards replaces the profile alone and leaves the other settings as they
        // are. The profile stays in place after the call, so the last verdict decides what later
        // code starts from.
        if (preset < 0)
            settings = KeywiseMatchSettings();
        else
            settings.transitionProfile = factoryTransitionProfile (preset);

        // Only the two keys that meet at the transition change from row to row.
        source.endKey = sourceEndKey;
        destination.startKey = destinationStartKey;
        return evaluateTransitionAtTrackBpm (source, destination, settings).accepted;
    };

    struct SingleRow
    {
        int preset;
        const char* sourceEndKey;
        const char* destinationStartKey;
        bool accepted;
        const char* message;
    };

    // From A, Eb lies 6 semitones up and D lies 5. From F# another 6 semitones lead back to C,
    // since 6 + 6 = 12, so one tritone rule serves both directions. The Locrian rows use a valid
    // root move, which leaves the mode as the reason for rejection. A to G keeps the mode but
    // moves the root by 10 semitones.
    const SingleRow wrapRows[] {
        { 9, "F# ionian", "C ionian", true, "expected the same-mode tritone key relationship to work in either root direction" },
        { 10, "A aeolian", "Eb ionian", true, "expected Tritone Progression to wrap Aeolian to Ionian while moving the root +6 semitones" },
        { 10, "A aeolian", "Eb locrian", false, "expected Tritone Progression to skip unsupported Locrian" },
        { -1, "A aeolian", "D ionian", true, "expected Parallel Progression to wrap Aeolian to Ionian while moving the root +5 semitones" },
        { 0, "A aeolian", "A ionian", true, "expected Steady Progression to wrap Aeolian to Ionian on the same root" },
        { 0, "A aeolian", "A locrian", false, "expected unsupported Locrian to remain outside the factory mode wheel" },
        { 0, "A aeolian", "G aeolian", false, "expected General Purpose to reject relationships outside its eight rules" },
    };

    for (const auto& row : wrapRows)
        expectTrue (verdict (row.preset, row.sourceEndKey, row.destinationStartKey) == row.accepted, row.message);

    // The brightness order runs Phrygian, Aeolian, Dorian, Mixolydian, Ionian, Lydian. The first
    // call climbs it on one root. The second adds 5 semitones per step: C, F, Bb, Eb, Ab, Db.
    checkBrightnessSequenceMix (5, { "C phrygian", "C aeolian", "C dorian", "C mixolydian", "C ionian", "C lydian" });
    checkBrightnessSequenceMix (6, { "C phrygian", "F aeolian", "Bb dorian", "Eb mixolydian", "Ab ionian", "Db lydian" });
    // The darkening presets walk the same order backwards, first on one root and then with a root
    // move of 5 semitones.
    checkBrightnessSequenceMix (8, { "C lydian", "C ionian", "C mixolydian", "C dorian", "C aeolian", "C phrygian" });
    checkBrightnessSequenceMix (7, { "C lydian", "F ionian", "Bb mixolydian", "Eb dorian", "Ab aeolian", "Db phrygian" });
    // Two moves of 6 semitones add up to an octave, so the roots of the tritone sequences
    // alternate between C and F#.
    checkBrightnessSequenceMix (11, { "C phrygian", "F# aeolian", "C dorian", "F# mixolydian", "C ionian", "F# lydian" });
    checkBrightnessSequenceMix (12, { "C lydian", "F# ionian", "C mixolydian", "F# dorian", "C aeolian", "F# phrygian" });

    // From C lydian to F ionian to Bb mixolydian, the root rises 5 semitones and the mode darkens
    // by one step each time. The start and end keys agree within each track, so these two edges
    // are what the three-track Mix depends on.
    const std::vector<KeywiseTrackRecord> fallback { makeTestTrack ("darkening-fallback-0.wav", "C lydian", "C lydian", 128.0),
                                                     makeTestTrack ("darkening-fallback-1.wav", "F ionian", "F ionian", 128.0),
                                                     makeTestTrack ("darkening-fallback-2.wav", "Bb mixolydian", "Bb mixolydian", 128.0) };
    const auto withGeneralPurpose = KeywiseMixPlanner::generate (makeTestPlannerRequest (fallback, 3, generalPurposeTransitionProfile()));
    // Cutting to six rules removes the darkening rules while keeping the library and the target
    // the same. The failure of this run shows that the Mix above owes its route to the removed
    // rules.
    const auto withSixRules = KeywiseMixPlanner::generate (makeTestPlannerRequest (fallback, 3, generalPurposeCutTo (6)));
    expectTrue (withGeneralPurpose.isComplete() && pathsOf (withGeneralPurpose) == pathsOf ({ &fallback[0], &fallback[1], &fallback[2] })
                    && ! withSixRules.isComplete(),
                "expected final-priority Parallel Darkening edges to complete a constrained General Purpose Mix that the previous "
                "six-rule snapshot cannot generate");

    // Each pair goes from one end of the brightness order to the other with the root move of its
    // preset: 0, 5 or 6 semitones. The root is therefore right, and only the jump between the ends
    // can be the reason for rejection. The order of the rows matters, because the last profile
    // stays active.
    const SingleRow nonWrappingRows[] {
        { 5, "C lydian", "C phrygian", false, "expected Steady Brightening not to wrap from Lydian to Phrygian" },
        { 6, "C lydian", "F phrygian", false, "expected Parallel Brightening not to wrap from Lydian to Phrygian" },
        { 11, "C lydian", "F# phrygian", false, "expected Tritone Brightening not to wrap from Lydian to Phrygian" },
        { 8, "C phrygian", "C lydian", false, "expected Steady Darkening not to wrap from Phrygian to Lydian" },
        { 7, "C phrygian", "F lydian", false, "expected Parallel Darkening not to wrap from Phrygian to Lydian" },
        { 12, "C phrygian", "F# lydian", false, "expected Tritone Darkening not to wrap from Phrygian to Lydian" },
    };

    for (const auto& row : nonWrappingRows)
        expectTrue (verdict (row.preset, row.sourceEndKey, row.destinationStartKey) == row.accepted, row.message);

    // Custom rules join the profile of the last row, Tritone Darkening.
    const auto addRule = [&settings] (KeywiseRelationRule rule) {
        // The mask is rebuilt before the push, because the profile stores a copy of the rule. The
        // pair table follows, since it is derived from the complete rule list. Added rules
        // accumulate, so a later check also sees the earlier custom rules.
        rule.rebuildMask();
        settings.transitionProfile.rules.push_back (rule);
        settings.transitionProfile.rebuildPairTable();
    };

    // Unlike verdict, this leaves the profile alone. Calling verdict here would replace it and
    // lose the custom rules.
    const auto current = [&] (const char* sourceEndKey, const char* destinationStartKey) {
        source.endKey = sourceEndKey;
        destination.startKey = destinationStartKey;
        return evaluateTransitionAtTrackBpm (source, destination, settings).accepted;
    };

    auto directed = makeCustomRelationRule ("Phrygian to Ionian");
    directed.clauses[0].source = makeModeMask ({ Mode::phrygian });
    directed.clauses[0].destination = makeModeMask ({ Mode::ionian });
    // With any tonic allowed, only the two modes limit the rule. C phrygian to F ionian then
    // passes, although the root moves by 5 semitones.
    directed.clauses[0].tonicRelation = KeywiseTonicRelation::any;
    addRule (directed);
    expectTrue (current ("C phrygian", "F ionian"), "expected a specific directed Phrygian-to-Ionian rule with any tonic move to be expressible");
    // The root move is the same as in the accepted pair, so the destination mode alone makes the
    // difference.
    expectTrue (! current ("C phrygian", "F dorian"), "expected the specific directed mode rule to reject another destination mode");

    auto wheelStep = makeCustomRelationRule ("One mode-wheel step");
    // The destination is now computed from the source mode instead of being read from a set of
    // modes.
    wheelStep.clauses[0].destination.kind = KeywiseModeSelector::relativeToSource;
    wheelStep.clauses[0].destination.order = 0;
    wheelStep.clauses[0].destination.step = 1;
    // Without wrapping, a step past the last mode of the wheel has no destination at all.
    wheelStep.clauses[0].destination.wrap = false;
    addRule (wheelStep);
    // One step from Ionian gives Dorian.
    expectTrue (current ("C ionian", "C dorian"), "expected a directed non-wrapping mode-wheel rule to be expressible");
    // Aeolian is the last mode of this wheel. One step further would reach Ionian only by
    // wrapping, which the factory progression presets do and this rule does not.
    expectTrue (! current ("C aeolian", "C ionian"), "expected a non-wrapping relative mode rule not to cross the end of the mode wheel");

    auto matrix = makeCustomRelationRule ("Matrix pair");
    matrix.addTestPairs();
    const auto text = matrix.maskToHex();
    // A fresh rule makes sure that its mask can only have come from the text.
    KeywiseRelationRule read;
    expectTrue (read.setMaskFromHex (text) && read.maskToHex() == text, "expected arbitrary compiled rule masks to round trip exactly");

    const auto c = parseRootName ("C");
    // Looks into the rule that was read back. Two empty masks would also give equal texts, so this
    // check shows that a real pair survived the round trip.
    expectTrue (read.mask[(size_t) statePairIndex (c, Mode::dorian, c, Mode::aeolian)],
                "expected a matrix-authored Dorian-to-Aeolian same-tonic cell to expand across transpositions");
}

//==============================================================================
void KeywiseTest::runSegmentBoundaryTest()
{
    // Locking 0, 3, 4 and 7 of nine positions gives the runs [0, 1), [1, 3), [3, 5), [5, 7), [7,
    // 8) and [8, 9), starting locked and then alternating. Runs of one and of two tracks both
    // occur, and the Mix ends on an unlocked one.
    std::vector<Planner::Slot> mixed (9);

    for (auto p : { 0, 3, 4, 7 })
        mixed[(size_t) p].locked = true;

    // Counts runs without using lockedRunAt, as one plus the number of changes between neighbours.
    // The nine positions above change state five times, which gives six. An empty Mix has none.
    const auto runCount = [] (const std::vector<Planner::Slot>& slots) {
        int count = slots.empty() ? 0 : 1;

        for (size_t i = 1; i < slots.size(); ++i)
            count += slots[i].locked != slots[i - 1].locked ? 1 : 0;

        return count;
    };

    expectTrue (runCount (mixed) == 6, "expected every maximal locked or unlocked run to be one segment");

    // Run numbers start at 1, while positions start at 0 and the end is exclusive.
    struct Row
    {
        int position;
        uint32_t number;
        int first, end;
        bool locked;
    };

    // Positions 1 and 2 expect the same run, as do 3 and 4, so the answer must not depend on which
    // track of a run is asked about.
    const Row rows[] { { 0, 1, 0, 1, true }, { 1, 2, 1, 3, false }, { 2, 2, 1, 3, false }, { 3, 3, 3, 5, true }, { 4, 3, 3, 5, true }, { 5, 4, 5, 7, false }, { 7, 5, 7, 8, true }, { 8, 6, 8, 9, false } };

    for (const auto& row : rows)
    {
        const auto run = lockedRunAt (mixed, row.position);
        expectTrue (run.has_value(), "expected every track position to belong to a segment");
        expectTrue (run->runNumber == row.number && run->first == row.first && run->end == row.end && run->locked == row.locked,
                    "expected lock-state transitions to define the numbered segment range");
    }

    // With nine slots the last valid position is 8, so 9 is the first one outside.
    expectTrue (! lockedRunAt (mixed, 9).has_value(), "expected only out-of-range positions not to belong to a segment");

    // Default slots are unlocked, so the four of them form a single run [0, 4).
    std::vector<Planner::Slot> four (4);
    const auto open = lockedRunAt (four, 2);
    expectTrue (runCount (four) == 1, "expected an unlocked mix to have one segment");
    expectTrue (open.has_value() && open->runNumber == 1 && open->first == 0 && open->end == 4 && ! open->locked,
                "expected the complete unlocked mix to be one unlocked segment");

    // Locking all slots keeps the boundaries and changes only the state, because a run is defined
    // by changes and not by being locked.
    for (auto& slot : four)
        slot.locked = true;

    const auto locked = lockedRunAt (four, 2);
    expectTrue (runCount (four) == 1 && locked.has_value() && locked->first == 0 && locked->end == 4 && locked->locked,
                "expected the complete locked mix to be one locked segment");

    // Without slots, even position 0 is out of range and must give no run.
    expectTrue (! lockedRunAt ({}, 0).has_value(), "expected an empty mix to have no segments");
}

//==============================================================================
void KeywiseTest::runMixGenerationKeyFilterTest()
{
    // This track passes both filters at both ends. Each of the next four differs in a single
    // respect: the root or the mode, at the start or at the end. A rejection can thus be traced to
    // one condition.
    const auto allowed = makeTempoTestTrack ("allowed-key.wav", "Eb ionian", "Eb dorian");
    const auto startRoot = makeTempoTestTrack ("disabled-start-root.wav", "D ionian", "Eb dorian");
    const auto endRoot = makeTempoTestTrack ("disabled-end-root.wav", "Eb ionian", "D dorian");
    const auto startMode = makeTempoTestTrack ("disabled-start-mode.wav", "Eb lydian", "Eb dorian");
    const auto endMode = makeTempoTestTrack ("disabled-end-mode.wav", "Eb ionian", "Eb aeolian");
    auto combined = makeTempoTestTrack ("combined-key.wav", "Eb ionian", "Eb dorian");
    // The builder fills the start and end keys, so they are cleared to leave the combined text as
    // the only key information.
    combined.startKey.clear();
    combined.endKey.clear();
    combined.key = "Eb ionian -> D dorian";

    KeywiseMatchSettings filters;
    filters.transitionProfile = generalPurposeTransitionProfile();
    // A single bit is set, so all other roots are disabled.
    filters.allowedRoots = 0x0040; // E flat
    filters.allowedModes = 0x11;   // ionian and dorian
    auto rootsOnly = filters;
    // Setting all six mode bits makes the mode filter pass everything, so this copy tests the
    // roots on their own.
    rootsOnly.allowedModes = 0x3F;
    auto modesOnly = filters;
    // Setting all twelve root bits does the same for the roots, so this copy tests the modes on
    // their own.
    modesOnly.allowedRoots = 0x0FFF;

    expectTrue (allowed.fitsAllowedKeys (filters, 0), "expected independently enabled root and mode filters to admit a matching track");
    expectTrue (! startRoot.fitsAllowedKeys (filters, 0) && ! endRoot.fitsAllowedKeys (filters, 0), "expected the root filter to apply to both track halves");
    expectTrue (! startMode.fitsAllowedKeys (filters, 0) && ! endMode.fitsAllowedKeys (filters, 0), "expected the mode filter to apply to both track halves");
    expectTrue (! combined.fitsAllowedKeys (filters, 0), "expected combined key text without the current start/end fields to be rejected");
    // The same two tracks are used with both copies and must swap their results. The track in E
    // flat lydian passes once all modes are allowed, while the one starting in D still fails.
    expectTrue (startMode.fitsAllowedKeys (rootsOnly, 0) && ! startRoot.fitsAllowedKeys (rootsOnly, 0),
                "expected root filtering to be independent of mode filtering");
    expectTrue (startRoot.fitsAllowedKeys (modesOnly, 0) && ! startMode.fitsAllowedKeys (modesOnly, 0),
                "expected mode filtering to be independent of root filtering");

    // The track that fits comes last, so library order cannot be what selects it.
    const std::vector<KeywiseTrackRecord> tracks { startRoot, endRoot, startMode, endMode, allowed };
    Planner::Request request (&tracks);
    request.matchSettings = filters;
    // A Mix of one track has no transition, so the key filters alone decide the result.
    request.targetTrackCount = 1;

    const auto filtered = Planner::generate (request);
    expectTrue (filtered.isComplete() && filtered.slots.size() == 1 && filtered.slots[0].path == allowed.path,
                "expected generation to search only tracks whose start and end keys pass both global filters: " + filtered.error);

    // Locking requests a track explicitly, but the end mode of this one is disabled. The planner
    // has to report that instead of keeping the track or replacing it.
    request.slots = { makeTestSlot (endMode.path) };
    const auto lockedOutside = Planner::generate (request);
    expectTrue (! lockedOutside.isComplete() && lockedOutside.error.contains ("disabled root or mode"),
                "expected a locked track not to bypass the global key filters");

    // The keys that meet are Eb dorian and Eb ionian, and both are allowed. What the filters
    // forbid is D dorian at the far end of the destination, so the whole track has to be checked
    // and not just the transition.
    const auto gem = evaluateTransition (allowed, endRoot, filters, roundedBpm (allowed.getEffectiveBpm()), KeywiseTransitionOrigin::savedGem,
                                         KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, 0));
    expectTrue (! gem.accepted, "expected explicit saved-Gem authorization not to bypass the global key filters");

    Planner::Request emptyRoots (&tracks);
    emptyRoots.matchSettings = filters;
    // With no root allowed, no track could ever fit. The planner has to name the setting in its
    // error, so that the user is not merely told that no route was found.
    emptyRoots.matchSettings.allowedRoots = 0;
    emptyRoots.targetTrackCount = 1;
    expectTrue (Planner::generate (emptyRoots).error.contains ("one valid root"), "expected the planner to reject an empty allowed-root filter");
}

//==============================================================================
void KeywiseTest::runMixGenerationRouteTest()
{
    // Under this profile a track that ends in minor continues with one that starts in major on the
    // same root. The four tracks link over A, C and E. The last one ends on G, where the first one
    // starts, so they form a ring.
    const auto profile = makeSameRootTestProfile();
    const auto first = makeTempoTestTrack ("first.wav", "G ionian", "Am aeolian");
    const auto second = makeTempoTestTrack ("second.wav", "A ionian", "Cm aeolian");
    const auto third = makeTempoTestTrack ("third.wav", "C ionian", "Em aeolian");
    const auto last = makeTempoTestTrack ("last.wav", "E ionian", "Gm aeolian");
    const auto distractor = makeTempoTestTrack ("distractor.wav", "Db lydian", "Db lydian");

    // The library is shuffled and begins with the distractor, so the expected route cannot arise
    // from library order.
    const std::vector<KeywiseTrackRecord> routeList { distractor, third, first, last, second };
    std::vector<KeywiseTrackRecord> countList { first, second, third, last };

    // Db lydian at both ends connects to none of the four tracks. These tracks cannot follow one
    // another either, because the rule needs a change between major and minor. The longest route
    // in this list therefore has four tracks.
    for (int i = 0; i < 8; ++i)
        countList.push_back (makeTempoTestTrack ("incompatible-" + juce::String (i) + ".wav", "Db lydian", "Db lydian"));

    std::vector<double> progress;
    auto route = makeTestPlannerRequest (routeList, 4, profile);
    // The outer positions are locked and the two between them are left open for the planner.
    route.slots = { makeTestSlot (first.path), Planner::Slot(), Planner::Slot(), makeTestSlot (last.path) };
    route.onProgress = progressRecorder (progress);

    const auto a = Planner::generate (route);
    expectTrue (a.isComplete(), "expected an immutable library snapshot to produce a route between locked tracks: " + a.error);
    // Progress has to start at exactly 0 and finish at exactly 1, so a display driven by it
    // neither jumps in nor stops short.
    expectTrue (! progress.empty() && progress.front() == 0.0 && progress.back() == 1.0, "expected mix generation progress to cover the complete search");
    expectTrue (progressNeverDecreases (progress), "expected mix generation progress to be monotonic");
    expectTrue (std::all_of (progress.begin(), progress.end(), [] (double p) { return p >= 0.0 && p <= 1.0; }),
                "expected normalized mix generation progress");
    // The request is copied and used again below, and those runs must not write into the recorded
    // list.
    route.onProgress = nullptr;

    if (a.slots.size() == 4)
    {
        expectTrue (pathsOf (a) == pathsOf ({ &first, &second, &third, &last }), "expected the highest-ranked directed path between locked tracks");
        // A route of four tracks has three transitions, one for each neighbouring pair.
        expectTrue (a.transitions.size() == 3, "expected one explanation for every generated transition");
        expectTrue (std::all_of (a.transitions.begin(), a.transitions.end(), [] (const auto& t) { return t.accepted; }),
                    "expected every generated transition to satisfy its constraints");
    }

    auto full = route;
    // Relocation is now permitted but not needed, since the locked tracks already allow a complete
    // route. The result must then match the run without it and report no moves.
    full.relocateLockedSequences = true;
    const auto kept = Planner::generate (full);
    expectTrue (kept.isComplete() && kept.sequenceMoves.empty() && pathsOf (kept) == pathsOf (a),
                "expected full generation to retain current locked positions whenever they already admit a complete route");

    Planner::Result unset;
    expectTrue (! unset.isComplete(), "expected an uninitialized empty result to be rejected");
    // Two slots and one transition fit together in number. The transition was never accepted, so
    // it alone makes this result incomplete.
    unset.slots.resize (2);
    unset.transitions.resize (1);
    expectTrue (! unset.isComplete(), "expected a result with a failed transition to be rejected");

    // The exclusion applies to this position only. The first track ends on A and no other track
    // starts there, so nothing can take the place of the second one.
    route.slots[1].excludedPaths = { second.path };
    expectTrue (! Planner::generate (route).isComplete(), "expected a position exclusion to make the only locked route unavailable");

    // A fifth track would have to repeat one from the ring of four or use an incompatible one. The
    // request does not allow a shorter list, so the result has to be empty.
    auto count = makeTestPlannerRequest (countList, 5, profile);
    const auto unattainable = Planner::generate (count);
    expectTrue (! unattainable.isComplete() && unattainable.slots.empty(),
                "expected an unattainable exact track count not to return a shorter replacement mix");

    // The intro role holds the first track at the start. From there the chain gives exactly four
    // tracks before it would return to its beginning.
    auto intro = makeTestSlot (first.path);
    intro.intro = true;
    count.slots = { intro };
    count.relocateLockedSequences = true;
    // This turns the failure above into a shorter Mix. The result still carries the requested
    // count of 5, so the caller can tell how much is missing.
    count.allowShorterTracklist = true;
    const auto b = Planner::generate (count);
    expectTrue (b.isComplete() && b.shorterThanRequested && b.requestedTrackCount == 5 && b.slots.size() == 4,
                "expected an unattainable requested count to keep the longest compatible progress from a locked Intro: " + b.error);

    if (b.slots.size() == 4)
        expectTrue (b.slots[0].path == first.path && b.slots[0].locked && b.slots[0].intro && b.slots[3].path == last.path,
                    "expected partial generation to retain the locked Intro and the complete productive route found after it");

    // Shorter lists are still allowed, but four tracks can be reached, so the result must not be
    // marked as shortened.
    count.targetTrackCount = 4;
    const auto exact = Planner::generate (count);
    expectTrue (exact.isComplete() && ! exact.shorterThanRequested && exact.requestedTrackCount == 4 && exact.slots.size() == 4,
                "expected generation to return exactly the requested reachable track count: " + exact.error);

    // Without the second track, two pairs remain: third to last, and last to first. Either one is
    // correct, so the checks look at the count and at the missing track and not at a particular
    // order.
    auto exclusion = makeTestPlannerRequest (countList, 2, profile);
    exclusion.excludedPaths = { second.path };
    const auto excluded = Planner::generate (exclusion);
    expectTrue (excluded.isComplete() && excluded.slots.size() == 2,
                "expected whole-mix regeneration to honor the exact track count after an exclusion: " + excluded.error);
    expectTrue (std::none_of (excluded.slots.begin(), excluded.slots.end(), [&second] (const auto& slot) { return samePathKey (slot.path, second.path); }),
                "expected whole-mix regeneration to omit a globally excluded track");

    // One track would need no transition at all, so the empty pool is the only obstacle.
    auto emptyPool = makeTestPlannerRequest (countList, 1, profile);

    for (const auto& track : countList)
        emptyPool.excludedPaths.add (track.path);

    expectTrue (Planner::generate (emptyPool).slots.empty(), "expected an empty candidate pool not to replace the current mix");

    // Lifting the exclusion makes the route solvable again, which leaves cancellation as the sole
    // reason for the run to stop.
    route.slots[1].excludedPaths.clear();
    route.shouldCancel = [] { return true; };
    const auto cancelled = Planner::generate (route);
    // A cancelled run is not a failed one, so the error text has to stay empty.
    expectTrue (cancelled.cancelled && cancelled.error.isEmpty(), "expected cancellation to stop generation without reporting a planning error");
}

//==============================================================================
void KeywiseTest::runMixGenerationRelocationTest()
{
    // The five tracks form an open chain over G, A, C and E. No track ends on B and none starts on
    // F#, so nothing can come before the prefix or after the last track. Only two routes of four
    // exist: one starts with the prefix, the other ends with the last track.
    const auto prefix = makeTempoTestTrack ("relocation-prefix.wav", "B ionian", "Gm aeolian");
    const auto first = makeTempoTestTrack ("relocation-first.wav", "G ionian", "Am aeolian");
    const auto second = makeTempoTestTrack ("relocation-second.wav", "A ionian", "Cm aeolian");
    const auto third = makeTempoTestTrack ("relocation-third.wav", "C ionian", "Em aeolian");
    const auto last = makeTempoTestTrack ("relocation-last.wav", "E ionian", "F#m aeolian");
    const std::vector<KeywiseTrackRecord> chain { last, third, first, prefix, second };

    // The provenance is filled with recognisable values so that a later comparison can tell
    // whether it was carried over unchanged.
    KeywiseTransitionProvenance authored;
    authored.summary = "Saved gem 3 | authored relocation";
    authored.transitionProfileName = "General Purpose";
    authored.destinationPath = third.path;
    authored.origin = KeywiseTransitionOrigin::savedGem;
    authored.gemRank = 3;

    auto r = makeTestPlannerRequest (chain, 4, makeSameRootTestProfile());
    // The slots are created before they are indexed below. Positions 2 and 3 stay unlocked.
    r.slots.resize (4);
    // With the second track at position 0 the chain runs out after three tracks, so four can only
    // be reached by moving the locked pair.
    r.slots[0] = makeTestSlot (second.path);
    // The excluded names match no track of the library, so they do not affect the search. They
    // only mark the positions, to show later where each list ended up.
    r.slots[0].excludedPaths = { "position-zero.wav" };
    r.slots[1] = makeTestSlot (third.path);
    // An approval belongs to the transition into its slot, so it names the second track as the one
    // coming before the third.
    r.slots[1].incomingApproval.approvedIncomingPath = second.path;
    r.slots[1].incomingApproval.approval = KeywiseIncomingApproval::savedGem;
    r.slots[1].incomingApproval.transitionProvenance = authored;
    r.slots[1].excludedPaths = { "position-one.wav" };
    r.slots[2].excludedPaths = { "position-two.wav" };

    // Relocation is off by default, so the locked pair stays at the start and no complete route
    // exists.
    expectTrue (! Planner::generate (r).isComplete(), "expected local regeneration semantics to keep a locked sequence at its current positions");

    std::vector<double> progress;
    auto r2 = r;
    r2.relocateLockedSequences = true;
    r2.onProgress = progressRecorder (progress);
    const auto moved = Planner::generate (r2);
    // The next requests are copied from this one and must not go on recording progress.
    r2.onProgress = nullptr;
    expectTrue (moved.isComplete() && moved.slots.size() == 4, "expected full generation to relocate an otherwise blocked locked sequence: " + moved.error);
    expectTrue (! progress.empty() && progress.front() == 0.0 && progress.back() == 1.0 && progressNeverDecreases (progress),
                "expected relocation attempts to retain monotonic generation progress");
    // Moving the pair by one place or by two would both give a complete route. One place shifts
    // two tracks by one each and is the smaller displacement, so it has to win.
    expectTrue (moveText (moved.sequenceMoves) == "{from [0, 2), to [1, 3)}", "expected the planner to report the least-displacement locked-sequence move");

    if (moved.slots.size() == 4)
    {
        expectTrue (pathsOf (moved) == pathsOf ({ &first, &second, &third, &last }),
                    "expected relocation to preserve the locked track order within the strongest complete route");
        // The lists belong to positions and not to tracks. Position 0 therefore keeps its list,
        // although the first track now stands there instead of the second.
        expectTrue (moved.slots[0].excludedPaths.contains ("position-zero.wav") && moved.slots[1].excludedPaths.contains ("position-one.wav")
                        && moved.slots[2].excludedPaths.contains ("position-two.wav"),
                    "expected position exclusions to stay at their absolute Mix positions when a locked sequence moves");

        // The third track moved from position 1 to 2, and its approval must go with it. Left
        // behind, the approval would sit on the second track and name that same track as its
        // predecessor.
        const auto& approval = moved.slots[2].incomingApproval;
        expectTrue (approval.approvedIncomingPath == second.path && approval.approval == KeywiseIncomingApproval::savedGem,
                    "expected an approval inside a locked sequence to move with its destination track");
        expectTrue (approval.transitionProvenance.has_value() && *approval.transitionProvenance == authored,
                    "expected a locked sequence relocation to preserve the exact authored transition provenance with its destination track");
    }

    auto r3 = r2;
    // With neither expansions nor time available, the current placement is examined, but none of
    // the moved ones is tried. The budget flag tells this case apart from a search that found no
    // route to exist.
    r3.expansionBudget = 0;
    r3.autoDeadlineMilliseconds = 0;
    const auto budgeted = Planner::generate (r3);
    expectTrue (! budgeted.isComplete() && budgeted.searchBudgetReached,
                "expected a zero Auto budget to examine the closest placement without starting an arbitrarily capped series of relocation probes");

    // The repeated track can follow itself and can lead into the final one. The final track ends
    // in D dorian, which nothing here continues, so it can only stand at the end.
    const auto repeated = makeTempoTestTrack ("repeated-locked.wav", "C ionian", "C ionian");
    const auto finalTrack = makeTempoTestTrack ("final-unlocked.wav", "C ionian", "D dorian");
    const std::vector<KeywiseTrackRecord> repeatedLibrary { repeated, finalTrack };

    KeywiseTransitionProfile exactKey;
    // Any mode is accepted as the source, but the destination must have the same mode and tonic.
    // In effect only an identical key passes.
    KeywiseRelationClause same;
    same.source.kind = KeywiseModeSelector::any;
    same.destination.kind = KeywiseModeSelector::sameAsSource;
    same.tonicRelation = KeywiseTonicRelation::sameAsSource;
    exactKey.rules.push_back (makeTestRelationRule ("unit-test-exact-key", "Unit-test exact key", { same }));
    exactKey.rebuildPairTable();

    // The 127 slots hold 64 locked tracks at the even positions, so a target of 65 leaves room for
    // one more. That track could stand in any of 65 places, and only the last place gives valid
    // transitions.
    auto r4 = makeTestPlannerRequest (repeatedLibrary, 65, exactKey);
    r4.slots.resize (127);
    r4.relocateLockedSequences = true;

    // The gap after each locked slot makes it a run of its own. The planner therefore has 64
    // separate sequences to place instead of one long block.
    for (size_t p = 0; p < r4.slots.size(); p += 2)
        r4.slots[p] = makeTestSlot (repeated.path);

    const auto probes = Planner::generate (r4);
    expectTrue (probes.isComplete() && probes.slots.size() == 65 && probes.slots.back().path == finalTrack.path,
                "expected Auto search to reach the 65th legal placement without an arbitrary probe-count cutoff: " + probes.error);
    // The last slot is left out because it holds the unlocked track. The others must repeat the
    // same track and still be locked.
    expectTrue (std::all_of (probes.slots.begin(), probes.slots.end() - 1, [&repeated] (const auto& slot) { return slot.path == repeated.path && slot.locked; }),
                "expected ordered duplicate locked segments to occupy every position before the only compatible unlocked track");

    auto introPinned = r2;
    // The intro role holds the pair at position 0, where no route of four exists. Permitting
    // relocation must not override that.
    introPinned.slots[0].intro = true;
    expectTrue (! Planner::generate (introPinned).isComplete(), "expected an Intro role to pin its locked sequence at the start rather than relocate it");

    auto closerPinned = r2;
    // The closer is the second track of the pair, so the whole pair has to move to the end. This
    // selects the route beginning with the prefix, which needs the larger displacement that was
    // passed over above.
    closerPinned.slots[1].closer = true;
    const auto closing = Planner::generate (closerPinned);
    expectTrue (closing.isComplete() && closing.slots.size() == 4 && pathsOf (closing) == pathsOf ({ &prefix, &first, &second, &third })
                    && closing.slots[3].closer,
                "expected a Closer role to pin its complete locked sequence at the end: " + closing.error);
    expectTrue (moveText (closing.sequenceMoves) == "{from [0, 2), to [2, 4)}", "expected endpoint-pinned relocation to report the complete sequence move");

    // The keys of these two tracks do not fit the harmony rule, so the saved gem below is what
    // connects them. Accuracies of 0 rank the predecessor behind all decoys.
    auto predecessor = makeTestTrack ("backward-only-predecessor.wav", "C ionian", "C ionian", 120.0);
    auto closer = makeTestTrack ("backward-locked-closer.wav", "F# phrygian", "F# phrygian", 120.0);
    predecessor.keyAccuracyPercent = predecessor.bpmAccuracyPercent = 0;
    closer.keyAccuracyPercent = 80;
    closer.bpmAccuracyPercent = 90;
    std::vector<KeywiseTrackRecord> backwardLibrary { predecessor, closer };

    // The 32 decoys are twice the beam width of 16 and rank higher, so a forward search drops the
    // predecessor at its first step. None of the decoys can continue to the closer.
    for (int i = 0; i < 32; ++i)
    {
        auto decoy = makeTestTrack ("backward-decoy-" + juce::String (i) + ".wav", "C ionian", "C ionian", 120.0);
        decoy.keyAccuracyPercent = decoy.bpmAccuracyPercent = 100;
        backwardLibrary.push_back (decoy);
    }

    auto r5 = makeTestPlannerRequest (backwardLibrary, 2, transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony }));
    r5.matchSettings.useChromaDetailRanking = false;
    // The gem approves this one ordered pair and is the only way into the closer. Searching
    // backwards from the closer therefore finds the predecessor at once.
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = predecessor.path;
    gem.destinationPath = closer.path;
    gem.rank = 1;
    r5.savedGems = { gem };
    r5.beamWidth = 16;
    // Without a budget for further search, the bounded beams have to find the route by themselves.
    r5.expansionBudget = 0;
    r5.autoDeadlineMilliseconds = 0;
    r5.slots = { Planner::Slot(), makeTestSlot (closer.path) };
    r5.slots[1].closer = true;

    const auto backward = Planner::generate (r5);
    // The route is complete, but the budget flag must be set too, because nothing has proven that
    // no better route exists.
    expectTrue (! backward.cancelled && backward.error.isEmpty() && backward.isComplete() && backward.searchBudgetReached
                    && pathsOf (backward) == pathsOf ({ &predecessor, &closer }),
                "expected the bounded backward beam to prepend the only compatible predecessor after the forward beam discarded it: " + backward.error);

    // The request is otherwise the same, including its budgets of zero. The optimal mode still has
    // to finish and mark its result as proven.
    r5.searchMode = KeywiseSearchMode::optimal;
    const auto proven = Planner::generate (r5);
    expectTrue (proven.isComplete() && proven.provenOptimal && pathsOf (proven) == pathsOf ({ &predecessor, &closer }),
                "expected either alternating exact-search direction to prove the same best prepended route: " + proven.error);
    // The library holds 34 tracks, so the limit is 68 states, two per track. It is only met if the
    // search stops as soon as one direction has completed its proof.
    expectTrue (proven.expandedNodes <= 2 * backwardLibrary.size(),
                "expected bounded alternation to finish when the backward proof completes instead of exhausting the forward route space; explored "
                    + juce::String ((juce::int64) proven.expandedNodes) + " states");
}

//==============================================================================
void KeywiseTest::runMixGenerationCandidateTest()
{
    const auto sameRoot = makeSameRootTestProfile();
    const auto steady = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });

    KeywiseRelationClause ionianToIonian;
    ionianToIonian.source = makeModeMask ({ Mode::ionian });
    ionianToIonian.destination = makeModeMask ({ Mode::ionian });
    ionianToIonian.tonicRelation = KeywiseTonicRelation::sameAsSource;
    KeywiseTransitionProfile ranked;
    // The order of the rules sets their priority. A change between major and minor on the same
    // root therefore ranks above staying in Ionian.
    ranked.rules = { sameRoot.rules[0],
                     makeTestRelationRule ("unit-test-lower-priority-same-mode", "Unit-test lower-priority same-mode", { ionianToIonian }) };
    ranked.rebuildPairTable();

    // The six tracks link over G, A, C, E and F#, and nothing leads from the last one back to the
    // first. Only one order uses all of them.
    const auto multiFirst = makeTempoTestTrack ("multi-first.wav", "B ionian", "Gm aeolian");
    const auto multiSecond = makeTempoTestTrack ("multi-second.wav", "G ionian", "Am aeolian");
    const auto multiThird = makeTempoTestTrack ("multi-third.wav", "A ionian", "Cm aeolian");
    const auto multiFourth = makeTempoTestTrack ("multi-fourth.wav", "C ionian", "Em aeolian");
    const auto multiFifth = makeTempoTestTrack ("multi-fifth.wav", "E ionian", "F#m aeolian");
    const auto multiLast = makeTempoTestTrack ("multi-last.wav", "F# ionian", "Bbm aeolian");
    const std::vector<KeywiseTrackRecord> multi { multiFifth, multiSecond, multiLast, multiThird, multiFirst, multiFourth };

    auto sequences = makeTestPlannerRequest (multi, 6, sameRoot);
    sequences.relocateLockedSequences = true;
    // Two locked sequences are given, [0, 2) and [3, 4), with an open slot between them. The list
    // has four slots for a target of six, so two more positions have to be added.
    sequences.slots = { makeTestSlot (multiSecond.path), makeTestSlot (multiThird.path), Planner::Slot(), makeTestSlot (multiFifth.path) };
    const auto relocated = Planner::generate (sequences);
    expectTrue (relocated.isComplete() && relocated.slots.size() == 6
                    && pathsOf (relocated) == pathsOf ({ &multiFirst, &multiSecond, &multiThird, &multiFourth, &multiFifth, &multiLast }),
                "expected full generation to relocate multiple ordered locked sequences into one complete route: " + relocated.error);
    // A track is needed before the second one, which shifts both sequences by one place. The
    // fourth track then fills the gap, so the sequences keep their distance from each other.
    expectTrue (moveText (relocated.sequenceMoves) == "{from [0, 2), to [1, 3)} {from [3, 4), to [4, 5)}",
                "expected multiple locked sequences to retain their relative order and use the least total track displacement");

    std::vector<KeywiseTrackRecord> ties;

    // The 24 equal tracks exceed the beam width of 16, so some must be dropped although nothing in
    // their keys, tempo or accuracy separates them.
    for (int i = 0; i < 24; ++i)
    {
        auto tie = makeTestTrack ("tie-" + juce::String (i) + ".wav", "C ionian", "C ionian", 120.0);
        tie.keyAccuracyPercent = 80;
        tie.bpmAccuracyPercent = 90;
        ties.push_back (tie);
    }

    // The two tracks expected to win get extreme durations. If duration affected the choice, they
    // would be the first to show it.
    ties[0].durationSeconds = 0.0;
    ties[1].durationSeconds = 100000.0;

    auto beam = makeTestPlannerRequest (ties, 2, steady);
    beam.beamWidth = 16;
    const auto tied = Planner::generate (beam);
    expectTrue (tied.isComplete() && tied.slots.size() == 2,
                "expected track-count planning to ignore source durations when compatible candidates exceed the beam width");

    // Among equals the earlier track in the library wins, which makes the result repeatable.
    if (tied.slots.size() == 2)
        expectTrue (pathsOf (tied) == pathsOf ({ &ties[0], &ties[1] }), "expected beam truncation to preserve library order for exactly tied candidates");

    auto low = makeTempoTestTrack ("rating-low.wav", "C ionian", "C ionian");
    auto favorite = makeTempoTestTrack ("rating-favorite.wav", "C ionian", "C ionian");
    const auto neutral = makeTempoTestTrack ("rating-neutral.wav", "C ionian", "C ionian");
    low.personalRating = 1;
    favorite.personalRating = 5;
    // The five-star track stands last, so it has to win by its rating and not by library order.
    const std::vector<KeywiseTrackRecord> rated { low, neutral, favorite };

    auto rating = makeTestPlannerRequest (rated, 1, steady);
    const auto chosen = Planner::generate (rating);
    expectTrue (chosen.isComplete() && chosen.slots.size() == 1 && chosen.slots[0].path == favorite.path,
                "expected a five-star track to win an otherwise-equal one-track planning choice");

    // The exclusion removes the best-rated track, and two others remain to fill the single
    // position.
    rating.excludedPaths = { favorite.path };
    const auto withoutFavorite = Planner::generate (rating);
    expectTrue (withoutFavorite.isComplete() && withoutFavorite.slots[0].path != favorite.path,
                "expected a personal rating never to override a Mix exclusion");

    const auto prioritySource = makeTempoTestTrack ("rating-priority-source.wav", "C ionian", "C ionian");
    // C ionian to C dorian falls under the first rule, and C ionian to C ionian under the second.
    // The track for the stronger rule has the lowest rating and stands later in the library, so
    // both rating and order work against it.
    auto priorityRule = makeTempoTestTrack ("rating-priority-rule.wav", "C dorian", "C dorian");
    auto priorityFavorite = makeTempoTestTrack ("rating-priority-favorite.wav", "C ionian", "C ionian");
    priorityRule.personalRating = 1;
    priorityFavorite.personalRating = 5;
    const std::vector<KeywiseTrackRecord> priorities { prioritySource, priorityFavorite, priorityRule };

    auto rank = makeTestPlannerRequest (priorities, 2, ranked);
    // Only the first position is given; the second is added to reach the target.
    rank.slots = { makeTestSlot (prioritySource.path) };
    const auto byRank = Planner::generate (rank);
    expectTrue (byRank.isComplete() && byRank.slots.size() == 2 && byRank.slots[1].path == priorityRule.path,
                "expected the bounded personal-rating bonus never to overtake a stronger transition-rule rank");

    // The copy has another file name but the same path. Tracks are identified by path, so these
    // three rows hold two different tracks.
    auto duplicateRow = ties[0];
    duplicateRow.fileName = "duplicate-library-row.wav";
    const std::vector<KeywiseTrackRecord> duplicates { ties[0], duplicateRow, ties[1] };

    auto duplicate = makeTestPlannerRequest (duplicates, 2, steady);
    const auto distinct = Planner::generate (duplicate);
    expectTrue (distinct.isComplete() && distinct.slots.size() == 2 && ! samePathKey (distinct.slots[0].path, distinct.slots[1].path),
                "expected duplicate library references to produce only one automatic candidate");

    // Two different tracks cannot fill three positions, so the planner must fail instead of
    // repeating one.
    duplicate.targetTrackCount = 3;
    expectTrue (! Planner::generate (duplicate).isComplete(),
                "expected automatic generation never to fill extra positions by repeating a duplicate library reference");

    auto lockedTwice = makeTestPlannerRequest (duplicates, 3, steady);
    // Here the repetition is requested by the locked slots. The ban on repeating applies to tracks
    // the planner picks itself, so this Mix has to be accepted.
    lockedTwice.slots = { makeTestSlot (ties[0].path), makeTestSlot (ties[0].path), makeTestSlot (ties[1].path) };
    const auto twice = Planner::generate (lockedTwice);
    expectTrue (twice.isComplete() && twice.slots.size() == 3 && samePathKey (twice.slots[0].path, twice.slots[1].path),
                "expected explicit locked positions to preserve a manually added duplicate");

    auto ends = makeTestPlannerRequest (ties, 4, steady);
    ends.relocateLockedSequences = true;
    // The two tracks start next to each other, but the target is four. The closer has to move to
    // the end, and the two new positions open between it and the intro.
    ends.slots = { makeTestSlot (ties[0].path), makeTestSlot (ties[3].path) };
    ends.slots[0].intro = true;
    ends.slots[1].closer = true;
    const auto between = Planner::generate (ends);
    expectTrue (between.isComplete() && between.slots.size() == 4 && between.slots.front().path == ties[0].path && between.slots.front().intro
                    && between.slots.back().path == ties[3].path && between.slots.back().closer,
                "expected automatic generation to grow the route only between its persisted intro and closer");

    // The copy keeps the original list free of groups. The first two tracks form one group and the
    // other 22 the second.
    auto grouped = ties;

    for (size_t i = 0; i < grouped.size(); ++i)
        grouped[i].groupId = i < 2 ? "house-group" : "trance-group";

    auto groups = makeTestPlannerRequest (grouped, 2, steady);
    groups.groupIds = { "house-group" };
    const auto house = Planner::generate (groups);
    // Two candidates are just enough for a target of two.
    expectTrue (house.isComplete() && house.slots.size() == 2, "expected a selected library group to provide a complete candidate pool");
    expectTrue (pathsOf (house) == pathsOf ({ &grouped[0], &grouped[1] }), "expected mix generation to exclude tracks outside the selected groups");

    // The locked track comes from the group that was not selected. The selection limits what the
    // planner may choose, not what is already locked.
    groups.slots = { Planner::Slot(), makeTestSlot (grouped[2].path) };
    const auto anchored = Planner::generate (groups);
    expectTrue (anchored.isComplete() && anchored.slots.size() == 2 && anchored.slots[1].path == grouped[2].path,
                "expected a locked anchor to remain available when its group is outside the candidate selection");
}

//==============================================================================
void KeywiseTest::runMixGenerationBpmPolicyTest()
{
    const auto stable = [] (const char* fileName, const char* key, double bpm) {
        auto track = makeTempoTestTrack (fileName, key, key);
        track.bpm = bpm;
        return track;
    };

    const auto steady = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // A tempo of 0 stands for a track without a detected one. The keys are identical, so the tempo
    // is the only obstacle.
    const std::vector<KeywiseTrackRecord> beatless { stable ("beatless-first.wav", "C ionian", 0.0), stable ("beatless-second.wav", "C ionian", 0.0) };

    auto beatlessRequest = makeTestPlannerRequest (beatless, 2, steady);
    expectTrue (! Planner::generate (beatlessRequest).isComplete(),
                "expected an active BPM constraint to keep tracks without detected tempo out of automatic generation");

    // Only the BPM strategy changes, so the success of this run shows that the tempo filter caused
    // the failure before.
    beatlessRequest.matchSettings.bpmStrategy = KeywiseBpmStrategy::none;
    const auto ignored = Planner::generate (beatlessRequest);
    expectTrue (ignored.isComplete() && ignored.slots.size() == 2, "expected disabled BPM filtering to generate a mix from beatless tracks: " + ignored.error);

    if (! ignored.transitions.empty())
        expectTrue (ignored.transitions[0].summary.contains ("BPM ignored"), "expected a generated beatless transition to report native tempo");

    const auto anchor = stable ("mix-bpm-anchor.wav", "C ionian", 132.4);
    // The anchor's 132.4 rounds to a Mix tempo of 132. Played at 132, the second track would drop
    // by about 0.13 semitones, which is not a whole step. The third has about 139.85 BPM and drops
    // by exactly one, from C# to C. The fourth would drop by two.
    const std::vector<KeywiseTrackRecord> pitched { anchor, stable ("mix-bpm-adjacent.wav", "C ionian", 133.0),
                                                    stable ("mix-bpm-one-step.wav", "C# ionian", 132.0 * std::pow (2.0, 1.0 / 12.0)),
                                                    stable ("mix-bpm-two-steps.wav", "D ionian", 132.0 * std::pow (2.0, 2.0 / 12.0)) };

    auto pitch = makeTestPlannerRequest (pitched, 2, steady);
    pitch.matchSettings.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    // The limit of one semitone leaves out the track from D, which would otherwise arrive at C as
    // well.
    pitch.matchSettings.pitchShiftMaximumSemitones = 1;
    pitch.slots = { makeTestSlot (anchor.path), Planner::Slot() };

    const auto shifted = Planner::generate (pitch);
    // The anchor is 0.4 BPM away from the Mix tempo but must still play at rate 1.0. The tempo of
    // the Mix is compared with the rounded value and not with the anchor's own.
    expectTrue (shifted.isComplete() && shifted.mixBpm == 132.0 && matchTrackBpm (132.4, 132.0, pitch.matchSettings).playbackRate == 1.0
                    && shifted.slots.size() == 2 && shifted.slots[1].path == pitched[2].path,
                "expected the first track to establish a rounded fixed Mix BPM, play natively, and admit only target-relative pitch steps: "
                    + shifted.error);

    if (! shifted.transitions.empty())
        expectTrue (shifted.transitions[0].pitchShiftSemitones == -1,
                    "expected route explanations to report the destination's target-relative pitch adjustment");

    // The target is now set explicitly instead of being taken from the first track, and it must be
    // rounded in the same way.
    pitch.mixBpm = 132.4;
    const auto targeted = Planner::generate (pitch);
    expectTrue (targeted.isComplete() && targeted.mixBpm == 132.0,
                "expected a configured fractional target to remain stored as entered but produce the rounded Mix target: " + targeted.error);
}

//==============================================================================
void KeywiseTest::runMixGenerationSearchTest()
{
    const auto make = [] (const juce::String& fileName, const char* startKey, const char* endKey) {
        auto track = makeTestTrack (fileName, startKey, endKey, 120.0);
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;
        return track;
    };

    // The source ends in C ionian. The 20 dead ends continue it in the same key but finish in Db
    // lydian, from where the destination in G ionian cannot be reached.
    std::vector<KeywiseTrackRecord> diversity { make ("diversity-source.wav", "A ionian", "C ionian") };

    for (int i = 0; i < 20; ++i)
        diversity.push_back (make ("diversity-dead-end-" + juce::String (i) + ".wav", "C ionian", "Db lydian"));

    // The bridge needs the weaker same-root rule to follow the source, but it ends in G ionian,
    // exactly where the destination starts. It is listed after all dead ends, so library order
    // does not help it.
    diversity.push_back (make ("diversity-bridge.wav", "C aeolian", "G ionian"));
    diversity.push_back (make ("diversity-destination.wav", "G ionian", "G ionian"));

    auto profile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // Appending the rule gives it a lower priority than steady harmony, so the bridge ranks behind
    // the dead ends.
    profile.rules.push_back (makeSameRootTestProfile().rules[0]);
    profile.rebuildPairTable();

    auto request = makeTestPlannerRequest (diversity, 3, profile);
    // With a width of 16, the 20 dead ends could fill the beam completely. The bridge survives
    // only if the beam also considers where its tracks can lead.
    request.beamWidth = 16;
    request.slots = { makeTestSlot (diversity.front().path), Planner::Slot(), makeTestSlot (diversity.back().path) };
    const auto bridged = Planner::generate (request);
    expectTrue (bridged.isComplete() && bridged.slots.size() == 3, "expected future-state beam diversity to retain the lower-ranked viable bridge: " + bridged.error);
    // Index 0 is the source and 1 to 20 are the dead ends, so the bridge has index 21.
    expectTrue (bridged.slots.size() == 3 && bridged.slots[1].path == diversity[21].path,
                "expected the viable keywise branch to survive more than one beam width of locally stronger dead ends");

    std::vector<KeywiseTrackRecord> large;
    large.reserve (2000);

    // All 2000 tracks are equal except for their names. Any dependence on timing or on the order
    // of processing would therefore show up as a different choice.
    for (int j = 0; j < 2000; ++j)
        large.push_back (make ("parallel-search-" + juce::String (j) + ".wav", "C ionian", "C ionian"));

    auto largeRequest = makeTestPlannerRequest (large, 12, transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony }));
    largeRequest.beamWidth = 32;

    std::vector<double> progress;
    largeRequest.onProgress = progressRecorder (progress);
    const auto runA = Planner::generate (largeRequest);
    largeRequest.onProgress = nullptr;
    // The second run reports no progress, so the comparison also shows that reporting does not
    // influence the result.
    const auto runB = Planner::generate (largeRequest);
    expectTrue (runA.isComplete() && runA.slots.size() == 12 && pathsOf (runA) == pathsOf (runB) && std::abs (runA.routeScore - runB.routeScore) <= 0.001,
                "expected exact track-count generation to remain deterministic for a large library");
    expectTrue (progressNeverDecreases (progress), "expected exact track-count generation progress to remain monotonic");

    // The cancel trigger: set once progress reaches 0.05, and set from then on.
    bool cancelNow = false;
    largeRequest.onProgress = [&cancelNow] (double value) { cancelNow = cancelNow || value >= 0.05; };
    // Both callbacks share the flag by reference. The run is stopped after it has made some
    // progress, whereas the route check cancels at the first query.
    largeRequest.shouldCancel = [&cancelNow] { return cancelNow; };
    expectTrue (Planner::generate (largeRequest).cancelled, "expected cancellation to stop an exact track-count search");
}

//==============================================================================
void KeywiseTest::runPlannerBenchmark (int librarySize)
{
    // Twelve roots and six modes are combined by index below. Because 6 divides 12, each root
    // always meets the same mode, so the generated tracks have twelve different start keys and not
    // 72.
    static const char* rootNames[] { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
    static const char* modeNames[] { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian" };

    std::vector<KeywiseTrackRecord> tracks;
    tracks.reserve ((size_t) librarySize);

    // The library needs at least 12 tracks, since the target is 12 and no track may repeat.
    for (int i = 0; i < librarySize; ++i)
    {
        KeywiseTrackRecord track;
        track.path = juce::File::getCurrentWorkingDirectory().getChildFile ("planner-benchmark-" + juce::String (i) + ".wav").getFullPathName();
        track.fileName = track.path.fromLastOccurrenceOf ("/", false, false);
        track.status = "ok";
        // The first twelve tracks stay in C ionian and form a complete route on their own,
        // whatever the library size. The others get shifted keys: for i = 14 the track starts in B
        // phrygian and ends in D lydian.
        track.startKey = i <= 11 ? juce::String ("C ionian") : juce::String (rootNames[i % 12]) + " " + modeNames[i % 6];
        track.endKey = i <= 11 ? juce::String ("C ionian") : juce::String (rootNames[(i + 3) % 12]) + " " + modeNames[(i + 1) % 6];
        track.key = track.startKey;
        track.bpm = 128.0;
        track.durationSeconds = 300.0;
        track.keyAccuracyPercent = 80;
        track.bpmAccuracyPercent = 90;

        // The other builders leave the key analysis empty. Here it is filled, so that the search
        // also has detailed key data to work with.
        auto& evidence = track.keyAnalysis;
        evidence.algorithm = "unit-test";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = "re3-first-second-half";
        evidence.algorithmVersion = 1;
        evidence.version = 1;
        evidence.octaveCount = 8;

        // The 96 bins are 8 octaves of 12 notes. Each step is one semitone, so bin 12 lies at 110
        // Hz, twice the first.
        for (int n = 0; n < 96; ++n)
            evidence.binFrequencies.push_back (55.0 * std::pow (2.0, n / 12.0));

        for (int o = 0; o < 8; ++o)
            for (int k = 0; k < 12; ++k)
            {
                // The values run from 1 to 7 and vary with track, octave and note. For i = 3, o =
                // 2 and k = 4 the first half gets 3 and the second half 8 - 3 = 5, so the two
                // halves mirror each other.
                const double value = ((i + o + k) % 7) + 1;
                evidence.firstHalf.octaveNoteValues.push_back (value);
                evidence.secondHalf.octaveNoteValues.push_back (8.0 - value);
            }

        // The two halves of 150 seconds add up to the track's duration of 300.
        evidence.firstHalf.analyzedSeconds = 150.0;
        evidence.secondHalf.analyzedSeconds = 150.0;
        // The evidence reference points into the track, so it must not be used after this move.
        tracks.push_back (std::move (track));
    }

    Planner::Request request (&tracks);
    request.matchSettings.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // The target equals the number of tracks that stay in C ionian, so a complete route is
    // guaranteed to exist.
    request.targetTrackCount = 12;

    const auto result = Planner::generate (request);
    expectTrue (result.isComplete(), "expected a " + juce::String (librarySize) + "-track library to produce a route: " + result.error);
    expectTrue (result.slots.size() == 12, "expected the benchmark route to contain exactly " + juce::String (12) + " tracks; got "
                                               + juce::String ((int) result.slots.size()) + ", error=" + result.error);
    // Which of the two applies may depend on the library size and the time available, so either is
    // accepted. A result with neither would leave it open how far the search got.
    expectTrue (result.provenOptimal || result.searchBudgetReached,
                "expected Auto to label a scaling result as either proven optimal or best found within its search budget");
}
