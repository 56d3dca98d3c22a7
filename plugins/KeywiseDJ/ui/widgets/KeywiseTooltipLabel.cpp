/*
 * Copies the label's text into its tooltip whenever the text changes.
 */
#include "KeywiseTooltipLabel.h"

KeywiseTooltipLabel::KeywiseTooltipLabel()
    : juce::Label (juce::String(), juce::String())
{
}

KeywiseTooltipLabel::~KeywiseTooltipLabel() = default;

void KeywiseTooltipLabel::textWasChanged()
{
    setTooltip (getText());
}
