#pragma once

// The standalone application's main window: JUCE's standalone filter window with its own "Options"
// button and menu, keeping its state in the framework's settings file and handing its close button
// and the menu's reset to the application object.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    enum OptionsMenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4
    };

    // JUCE's window builds its holder itself: the holder works on the settings without owning them,
    // with no preferred device or setup, no channel constraints, and MIDI inputs left closed.
    PluginStandaloneFilterWindow (const juce::String& title,
                                  juce::Colour backgroundColour,
                                  juce::PropertiesFile& settings,
                                  std::function<void()> resetCallback,
                                  std::function<void()> closeCallback);

    juce::TextButton* findOptionsButton() { return &optionsButton; }
    void saveProcessorState();

    // Resets processor, content and settings; the callback runs between stopping and rebuilding.
    juce::Result resetToDefaultState (std::function<juce::Result()> callback);

    juce::PopupMenu createOptionsMenu() const;
    void handleOptionsMenuResult (int result);

    void closeButtonPressed() override;
    void resized() override;

private:
    juce::TextButton* findJuceOptionsButton();
    void placeOptionsButton (juce::Component& button);
    void showOptionsMenu();

    std::function<void()> resetCallback, closeCallback;
    juce::TextButton optionsButton { "Options" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterWindow)
};
