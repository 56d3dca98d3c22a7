#pragma once

// The product's capture run: fills the empty capture state folder with the demonstration Library
// and Mixes, opens the real editor off screen on them and plays the input through the processor
// while the script's "captureView" entries switch the editor's screens.

#include "PluginCapture.h"

class KeywiseAudioProcessor;
class KeywiseAudioProcessorEditor;

class KeywiseCapture : public PluginCapture
{
public:
    using PluginCapture::PluginCapture;

    bool capture (KeywiseAudioProcessor& processor);

    static bool prepareCaptureState (KeywiseAudioProcessor& processor, juce::String& error);
    // A view name ending in ".scale-" and an interface size in percent (".scale-150") is the view
    // without that ending, pictured as the window shows it at that size; other views at 100 %.
    bool applyCaptureView (PluginCaptureAutomation::Range& entry, KeywiseAudioProcessorEditor& editor);
    static bool waitForCaptureReady (KeywiseAudioProcessorEditor& editor);
};
