#pragma once

// The editor's asker on screen: themed alert windows (the look-and-feel manager's variant 1), the
// text dialog, popup menus at the mouse and the group window, all centred on or tied to the owner
// component and answered asynchronously.

#include "KeywiseEditorAsker.h"

class PluginLookAndFeelManager;

class KeywiseScreenAsker : public KeywiseEditorAsker
{
public:
    KeywiseScreenAsker (PluginLookAndFeelManager& manager, juce::Component& owner);

    void askAlert (const KeywiseAlertRequest& request, Answer answer) override;
    void askText (const KeywiseTextRequest& request, TextAnswer answer) override;
    void askMenu (const juce::PopupMenu& menu, Answer answer) override;
    void askGroups (const juce::String& title, std::shared_ptr<KeywiseLibraryGroupDialog> dialog, Answer answer) override;

    /** The text dialog of askText, built but not shown. */
    std::unique_ptr<juce::AlertWindow> createTextDialog (const KeywiseTextRequest& request);

private:
    PluginLookAndFeelManager& manager;
    juce::Component::SafePointer<juce::Component> owner;
    KeywiseAlertPresenter presentAlert;
};
