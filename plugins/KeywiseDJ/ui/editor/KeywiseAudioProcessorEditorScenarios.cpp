// The named states into which the capture tool puts the editor for demonstration screenshots.
// Each name either applies and answers true, or answers false and leaves everything as it was.
// States of pages that are not built yet (Mix, Gems, key guide, update, the loading and column
// states of the Library table) are not known here yet and answer false.

#include "KeywiseAudioProcessorEditor.h"

bool KeywiseAudioProcessorEditor::matchesScenarioName (const juce::String& name, const juce::String& x)
{
    return name == x || name == "mix." + x;
}

bool KeywiseAudioProcessorEditor::applyCaptureScenario (const juce::String& name)
{
    if (name.endsWith (".wide"))
    {
        // The editor keeps its place and takes the wide size whatever the rest of the name says.
        setSize (1440, 900);
        return applyCaptureScenario (name.dropLastCharacters (5));
    }

    if (name == "library" || name == "library.search")
    {
        showPage (KeywiseEditorPage::library);

        if (name == "library.search")
            setSearchOpen (true);

        return true;
    }

    if (name == "config.setup" || name == "appearance.setup")
    {
        configPage.setWelcomeMode (true);
        showPage (KeywiseEditorPage::config);
        // The welcome shows the default choice, not the stored one; nothing is stored.
        configPage.setAppearanceMode (KeywiseAppearance::Mode::system);
        return true;
    }

    if (name == "config" || name == "appearance")
    {
        configPage.setWelcomeMode (false);
        showPage (KeywiseEditorPage::config);
        return true;
    }

    return false;
}
