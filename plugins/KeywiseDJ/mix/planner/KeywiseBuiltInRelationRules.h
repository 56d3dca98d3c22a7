#pragma once

#include "KeywiseTransitionProfile.h"

/** The twelve relation rules the program ships, the General Purpose profile that orders them, and
    the starting point of a new custom rule. Only General Purpose is built once and copied; every
    other call builds its rules anew.
*/

/** The kinds of built-in rule, 0..11; the number never changes, ids and presets hang on it. */
struct KeywiseRelationRuleKind
{
    enum Index : int32_t
    {
        parallelProgression = 0,
        parallelIntervals = 1,
        steadyProgression = 2,
        steadyHarmony = 3,
        steadyBrightening = 4,
        parallelBrightening = 5,
        parallelDarkening = 6,
        steadyDarkening = 7,
        tritoneIntervals = 8,
        tritoneProgression = 9,
        tritoneBrightening = 10,
        tritoneDarkening = 11
    };

    static constexpr int count = 12;
};

/** One row of the built-in rule table. */
struct KeywiseBuiltInRelationRule
{
    int32_t kind;
    const char* id;
    const char* name;
    bool enabled; // the rule's default, as General Purpose holds it
    const char* description;
};

/** The rule of that kind, mask rebuilt; a default-constructed rule for a kind outside 0..11. */
KeywiseRelationRule makeBuiltInRelationRule (int32_t kind);

/** The twelve kinds in built-in order, which is the General Purpose priority order. */
std::vector<int32_t> getBuiltInRelationRuleKinds();

/** The table row of the kind, or nullptr. */
const KeywiseBuiltInRelationRule* findBuiltInRelationRule (int32_t kind) noexcept;

/** The kind's id, or the empty text outside the table. */
juce::String builtInRelationRuleId (int32_t kind);

/** The kind whose id equals the rule's id exactly, or none. */
std::optional<int32_t> builtInRelationRuleKindForId (const KeywiseRelationRule& rule);

/** The twelve built-in rules in built-in order with their default flags, table rebuilt. */
KeywiseTransitionProfile generalPurposeTransitionProfile();

/** One built-in rule per listed kind, in list order, each enabled; table rebuilt. */
KeywiseTransitionProfile transitionProfileFromRuleKinds (const std::vector<int32_t>& kinds);

/** A new enabled rule that keeps root and mode, under a new random id and exactly the given name;
    the rule editor then changes its clauses. */
KeywiseRelationRule makeCustomRelationRule (const juce::String& name);
