#pragma once

// The processor state as a file: the bytes of getStateInformation written and read unchanged, for
// the window's save and load commands and the --savePreset and --loadPreset options. Every failure
// is a result with a full-sentence message; nothing is thrown.

#include <juce_audio_processors/juce_audio_processors.h>

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state);
juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file);
// The folder is not created: a missing folder is a failure.
juce::Result writeStateFile (juce::AudioProcessor& processor, const juce::File& file);

// The option value is a path, absolute or relative to the current working directory. The messages
// end with one line break, ready to be printed as they are.
juce::Result applyLoadPresetOption (juce::AudioProcessor* processor, const juce::String& value);
juce::Result applySavePresetOption (juce::AudioProcessor* processor, const juce::String& value);
