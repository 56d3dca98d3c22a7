/*
 * Holds the built-in relation rules as a constant table and turns a row into a full rule on
 * demand. A kind is split into a family, which fixes how the root moves, and a shape, which fixes
 * how the mode moves; the clauses are made from the shape, then each receives the family's tonic
 * part. Lookups scan the table by kind or by id. Profiles are assembled from finished rules, and
 * their pair table is rebuilt only once the last rule is in and its enabled flag is settled.
 */
#include "KeywiseBuiltInRelationRules.h"

namespace
{
using Kind = KeywiseRelationRuleKind;

// In built-in order.
constexpr KeywiseBuiltInRelationRule builtInRules[Kind::count] {
    { Kind::parallelIntervals, "parallel-intervals", "Parallel Intervals", true,
      "Moves the root +5 semitones while keeping the detected mode fixed." },
    { Kind::steadyHarmony, "steady-harmony", "Steady Harmony", true,
      "Keeps both the detected root and mode fixed." },
    { Kind::parallelProgression, "parallel-progression", "Parallel Progression", true,
      "Moves the root +5 semitones while advancing the mode one step; locrian is skipped on the wrap." },
    { Kind::steadyProgression, "steady-progression", "Steady Progression", true,
      "Keeps the root fixed while advancing the mode one step; locrian is skipped on the wrap." },
    { Kind::parallelBrightening, "parallel-brightening", "Parallel Brightening", true,
      "Moves the root +5 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping." },
    { Kind::steadyBrightening, "steady-brightening", "Steady Brightening", true,
      "Keeps the root fixed while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping." },
    { Kind::parallelDarkening, "parallel-darkening", "Parallel Darkening", true,
      "Moves the root +5 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping." },
    { Kind::steadyDarkening, "steady-darkening", "Steady Darkening", true,
      "Keeps the root fixed while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping." },
    { Kind::tritoneIntervals, "tritone-intervals", "Tritone Intervals", false,
      "Moves the root +6 semitones while keeping the detected mode fixed. Disabled in General Purpose until listening establishes reliability." },
    { Kind::tritoneProgression, "tritone-progression", "Tritone Progression", false,
      "Moves the root +6 semitones while advancing the mode one step; locrian is skipped on the wrap. Disabled in General Purpose until listening establishes reliability." },
    { Kind::tritoneBrightening, "tritone-brightening", "Tritone Brightening", false,
      "Moves the root +6 semitones while moving one step through phrygian, aeolian, dorian, Mixolydian, Ionian, and Lydian without wrapping. Disabled in General Purpose until listening establishes reliability." },
    { Kind::tritoneDarkening, "tritone-darkening", "Tritone Darkening", false,
      "Moves the root +6 semitones while moving one step through Lydian, Ionian, Mixolydian, dorian, aeolian, and phrygian without wrapping. Disabled in General Purpose until listening establishes reliability." },
};

// The brightness order, darkest first; brightening steps up it, darkening down, neither wraps.
constexpr int32_t brightnessOrder[] { KeywiseKeyMode::phrygian, KeywiseKeyMode::aeolian, KeywiseKeyMode::dorian,
                                      KeywiseKeyMode::mixolydian, KeywiseKeyMode::ionian, KeywiseKeyMode::lydian };

// The root's half of a kind. Three families times four shapes give the twelve kinds, so a new kind
// needs a case in familyOf as well as in shapeOf.
enum class Family
{
    parallel,
    steady,
    tritone
};
// The mode's half of a kind: kept, advanced one step with wrap, or stepped up or down
// brightnessOrder.
enum class Shape
{
    intervals,
    progression,
    brightening,
    darkening
};

Family familyOf (int32_t kind) noexcept
{
    switch (kind)
    {
        case Kind::parallelProgression:
        case Kind::parallelIntervals:
        case Kind::parallelBrightening:
        case Kind::parallelDarkening:
            return Family::parallel;

        case Kind::steadyProgression:
        case Kind::steadyHarmony:
        case Kind::steadyBrightening:
        case Kind::steadyDarkening:
            return Family::steady;

        // Stands for the four tritone kinds, so a kind left out of the cases above lands here too.
        // Numbers outside the table do not get this far: makeBuiltInRelationRule returns before it
        // calls makeClauses.
        default:
            return Family::tritone;
    }
}

Shape shapeOf (int32_t kind) noexcept
{
    switch (kind)
    {
        case Kind::parallelIntervals:
        case Kind::steadyHarmony:
        case Kind::tritoneIntervals:
            return Shape::intervals;

        case Kind::parallelProgression:
        case Kind::steadyProgression:
        case Kind::tritoneProgression:
            return Shape::progression;

        case Kind::steadyBrightening:
        case Kind::parallelBrightening:
        case Kind::tritoneBrightening:
            return Shape::brightening;

        // Stands for the three darkening kinds.
        default:
            return Shape::darkening;
    }
}

// Selects exactly one mode, as a set with a single bit at the mode's relation index: index 3 gives
// 1 << 3 = 8.
KeywiseModeSelector modeSetOf (int32_t mode)
{
    KeywiseModeSelector selector;
    selector.kind = KeywiseModeSelector::set;
    selector.modes = (uint8_t) (1u << relationModeIndex (mode));
    return selector;
}

// Writes only the tonic fields, so it can run after the mode selectors are filled without
// disturbing them.
void applyTonicPart (KeywiseRelationClause& clause, Family family)
{
    switch (family)
    {
        case Family::parallel: // one fifth counter-clockwise: 5 semitones up
            clause.tonicRelation = KeywiseTonicRelation::circleMove;
            clause.tonicAmount = -1;
            break;

        case Family::steady:
            clause.tonicRelation = KeywiseTonicRelation::sameAsSource;
            clause.tonicAmount = 0;
            break;

        // Six semitones up and six down reach the same root, so the sign carries no meaning here.
        case Family::tritone:
            clause.tonicRelation = KeywiseTonicRelation::chromaticInterval;
            clause.tonicAmount = 6;
            break;
    }
}

// Keeping or advancing the mode is relative to the source, so one clause covers every source mode.
// The brightness order is not expressible as such a step, so each neighbouring pair in it becomes
// a clause of its own.
std::vector<KeywiseRelationClause> makeClauses (int32_t kind)
{
    std::vector<KeywiseRelationClause> clauses;
    const auto shape = shapeOf (kind);

    if (shape == Shape::intervals || shape == Shape::progression)
    {
        KeywiseRelationClause clause;

        if (shape == Shape::intervals)
        {
            clause.destination.kind = KeywiseModeSelector::sameAsSource;
        }
        else
        {
            // Advances in the modes' own order, not in brightnessOrder; with wrap the last mode
            // has a destination too.
            clause.destination.kind = KeywiseModeSelector::relativeToSource;
            clause.destination.step = 1;
            clause.destination.wrap = true;
        }

        clauses.push_back (clause);
    }
    else
    {
        // Both walk the order from its dark end, so darkening starts with aeolian → phrygian.
        const bool brighter = shape == Shape::brightening;
        // Six modes have five neighbouring pairs, hence five clauses.
        const int stepCount = (int) std::size (brightnessOrder) - 1;

        for (int step = 0; step < stepCount; ++step)
        {
            KeywiseRelationClause clause;
            // Brightening runs from phrygian → aeolian at step 0 to ionian → lydian at step 4.
            // Lydian is never a source there, nor phrygian when darkening, and that is what keeps
            // the walk from wrapping.
            clause.source = modeSetOf (brightnessOrder[brighter ? step : step + 1]);
            clause.destination = modeSetOf (brightnessOrder[brighter ? step + 1 : step]);
            clauses.push_back (clause);
        }
    }

    for (auto& clause : clauses)
        applyTonicPart (clause, familyOf (kind));

    return clauses;
}
} // namespace

// Copies the row's texts and default flag, then derives the clauses from the kind alone.
KeywiseRelationRule makeBuiltInRelationRule (int32_t kind)
{
    KeywiseRelationRule rule;
    const auto* row = findBuiltInRelationRule (kind);

    if (row == nullptr)
        return rule;

    rule.id = row->id;
    rule.name = row->name;
    rule.description = row->description;
    rule.enabled = row->enabled;
    rule.clauses = makeClauses (kind);
    // Must follow the clauses, since the mask is built from them.
    rule.rebuildMask();
    return rule;
}

// Gives 1, 3, 0, 2, 5, 4, 6, 7, 8, 9, 10, 11: the order of the rows, not of the numbers.
std::vector<int32_t> getBuiltInRelationRuleKinds()
{
    std::vector<int32_t> kinds;

    for (const auto& row : builtInRules)
        kinds.push_back (row.kind);

    return kinds;
}

// Compares kinds instead of indexing, because a row's place differs from its kind: row 0 holds
// kind 1. The pointer leads into the constant table and stays valid for the whole run.
const KeywiseBuiltInRelationRule* findBuiltInRelationRule (int32_t kind) noexcept
{
    for (const auto& row : builtInRules)
        if (row.kind == kind)
            return &row;

    return nullptr;
}

juce::String builtInRelationRuleId (int32_t kind)
{
    const auto* row = findBuiltInRelationRule (kind);
    return row != nullptr ? juce::String (row->id) : juce::String();
}

// Only the id counts, so a built-in rule that was renamed or switched off is still recognised.
std::optional<int32_t> builtInRelationRuleKindForId (const KeywiseRelationRule& rule)
{
    for (const auto& row : builtInRules)
        if (rule.id == row.id)
            return row.kind;

    return std::nullopt;
}

// Returned by value, so a caller can switch or reorder rules without touching the shared static.
KeywiseTransitionProfile generalPurposeTransitionProfile()
{
    // Built once: every new Mix, settings record and planner request starts from a copy, and
    // rebuilding the twelve masks each time made a default Mix cost milliseconds.
    static const auto generalPurpose = [] {
        KeywiseTransitionProfile profile;

        for (const auto& row : builtInRules)
            profile.rules.push_back (makeBuiltInRelationRule (row.kind));

        profile.rebuildPairTable();
        return profile;
    }();

    return generalPurpose;
}

KeywiseTransitionProfile transitionProfileFromRuleKinds (const std::vector<int32_t>& kinds)
{
    KeywiseTransitionProfile profile;

    for (auto kind : kinds)
    {
        profile.rules.push_back (makeBuiltInRelationRule (kind));
        // Overrides the table's default, so a listed tritone rule takes part although General
        // Purpose leaves it off.
        profile.rules.back().enabled = true;
    }

    // Comes after the flags are set, so that the table reflects the rules as enabled.
    profile.rebuildPairTable();
    return profile;
}

// Steady Harmony supplies the clauses; identity and texts are then replaced, and the fresh Uuid
// keeps builtInRelationRuleKindForId from taking the new rule for a built-in one.
KeywiseRelationRule makeCustomRelationRule (const juce::String& name)
{
    auto rule = makeBuiltInRelationRule (Kind::steadyHarmony);
    rule.id = juce::Uuid().toString();
    rule.name = name;
    rule.description = {};
    rule.enabled = true;
    rule.maskDefined = false;
    return rule;
}
