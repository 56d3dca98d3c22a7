/*
 * Puts a confirmation on top of askAlert, so each asker supplies only the alert; any result but 1
 * drops the action.
 */
#include "KeywiseEditorAsker.h"

void KeywiseEditorAsker::confirm (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& actionButton, std::function<void()> onConfirmed)
{
    askAlert ({ icon, title, message, actionButton, "Cancel" }, [onConfirmed = std::move (onConfirmed)] (int result) {
        if (result == 1 && onConfirmed != nullptr)
            onConfirmed();
    });
}
