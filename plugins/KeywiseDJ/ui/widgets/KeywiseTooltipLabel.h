#pragma once

// A label for texts that may be cut short: its tooltip always repeats its whole text, however the
// text was changed; an empty text gives no tooltip.

#include <juce_gui_basics/juce_gui_basics.h>

class KeywiseTooltipLabel : public juce::Label
{
public:
    KeywiseTooltipLabel();
    ~KeywiseTooltipLabel() override;

protected:
    void textWasChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseTooltipLabel)
};
