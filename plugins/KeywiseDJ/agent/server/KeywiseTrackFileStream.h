#pragma once

// A track file read by its path text. JUCE's file stream asks its file again after the open (for
// the length, which the decoders and a plug-in's reads rely on), so the symbolic link that reaches
// a path that is no UTF-8 lives exactly as long as the stream.

#include "PluginPathText.h"

#include <juce_core/juce_core.h>

namespace KeywiseTrackFileStreamDetail
{
// A base of its own, so that the link exists before the stream opens it and goes after it.
struct Reachable
{
    explicit Reachable (const juce::String& pathText) : link (pathText) {}
    PluginUtf8PathLink link;
};
}

class KeywiseTrackFileStream : private KeywiseTrackFileStreamDetail::Reachable, public juce::FileInputStream
{
public:
    /** Check failedToOpen() as for any file stream; a path text that names no file fails so. */
    explicit KeywiseTrackFileStream (const juce::String& pathText)
        : Reachable (pathText), juce::FileInputStream (link.getFile())
    {
    }
};
