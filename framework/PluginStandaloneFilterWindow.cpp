#include "PluginStandaloneFilterWindow.h"

#include "PluginStandaloneFilterApp.h"

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::PropertiesFile& settings)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    &settings,
                                    false)
{
}

juce::TextButton* PluginStandaloneFilterWindow::findOptionsButton()
{
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "Options")
                return button;

    return nullptr;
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

    holder->stopPlaying();
    clearContentComponent();

    auto result = callback != nullptr ? callback() : juce::Result::ok();

    juce::StandaloneFilterWindow::resetToDefaultState();
    return result;
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (auto* app = dynamic_cast<PluginStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
        app->windowCloseRequested();
    else
        juce::JUCEApplicationBase::quit();
}
