#pragma once

// A Mix page host that provides nothing but what the page needs to run: no audio, no drag, no
// Library services. Tests derive from it to record what they look at; the page benchmark uses it
// as it is.

#include "KeywiseMixComponent.h"

struct KeywiseQuietMixPageHost : KeywiseMixComponent::Host
{
    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    std::optional<double> getHostBpm() const override { return std::nullopt; }
    void showStatus (const juce::String&) override {}
    void auditionTrack (const juce::String&, double, int) override {}
    bool isAuditioningTrack (const juce::String&, double) override { return false; }
    bool canProvideTrackAudio (const juce::String&) const override { return false; }
    juce::var getTrackDragDescription (const juce::StringArray&) const override { return {}; }
    bool prepareTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&) override { return false; }
    float setChordPreview (const KeywiseTarget::Notes&, int, bool, float) override { return 0.0f; }
    void showTrackInLibrary (const juce::String&) override {}
    void chooseLibraryGroups (const juce::StringArray&, bool, std::function<void (bool, const juce::StringArray&)>) override {}
    void saveGem (const KeywiseLibrary::SavedGem&) override {}
    void setGemRank (const KeywiseLibrary::SavedGem&, int) override {}
    void removeGem (const KeywiseLibrary::SavedGem&) override {}
    void showGem (const juce::String&, const juce::String&) override {}
    void openKeyGuide (KeywiseModeRelation::State, KeywiseKeyGuideView) override {}
    void mixKeyContextChanged() override {}
    bool isLibraryManagedLocally() const override { return true; }
    bool importPlaylist (const juce::StringArray&) override { return false; }

    PluginLookAndFeelManager manager;
};

// The processor parameters a page is built with (chord level, follow the host tempo), at the
// processor's defaults, for the tests and benchmarks that build a page without a processor.
struct KeywiseMixPageParameters
{
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    juce::AudioParameterBool follow { juce::ParameterID { "hostBPM", 1 }, "Host BPM", false };
};
