#pragma once

// The product's audio processor. Until the audition engine lands it is the framework processor with
// the product's name: its parameters, host parameters and saved state are the framework's, and its
// audio passes through.

#include "PluginAudioProcessor.h"

class KeywiseAudioProcessor : public PluginAudioProcessor
{
public:
    KeywiseAudioProcessor() = default;

    const juce::String getName() const override;
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseAudioProcessor)
};
