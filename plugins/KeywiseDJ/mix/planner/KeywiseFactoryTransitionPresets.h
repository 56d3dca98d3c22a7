#pragma once

#include "KeywiseBuiltInRelationRules.h"

/** The thirteen factory transition presets: General Purpose, and for each built-in rule General
    Purpose with only that rule enabled. They are never stored; a Mix names one as "factory/" + key
    and it is rebuilt from here whenever it is needed.
*/

/** A factory preset's number, 0..12; General Purpose is 0 and number n enables kind n − 1. */
using KeywiseFactoryTransitionPreset = int32_t;

inline constexpr int factoryTransitionPresetCount = 13;

/** The thirteen numbers in listing order, the order in which presets are listed and matched. */
std::vector<KeywiseFactoryTransitionPreset> getFactoryTransitionPresets();

/** The preset's key, name and description; the empty text outside 0..12. */
juce::String factoryTransitionPresetKey (KeywiseFactoryTransitionPreset preset);
juce::String factoryTransitionPresetName (KeywiseFactoryTransitionPreset preset);
juce::String factoryTransitionPresetDescription (KeywiseFactoryTransitionPreset preset);

/** "factory/" + key ("factory/" alone outside 0..12). */
juce::String factoryTransitionPresetId (KeywiseFactoryTransitionPreset preset);

/** The preset named by "factory/" + its key, exactly; none for anything else. */
std::optional<KeywiseFactoryTransitionPreset> parseFactoryTransitionPresetId (const juce::String& id);

/** General Purpose, or General Purpose with only the preset's rule enabled; an empty profile,
    which validation refuses, outside 0..12. */
KeywiseTransitionProfile factoryTransitionProfile (KeywiseFactoryTransitionPreset preset);

/** The first preset in listing order whose profile equals this one rule for rule, or none. */
std::optional<KeywiseFactoryTransitionPreset> matchFactoryTransitionPreset (const KeywiseTransitionProfile& profile);
