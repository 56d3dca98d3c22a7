// The Mix page's named states for the capture tool's screenshots. Each either applies and answers
// whether its state is visible, or answers false and leaves the page as it was.

#include "KeywiseMixComponent.h"

namespace
{
constexpr int firstMixWaitMilliseconds = 10000;
} // namespace

bool KeywiseMixComponent::applyCaptureScenario (const juce::String& rawName)
{
    const auto name = rawName.trim().toLowerCase();

    // A state is set up on the Mix the page shows: in the application the worker's first answer
    // would otherwise arrive afterwards and put the page back on its tracklist.
    for (auto waited = 0; application && ! documentReady && waited < firstMixWaitMilliseconds; waited += 10)
    {
        juce::Thread::sleep (10);

        for (auto& result : documentWorker.takeResults())
            handleWorkerResult (std::move (result));
    }

    if (name.startsWith ("columns"))
    {
        close();
        showTracklist();
        return mixTable.performColumnCommand (name);
    }

    if (name == "loading")
    {
        // As while the Library for the Mix's key context is still on its way.
        libraryCurrent = false;
        refreshKind (ChangeKind::library);
        return true;
    }

    if (name == "tracklist")
    {
        close();
        showTracklist();
        return true;
    }

    if (bool reached = false; applyTempoSourceScenario (name, reached))
        return reached;

    bool known = false;

    if (const auto shown = applyHostedPageScenario (name, known); known)
        return shown;

    const auto shown = applySubPageScenario (name, known);
    return known && shown;
}
