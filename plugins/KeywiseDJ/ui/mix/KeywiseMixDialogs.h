#pragma once

// The Mix page's own dialogs, as its Host hands them to the Mix file actions: name dialogs and
// alerts themed with the page's look-and-feel, which answer through callbacks (modal loops are
// off), JUCE's file dialogs launched asynchronously, the asynchronous popup menu and the page's
// catalogue browser. Message thread only.

#include "KeywiseMixFileActions.h"
#include "KeywiseTransitionPresetActions.h"
#include "PluginFileChooser.h"
#include "PluginLookAndFeelManager.h"

class KeywiseMixDialogs
{
public:
    // The dialogs sit over the page; the menu opens at the target; the browser is the page's own.
    KeywiseMixDialogs (PluginLookAndFeelManager& manager, juce::Component& page, juce::Component& menuTarget,
                       PluginCatalogBrowser& browser);

    void askText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                  const juce::String& confirmText, KeywiseMixFileActions::TextAnswer answer);
    // The preset details dialog: "name" and "description" fields.
    void askDetails (const juce::String& title, const juce::String& message, const KeywiseTransitionPresetActions::Details& details,
                     const juce::String& confirmText, KeywiseTransitionPresetActions::DetailsAnswer answer);
    void askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& confirmText, KeywiseMixFileActions::ButtonAnswer answer);
    void showWarning (const juce::String& title, const juce::String& message);
    void launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer);
    void showMenu (const juce::PopupMenu& menu, KeywiseMixFileActions::MenuAnswer answer);
    void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                             const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                             PluginCatalogBrowser::ActionsCallback getActions, PluginCatalogBrowser::ActionCallback onAction);

    // The name dialog of askText, built but not shown, for drawing.
    std::unique_ptr<juce::AlertWindow> createNameDialog (const juce::String& title, const juce::String& message,
                                                         const juce::String& defaultText, const juce::String& confirmText);

    std::unique_ptr<juce::AlertWindow> createDetailsDialog (const juce::String& title, const juce::String& message,
                                                            const KeywiseTransitionPresetActions::Details& details,
                                                            const juce::String& confirmText);

    PluginFileChooser& getFileChooser() noexcept { return fileChooser; }

private:
    PluginLookAndFeelManager& manager;
    juce::Component& page;
    juce::Component& menuTarget;
    PluginCatalogBrowser& browser;
    PluginFileChooser fileChooser;
};
