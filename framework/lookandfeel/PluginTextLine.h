#pragma once

// One line of text drawn in an area as Graphics::drawText draws it with an ellipsis, except where
// the text is laid out as it is read (right to left, or mixed) and too long for the area: it is
// then cut at its end as it is read, not at its right-hand side, and the ellipsis stands where the
// reader's eye ends - at the left of a line read from the right.

#include <juce_gui_basics/juce_gui_basics.h>

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

inline void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    drawTextLine (g, text, area.toFloat(), justification);
}

inline void drawTextLine (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, juce::Justification justification)
{
    drawTextLine (g, text, juce::Rectangle<int> (x, y, width, height).toFloat(), justification);
}

// The glyphs drawTextLine draws for the text cut to the width, at x from 0 on a baseline at 0.
juce::GlyphArrangement arrangeTextLine (const juce::Font& font, const juce::String& text, float width);

// A line drawn as Graphics::drawFittedText draws one line - squashed a little before it is cut -
// where the text is not laid out as it is read or fits; otherwise as drawTextLine.
void drawFittedTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification);

// Redraws, as it is read, each line of a laid-out text that JUCE did not wrap: JUCE lays the words
// of a line out one by one, left to right, whatever their direction.
void reorderLinesAsRead (juce::TextLayout& layout, const juce::String& text);

// Draws a one-line editor's text as it is read over what JUCE drew, word by word from the left:
// the field's background behind the line, the selection's highlight behind the clusters it holds,
// the glyphs, and the caret beside the cluster it follows as the line is read. Caret movement and
// selection stay JUCE's, by character index. Does nothing for text JUCE draws as it is read.
void drawEditorLineAsRead (juce::Graphics& g, juce::TextEditor& editor);
