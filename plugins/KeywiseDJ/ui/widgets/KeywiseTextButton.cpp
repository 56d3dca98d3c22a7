/*
 * Translates the button's kind into component properties for the look-and-feel; a back button
 * carries both sub-page marks.
 */
#include "KeywiseTextButton.h"

KeywiseTextButton::KeywiseTextButton (const juce::String& text, int kind)
    : juce::TextButton (text)
{
    auto& properties = getProperties();
    properties.set ("themed", true);

    if (kind == subpage || kind == subpageBack)
        properties.set ("subpage", true);

    if (kind == subpageBack)
        properties.set ("subpageBack", true);
}

KeywiseTextButton::~KeywiseTextButton() = default;
