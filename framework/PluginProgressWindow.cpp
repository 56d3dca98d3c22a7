/*
 * Runs a task on a progress window's thread, or directly on the caller's when there is no window.
 * With a window, run marks the object as running and hands over both callbacks; the thread stores
 * the task's result, and threadComplete clears the mark and passes the result on.
 */
#include "PluginProgressWindow.h"

#include "PluginCommandLine.h"

#include <atomic>

namespace
{
// The arguments are searched on the first call only; later calls return the stored answer.
bool isTestProcess()
{
    // "--test" itself and the self-test mode's "--test-..." options alike.
    static const bool test = [] {
        for (const auto& argument : getProcessArguments().arguments)
            if (argument.text.contains ("--test"))
                return true;

        return false;
    }();

    return test;
}
} // namespace

class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    explicit Window (PluginProgressWindow& ownerToUse)
        : juce::ThreadWithProgressWindow ("Checking for updates ...", false, false), owner (ownerToUse)
    {
        setStatusMessage ("initializing ...");
    }

    void start (std::function<bool()> taskToRun, std::function<void (bool)> completionToCall)
    {
        task = std::move (taskToRun);
        completion = std::move (completionToCall);
        // Reset before the launch, so a run that ends without a result cannot report the success
        // of the run before it.
        succeeded = false;
        launchThread();
    }

    void run() override
    {
        succeeded = task != nullptr && task();
    }

    void threadComplete (bool cutShort) override
    {
        // Cleared before the completion is called, so the completion may start the next run
        // without being refused.
        owner.running = false;
        // The completion may destroy the owner, and this window with it.
        auto callback = std::move (completion);
        const auto result = ! cutShort && succeeded.load();

        if (callback != nullptr)
            callback (result);
    }

private:
    PluginProgressWindow& owner;
    std::function<bool()> task;
    std::function<void (bool)> completion;
    std::atomic<bool> succeeded { false }; // written by the thread, read after it ended
};

bool PluginProgressWindow::windowsWanted()
{
    return ! isCaptureMode() && ! isTestProcess();
}

PluginProgressWindow::PluginProgressWindow() : PluginProgressWindow (windowsWanted())
{
}

PluginProgressWindow::PluginProgressWindow (bool withWindow)
{
    if (withWindow)
        window = std::make_unique<Window> (*this);
}

PluginProgressWindow::~PluginProgressWindow() = default;

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const noexcept
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

void PluginProgressWindow::setStatusMessage (const juce::String& message)
{
    if (window != nullptr)
        window->setStatusMessage (message);
}

bool PluginProgressWindow::run (std::function<bool()> task, std::function<void (bool)> completion)
{
    if (running)
        return false;

    if (window == nullptr)
    {
        const auto succeeded = task != nullptr && task();

        if (completion != nullptr)
            completion (succeeded);

        // True means the call was accepted, even when the task failed; the completion alone learns
        // the result. No member is touched after the completion, which may have destroyed this
        // object.
        return true;
    }

    running = true;
    window->start (std::move (task), std::move (completion));
    return true;
}
