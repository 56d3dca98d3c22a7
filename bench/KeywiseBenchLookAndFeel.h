#pragma once

// What a benchmark of a drawn component needs: JUCE's GUI side and a look-and-feel manager with the
// default light palette, as the product window starts.

#include "PluginLookAndFeelManager.h"
#include "PluginParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

struct KeywiseBenchLookAndFeel
{
    KeywiseBenchLookAndFeel()
    {
        params.resetToDefaults (true, true, true);
        manager.setPalette (params, false);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    PluginParams params;
    PluginLookAndFeelManager manager;
};
