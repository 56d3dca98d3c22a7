#pragma once

// The Mix page's questions and notes: themed alert windows (the manager's variant 1) that run
// without a modal loop and hand the chosen button to a callback. Pages keep the presenter as a
// replaceable member, so that their tests can answer the questions without a display.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginLookAndFeelManager;

struct KeywiseAlertRequest
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
    juce::String title, message;
    juce::String firstButton = "OK"; // Return; with a second button it answers 1
    juce::String secondButton;       // Escape, answers 0; empty for a single button that answers 0
};

// The answer arrives on the message thread after the user chose; a closed alert answers 0.
using KeywiseAlertPresenter = std::function<void (const KeywiseAlertRequest&, std::function<void (int)>)>;

KeywiseAlertPresenter makeKeywiseAlertPresenter (PluginLookAndFeelManager& manager, juce::Component& associatedComponent);
