#pragma once

// writeCommandOutput (PluginCommandLine.h) for a report too long to hold at once.

#include <juce_core/juce_core.h>

#include <functional>

/** writeText writes the report in pieces to the stream (standard output, or the output file with
    CR LF line ends, replaced only once the whole text is there) and returns false when it could
    not produce all of it, which counts as a failed write. */
bool writeCommandOutput (const juce::ArgumentList& arguments,
                         const juce::String& outputOption,
                         const juce::String& label,
                         const std::function<bool (juce::OutputStream&)>& writeText);
