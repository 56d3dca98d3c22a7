/*
 * Turns requests from the settings page, the exclusions page and the browsers into calls on one
 * KeywiseMixComponent. The adapters hold no state beyond a reference to the page, so the document,
 * the undo stack and the busy state are read from the page at the time of the call. An edit
 * reaches the working document either in place, through SettingsHost, or as a whole edited
 * document, through the other two, and page.commitChange then records it. That commit asks just
 * for a history refresh, so other redrawing is requested separately, through refreshMix,
 * exclusionsChanged or refreshSettings.
 */
#pragma once

// How the Mix page serves the sub-pages and browsers it owns: each of them declares what it needs
// of the page as a Host, and the page answers through one small object a Host that forwards to the
// page's own operations. Private to the page's sources.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixComponent.h"

// As a nested class it has access to the page's private members, so it can use page.document or
// page.ruleEditor without accessors.
class KeywiseMixComponent::SettingsHost : public KeywiseMixSettingsPage::Host
{
public:
    explicit SettingsHost (KeywiseMixComponent& owner) : page (owner) {}

    // Handed out as a mutable reference: the settings page changes the working document itself and
    // then calls commitChange with just a name. A change not followed by that call gets no undo
    // step of its own.
    KeywiseMixDocument& getWorkingDocument() override { return page.document; }
    bool isGenerationRunning() override { return page.generator.isRunning(); }
    void stopGeneration() override { page.stopGeneration(); }
    void commitChange (const juce::String& action) override { page.commitChange (action); }
    // The kind arrives as a plain int and is cast unchecked, so the caller has to pass the value
    // of a ChangeKind member.
    void refreshMix (int kind) override { page.refreshKind ((ChangeKind) kind); }
    void showStatus (const juce::String& text) override { page.host.showStatus (text); }
    void openRuleEditor (const KeywiseRelationRule& rule, int index) override { page.openRuleEditor (rule, index); }
    void hideRuleEditor() override { page.ruleEditor.setVisible (false); }
    void mixKeyContextChanged() override { page.keyContextChanged(); }
    void showTracklist() override { page.showTracklist(); }
    void showAllowedKeys() override { page.showAllowedKeys(); }
    void showTransitionPresetBrowser() override { page.transitionPresetActions.showTransitionPresetBrowser(); }
    void showMixSettingsPresetBrowser() override { page.settingsPresetActions.showMixSettingsPresetBrowser ({}); }
    bool canBrowseSettingsPresets() override { return page.documentReady && ! page.isBusy(); }
    juce::String getTransitionPresetLabel() override { return page.transitionPresetActions.getTransitionPresetLabel(); }

private:
    // A reference without ownership: the adapter must not outlive the page. The same holds for the
    // other two adapters.
    KeywiseMixComponent& page;
};

class KeywiseMixComponent::ExclusionsHost : public KeywiseMixExclusionsPage::Host
{
public:
    explicit ExclusionsHost (KeywiseMixComponent& owner) : page (owner) {}

    PluginLookAndFeelManager& getLookAndFeelManager() override { return page.host.getLookAndFeelManager(); }
    // Read-only here, unlike in SettingsHost: an edit comes back as a whole document through
    // commitChange.
    const KeywiseMixDocument& getCurrentDocument() const override { return page.document; }
    const KeywiseTrackRecord* findLibraryTrack (const juce::String& path) const override { return page.findLibraryTrack (path); }
    bool canProvideAudio (const juce::String& pathText) const override { return page.host.canProvideTrackAudio (pathText); }
    void auditionTrack (const KeywiseTrackRecord& track) override { page.host.auditionTrack (track.path, page.getPlaybackRate (track), -1); }
    bool isAuditioning (const KeywiseTrackRecord& track) const override
    {
        // Asks with the same path and playback rate that auditionTrack passes, so that both calls
        // describe the same audition.
        return page.host.isAuditioningTrack (track.path, page.getPlaybackRate (track));
    }
    // The edited document is put in place first because page.commitChange records page.document.
    // It replaces the whole document, so edited has to start from the current one, or changes made
    // since it was copied are lost.
    void commitChange (const KeywiseMixDocument& edited, const juce::String& undoName) override
    {
        page.document = edited;
        page.commitChange (undoName);
    }
    void exclusionsChanged() override { page.exclusionsChanged(); }
    void showStatus (const juce::String& text) override { page.host.showStatus (text); }
    void closeExclusions() override { page.showExclusions (false); }

private:
    KeywiseMixComponent& page;
};

// The Mix browser and the two preset browsers ask the page for much the same (its document, its
// state, its dialogs over the page and its catalogue browser), so one object answers all three.
class KeywiseMixComponent::BrowsersHost : public KeywiseMixFileActions::Host,
                                          public KeywiseTransitionPresetActions::Host,
                                          public KeywiseMixSettingsPresetActions::Host
{
public:
    explicit BrowsersHost (KeywiseMixComponent& owner) : page (owner) {}

    // The page's state.
    const std::vector<KeywiseMixCatalogEntry>& getMixCatalogEntries() const override { return page.mixCatalogEntries; }
    juce::String getActiveMixId() const override { return page.activeMixId; }
    const KeywiseMixDocument& getCurrentDocument() const override { return page.document; }
    const KeywiseMixUndoStack& getUndoStack() const override { return page.undoStack; }
    bool isDocumentReady() const override { return page.documentReady; }
    bool isBusy() const override { return page.isBusy(); }
    bool isGenerating() const override { return page.generator.isRunning(); }
    bool isLibraryManagedLocally() const override { return page.host.isLibraryManagedLocally(); }
    KeywiseMixDocumentWorker* getDocumentWorker() override { return page.getDocumentWorker(); }
    juce::String getDefaultMixSettingsPresetName() const override { return page.settingsPresetActions.getDefaultMixSettingsPresetName(); }
    KeywiseMixSettings getDefaultMixSettings() const override { return page.mixSettingsPresets.defaultSettings(); }

    // Edits and their refresh.
    void setTargetTrackCount() override { page.setTargetTrackCount(); }
    void awaitWorkerResult (uint64_t sequence) override { page.awaitWorkerResult (sequence); }
    void refreshAfterMixOperation() override { page.refreshKind (ChangeKind::mixOperation); }
    void stopGeneration() override { page.stopGeneration(); }
    // Taken by value, so a caller that moves its document in saves a copy. The commit runs after
    // the move and works on page.document.
    void commitChange (KeywiseMixDocument edited, const juce::String& action) override
    {
        page.document = std::move (edited);
        page.commitChange (action);
    }
    void refreshSettings (bool transitionsToo) override
    {
        if (transitionsToo)
            page.refresh ({ ChangeKind::settings, ChangeKind::transitions });
        else
            page.refreshKind (ChangeKind::settings);
    }
    void selectRules (const juce::StringArray& ruleIds) override { page.selectRules (ruleIds); }
    // Meant to run before new settings are put in place, so that a running generation does not go
    // on under them. The full refresh and the notice to the host wait for settingsApplied.
    void prepareForNewSettings() override
    {
        // No remembered rule carries over into other settings: the list starts on their first rule.
        page.stopGeneration();
        page.selectRules ({});
        page.libraryCurrent = false;
    }
    void settingsApplied() override
    {
        page.refreshKind (ChangeKind::everything);
        page.host.mixKeyContextChanged();
    }
    // One override answers each base that declares a function with this signature. If a single
    // base changes its version, that function needs an override of its own here; the same goes for
    // the other shared functions.
    void showStatus (const juce::String& text) override { page.host.showStatus (text); }
    bool importPlaylist (const juce::StringArray& paths) override { return page.host.importPlaylist (paths); }

    // The page's dialogs.
    void askText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                  const juce::String& confirmText, KeywiseMixFileActions::TextAnswer answer) override
    {
        page.dialogs.askText (title, message, defaultText, confirmText, std::move (answer));
    }
    void askDetails (const juce::String& title, const juce::String& message, const KeywiseTransitionPresetActions::Details& details,
                     const juce::String& confirmText, KeywiseTransitionPresetActions::DetailsAnswer answer) override
    {
        page.dialogs.askDetails (title, message, details, confirmText, std::move (answer));
    }
    void askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& confirmText, KeywiseMixFileActions::ButtonAnswer answer) override
    {
        page.dialogs.askQuestion (icon, title, message, confirmText, std::move (answer));
    }
    void showWarning (const juce::String& title, const juce::String& message) override { page.dialogs.showWarning (title, message); }
    void launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer) override
    {
        page.dialogs.launchChooser (request, std::move (answer));
    }
    void showMenu (const juce::PopupMenu& menu, KeywiseMixFileActions::MenuAnswer answer) override
    {
        page.dialogs.showMenu (menu, std::move (answer));
    }
    void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                             const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                             PluginCatalogBrowser::ActionsCallback getActions, PluginCatalogBrowser::ActionCallback onAction) override
    {
        // The adapter keeps nothing: options, items and callbacks are moved on to the page.
        // Whatever a callback captures therefore has to stay valid for as long as the page's
        // browser may call it.
        page.showCatalogBrowser (std::move (options), std::move (items), selectedId, std::move (onOpen), std::move (getActions),
                                 std::move (onAction));
    }

private:
    KeywiseMixComponent& page;
};
