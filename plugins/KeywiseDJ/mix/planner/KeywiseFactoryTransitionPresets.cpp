/*
 * Answers all questions about the factory presets from one constant table, so a preset's texts
 * live in one place. A number is looked up by scanning the rows, while an id first loses its
 * prefix and then has its key compared with each row's. Rule profiles are not in the table: they
 * are derived on demand from the General Purpose profile by changing which rules are enabled, and
 * matching a profile repeats that derivation row by row. Nothing is cached or modified, so the
 * functions can be called in any order.
 */
#include "KeywiseFactoryTransitionPresets.h"

namespace
{
// The texts point at string literals, so a row owns nothing and the whole table can be constexpr.
struct PresetRow
{
    KeywiseFactoryTransitionPreset number;
    const char* key;
    const char* name;
    const char* description;
};

// Used both to build and to parse ids, which keeps the two directions in step.
constexpr const char* factoryPrefix = "factory/";

// In listing order. Two keys differ from their names ("modal-ratchet", "relentless"): stored Mixes
// refer to presets by key, so keys never follow a rename.
constexpr PresetRow presetRows[factoryTransitionPresetCount] {
    { 0, "general-purpose", "General Purpose",
      "Prioritizes four core relationships, then Parallel and Steady Brightening, then Parallel and Steady Darkening, for the widest choice of compatible tracks." },
    { 2, "parallel-intervals", "Parallel Intervals",
      "Moves each destination root +5 semitones while keeping the detected mode fixed." },
    { 4, "steady-harmony", "Steady Harmony",
      "Keeps both the detected root and mode fixed." },
    { 1, "modal-ratchet", "Parallel Progression",
      "Moves each destination root +5 semitones while advancing one step through the wrapping six-mode wheel." },
    { 3, "relentless", "Steady Progression",
      "Keeps the root fixed while advancing one step through the wrapping six-mode wheel." },
    { 6, "parallel-brightening", "Parallel Brightening",
      "Moves each destination root +5 semitones while moving one non-wrapping step from phrygian toward Lydian through modal brightness order." },
    { 5, "steady-brightening", "Steady Brightening",
      "Keeps the root fixed while moving one non-wrapping step from phrygian toward Lydian through modal brightness order." },
    { 7, "parallel-darkening", "Parallel Darkening",
      "Moves each destination root +5 semitones while moving one non-wrapping step from Lydian toward phrygian through modal brightness order." },
    { 8, "steady-darkening", "Steady Darkening",
      "Keeps the root fixed while moving one non-wrapping step from Lydian toward phrygian through modal brightness order." },
    { 9, "tritone-intervals", "Tritone Intervals",
      "Moves each destination root +6 semitones while keeping the detected mode fixed. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
    { 10, "tritone-progression", "Tritone Progression",
      "Moves each destination root +6 semitones while advancing one step through the wrapping six-mode wheel. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
    { 11, "tritone-brightening", "Tritone Brightening",
      "Moves each destination root +6 semitones while moving one non-wrapping step from phrygian toward Lydian through modal brightness order. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
    { 12, "tritone-darkening", "Tritone Darkening",
      "Moves each destination root +6 semitones while moving one non-wrapping step from Lydian toward phrygian through modal brightness order. Opt in to audition tritone pairings; General Purpose leaves this rule disabled." },
};

// Scans instead of indexing because a row's place is not its number: index 1 holds preset 2. The
// pointer refers to the constant table and stays valid for the whole run.
const PresetRow* findPresetRow (KeywiseFactoryTransitionPreset preset) noexcept
{
    for (const auto& row : presetRows)
        if (row.number == preset)
            return &row;

    return nullptr;
}
} // namespace

std::vector<KeywiseFactoryTransitionPreset> getFactoryTransitionPresets()
{
    std::vector<KeywiseFactoryTransitionPreset> presets;

    for (const auto& row : presetRows)
        presets.push_back (row.number);

    return presets;
}

juce::String factoryTransitionPresetKey (KeywiseFactoryTransitionPreset preset)
{
    const auto* row = findPresetRow (preset);
    return row != nullptr ? juce::String (row->key) : juce::String();
}

juce::String factoryTransitionPresetName (KeywiseFactoryTransitionPreset preset)
{
    const auto* row = findPresetRow (preset);
    return row != nullptr ? juce::String (row->name) : juce::String();
}

juce::String factoryTransitionPresetDescription (KeywiseFactoryTransitionPreset preset)
{
    const auto* row = findPresetRow (preset);
    return row != nullptr ? juce::String (row->description) : juce::String();
}

juce::String factoryTransitionPresetId (KeywiseFactoryTransitionPreset preset)
{
    return factoryPrefix + factoryTransitionPresetKey (preset);
}

// The comparison is case-sensitive and covers the whole remainder, so a key with anything added to
// it finds no preset.
std::optional<KeywiseFactoryTransitionPreset> parseFactoryTransitionPresetId (const juce::String& id)
{
    if (! id.startsWith (factoryPrefix))
        return std::nullopt;

    // For "factory/steady-harmony" this drops the 8 characters of the prefix and leaves
    // "steady-harmony", which the loop resolves to preset 4.
    const auto key = id.substring ((int) std::strlen (factoryPrefix));

    for (const auto& row : presetRows)
        if (key == row.key)
            return row.number;

    return std::nullopt;
}

KeywiseTransitionProfile factoryTransitionProfile (KeywiseFactoryTransitionPreset preset)
{
    // Handled apart because preset 0 stands for no single rule: the subtraction below would give
    // kind -1.
    if (preset == 0)
        return generalPurposeTransitionProfile();

    if (preset < 1 || preset >= factoryTransitionPresetCount)
        return {};

    auto profile = generalPurposeTransitionProfile();
    // Preset numbers run one ahead of the rule kinds, so preset 4 keeps kind 3.
    const auto onlyId = builtInRelationRuleId (preset - 1);

    // Sets the flag of each rule in both directions, so a rule that General Purpose leaves
    // disabled is switched on when it is the chosen one.
    for (auto& rule : profile.rules)
        rule.enabled = rule.id == onlyId;

    // Has to follow the loop, because the table that came with the copy was made before the flags
    // changed.
    profile.rebuildPairTable();
    return profile;
}

// Builds a fresh profile for each row until one is equal, so a call costs up to thirteen profile
// constructions. A profile with edited rules that equals none of them gives no preset.
std::optional<KeywiseFactoryTransitionPreset> matchFactoryTransitionPreset (const KeywiseTransitionProfile& profile)
{
    for (const auto& row : presetRows)
        if (factoryTransitionProfile (row.number) == profile)
            return row.number;

    return std::nullopt;
}
