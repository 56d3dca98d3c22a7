/*
 * Builds the test table, makes its window visible and only then lets the registrar queue its
 * checks on the runner that the table holds.
 */
#include "PluginUnitTestWindow.h"

#include "PluginTestGui.h"

PluginUnitTestWindow::PluginUnitTestWindow (PluginUnitTestRegistry::Registrar registrar)
    : juce::DocumentWindow (JucePlugin_Name,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton,
                            true)
{
    auto* content = new PluginTestGui();
    // The window owns the content and takes its size from it, which centreWithSize then reads
    // back.
    setContentOwned (content, true);

    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    // Checks queued to run at once run here, before the window is fully made.
    PluginUnitTestRegistry registry;
    registry.addRegistrar (registrar);
    registry.startAllTests (&content->getRunner());
}

void PluginUnitTestWindow::closeButtonPressed()
{
    // There is no application object inside a plug-in host; the close button then does nothing.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
