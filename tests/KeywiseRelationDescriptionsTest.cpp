/*
 * Checks the exact wording that relation rules, clauses, mode selectors and root sets turn into.
 * Clauses are taken from the built-in rules or filled in by hand, passed to the describe functions
 * and compared with whole strings, so a changed space or capital letter fails a test. A rule with
 * clauses reads as its clause texts joined by OR, while a mask rule reads as a count of accepted
 * key transitions.
 */
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseRelationDescriptions.h"

#include <gtest/gtest.h>

namespace
{
using Kind = KeywiseRelationRuleKind;

// Texts in the tests use "->" for readability; the product writes U+2192 between the parts.
juce::String withArrow (const char* text)
{
    // The replacement covers each "->" in the text, which the joined rule descriptions need
    // because they hold one arrow per clause.
    return juce::String::fromUTF8 (text).replace ("->", juce::String::fromUTF8 ("\xe2\x86\x92"));
}

KeywiseModeSelector relative (int step, bool wrap)
{
    KeywiseModeSelector selector;
    selector.kind = KeywiseModeSelector::relativeToSource;
    selector.step = step;
    selector.wrap = wrap;
    return selector;
}

// Leaves modes and roots at their defaults, so the text before the tonic part stays "Any mode ->
// Any mode" and only the tonic wording varies.
KeywiseRelationClause tonicClause (int32_t relation, int32_t amount)
{
    KeywiseRelationClause clause;
    clause.tonicRelation = relation;
    clause.tonicAmount = amount;
    return clause;
}
} // namespace

TEST (KeywiseRelationDescriptions, BuiltInClauses)
{
    struct Case
    {
        int kind;
        // Index into the rule's clause list. Steady brightening, for example, has phrygian ->
        // aeolian at 0 and Ionian -> Lydian at 4.
        size_t clause;
        const char* text;
    };
    const Case cases[] {
        { Kind::steadyHarmony, 0, "Any mode -> same mode - same tonic" },
        { Kind::parallelIntervals, 0, "Any mode -> same mode - 1 fifth counter-clockwise" },
        { Kind::tritoneIntervals, 0, "Any mode -> same mode - chromatic +6 st" },
        { Kind::parallelProgression, 0, "Any mode -> mode-wheel step +1 (wrap) - 1 fifth counter-clockwise" },
        { Kind::steadyProgression, 0, "Any mode -> mode-wheel step +1 (wrap) - same tonic" },
        { Kind::steadyBrightening, 0, "phrygian -> aeolian - same tonic" },
        { Kind::steadyBrightening, 4, "Ionian -> Lydian - same tonic" },
        { Kind::parallelDarkening, 0, "aeolian -> phrygian - 1 fifth counter-clockwise" },
        { Kind::tritoneDarkening, 4, "Lydian -> Ionian - chromatic +6 st" },
    };

    for (const auto& c : cases)
    {
        const auto rule = makeBuiltInRelationRule (c.kind);
        // Stops the test before the index is used, since reading past the end of the clause list
        // would be undefined behaviour.
        ASSERT_LT (c.clause, rule.clauses.size());
        EXPECT_EQ (describeRelationClause (rule.clauses[c.clause]), withArrow (c.text)) << rule.id;
    }

    // Byte for byte, the arrow as E2 86 92.
    const auto text = describeRelationClause (makeBuiltInRelationRule (Kind::steadyHarmony).clauses[0]).toStdString();
    EXPECT_EQ (text, "Any mode \xe2\x86\x92 same mode - same tonic");

    // Clause order is part of the text: the five clauses appear in the order in which the rule
    // stores them.
    EXPECT_EQ (describeRelationRule (makeBuiltInRelationRule (Kind::steadyBrightening)),
               withArrow ("phrygian -> aeolian - same tonic OR aeolian -> dorian - same tonic OR "
                          "dorian -> Mixolydian - same tonic OR Mixolydian -> Ionian - same tonic OR "
                          "Ionian -> Lydian - same tonic"));
}

TEST (KeywiseRelationDescriptions, SelectorsRootsAndTonics)
{
    KeywiseRelationClause clause;
    clause.source.kind = KeywiseModeSelector::set;
    // One bit per mode value. The text lists modes in mode-wheel order, so dorian comes before
    // aeolian although its value is the higher one.
    clause.source.modes = (1 << KeywiseKeyMode::dorian) | (1 << KeywiseKeyMode::aeolian);
    clause.sourceRoots = (1 << 0) | (1 << 3);
    // Root bits count semitones up from A and are named from the lowest bit, so bits 1 and 11 read
    // Bb/Ab.
    clause.destinationRoots = (1 << 1) | (1 << 11);
    clause.tonicRelation = KeywiseTonicRelation::any;
    EXPECT_EQ (describeRelationClause (clause), withArrow ("A/C dorian/aeolian -> Bb/Ab Any mode - any tonic move"));

    // A set of all six modes accepts the same modes as the "any" kind but is still spelled out,
    // because the kind picks the wording, not the bits.
    KeywiseModeSelector allSix;
    allSix.kind = KeywiseModeSelector::set;
    allSix.modes = KeywiseModeSelector::allModes;

    KeywiseModeSelector same;
    same.kind = KeywiseModeSelector::sameAsSource;

    // A kind outside the known ones gives an empty text rather than a fallback wording.
    KeywiseModeSelector unknown;
    unknown.kind = 7;

    struct SelectorCase
    {
        KeywiseModeSelector selector;
        // Changes the wording of the same-as-source kind: "Source mode" on the source side, "same
        // mode" on the destination side.
        bool isSource;
        const char* text;
    };
    const SelectorCase selectorCases[] {
        { {}, true, "Any mode" },
        { allSix, false, "Ionian/dorian/phrygian/Lydian/Mixolydian/aeolian" },
        { same, true, "Source mode" },
        { same, false, "same mode" },
        { relative (-2, false), false, "mode-wheel step -2 (no wrap)" },
        { relative (0, true), false, "mode-wheel step +0 (wrap)" },
        { relative (3, false), false, "mode-wheel step +3 (no wrap)" },
        { unknown, false, "" },
    };

    for (const auto& c : selectorCases)
        EXPECT_EQ (describeModeSelector (c.selector, c.isSource), c.text) << c.text;

    // The full set needs no mention, as it restricts nothing. The empty set gives the same empty
    // text, so the two can't be told apart by their description.
    EXPECT_EQ (describeRootSet (KeywiseRelationClause::allRoots), "");
    EXPECT_EQ (describeRootSet (0), "");
    EXPECT_EQ (describeRootSet (0x0FFE), "Bb/B/C/Db/D/Eb/E/F/Gb/G/Ab");

    struct TonicCase
    {
        int32_t relation, amount;
        const char* text;
    };
    // Chromatic and parent-key amounts carry their sign, even +0, whereas a circle move turns its
    // sign into a direction, drops the plural for 1 and reads as "same tonic" for 0. The last two
    // named relations ignore the amount of 5, and the unknown relation 9 leaves the tonic part
    // empty.
    const TonicCase tonicCases[] {
        { KeywiseTonicRelation::chromaticInterval, -1, "chromatic -1 st" },
        { KeywiseTonicRelation::chromaticInterval, 0, "chromatic +0 st" },
        { KeywiseTonicRelation::circleMove, 2, "2 fifths clockwise" },
        { KeywiseTonicRelation::circleMove, 1, "1 fifth clockwise" },
        { KeywiseTonicRelation::circleMove, -1, "1 fifth counter-clockwise" },
        { KeywiseTonicRelation::circleMove, -4, "4 fifths counter-clockwise" },
        { KeywiseTonicRelation::circleMove, 0, "same tonic" },
        { KeywiseTonicRelation::parentCircleMove, 1, "parent key +1 fifths" },
        { KeywiseTonicRelation::parentCircleMove, -3, "parent key -3 fifths" },
        { KeywiseTonicRelation::sameAsSource, 5, "same tonic" },
        { KeywiseTonicRelation::any, 5, "any tonic move" },
        { 9, 0, "" },
    };

    for (const auto& c : tonicCases)
        EXPECT_EQ (describeRelationClause (tonicClause (c.relation, c.amount)), withArrow ("Any mode -> Any mode - ") + c.text) << c.text;
}

TEST (KeywiseRelationDescriptions, Rules)
{
    // Starts as a clause rule; a valid mask text replaces the clauses. The mask has 72 x 72 = 5184
    // bits, four to a hex digit, hence 1296 digits.
    auto maskRule = makeBuiltInRelationRule (Kind::steadyHarmony);
    ASSERT_TRUE (maskRule.setMaskFromHex (juce::String::repeatedString ("0", 1296)));
    EXPECT_EQ (describeRelationRule (maskRule), "Custom rule - 0 accepted key transitions");

    // 528 pairs: the pairs General Purpose owns.
    const auto generalPurpose = generalPurposeTransitionProfile();

    // A negative entry in the table means that no rule of the profile owns the pair.
    for (size_t pair = 0; pair < generalPurpose.pairToRule.size(); ++pair)
        maskRule.mask.set (pair, generalPurpose.pairToRule[pair] >= 0);

    // The bits were set directly, so the accepted-pair list still belongs to the old all-zero mask
    // until it is rebuilt.
    maskRule.rebuildAcceptedPairs();
    EXPECT_EQ (describeRelationRule (maskRule), "Custom rule - 528 accepted key transitions");

    // Has neither clauses nor a defined mask, which is worded differently from a mask rule that
    // accepts 0 transitions.
    KeywiseRelationRule empty;
    EXPECT_EQ (describeRelationRule (empty), "No directed state pairs");

    EXPECT_EQ (describeRelationRule (makeBuiltInRelationRule (Kind::parallelIntervals)),
               withArrow ("Any mode -> same mode - 1 fifth counter-clockwise"));
}
