#pragma once

// The framework's text entry widget: a juce::TextEditor that keeps all of its text in one colour.
// It remembers the last text colour it applied, so a palette change can re-colour text that was
// typed or set before it. A line of text read right to left is shown as it is read.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginPlainTextEditor : public juce::TextEditor
{
public:
    PluginPlainTextEditor();
    ~PluginPlainTextEditor() override;

    void lookAndFeelChanged() override;
    void paintOverChildren (juce::Graphics& g) override;
    void colourChanged() override;

protected:
    juce::Colour appliedTextColour;
    bool hasAppliedTextColour = false;

private:
    // Applies the editor's text colour (its own, else its look-and-feel's) to all its text when it
    // differs from the one applied last.
    void refreshTextColour();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPlainTextEditor)
};
