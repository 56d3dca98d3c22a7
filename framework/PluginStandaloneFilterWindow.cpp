/*
 * Puts an "Options" button and menu of its own over those of JUCE's standalone window. A click
 * opens the menu asynchronously; its result goes to the plugin holder for audio settings and state
 * files, or to the reset callback. That callback and the close callback lead back to the
 * application, which calls resetToDefaultState when a reset is to happen.
 */
#include "PluginStandaloneFilterWindow.h"

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title,
                                                            juce::Colour backgroundColour,
                                                            juce::PropertiesFile& settings,
                                                            std::function<void()> resetCallbackToUse,
                                                            std::function<void()> closeCallbackToUse)
    : juce::StandaloneFilterWindow (title, backgroundColour, &settings, false, juce::String(), nullptr, {}, false),
      resetCallback (std::move (resetCallbackToUse)),
      closeCallback (std::move (closeCallbackToUse))
{
    // JUCE's button opens JUCE's menu, whose reset skips the application's confirmation.
    if (auto* juceButton = findJuceOptionsButton())
    {
        // Hidden rather than removed, because the button belongs to the base class, which still
        // lays it out.
        juceButton->setVisible (false);
        juceButton->setInterceptsMouseClicks (false, false);
    }

    // Called through Component, since JUCE's window classes expect children in the content
    // component, while this button sits in the title bar.
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    // Needed here because resizes during the base constructor could not reach this class's
    // resized.
    placeOptionsButton (optionsButton);
}

juce::TextButton* PluginStandaloneFilterWindow::findJuceOptionsButton()
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button != &optionsButton && button->getButtonText() == "Options")
                return button;

    return nullptr;
}

void PluginStandaloneFilterWindow::placeOptionsButton (juce::Component& button)
{
    // A 26 pixel title bar in a tall window gives a height of 18. A window 8 pixels high gives 4 -
    // 8, which jmax raises to 0, as it does with a native title bar.
    const auto titleBarHeight = isUsingNativeTitleBar() ? 0 : juce::jmin (getTitleBarHeight(), getHeight() - 4);
    button.setBounds (8, 6, 60, juce::jmax (0, titleBarHeight - 8));
}

void PluginStandaloneFilterWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    if (auto* juceButton = findJuceOptionsButton())
        placeOptionsButton (*juceButton);

    placeOptionsButton (optionsButton);
}

juce::PopupMenu PluginStandaloneFilterWindow::createOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveStateItem, "Save current state...");
    menu.addItem (loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetItem, "Reset to defaults...");
    return menu;
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    // The window may be destroyed while the menu is open; the callback then does nothing.
    juce::Component::SafePointer<PluginStandaloneFilterWindow> window (this);

    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                       [window] (int result) {
        if (window != nullptr)
            window->handleOptionsMenuResult (result);
    });
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int result)
{
    auto* holder = getPluginHolder();

    switch (result)
    {
        case audioSettingsItem:
            if (holder != nullptr) holder->showAudioSettingsDialog();
            break;
        case saveStateItem:
            if (holder != nullptr) holder->askUserToSaveState();
            break;
        case loadStateItem:
            if (holder != nullptr) holder->askUserToLoadState();
            break;
        case resetItem:
            if (resetCallback != nullptr) resetCallback();
            break;
        // A menu dismissed without a choice gives 0, which is why the item numbers start at 1.
        default: break;
    }
}

void PluginStandaloneFilterWindow::saveProcessorState()
{
    if (auto* holder = getPluginHolder())
        holder->savePluginState();
}

juce::Result PluginStandaloneFilterWindow::resetToDefaultState (std::function<juce::Result()> callback)
{
    auto* holder = getPluginHolder();

    if (holder == nullptr)
        return juce::Result::fail ("The standalone window is unavailable");

    // Audio stops and the editor goes first, so neither is using the processor while the callback
    // runs.
    holder->stopPlaying();
    clearContentComponent();

    auto result = callback != nullptr ? callback() : juce::Result::ok();

    // Runs even when the callback failed. JUCE replaces the processor here, so pointers to the old
    // one must not be kept across this call.
    juce::StandaloneFilterWindow::resetToDefaultState();
    return result;
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    // The application decides: quit, or only hide while plug-ins use the Library.
    if (closeCallback != nullptr)
        closeCallback();
}
