// The Mix page's named states for the capture tool's screenshots. Each either applies and answers
// whether its state is visible, or answers false and leaves the page as it was.

#include "KeywiseMixComponent.h"

bool KeywiseMixComponent::applyCaptureScenario (const juce::String& rawName)
{
    const auto name = rawName.trim().toLowerCase();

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

    return false;
}
