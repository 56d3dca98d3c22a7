#pragma once

// The repository the suite was built from: its fixture files and tools are found there wherever the
// tests are started, not only from the repository's root.

#include <juce_core/juce_core.h>

inline juce::File getSourceTreeFile (const juce::String& relativePath)
{
    return juce::File (KEYWISE_SOURCE_FOLDER).getChildFile (relativePath);
}
