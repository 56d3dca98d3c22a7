#pragma once

// The card of the CONFIG, UPDATE and ABOUT pages: filled with the list background and outlined 1 px
// with the list outline of the page's look-and-feel, with rounded corners. An empty card draws nothing.

#include <juce_gui_basics/juce_gui_basics.h>

void paintPageCard (juce::Graphics& g, const juce::Component& page, juce::Rectangle<int> card, float cornerRadius);
