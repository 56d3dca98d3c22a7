#include "KeywiseAudioProcessor.h"

KeywiseAudioProcessor::KeywiseAudioProcessor()
    : lookAndFeelManagerInUse (PluginLookAndFeelManager::getApplicationManager() != nullptr
                                   ? *PluginLookAndFeelManager::getApplicationManager()
                                   : ownLookAndFeelManager)
{
    applyPalette();
}

KeywiseAudioProcessor::~KeywiseAudioProcessor()
{
    cancelPendingUpdate();
}

const juce::String KeywiseAudioProcessor::getName() const { return KEYWISE_PRODUCT_NAME; }

juce::AudioProcessorEditor* KeywiseAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
void KeywiseAudioProcessor::floatParamChanged (int id, float oldValue, float newValue, bool quiet)
{
    PluginAudioProcessor::floatParamChanged (id, oldValue, newValue, quiet);

    if (id >= PluginParams::firstPaletteColourId && id <= PluginParams::lastPaletteColourId)
        applyPalette();
}

void KeywiseAudioProcessor::boolParamChanged (int id, bool oldValue, bool newValue, bool quiet)
{
    PluginAudioProcessor::boolParamChanged (id, oldValue, newValue, quiet);

    if (id == PluginParams::preferDarkId)
        applyPalette();
}

void KeywiseAudioProcessor::applyPalette()
{
    // A host may restore the state on any thread, while the look-and-feels are read by painting on
    // the message thread: changes from other threads are applied there.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        triggerAsyncUpdate();
        return;
    }

    lookAndFeelManagerInUse.setPalette (getParams(), getParams().getPreferDark());
}

void KeywiseAudioProcessor::handleAsyncUpdate()
{
    applyPalette();
}
