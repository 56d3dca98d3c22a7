#include "KeywiseAudioProcessor.h"

const juce::String KeywiseAudioProcessor::getName() const { return KEYWISE_PRODUCT_NAME; }

juce::AudioProcessorEditor* KeywiseAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
