#pragma once

// Makes a folder the process's current working folder for the scope's lifetime, for tests of
// what relative paths resolve against. ctest runs each test in a process of its own.

#include <juce_core/juce_core.h>

struct KeywiseScopedWorkingDirectory
{
    explicit KeywiseScopedWorkingDirectory (const juce::File& folder) : previous (juce::File::getCurrentWorkingDirectory())
    {
        folder.setAsCurrentWorkingDirectory();
    }

    ~KeywiseScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

    KeywiseScopedWorkingDirectory (const KeywiseScopedWorkingDirectory&) = delete;
    KeywiseScopedWorkingDirectory& operator= (const KeywiseScopedWorkingDirectory&) = delete;

    const juce::File previous;
};
