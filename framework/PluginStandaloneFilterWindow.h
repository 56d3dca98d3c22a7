#pragma once

// The standalone application's main window: JUCE's standalone filter window, keeping its state in
// the framework's settings file and handing its close button to the application object.

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    PluginStandaloneFilterWindow (const juce::String& title, juce::PropertiesFile& settings);

    juce::TextButton* findOptionsButton();
    void saveProcessorState();

    // Resets processor, content and settings; the callback runs between stopping and rebuilding.
    juce::Result resetToDefaultState (std::function<juce::Result()> callback);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterWindow)
};
