#pragma once

// The product's audio processor. Until the audition engine lands it is the framework processor with
// the product's name: its parameters, host parameters and saved state are the framework's, and its
// audio passes through.

#include "PluginAudioProcessor.h"
#include "PluginLookAndFeelManager.h"

class KeywiseAudioProcessor : public PluginAudioProcessor,
                              private juce::AsyncUpdater
{
public:
    KeywiseAudioProcessor();
    ~KeywiseAudioProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void floatParamChanged (int id, float oldValue, float newValue, bool quiet) override;
    void boolParamChanged (int id, bool oldValue, bool newValue, bool quiet) override;

    // The application's manager when an application object published one (standalone), else the
    // processor's own.
    PluginLookAndFeelManager& getLookAndFeelManager() const noexcept { return lookAndFeelManagerInUse; }

private:
    // The palette of the colour parameters for the appearance: "preferDark" until the global
    // settings hold a stored appearance.
    void applyPalette();
    void handleAsyncUpdate() override;

    PluginLookAndFeelManager ownLookAndFeelManager;
    PluginLookAndFeelManager& lookAndFeelManagerInUse;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseAudioProcessor)
};
