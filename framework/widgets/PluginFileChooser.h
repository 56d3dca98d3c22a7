#pragma once

// The holder of one asynchronous file dialog: a component that offers import or export commands
// owns one per family of commands and launches through it. An asynchronous dialog needs its
// juce::FileChooser alive while it is open, so the holder keeps the chooser of the latest launch,
// together with its completion callback, until the next launch or its own end.
//
// The dialog is JUCE's own, never the desktop's: on Linux JUCE's native choice runs zenity or
// kdialog, and for zenity changes the process's working directory, which the relative file names
// of the tools and checks depend on. Its buttons take the product's framed look, its texts the
// embedded faces (PluginLookAndFeel), and Return in its file name field confirms as the button does.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginFileChooser
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    PluginFileChooser();
    ~PluginFileChooser();

    // Replaces the previous chooser, which closes its dialog and never calls back, and opens a new
    // dialog. The callback runs later on the message thread, never inside launch; an empty
    // getResult() means the dialog was cancelled. An empty initial file lets the dialog choose.
    void launch (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& patterns, int flags,
                 Callback onFinished, juce::Component* parent);

    // The chooser of the latest launch; null before the first.
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

private:
    Callback callback;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginFileChooser)
};
