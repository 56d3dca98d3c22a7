#pragma once

// The window in which the Library group dialog runs: a themed dialog window without the native
// title bar, whose close button (and Escape) ends its modal state with 0, as Cancel does.

#include "KeywiseAudioProcessorEditor.h"

class KeywiseAudioProcessorEditor::GroupDialogWindow : public juce::DialogWindow
{
public:
    GroupDialogWindow (const juce::String& title, juce::Colour background);

    void closeButtonPressed() override;
};
