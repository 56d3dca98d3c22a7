#pragma once

// A settings page host over a Mix session alone: commits become the session's undo steps and
// nothing else of a Mix page is there (no generation, no other sub-pages). The page's pictures,
// benchmark and tests use it in place of the Mix page; they override what they watch.

#include "KeywiseMixSession.h"
#include "KeywiseMixSettingsPage.h"

class KeywiseMixSessionSettingsHost : public KeywiseMixSettingsPage::Host
{
public:
    KeywiseMixSessionSettingsHost() = default;

    KeywiseMixDocument& getWorkingDocument() override { return session.getDocument(); }
    bool isGenerationRunning() override { return false; }
    void stopGeneration() override {}
    void commitChange (const juce::String& action) override { session.commit (action, session.getDocument()); }
    void refreshMix (int) override {}
    void showStatus (const juce::String&) override {}
    void openRuleEditor (const KeywiseRelationRule&, int) override {}
    void hideRuleEditor() override {}
    void mixKeyContextChanged() override {}
    void showTracklist() override {}
    void showAllowedKeys() override {}
    void showTransitionPresetBrowser() override {}
    void showMixSettingsPresetBrowser() override {}
    bool canBrowseSettingsPresets() override { return true; }
    juce::String getTransitionPresetLabel() override { return session.getDocument().settings.transitionPresetName; }

    KeywiseMixSession session { false };
};
