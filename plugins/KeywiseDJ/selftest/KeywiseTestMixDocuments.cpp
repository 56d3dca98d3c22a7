// Checks of the Mix document: the transition vocabulary it stores, its JSON file format with damaged
// and outdated variants, and the editing operations that keep a tracklist consistent.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseCircleOfFifths.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseJsonDocument.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixUndoStack.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTransitionPreset.h"
#include "PluginJson.h"
#include "PluginTests.h"

#include <cmath>

namespace
{
// The acceptance table of the factory rules, written from the rules' definitions rather than from
// the product's clauses: root step (+5 semitones, same root, +6 semitones) and mode step.
enum class RootStep
{
    // Counted upwards this is a step of 5 semitones, such as D (2) to G (7), which is the same
    // pitch class as a fifth down.
    fifthDown,
    same,
    tritone
};
// The mode half of a rule. One of these steps combined with one RootStep decides whether a pair is
// accepted, and definitionAccepts turns both into arithmetic.
enum class ModeStep
{
    same,
    // One place forward in the order ionian, dorian, phrygian, lydian, mixolydian, aeolian. The
    // order closes on itself, so aeolian leads back to ionian and every mode has a successor.
    nextOnWheel,
    // One place up in the order phrygian, aeolian, dorian, mixolydian, ionian, lydian. This order
    // has two ends: lydian has nothing brighter and phrygian nothing darker.
    brighter,
    darker
};

struct FactoryRuleDefinition
{
    // Has to equal the entry's position in factoryRuleDefinitions, because the mask check
    // subscripts the table with the kind instead of searching it.
    int kind;
    RootStep root;
    ModeStep mode;
    // The number of bits the rule's mask must have set. A same or nextOnWheel step works from all
    // 6 modes, giving 12 roots x 6 = 72. A brighter or darker step has no target from one end of
    // its order, giving 12 x 5 = 60.
    int acceptedPairs;
};

// Sorted by kind, not by the priority order of the product's rule list. Entries must stay at the
// index that equals their kind; a new rule kind needs its row at the matching position, or the
// mask check reads the wrong definition or runs past the end.
const FactoryRuleDefinition factoryRuleDefinitions[] {
    { 0, RootStep::fifthDown, ModeStep::nextOnWheel, 72 },
    { 1, RootStep::fifthDown, ModeStep::same, 72 },
    { 2, RootStep::same, ModeStep::nextOnWheel, 72 },
    { 3, RootStep::same, ModeStep::same, 72 },
    { 4, RootStep::same, ModeStep::brighter, 60 },
    { 5, RootStep::fifthDown, ModeStep::brighter, 60 },
    { 6, RootStep::fifthDown, ModeStep::darker, 60 },
    { 7, RootStep::same, ModeStep::darker, 60 },
    { 8, RootStep::tritone, ModeStep::same, 72 },
    { 9, RootStep::tritone, ModeStep::nextOnWheel, 72 },
    { 10, RootStep::tritone, ModeStep::brighter, 60 },
    { 11, RootStep::tritone, ModeStep::darker, 60 },
};

// Linear search for the position of a mode in an explicit order. A mode missing from the list
// gives -1, which the step arithmetic in definitionAccepts would treat as a position, so callers
// pass only the six modes that both orders contain.
int indexIn (std::initializer_list<int> order, int mode)
{
    int index = 0;

    for (const auto entry : order)
    {
        if (entry == mode)
            return index;

        ++index;
    }

    return -1;
}

// Decides a pair purely from root and mode arithmetic, without looking at a mask or a rule object.
// That independence is what gives the comparison with the product's masks its value, so it should
// not be rewritten in terms of the product's rules.
bool definitionAccepts (const FactoryRuleDefinition& definition, int sourceRoot, int sourceMode, int destinationRoot, int destinationMode)
{
    using Mode = KeywiseKeyMode;
    // Upward distance in semitones, 0 to 11. Adding 12 keeps the left side of the remainder from
    // being negative: A (9) to D (2) gives (2 - 9 + 12) % 12 = 5.
    const auto interval = (destinationRoot - sourceRoot + 12) % 12;
    // The fifth is tested twice, by semitones and by circle distance, so a sign or direction error
    // in getCircleDistance makes the definition reject the pair and shows up as a mask mismatch.
    // Any root step other than same and fifthDown falls through to the tritone test, interval 6.
    const bool rootFits = definition.root == RootStep::same        ? interval == 0
                          : definition.root == RootStep::fifthDown ? interval == 5 && getCircleDistance (sourceRoot, destinationRoot) == -1
                                                                   : interval == 6;

    // The position in this list is what counts, not the mode's number. Reordering it changes which
    // pairs nextOnWheel accepts.
    const auto wheel = { (int) Mode::ionian, (int) Mode::dorian, (int) Mode::phrygian, (int) Mode::lydian, (int) Mode::mixolydian, (int) Mode::aeolian };
    const auto brightness = { (int) Mode::phrygian, (int) Mode::aeolian, (int) Mode::dorian, (int) Mode::mixolydian, (int) Mode::ionian, (int) Mode::lydian };
    // Taken modulo 6, so the wheel closes: aeolian (5) to ionian (0) gives (0 - 5 + 6) % 6 = 1, a
    // valid next step.
    const auto wheelStep = (indexIn (wheel, destinationMode) - indexIn (wheel, sourceMode) + 6) % 6;
    // Deliberately without a modulo, because brightness has ends. Lydian (5) to phrygian (0) gives
    // -5, which is neither +1 nor -1, so that pair is refused; this is where the 60 instead of 72
    // accepted pairs come from.
    const auto brightnessStep = indexIn (brightness, destinationMode) - indexIn (brightness, sourceMode);

    // Each mode step has its own return, and the root test is part of every one. The return after
    // the switch is reached only for a value outside the enum.
    switch (definition.mode)
    {
        case ModeStep::same: return rootFits && sourceMode == destinationMode;
        case ModeStep::nextOnWheel: return rootFits && wheelStep == 1;
        case ModeStep::brighter: return rootFits && brightnessStep == 1;
        case ModeStep::darker: return rootFits && brightnessStep == -1;
    }

    return false;
}

// Every directed pair of the 72 relation states, by root and mode value.
template <typename Visit>
void forEachDirectedPair (Visit visit)
{
    // Visits 12 x 6 x 12 x 6 = 5184 ordered pairs, including each state paired with itself. The
    // visitor receives mode values from relationModeAt, not loop positions, so it can hand them
    // straight to the profile and mask functions.
    for (int sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
        for (int sourceIndex = 0; sourceIndex < relationModeCount; ++sourceIndex)
            for (int destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
                for (int destinationIndex = 0; destinationIndex < relationModeCount; ++destinationIndex)
                    visit (sourceRoot, relationModeAt (sourceIndex), destinationRoot, relationModeAt (destinationIndex));
}

// Names the rule that claims a pair, or gives an empty string when no rule does. Comparing IDs
// lets two profiles of different length be compared, and two unclaimed pairs count as equal.
juce::String ruleIdOwning (const KeywiseTransitionProfile& profile, int sourceRoot, int sourceMode, int destinationRoot, int destinationMode)
{
    const auto index = profile.ruleIndexForPair (sourceRoot, sourceMode, destinationRoot, destinationMode);
    return index >= 0 ? profile.rules[(size_t) index].id : juce::String();
}

// Builds a shorter profile from a copy, so the caller's profile stays as it was. It stands in for
// a snapshot saved when fewer rules existed.
KeywiseTransitionProfile firstRulesOf (KeywiseTransitionProfile profile, size_t count)
{
    // The minimum keeps a count larger than the rule list from growing it with default-constructed
    // rules.
    profile.rules.resize (std::min (count, profile.rules.size()));
    // The pair table is derived from the rules, so it is rebuilt once the list has shrunk. Code
    // that edits the rule vector directly, as here and in the fixture, has to do this itself
    // before the profile is used for lookups.
    profile.rebuildPairTable();
    return profile;
}

// Serialises the document to text and parses that text again in memory. Going through text, not
// just through a juce::var, means number formatting and JSON parsing are part of what is tested.
KeywiseMixDocumentReadResult roundTripAsProjectState (const KeywiseMixDocument& document)
{
    return parseMixDocument (PluginJson::toString (writeMixDocument (document), true, 15), "Mix project state");
}

int enabledRules (const KeywiseTransitionProfile& profile)
{
    return profile.enabledRuleCount();
}
} // namespace

// Works from the smallest stored piece to the largest: mode numbers, rule order and IDs, whole
// presets, edited and shortened profiles, reordering, and finally the rule masks. Each factory
// preset is also sent through a complete Mix, since that is where a profile and its preset
// reference are stored together.
void KeywiseTest::runTransitionProfileTest()
{
    // 1. and 2. The six rule modes keep their numbers and names.
    for (int position = 0; position < relationModeCount; ++position)
    {
        // Position and mode number must be identical because saved allowed-mode filters store
        // modes as bit positions. Renumbering a mode would silently change the meaning of every
        // saved filter.
        const auto mode = relationModeAt (position);
        expectTrue (mode == position, "expected saved transition and allowed-mode bit positions to retain their stable numeric identity");
        const auto name = getSupportedModeName (mode);
        expectTrue (name == Re3Key (0, mode).getModeName(), "expected transition serialization to reuse canonical mode names");
        expectTrue (parseRelationModeName (name) == mode, "expected every supported transition mode ID to round trip");
    }

    // Both edges of the valid range 0 to 5 are probed, together with locrian, a mode of
    // KeywiseKeyMode that has no place among the six relation modes and therefore must yield no
    // name.
    expectTrue (relationModeAt (-1) == -1 && relationModeAt (6) == -1 && getSupportedModeName (KeywiseKeyMode::locrian).isEmpty(),
                "expected transition serialization to reject out-of-range and unsupported modes");

    // 3. and 4. The factory rules in General Purpose order.
    const auto kinds = getBuiltInRelationRuleKinds();
    // The profile is taken from default-constructed match settings, so the loop below also pins
    // down what a new Mix starts with. generalPurpose refers into this object, which has to live
    // until the owner comparison near the end.
    const KeywiseMatchSettings defaults;
    const auto& generalPurpose = defaults.transitionProfile;

    // Limited by the real rule count so that a shrunken catalog does not index past the end of the
    // vector. The kind lookup has its own bound for the same reason and falls back to -1.
    for (size_t i = 0; i < std::min<size_t> (12, generalPurpose.rules.size()); ++i)
    {
        const auto& rule = generalPurpose.rules[i];
        const auto kind = i < kinds.size() ? kinds[i] : -1;
        expectTrue (rule.id == builtInRelationRuleId (kind), "expected the factory relation-rule order and stable IDs to match the declared order");
        expectTrue (builtInRelationRuleKindForId (rule) == kind, "expected every factory relation-rule ID to resolve back to its rule");
        // The four Tritone rules, kinds 8 to 11, sit at positions 8 to 11, so the position alone
        // tells which rules must be disabled.
        expectTrue (rule.enabled == (i < 8), "expected General Purpose to retain its eight enabled rules and leave all Tritone rules disabled");
    }

    // Position in this list is priority: where two enabled rules accept the same pair, the earlier
    // one owns it. A reordering therefore changes which rule explains a transition, even though no
    // mask has changed.
    expectTrue (kinds == std::vector<int32_t> { 1, 3, 0, 2, 5, 4, 6, 7, 8, 9, 10, 11 },
                "expected factory relation rules to retain their requested priority");

    // 5. and 6. The factory presets, each also inside a Mix.
    const auto presets = getFactoryTransitionPresets();
    // After General Purpose (0), each preset's number is that of the rule in the same place plus
    // one: position 1 holds preset 2 for rule kind 1, position 2 holds preset 4 for kind 3. The
    // focused-preset check below relies on these two lists running in parallel.
    expectTrue (presets == std::vector<KeywiseFactoryTransitionPreset> { 0, 2, 4, 1, 3, 6, 5, 7, 8, 9, 10, 11, 12 },
                "expected General Purpose followed by the requested focused-profile order");

    // Filled at the end of each pass, so a key is compared only with those of earlier presets and
    // never with itself.
    juce::StringArray seenKeys;

    for (size_t position = 0; position < presets.size(); ++position)
    {
        const auto preset = presets[position];
        const auto key = factoryTransitionPresetKey (preset);
        const auto name = factoryTransitionPresetName (preset);
        const auto profile = factoryTransitionProfile (preset);

        expectTrue (key.isNotEmpty() && ! seenKeys.contains (key), "expected every transition preset to have a unique stable ID");
        expectTrue (name.isNotEmpty() && factoryTransitionPresetDescription (preset).isNotEmpty(),
                    "expected every transition preset to have user-facing copy");

        juce::String validation;
        expectTrue (validateTransitionProfile (profile, validation) && profile.rules.size() == 12,
                    "expected every transition preset to retain all twelve editable factory rules");
        // Position 0 is General Purpose, and every later position is a focused preset.
        expectTrue (enabledRules (profile) == (position == 0 ? 8 : 1),
                    "expected General Purpose to enable its original eight rules and each focused preset to enable one");
        // Only the profile is passed, with no preset ID, so recognition has to come from the
        // contents. This also requires that no two factory presets have equal profiles.
        expectTrue (matchFactoryTransitionPreset (profile) == preset, "expected every transition preset profile to be recognized by value");
        // The stored reference is the prefix "factory/" followed by the key. The same form goes
        // into the Mix below, so a change to the prefix or to a key would break references in
        // saved documents.
        expectTrue (parseFactoryTransitionPresetId ("factory/" + key) == preset, "expected every factory preset reference to resolve");

        // A new document per preset, so nothing from the previous one can hide a field that was
        // not written or not read.
        KeywiseMixDocument document;
        document.name = name;
        document.settings.match.transitionProfile = profile;
        document.settings.transitionPresetId = "factory/" + key;
        document.settings.transitionPresetName = name;
        const auto read = roundTripAsProjectState (document);
        expectTrue (read.succeeded() && read.document.settings.match.transitionProfile == profile
                        && read.document.settings.transitionPresetId == document.settings.transitionPresetId
                        && read.document.settings.transitionPresetName == name,
                    "expected the complete profile and factory provenance to round trip in a Mix for " + name + ": " + read.error);

        // General Purpose has no single rule of its own, so it is left out. The test also keeps
        // position - 1 from wrapping around, since position is unsigned.
        if (position >= 1)
        {
            // The rule kinds have no entry for General Purpose, so their index is one behind:
            // preset position 1 belongs to kinds[0].
            const auto kind = kinds[position - 1];
            // Exactly one rule is enabled in a focused preset, as checked above, so the first
            // enabled rule is the one the preset is about.
            const auto firstEnabled = std::find_if (profile.rules.begin(), profile.rules.end(), [] (const auto& rule) { return rule.enabled; });
            expectTrue (firstEnabled != profile.rules.end() && firstEnabled->id == builtInRelationRuleId (kind),
                        "expected each focused factory preset to enable its same-named relation rule");

            const auto* builtIn = findBuiltInRelationRule (kind);
            expectTrue (juce::String (builtIn != nullptr ? builtIn->name : "") == name, "expected focused profiles and their rules to share a name");
        }

        seenKeys.add (key);
    }

    // 7. and 8. An edited profile is custom, and round trips on its own.
    auto edited = generalPurposeTransitionProfile();
    // Only the display name changes; the mask, the enabled flag and the order stay the same. The
    // check that follows thus shows that names are part of what makes a profile a factory preset.
    edited.rules[0].name << " Custom";
    expectTrue (! matchFactoryTransitionPreset (edited).has_value(),
                "expected a manually edited transition profile to stop identifying as a factory preset");

    KeywiseTransitionProfile editedRead;
    juce::String profileError;
    expectTrue (readTransitionProfile (writeTransitionProfile (edited), editedRead, profileError) && editedRead == edited,
                "expected a transition profile to round trip independently of a Mix document: " + profileError);

    // 9. Older snapshots keep exactly their rules.
    for (const size_t count : { (size_t) 8, (size_t) 6 })
    {
        // With 8 rules the snapshot still has every rule that General Purpose enables and lacks
        // only the disabled Tritone ones; with 6 it also lacks two enabled rules. Neither may be
        // topped up on reading.
        const auto snapshot = firstRulesOf (generalPurposeTransitionProfile(), count);
        KeywiseTransitionProfile read;
        juce::String error;
        // Reading in a statement of its own makes sure error is filled before the message is built
        // from it, as the arguments of one call are not evaluated in a fixed order.
        const bool readOk = readTransitionProfile (writeTransitionProfile (snapshot), read, error);
        expectTrue (readOk && read.rules.size() == count && read == snapshot,
                    "expected a saved " + juce::String ((int) count)
                        + "-rule General Purpose snapshot to remain unchanged after the factory catalog expands: " + error);
        // Even the 8-rule snapshot, which behaves like today's General Purpose, must not match,
        // because recognition compares the entire rule list, including disabled rules.
        expectTrue (! matchFactoryTransitionPreset (read).has_value(),
                    "expected an older General Purpose snapshot to identify as modified instead of silently gaining new rules");

        KeywiseMixDocument document;
        document.name = "Previous General Purpose";
        // Only the profile is replaced. The preset reference keeps its default, and the read must
        // return both unchanged even though the profile no longer equals a factory preset.
        document.settings.match.transitionProfile = read;
        const auto documentRead = roundTripAsProjectState (document);
        expectTrue (documentRead.succeeded() && documentRead.document.settings.match.transitionProfile == read
                        && documentRead.document.settings.transitionPresetId == document.settings.transitionPresetId,
                    "expected older Mix snapshots to retain their exact profile and factory provenance: " + documentRead.error);
    }

    // 10. Dragging a non-contiguous selection of rules.
    auto reordered = generalPurposeTransitionProfile();
    // The selection is held as IDs taken before the move, so it still names the same rules after
    // their positions have changed.
    const juce::StringArray selection { reordered.rules[0].id, reordered.rules[2].id };
    // The insertion point counts gaps in the list before the move. Rules 0 and 2 leave from in
    // front of gap 4, so they land at 4 - 2 = 2 and the order becomes old 1, 3, 0, 2, followed by
    // the rest.
    expectTrue (reordered.moveRules (selection, 4), "expected a non-contiguous relation-rule selection to move to the requested insertion point");
    expectTrue (reordered.rules[2].id == "parallel-intervals" && reordered.rules[3].id == "parallel-progression"
                    && reordered.rules[0].id == "steady-harmony" && reordered.rules[1].id == "steady-progression",
                "expected dragged relation rules to retain their profile order when moving downward");
    // The selected rules now occupy positions 2 and 3, and gap 4 is directly behind them. Taking
    // them out and putting them back gives the same order, and false tells the caller that there
    // is no change to record.
    expectTrue (! reordered.moveRules (selection, 4),
                "expected dropping selected relation rules at their current boundary to leave the profile unchanged");

    // 11. The disabled Tritone rules never change which rule owns a pair.
    const auto firstEight = firstRulesOf (generalPurpose, 8);
    // Collected over all 5184 pairs into one flag, so the test reports a single expectation. Once
    // it is false, the && below skips the remaining lookups.
    bool sameOwners = true;

    forEachDirectedPair ([&] (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) {
        sameOwners = sameOwners
                     && ruleIdOwning (generalPurpose, sourceRoot, sourceMode, destinationRoot, destinationMode)
                            == ruleIdOwning (firstEight, sourceRoot, sourceMode, destinationRoot, destinationMode);
    });

    expectTrue (sameOwners, "expected General Purpose to preserve its first matching rule for every supported directed key pair");

    // 12. Every factory rule's mask against its definition.
    for (const auto kind : kinds)
    {
        // Indexed by kind, not by loop position: kinds begins with 1 and 3, whereas the table
        // begins with 0 and 1.
        const auto& definition = factoryRuleDefinitions[kind];
        const auto rule = makeBuiltInRelationRule (kind);
        // The count is compared first because the bit loop covers only pairs reached through
        // statePairIndex. A stray bit elsewhere in the mask, or two pairs sharing an index, could
        // escape the loop but would upset the total.
        bool matches = (int) rule.mask.count() == definition.acceptedPairs;

        forEachDirectedPair ([&] (int sourceRoot, int sourceMode, int destinationRoot, int destinationMode) {
            // The mask has one bit per ordered pair of states. Source and destination are not
            // interchangeable: a fifth down from D to G is accepted, while the way back from G to
            // D is 7 semitones and is not.
            const auto bit = rule.mask.test ((size_t) statePairIndex (sourceRoot, sourceMode, destinationRoot, destinationMode));
            matches = matches && bit == definitionAccepts (definition, sourceRoot, sourceMode, destinationRoot, destinationMode);
        });

        expectTrue (matches, "expected exhaustive 72x72 factory-mask equivalence for " + builtInRelationRuleId (kind));
    }
}

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// Reduces a tracklist to its paths in order, so that a single comparison covers length, order and
// duplicates after an edit.
juce::StringArray slotPaths (const KeywiseMixDocument& document)
{
    juce::StringArray paths;

    for (const auto& slot : document.slots)
        paths.add (slot.path);

    return paths;
}

// Fills in nothing but the path of each slot. Locks, roles, approvals and exclusions keep their
// defaults, so whatever an edit test finds set was either set by that test or by the operation.
KeywiseMixDocument documentWithSlots (std::initializer_list<const char*> paths)
{
    KeywiseMixDocument document;

    for (const auto* path : paths)
    {
        Slot slot;
        slot.path = path;
        document.slots.push_back (std::move (slot));
    }

    return document;
}

// Confirms that the placement succeeded and reports the expected source position. Where the
// destination ended up is checked by the callers, which compare the whole path list afterwards.
bool placedAdjacent (const KeywiseMixDocument::PairPlacement& placement, int sourceIndex)
{
    return placement.isPlaced() && placement.sourceIndex == sourceIndex;
}

// The fixture Mix of the round trip: every part of the format away from its default.
KeywiseMixDocument makeRoundTripFixture()
{
    KeywiseMixDocument document;
    document.name = "Test Mix";
    // Differs on purpose from the two slots below: the target is a setting of its own and is not
    // derived from the tracklist length.
    document.targetTrackCount = 8;

    auto& settings = document.settings;
    // The settings come first because the provenance further down copies its key model, key
    // profile, matching scope, BPM strategy and target BPM from them.
    settings.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    settings.keyProfile = { KeyContourType::iso226_2023, 79.0 };

    auto profile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::parallelProgression, KeywiseRelationRuleKind::steadyHarmony });
    // A rule that is not part of the factory catalog, so its pairs can be restored only from what
    // the file stores, not from a known ID. It is disabled, which also shows that disabled rules
    // are kept.
    KeywiseRelationRule matrix;
    matrix.id = "unit-test-matrix";
    matrix.name = "Dorian to Aeolian matrix";
    matrix.enabled = false;
    matrix.addTestPairs();
    profile.rules.push_back (matrix);
    // The rule was pushed straight into the vector, so the derived pair table has to be brought up
    // to date before the profile is copied into the settings.
    profile.rebuildPairTable();
    settings.match.transitionProfile = profile;

    // A user preset reference alongside a complete profile. The reference only records where the
    // profile came from; the stored rules remain what counts.
    settings.transitionPresetId = makeUserTransitionPresetId ("12345678-1234-1234-1234-123456789abc");
    settings.transitionPresetName = "Test Profile";
    settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    // A bit set with one bit per root: 0x840 has bits 6 and 11 set and appears in the JSON as 64 +
    // 2048 = 2112.
    settings.match.allowedRoots = 0x840;
    // A bit set with one bit per mode: 0x11 has bits 0 and 4 set, which is 1 + 16 = 17 in the
    // file.
    settings.match.allowedModes = 0x11;
    settings.match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    // Has to stay within the range the reader accepts. The variants below raise this to 8 and the
    // tolerance to 12 cents and expect the load to fail.
    settings.match.pitchShiftMaximumSemitones = 2;
    settings.match.pitchShiftToleranceCents = 5.0;
    settings.match.includeHalfDoubleTime = true;
    settings.match.useChromaDetailRanking = false;
    settings.groupIds = { "house", "favorites" };
    settings.targetLufs = -16.0;
    settings.targetBpm = 128.0;
    settings.keyChangePolicy = KeywiseKeyChangePolicy::requireChanging;
    settings.searchMode = KeywiseSearchMode::optimal;

    document.sharing.title = "Public Test Mix";
    document.sharing.byline = "Fixture DJ";
    document.sharing.recordingUrl = "https://recordings.example.test/test-mix";
    document.sharing.setTrackDisplayOverride ("source.wav", { "Public Artist", "Public Title - Share Edit" });
    document.excludedPaths = { "excluded.wav" };

    Slot source;
    source.path = "source.wav";
    source.locked = source.intro = true;

    Slot destination;
    destination.path = "locked.wav";
    destination.locked = destination.closer = true;
    destination.excludedPaths = { "alternate.wav" };
    // Must equal the path of the slot directly in front. An approval belongs to one directed edge,
    // and normalise discards it as soon as the predecessor is a different track.
    destination.incomingApproval.approvedIncomingPath = "source.wav";
    destination.incomingApproval.approval = KeywiseIncomingApproval::savedGem;

    // A snapshot of how the transition was chosen, kept with the destination slot. It carries its
    // own copies of the settings, so later changes to the Mix settings need not alter the
    // explanation of an existing transition.
    KeywiseTransitionProvenance provenance;
    provenance.summary = "Saved gem 3 | D dorian -> A aeolian | pitch-shifted Mix BPM 128.0";
    provenance.relationRuleId = "parallel-progression";
    provenance.relationRuleName = "Parallel Progression";
    provenance.transitionProfileName = "Test Profile";
    // Ties the snapshot to this slot. If the slot's path changes and this does not, the whole
    // approval is dropped, as the replaced-destination check shows.
    provenance.destinationPath = destination.path;
    provenance.keyProfile = settings.keyProfile;
    provenance.outgoingKey = Re3Key (parseRootName ("D"), KeywiseKeyMode::dorian);
    provenance.incomingKey = Re3Key (parseRootName ("A"), KeywiseKeyMode::aeolian);
    provenance.keyModel = settings.keyModel;
    provenance.origin = KeywiseTransitionOrigin::savedGem;
    provenance.keyMatchingScope = settings.match.keyMatchingScope;
    provenance.bpmStrategy = settings.match.bpmStrategy;
    // Reads the optional directly, so targetBpm must already have been set above.
    provenance.targetBpm = *settings.targetBpm;
    // The two multipliers differ, as do the two pitch shifts of -1 and +1, so swapping source and
    // destination in the writer or reader would be noticed.
    provenance.sourceBpmComparisonMultiplier = 2.0;
    provenance.destinationBpmComparisonMultiplier = 0.5;
    provenance.sourcePitchShiftSemitones = -1;
    provenance.destinationPitchShiftSemitones = 1;
    provenance.gemRank = 3;
    // Copied into the slot, and the slots are copied into the document after it, so anything set
    // on the local objects later would not reach the fixture.
    destination.incomingApproval.transitionProvenance = provenance;

    document.slots = { source, destination };
    return document;
}

// Steps 13 to 19: the editing operations, on copies of the read document and on documents of their own.
void checkDocumentEdits (const KeywiseMixDocument& loaded)
{
    // 13. Clearing the tracklist.
    auto cleared = loaded;
    // The exclusions and display overrides name tracks of this list and go with it; name, target,
    // settings and the general sharing texts describe the Mix itself and stay.
    cleared.clearTracklist();
    expectTrue (cleared.slots.empty() && cleared.excludedPaths.isEmpty() && cleared.sharing.trackDisplayOverrides.empty(),
                "expected clearing the tracklist to remove its positions, exclusions, and track-specific display overrides");
    expectTrue (cleared.name == loaded.name && cleared.targetTrackCount == loaded.targetTrackCount
                    && cleared.settings.keyProfile.matches (loaded.settings.keyProfile)
                    && cleared.settings.match.transitionProfile == loaded.settings.match.transitionProfile,
                "expected clearing the tracklist to preserve its document settings");
    expectTrue (cleared.sharing.title == loaded.sharing.title && cleared.sharing.byline == loaded.sharing.byline
                    && cleared.sharing.recordingUrl == loaded.sharing.recordingUrl,
                "expected clearing a tracklist to preserve its public Mix title, byline, and recording URL");

    // 14. Settings reset as one undoable revision.
    auto reset = loaded;
    // The stack starts with the customised document as its base state. It has to be created from
    // the state before the edit, since that is what undo returns.
    KeywiseMixUndoStack history (loaded);
    const KeywiseMixSettings factory;
    expectTrue (reset.resetSettings(), "expected a customized Mix to restore factory settings");
    expectTrue (reset.settings == factory && reset.name == loaded.name && reset.targetTrackCount == loaded.targetTrackCount
                    && reset.sharing == loaded.sharing && reset.excludedPaths == loaded.excludedPaths && reset.slots == loaded.slots,
                "expected resetting Mix settings to preserve its identity, target track count, sharing details, exclusions, and tracklist");
    // The return value says whether anything changed. False on a second reset lets a caller avoid
    // recording an empty undo step.
    expectTrue (! reset.resetSettings(), "expected resetting factory Mix settings to be a no-op");
    expectTrue (history.push ("Reset Mix Settings", reset), "expected a Mix-settings reset to create one undoable history revision");
    KeywiseMixDocument undone;
    // Undo writes the earlier state into its argument and returns the label of the step undone.
    // The target starts as a default document, so equality with loaded cannot be left over from
    // before.
    const auto undoneAction = history.undo (undone);
    expectTrue (undoneAction == juce::String ("Reset Mix Settings") && undone == loaded,
                "expected undo to restore every customized Mix setting after a reset");

    // 15. Intro and closer.
    auto roles = documentWithSlots ({ "alpha.wav", "middle.wav", "omega.wav", "tail.wav" });
    // Two other tracks are locked to show that a lock does not protect a track's position from a
    // role change: alpha is pushed back by the new intro, and omega is removed by the closer.
    roles.slots[0].locked = roles.slots[2].locked = true;
    // Moves middle from position 1 to 0 and returns the new position. The list is now middle,
    // alpha, omega, tail, and the closer step below works on that order.
    expectTrue (roles.setIntro (1, true) == 0 && roles.slots[0].path == "middle.wav" && roles.slots[0].intro && roles.slots[0].locked,
                "expected setting an intro to move and lock that exact track at the start");
    // Position 1 is now alpha. A closer ends the Mix, so omega and tail behind it are removed,
    // although omega is locked.
    expectTrue (roles.setCloser (1, true) == 1 && roles.slots.size() == 2 && roles.slots[0].path == "middle.wav" && roles.slots[0].intro
                    && roles.slots[1].path == "alpha.wav" && roles.slots[1].closer && roles.slots[1].locked,
                "expected setting a segment track as closer to keep it in place and remove every following track across segment boundaries");
    expectTrue (roles.setCloser (1, false) == 1 && ! roles.slots[1].closer,
                "expected the closer role to be independently clearable without moving its track");

    // 16. Gem pairs.
    auto gems = documentWithSlots ({ "alpha.wav", "source.wav", "middle.wav", "destination.wav" });
    // This approval is valid at first, as source.wav stands directly before middle.wav. Moving the
    // pair away takes that predecessor from it.
    gems.slots[2].incomingApproval.approvedIncomingPath = "source.wav";
    gems.excludedPaths = { "source.wav", "destination.wav", "unrelated.wav" };

    // The position counts gaps in the list before the move, here 4. Both pair tracks are taken out
    // from in front of it, so the source lands at 4 - 2 = 2 and the removed count is 2.
    const auto appended = gems.placeGemPair ("source.wav", "destination.wav", (int) gems.slots.size(), false);
    expectTrue (placedAdjacent (appended, 2) && appended.removedCount == 2, "expected append to move existing pair tracks to the end without duplicates");
    expectTrue (slotPaths (gems) == juce::StringArray { "alpha.wav", "middle.wav", "source.wav", "destination.wav" },
                "expected append to preserve unrelated track order and saved direction");
    expectTrue (gems.slots[2].locked && gems.slots[3].locked && gems.slots[3].incomingApproval.approvedIncomingPath == "source.wav",
                "expected an appended gem to become an adjacent locked pair with exact edge approval");
    // The predecessor of middle.wav is now alpha.wav, so an approval that names source.wav no
    // longer describes an edge of the Mix.
    expectTrue (gems.slots[1].incomingApproval.approvedIncomingPath.isEmpty(),
                "expected moving a pair to clear an approval that no longer has its exact predecessor");
    expectTrue (! gems.excludedPaths.contains ("source.wav", true) && ! gems.excludedPaths.contains ("destination.wav", true)
                    && gems.excludedPaths.contains ("unrelated.wav"),
                "expected placed gem tracks to be allowed without disturbing unrelated global exclusions");

    auto insertion = documentWithSlots ({ "alpha.wav", "source.wav", "middle.wav", "destination.wav" });
    // Gap 1 lies behind alpha. Neither source (1) nor destination (3) stands in front of it, so
    // nothing is subtracted and the source stays at 1.
    expectTrue (placedAdjacent (insertion.placeGemPair ("source.wav", "destination.wav", 1, false), 1),
                "expected insertion to honor the selected Mix gap after removing existing pair occurrences");
    expectTrue (slotPaths (insertion) == juce::StringArray { "alpha.wav", "source.wav", "destination.wav", "middle.wav" },
                "expected insertion to retain unrelated order around the directed pair");

    auto adjacent = documentWithSlots ({ "alpha.wav", "source.wav", "destination.wav", "middle.wav" });
    // Gap 3 lies behind the existing pair at 1 and 2. Both are removed from in front of it, so the
    // gap becomes 3 - 2 = 1. Using 3 unadjusted would point past the only other two tracks, and
    // the pair would end up behind middle.wav.
    expectTrue (placedAdjacent (adjacent.placeGemPair ("source.wav", "destination.wav", 3, false), 1),
                "expected removing both pair tracks before an insertion gap to preserve that gap's logical position");
    expectTrue (slotPaths (adjacent) == juce::StringArray { "alpha.wav", "source.wav", "destination.wav", "middle.wav" },
                "expected moving an existing adjacent pair after its destination not to drift past the next unrelated track");

    gems.excludedPaths.add ("alpha.wav");
    // With the last argument true the old list is dropped and the pair starts at 0, so the
    // position 999 has no influence. The direction is also the reverse of a usual order, to show
    // that it follows the arguments.
    expectTrue (placedAdjacent (gems.placeGemPair ("destination.wav", "alpha.wav", 999, true), 0),
                "expected replacement to start the tracklist with the requested direction");
    expectTrue (slotPaths (gems) == juce::StringArray { "destination.wav", "alpha.wav" } && gems.excludedPaths.isEmpty(),
                "expected replacement to clear the old tracklist state and keep only the directed pair");
    // A track cannot lead into itself. The refusal has to come before anything is removed,
    // otherwise the two slots left by the replacement would already be damaged.
    expectTrue (! gems.placeGemPair ("alpha.wav", "alpha.wav", 0, false).isPlaced() && gems.slots.size() == 2,
                "expected an invalid self-pair not to mutate the tracklist");

    // 17. Gem Finder placement.
    auto guided = documentWithSlots ({ "source.wav", "old-next.wav", "tail.wav" });
    // The candidate is excluded both for the whole Mix and at the position it will take over, so
    // both lists have to be dealt with when the user picks it explicitly.
    guided.excludedPaths = { "guided.wav" };
    guided.slots[1].excludedPaths = { "guided.wav" };
    // Copied before either placement, so inserting and replacing start from the same document.
    auto inserted = guided;

    // The index names the source track, and the candidate goes directly behind it. The result is
    // the candidate's own position, 1.
    expectTrue (inserted.placeGuidedTrack (0, "guided.wav", false) == 1
                    && slotPaths (inserted) == juce::StringArray { "source.wav", "guided.wav", "old-next.wav", "tail.wav" },
                "expected Add After from Gem Finder to insert the candidate without replacing the existing next track");
    // The source is locked along with the candidate, because the approval holds only while these
    // two stay next to each other.
    expectTrue (inserted.slots[0].locked && inserted.slots[1].locked && inserted.slots[1].incomingApproval.approvedIncomingPath == "source.wav"
                    && inserted.slots[1].incomingApproval.approval == KeywiseIncomingApproval::guidedHarmony,
                "expected inserted Gem Finder candidates to preserve their locally authorized incoming edge");
    expectTrue (! inserted.excludedPaths.contains ("guided.wav", true), "expected inserting a Gem Finder candidate to override its Mix-wide exclusion");
    // A negative result means refused. The track is already in the list, and placing it again
    // would create a duplicate.
    expectTrue (inserted.placeGuidedTrack (0, "tail.wav", false) < 0, "expected guided insertion to reject a track already used elsewhere in the Mix");

    // In replacing mode the candidate takes the slot of old-next.wav, so the list stays at three
    // tracks and tail.wav keeps its position.
    expectTrue (guided.placeGuidedTrack (0, "guided.wav", true) == 1 && guided.slots.size() == 3 && guided.slots[1].path == "guided.wav"
                    && guided.slots[2].path == "tail.wav",
                "expected guided placement to replace the next Mix position without disturbing the remaining route");
    expectTrue (guided.slots[0].locked && guided.slots[1].locked && guided.slots[1].incomingApproval.approvedIncomingPath == "source.wav"
                    && guided.slots[1].incomingApproval.approval == KeywiseIncomingApproval::guidedHarmony,
                "expected guided placement to create one locked, locally authorized edge");
    expectTrue (! guided.excludedPaths.contains ("guided.wav", true) && ! guided.slots[1].excludedPaths.contains ("guided.wav", true),
                "expected the chosen guided track to be removed from both relevant exclusion scopes");
    // The replaced position would be 1, while tail.wav stands at 2, so replacing would not remove
    // the existing occurrence and the request is refused here too.
    expectTrue (guided.placeGuidedTrack (0, "tail.wav", true) < 0, "expected guided placement to reject a track already used elsewhere in the Mix");

    // 18. Removal.
    guided.slots[2].incomingApproval.approvedIncomingPath = "guided.wav";
    guided.slots[2].incomingApproval.approval = KeywiseIncomingApproval::savedGem;
    // Position 1 is given twice and counts once; -1 and 99 are outside the list and are ignored.
    // If the duplicate were carried out, tail.wav would go as well after moving up to position 1.
    expectTrue (guided.removeSlots ({ 1, 1, -1, 99 }) == 1 && slotPaths (guided) == juce::StringArray { "source.wav", "tail.wav" },
                "expected track removal to ignore invalid and duplicate positions while preserving the remaining route order");
    // tail.wav now follows source.wav, but its approval named guided.wav. Path and approval kind
    // are reset together, so no half-cleared edge remains.
    expectTrue (guided.slots[1].incomingApproval.approvedIncomingPath.isEmpty() && guided.slots[1].incomingApproval.approval == KeywiseIncomingApproval::none,
                "expected removing a track to clear authorization that no longer names the adjacent predecessor");
    expectTrue (! guided.excludedPaths.contains ("guided.wav", true), "expected removing a track from Mix not to exclude it from future searches");

    // 19. Exclusions.
    auto excluded = documentWithSlots ({ "alpha.wav", "excluded.wav", "middle.wav", "excluded.wav", "omega.wav" });
    excluded.slots[0].excludedPaths = { "position-only.wav" };
    // The result counts the slots removed, both occurrences at 1 and 3, not the entries added to
    // the exclusion list.
    expectTrue (excluded.excludePath ("excluded.wav") == 2 && slotPaths (excluded) == juce::StringArray { "alpha.wav", "middle.wav", "omega.wav" },
                "expected a Mix exclusion to remove every current occurrence while preserving the remaining route order");
    expectTrue (excluded.excludedPaths.contains ("excluded.wav", true) && excluded.hasExclusions(),
                "expected a Mix exclusion to remain active for subsequent generation");
    // Counts one Mix-wide entry plus one position entry. It equals 2 only because excluded.wav was
    // entered once, although it had two occurrences.
    expectTrue (excluded.clearExclusions() == 2 && ! excluded.hasExclusions(),
                "expected clearing exclusions to remove global and position-scoped entries without changing the tracklist");
    expectTrue (excluded.slots.size() == 3, "expected clearing exclusions to preserve the current route");
}
} // namespace

// Follows one fixture through a real file: the raw JSON is checked first, so that a matching error
// in writer and reader cannot cancel out, then the loaded document, then altered versions of the
// same JSON. The loaded document is kept unchanged and copied for every edit.
void KeywiseTest::runMixDocumentRoundTripTest()
{
    // Written to the working directory and reused for every variant below. It is deleted before
    // the first write, so an old file cannot be mistaken for the result, and again at the end.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-mix.json");

    // 1. and 2.
    file.deleteFile();
    const auto fixture = makeRoundTripFixture();
    const auto& fixtureSettings = fixture.settings;
    // The set joins Mix-wide and per-slot exclusions, and its entries are path keys from
    // pathKeyFor, so lookups have to convert their paths in the same way.
    const auto excludedKeys = fixture.getExcludedPathKeys();
    expectTrue (excludedKeys.contains (pathKeyFor ("excluded.wav")) && excludedKeys.contains (pathKeyFor ("alternate.wav")),
                "expected global and position exclusions to be available to library filtering");

    // 3. Save.
    const auto saveError = writeMixDocumentFile (fixture, file);
    expectTrue (saveError.isEmpty(), "expected mix document save to succeed: " + saveError);

    // 4. The raw JSON, key by key.
    juce::var root;
    const bool parsed = juce::JSON::parse (file.loadFileAsString(), root).wasOk() && root.getDynamicObject() != nullptr;
    const auto settings = root["settings"];
    const auto rules = settings["transitionProfile"]["rules"];
    const auto slots = root["slots"];
    // Checked once and reused, so that slots[1] is touched only when it exists.
    const bool twoSlots = slots.isArray() && slots.size() == 2;
    const auto provenance = twoSlots ? slots[1]["transitionProvenance"] : juce::var();
    // The parser may deliver a whole number as either integer type. Accepting both while refusing
    // doubles makes sure that a bit set is stored as 2112 and not as 2112.0.
    const auto isInteger = [] (const juce::var& value) { return value.isInt() || value.isInt64(); };

    expectTrue (parsed && (int) root["version"] == 1 && (int) root["targetTrackCount"] == 8 && ! root.hasProperty ("targetDurationSeconds"),
                "expected mix document format version 1 to persist a track-count target without a duration target");
    // Covers absence as well as presence: names that are not part of the format must not be
    // written. The BPM target has to be a double even for a whole value, and the filters appear as
    // 0x840 = 2112 and 0x11 = 17.
    expectTrue (settings.getDynamicObject() != nullptr && ! settings.hasProperty ("keyPriority") && ! settings.hasProperty ("includeKeyChangingTracks")
                    && ! settings.hasProperty ("bpmRiseMaximum") && settings.hasProperty ("targetLufs")
                    && settings["keyModel"].toString() == "benchmark-guided-modal"
                    && settings["targetBpm"].isDouble() && (double) settings["targetBpm"] == 128.0
                    && settings["keyMatchingScope"].toString() == "whole-track" && settings["keyChangePolicy"].toString() == "require-changing"
                    && isInteger (settings["allowedRoots"]) && (int) settings["allowedRoots"] == 2112
                    && isInteger (settings["allowedModes"]) && (int) settings["allowedModes"] == 17
                    && settings["transitionPresetId"].toString() == fixtureSettings.transitionPresetId
                    && settings["transitionPresetName"].toString() == "Test Profile" && settings["searchMode"].toString() == "optimal"
                    && settings["includeHalfDoubleTime"].isBool() && (bool) settings["includeHalfDoubleTime"]
                    && rules.isArray() && rules.size() == 3,
                "expected the current format to persist independent key matching, key-change policy, search-quality, and transition-profile settings");

    const auto& fixtureProvenance = *fixture.slots[1].incomingApproval.transitionProvenance;
    // The fixture never sets a source path in its provenance, yet the file has to contain
    // source.wav, the approved predecessor of that slot. Each destination can thus be understood
    // without looking at the slot before it.
    expectTrue (provenance.getDynamicObject() != nullptr && provenance["sourcePath"].toString() == "source.wav"
                    && provenance["destinationPath"].toString() == "locked.wav" && provenance["origin"].toString() == "saved-gem"
                    && provenance["summary"].toString() == fixtureProvenance.summary
                    && provenance["transitionProfileName"].toString() == "Test Profile"
                    && (double) provenance["sourceBpmComparisonMultiplier"] == 2.0
                    && (double) provenance["destinationBpmComparisonMultiplier"] == 0.5
                    && isInteger (provenance["gemRank"]) && (int) provenance["gemRank"] == 3,
                "expected each destination slot to persist a directed authored-transition snapshot independently of current Mix settings");

    const auto sharing = root["sharing"];
    const auto overrides = sharing["trackDisplayOverrides"];
    expectTrue (sharing.getDynamicObject() != nullptr && sharing["title"].toString() == fixture.sharing.title
                    && sharing["byline"].toString() == fixture.sharing.byline && sharing["recordingUrl"].toString() == fixture.sharing.recordingUrl
                    && overrides.isArray() && overrides.size() == 1,
                "expected Mix-owned public title, byline, recording URL, and track display corrections to persist separately from library identity");
    const auto firstOverride = overrides.isArray() && overrides.size() > 0 ? overrides[0] : juce::var();
    expectTrue (firstOverride.getDynamicObject() != nullptr && firstOverride["title"].toString() == "Public Title - Share Edit"
                    && ! firstOverride.hasProperty ("trackVersion"),
                "expected a correction to persist one complete public track title without a separate version field");

    // One bit for each of the 72 x 72 = 5184 pairs, four to a character, makes 1296 characters.
    // Testing the full length shows that empty stretches of the mask are written out too.
    if (rules.isArray() && rules.size() == 3)
        expectTrue (rules[2].getDynamicObject() != nullptr && rules[2]["definition"].toString() == "mask"
                        && rules[2]["mask"].toString().length() == 1296,
                    "expected a matrix-authored arbitrary predicate to persist as a normalized complete mask");

    // 5. and 6. Read back.
    const auto read = readMixDocumentFile (file);
    expectTrue (read.succeeded(), "expected mix document load to succeed: " + read.error);
    // A reference into read, which therefore has to live until the end of the method. The variants
    // use results of their own and leave this document untouched.
    const auto& loaded = read.document;
    const auto& loadedSettings = loaded.settings;

    // 7. Field by field.
    expectTrue (loaded.name == "Test Mix", "expected mix name to round trip");
    expectTrue (loaded.targetTrackCount == 8, "expected target track count to round trip");
    // Compared with the number, not the enum name, so that renumbering the key models is noticed.
    // The same goes for the strategy, scope, policy and search-mode values below.
    expectTrue (loadedSettings.keyModel == 0, "expected the Mix key model to round trip");
    expectTrue (loadedSettings.keyProfile.matches (fixtureSettings.keyProfile), "expected the Mix key profile to round trip");
    expectTrue (loadedSettings.transitionPresetId == fixtureSettings.transitionPresetId && loadedSettings.transitionPresetName == "Test Profile",
                "expected the transition-preset origin hint to round trip without replacing the profile snapshot");
    expectTrue (loadedSettings.match.transitionProfile == fixtureSettings.match.transitionProfile && loadedSettings.match.bpmStrategy == 2
                    && loadedSettings.match.pitchShiftMaximumSemitones == 2 && std::abs (loadedSettings.match.pitchShiftToleranceCents - 5.0) < 0.001
                    && loadedSettings.match.keyMatchingScope == 1 && loadedSettings.match.allowedRoots == 0x840
                    && loadedSettings.match.allowedModes == 17 && loadedSettings.match.includeHalfDoubleTime,
                "expected transition strategy settings to round trip");
    expectTrue (! loadedSettings.match.useChromaDetailRanking && loadedSettings.groupIds == fixtureSettings.groupIds
                    && std::abs (loadedSettings.targetLufs + 16.0) < 0.001 && loadedSettings.targetBpm == 128.0
                    && loadedSettings.keyChangePolicy == 4 && loadedSettings.searchMode == 1,
                "expected Mix generation options to round trip");
    expectTrue (loaded.sharing == fixture.sharing, "expected Mix sharing details and field-level track overrides to round trip");
    expectTrue (loaded.excludedPaths.contains ("excluded.wav"), "expected global exclusions to round trip");
    expectTrue (loaded.slots.size() == 2 && loaded.slots[0].locked && loaded.slots[0].intro && loaded.slots[1].locked && loaded.slots[1].closer,
                "expected endpoint roles and locked slots to round trip");
    expectTrue (loaded.slots.size() == 2 && loaded.slots[1].incomingApproval == fixture.slots[1].incomingApproval,
                "expected exact incoming-edge approval and authored provenance to round trip together");

    // 8. Moved tracks: every stored reference follows the records that now stand for them.
    auto moved = loaded;
    // Adds old paths to both exclusion lists, so that the move has to find a reference in every
    // kind of place: slots, approval, provenance, both exclusion scopes and the display override.
    moved.excludedPaths.add ("source.wav");
    moved.slots.back().excludedPaths.add ("locked.wav");

    // Each record has its new path and lists the old one as an alias, which is the only link
    // between a saved reference and the track's new place.
    std::vector<KeywiseTrackRecord> relocated (2);
    relocated[0].path = "relocated-source.wav";
    relocated[0].pathAliases = { "source.wav" };
    relocated[1].path = "relocated-destination.wav";
    relocated[1].pathAliases = { "locked.wav" };

    // Maps a path key to a position in relocated. Current path and aliases lead to the same
    // record, so a reference can be resolved whether it is old or already up to date.
    std::map<juce::String, int> movedIndex;

    for (int index = 0; index < (int) relocated.size(); ++index)
    {
        movedIndex[pathKeyFor (relocated[(size_t) index].getReference())] = index;

        for (const auto& alias : relocated[(size_t) index].pathAliases)
            movedIndex[pathKeyFor (alias)] = index;
    }

    // Both ends of the approved edge change their names in one call. The approval must survive,
    // because the tracks are the same; step 9 shows the opposite case, where different tracks take
    // their place.
    const auto changes = moved.updateMovedTrackReferences (relocated, movedIndex);
    const auto* movedOverride = moved.sharing.findTrackDisplayOverride ("relocated-source.wav");
    const auto& movedLast = moved.slots.back();
    expectTrue (changes >= 6 && moved.slots.front().path == "relocated-source.wav" && movedLast.path == "relocated-destination.wav",
                "expected saved Mix slots and every repeated old-path reference to follow relocated Library tracks");
    expectTrue (movedLast.incomingApproval.approvedIncomingPath == "relocated-source.wav" && movedLast.incomingApproval.transitionProvenance.has_value()
                    && movedLast.incomingApproval.transitionProvenance->destinationPath == "relocated-destination.wav"
                    && movedLast.incomingApproval.approval == KeywiseIncomingApproval::savedGem,
                "expected moved-track repair to preserve a directed transition and its authored provenance");
    expectTrue (moved.excludedPaths.contains ("relocated-source.wav") && movedLast.excludedPaths.contains ("relocated-destination.wav")
                    && movedOverride != nullptr && movedOverride->title == "Public Title - Share Edit",
                "expected moved-track repair to update exclusions and Mix-owned display overrides");

    // 9. A changed edge loses its approval.
    const auto edgeCleared = [] (const KeywiseMixDocument& document) {
        // An edge counts as cleared only if the path, the approval kind and the provenance are all
        // gone, since leaving any of them would describe a transition that no longer exists.
        const auto& approval = document.slots.back().incomingApproval;
        return approval.approvedIncomingPath.isEmpty() && approval.approval == KeywiseIncomingApproval::none && ! approval.transitionProvenance.has_value();
    };

    auto newDestination = loaded;
    // The approved path still names the correct predecessor after this change. Only the
    // provenance, which holds locked.wav as its destination, reveals that the edge is a different
    // one.
    newDestination.slots.back().path = "replacement.wav";
    newDestination.normalise();
    expectTrue (edgeCleared (newDestination), "expected replacing a destination track to discard approval and provenance that belong to the former directed edge");

    auto newSource = loaded;
    // The opposite case: the destination and its provenance agree, but the approved path names a
    // track that no longer stands in front of it.
    newSource.slots.front().path = "replacement-source.wav";
    newSource.normalise();
    expectTrue (edgeCleared (newSource), "expected changing the predecessor to discard every approval and provenance field for the old edge");

    // 10. to 12. Damaged and outdated variants of the written root, changes accumulating.
    struct Variant
    {
        // Alters the JSON tree in place. The alterations build on one another, so each one has to
        // be taken back by restore unless later variants can live with it.
        std::function<void()> change;
        const char* writable;
        const char* phrase; // null: the read succeeds and the check below holds
        // Left empty for variants that expect an error. It is called only when phrase is null,
        // because calling an empty std::function throws.
        std::function<bool (const KeywiseMixDocument&)> holds;
        const char* message;
        std::function<void()> restore;
    };

    // Step 4 has made sure that both are objects.
    auto& rootObject = *root.getDynamicObject();
    // juce::var shares its DynamicObject by reference, so changes made through this object are
    // also visible in root and reach the file when root is written.
    auto& settingsObject = *settings.getDynamicObject();
    const auto nothing = [] {};

    // The order matters where restore does nothing. The provenance stays removed for all later
    // variants. The missing filters are put back by the next entry, which sets the modes to 17 and
    // the roots to 0, then restores the roots to 2112.
    const Variant partOne[] {
        { [&] { if (twoSlots && slots[1].getDynamicObject() != nullptr) slots[1].getDynamicObject()->removeProperty ("transitionProvenance"); },
          "expected the provenance-less incoming-transition fixture to be writable", nullptr,
          [] (const KeywiseMixDocument& document) {
        return document.slots.size() == 2 && document.slots.back().incomingApproval.approval == KeywiseIncomingApproval::savedGem
               && ! document.slots.back().incomingApproval.transitionProvenance.has_value();
         },
          "expected an approved edge without authored provenance to retain its approval and use a live fallback explanation", nothing },
        { [&] { settingsObject.removeProperty ("keyModel"); }, "expected the missing key-model fixture to be writable", "key model", {}, "expected the version-1 baseline to require an explicit key model", [&] { settingsObject.setProperty ("keyModel", getKeyModelId (0)); } },
        { [&] { settingsObject.setProperty ("keyProfile", "a-weighting"); }, "expected the unsupported key contour fixture to be writable", "unknown key profile", {}, "expected a Mix using a contour outside KeyContourType to fail validation", [&] { settingsObject.setProperty ("keyProfile", fixtureSettings.keyProfile.toId()); } },
        { [&] { settingsObject.removeProperty ("targetBpm"); }, "expected the automatic Mix BPM fixture to be writable", nullptr,
          [] (const KeywiseMixDocument& document) { return ! document.settings.targetBpm.has_value(); },
          "expected a Mix without an explicit BPM target to follow its intro automatically", [&] { settingsObject.setProperty ("targetBpm", 128.0); } },
        { [&] { settingsObject.removeProperty ("allowedRoots"); settingsObject.removeProperty ("allowedModes"); },
          "expected the missing allowed-key fixture to be writable",
          "allowed-root",
          {},
          "expected the version-1 baseline to require explicit allowed-key filters",
          nothing },
        { [&] { settingsObject.setProperty ("allowedRoots", 0); settingsObject.setProperty ("allowedModes", 17); },
          "expected the invalid allowed-root fixture to be writable",
          "allowed-root",
          {},
          "expected an empty persisted allowed-root filter to be rejected",
          [&] { settingsObject.setProperty ("allowedRoots", 2112); } },
        { [&] { settingsObject.removeProperty ("searchMode"); }, "expected the missing search-mode fixture to be writable", "search mode", {}, "expected the version-1 baseline to require an explicit search mode", [&] { settingsObject.setProperty ("searchMode", "optimal"); } },
        { [&] { settingsObject.setProperty ("pitchShiftMaximumSemitones", 8); settingsObject.setProperty ("pitchShiftToleranceCents", 12.0); },
          "expected the invalid pitch-shift-limit fixture to be writable",
          "pitch-shift",
          {},
          "expected the version-1 baseline to reject out-of-range pitch-shift settings",
          [&] { settingsObject.setProperty ("pitchShiftMaximumSemitones", 2); settingsObject.setProperty ("pitchShiftToleranceCents", 5.0); } },
        { [&] { settingsObject.setProperty ("bpmStrategy", "invalid-strategy"); }, "expected the unknown BPM-strategy fixture to be writable", "BPM strategy", {}, "expected an unknown BPM strategy identifier to be rejected", [&] { settingsObject.setProperty ("bpmStrategy", bpmStrategyId (2)); } },
        { [&] { settingsObject.setProperty ("targetBpm", 999.0); }, "expected the invalid Mix BPM fixture to be writable", "BPM target", {}, "expected an out-of-range Mix BPM override to be rejected", [&] { settingsObject.setProperty ("targetBpm", 128.0); } },
        };

    // Runs after the approval check and ends with a variant that is not restored: without
    // targetTrackCount every further read fails, so new entries belong in front of it.
    const Variant partTwo[] {
        { [&] {
             // Replaces the two current fields with the superseded one. Its presence must not
             // stand in for them, and the error has to name the matching scope, although the
             // policy is missing as well.
             settingsObject.removeProperty ("keyMatchingScope");
             settingsObject.removeProperty ("keyChangePolicy");
             settingsObject.setProperty ("includeKeyChangingTracks", false);
         },
          "expected the superseded pre-release schema fixture to be writable",
          "key-matching scope",
          {},
          "expected the superseded version-1 schema to be rejected for omitting the current key behavior",
          [&] {
        settingsObject.setProperty ("keyMatchingScope", "whole-track");
        settingsObject.setProperty ("keyChangePolicy", "require-changing");
        settingsObject.removeProperty ("includeKeyChangingTracks");
         } },
        { [&] { rootObject.removeProperty ("targetTrackCount"); }, "expected the invalid track-count fixture to be writable", "target track count", {}, "expected a pre-release Mix without the current track-count field to be rejected", nothing },
        };

    // Each variant changes the tree, writes it, reads it back, checks the result and restores the
    // tree, in that order. For failures the error must contain the expected phrase, so a leftover
    // from an earlier variant cannot pass as the intended rejection.
    const auto runVariant = [&] (const Variant& variant) {
        variant.change();
        expectTrue (writeJsonDocument (file, root).wasOk(), variant.writable);
        const auto variantRead = readMixDocumentFile (file);

        if (variant.phrase == nullptr)
            expectTrue (variantRead.succeeded() && variant.holds (variantRead.document), variant.message);
        else
            expectTrue (variantRead.error.isNotEmpty() && variantRead.error.containsIgnoreCase (variant.phrase), variant.message);

        variant.restore();
    };

    for (const auto& variant : partOne)
        runVariant (variant);

    // 11. The approval of the read document once more.
    if (loaded.slots.size() == 2)
    {
        expectTrue (loaded.slots.back().incomingApproval.approvedIncomingPath == "source.wav", "expected an exact approved incoming path to round trip");
        expectTrue (loaded.slots.back().incomingApproval.approval == KeywiseIncomingApproval::savedGem,
                    "expected the approval source to round trip without turning a saved Gem into guided harmony");
    }

    for (const auto& variant : partTwo)
        runVariant (variant);

    // 13. to 19.
    checkDocumentEdits (loaded);

    // 20.
    file.deleteFile();
}

// Covers the BPM allowances in text form and in the undo history, without a file. The first round
// trip provides the reference state against which undo, redo and the reset are measured.
void KeywiseTest::runBpmLimitPersistenceTest()
{
    KeywiseMixDocument document;
    document.settings.match.bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    // The two allowances are given different values, and one of them is 0, a real setting meaning
    // no tolerance that must not be taken for a missing field.
    document.settings.match.maximumBpmAdjustment = 4;
    document.settings.match.maximumBpmDifference = 0;
    document.settings.match.includeHalfDoubleTime = true;
    KeywiseMixPlanner::Slot retained;
    retained.path = "retained-track.wav";
    document.slots.push_back (retained);

    // 1. A native round trip.
    const auto firstRead = parseMixProjectState (mixDocumentToJsonText (document));
    expectTrue (firstRead.succeeded() && firstRead.document == document, "expected integer allowances and exact zero to survive a native Mix round trip");
    // Kept as an untouched copy, because document is changed, undone, redone and reset from here
    // on.
    const auto roundTrip = firstRead.document;

    // 2. to 4. One undoable settings revision.
    KeywiseMixUndoStack history (document);
    // Changed after the history was created, so the stack already holds the earlier values as its
    // base state.
    document.settings.match.maximumBpmAdjustment = 12;
    document.settings.match.maximumBpmDifference = 3;
    document.settings.match.includeHalfDoubleTime = false;
    expectTrue (history.push ("Change BPM Allowances", document), "expected allowance changes to create an undoable settings revision");
    expectTrue (history.undo (document).has_value() && document == roundTrip, "expected undo to restore both allowances without changing authored rows");
    // Redo writes into document, so it runs in its own statement before the fields are read.
    const bool redone = history.redo (document).has_value();
    expectTrue (redone && document.settings.match.maximumBpmAdjustment == 12 && document.settings.match.maximumBpmDifference == 3
                    && ! document.settings.match.includeHalfDoubleTime && document.slots == roundTrip.slots,
                "expected redo to restore both allowances, the half/double-time option, and the tracklist");

    // 5. A document from before the BPM options.
    auto root = juce::JSON::parse (mixDocumentToJsonText (roundTrip));
    // Points into the object that root holds, so every change below appears in the next text made
    // from root. The pointer does not own the object; root has to outlive it.
    auto* settings = root["settings"].getDynamicObject();
    expectTrue (settings != nullptr, "expected documents predating BPM options to retain exact native-ratio rounded matching");

    // Turns the current tree into text on every call, so it always sees the latest changes to
    // settings.
    const auto readRoot = [&root] { return parseMixProjectState (PluginJson::toString (root, true, 15)); };

    for (const auto* key : { "maximumBpmAdjustment", "maximumBpmDifference", "includeHalfDoubleTime" })
        settings->removeProperty (key);

    const auto older = readRoot();
    const auto& olderMatch = older.document.settings.match;
    // With the fields missing, 128.4 still matches 128.0 because both round to 128. 64.0 would
    // match 128.0 only as half time, which stays off when the file says nothing about it.
    expectTrue (older.succeeded() && older.document.slots == roundTrip.slots && ! olderMatch.includeHalfDoubleTime
                    && matchTrackBpm (128.4, 128.0, olderMatch).matched && ! matchTrackBpm (64.0, 128.0, olderMatch).matched,
                "expected documents predating BPM options to retain exact native-ratio rounded matching");

    // 6. Decimals and oversized allowances migrate.
    settings->setProperty ("maximumBpmAdjustment", 4.5);
    // An oversized difference is brought down to 3 and the decimal 4.5 becomes 4, so such a
    // document still loads. This leniency has limits, as the malformed values below show.
    settings->setProperty ("maximumBpmDifference", 185.5);
    const auto migrated = readRoot();
    expectTrue (migrated.succeeded() && migrated.document.settings.match.maximumBpmAdjustment == 4
                    && migrated.document.settings.match.maximumBpmDifference == 3,
                "expected earlier experimental decimals and excessive ranges to migrate to bounded integer allowances");

    // 7. and 8. Malformed values fail the whole load.
    const juce::var malformed[] { -1.0, 300.1, "4", true, juce::var() };

    for (const auto* key : { "maximumBpmAdjustment", "maximumBpmDifference" })
    {
        // The values are below zero, too large even for migration, text, a boolean and null. Null
        // is not the same as a missing field: a missing one takes the default, whereas null is
        // refused.
        for (const auto& value : malformed)
        {
            settings->setProperty (key, value);
            const auto read = parseMixDocument (PluginJson::toString (root, true, 15), "Mix project state");
            expectTrue (read.error.contains ("BPM limit"), "expected malformed allowances to fail loading instead of silently coercing a constraint");
        }

        // Removed before the next key is tried, so that an error found there can come only from
        // that key.
        settings->removeProperty (key);
    }

    // Text that reads like a boolean, not a boolean. Converting it would switch on half and
    // double-time matching, which widens the set of accepted tracks.
    settings->setProperty ("includeHalfDoubleTime", "true");
    expectTrue (parseMixDocument (PluginJson::toString (root, true, 15), "Mix project state").error.contains ("half/double-time"),
                "expected a malformed half/double-time option to fail instead of silently enabling broader matching");
    settings->removeProperty ("includeHalfDoubleTime");

    // 9. Reset Mix Settings.
    document = roundTrip;
    // The restored document has half/double time on and an adjustment of 4, so the reset has
    // something to change and returns true. A difference of 0 is the factory value as well, so it
    // stays the same.
    expectTrue (document.resetSettings() && ! document.settings.match.includeHalfDoubleTime
                    && ! matchTrackBpm (64.0, 128.0, document.settings.match).matched && document.settings.match.maximumBpmDifference == 0
                    && document.slots == roundTrip.slots,
                "expected Reset Mix Settings to disable half/double-time matching, restore exact matching, and retain authored tracks");
}
