/*
 * Carries the appearance between the property set and plain values and resolves it to light or
 * dark. loadSettings comes first because it sets modeStored, which applyLegacyPreference then
 * consults. completeSetup and reset set that flag too, so the legacy preference has no effect
 * after either of them. Text that is unknown or missing ends as the system mode.
 */
#include "KeywiseAppearance.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KeywiseAppearance
{
namespace
{
const char* const modeKey = "appearanceMode";
const char* const setupVersionKey = "appearanceSetupVersion";

bool isIdentifier (const juce::String& text)
{
    return text == "system" || text == "light" || text == "dark";
}
} // namespace

bool isDark (const Settings& settings)
{
    switch (settings.mode)
    {
        case Mode::dark: return true;
        case Mode::system: return juce::Desktop::getInstance().isDarkModeActive();
        case Mode::light:
        default: return false;
    }
}

Mode parseMode (const juce::String& text, Mode fallback)
{
    const auto word = text.trim().toLowerCase();

    if (word == "system") return Mode::system;
    if (word == "light") return Mode::light;
    if (word == "dark") return Mode::dark;
    return fallback;
}

juce::String toIdentifier (Mode mode)
{
    switch (mode)
    {
        case Mode::light: return "light";
        case Mode::dark: return "dark";
        case Mode::system:
        default: return "system";
    }
}

void loadSettings (Settings& settings, const juce::PropertySet& properties)
{
    const auto text = properties.getValue (modeKey).trim().toLowerCase();
    // Tested on the text, not on the parsed mode: a missing value and "system" both parse to
    // Mode::system, but only the second is a choice.
    settings.modeStored = isIdentifier (text);
    settings.mode = parseMode (text, Mode::system);
    // A negative version in the file, such as -3, becomes 0 and so still needs setup.
    settings.setupVersion = std::max (0, properties.getIntValue (setupVersionKey, 0));
}

void saveSettings (const Settings& settings, juce::PropertySet& properties)
{
    properties.setValue (modeKey, toIdentifier (settings.mode));
    properties.setValue (setupVersionKey, settings.setupVersion);
}

bool needsSetup (const Settings& settings)
{
    return settings.setupVersion < currentSetupVersion;
}

void applyLegacyPreference (Settings& settings, bool preferDark)
{
    if (! settings.modeStored)
        settings.mode = preferDark ? Mode::dark : Mode::light;
}

void completeSetup (Settings& settings)
{
    settings.modeStored = true;
    settings.setupVersion = currentSetupVersion;
}

void reset (Settings& settings)
{
    settings.mode = Mode::system;
    settings.modeStored = true;
    // Version 0 lies below currentSetupVersion, so needsSetup is true again after a reset.
    settings.setupVersion = 0;
}
} // namespace KeywiseAppearance
