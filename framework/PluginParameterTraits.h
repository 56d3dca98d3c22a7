#pragma once

// Writes the parameter-traits JSON of --dump-param-traits: every entry of the parameter table with
// its latency flags and value, and for the entries with a registered host parameter that
// parameter's identifier, texts, range, default, current value and flags. Nothing reads it back.

#include <juce_core/juce_core.h>

class PluginAudioProcessor;
class PluginParams;

// An empty path writes "VelqoKeywiseDJ-param-traits.json" in the current working directory; a
// relative path is taken from there. Missing folders are created. Returns true when the file was
// written; every outcome is logged.
bool writeParameterTraits (const PluginAudioProcessor& processor, const PluginParams& params, const juce::String& outputPath);
