#pragma once

// replaceFileWithBytes (PluginFileReplacement.h) for content written in pieces.

#include <juce_core/juce_core.h>

#include <functional>

/** writeContent writes the content to the temporary file's stream and returns false when it could
    not produce all of it, which leaves the target as it was. */
bool replaceFileWithWriter (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);
