#pragma once

// The one window of self-test mode: it shows the check table and starts the run of every check that
// the given registrar queues.

#include "PluginUnitTestRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginUnitTestWindow : public juce::DocumentWindow
{
public:
    explicit PluginUnitTestWindow (PluginUnitTestRegistry::Registrar registrar);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginUnitTestWindow)
};
