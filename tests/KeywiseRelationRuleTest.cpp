/*
 * Tests the rule model from its smallest part up to its JSON form. Modes and roots combine into 72
 * keys and 5184 ordered key pairs; selectors and clauses decide which pairs match; a rule gathers
 * the matches in a mask and in a pair list derived from it. A rule is defined either by clauses,
 * from which the mask is rebuilt, or by the mask itself, and several tests turn the first form
 * into the second. The reader tests check that a refused input yields its exact sentence and
 * leaves the target rule as it was.
 */
#include "KeywiseRelationRule.h"

#include "PluginJson.h"

#include <gtest/gtest.h>

namespace
{
// Locrian is a mode value without a place among the six relation modes, so the tests use it as the
// mode that has to be refused.
constexpr int ionian = KeywiseKeyMode::ionian, aeolian = KeywiseKeyMode::aeolian, lydian = KeywiseKeyMode::lydian,
              mixolydian = KeywiseKeyMode::mixolydian, dorian = KeywiseKeyMode::dorian,
              phrygian = KeywiseKeyMode::phrygian, locrian = KeywiseKeyMode::locrian;

juce::String repeated (const char* text, int count)
{
    return juce::String::repeatedString (text, count);
}

// Builds a clause rule: rebuildMask derives the mask and the accepted pairs, and maskDefined stays
// false. The ID and name are filled in because the reader refuses a rule that lacks either.
KeywiseRelationRule ruleWithClause (const KeywiseRelationClause& clause)
{
    KeywiseRelationRule rule;
    rule.id = "test";
    rule.name = "Test";
    rule.clauses.push_back (clause);
    rule.rebuildMask();
    return rule;
}

// Builds a mask rule from pair indexes, which must lie in 0 to 5183. ID and name stay empty, so a
// test that reads the rule back has to set them first.
KeywiseRelationRule ruleWithPairs (std::initializer_list<int> pairs)
{
    KeywiseRelationRule rule;
    rule.maskDefined = true;

    for (auto pair : pairs)
        rule.mask.set ((size_t) pair);

    // Setting bits doesn't touch the pair list, so it has to be brought in line with the mask
    // before the rule is compared or counted.
    rule.rebuildAcceptedPairs();
    return rule;
}

// Keeps the mode, so one fixed tonic move accepts 12 roots x 6 modes = 72 pairs, and "any" accepts
// 12 x 12 x 6 = 864.
KeywiseRelationClause tonicClause (int32_t relation, int32_t amount)
{
    KeywiseRelationClause clause;
    clause.destination.kind = KeywiseModeSelector::sameAsSource;
    clause.tonicRelation = relation;
    clause.tonicAmount = amount;
    return clause;
}

juce::var parse (const char* json)
{
    auto value = juce::JSON::parse (juce::String::fromUTF8 (json));
    // JUCE returns a void value for malformed JSON. Checking it here shows a typing error in a
    // test's text as such, not as a refusal by the reader.
    EXPECT_FALSE (value.isVoid()) << json;
    return value;
}

// A clause that keeps the key, as JSON, with one part replaced by the given text.
juce::String clauseJson (const char* replacedKey = nullptr, const char* replacement = nullptr)
{
    // The unchanged parts together describe the same-key clause, so a test that replaces one part
    // knows that the others are valid.
    const std::pair<const char*, const char*> parts[] {
        { "sourceMode", R"({"kind": "any"})" },
        { "destinationMode", R"({"kind": "same-as-source"})" },
        { "sourceRoots", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]" },
        { "destinationRoots", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]" },
        { "tonicRelation", R"("same-as-source")" },
        { "tonicAmount", "0" },
    };

    juce::StringArray members;

    for (const auto& [key, value] : parts)
    {
        // One side is made a juce::String so that the characters are compared; two plain char
        // pointers would compare addresses.
        if (replacedKey != nullptr && juce::String (key) == replacedKey)
        {
            // With a null replacement the member is left out altogether, which is how the tests
            // produce a clause without a destination mode or tonic relation.
            if (replacement != nullptr)
                members.add ("\"" + juce::String (key) + "\": " + replacement);
        }
        else
        {
            members.add ("\"" + juce::String (key) + "\": " + value);
        }
    }

    return "{" + members.joinIntoString (", ") + "}";
}
} // namespace

TEST (KeywiseRelationKeySpace, PairIndexesAndModeNames)
{
    struct Case
    {
        int sourceRoot, sourceMode, destinationRoot, destinationMode, expected;
    };
    // A key's state is mode x 12 + root, and a pair is source state x 72 + destination state. C
    // aeolian is 1 x 12 + 3 = 15 and D dorian is 4 x 12 + 5 = 53, so their pair is 15 x 72 + 53 =
    // 1133. A root outside 0 to 11 or a mode outside the six gives -1 instead of an index that
    // would land on another pair.
    const Case cases[] {
        { 0, ionian, 0, ionian, 0 },
        { 11, phrygian, 11, phrygian, 5183 },
        { 3, aeolian, 5, dorian, 1133 },
        { 0, ionian, 1, ionian, 1 },
        { 0, aeolian, 0, ionian, 12 * 72 },
        { 0, locrian, 0, ionian, -1 },
        { 0, ionian, 0, locrian, -1 },
        { 12, ionian, 0, ionian, -1 },
        { 0, ionian, 12, ionian, -1 },
        { -1, ionian, 0, ionian, -1 },
        { 0, -1, 0, ionian, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (statePairIndex (c.sourceRoot, c.sourceMode, c.destinationRoot, c.destinationMode), c.expected)
            << c.sourceRoot << "/" << c.sourceMode << " -> " << c.destinationRoot << "/" << c.destinationMode;

    // Positions and mode values coincide for the six modes. Mode sets and mask rows are laid out
    // by these numbers, so renumbering the modes would change the meaning of stored masks.
    for (int index = 0; index < 6; ++index)
    {
        EXPECT_EQ (relationModeAt (index), index);
        EXPECT_EQ (relationModeIndex (index), index);
    }

    // One step past either end gives -1, and so does the reverse lookup for a mode without a
    // position.
    EXPECT_EQ (relationModeAt (6), -1);
    EXPECT_EQ (relationModeAt (-1), -1);
    EXPECT_EQ (relationModeIndex (locrian), -1);

    const std::pair<const char*, int> words[] { { "ionian", ionian }, { "aeolian", aeolian }, { "lydian", lydian }, { "mixolydian", mixolydian }, { "dorian", dorian }, { "phrygian", phrygian } };

    for (const auto& [word, mode] : words)
        EXPECT_EQ (parseRelationModeName (word), std::optional<int32_t> (mode)) << word;

    // Names must match exactly: capitals, a leading space and the everyday name "major" are
    // refused, not converted.
    for (const char* rejected : { "locrian", "Ionian", "", "major", " dorian" })
        EXPECT_FALSE (parseRelationModeName (rejected).has_value()) << rejected;
}

TEST (KeywiseModeSelector, RelativeStepsAlongTheModeWheel)
{
    struct Case
    {
        int step;
        bool wrap;
        int sourceMode, destinationMode;
        bool accepted;
    };
    // The cases fix the wheel as ionian, dorian, phrygian, lydian, mixolydian, aeolian. With wrap,
    // step 5 from dorian goes from place 1 to 6, which is place 0, ionian. Without wrap, step -1
    // from ionian leaves the wheel and matches nothing. Locrian has no place, so it fails both as
    // source and as destination.
    const Case cases[] {
        { 1, false, ionian, dorian, true },
        { 1, false, mixolydian, aeolian, true },
        { 1, false, dorian, phrygian, true },
        { 1, false, ionian, ionian, false },
        { 1, false, aeolian, ionian, false },
        { 1, false, aeolian, dorian, false },
        { 1, true, aeolian, ionian, true },
        { 1, true, aeolian, locrian, false },
        { -1, true, ionian, aeolian, true },
        { -1, false, ionian, aeolian, false },
        { -2, false, phrygian, ionian, true },
        { 0, false, lydian, lydian, true },
        { 0, false, lydian, ionian, false },
        { 5, true, dorian, ionian, true },
        { 1, true, locrian, ionian, false },
    };

    for (const auto& c : cases)
    {
        KeywiseModeSelector selector;
        selector.kind = KeywiseModeSelector::relativeToSource;
        selector.step = c.step;
        selector.wrap = c.wrap;
        EXPECT_EQ (selector.matches (c.sourceMode, c.destinationMode, false), c.accepted)
            << "step " << c.step << (c.wrap ? " wrap " : " ") << c.sourceMode << " -> " << c.destinationMode;

        // Only the destination may refer to the source.
        EXPECT_FALSE (selector.matches (c.sourceMode, c.destinationMode, true));
    }

    // The last argument says whether the selector judges the source. There is no earlier mode to
    // compare with on that side, so even equal modes are refused.
    KeywiseModeSelector same;
    same.kind = KeywiseModeSelector::sameAsSource;
    EXPECT_TRUE (same.matches (dorian, dorian, false));
    EXPECT_FALSE (same.matches (dorian, dorian, true));

    // A set tests just one of the two modes, chosen by the last argument. In the third check
    // dorian is in the set but is the source, while the judged destination, ionian, is not.
    KeywiseModeSelector modeSet;
    modeSet.kind = KeywiseModeSelector::set;
    modeSet.modes = (1 << dorian) | (1 << aeolian);
    EXPECT_TRUE (modeSet.matches (ionian, dorian, false));
    EXPECT_TRUE (modeSet.matches (aeolian, ionian, true));
    EXPECT_FALSE (modeSet.matches (dorian, ionian, false));
    EXPECT_FALSE (modeSet.matches (ionian, locrian, false));
}

TEST (KeywiseRelationClause, TonicRelations)
{
    struct Case
    {
        int32_t relation, amount;
        int sourceRoot, sourceMode, destinationRoot, destinationMode;
        bool accepted;
    };
    // Roots count semitones up from A, and one step clockwise adds a fifth, 7 semitones. A move of
    // -1 from A gives -7, which is 5 modulo 12, so D. Eleven steps give 77, also 5 modulo 12,
    // which is why 11 and -1 accept the same pairs.
    const Case cases[] {
        { KeywiseTonicRelation::circleMove, -1, 0, ionian, 5, ionian, true },  // A -> D
        { KeywiseTonicRelation::circleMove, -1, 10, ionian, 3, ionian, true }, // G -> C
        { KeywiseTonicRelation::circleMove, -1, 0, ionian, 7, ionian, false }, // A -> E is clockwise
        { KeywiseTonicRelation::circleMove, 1, 0, ionian, 7, ionian, true },
        { KeywiseTonicRelation::circleMove, 11, 0, ionian, 5, ionian, true }, // 11 and -1 are one move
        { KeywiseTonicRelation::chromaticInterval, 6, 3, ionian, 9, ionian, true },
        { KeywiseTonicRelation::chromaticInterval, -1, 0, ionian, 11, ionian, true },
        { KeywiseTonicRelation::chromaticInterval, 1, 0, ionian, 11, ionian, false },
        { KeywiseTonicRelation::parentCircleMove, 0, 0, aeolian, 3, ionian, true },     // A aeolian -> C ionian
        { KeywiseTonicRelation::parentCircleMove, 0, 5, dorian, 10, mixolydian, true }, // D dorian -> G mixolydian
        { KeywiseTonicRelation::parentCircleMove, 0, 3, ionian, 7, aeolian, false },
        { KeywiseTonicRelation::parentCircleMove, 1, 3, ionian, 7, aeolian, true }, // C ionian -> E aeolian (parent G)
        { KeywiseTonicRelation::sameAsSource, 0, 4, ionian, 4, ionian, true },
        { KeywiseTonicRelation::sameAsSource, 0, 4, ionian, 5, ionian, false },
        { KeywiseTonicRelation::any, 0, 4, ionian, 9, ionian, true },
    };

    // The parent-key cases compare the ionian tonic that shares each key's notes. A aeolian, D
    // dorian and G mixolydian all have parent C, so moving between them or to C ionian is a move
    // of 0. E aeolian has parent G, root (3 + 7) modulo 12 = 10, so from C ionian it matches 1 and
    // not 0.
    for (const auto& c : cases)
    {
        // Default modes and roots accept every key of the space, so the tonic relation alone
        // decides the result.
        KeywiseRelationClause clause;
        clause.tonicRelation = c.relation;
        clause.tonicAmount = c.amount;
        EXPECT_EQ (clause.matches (c.sourceRoot, c.sourceMode, c.destinationRoot, c.destinationMode), c.accepted)
            << "relation " << c.relation << " amount " << c.amount << ": " << c.sourceRoot << "/" << c.sourceMode
            << " -> " << c.destinationRoot << "/" << c.destinationMode;
    }

    // Equal meanings give equal masks.
    EXPECT_EQ (ruleWithClause (tonicClause (KeywiseTonicRelation::circleMove, 0)).mask,
               ruleWithClause (tonicClause (KeywiseTonicRelation::sameAsSource, 0)).mask);
    // Six semitones up and six down reach the same root modulo 12, so the sign makes no difference
    // to the mask.
    EXPECT_EQ (ruleWithClause (tonicClause (KeywiseTonicRelation::chromaticInterval, 6)).mask,
               ruleWithClause (tonicClause (KeywiseTonicRelation::chromaticInterval, -6)).mask);
    // Each of the 72 keys is paired with itself and nothing else.
    EXPECT_EQ (ruleWithClause (tonicClause (KeywiseTonicRelation::circleMove, 0)).acceptedPairs.size(), 72u);
}

TEST (KeywiseRelationClause, RootSetsAndKeysOutsideTheSpace)
{
    KeywiseRelationClause clause;
    // Bits 0 and 3 stand for A and C as the allowed source tonics; D, root 5, is the single
    // destination.
    clause.sourceRoots = (1 << 0) | (1 << 3);
    clause.destinationRoots = 1 << 5;

    EXPECT_TRUE (clause.matches (3, ionian, 5, phrygian));
    EXPECT_FALSE (clause.matches (4, ionian, 5, phrygian));
    EXPECT_FALSE (clause.matches (3, ionian, 6, phrygian));
    // The clause's selectors accept any mode, and still locrian and root 12 fail: a clause can't
    // match a key outside the 72.
    EXPECT_FALSE (clause.matches (3, locrian, 5, phrygian));
    EXPECT_FALSE (clause.matches (3, ionian, 12, phrygian));

    // Only 2 source roots × 6 modes × 1 destination root × 6 modes.
    EXPECT_EQ (ruleWithClause (clause).acceptedPairs.size(), 72u);
}

TEST (KeywiseRelationRule, MaskText)
{
    struct Case
    {
        std::initializer_list<int> pairs;
        juce::String text;
    };
    // Each digit holds four pairs, the lowest pair in the lowest bit. Pair 5 is bit 1 of digit 1,
    // so the text starts with 02; pair 5183 is bit 3 of the last digit, which makes it 8. Pairs 0
    // to 4 fill the first digit and start the second, giving f1.
    const Case cases[] {
        { {}, repeated ("0", 1296) },
        { { 0 }, "1" + repeated ("0", 1295) },
        { { 5 }, "02" + repeated ("0", 1294) },
        { { 5183 }, repeated ("0", 1295) + "8" },
        { { 0, 1, 2, 3, 4 }, "f1" + repeated ("0", 1294) },
    };

    for (const auto& c : cases)
    {
        const auto rule = ruleWithPairs (c.pairs);
        EXPECT_EQ (rule.maskToHex(), c.text);

        KeywiseRelationRule read;
        ASSERT_TRUE (read.setMaskFromHex (c.text));
        EXPECT_TRUE (read.maskDefined);
        EXPECT_EQ (read.mask, rule.mask);
        // The list holds pair indexes in ascending order, and the largest, 5183, fits the 16-bit
        // type.
        EXPECT_EQ (read.acceptedPairs, std::vector<int16_t> (c.pairs.begin(), c.pairs.end()));
    }

    // Reading accepts capitals, though maskToHex writes small letters.
    KeywiseRelationRule upperCase;
    ASSERT_TRUE (upperCase.setMaskFromHex ("F" + repeated ("0", 1295)));
    EXPECT_EQ (upperCase.acceptedPairs, (std::vector<int16_t> { 0, 1, 2, 3 }));

    auto original = ruleWithClause (tonicClause (KeywiseTonicRelation::sameAsSource, 0));
    const auto before = original;

    // The first two texts are one digit short and one too long. The others have the full 1296
    // characters with one that isn't a hex digit, so they are refused for their content, not their
    // length.
    for (const auto& refused : { repeated ("0", 1295), repeated ("0", 1297), "g" + repeated ("0", 1295),
                                 repeated ("0", 1295) + " ", repeated ("0", 1295) + "-" })
    {
        EXPECT_FALSE (original.setMaskFromHex (refused)) << refused.length();
        EXPECT_EQ (original, before);
        EXPECT_FALSE (original.maskDefined);
        // Checked apart from the whole-rule comparison above, because rule equality leaves the
        // pair list out.
        EXPECT_EQ (original.acceptedPairs, before.acceptedPairs);
    }

    // A valid text turns a clause rule into a mask rule.
    ASSERT_TRUE (original.setMaskFromHex ("1" + repeated ("0", 1295)));
    // The clauses have to go, since they no longer describe the pairs that the mask accepts.
    EXPECT_TRUE (original.clauses.empty());
    EXPECT_EQ (original.acceptedPairs, (std::vector<int16_t> { 0 }));
}

TEST (KeywiseRelationRule, TestPairsAndEquality)
{
    auto rule = ruleWithClause (tonicClause (KeywiseTonicRelation::sameAsSource, 0));
    // Adding pairs goes beyond what the clause says, so the rule becomes a mask rule and its
    // clauses are dropped.
    rule.addTestPairs();
    EXPECT_TRUE (rule.maskDefined);
    EXPECT_TRUE (rule.clauses.empty());
    // The 72 same-key pairs stay and the twelve dorian -> aeolian pairs join them.
    EXPECT_EQ (rule.acceptedPairs.size(), 84u);
    EXPECT_TRUE (rule.mask.test ((size_t) statePairIndex (7, dorian, 7, aeolian)));

    // The rebuild of a mask rule keeps its mask.
    const auto mask = rule.mask;
    // The rule has no clauses left to derive a mask from, so a rebuild that ignored maskDefined
    // would lose all 84 pairs.
    rule.rebuildMask();
    EXPECT_EQ (rule.mask, mask);

    // Ignored fields count: same pairs, different rules.
    auto a = ruleWithClause (tonicClause (KeywiseTonicRelation::sameAsSource, 0));
    auto b = a;
    // The source selector is of the "any" kind and doesn't use its step, so the masks agree while
    // the rules differ.
    b.clauses[0].source.step = 3;
    b.rebuildMask();
    EXPECT_EQ (a.mask, b.mask);
    EXPECT_NE (a, b);

    // The accepted-pair list is not compared: it follows from the mask.
    b = a;
    b.acceptedPairs.clear();
    EXPECT_EQ (a, b);
}

TEST (KeywiseRelationRule, JsonRoundTrip)
{
    // Source and destination get different kinds and different roots, so a writer or reader that
    // swapped the two sides would be noticed.
    KeywiseRelationClause clause;
    clause.source.kind = KeywiseModeSelector::set;
    clause.source.modes = (1 << aeolian) | (1 << dorian);
    clause.destination.kind = KeywiseModeSelector::relativeToSource;
    clause.destination.step = -2;
    clause.destination.wrap = true;
    clause.sourceRoots = (1 << 0) | (1 << 11);
    clause.destinationRoots = 1 << 4;
    clause.tonicRelation = KeywiseTonicRelation::parentCircleMove;
    clause.tonicAmount = -3;

    auto rule = ruleWithClause (clause);
    // The outer spaces have to survive: the reader trims the ID and name but not the description.
    rule.description = " kept as written ";
    rule.enabled = false;

    const auto json = writeRelationRule (rule);
    EXPECT_EQ (json["definition"].toString(), "clauses");
    // Modes are written in mode-wheel order, dorian before aeolian, whatever the order of their
    // bits in the set.
    EXPECT_EQ (PluginJson::toString (json["clauses"][0]["sourceMode"], true), R"({"kind": "set", "modes": ["dorian", "aeolian"]})");
    EXPECT_EQ (PluginJson::toString (json["clauses"][0]["sourceRoots"], true), "[0, 11]");

    KeywiseRelationRule read;
    juce::String error;
    ASSERT_TRUE (readRelationRule (json, read, error)) << error;
    EXPECT_EQ (read, rule);
    EXPECT_TRUE (error.isEmpty());

    auto maskRule = ruleWithPairs ({ 3, 4000 });
    maskRule.id = "mask";
    maskRule.name = "Mask";
    const auto maskJson = writeRelationRule (maskRule);
    // A mask rule is written without a clause list, and an empty description is left out as well.
    EXPECT_FALSE (maskJson.hasProperty ("clauses"));
    EXPECT_FALSE (maskJson.hasProperty ("description"));
    // The target still holds the clause rule read above, so equality also proves that its clauses
    // and description don't linger.
    ASSERT_TRUE (readRelationRule (maskJson, read, error)) << error;
    EXPECT_EQ (read, maskRule);
}

TEST (KeywiseRelationRule, ReaderSentences)
{
    // The pairs of a key with itself lie 73 apart, so a digit never has more than one bit set and
    // this text has no letters. The upper-case test therefore needs a second mask.
    const auto mask = ruleWithClause (tonicClause (KeywiseTonicRelation::sameAsSource, 0)).maskToHex();
    // Any tonic with the mode kept: runs of twelve set bits, so the text has letters to re-case.
    const auto anyTonicMask = ruleWithClause (tonicClause (KeywiseTonicRelation::any, 0)).maskToHex();
    // The replacement is raw JSON, so a string value has to bring its own quotes.
    const auto anyTonicClause = clauseJson ("tonicRelation", R"("any")");
    // Wraps clauses and mask text in an otherwise valid rule, so that the refusal can come only
    // from the clauses or from the mask.
    const auto withClauses = [&] (const juce::String& clauses, const juce::String& maskText) {
        return R"({"id": "r", "name": "R", "enabled": true, "definition": "clauses", "mask": ")" + maskText
               + R"(", "clauses": )" + clauses + "}";
    };

    struct Case
    {
        juce::String json;
        const char* sentence;
    };
    // The expected sentences also fix the order of checks. A blank ID is reported ahead of the
    // short mask "0", and a faulty clause ahead of a mask that may not fit. For a clause rule the
    // mask text must equal the derived one character by character, so capitals and an empty text
    // count as a mismatch, not as an invalid mask.
    const Case cases[] {
        { "[1]", "Transition profile contains an invalid relation rule" },
        { R"({"id": "  ", "name": "R", "definition": "mask", "mask": "0"})", "Transition profile contains a relation rule without an ID or name" },
        { R"({"id": "r", "definition": "mask", "mask": "0"})", "Transition profile contains a relation rule without an ID or name" },
        { R"({"id": "r", "name": "R", "definition": "mask", "mask": ")" + repeated ("0", 1295) + "\"}", "Transition profile contains an invalid relation-rule mask" },
        { R"({"id": "r", "name": "R", "definition": "Mask", "mask": ")" + mask + "\"}", "Transition profile contains an unknown relation-rule definition" },
        { R"({"id": "r", "name": "R", "mask": ")" + mask + "\"}", "Transition profile contains an unknown relation-rule definition" },
        { withClauses ("[]", mask), "Transition profile contains a declarative relation rule without clauses" },
        { withClauses ("{}", mask), "Transition profile contains a declarative relation rule without clauses" },
        { withClauses ("[" + anyTonicClause + "]", anyTonicMask.toUpperCase()), "Transition profile contains a relation-rule mask that does not match its clauses" },
        { withClauses ("[" + anyTonicClause + "]", ""), "Transition profile contains a relation-rule mask that does not match its clauses" },
        { withClauses ("[" + clauseJson() + "]", repeated ("0", 1296)), "Transition profile contains a relation-rule mask that does not match its clauses" },
        { withClauses ("[" + clauseJson() + ", 3]", mask), "Transition profile contains an invalid relation-rule clause" },
        { withClauses ("[" + clauseJson ("sourceMode", R"({"kind": "same-as-source"})") + "]", mask), "Transition profile contains an invalid mode selector" },
        { withClauses ("[" + clauseJson ("sourceMode", R"({"kind": "relative-to-source", "order": "mode-wheel", "step": 1})") + "]", mask), "Transition profile contains an invalid mode selector" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "Any"})") + "]", mask), "Transition profile contains an invalid mode selector" },
        { withClauses ("[" + clauseJson ("destinationMode", nullptr) + "]", mask), "Transition profile contains an invalid mode selector" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "set"})") + "]", mask), "Transition profile contains a mode set without modes" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "set", "modes": ["ionian", "locrian"]})") + "]", mask), "Transition profile contains an unknown mode" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "set", "modes": []})") + "]", mask), "Transition profile contains an empty mode set" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "relative-to-source", "order": "brightness", "step": 1})") + "]", mask), "Transition profile contains an unknown relative-mode order" },
        { withClauses ("[" + clauseJson ("destinationMode", R"({"kind": "relative-to-source", "order": "mode-wheel", "step": 6})") + "]", mask), "Transition profile contains a relative-mode step outside the supported range" },
        { withClauses ("[" + clauseJson ("sourceRoots", "3") + "]", mask), "Transition profile contains an invalid tonic set" },
        { withClauses ("[" + clauseJson ("destinationRoots", "[]") + "]", mask), "Transition profile contains an empty tonic set" },
        { withClauses ("[" + clauseJson ("destinationRoots", "[0, 12]") + "]", mask), "Transition profile contains an unsupported tonic" },
        { withClauses ("[" + clauseJson ("tonicRelation", nullptr) + "]", mask), "Transition profile contains an unknown tonic relation" },
        { withClauses ("[" + clauseJson ("tonicRelation", R"("Same-As-Source")") + "]", mask), "Transition profile contains an unknown tonic relation" },
        { withClauses ("[" + clauseJson ("tonicAmount", "-12") + "]", mask), "Transition profile contains a tonic-relation amount outside the supported range" },
    };

    for (const auto& c : cases)
    {
        // Pair 7 gives the target recognisable content, so the last check would notice a reader
        // that cleared or half filled it before refusing.
        auto rule = ruleWithPairs ({ 7 });
        const auto before = rule;
        juce::String error;
        EXPECT_FALSE (readRelationRule (juce::JSON::parse (c.json), rule, error)) << c.json;
        EXPECT_EQ (error, c.sentence) << c.json;
        EXPECT_EQ (rule, before);
    }
}

TEST (KeywiseRelationRule, ReaderDefaultsAndForgivenFields)
{
    // No "enabled": disabled. A mask rule's clauses are ignored; its mask may be upper case.
    const auto json = R"({"id": " r ", "name": " R ", "description": " d ", "definition": "mask", "mask": ")"
                      + repeated ("0", 1295) + R"(F", "clauses": 7})";
    KeywiseRelationRule rule;
    juce::String error;
    ASSERT_TRUE (readRelationRule (juce::JSON::parse (json), rule, error)) << error;
    EXPECT_FALSE (rule.enabled);
    // Surrounding spaces are cut from the ID and name, so a name of spaces alone counts as
    // missing.
    EXPECT_EQ (rule.id, "r");
    EXPECT_EQ (rule.name, "R");
    EXPECT_EQ (rule.description, " d ");
    // The final digit, number 1295, covers pairs 5180 to 5183, and F sets all four.
    EXPECT_EQ (rule.acceptedPairs, (std::vector<int16_t> { 5180, 5181, 5182, 5183 }));

    // Repeated modes and roots are harmless; selectors that are not sets read back with all modes.
    KeywiseRelationClause clause;
    // Cleared beforehand, so finding all modes afterwards shows that the reader wrote them and
    // didn't just leave the default in place.
    clause.destination.modes = 0;
    ASSERT_TRUE (readRelationClause (parse (R"({"sourceMode": {"kind": "set", "modes": ["dorian", "dorian"]},
                                                 "destinationMode": {"kind": "any"},
                                                 "sourceRoots": [2, 2], "destinationRoots": [0],
                                                 "tonicRelation": "any"})"),
                                     clause, error))
        << error;
    EXPECT_EQ (clause.source.modes, 1 << dorian);
    EXPECT_EQ (clause.destination.modes, KeywiseModeSelector::allModes);
    EXPECT_EQ (clause.sourceRoots, 1 << 2);
    // The JSON has no tonic amount, which reads as 0 and is not an error.
    EXPECT_EQ (clause.tonicAmount, 0);
}
