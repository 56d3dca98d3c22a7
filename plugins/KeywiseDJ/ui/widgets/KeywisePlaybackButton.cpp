/*
 * Draws a round button as a play triangle or two pause bars and passes its current row to a
 * callback on each click. Whether it plays is not stored but asked of the query during painting,
 * so a new row or state shows only at the next repaint. The static helpers for strength and colour
 * depend only on their arguments, which lets other button classes paint with them.
 */
#include "KeywisePlaybackButton.h"

#include "PluginLookAndFeelManager.h"

KeywisePlaybackButton::KeywisePlaybackButton (PluginLookAndFeelManager& lookAndFeelManager, PlayCallback onPlay,
                                              PlayingQuery isPlaying, float glyphScale)
    : juce::Button ("Play or pause"), manager (lookAndFeelManager), playingQuery (std::move (isPlaying)), scale (glyphScale)
{
    setTooltip ("Play or pause the track");
    // The row is read at the click, not captured here, so a button reused for another row plays
    // the one set last.
    onClick = [this, play = std::move (onPlay)] {
        if (play != nullptr)
            play (row);
    };
}

KeywisePlaybackButton::~KeywisePlaybackButton() = default;

bool KeywisePlaybackButton::isShowingPlaying() const
{
    return playingQuery != nullptr && playingQuery (row);
}

float KeywisePlaybackButton::getGlyphAlpha (const juce::Button& button, bool hovered, bool pressed)
{
    // Tested first, so a disabled button looks the same whether hovered or pressed.
    if (! button.isEnabled())
        return 0.24f;

    return pressed ? 1.0f : (hovered ? 0.92f : 0.72f);
}

float KeywisePlaybackButton::getCircleAlpha (const juce::Button& button, bool hovered, bool pressed, float restingAlpha)
{
    if (! button.isEnabled())
        return 0.0f;

    return pressed ? 0.2f : (hovered ? 0.13f : restingAlpha);
}

juce::Colour KeywisePlaybackButton::getGlyphColour (PluginLookAndFeelManager& manager)
{
    // The first palette colour, from which the look-and-feel takes its primary colour.
    return manager.getDerivedColour (0);
}

void KeywisePlaybackButton::paintButton (juce::Graphics& g, bool hovered, bool pressed)
{
    const float s = scale;
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto colour = getGlyphColour (manager);
    const bool playing = isShowingPlaying();

    // A playing row keeps a faint circle of 0.07 even at rest; a disabled button gets 0 and skips
    // the fill.
    if (const float circle = getCircleAlpha (*this, hovered, pressed, playing ? 0.07f : 0.0f); circle > 0.0f)
    {
        g.setColour (colour.withAlpha (circle));
        g.fillEllipse (juce::Rectangle<float> (26.0f * s, 26.0f * s).withCentre ({ cx, cy }));
    }

    g.setColour (colour.withAlpha (getGlyphAlpha (*this, hovered, pressed)));
    const float top = cy - 6.5f * s, height = 13.0f * s;

    if (playing)
    {
        // At scale 1 the bars fill 4.25 px either side of the centre, leaving a 3 px gap: 8.5 - 2
        // * 2.75.
        const float barWidth = 2.75f * s;
        g.fillRoundedRectangle (cx - 4.25f * s, top, barWidth, height, s);
        g.fillRoundedRectangle (cx + 4.25f * s - barWidth, top, barWidth, height, s);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (cx - 4.25f * s, top, cx + 5.75f * s, cy, cx - 4.25f * s, top + height);
        g.fillPath (triangle);
    }
}

KeywisePlaybackButton* KeywisePlaybackButton::reuseForCell (juce::Component* existing, int row, bool enabled,
                                                            const std::function<KeywisePlaybackButton*()>& make)
{
    auto* button = dynamic_cast<KeywisePlaybackButton*> (existing);

    // Null covers both an empty cell and a foreign component; deleting a null pointer does
    // nothing.
    if (button == nullptr)
    {
        delete existing;
        button = make();
        // A click on the row gives the keyboard to the table, whose Return acts on the selected
        // row: the button would otherwise take it and play its own row on Return.
        button->setWantsKeyboardFocus (false);
    }

    // Needed for reused buttons too, which otherwise keep their former row. Their callbacks stay
    // those of the first make, so these must suit every later row.
    button->setRow (row);
    button->setEnabled (enabled);
    return button;
}
