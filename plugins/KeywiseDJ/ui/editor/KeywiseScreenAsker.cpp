/*
 * Shows each question as an asynchronous window or menu and returns at once; the answer comes
 * later through a modal callback. Text and group windows are handed to JUCE's modal handling,
 * which deletes them when dismissed. The callbacks therefore hold copies of what they need, never
 * references to the request. The owner is only watched through a SafePointer and may be gone when
 * a question is asked.
 */
#include "KeywiseScreenAsker.h"

#include "KeywiseGroupDialogWindow.h"
#include "KeywiseLibraryGroupDialog.h"
#include "PluginFocusOnArrival.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

KeywiseAudioProcessorEditor::GroupDialogWindow::GroupDialogWindow (const juce::String& title, juce::Colour background)
    : juce::DialogWindow (title, background, true, true, 1.0f)
{
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setUsingNativeTitleBar (false);
}

// Ends the modal state with 0, the result askGroups passes on as its answer. The window is not
// deleted here, since enterModalState was told to delete it on dismissal.
void KeywiseAudioProcessorEditor::GroupDialogWindow::closeButtonPressed()
{
    exitModalState (0);
}

//==============================================================================
KeywiseScreenAsker::KeywiseScreenAsker (PluginLookAndFeelManager& managerToUse, juce::Component& ownerComponent)
    : manager (managerToUse), owner (&ownerComponent), presentAlert (makeKeywiseAlertPresenter (managerToUse, ownerComponent))
{
}

void KeywiseScreenAsker::askAlert (const KeywiseAlertRequest& request, Answer answer)
{
    presentAlert (request, std::move (answer));
}

// The caller owns the window, so it can be examined without being shown; askText gives that
// ownership up.
std::unique_ptr<juce::AlertWindow> KeywiseScreenAsker::createTextDialog (const KeywiseTextRequest& request)
{
    auto window = manager.createAlertWindow (request.title, request.message, request.icon, request.firstButton,
                                             request.secondButton, owner.getComponent());
    window->addTextEditor (request.fieldName, request.initialText, request.fieldLabel);

    // The field is found by the name it was just added under, so both calls must use the same
    // fieldName.
    if (auto* field = window->getTextEditor (request.fieldName))
        field->setInputRestrictions (request.maximumLength, request.allowedCharacters);

    return window;
}

void KeywiseScreenAsker::askText (const KeywiseTextRequest& request, TextAnswer answer)
{
    // Released because the modal state below deletes the window on dismissal; keeping the
    // unique_ptr would delete it as soon as this function returns.
    auto* window = createTextDialog (request).release();
    // Copied, since the request is a reference that may be gone by the time the user answers.
    const auto fieldName = request.fieldName;
    // The callback runs before the window is deleted, so it can still read the field.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);

    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, fieldName, answer = std::move (answer)] (int result) {
                                 const auto text = safeWindow != nullptr ? safeWindow->getTextEditorContents (fieldName) : juce::String();

                                 if (answer != nullptr)
                                     answer (result, text);
                             }),
                             true);

    // Done once the window is modal and on screen. Selecting the initial text lets typing replace
    // it.
    if (auto* field = window->getTextEditor (fieldName))
    {
        field->selectAll();
        PluginFocusOnArrival::give (*field);
    }
}

void KeywiseScreenAsker::askMenu (const juce::PopupMenu& menu, Answer answer)
{
    // The menu comes in as const and setLookAndFeel changes it, so a copy is themed and shown. A
    // menu dismissed without a choice answers 0.
    auto shown = menu;
    shown.setLookAndFeel (manager.getLookAndFeel (1));
    shown.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                         juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result) {
                             if (answer != nullptr)
                                 answer (result);
                         }));
}

void KeywiseScreenAsker::askGroups (const juce::String& title, std::shared_ptr<KeywiseLibraryGroupDialog> dialog, Answer answer)
{
    auto* window = new KeywiseAudioProcessorEditor::GroupDialogWindow (title, manager.getBaseColour (1));
    manager.applyToComponent (1, window);
    // The window does not own the dialog, as the shared pointer does. The true resizes the window
    // to fit the content, so this comes before the centring, which uses the window's size.
    window->setContentNonOwned (dialog.get(), true);

    // Without an owner the window is centred on the screen.
    if (auto* component = owner.getComponent())
        window->centreAroundComponent (component, window->getWidth(), window->getHeight());
    else
        window->centreWithSize (window->getWidth(), window->getHeight());

    window->setVisible (true);
    // The dialog outlives the window's content pointer: the callback holds it until the answer.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([dialog, answer = std::move (answer)] (int result) {
                                 if (answer != nullptr)
                                     answer (result);
                             }),
                             true);
}
