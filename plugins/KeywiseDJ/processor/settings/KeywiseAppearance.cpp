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
        case dark:   return true;
        case system: return juce::Desktop::getInstance().isDarkModeActive();
        case light:
        default:     return false;
    }
}

Mode parseMode (const juce::String& text, Mode fallback)
{
    const auto word = text.trim().toLowerCase();

    if (word == "system") return system;
    if (word == "light")  return light;
    if (word == "dark")   return dark;
    return fallback;
}

juce::String toIdentifier (Mode mode)
{
    switch (mode)
    {
        case light: return "light";
        case dark:  return "dark";
        case system:
        default:    return "system";
    }
}

void loadSettings (Settings& settings, const juce::PropertySet& properties)
{
    const auto text = properties.getValue (modeKey).trim().toLowerCase();
    settings.modeStored = isIdentifier (text);
    settings.mode = parseMode (text, system);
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
        settings.mode = preferDark ? dark : light;
}

void completeSetup (Settings& settings)
{
    settings.modeStored = true;
    settings.setupVersion = currentSetupVersion;
}

void reset (Settings& settings)
{
    settings.mode = system;
    settings.modeStored = true;
    settings.setupVersion = 0;
}
} // namespace KeywiseAppearance
