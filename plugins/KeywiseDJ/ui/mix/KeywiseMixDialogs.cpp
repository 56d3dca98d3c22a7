/*
 * Shows the Mix page's prompts, alerts, file choosers, menus and catalogue browser, and passes the
 * user's answers back through callbacks. The text prompts are built by the create functions and
 * then released into JUCE's modal state, which owns and deletes them. Entering that state does not
 * block, so a caller has to continue its work in the callback and not after the call. Result 1
 * means the confirm button; other results reach the caller as nullopt or false.
 */
#include "KeywiseMixDialogs.h"

#include "PluginFocusOnArrival.h"

KeywiseMixDialogs::KeywiseMixDialogs (PluginLookAndFeelManager& m, juce::Component& p, juce::Component& target, PluginCatalogBrowser& b)
    : manager (m), page (p), menuTarget (target), browser (b)
{
}

std::unique_ptr<juce::AlertWindow> KeywiseMixDialogs::createNameDialog (const juce::String& title, const juce::String& message,
                                                                        const juce::String& defaultText, const juce::String& confirmText)
{
    auto dialog = manager.createAlertWindow (title, message, juce::MessageBoxIconType::NoIcon, confirmText, "Cancel", &page);
    // The id "name" is the key by which the ask functions find this field again for focus and for
    // reading the answer, so it has to be the same in all those places.
    dialog->addTextEditor ("name", defaultText, "Name:");

    // With the default text selected on focus, typing replaces it at once.
    if (auto* field = dialog->getTextEditor ("name"))
        field->setSelectAllWhenFocused (true);

    return dialog;
}

void KeywiseMixDialogs::askText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                                 const juce::String& confirmText, KeywiseMixFileActions::TextAnswer answer)
{
    // The unique_ptr gives up the window because the last argument of enterModalState makes JUCE
    // delete it on dismissal. Keeping ownership here would destroy the dialog as soon as this
    // function returned.
    auto* dialog = createNameDialog (title, message, defaultText, confirmText).release();

    // The dialog is deleted only after its callback ran, so the callback can still read the field.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([dialog, answer = std::move (answer)] (int result) {
                                 // Cancelling gives nullopt, while confirming an empty field gives
                                 // an empty string, so the caller can tell the two apart and has
                                 // to handle both.
                                 if (result == 1)
                                     answer (dialog->getTextEditorContents ("name"));
                                 else
                                     answer (std::nullopt);
                             }),
                             true);

    // Focus is requested after the dialog has entered its modal state, because a JUCE component
    // can take keyboard focus only while it is showing.
    if (auto* field = dialog->getTextEditor ("name"))
        PluginFocusOnArrival::give (*field);
}

std::unique_ptr<juce::AlertWindow> KeywiseMixDialogs::createDetailsDialog (const juce::String& title, const juce::String& message,
                                                                           const KeywiseTransitionPresetActions::Details& details,
                                                                           const juce::String& confirmText)
{
    // The description is added to the plain name dialog, so "name" stays the first field and
    // askDetails can focus it just as askText does.
    auto dialog = createNameDialog (title, message, details.name, confirmText);
    dialog->addTextEditor ("description", details.description, "Description:");
    return dialog;
}

void KeywiseMixDialogs::askDetails (const juce::String& title, const juce::String& message,
                                    const KeywiseTransitionPresetActions::Details& details, const juce::String& confirmText,
                                    KeywiseTransitionPresetActions::DetailsAnswer answer)
{
    auto* dialog = createDetailsDialog (title, message, details, confirmText).release();

    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([dialog, answer = std::move (answer)] (int result) {
                                 // Both fields are read while the window still exists, and their
                                 // text is copied into Details before JUCE deletes it.
                                 if (result == 1)
                                     answer (KeywiseTransitionPresetActions::Details { dialog->getTextEditorContents ("name"),
                                                                                       dialog->getTextEditorContents ("description") });
                                 else
                                     answer (std::nullopt);
                             }),
                             true);

    if (auto* field = dialog->getTextEditor ("name"))
        PluginFocusOnArrival::give (*field);
}

void KeywiseMixDialogs::askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                     const juce::String& confirmText, KeywiseMixFileActions::ButtonAnswer answer)
{
    auto dialog = manager.createAlertWindow (title, message, icon, confirmText, "Cancel", &page);
    // There is no field to read, so the callback captures only the answer. It is called on cancel
    // too, with false.
    dialog.release()->enterModalState (true, juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result) {
                                           answer (result == 1);
                                       }),
                                       true);
}

void KeywiseMixDialogs::showWarning (const juce::String& title, const juce::String& message)
{
    auto dialog = manager.createAlertWindow (title, message, juce::MessageBoxIconType::WarningIcon, "OK", {}, &page);
    // Without a callback nobody learns when the warning is closed, but the window still deletes
    // itself.
    dialog.release()->enterModalState (true, nullptr, true);
}

void KeywiseMixDialogs::launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer)
{
    // Only saving asks before overwriting. Neither mode allows folders or multiple selection,
    // which is why a single getResult() is enough below.
    const int flags = request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                         | juce::FileBrowserComponent::warnAboutOverwriting
                                   : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    // After a cancel getResult() returns an empty juce::File, so the receiver of the answer has to
    // test for that.
    fileChooser.launch (
        request.title, request.initialFile, request.patterns, flags,
        [answer = std::move (answer)] (const juce::FileChooser& chooser) { answer (chooser.getResult()); }, &page);
}

void KeywiseMixDialogs::showMenu (const juce::PopupMenu& menu, KeywiseMixFileActions::MenuAnswer answer)
{
    // The menu arrives const, so a copy takes the target's look-and-feel. JUCE reports a dismissed
    // menu to the callback as 0.
    auto shown = menu;
    shown.setLookAndFeel (&menuTarget.getLookAndFeel());
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuTarget), std::move (answer));
}

void KeywiseMixDialogs::showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                                            const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                                            PluginCatalogBrowser::ActionsCallback getActions, PluginCatalogBrowser::ActionCallback onAction)
{
    browser.showCatalog (std::move (options), std::move (items), selectedId, std::move (onOpen), std::move (getActions),
                         std::move (onAction), nullptr);
}
