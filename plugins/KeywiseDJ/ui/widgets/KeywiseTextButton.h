#pragma once

// The themed text button of every dialog, page and sub-page. Its look comes wholly from the
// look-and-feel's button drawing, which reads the component properties set here.

#include <juce_gui_basics/juce_gui_basics.h>

class KeywiseTextButton : public juce::TextButton
{
public:
    enum Kind
    {
        ordinary = 0,
        subpage = 1,    // leads to a sub-page
        subpageBack = 2 // leads back from a sub-page to its parent
    };

    explicit KeywiseTextButton (const juce::String& text, int kind = ordinary);
    ~KeywiseTextButton() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseTextButton)
};
