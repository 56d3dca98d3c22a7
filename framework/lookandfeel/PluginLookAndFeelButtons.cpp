// Button drawing of PluginLookAndFeel: the choice of painter (light, grouped dark, plain dark, the
// field painter for combo-like buttons, or JUCE's own for buttons that are not themed on a dark
// palette), the button font, and the three text layouts with the sub-page chevron.

#include "PluginLookAndFeel.h"

#include "PluginLookAndFeelManager.h"

namespace
{
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);
} // namespace

// What every painter derives from the button, computed once per call.
struct PluginLookAndFeel::ButtonFacts
{
    float x, y, w, h; // the shape rectangle R
    juce::Path shape;
    bool left, right, top, bottom; // connected edges
    bool toggleable, on, grouped, horizontal, vertical, enabled, focused, highlightedArg, downArg, hot;
    bool themed, highlight, subpage, subpageBack, symbolic, comboBoxLike;

    // drawButtonBackground and drawButtonText each build their own facts, so both calls reach the
    // same decisions as long as they receive the same button state and the same two flags.
    ButtonFacts (const juce::Button& button, bool highlighted, bool down)
    {
        const auto state = PluginDrawState::of (button);
        // Half a pixel comes off each side so that a one-pixel stroke, which JUCE centres on the
        // path, stays within the component. A 100 x 24 button gives 0.5, 0.5, 99, 23 before
        // snapping; a button without size gives an empty rectangle, not a negative one.
        const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
        const auto r = snapToPixels ({ bounds.getX(), bounds.getY(), juce::jmax (0.0f, bounds.getWidth()),
                                       juce::jmax (0.0f, bounds.getHeight()) });
        x = r.getX();
        y = r.getY();
        w = r.getWidth();
        h = r.getHeight();

        left = button.isConnectedOnLeft();
        right = button.isConnectedOnRight();
        top = button.isConnectedOnTop();
        bottom = button.isConnectedOnBottom();
        // A corner is rounded only when neither of the two edges meeting there is connected. With
        // just the left edge connected, both left corners are square and both right corners keep
        // the radius of 6, so neighbours join without a notch.
        shape.addRoundedRectangle (x, y, w, h, 6.0f, 6.0f, ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

        themed = hasFlag (button, "themed");
        highlight = hasFlag (button, "highlight");
        subpage = hasFlag (button, "subpage");
        subpageBack = hasFlag (button, "subpageBack");
        symbolic = hasFlag (button, "symbolic");
        comboBoxLike = hasFlag (button, "comboBoxLike");

        toggleable = button.isToggleable();
        // JUCE can hold a toggle state on a button that is not toggleable; such a button counts as
        // off here. The unthemed text layout reads the raw toggle state instead.
        on = toggleable && button.getToggleState();
        horizontal = left || right;
        vertical = top || bottom;
        // The "segmented" flag groups a button by itself; otherwise it must be toggleable and
        // touch a neighbour. A push button with connected edges is therefore not grouped, though
        // it still gets square corners from the shape above.
        grouped = hasFlag (button, "segmented") || (toggleable && (horizontal || vertical));
        enabled = state.enabled;
        focused = state.focusedTree;
        highlightedArg = highlighted;
        downArg = down;
        // Keyboard focus makes a button as hot as the mouse does, and a disabled button is never
        // hot. The plain dark painter deliberately reads the separate flags for its fill, where
        // focus alone must not count.
        hot = enabled && (state.mouseOverTree || focused || highlighted || down);
    }
};

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    const ButtonFacts b (button, highlighted, down);

    // JUCE takes over only for an unthemed button on a dark palette; on a light one unthemed
    // buttons continue to the painters below. This is also the one path that uses
    // backgroundColour, since the other painters take their fills from the palette or the combo
    // box colour.
    if (! (b.themed || isLight))
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
        return;
    }

    if (b.comboBoxLike)
    {
        auto area = button.getLocalBounds().toFloat();
        drawField (g, area, findColour (juce::ComboBox::backgroundColourId), b.enabled, b.hot, down, b.highlight, true);
    }
    else if (isLight)
    {
        paintLightButton (g, b);
    }
    else if (b.grouped)
    {
        paintGroupedDarkButton (g, b);
    }
    else
    {
        paintPlainDarkButton (g, b);
    }
}

void PluginLookAndFeel::paintLightButton (juce::Graphics& g, const ButtonFacts& b) const
{
    // Highlight wins over the variant: variant 1 marks with the emphasis colour and the others
    // with the accent, but a highlighted button uses the primary colour in each of them.
    const auto marker = b.highlight ? palette.primary.darker (0.08f) : (variant == 1 ? palette.emphasis : palette.accent);
    auto fill = b.grouped ? palette.surface : palette.controlBackground;

    // The first matching state decides the fill, so a selected button keeps its fill under the
    // mouse. Sub-page buttons need their own branch because at rest they start from the surface
    // colour rather than the control background, and so must settle hot and highlight themselves.
    if (b.on)
        fill = palette.controlBackgroundOn.interpolatedWith (marker, 0.035f);
    else if (b.subpage)
        fill = b.hot ? fill.interpolatedWith (marker, 0.055f)
                     : (b.highlight ? palette.surface.interpolatedWith (marker, 0.03f) : palette.surface);
    else if (b.hot)
        fill = fill.interpolatedWith (marker, 0.055f);
    else if (b.highlight)
        fill = fill.interpolatedWith (marker, 0.03f);

    // Applied after the chain, so that a press shows on whichever fill was chosen, including the
    // selected one.
    if (b.downArg)
        fill = fill.interpolatedWith (palette.text, 0.055f);

    // Alpha is multiplied rather than replaced, which keeps the relative strength of fill, outline
    // and seam when the button is disabled: the resting outline of 38/255, about 0.15, drops to
    // about 0.06.
    const float k = b.enabled ? 1.0f : 0.42f;
    g.setColour (fill.withMultipliedAlpha (k));
    g.fillPath (b.shape);

    // The casts select JUCE's 0..255 overload of withAlpha; a plain int would be ambiguous between
    // it and the 0..1 float overload. 107 is thus an alpha of about 0.42.
    const auto outline = b.on          ? marker.withAlpha ((juce::uint8) 107)
                         : b.hot       ? marker.withAlpha (0.3f)
                         : b.highlight ? marker.withAlpha (0.22f)
                                       : palette.text.withAlpha ((juce::uint8) 38);
    g.setColour (outline.withMultipliedAlpha (k));
    g.strokePath (b.shape, juce::PathStrokeType (b.focused ? 1.5f : 1.0f));

    g.setColour (palette.text.withAlpha (0.1f * k));

    // The seam is drawn for a left or top join, with left taking precedence. The neighbour on the
    // other side sees the join as its right or bottom edge and adds no seam of its own, so the
    // line is not doubled.
    if (b.left)
        g.fillRect (juce::Rectangle<float> (b.x, b.y, 1.0f, b.h));
    else if (b.top)
        g.fillRect (juce::Rectangle<float> (b.x, b.y, b.w, 1.0f));

    if (b.on && b.grouped && b.enabled)
    {
        g.setColour (marker.withAlpha ((juce::uint8) 224));

        // Only a purely vertical group puts the bar on the right edge. A "segmented" button
        // without connected edges falls to the bottom bar as well. The bar leaves out the 6 pixel
        // corners at both ends: a width of 80 gives a bar of 68, and 12 or less gives none.
        if (b.horizontal || ! b.vertical)
            g.fillRoundedRectangle (b.x + 6.0f, b.y + b.h - 2.0f, juce::jmax (0.0f, b.w - 12.0f), 2.0f, 1.0f);
        else
            g.fillRoundedRectangle (b.x + b.w - 2.0f, b.y + 6.0f, 2.0f, juce::jmax (0.0f, b.h - 12.0f), 1.0f);
    }

    if (b.subpage)
    {
        // The strip is shortened by 18% of the height at each end, limited to 4..7: a height of 30
        // gives 5.4, a height of 50 gives 7 instead of 9.
        const float inset = juce::jlimit (4.0f, 7.0f, 0.18f * b.h);
        g.setColour (marker.withAlpha (! b.enabled ? 0.22f : (b.hot ? 0.9f : 0.62f)));
        // A back button has its strip on the right and a forward button on the left, each time
        // opposite the chevron that paintButtonText draws. Both sides leave one pixel to the edge.
        g.fillRoundedRectangle (b.subpageBack ? b.x + b.w - 3.0f : b.x + 1.0f, b.y + inset, 2.0f, b.h - 2.0f * inset, 1.0f);
    }
}

void PluginLookAndFeel::paintGroupedDarkButton (juce::Graphics& g, const ButtonFacts& b) const
{
    const auto marker = b.highlight ? palette.primary : palette.accent;
    auto fill = palette.background.darker (0.2f);

    if (b.on)
        fill = fill.brighter (0.08f).interpolatedWith (marker, b.highlight ? 0.1f : 0.07f);
    else if (b.hot)
        fill = fill.brighter (0.03f);

    // Fading comes before the gradients because each of their stops is derived from this fill.
    if (! b.enabled)
        fill = fill.withMultipliedAlpha (0.55f);

    if (b.downArg)
        fill = fill.darker (0.1f);

    // The level picks between two looks and scales the first. Above zero the button is shaded as
    // raised, at zero as sunken. Selection outranks hover and does not depend on enabled, so a
    // disabled selected button keeps the raised shading but loses the sheen, glow and bar below.
    const float level = b.on ? 1.0f : (b.hot ? 0.55f : 0.0f);

    if (level > 0.0f)
    {
        // The gradient is radial, centred near the upper left, and its radius reaches the far
        // bottom right corner, so the shading spans the whole shape. For a hot button (level 0.55)
        // the shade amounts are 0.146 at the centre and 0.445 at the rim; for a selected one they
        // are 0.2 and 0.58.
        juce::ColourGradient gradient (shadeTowardForeground (fill, 0.12f * level + 0.08f), b.x + 0.2f * b.w, b.y + 0.1f * b.h,
                                       shadeTowardBackground (fill, 0.3f * level + 0.28f), b.x + b.w, b.y + b.h, true);
        gradient.addColour (0.55, shadeTowardBackground (fill, 0.14f * level + 0.18f));
        g.setGradientFill (gradient);
        g.fillPath (b.shape);

        drawSurfaceTextureIn (g, b.shape, { b.x, b.y, b.w, b.h }, 0.048f * level * (b.hot ? 1.1f : 1.0f), 0);

        g.setColour (white.withAlpha (0.08f * level));
        g.strokePath (b.shape, juce::PathStrokeType (1.0f));
        g.setColour (black.withAlpha (0.3f * level));
        // This line runs one pixel inside the outline, hence the radius of 5 instead of 6, which
        // keeps the two curves parallel.
        g.drawRoundedRectangle (b.x + 1.0f, b.y + 1.0f, juce::jmax (0.0f, b.w - 2.0f), juce::jmax (0.0f, b.h - 2.0f), 5.0f, 1.0f);

        if (b.on && b.enabled)
        {
            const juce::Rectangle<float> sheen (b.x + 2.0f, b.y + 2.0f, juce::jmax (0.0f, b.w - 4.0f), 0.55f * juce::jmax (0.0f, b.h - 4.0f));
            {
                // The inner scope restores the clip before the marker strokes, which follow the
                // full outline; with the sheen clip still active they would be cut to the upper
                // part of the button.
                juce::Graphics::ScopedSaveState saved (g);
                juce::Path sheenShape;
                sheenShape.addRoundedRectangle (sheen, 4.0f);
                g.reduceClipRegion (sheenShape);
                g.setGradientFill (juce::ColourGradient::vertical (white.withAlpha (0.08f), white.withAlpha (0.0f), sheen));
                g.fillRoundedRectangle (sheen, 4.0f);
            }

            // A wide faint stroke under a narrower, stronger one makes the outline fade outwards
            // like a glow.
            g.setColour (marker.withAlpha (0.12f));
            g.strokePath (b.shape, juce::PathStrokeType (2.5f));
            g.setColour (marker.withAlpha (0.3f));
            g.strokePath (b.shape, juce::PathStrokeType (1.5f));
        }
    }
    else
    {
        // At rest the gradient is linear and darkest at the top, so the button looks pressed into
        // the panel, in contrast to the raised look above.
        juce::ColourGradient gradient (shadeTowardBackground (fill, 0.55f), b.x, b.y, shadeTowardForeground (fill, 0.06f), b.x, b.y + b.h, false);
        gradient.addColour (0.45, shadeTowardBackground (fill, 0.35f));
        g.setGradientFill (gradient);
        g.fillPath (b.shape);
        g.setColour (black.withAlpha (0.26f));
        g.strokePath (b.shape, juce::PathStrokeType (1.0f));
    }

    // Each join is a groove of two lines: a dark one on the shared edge and a faint light one a
    // pixel further in. The fill must be down already, as both are translucent.
    if (b.horizontal && b.left)
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (b.x, b.y, 1.0f, b.h));
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (b.x + 1.0f, b.y, 1.0f, b.h));
    }
    else if (b.vertical && b.top)
    {
        g.setColour (black.withAlpha (0.32f));
        g.fillRect (juce::Rectangle<float> (b.x, b.y, b.w, 1.0f));
        g.setColour (white.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (b.x, b.y + 1.0f, b.w, 1.0f));
    }

    if (b.on && b.enabled)
    {
        const bool alongBottom = b.horizontal || ! b.vertical;
        const auto bar = alongBottom ? juce::Rectangle<float> (b.x + 6.0f, b.y + b.h - 3.0f, juce::jmax (0.0f, b.w - 12.0f), 3.0f)
                                     : juce::Rectangle<float> (b.x + b.w - 3.0f, b.y + 6.0f, 3.0f, juce::jmax (0.0f, b.h - 12.0f));

        // Bars of one pixel or less are dropped, so a horizontal bar needs a shape wider than 13
        // pixels. This also covers the zero lengths that the clamps above produce.
        if ((alongBottom ? bar.getWidth() : bar.getHeight()) > 1.0f)
        {
            g.setColour (marker.withAlpha (0.28f));
            g.fillRoundedRectangle (bar.getX(), bar.getY() - 2.0f, bar.getWidth(), bar.getHeight() + 4.0f, 1.0f);
            g.setColour (marker.withAlpha (0.9f));
            g.fillRoundedRectangle (bar, 1.0f);
        }
    }

    // Focus decides how strong this last outline is and highlight how wide, so a button with both
    // still shows each of them.
    if (b.enabled && (b.focused || b.highlight))
    {
        g.setColour (marker.withAlpha (b.focused ? 0.22f : 0.16f));
        g.strokePath (b.shape, juce::PathStrokeType (b.highlight ? 1.5f : 1.0f));
    }
}

void PluginLookAndFeel::paintPlainDarkButton (juce::Graphics& g, const ButtonFacts& b) const
{
    // A selected button is filled with the text colour, so its text has to switch to the
    // background colour. paintButtonText does that in its branch for toggleable buttons that are
    // not grouped; change the two together or the text vanishes into the fill.
    auto fill = b.on ? palette.text : palette.background;

    if (b.subpage && ! b.on)
        fill = fill.interpolatedWith (palette.primary, 0.045f);

    if (! b.enabled)
        fill = fill.withMultipliedAlpha (0.55f);

    // Pressed wins over hovered. Focus leaves the fill alone and shows in the outline at the end
    // of this method and in the sub-page strip.
    if (b.downArg)
        fill = shadeTowardBackground (fill, 0.15f);
    else if (b.highlightedArg)
        fill = shadeTowardForeground (fill, 0.02f);

    juce::ColourGradient gradient (shadeTowardForeground (fill, 0.05f), b.x, b.y, shadeTowardBackground (fill, 0.25f),
                                   b.x + b.w, b.y + b.h, true);
    gradient.addColour (0.55, shadeTowardBackground (fill, 0.1f));
    g.setGradientFill (gradient);
    g.fillPath (b.shape);

    drawSurfaceTextureIn (g, b.shape, { b.x, b.y, b.w, b.h }, b.highlightedArg ? 0.24f : 0.192f, 0);

    // Without highlight the edge colour comes from the finished fill, so the outline follows the
    // selected, disabled and pressed states by itself.
    const auto edge = b.highlight ? palette.primary.interpolatedWith (palette.text, 0.5f) : fill;
    const juce::PathStrokeType edgeStroke (b.highlight ? 2.0f : 1.0f);
    const auto edgeStart = shadeTowardForeground (edge, 0.4f);
    // The flat stroke is the base for the gradient stroke on the same path. Where the gradient
    // starts, both together cover 0.3 + 0.7 x 0.4 = 0.58.
    g.setColour (edgeStart.withAlpha (0.3f));
    g.strokePath (b.shape, edgeStroke);
    g.setGradientFill (juce::ColourGradient (edgeStart.withAlpha (0.4f), b.x, b.y,
                                             (b.highlight ? shadeTowardForeground (edge, 0.1f) : shadeTowardBackground (edge, 0.6f)).withAlpha (0.4f),
                                             b.x + b.w, b.y + b.h, true));
    g.strokePath (b.shape, edgeStroke);

    // No test for orientation is needed: a selected button with a connected edge is grouped and
    // handled by the other dark painter, so the bar can stay at the bottom.
    if (b.on && b.enabled)
    {
        const auto bar = b.highlight ? palette.primary : palette.accent;
        g.setColour (bar.withAlpha (0.3f));
        g.fillRoundedRectangle (b.x + 6.0f, b.y + b.h - 3.0f, juce::jmax (0.0f, b.w - 12.0f), 4.0f, 1.0f);
        g.setColour (bar.withAlpha (0.65f));
        g.fillRoundedRectangle (b.x + 6.0f, b.y + b.h - 2.0f, juce::jmax (0.0f, b.w - 12.0f), 2.0f, 1.0f);
    }

    if (b.subpage)
    {
        const float inset = juce::jlimit (4.0f, 7.0f, 0.18f * b.h);
        // The strip is 2.5 wide, so 3.5 from the right edge leaves the same one pixel gap as on
        // the left. The halo adds a pixel on either side, which gives its width of 4.5.
        const float markerX = b.subpageBack ? b.x + b.w - 3.5f : b.x + 1.0f;
        const float strength = ! b.enabled ? 0.24f : (b.highlightedArg || b.downArg || b.focused ? 0.92f : 0.64f);
        g.setColour (palette.primary.withAlpha (0.18f * strength));
        g.fillRoundedRectangle (markerX - 1.0f, b.y + inset - 1.5f, 4.5f, juce::jmax (0.0f, b.h - 2.0f * inset + 3.0f), 2.0f);
        g.setColour (palette.primary.withAlpha (strength));
        g.fillRoundedRectangle (markerX, b.y + inset, 2.5f, b.h - 2.0f * inset, 1.25f);
    }

    if (b.enabled && (b.highlightedArg || b.focused))
    {
        g.setColour (palette.text.withAlpha (0.12f));
        g.strokePath (b.shape, juce::PathStrokeType (b.highlight ? 1.5f : 1.0f));
    }
}

//==============================================================================
juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The font is two pixels smaller than the button, within 3..13: height 12 gives 10, and 15 or
    // more gives 13. A button that has no height yet gets the full 13 rather than the minimum.
    const float size = buttonHeight < 1 ? 13.0f : (float) juce::jlimit (3, 13, buttonHeight - 2);
    return hasFlag (button, "symbolic") ? manager.getSymbolFont (size) : manager.getLabelFont (size);
}

void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const ButtonFacts b (button, highlighted, down);
    const int w = button.getWidth(), h = button.getHeight();
    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    if (b.themed && b.comboBoxLike)
    {
        g.setColour (findColour (juce::ComboBox::textColourId).withMultipliedAlpha (b.enabled ? 1.0f : 0.5f));
        // Combo-like text is left-aligned in a fixed box with 7 pixels free on the left and 23 on
        // the right. A button of 30 pixels or less leaves it no width.
        g.drawText (button.getButtonText(), juce::Rectangle<int> (7, 1, juce::jmax (0, w - 30), juce::jmax (0, h - 4)),
                    juce::Justification::centredLeft, true);
        return;
    }

    const int top = juce::jmin (4, juce::roundToInt (0.3f * (float) h));
    // Side insets are capped by the font size, so small text does not lose room to corners: a font
    // height of 13 allows at most 8.
    const int fontInset = juce::roundToInt (0.6f * font.getHeight());

    if (! b.themed)
    {
        auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
        g.setColour (colour.withMultipliedAlpha (b.enabled ? 1.0f : 0.5f));

        // Rounder ends need more room. An 80 x 24 button has a corner of 12, so a free side takes
        // 2 + 6 = 8 and a connected one 2 + 3 = 5.
        const int corner = juce::jmin (w, h) / 2;
        const int leftInset = juce::jmin (fontInset, b.left ? 2 + corner / 4 : 2 + corner / 2);
        const int rightInset = juce::jmin (fontInset, b.right ? 2 + corner / 4 : 2 + corner / 2);

        if (w - leftInset - rightInset > 0)
            g.drawText (button.getButtonText(), juce::Rectangle<int> (leftInset, top, w - leftInset - rightInset, h - 2 * top),
                        juce::Justification::centred, true);
        return;
    }

    paintButtonText (g, button, b);
}

// Runs for themed buttons that are not drawn as combo boxes, the other two layouts having returned
// earlier in drawButtonText. The facts must come from the same button, as text, size and font are
// read from it again.
void PluginLookAndFeel::paintButtonText (juce::Graphics& g, juce::TextButton& button, const ButtonFacts& b)
{
    const int w = button.getWidth(), h = button.getHeight();
    const auto subpageColour = isLight ? palette.primary.darker (0.12f) : palette.primary;
    auto colour = palette.text;

    if (b.grouped && b.toggleable)
    {
        const auto marker = b.highlight ? palette.primary : palette.accent;

        if (b.on && b.enabled)
            colour = colour.interpolatedWith (isLight ? marker.darker (0.2f) : marker, 0.28f);

        if (isLight && b.on)
            colour = colour.darker (0.05f);

        // withAlpha sets the opacity outright, replacing whatever the palette colour had, while
        // the other branches scale it.
        colour = colour.withAlpha (! b.enabled ? 0.45f
                                   : b.on      ? 1.0f
                                   : isLight   ? (b.hot ? 0.92f : 0.78f)
                                               : (b.hot ? 0.88f : 0.7f));
    }
    else if (b.toggleable)
    {
        // On a dark palette the selected button is filled with the text colour, so the text takes
        // the background colour to stay readable. The light painter keeps a light fill and
        // therefore the normal text colour.
        colour = (b.on && ! isLight ? palette.background : palette.text)
                     .withMultipliedAlpha (! b.enabled ? 0.5f : (b.on ? 1.0f : 0.85f));
    }
    else if (! b.enabled)
    {
        colour = colour.withMultipliedAlpha (0.5f);
    }

    if (b.subpage && b.enabled)
        colour = colour.interpolatedWith (subpageColour, b.hot ? 0.34f : 0.18f);

    const auto font = getTextButtonFont (button, h);
    const int top = juce::jmin (4, juce::roundToInt (0.3f * (float) h));
    const int fontInset = juce::roundToInt (0.6f * font.getHeight());
    int leftInset = juce::jmin (fontInset, b.left ? 3 : 5);
    int rightInset = juce::jmin (fontInset, b.right ? 3 : 5);
    // The room is half the height within 13..18: height 24 gives 13, height 30 gives 15, and 36 or
    // more gives 18.
    const int chevronRoom = juce::jlimit (13, 18, h / 2);

    // The conditional yields the variable itself, so the room is added to one side only. The text
    // is then centred in what is left rather than in the whole button: an unconnected forward
    // button of 80 x 24 has insets of 5 and 18 and 57 pixels for text.
    if (b.subpage)
        (b.subpageBack ? leftInset : rightInset) += chevronRoom;

    const int textWidth = w - leftInset - rightInset;

    if (textWidth > 0)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (button.getButtonText(),
                    juce::Rectangle<int> (leftInset - 1, top + (b.symbolic ? 1 : 0), textWidth, h - 2 * top),
                    juce::Justification::centred, true);
    }

    // The chevron is drawn even if no width remained for the text.
    if (b.subpage)
    {
        const float cx = b.subpageBack ? 0.65f * (float) chevronRoom : (float) w - 0.65f * (float) chevronRoom;
        // A press moves the chevron down by a pixel; the text stays where it is.
        const float cy = (float) h / 2.0f + (b.downArg ? 1.0f : 0.0f);
        const float v = juce::jlimit (3.5f, 5.0f, 0.14f * (float) h), u = 0.55f * v;
        // The sign of the tip turns the same three points into a left or a right arrow. At height
        // 24, v is 3.5 and u about 1.9, so the arrow is 7 high and nearly 4 wide.
        const float tip = b.subpageBack ? -u : u;

        juce::Path chevron;
        chevron.startNewSubPath (cx - tip, cy - v);
        chevron.lineTo (cx + tip, cy);
        chevron.lineTo (cx - tip, cy + v);
        g.setColour (subpageColour.withAlpha (! b.enabled ? 0.3f : (b.hot ? 0.95f : 0.72f)));
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
