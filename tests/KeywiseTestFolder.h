#pragma once

// A private scratch folder for one test. ctest runs the suite's tests as processes side by side,
// so the name carries the process id and a per-process count; it lives in the user's own
// temporary folder, never in the shared /tmp.

#include "PluginTemporaryFolder.h"

#include <atomic>
#include <unistd.h>

struct KeywiseTestFolder
{
    explicit KeywiseTestFolder (const juce::String& name = "keywise-test")
        : folder (makeUniqueFolder (name))
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~KeywiseTestFolder() { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    static juce::File makeUniqueFolder (const juce::String& name)
    {
        static std::atomic<int> instances { 0 };
        return getUserTemporaryDirectory().getChildFile (name + "-" + juce::String ((int) ::getpid()) + "-" + juce::String (++instances));
    }

    juce::File folder;
};
