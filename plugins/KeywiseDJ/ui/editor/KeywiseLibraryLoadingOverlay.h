#pragma once

// The "Loading Library" card that covers a page while its Library is not there yet. It is opaque
// and takes the clicks meant for the page under it; the editor places it and shows or hides it.

#include "KeywiseAudioProcessorEditor.h"

class KeywiseAudioProcessorEditor::LibraryLoadingOverlay : public juce::Component
{
public:
    static constexpr int maximumCardWidth = 480;
    static constexpr int maximumCardHeight = 132;

    explicit LibraryLoadingOverlay (PluginLookAndFeelManager& manager);
    ~LibraryLoadingOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::Label& getTitleLabel() noexcept { return title; }
    juce::Label& getDetailLabel() noexcept { return detail; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }

private:
    PluginLookAndFeelManager& manager;
    double progress = -1.0; // the bar's animation runs while the progress is unknown
    juce::Rectangle<int> card;
    juce::Label title, detail;
    juce::ProgressBar progressBar { progress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryLoadingOverlay)
};
