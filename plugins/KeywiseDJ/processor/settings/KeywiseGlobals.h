#pragma once

// This product's per-user settings in the shared global settings file: the appearance, the tooltip
// timing and the column layouts of the three track tables, beside the framework's interface scale.
// The processor loads them when it is made and saves them when it goes, if it changed any; the
// editor's pages read and change them on the message thread and save them as the user changes them.

#include "KeywiseAppearance.h"
#include "PluginGlobals.h"

class KeywiseGlobals : public PluginGlobals
{
public:
    static constexpr int defaultTooltipDelayMilliseconds = 1500;
    static constexpr int minimumTooltipDelayMilliseconds = 500;
    static constexpr int maximumTooltipDelayMilliseconds = 3000;

    // The tables whose column layouts are kept.
    static const juce::StringArray columnTables;

    KeywiseGlobals() = default;
    ~KeywiseGlobals() override;

    using PluginGlobals::load;
    using PluginGlobals::save;

    // Loads and marks the settings as loaded, which makes the destructor save them (when changed).
    void loadGlobalSettings();
    bool isLoaded() const noexcept { return loaded; }

    void resetToDefaults() override;

    const KeywiseAppearance::Settings& getAppearance() const noexcept { return appearance; }
    void setAppearance (const KeywiseAppearance::Settings& newAppearance);

    int getTooltipDelayMilliseconds() const noexcept { return tooltipDelayMilliseconds; }
    // Limited to 500..3000 ms.
    void setTooltipDelayMilliseconds (int milliseconds);
    bool getRestartTooltipDelay() const noexcept { return restartTooltipDelay; }
    void setRestartTooltipDelay (bool shouldRestart);

    // Table names are compared without regard to case; an unknown table has an empty layout.
    juce::String getColumnLayout (const juce::String& table) const;
    void setColumnLayout (const juce::String& table, const juce::String& layout);
    const juce::StringPairArray& getColumnLayouts() const noexcept { return columnLayouts; }

protected:
    void load (juce::PropertiesFile& file) override;
    void save (juce::PropertiesFile& file) override;

private:
    KeywiseAppearance::Settings appearance;
    juce::StringPairArray columnLayouts { true };
    int tooltipDelayMilliseconds = defaultTooltipDelayMilliseconds;
    bool restartTooltipDelay = false;
    bool loaded = false;
};
