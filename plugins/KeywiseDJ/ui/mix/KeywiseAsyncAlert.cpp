/*
 * Builds the presenter that shows a request as a modal window and returns to its caller without
 * waiting for the answer.
 */
#include "KeywiseAsyncAlert.h"

#include "PluginLookAndFeelManager.h"

KeywiseAlertPresenter makeKeywiseAlertPresenter (PluginLookAndFeelManager& manager, juce::Component& associatedComponent)
{
    juce::Component::SafePointer<juce::Component> owner (&associatedComponent);

    return [&manager, owner] (const KeywiseAlertRequest& request, std::function<void (int)> onResult) {
        auto alert = manager.createAlertWindow (request.title, request.message, request.icon, request.firstButton,
                                                request.secondButton, owner.getComponent());
        // Ownership passes to JUCE's modal handling: the final true deletes the window once it is
        // dismissed.
        alert.release()->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), true);
    };
}
