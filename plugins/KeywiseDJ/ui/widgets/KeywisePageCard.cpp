#include "KeywisePageCard.h"

void paintPageCard (juce::Graphics& g, const juce::Component& page, juce::Rectangle<int> card, float cornerRadius)
{
    if (card.isEmpty())
        return;

    // Half a pixel in, so that the 1 px outline lies wholly inside the card.
    const auto area = card.toFloat().reduced (0.5f);
    g.setColour (page.findColour (juce::ListBox::backgroundColourId));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (page.findColour (juce::ListBox::outlineColourId));
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}
