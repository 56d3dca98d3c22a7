/*
 * Hosts the runner: setSize in the constructor triggers resized, which gives it the full area, and
 * command messages are passed on to it.
 */
#include "PluginTestGui.h"

PluginTestGui::PluginTestGui (const juce::ArgumentList& arguments)
    : runner (arguments)
{
    addAndMakeVisible (runner);
    setSize (1280, 720);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void PluginTestGui::resized()
{
    runner.setBounds (0, 0, getWidth(), getHeight());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    runner.handleCommandMessage (commandId);
}
