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
    static bool applyCaptureView (PluginCaptureAutomation::Range& entry, KeywiseAudioProcessorEditor& editor);
    static bool waitForCaptureReady (KeywiseAudioProcessorEditor& editor);
};
