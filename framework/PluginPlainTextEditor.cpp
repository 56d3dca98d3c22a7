/*
 * Keeps an editor's whole text in one colour: look-and-feel and colour changes both lead to one
 * refresh, which re-colours the text only when the colour differs from the last one applied.
 */
#include "PluginPlainTextEditor.h"

#include "PluginTextLine.h"

PluginPlainTextEditor::PluginPlainTextEditor()
    : juce::TextEditor (juce::String(), 0)
{
}

PluginPlainTextEditor::~PluginPlainTextEditor() = default;

void PluginPlainTextEditor::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    refreshTextColour();
}

void PluginPlainTextEditor::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);
    drawEditorLineAsRead (g, *this);
}

void PluginPlainTextEditor::colourChanged()
{
    refreshTextColour();
}

void PluginPlainTextEditor::refreshTextColour()
{
    auto colour = findColour (juce::TextEditor::textColourId, false);

    // The flag makes the first call apply its colour even if that equals the default-constructed
    // one, transparent black.
    if (hasAppliedTextColour && colour == appliedTextColour)
        return;

    applyColourToAllText (colour, false);
    repaint();
    appliedTextColour = colour;
    hasAppliedTextColour = true;
}
