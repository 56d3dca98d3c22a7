#pragma once

#include "KeywiseMixSettings.h"

/** The "settings" object of a Mix document, also the form in which the Mix settings preset
    catalogue stores its presets: every setting under its key, enumerations as their id texts. */
juce::var writeMixSettings (const KeywiseMixSettings& settings);

/** Reads key by key in a fixed order and stops at the first violation with its sentence (all begin
    "Mix document"); unknown keys are ignored. The settings are replaced as a whole on success and
    left untouched on failure. An invalid transition preset id is repaired, never refused. */
bool readMixSettings (const juce::var& value, KeywiseMixSettings& settings, juce::String& error);
