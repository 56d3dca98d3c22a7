#pragma once

// Runs a task behind a progress window, or directly. The window (titled "Checking for updates ...",
// without progress bar or cancel button) is shown while the task runs on its own thread; the
// message thread goes on dispatching, since modal loops are off in this build, and the completion
// runs on the message thread once the thread has ended. In capture mode and under "--test" there
// is no window: the task runs at once on the calling thread and the completion before run returns.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginProgressWindow
{
public:
    // With a window unless windowsWanted() says otherwise.
    PluginProgressWindow();
    explicit PluginProgressWindow (bool withWindow);
    ~PluginProgressWindow();

    // False in capture mode and when the command line holds "--test" (the checks' options).
    static bool windowsWanted();

    bool hasWindow() const noexcept { return window != nullptr; }
    // The window's alert, for its look; none without a window.
    juce::AlertWindow* getAlertWindow() const noexcept;
    void setStatusMessage (const juce::String& message);

    // The task's result is its success; the completion gets it (false when the run was cut short).
    // The object must outlive the completion; it may be destroyed from within the completion.
    // Nothing is started while a run is still going; false then, and the completion is not called.
    bool run (std::function<bool()> task, std::function<void (bool succeeded)> completion);

    bool isRunning() const noexcept { return running; }

private:
    class Window;

    std::unique_ptr<Window> window;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProgressWindow)
};
