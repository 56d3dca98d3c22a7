// Toggle button and tick box drawing of PluginLookAndFeel: with a light palette a flat box with a
// hover tint, with a dark palette a raised card holding a recessed tick box with a lit well.

#include "PluginLookAndFeel.h"

#include "PluginLookAndFeelManager.h"

namespace
{
// Paints a toggle button in layers: background first, then the tick box, then the caption, so each
// covers what lies beneath it. The palette's lightness picks one of two styles for both the
// background and the box. The tick box has its own entry point, which works out hover state and
// marker colour from the component it is given, so it does not depend on the button code having
// run. Sizes shrink to zero rather than going negative, which keeps very small components
// drawable.
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// Clamps before snapping, because callers subtract fixed insets from sizes that may be smaller. A
// 6 pixel wide well less 8 pixels of inset gives -2, which becomes an empty width of 0 instead of
// an inverted rectangle.
juce::Rectangle<float> wholePixels (float x, float y, float w, float h)
{
    return PluginLookAndFeel::snapToPixels ({ x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) });
}

// The three points are fractions of the area, with y growing downwards, so { 0.4, 0.92 } is the
// low corner of the tick. Only the points scale; the pen stays 2 pixels wide at every size. The
// stroke uses the colour the caller has already set on g.
void strokeTick (juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    auto at = [&] (juce::Point<float> p) { return juce::Point<float> (area.getX() + p.x * area.getWidth(), area.getY() + p.y * area.getHeight()); };

    juce::Path tick;
    tick.startNewSubPath (at (a));
    tick.lineTo (at (b));
    tick.lineTo (at (c));
    g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto state = PluginDrawState::of (button);
    const bool enabled = state.enabled;
    // Keyboard focus and a press count as hot just as hovering does, and a disabled button is
    // never hot. The painters can therefore use hot without testing enabled again.
    const bool hot = enabled && (state.mouseOverTree || state.focusedTree || highlighted || down);
    const bool on = button.getToggleState();
    // The "highlight" flag changes the marker only with a dark palette. drawTickBox repeats this
    // choice, so both must change together or the caption tint and the box will disagree.
    const auto marker = isLight ? palette.primary.darker (0.08f) : (hasFlag (button, "highlight") ? palette.primary : palette.accent);
    const float w = (float) button.getWidth(), h = (float) button.getHeight();

    auto textColour = button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (enabled ? 1.0f : 0.5f);

    // Only an enabled, switched-on button pulls its caption towards the marker, by 12 percent at
    // rest and 18 percent when hot. Disabled captions keep their own hue at half alpha.
    if (enabled && on)
        textColour = textColour.interpolatedWith (marker, hot ? 0.18f : 0.12f);

    // The "noshadow" flag drops the whole background, tint or card, while the tick box and caption
    // are still drawn.
    if (! hasFlag (button, "noshadow"))
    {
        if (isLight)
        {
            if (hot)
            {
                g.setColour (marker.withAlpha (down ? 0.075f : 0.045f));
                g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f);
            }
        }
        else
        {
            paintDarkToggleCard (g, button, hot, down);
        }
    }

    // Rounding y keeps the box from landing between pixel rows: a height of 24 gives (24 - 15.4) /
    // 2 = 4.3, so y is 4. The box ends near x = 21.4, which leaves a gap before the caption at 29.
    drawTickBox (g, button, 6.0f, roundHalfEven ((h - 15.4f) / 2.0f), 15.4f, 15.4f, on, enabled, highlighted, down);

    g.setFont (manager.getLabelFont (13.0f));
    g.setColour (textColour);
    // The width of 31 less than the button is the 29 pixel left offset plus 2 pixels kept free on
    // the right. Starting at -1 with the full height lifts the centred text by one pixel.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (29, -1, juce::jmax (0, button.getWidth() - 31), button.getHeight()),
                juce::Justification::centredLeft, false);
}

void PluginLookAndFeel::paintDarkToggleCard (juce::Graphics& g, const juce::ToggleButton& button, bool hot, bool down) const
{
    const bool enabled = button.isEnabled(), on = button.getToggleState(), highlight = hasFlag (button, "highlight");
    const auto marker = highlight ? palette.primary : palette.accent;
    const auto card = wholePixels (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);

    juce::Path shape;
    shape.addRoundedRectangle (card, 6.0f);

    const auto base = darkControlBase (palette.background, 0.18f, enabled, down, hot);

    // The tint adds up by state: 0.02 at rest, 0.08 when on, and 0.02 + 0.06 + 0.02 = 0.10 when on
    // and hot.
    const float tint = juce::jmin (0.12f, 0.02f + (on ? 0.06f : 0.0f) + (hot ? 0.02f : 0.0f));
    // The end points are shifted sideways, from 18 to 82 percent of the width, so the shading runs
    // slightly diagonally from a lighter top to a darker bottom. The marker tint enters only at
    // the middle stop.
    juce::ColourGradient gradient (shadeTowardForeground (base, 0.1f), card.getX() + 0.18f * card.getWidth(), card.getY(),
                                   shadeTowardBackground (base, 0.42f), card.getX() + 0.82f * card.getWidth(), card.getBottom(), false);
    gradient.addColour (0.55, base.interpolatedWith (marker, tint).darker (0.1f));
    g.setGradientFill (gradient);
    g.fillPath (shape);

    drawSurfaceTextureIn (g, shape, card, 0.048f * (hot ? 1.15f : 1.0f), 0);

    drawRecessedEdges (g, card, 6.0f, black.withAlpha ((juce::uint8) 82), black.withAlpha ((juce::uint8) 51),
                       white.withAlpha ((juce::uint8) 15), 5.0f);

    const juce::Rectangle<float> sheen (card.getX() + 2.0f, card.getY() + 2.0f, juce::jmax (0.0f, card.getWidth() - 4.0f),
                                        0.55f * juce::jmax (0.0f, card.getHeight() - 4.0f));
    {
        // The saved state confines the clip to this block. Without the restore, the outline and
        // lamp below would be cut to the sheen area in the upper part of the card.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path sheenShape;
        sheenShape.addRoundedRectangle (sheen, 4.0f);
        g.reduceClipRegion (sheenShape);
        g.setGradientFill (juce::ColourGradient::vertical (white.withAlpha ((juce::uint8) 18), white.withAlpha ((juce::uint8) 0), sheen));
        g.fillRoundedRectangle (sheen, 4.0f);
    }

    // A highlighted card keeps its outline even when not hot. The wide faint stroke goes first and
    // the narrower, stronger one over it, which reads as a glow around a line.
    if (enabled && (hot || highlight))
    {
        const auto outline = highlight ? palette.primary : palette.accent;
        g.setColour (outline.withAlpha (hot ? 0.12f : 0.09f));
        g.strokePath (shape, juce::PathStrokeType (2.5f));
        g.setColour (outline.withAlpha (hot ? 0.26f : 0.2f));
        g.strokePath (shape, juce::PathStrokeType (highlight ? 1.5f : 1.0f));
    }

    // The halo is 7 pixels high from bottom - 5 and the bright strip 3 pixels high from bottom -
    // 3, so the halo shows 2 pixels above and 2 below. Its lower part falls outside the card, so
    // this must stay unclipped.
    if (on && enabled)
    {
        const float lampWidth = juce::jmax (0.0f, card.getWidth() - 20.0f);
        g.setColour (marker.withAlpha ((juce::uint8) 66));
        g.fillRoundedRectangle (card.getX() + 10.0f, card.getBottom() - 5.0f, lampWidth, 7.0f, 1.0f);
        g.setColour (marker.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (card.getX() + 10.0f, card.getBottom() - 3.0f, lampWidth, 3.0f, 1.0f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool isEnabled, bool highlighted, bool down)
{
    const auto state = PluginDrawState::of (component);
    // Uses the isEnabled argument rather than the component's own state, so the caller decides
    // whether the box looks enabled.
    const bool hot = isEnabled && (state.mouseOverTree || state.focusedTree || highlighted || down);
    const auto box = snapToPixels ({ x, y, w, h });
    const auto marker = isLight ? palette.primary.darker (0.08f) : (hasFlag (component, "highlight") ? palette.primary : palette.accent);

    if (isLight)
        paintLightTickBox (g, box, marker, ticked, isEnabled, hot, down);
    else
        paintDarkTickBox (g, box, marker, ticked, isEnabled, hot, down);
}

void PluginLookAndFeel::paintLightTickBox (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour marker, bool ticked,
                                           bool enabled, bool hot, bool down) const
{
    const float m = juce::jmin (box.getWidth(), box.getHeight());
    const float k = enabled ? 1.0f : 0.55f;
    // The radius follows the box until it reaches 3 pixels: a side of 8 gives 2, while a side of
    // 16 would give 4 and is held at 3.
    const float corner = juce::jmin (0.25f * m, 3.0f);

    auto fill = ticked ? marker : palette.controlBackground;

    // A press takes precedence over hover. A ticked box is already filled with the marker, so
    // hovering changes only its border.
    if (down)
        fill = fill.interpolatedWith (palette.text, ticked ? 0.1f : 0.04f);
    else if (hot && ! ticked)
        fill = fill.interpolatedWith (marker, 0.055f);

    g.setColour (fill.withMultipliedAlpha (k));
    g.fillRoundedRectangle (box, corner);

    const auto border = ticked ? marker.withAlpha (0.72f) : (hot ? marker.withAlpha (0.42f) : palette.text.withAlpha (0.24f));
    g.setColour (border.withMultipliedAlpha (k));
    // The half pixel inset centres a 1 pixel line on a pixel row, so it stays sharp and inside the
    // box.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f),
                            juce::jmax (0.0f, box.getHeight() - 1.0f), corner, hot ? 1.5f : 1.0f);

    if (ticked)
    {
        // With a side of 16 the inset is 3.68, leaving about 8.64 pixels for the tick before
        // snapping.
        const float inset = 0.23f * m;
        g.setColour (white.withAlpha (0.95f * k));
        strokeTick (g, wholePixels (box.getX() + inset, box.getY() + inset, box.getWidth() - 2.0f * inset, box.getHeight() - 2.0f * inset),
                    { 0.08f, 0.5f }, { 0.4f, 0.92f }, { 1.0f, 0.06f });
    }
}

void PluginLookAndFeel::paintDarkTickBox (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour marker, bool ticked,
                                          bool enabled, bool hot, bool down) const
{
    const float m = juce::jmin (box.getWidth(), box.getHeight());
    const float k = enabled ? 1.0f : 0.55f;
    const float r = juce::jmin (0.35f * m, 6.0f);

    const auto outer = darkControlBase (palette.background, 0.24f, enabled, down, hot);

    juce::ColourGradient gradient (shadeTowardForeground (outer, 0.1f), box.getX() + 0.18f * box.getWidth(), box.getY(),
                                   shadeTowardBackground (outer, 0.42f), box.getX() + 0.82f * box.getWidth(), box.getBottom(), false);
    gradient.addColour (0.55, shadeTowardBackground (outer, 0.18f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (box, r);

    drawSurfaceTextureIn (g, roundedRectanglePath (box, r), box, 0.048f * (hot ? 1.15f : 1.0f), 0);

    drawRecessedEdges (g, box, r, black.withAlpha ((juce::uint8) 76), black.withAlpha ((juce::uint8) 46),
                       white.withAlpha ((juce::uint8) 15), juce::jmax (r - 1.0f, 1.0f));

    auto well = wholePixels (box.getX() + 2.0f, box.getY() + 2.0f, box.getWidth() - 4.0f, box.getHeight() - 4.0f);

    // Only the well moves on a press; the outer box stays put. Sheen, lamp and tick are all placed
    // from the well, so they move with it, which is why this must come before them.
    if (down)
        well.translate (1.0f, 1.0f);

    // The well sits 2 pixels inside the box, so its radius is 2 smaller to keep the corners
    // parallel: a side of 16 gives r = 5.6 and q = 3.6.
    const float q = juce::jmax (r - 2.0f, 1.0f);

    auto wellColour = ticked ? marker.brighter (0.06f)
                             : palette.background.darker (0.18f).interpolatedWith (black, 0.22f).interpolatedWith (marker, hot ? 0.06f : 0.03f);

    if (ticked && hot)
        wellColour = wellColour.brighter (0.06f);

    if (! enabled)
        wellColour = wellColour.withMultipliedAlpha (0.65f);

    {
        // Everything in this block is clipped to the rounded well. The state is restored at its
        // end so that the hot outline can be drawn around the outer box.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path wellShape;
        wellShape.addRoundedRectangle (well, q);
        g.reduceClipRegion (wellShape);

        if (ticked && enabled)
        {
            g.setColour (wellColour.withAlpha (0.22f * k));
            g.fillRoundedRectangle (well.expanded (2.0f), q + 2.0f);
        }

        g.setGradientFill (juce::ColourGradient (shadeTowardForeground (wellColour, ticked ? 0.18f : 0.1f).withAlpha (0.95f * k),
                                                 well.getX(), well.getY(),
                                                 shadeTowardBackground (wellColour, ticked ? 0.55f : 0.4f).withAlpha (0.95f * k),
                                                 well.getRight(), well.getBottom(), false));
        g.fillRoundedRectangle (well, q);

        manager.drawSurfaceTexture (g, well, false, 0.48f * k * (ticked ? 0.35f : 0.18f), 3, 1, false);

        // Insets scale with the outer box, not the well. For a 16 pixel box and a 12 pixel well,
        // the width is 0.55 * (12 - 6.4) = 3.08 before snapping, a small glint near the top left.
        const auto sheen = snapToPixels ({ well.getX() + 0.2f * m, well.getY() + 0.15f * m,
                                           0.55f * juce::jmax (0.0f, well.getWidth() - 0.4f * m),
                                           0.4f * juce::jmax (0.0f, well.getHeight() - 0.4f * m) });
        g.setGradientFill (juce::ColourGradient (white.withAlpha (ticked ? 0.28f : 0.1f), sheen.getX(), sheen.getY(),
                                                 white.withAlpha (0.0f), sheen.getRight(), sheen.getBottom(), false));
        g.fillEllipse (sheen);

        g.setColour (shadeTowardForeground (wellColour, 0.4f).withAlpha (k * (hot ? 0.45f : (ticked ? 0.32f : 0.16f))));
        g.drawRoundedRectangle (well.getX() + 0.5f, well.getY() + 0.5f, juce::jmax (0.0f, well.getWidth() - 1.0f),
                                juce::jmax (0.0f, well.getHeight() - 1.0f), q, 1.0f);
        g.setColour (black.withAlpha ((juce::uint8) 66));
        g.drawRoundedRectangle (well, q, 1.0f);

        if (ticked)
        {
            if (enabled)
            {
                const float lampLeft = well.getX() + 2.0f, lampWidth = juce::jmax (0.0f, well.getWidth() - 4.0f);
                // Despite its name, this is the y where the bright strip starts. The strip covers
                // 2 pixels from there, and the halo reaches one pixel further above and below.
                const float lampBottom = well.getY() + well.getHeight() - 3.0f;
                g.setColour (marker.withAlpha (0.3f));
                g.fillRoundedRectangle (lampLeft, lampBottom - 1.0f, lampWidth, 4.0f, 1.0f);
                g.setColour (marker.withAlpha (0.8f));
                g.fillRoundedRectangle (lampLeft, lampBottom, lampWidth, 2.0f, 1.0f);
            }

            // The tick comes last in the well so that texture, sheen and lamp cannot cover it. It
            // is drawn for a disabled box too, fainter through k, whereas the lamp needs an
            // enabled one.
            g.setColour (white.withAlpha (0.9f * k));
            strokeTick (g, wholePixels (well.getX() + 4.0f, well.getY() + 4.0f, well.getWidth() - 8.0f, well.getHeight() - 8.0f),
                        { 0.18f, 0.5f }, { 0.42f, 0.78f }, { 0.86f, 0.22f });
        }
    }

    if (enabled && hot)
    {
        g.setColour (marker.withAlpha (0.18f));
        g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f),
                                juce::jmax (0.0f, box.getHeight() - 1.0f), r, 1.0f);
    }
}
