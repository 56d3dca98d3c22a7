// The processor factory that JUCE's plug-in wrappers and the standalone window call.

#include "KeywiseAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KeywiseAudioProcessor();
}
