#pragma once

// The file dialogs of the Library page's commands. Modal loops are off, so the chosen files arrive
// through a callback on the message thread. The editor keeps one chooser function, which the tests
// replace to answer by script; makeKeywiseLibraryFileChooser gives JUCE's own dialog, kept alive by
// the holder while it is open.

#include "PluginFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct KeywiseLibraryFileChooser
{
    struct Request
    {
        juce::String title;
        juce::File initialFile; // empty: the dialog chooses
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags
    };

    using Answer = std::function<void (juce::Array<juce::File>)>; // empty when cancelled

    std::function<void (const Request&, Answer)> choose;
};

KeywiseLibraryFileChooser makeKeywiseLibraryFileChooser (PluginFileChooser& holder, juce::Component& owner);
