/*
 * Holds the appearance, the tooltip timing and the column layouts in memory and moves them to and
 * from the properties file. The setters first bring a value into range where it has one, then
 * compare it with the held value, and call markChanged only for a real difference. The destructor
 * saves only after loadGlobalSettings has run.
 */
#include "KeywiseGlobals.h"

namespace
{
const char* const tooltipDelayKey = "tooltipDelayMilliseconds";
const char* const restartTooltipDelayKey = "restartTooltipDelay";
const char* const columnsKeyPrefix = "columns.";

bool operator!= (const KeywiseAppearance::Settings& a, const KeywiseAppearance::Settings& b)
{
    return a.mode != b.mode || a.modeStored != b.modeStored || a.setupVersion != b.setupVersion;
}
} // namespace

const juce::StringArray KeywiseGlobals::columnTables { "library", "mix", "gems" };

KeywiseGlobals::~KeywiseGlobals()
{
    // An object that was never loaded holds only defaults, which must not replace the user's
    // settings. The call belongs here because virtual calls made from the base destructor no
    // longer reach this class's save.
    if (loaded)
        saveChangesOnClose();
}

void KeywiseGlobals::loadGlobalSettings()
{
    PluginGlobals::load();
    loaded = true;
}

void KeywiseGlobals::load (juce::PropertiesFile& file)
{
    KeywiseAppearance::loadSettings (appearance, file);
    // A stored 200 becomes 500, 5000 becomes 3000, and a missing value gives 1500.
    tooltipDelayMilliseconds = juce::jlimit (minimumTooltipDelayMilliseconds, maximumTooltipDelayMilliseconds,
                                             file.getIntValue (tooltipDelayKey, defaultTooltipDelayMilliseconds));
    restartTooltipDelay = file.getBoolValue (restartTooltipDelayKey, false);

    // A table without a stored layout still gets its key, with empty text, so save and
    // resetToDefaults, which go by the keys, cover it.
    for (auto& table : columnTables)
        columnLayouts.set (table, file.getValue (columnsKeyPrefix + table));
}

void KeywiseGlobals::save (juce::PropertiesFile& file)
{
    KeywiseAppearance::saveSettings (appearance, file);
    file.setValue (tooltipDelayKey, tooltipDelayMilliseconds);
    file.setValue (restartTooltipDelayKey, restartTooltipDelay);

    for (auto& table : columnLayouts.getAllKeys())
        file.setValue (columnsKeyPrefix + table, columnLayouts[table]);
}

void KeywiseGlobals::resetToDefaults()
{
    KeywiseAppearance::reset (appearance);

    // The layouts are emptied but their keys stay, so the next save overwrites the old texts in
    // the file.
    for (auto& table : columnLayouts.getAllKeys())
        columnLayouts.set (table, {});

    tooltipDelayMilliseconds = defaultTooltipDelayMilliseconds;
    restartTooltipDelay = false;
    markChanged();
}

//==============================================================================
void KeywiseGlobals::setAppearance (const KeywiseAppearance::Settings& newAppearance)
{
    // Limited before the comparison: -1 against a held 0 is then no change.
    auto limited = newAppearance;
    limited.setupVersion = std::max (0, limited.setupVersion);

    if (limited != appearance)
    {
        appearance = limited;
        markChanged();
    }
}

void KeywiseGlobals::setTooltipDelayMilliseconds (int milliseconds)
{
    const auto limited = juce::jlimit (minimumTooltipDelayMilliseconds, maximumTooltipDelayMilliseconds, milliseconds);

    if (limited != tooltipDelayMilliseconds)
    {
        tooltipDelayMilliseconds = limited;
        markChanged();
    }
}

void KeywiseGlobals::setRestartTooltipDelay (bool shouldRestart)
{
    if (shouldRestart != restartTooltipDelay)
    {
        restartTooltipDelay = shouldRestart;
        markChanged();
    }
}

juce::String KeywiseGlobals::getColumnLayout (const juce::String& table) const
{
    return columnLayouts[table];
}

void KeywiseGlobals::setColumnLayout (const juce::String& table, const juce::String& layout)
{
    // Reading a missing key also gives empty text, so containsKey is needed to record an empty
    // layout for a new table.
    if (! columnLayouts.containsKey (table) || columnLayouts[table] != layout)
    {
        columnLayouts.set (table, layout);
        markChanged();
    }
}
