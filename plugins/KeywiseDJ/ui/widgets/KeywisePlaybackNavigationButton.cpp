/*
 * Paints a triangle with a bar at its tip, pointing right for next and left for previous, and runs
 * a callback without arguments on a click. Colour and strengths come from the static helpers of
 * the play button, so a change there alters these buttons as well.
 */
#include "KeywisePlaybackNavigationButton.h"

#include "KeywisePlaybackButton.h"

KeywisePlaybackNavigationButton::KeywisePlaybackNavigationButton (PluginLookAndFeelManager& lookAndFeelManager, bool isNextButton,
                                                                  std::function<void()> onClicked)
    : juce::Button (isNextButton ? "Next track" : "Previous track"), manager (lookAndFeelManager), next (isNextButton)
{
    setTooltip (next ? "Play the next available track in this view" : "Play the previous available track in this view");
    onClick = std::move (onClicked);
}

KeywisePlaybackNavigationButton::~KeywisePlaybackNavigationButton() = default;

void KeywisePlaybackNavigationButton::paintButton (juce::Graphics& g, bool hovered, bool pressed)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto colour = KeywisePlaybackButton::getGlyphColour (manager);

    // With a resting strength of 0, the circle appears only while an enabled button is hovered or
    // pressed.
    if (const float circle = KeywisePlaybackButton::getCircleAlpha (*this, hovered, pressed, 0.0f); circle > 0.0f)
    {
        g.setColour (colour.withAlpha (circle));
        g.fillEllipse (juce::Rectangle<float> (26.0f, 26.0f).withCentre ({ cx, cy }));
    }

    g.setColour (colour.withAlpha (KeywisePlaybackButton::getGlyphAlpha (*this, hovered, pressed)));
    // Top left corner of a glyph 11.5 px wide and 11 px high, centred in the button: 8 for the
    // triangle, 1.5 gap, 2 for the bar.
    const float x0 = cx - 5.75f, y0 = cy - 5.5f;
    juce::Path triangle;

    if (next)
    {
        triangle.addTriangle (x0, y0, x0 + 8.0f, y0 + 5.5f, x0, y0 + 11.0f);
        g.fillRoundedRectangle (x0 + 9.5f, y0, 2.0f, 11.0f, 1.0f);
    }
    else
    {
        // The mirror image within the same 11.5 px: bar from 0 to 2, triangle from its tip at 3.5
        // to 11.5.
        g.fillRoundedRectangle (x0, y0, 2.0f, 11.0f, 1.0f);
        triangle.addTriangle (x0 + 11.5f, y0, x0 + 3.5f, y0 + 5.5f, x0 + 11.5f, y0 + 11.0f);
    }

    g.fillPath (triangle);
}
