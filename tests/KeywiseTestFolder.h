#pragma once

// A private scratch folder for one test. ctest runs the suite's tests as processes side by side,
// so the name carries the process id and a per-process count; it lives in the user's own
// temporary folder, never in the shared /tmp.

#include "PluginTemporaryFolder.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

struct KeywiseTestFolder
{
    explicit KeywiseTestFolder (const juce::String& name = "keywise-test")
        : folder (makeUniqueFolder (name))
    {
        remove (folder);
        folder.createDirectory();
    }

    ~KeywiseTestFolder() { remove (folder); }

    // Without following links and whatever the entries are: JUCE's walk takes a socket for a
    // folder and leaves it (with its folder) behind, and a process id used again later would find it.
    static void remove (const juce::File& target)
    {
        std::error_code ignored;
        std::filesystem::remove_all (target.getFullPathName().toStdString(), ignored);
    }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    static juce::File makeUniqueFolder (const juce::String& name)
    {
        static std::atomic<int> instances { 0 };
        return getUserTemporaryDirectory().getChildFile (name + "-" + juce::String ((int) ::getpid()) + "-" + juce::String (++instances));
    }

    juce::File folder;
};
