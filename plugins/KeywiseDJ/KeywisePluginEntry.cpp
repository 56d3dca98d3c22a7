// The processor factory that JUCE's plug-in wrappers and the standalone window call.

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installKeywiseEditorFactory();
    return new KeywiseAudioProcessor();
}
