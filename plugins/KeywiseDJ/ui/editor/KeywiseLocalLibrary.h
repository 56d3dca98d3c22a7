#pragma once

// The Library that this process manages itself, as the editor sees it: the application's database
// and the way to stop its analyses. The application publishes one while it lives; an editor made
// meanwhile manages the Library locally (adds, scans, removes). A plug-in never publishes one, so
// its editors show the application's Library read-only.
//
// The application's stop function cancels every analysis of its agent's scan queue; where none is
// set, "Cancel" does nothing.

#include <juce_core/juce_core.h>

#include <functional>

struct KeywiseLocalLibrary
{
    juce::File databaseFile;
    std::function<void()> cancelAllScans; // empty where no scan queue runs analyses

    // The published Library outlives every editor made while it is published. Message thread only.
    static void publish (KeywiseLocalLibrary* library) noexcept;
    static KeywiseLocalLibrary* getPublished() noexcept;

    // "keywise-dj.sqlite" in the application-data folder (the capture state folder in capture mode).
    static juce::File getDefaultDatabaseFile();
};
