/*
 * Exercises a profile made of an ordered list of relation rules and a table that gives, for a
 * source and destination pair of root and mode, the index of the owning rule. Small profiles are
 * built from one key-keeping rule under several ids, so the rules compete for the same pairs and
 * only their order and enabled flag decide the owner. The tests then edit, move, validate or
 * serialise the profile and compare lookups, id order or the exact error sentence. Direct edits to
 * a rule reach its cached mask and the table only through a rebuild, which several tests put to
 * use.
 */
#include "KeywiseBuiltInRelationRules.h"

#include <gtest/gtest.h>

namespace
{
constexpr int ionian = KeywiseKeyMode::ionian, aeolian = KeywiseKeyMode::aeolian, dorian = KeywiseKeyMode::dorian,
              locrian = KeywiseKeyMode::locrian;

// A clause rule that keeps the key; every one of them accepts the same 72 pairs.
KeywiseRelationRule keepKeyRule (const juce::String& id)
{
    auto rule = makeBuiltInRelationRule (KeywiseRelationRuleKind::steadyHarmony);
    // Only the identity changes; the clause stays that of the built-in rule, so rules made here
    // differ in id and name but compete for identical pairs.
    rule.id = id;
    rule.name = "Rule " + id;
    return rule;
}

// The ids are added in the order given, so an id's position in the list is the index that
// ruleIndexForPair answers with.
KeywiseTransitionProfile profileOf (std::initializer_list<const char*> ids)
{
    KeywiseTransitionProfile profile;

    for (auto* id : ids)
        profile.rules.push_back (keepKeyRule (id));

    // Pushing into the vector does not touch the table; without this call lookups would still
    // answer -1, as in an empty profile.
    profile.rebuildPairTable();
    return profile;
}

juce::String idsOf (const KeywiseTransitionProfile& profile)
{
    juce::StringArray ids;

    for (const auto& rule : profile.rules)
        ids.add (rule.id);

    return ids.joinIntoString (", ");
}

// Folds result and message into one string for the tables below. On success the error string is
// dropped, so text wrongly written there would not show; the Validation test checks that
// separately.
juce::String validationText (const KeywiseTransitionProfile& profile)
{
    juce::String error;
    return validateTransitionProfile (profile, error) ? juce::String ("valid") : error;
}
} // namespace

TEST (KeywiseTransitionProfile, DefaultProfileOwnsNothing)
{
    KeywiseTransitionProfile profile;
    // The table has its full size even without rules, and an entry without an owner reads as -1.
    ASSERT_EQ (profile.pairToRule.size(), (size_t) relationPairCount);

    for (int root = 0; root < 12; ++root)
        EXPECT_EQ (profile.ruleIndexForPair (root, ionian, root, ionian), -1);

    // Having no rules gives a different sentence from having only disabled ones, which the
    // Validation test covers.
    EXPECT_EQ (validationText (profile), "Transition profile must contain at least one relation rule");
    EXPECT_EQ (profile.enabledRuleCount(), 0);
}

TEST (KeywiseTransitionProfile, FirstEnabledRuleOwnsAPair)
{
    auto profile = profileOf ({ "A", "B" });
    EXPECT_EQ (profile.ruleIndexForPair (4, dorian, 4, dorian), 0);

    // No rebuild follows, so the table still names index 0. The lookup must notice the flag
    // itself, and it answers -1 instead of searching on for B.
    profile.rules[0].enabled = false;

    // A stale table never answers with a disabled rule.
    EXPECT_EQ (profile.ruleIndexForPair (4, dorian, 4, dorian), -1);

    // The rebuild passes over disabled A, so the pair goes to B at index 1.
    profile.rebuildPairTable();
    EXPECT_EQ (profile.ruleIndexForPair (4, dorian, 4, dorian), 1);
    EXPECT_EQ (profile.enabledRuleCount(), 1);

    profile.rules[0].enabled = true;
    // The order becomes B, A. The old table would answer 1, which is now enabled A, so an answer
    // of 0 shows that moveRules rebuilt the table. The id check then rules out that A is still in
    // front.
    ASSERT_TRUE (profile.moveRules ({ "B" }, 0));
    EXPECT_EQ (profile.ruleIndexForPair (4, dorian, 4, dorian), 0);
    EXPECT_EQ (profile.rules[0].id, "B");

    // Outside the relation space, and a table that a move left empty.
    EXPECT_EQ (profile.ruleIndexForPair (4, locrian, 4, locrian), -1);
    EXPECT_EQ (profile.ruleIndexForPair (12, dorian, 4, dorian), -1);

    auto moved = std::move (profile);
    // The table travels with the rules, so the new object answers without a rebuild.
    EXPECT_EQ (moved.ruleIndexForPair (4, dorian, 4, dorian), 0);
    EXPECT_EQ (profile.ruleIndexForPair (4, dorian, 4, dorian), -1); // a moved-from profile is left empty
}

TEST (KeywiseTransitionProfile, MoveRules)
{
    struct Case
    {
        juce::StringArray ids;
        // An insertion position counted in the list before the move, from 0 to the rule count.
        // Moving A to 2 in A, B, C, D leaves B as the one unmoved rule before that position, which
        // gives B, A, C, D.
        int target;
        // The expected return value, which is false when the order ends up as it was. B stands at
        // 1, so both target 1 and target 2 put it back in its place.
        bool changed;
        const char* order;
    };
    // Targets out of range are clamped: 99 acts as 4 and -5 as 0. An unknown id, an id in another
    // case and an empty list all change nothing.
    const Case cases[] {
        { { "B", "D" }, 0, true, "B, D, A, C" },
        { { "D", "B" }, 0, true, "B, D, A, C" }, // the block keeps the profile's order
        { { "A" }, 2, true, "B, A, C, D" },
        { { "B" }, 1, false, "A, B, C, D" },
        { { "B" }, 2, false, "A, B, C, D" },
        { { "C" }, 99, true, "A, B, D, C" },
        { { "D" }, 99, false, "A, B, C, D" },
        { { "A" }, -5, false, "A, B, C, D" },
        { { "D" }, -5, true, "D, A, B, C" },
        { { "B", "C" }, 4, true, "A, D, B, C" },
        { { "A", "C" }, 4, true, "B, D, A, C" },
        { { "E" }, 0, false, "A, B, C, D" },
        { { "b" }, 0, false, "A, B, C, D" },
        { {}, 0, false, "A, B, C, D" },
    };

    for (const auto& c : cases)
    {
        // A fresh profile for each case, because a move changes the order that the next case
        // starts from.
        auto profile = profileOf ({ "A", "B", "C", "D" });
        EXPECT_EQ (profile.moveRules (c.ids, c.target), c.changed) << c.ids.joinIntoString (",") << " to " << c.target;
        EXPECT_EQ (idsOf (profile), c.order) << c.ids.joinIntoString (",") << " to " << c.target;
    }

    // The table follows the new order.
    auto profile = profileOf ({ "A", "B" });
    // With A disabled, B owns the pair at index 1. Once A moves behind it, B is at 0; a stale
    // table would point to 1, now disabled A, and the lookup would give -1.
    profile.rules[0].enabled = false;
    profile.rebuildPairTable();
    ASSERT_TRUE (profile.moveRules ({ "A" }, 2));
    EXPECT_EQ (profile.ruleIndexForPair (0, ionian, 0, ionian), 0);
}

TEST (KeywiseTransitionProfile, Validation)
{
    struct Case
    {
        const char* what;
        // Edits a valid two-rule profile in place. Unless the edit rebuilds or replaces the mask,
        // the cached mask still accepts pairs, so the expected sentence has to come from checking
        // the fields themselves.
        std::function<void (KeywiseTransitionProfile&)> damage;
        const char* sentence;
    };
    // Mode sets use bits 0 to 5, so 64, which is bit 6, names no mode. Root sets use bits 0 to 11,
    // so 0x1001 is rejected for bit 12 although bit 0 is valid. Ids are compared exactly, with
    // spaces and case counting as differences.
    const Case cases[] {
        { "only disabled rules", [] (auto& p) { for (auto& r : p.rules) r.enabled = false; },
          "Transition profile must enable at least one relation rule" },
        { "blank id", [] (auto& p) { p.rules[1].id = "  "; }, "Every relation rule must have an ID and name" },
        { "empty name", [] (auto& p) { p.rules[1].name = {}; }, "Every relation rule must have an ID and name" },
        { "duplicate id", [] (auto& p) { p.rules[1].id = p.rules[0].id; }, "Transition profile contains a duplicate relation-rule ID" },
        { "ids apart by spaces", [] (auto& p) { p.rules[1].id = " " + p.rules[0].id; }, "valid" },
        { "ids apart by case", [] (auto& p) { p.rules[1].id = p.rules[0].id.toLowerCase(); }, "valid" },
        { "no clauses", [] (auto& p) { p.rules[1].clauses.clear(); }, "Every declarative relation rule must contain at least one clause" },
        { "source refers to itself", [] (auto& p) { p.rules[1].clauses[0].source.kind = KeywiseModeSelector::sameAsSource; },
          "Relation rule contains an invalid or empty mode selector" },
        { "empty source set", [] (auto& p) { p.rules[1].clauses[0].source = { KeywiseModeSelector::set, 0 }; },
          "Relation rule contains an invalid or empty mode selector" },
        { "destination set past six modes", [] (auto& p) { p.rules[1].clauses[0].destination = { KeywiseModeSelector::set, 64 }; },
          "Relation rule contains an invalid or empty mode selector" },
        { "relative step 6", [] (auto& p) { p.rules[1].clauses[0].destination = { KeywiseModeSelector::relativeToSource, 63, 0, 6, true }; },
          "Relation rule contains an invalid or empty mode selector" },
        { "relative order 1", [] (auto& p) { p.rules[1].clauses[0].destination = { KeywiseModeSelector::relativeToSource, 63, 1, 1, true }; },
          "Relation rule contains an invalid or empty mode selector" },
        { "unknown kind", [] (auto& p) { p.rules[1].clauses[0].destination.kind = 4; }, "Relation rule contains an invalid or empty mode selector" },
        { "no source roots", [] (auto& p) { p.rules[1].clauses[0].sourceRoots = 0; }, "Relation rule contains an invalid or empty tonic set" },
        { "root 12", [] (auto& p) { p.rules[1].clauses[0].destinationRoots = 0x1001; }, "Relation rule contains an invalid or empty tonic set" },
        { "tonic relation 5", [] (auto& p) { p.rules[1].clauses[0].tonicRelation = 5; }, "Relation rule contains an invalid tonic relationship" },
        { "ignored amount 12", [] (auto& p) { p.rules[1].clauses[0].tonicAmount = 12; }, "Relation rule contains an invalid tonic relationship" },
        { "accepts nothing", [] (auto& p) {
             // Both root sets are valid on their own, but a rule that keeps the key cannot go from
             // root 2 to root 3, so no pair is left.
             auto& clause = p.rules[1].clauses[0];
             clause.sourceRoots = 1 << 2;
             clause.destinationRoots = 1 << 3;
             // Validation reads the cached mask, which would still hold the 72 pairs of the
             // original clause without this rebuild.
             p.rebuildPairTable();
         },
          "Every relation rule must accept at least one directed state pair" },
        { "empty mask rule", [] (auto& p) { p.rules[1].setMaskFromHex (juce::String::repeatedString ("0", 1296)); }, "Every relation rule must accept at least one directed state pair" },
        { "disabled rule that accepts nothing", [] (auto& p) {
             p.rules[1].enabled = false;
             // At 4 bits a digit, 1296 zeros clear 5184 bits, one for each ordered pair of 72
             // states. Being disabled does not exempt a rule from this check.
             p.rules[1].setMaskFromHex (juce::String::repeatedString ("0", 1296));
         },
          "Every relation rule must accept at least one directed state pair" },
    };

    for (const auto& c : cases)
    {
        // The damage goes to the second rule in most cases, so a check that stopped after the
        // first would fail here.
        auto profile = profileOf ({ "A", "B" });
        c.damage (profile);
        EXPECT_EQ (validationText (profile), c.sentence) << c.what;
    }

    // The error text is kept on success.
    juce::String error = "untouched";
    EXPECT_TRUE (validateTransitionProfile (profileOf ({ "A" }), error));
    EXPECT_EQ (error, "untouched");
}

TEST (KeywiseTransitionProfile, RuleCountLimit)
{
    // Copies of one rebuilt rule: the validation reads cached masks only.
    const auto rule = keepKeyRule ("r");
    KeywiseTransitionProfile profile;
    profile.rules.assign ((size_t) KeywiseTransitionProfile::maximumRuleCount, rule);

    // The copies share the id r and would fail as duplicates, so each takes its index as id.
    for (size_t index = 0; index < profile.rules.size(); ++index)
        profile.rules[index].id = juce::String ((int) index);

    EXPECT_EQ (validationText (profile), "valid");

    // One rule above the maximum. Its id is unique, which leaves the count as the only thing
    // wrong.
    profile.rules.push_back (keepKeyRule ("last"));
    EXPECT_EQ (validationText (profile), "Transition profile contains too many relation rules");
}

TEST (KeywiseTransitionProfile, JsonRoundTrip)
{
    const auto generalPurpose = generalPurposeTransitionProfile();
    KeywiseTransitionProfile read;
    juce::String error;
    ASSERT_TRUE (readTransitionProfile (writeTransitionProfile (generalPurpose), read, error)) << error;
    EXPECT_EQ (read, generalPurpose);
    // Compared on its own, so the check does not depend on whether profile equality includes the
    // table.
    EXPECT_EQ (read.pairToRule, generalPurpose.pairToRule);

    // The writer rebuilds first, so a clause edited without a rebuild still writes a matching mask.
    auto edited = profileOf ({ "A" });
    edited.rules[0].clauses[0].tonicRelation = KeywiseTonicRelation::chromaticInterval;
    edited.rules[0].clauses[0].tonicAmount = 2;
    ASSERT_TRUE (readTransitionProfile (writeTransitionProfile (edited), read, error)) << error;
    // Root 0 plus 2 semitones is root 2. The key-keeping clause does not accept this pair, so an
    // owner of 0 shows that the edited relation came through.
    EXPECT_EQ (read.ruleIndexForPair (0, aeolian, 2, aeolian), 0);

    // Fields a kind ignores are read back as the reader pre-sets them.
    auto ignored = profileOf ({ "A" });
    // The value 5 sets bits 0 and 2, but this source kind does not use the set. The mask therefore
    // stays equal while the two profiles compare as different.
    ignored.rules[0].clauses[0].source.modes = 5;
    ignored.rebuildPairTable();
    ASSERT_TRUE (readTransitionProfile (writeTransitionProfile (ignored), read, error)) << error;
    EXPECT_NE (read, ignored);
    EXPECT_EQ (read.rules[0].clauses[0].source.modes, KeywiseModeSelector::allModes);
    EXPECT_EQ (read.rules[0].mask, ignored.rules[0].mask);
}

TEST (KeywiseTransitionProfile, ReaderSentencesLeaveTheTargetUntouched)
{
    const auto written = writeTransitionProfile (profileOf ({ "A", "B" }));

    const auto withSecondRule = [&] (std::function<void (juce::DynamicObject&)> change) {
        // Copying a juce::var that holds an object shares that object. Going through text makes a
        // separate tree, so the change does not leak into written and the other cases.
        auto copy = juce::JSON::parse (juce::JSON::toString (written));
        change (*copy["rules"][1].getDynamicObject());
        return copy;
    };

    struct Case
    {
        const char* what;
        juce::var value;
        const char* sentence;
    };
    // The reader takes " A " for A and reports a duplicate, although validation alone lets ids
    // differ by spaces. The last case relies on JUCE writing one space after the colon; otherwise
    // the replacement would match nothing.
    const Case cases[] {
        { "not an object", juce::JSON::parse ("[{}]"), "Transition profile is missing its relation rules" },
        { "no rules", juce::JSON::parse ("{}"), "Transition profile is missing its relation rules" },
        { "rules not an array", juce::JSON::parse (R"({"rules": {}})"), "Transition profile is missing its relation rules" },
        { "empty rules", juce::JSON::parse (R"({"rules": []})"), "Transition profile is missing its relation rules" },
        { "second rule without name", withSecondRule ([] (auto& rule) { rule.removeProperty ("name"); }),
          "Transition profile contains a relation rule without an ID or name" },
        { "second rule with the first one's id", withSecondRule ([] (auto& rule) { rule.setProperty ("id", " A "); }),
          "Transition profile contains a duplicate relation-rule ID" },
        { "every rule disabled", juce::JSON::parse (juce::JSON::toString (written).replace ("\"enabled\": true", "\"enabled\": false")),
          "Transition profile must enable at least one relation rule" },
    };

    for (const auto& c : cases)
    {
        // Starts from a filled profile, so a reader that cleared or partly filled its target
        // before failing would be caught.
        auto target = generalPurposeTransitionProfile();
        const auto before = target;
        juce::String error;
        EXPECT_FALSE (readTransitionProfile (c.value, target, error)) << c.what;
        EXPECT_EQ (error, c.sentence) << c.what;
        EXPECT_EQ (target, before) << c.what;
        EXPECT_EQ (target.pairToRule, before.pairToRule) << c.what;
    }

    juce::String error;
    // Returns false, so a failing check can store its sentence and return in one statement.
    EXPECT_FALSE (setProfileError (error, "Some sentence"));
    EXPECT_EQ (error, "Some sentence");
}
