#pragma once

// The user's appearance (system, light or dark) as the global settings keep it, the rules by which
// the older single dark-mode preference is migrated, the first-run walkthrough is completed and the
// appearance is reset, and its resolution to light or dark. Plain values; no thread of its own.

#include <juce_data_structures/juce_data_structures.h>

namespace KeywiseAppearance
{
enum class Mode : int
{
    system = 0, // follows the operating system
    light = 1,
    dark = 2
};

// The walkthrough version a user must have completed; below it the welcome is offered.
constexpr int currentSetupVersion = 1;

struct Settings
{
    Mode mode = Mode::system;
    bool modeStored = false; // the mode is the user's choice; otherwise "preferDark" decides
    int setupVersion = 0;    // never negative
};

// Mode 0 asks the desktop (created on first use) for the operating system's setting.
bool isDark (const Settings& settings);

// Trimmed and lower-cased, compared exactly with the three identifiers; anything else gives the fallback.
Mode parseMode (const juce::String& text, Mode fallback);
juce::String toIdentifier (Mode mode);

// Reads "appearanceMode" and "appearanceSetupVersion": the mode counts as stored only when the text is
// one of the three identifiers.
void loadSettings (Settings& settings, const juce::PropertySet& properties);
// Writes the mode's identifier (also when it is not stored) and the setup version.
void saveSettings (const Settings& settings, juce::PropertySet& properties);

bool needsSetup (const Settings& settings);
// Without a stored mode, the legacy preference preselects Dark or Light; it stores nothing itself.
void applyLegacyPreference (Settings& settings, bool preferDark);
void completeSetup (Settings& settings);
void reset (Settings& settings);
} // namespace KeywiseAppearance
