/*
 * Checks the twelve built-in relation rules, the factory presets made from them and the ids by
 * which both are looked up. A rule's mask is compared, for every source and destination key, with
 * a separate statement of the same relationship, so a slip in the rule's clauses is not repeated
 * in the expectation. Profiles are then checked through their pair table, which gives the index of
 * the rule that owns a pair, or -1. A test that changes which rules a profile enables rebuilds
 * that table before looking the profile up again.
 */
#include "KeywiseFactoryTransitionPresets.h"

#include <gtest/gtest.h>

namespace
{
using Kind = KeywiseRelationRuleKind;

constexpr int ionian = KeywiseKeyMode::ionian, aeolian = KeywiseKeyMode::aeolian, lydian = KeywiseKeyMode::lydian,
              mixolydian = KeywiseKeyMode::mixolydian, dorian = KeywiseKeyMode::dorian,
              phrygian = KeywiseKeyMode::phrygian;

// Roots count semitones upward from A and wrap at 12, so the bare 10 in a case below is G.
constexpr int A = 0, C = 3, D = 5, Gb = 9, F = 8, E = 7;

// The defining relationship of each kind, written from the rules' descriptions rather than their
// clauses: how far the root moves and where the mode goes.
bool definitionAccepts (int kind, int sourceRoot, int sourceMode, int destinationRoot, int destinationMode)
{
    // Progression walks this order as a ring: aeolian, at index 5, goes on to ionian at index 0.
    const int wheel[] { ionian, dorian, phrygian, lydian, mixolydian, aeolian };
    // Darkest to brightest, and not a ring: lydian has no brighter neighbour and phrygian no
    // darker one, so brightening and darkening each leave one source mode without a destination.
    const int brightness[] { phrygian, aeolian, dorian, mixolydian, ionian, lydian };
    // A mode missing from the order gives 6, one past the last index, so callers must pass one of
    // the six modes.
    const auto indexIn = [] (const int (&order)[6], int mode) { return (int) (std::find (order, order + 6, mode) - order); };

    int semitones = 0;
    // The lambdas capture the parameters and tables by reference, which holds because the call is
    // made before this function returns.
    std::function<bool()> modeMoves;

    switch (kind)
    {
        case Kind::parallelIntervals:
        case Kind::parallelProgression:
        case Kind::parallelBrightening:
        case Kind::parallelDarkening:
            semitones = 5;
            break;
        case Kind::tritoneIntervals:
        case Kind::tritoneProgression:
        case Kind::tritoneBrightening:
        case Kind::tritoneDarkening:
            semitones = 6;
            break;
        default:
            // The steady kinds land here: the root stays and the mode alone may move.
            semitones = 0;
            break;
    }

    switch (kind)
    {
        case Kind::parallelIntervals:
        case Kind::steadyHarmony:
        case Kind::tritoneIntervals:
            modeMoves = [&] { return destinationMode == sourceMode; };
            break;
        case Kind::parallelProgression:
        case Kind::steadyProgression:
        case Kind::tritoneProgression:
            modeMoves = [&] { return indexIn (wheel, destinationMode) == (indexIn (wheel, sourceMode) + 1) % 6; };
            break;
        case Kind::parallelBrightening:
        case Kind::steadyBrightening:
        case Kind::tritoneBrightening:
            modeMoves = [&] { return indexIn (brightness, destinationMode) == indexIn (brightness, sourceMode) + 1; };
            break;
        default:
            // Covers the three darkening kinds. From phrygian the wanted index is -1, which
            // indexIn does not return, so nothing is accepted.
            modeMoves = [&] { return indexIn (brightness, destinationMode) == indexIn (brightness, sourceMode) - 1; };
            break;
    }

    // The modulo carries a move past the octave: E is 7, a parallel move gives 12, and that wraps
    // to 0, which is A.
    return (sourceRoot + semitones) % 12 == destinationRoot && modeMoves();
}

int ownerOf (const KeywiseTransitionProfile& profile, int sourceRoot, int sourceMode, int destinationRoot, int destinationMode)
{
    return profile.ruleIndexForPair (sourceRoot, sourceMode, destinationRoot, destinationMode);
}
} // namespace

TEST (KeywiseBuiltInRelationRules, EachRuleAcceptsExactlyItsRelationship)
{
    const auto kinds = getBuiltInRelationRuleKinds();
    // The listing order is not the numeric order, and a rule's index in the general-purpose
    // profile follows the listing: kind 1 comes first, so Parallel Intervals is rule 0 there.
    ASSERT_EQ (kinds, (std::vector<int32_t> { 1, 3, 0, 2, 5, 4, 6, 7, 8, 9, 10, 11 }));

    // Gathers the masks of the rules seen so far, to show that no two rules accept the same pair.
    KeywiseRelationMask union_;

    for (auto kind : kinds)
    {
        const auto rule = makeBuiltInRelationRule (kind);
        const auto* row = findBuiltInRelationRule (kind);
        // Has to stop the test here, because the lines below read through the pointer.
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (rule.id, row->id);
        EXPECT_EQ (rule.name, row->name);
        EXPECT_EQ (rule.description, row->description);
        // The tritone kinds are numbered 8 to 11, after the others, so one comparison separates
        // the rules that start disabled.
        EXPECT_EQ (rule.enabled, kind < Kind::tritoneIntervals);
        EXPECT_FALSE (rule.maskDefined);
        EXPECT_EQ (builtInRelationRuleId (kind), rule.id);
        EXPECT_EQ (builtInRelationRuleKindForId (rule), std::optional<int32_t> (kind));

        // Five clauses mark a brightness rule, one for each source mode that has a neighbour: 5
        // modes x 12 roots gives 60 pairs. The other rules give each of the 6 x 12 = 72 source
        // keys one destination.
        const bool walksBrightness = rule.clauses.size() == 5;
        EXPECT_EQ (rule.acceptedPairs.size(), walksBrightness ? 60u : 72u) << rule.id;

        for (int sourceMode = 0; sourceMode < 6; ++sourceMode)
            for (int sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
                for (int destinationMode = 0; destinationMode < 6; ++destinationMode)
                    for (int destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
                    {
                        const auto pair = (size_t) statePairIndex (sourceRoot, sourceMode, destinationRoot, destinationMode);
                        // Runs for 72 x 72 = 5184 pairs per rule, so it asserts: one wrong clause
                        // then reports its first pair and not a flood of them.
                        ASSERT_EQ (rule.mask.test (pair), definitionAccepts (kind, sourceRoot, sourceMode, destinationRoot, destinationMode))
                            << rule.id << ": " << sourceRoot << "/" << sourceMode << " -> " << destinationRoot << "/" << destinationMode;
                    }

        // Must come before the rule's own mask is added, or it would overlap with itself. Because
        // the rules are disjoint, their order in a profile cannot change which one owns a pair.
        EXPECT_TRUE ((union_ & rule.mask).none()) << rule.id << " shares a pair with an earlier rule";
        union_ |= rule.mask;
    }

    // The nearest numbers outside the valid kinds 0 to 11; they yield empty values and no row.
    for (int outside : { -1, 12 })
    {
        EXPECT_EQ (makeBuiltInRelationRule (outside), KeywiseRelationRule());
        EXPECT_EQ (findBuiltInRelationRule (outside), nullptr);
        EXPECT_EQ (builtInRelationRuleId (outside), juce::String());
    }

    // The id alone decides the kind, and its letter case counts: the clauses and name still match
    // the built-in rule, yet no kind is found.
    auto renamed = makeBuiltInRelationRule (Kind::steadyHarmony);
    renamed.id = "Steady-Harmony";
    EXPECT_FALSE (builtInRelationRuleKindForId (renamed).has_value());
}

TEST (KeywiseBuiltInRelationRules, GeneralPurposeOwners)
{
    const auto profile = generalPurposeTransitionProfile();
    ASSERT_EQ (profile.rules.size(), 12u);
    juce::String error;
    EXPECT_TRUE (validateTransitionProfile (profile, error)) << error;

    const auto owned = std::count_if (profile.pairToRule.begin(), profile.pairToRule.end(), [] (int16_t i) { return i >= 0; });
    // Four enabled rules own 72 pairs and the four brightness rules 60: 288 + 240 = 528.
    EXPECT_EQ (owned, 528);
    // The eight enabled rules come first, so an index of 8 or more would mean that a disabled
    // tritone rule owns a pair. Unowned pairs hold -1 and pass as well.
    EXPECT_TRUE (std::all_of (profile.pairToRule.begin(), profile.pairToRule.end(), [] (int16_t i) { return i < 8; }));

    struct Case
    {
        int sourceRoot, sourceMode, destinationRoot, destinationMode, owner;
    };
    // In the Parallel Darkening case the root goes 5 + 5 = 10 and the mode steps from dorian to
    // aeolian, one place darker. C to E is 4 semitones, a distance no rule moves, so nothing owns
    // it.
    const Case cases[] {
        { A, aeolian, D, aeolian, 0 },   // Parallel Intervals
        { A, aeolian, A, aeolian, 1 },   // Steady Harmony
        { A, aeolian, D, ionian, 2 },    // Parallel Progression
        { A, aeolian, A, ionian, 3 },    // Steady Progression
        { C, ionian, F, lydian, 4 },     // Parallel Brightening
        { A, dorian, A, mixolydian, 5 }, // Steady Brightening
        { D, dorian, 10, aeolian, 6 },   // Parallel Darkening: D dorian -> G aeolian
        { C, lydian, C, ionian, 7 },     // Steady Darkening
        { C, ionian, Gb, ionian, -1 },   // Tritone Intervals is disabled
        { C, ionian, E, ionian, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ownerOf (profile, c.sourceRoot, c.sourceMode, c.destinationRoot, c.destinationMode), c.owner)
            << c.sourceRoot << "/" << c.sourceMode << " -> " << c.destinationRoot << "/" << c.destinationMode;

    // Rules listed by kind are all enabled, the tritone ones too.
    const auto tritone = transitionProfileFromRuleKinds ({ Kind::tritoneIntervals, Kind::steadyHarmony });
    // Indices follow the order of the list passed in, so the tritone rule is 0 here.
    EXPECT_EQ (ownerOf (tritone, C, ionian, Gb, ionian), 0);
    EXPECT_EQ (ownerOf (tritone, C, ionian, C, ionian), 1);

    EXPECT_FALSE (validateTransitionProfile (transitionProfileFromRuleKinds ({ Kind::steadyHarmony, Kind::steadyHarmony }), error));
    EXPECT_EQ (error, "Transition profile contains a duplicate relation-rule ID");
}

TEST (KeywiseFactoryTransitionPresets, ListingKeysAndProfiles)
{
    const auto presets = getFactoryTransitionPresets();
    // General purpose leads, then the rule listing with one added to each kind: 1, 3, 0, 2 becomes
    // 2, 4, 1, 3.
    ASSERT_EQ (presets, (std::vector<int32_t> { 0, 2, 4, 1, 3, 6, 5, 7, 8, 9, 10, 11, 12 }));

    // The key is not derived from the display name, so both are pinned. Ids are built from the
    // key.
    EXPECT_EQ (factoryTransitionPresetKey (1), "modal-ratchet");
    EXPECT_EQ (factoryTransitionPresetName (1), "Parallel Progression");
    EXPECT_EQ (factoryTransitionPresetKey (3), "relentless");
    EXPECT_EQ (factoryTransitionPresetName (3), "Steady Progression");
    EXPECT_EQ (factoryTransitionPresetId (0), "factory/general-purpose");
    EXPECT_EQ (factoryTransitionPresetDescription (4), "Keeps both the detected root and mode fixed.");

    juce::StringArray keys;

    for (auto preset : presets)
    {
        const auto profile = factoryTransitionProfile (preset);
        juce::String error;
        EXPECT_TRUE (validateTransitionProfile (profile, error)) << preset << ": " << error;
        EXPECT_EQ (profile.rules.size(), 12u);
        EXPECT_EQ (matchFactoryTransitionPreset (profile), std::optional<int32_t> (preset));
        EXPECT_EQ (parseFactoryTransitionPresetId (factoryTransitionPresetId (preset)), std::optional<int32_t> (preset));
        EXPECT_FALSE (factoryTransitionPresetDescription (preset).isEmpty());
        EXPECT_FALSE (keys.contains (factoryTransitionPresetKey (preset)));
        keys.add (factoryTransitionPresetKey (preset));

        // Preset 0 enables eight rules, so the single-rule checks below do not apply to it.
        if (preset == 0)
        {
            EXPECT_EQ (profile, generalPurposeTransitionProfile());
            continue;
        }

        // Only the rule of kind n - 1, which shares the preset's name.
        EXPECT_EQ (profile.enabledRuleCount(), 1);
        const auto first = std::find_if (profile.rules.begin(), profile.rules.end(), [] (const auto& r) { return r.enabled; });
        // Presets are numbered one above their kind, since 0 is taken: preset 9 enables kind 8,
        // Tritone Intervals.
        EXPECT_EQ (first->id, builtInRelationRuleId (preset - 1));
        EXPECT_EQ (first->name, factoryTransitionPresetName (preset));
    }

    for (int outside : { -1, 13 })
    {
        EXPECT_EQ (factoryTransitionPresetKey (outside), juce::String());
        EXPECT_EQ (factoryTransitionPresetName (outside), juce::String());
        EXPECT_EQ (factoryTransitionPresetDescription (outside), juce::String());
        // With no key the bare prefix is left, and the parser refuses that id in the next test.
        EXPECT_EQ (factoryTransitionPresetId (outside), "factory/");

        juce::String error;
        EXPECT_TRUE (factoryTransitionProfile (outside).rules.empty());
        EXPECT_FALSE (validateTransitionProfile (factoryTransitionProfile (outside), error));
        EXPECT_EQ (error, "Transition profile must contain at least one relation rule");
    }
}

TEST (KeywiseFactoryTransitionPresets, MatchingAndIds)
{
    auto profile = generalPurposeTransitionProfile();
    EXPECT_EQ (matchFactoryTransitionPreset (profile), std::optional<int32_t> (0));

    profile.rules[3].enabled = false;
    // The table is derived from the enabled rules, so without this it would still show rule 3 as
    // an owner.
    profile.rebuildPairTable();
    EXPECT_FALSE (matchFactoryTransitionPreset (profile).has_value());

    auto renamed = generalPurposeTransitionProfile();
    // A name owns no pairs, so the table needs no rebuild; the match fails on the name itself.
    renamed.rules[0].name += " Custom";
    EXPECT_FALSE (matchFactoryTransitionPreset (renamed).has_value());

    auto shorter = generalPurposeTransitionProfile();
    shorter.rules.resize (8);
    shorter.rebuildPairTable();
    EXPECT_FALSE (matchFactoryTransitionPreset (shorter).has_value());
    // The four dropped rules were disabled, so ownership is unchanged. The match above still
    // fails, which shows that it compares the rule list and not just the table.
    EXPECT_EQ (shorter.pairToRule, generalPurposeTransitionProfile().pairToRule);

    auto tritone = generalPurposeTransitionProfile();

    for (auto& rule : tritone.rules)
        rule.enabled = rule.id == "tritone-intervals";

    tritone.rebuildPairTable();
    // The disabled rules stay in place, so this is the same profile that preset 9 builds.
    EXPECT_EQ (matchFactoryTransitionPreset (tritone), std::optional<int32_t> (9));

    struct Case
    {
        const char* id;
        std::optional<int32_t> preset;
    };
    // Ids match exactly: a capital, a trailing space or a lost prefix is refused. So is an id
    // spelled from the display name, because preset 3, Steady Progression, has the key relentless.
    const Case cases[] {
        { "factory/relentless", 3 },
        { "factory/general-purpose", 0 },
        { "factory/modal-ratchet", 1 },
        { "factory/tritone-darkening", 12 },
        { "Factory/relentless", std::nullopt },
        { "factory/Relentless", std::nullopt },
        { "factory/General-purpose", std::nullopt },
        { "factory/", std::nullopt },
        { "factory/steady-progression", std::nullopt },
        { "factory/relentless ", std::nullopt },
        { "relentless", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseFactoryTransitionPresetId (c.id), c.preset) << c.id;
}

TEST (KeywiseBuiltInRelationRules, CustomRule)
{
    const auto first = makeCustomRelationRule (" My Rule ");
    const auto second = makeCustomRelationRule (" My Rule ");

    // Ids are made afresh on each call and do not come from the name, so two rules may share a
    // name.
    EXPECT_NE (first.id, second.id);
    EXPECT_EQ (first.id.length(), 32);
    EXPECT_TRUE (first.id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.name, " My Rule ");
    EXPECT_TRUE (first.description.isEmpty());
    EXPECT_TRUE (first.enabled);
    EXPECT_FALSE (first.maskDefined);

    auto sameId = second;
    sameId.id = first.id;
    // Once the ids agree the rules are equal, so the id is the only thing that differs between two
    // calls.
    EXPECT_EQ (sameId, first);

    const auto steadyHarmony = makeBuiltInRelationRule (Kind::steadyHarmony);
    // A new custom rule starts out accepting what Steady Harmony does, each key paired with
    // itself.
    EXPECT_EQ (first.clauses, steadyHarmony.clauses);
    EXPECT_EQ (first.mask, steadyHarmony.mask);
}
