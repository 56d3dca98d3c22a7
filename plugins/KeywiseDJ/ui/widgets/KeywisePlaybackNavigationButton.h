#pragma once

// The previous and next track buttons of the player bar, painted like the play/pause button.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginLookAndFeelManager;

class KeywisePlaybackNavigationButton : public juce::Button
{
public:
    KeywisePlaybackNavigationButton (PluginLookAndFeelManager& manager, bool next, std::function<void()> onClicked);
    ~KeywisePlaybackNavigationButton() override;

    bool isNext() const noexcept { return next; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    PluginLookAndFeelManager& manager;
    const bool next;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywisePlaybackNavigationButton)
};
