#pragma once

#include "KeywiseMixSettings.h"

/** One named Mix settings preset: the planning settings of a Mix kept under a name, to be applied
    to other Mixes or handed to every new one. A preset never carries the Mix-specific candidate
    selection: its settings have no Library groups and use the source playlist. */
struct KeywiseMixSettingsPreset
{
    juce::String id;          // 32 lower-case hexadecimal digits for a new preset
    juce::String name;        // trimmed, unique in its catalogue ignoring case
    juce::String description; // trimmed, may be empty
    KeywiseMixSettings settings;
};

/** {"id", "name", "description" (only when not empty), "settings"}. */
juce::var writeMixSettingsPresetJson (const KeywiseMixSettingsPreset& preset);

/** Reads a preset object; on failure the sentence goes into error. */
bool readMixSettingsPresetJson (const juce::var& value, KeywiseMixSettingsPreset& preset, juce::String& error);

/** The settings object of a Mix document without its "groupIds" and "useSourcePlaylist". */
juce::var writeMixSettingsPresetSettings (const KeywiseMixSettings& settings);

/** Reads settings as the Mix document does, with no group ids and the source playlist on whatever
    the value holds; the value itself is not changed. */
bool readMixSettingsPresetSettings (const juce::var& value, KeywiseMixSettings& settings, juce::String& error);
