#include "KeywiseAudioProcessor.h"

KeywiseAudioProcessor::KeywiseAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

const juce::String KeywiseAudioProcessor::getName() const { return KEYWISE_PRODUCT_NAME; }
void KeywiseAudioProcessor::prepareToPlay (double, int) {}
void KeywiseAudioProcessor::releaseResources() {}

bool KeywiseAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void KeywiseAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* KeywiseAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void KeywiseAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KeywiseAudioProcessor::setStateInformation (const void*, int) {}
