#pragma once

// A Gem Finder host that does nothing but what the page needs to draw: it answers a candidate
// request, as the Mix page does, with an empty list once it knows the page. Tests derive from it to
// record what they look at; the reference cases and the page benchmark use it as it is.

#include "KeywiseExplorerComponent.h"

struct KeywiseQuietExplorerHost : KeywiseExplorerComponent::Host
{
    explicit KeywiseQuietExplorerHost (PluginLookAndFeelManager& managerToUse) : manager (managerToUse) {}

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    juce::String getKeyDisplayName (const KeywiseModeRelation::State& key) override { return Re3Key (key).toDisplayText(); }
    void close() override {}

    void refreshCandidates (const KeywiseTarget&) override
    {
        if (page != nullptr)
            page->setCandidates ({}, false);
    }

    void audition (const juce::String&) override {}
    bool canProvideAudio (const juce::String&) override { return true; }
    juce::var getDragDescription (const juce::StringArray&) override { return {}; }
    bool prepareExternalDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&, bool&) override { return false; }
    int getMixTrackCount() override { return mixTrackCount; }
    void placeCandidate (const juce::String&, bool) override {}
    void setChordPreview (const KeywiseTarget::Notes&, int, bool, float) override {}

    PluginLookAndFeelManager& manager;
    KeywiseExplorerComponent* page = nullptr;
    int mixTrackCount = 5;
};
