/*
 * Derives one variant's colours from the manager's and supplies the fields, arrows, shadows and
 * glows that control drawing builds on. A rebuild runs in a fixed order: derived colours fill the
 * palette, the palette fills JUCE's colour scheme, and single colour ids are then set over it. The
 * drawing methods read the palette and the light flag at paint time, so they pick up a rebuild at
 * the next repaint. Layers are painted from back to front, which makes the order of the calls part
 * of the look.
 */
#include "PluginLookAndFeel.h"

#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// Takes alpha as 0 to 255. The cast selects JUCE's byte overload rather than the float one, so 43
// means 43/255, about 0.17. A value above 255 would wrap: 256 becomes fully transparent.
juce::Colour alphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}
} // namespace

// The colours are built at once, so the owner must be able to answer getDerivedColour before it
// makes an instance. Only a reference to it is kept, so it must also outlive this object.
PluginLookAndFeel::PluginLookAndFeel (PluginLookAndFeelManager& owner, int variantIndex)
    : manager (owner), variant (variantIndex)
{
    rebuildColours();
}

PluginLookAndFeel::~PluginLookAndFeel() = default;

juce::Typeface::Ptr PluginLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto face = findEmbeddedTypeface (font))
        return face;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void PluginLookAndFeel::rebuildColours()
{
    rebuildPalette();
    // The scheme must be set before the ids: setColourScheme makes JUCE reset its standard colour
    // ids from the scheme, which would wipe out what applyColourIds has set. Both read the
    // palette, so that comes first.
    applyColourScheme();
    applyColourIds();
    ++changeCounter;
}

void PluginLookAndFeel::rebuildPalette()
{
    auto d0 = manager.getDerivedColour (0);
    auto d1 = manager.getDerivedColour (1);
    auto d3 = manager.getDerivedColour (3);

    auto& p = palette;
    p.accent = manager.getDerivedColour (PluginLookAndFeelManager::clampVariant (variant));
    p.primary = d0;
    // Brightness is the largest colour channel, so a pure blue also counts as light. A light
    // background is moved halfway to white, a channel of 200 becoming about 227; a dark one is
    // kept. Brightening can't lower the brightness, so the light flag below agrees with this
    // choice.
    p.background = d1.getBrightness() >= 0.5f ? d1.brighter (1.0f) : d1;
    isLight = p.background.getBrightness() >= 0.5f;

    if (isLight)
    {
        auto t = d3.interpolatedWith (black, 0.045f);
        // Built from hue, saturation, brightness and alpha. The saturation is raised by 4 percent
        // and capped at 1, the top of its range.
        p.text = juce::Colour (t.getHue(), juce::jmin (1.0f, t.getSaturation() * 1.04f), t.getBrightness(), 0.98f);
        p.surface = p.background.interpolatedWith (white, 0.55f).interpolatedWith (p.primary, 0.01f);
        p.surfaceHighlight = p.surface.interpolatedWith (white, 0.42f);
        p.controlBackground = p.background.interpolatedWith (white, 0.82f).interpolatedWith (p.primary, 0.004f);
        p.trackFill = p.background.interpolatedWith (p.text, 0.1f).interpolatedWith (p.primary, 0.008f);
        p.emphasis = p.primary.darker (0.08f);
        p.controlBackgroundOn = p.controlBackground.interpolatedWith (p.emphasis, 0.16f);
        p.controlOutline = p.text.withAlpha (0.22f);
        p.divider = p.text.withAlpha (0.18f);
        p.primaryTint = p.primary.withAlpha (0.13f);
        p.windowOutline = p.text.withAlpha (0.3f);
    }
    else
    {
        p.text = d3;
        p.surface = p.background.withAlpha (0.91f);
        p.surfaceHighlight = p.background.brighter (0.08f);
        p.controlBackground = p.background;
        p.trackFill = p.background;
        p.emphasis = p.accent;
        // With a dark palette the "on" fill is the same colour as the text, so whatever is written
        // on it must use the background colour. applyColourIds does this for switched-on text
        // buttons and highlighted editor text.
        p.controlBackgroundOn = d3;
        p.controlOutline = p.background;
        p.divider = d3.withAlpha (0.2f);
        p.primaryTint = p.primary.withAlpha (0.18f);
        p.windowOutline = d3;
    }

    // Stays after both branches because it is derived from the text colour they set.
    p.secondaryText = p.text.withAlpha (0.84f);
}

void PluginLookAndFeel::applyColourScheme()
{
    auto& p = palette;
    // The entries go by position: window, widget and menu background, outline, default text,
    // default fill, highlighted text, highlighted fill, menu text. Swapping two of them still
    // compiles but recolours unrelated controls.
    setColourScheme ({ p.background,
                       p.background.withAlpha (0.0f),
                       isLight ? p.controlBackground : p.surface,
                       p.text.withAlpha (isLight ? 0.22f : 0.1f),
                       p.text,
                       isLight ? p.controlBackground : p.text,
                       isLight ? white : p.background,
                       isLight ? p.emphasis.darker (0.12f) : p.controlBackgroundOn,
                       p.text });
}

void PluginLookAndFeel::applyColourIds()
{
    auto& p = palette;
    // The same colour as the scheme's highlighted fill, so selections look alike whether a control
    // reads the scheme or an id. Keep the two expressions in step.
    const auto selection = isLight ? p.emphasis.darker (0.12f) : p.controlBackgroundOn;

    const std::pair<int, juce::Colour> ids[] = {
        { juce::BooleanPropertyComponent::backgroundColourId, p.background },
        { juce::ResizableWindow::backgroundColourId, p.background },
        { juce::TabbedButtonBar::tabOutlineColourId, p.background.interpolatedWith (p.text, isLight ? 0.14f : 0.2f) },
        { juce::TooltipWindow::backgroundColourId, p.controlBackground },
        { juce::ProgressBar::backgroundColourId, p.trackFill },
        { juce::AlertWindow::backgroundColourId, p.background },
        { juce::TextEditor::backgroundColourId, p.controlBackground },
        { juce::ComboBox::backgroundColourId, p.controlBackground },
        { juce::ComboBox::outlineColourId, p.controlOutline },
        { juce::ListBox::backgroundColourId, p.controlBackground },
        { juce::ListBox::outlineColourId, p.divider },
        { juce::TableHeaderComponent::backgroundColourId, p.surfaceHighlight },
        { juce::TableHeaderComponent::outlineColourId, p.divider },
        { juce::TableHeaderComponent::highlightColourId, p.primaryTint },
        { juce::Slider::backgroundColourId, p.controlBackground },
        { juce::Slider::textBoxBackgroundColourId, p.controlBackground },
        { juce::Slider::textBoxOutlineColourId, p.controlOutline },
        { juce::Slider::textBoxHighlightColourId, selection },
        { juce::TextButton::buttonColourId, p.controlBackground },
        { juce::TextButton::buttonOnColourId, p.controlBackgroundOn },
        { juce::TabbedButtonBar::tabTextColourId, p.text },
        { juce::TabbedButtonBar::frontOutlineColourId, p.text.withAlpha (0.6f) },
        { juce::TabbedButtonBar::frontTextColourId, p.text },
        { juce::ScrollBar::thumbColourId, isLight ? p.text.withAlpha (0.46f) : p.text },
        { juce::TooltipWindow::textColourId, p.text },
        { juce::TooltipWindow::outlineColourId, p.windowOutline },
        { juce::ToggleButton::textColourId, p.text },
        { juce::ProgressBar::foregroundColourId, isLight ? p.primary.darker (0.08f) : p.text },
        { juce::AlertWindow::textColourId, p.text },
        { juce::AlertWindow::outlineColourId, p.windowOutline },
        { juce::CaretComponent::caretColourId, p.text },
        { juce::TextEditor::outlineColourId, p.text.withAlpha (isLight ? 0.22f : 0.6f) },
        { juce::TextEditor::focusedOutlineColourId, isLight ? p.primary.darker (0.08f).withAlpha (0.55f) : p.text.withAlpha (0.6f) },
        { juce::TextEditor::highlightColourId, selection },
        { juce::TextEditor::highlightedTextColourId, isLight ? white : p.background },
        { juce::ComboBox::arrowColourId, p.text },
        { juce::ComboBox::textColourId, p.text },
        { juce::Label::textColourId, p.text },
        { juce::ListBox::textColourId, p.text },
        { juce::TableHeaderComponent::textColourId, p.secondaryText },
        { juce::TextEditor::textColourId, p.text },
        { juce::TextButton::textColourOffId, p.text },
        { juce::TextButton::textColourOnId, isLight ? p.text : p.background },
        { juce::HyperlinkButton::textColourId, p.text },
        { juce::Slider::thumbColourId, p.accent },
    };

    // The slider thumb is the one entry taken from the accent, so for the same derived colours it
    // is the only id here that differs between variants.
    for (auto& [id, colour] : ids)
        setColour (id, colour);
}

//==============================================================================
juce::Colour PluginLookAndFeel::shadeTowardForeground (juce::Colour colour, float amount) const
{
    // An amount of 0 leaves the colour as it is. At 1, a light palette takes a channel of 148 down
    // to about 100, and a dark one takes 100 up to about 155. Alpha is kept.
    return isLight ? colour.darker (0.48f * amount) : colour.brighter (0.55f * amount);
}

juce::Colour PluginLookAndFeel::shadeTowardBackground (juce::Colour colour, float amount) const
{
    return isLight ? colour.brighter (0.74f * amount) : colour.darker (0.7f * amount);
}

float PluginLookAndFeel::roundHalfEven (float value)
{
    return std::nearbyint (value); // the default rounding mode rounds halves to even
}

// Position and size are rounded separately, so the size doesn't depend on where the area sits. The
// right edge can therefore differ from its own rounding: x 0.4 and width 10.4 give 0 and 10,
// although the edge was at 10.8.
juce::Rectangle<float> PluginLookAndFeel::snapToPixels (juce::Rectangle<float> area)
{
    return { roundHalfEven (area.getX()), roundHalfEven (area.getY()),
             roundHalfEven (area.getWidth()), roundHalfEven (area.getHeight()) };
}

juce::Colour PluginLookAndFeel::darkControlBase (juce::Colour colour, float towardBlack, bool enabled, bool pressed, bool hot)
{
    auto base = colour.interpolatedWith (black, towardBlack);

    if (! enabled)
        base = base.withMultipliedAlpha (0.55f);

    // Pressed wins over hot. Both shades keep the alpha, so a disabled control stays dimmed in
    // either state.
    if (pressed)
        return base.darker (0.1f);

    return hot ? base.brighter (0.02f) : base;
}

juce::Path PluginLookAndFeel::roundedRectanglePath (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

void PluginLookAndFeel::drawSurfaceTextureIn (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area, float opacity,
                                              int slot) const
{
    // Restores the caller's clip on return; without it, everything drawn afterwards would be cut
    // to this shape.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);
    manager.drawSurfaceTexture (g, area, false, opacity, slot, 1, false);
}

void PluginLookAndFeel::drawRecessedEdges (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour outer,
                                           juce::Colour inner, juce::Colour light, float innerCorner)
{
    // For a 100 by 20 area at the origin the inner line is 98 by 18 at (1, 1), and the light line
    // repeats it at (1, 2), ending level with the outer bottom edge. The clamps stop a tiny area
    // from giving negative sizes.
    const juce::Rectangle<float> innerArea (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f),
                                            juce::jmax (0.0f, r.getHeight() - 2.0f));
    g.setColour (outer);
    g.drawRoundedRectangle (r, corner, 1.0f);
    g.setColour (inner);
    g.drawRoundedRectangle (innerArea, innerCorner, 1.0f);
    g.setColour (light);
    g.drawRoundedRectangle (innerArea.translated (0.0f, 1.0f), innerCorner, 1.0f);
}

bool PluginLookAndFeel::hasFlag (const juce::Component& component, const juce::Identifier& property)
{
    return (bool) component.getProperties()[property];
}

//==============================================================================
void PluginLookAndFeel::drawField (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour fill, bool enabled,
                                   bool hot, bool pressed, bool highlighted, bool /*arrow: always drawn*/) const
{
    area = snapToPixels (area);
    // The area is whole by now, so adding a half and rounding to even keeps an even position and
    // moves an odd one up by one. With width 100, x 10 gives 10 to 109 and x 11 gives 12 to 111,
    // both inside the area.
    const juce::Rectangle<float> r (roundHalfEven (area.getX() + 0.5f), roundHalfEven (area.getY() + 0.5f),
                                    roundHalfEven (juce::jmax (area.getWidth() - 1.0f, 0.0f)),
                                    roundHalfEven (juce::jmax (area.getHeight() - 1.0f, 0.0f)));
    juce::Path shape;
    shape.addRoundedRectangle (r, 6.0f);
    auto& p = palette;

    if (isLight)
    {
        const float a = enabled ? 1.0f : 0.42f;
        const auto edge = highlighted ? p.primary.darker (0.08f) : (variant == 1 ? p.emphasis : p.accent);

        // Only 18 percent of the caller's fill survives; the rest is the control background, so
        // light fields look much alike whatever fill is passed.
        auto fillColour = fill.interpolatedWith (p.controlBackground, 0.82f);

        if (pressed)
            fillColour = fillColour.interpolatedWith (edge, 0.08f);
        else if (hot)
            fillColour = fillColour.interpolatedWith (edge, 0.035f);

        g.setColour (fillColour.withMultipliedAlpha (a));
        g.fillPath (shape);

        // Hot outranks highlighted for strength and line width, but the edge colour was chosen
        // above with highlighted first. A field that is both gets the highlight colour at the hot
        // strength.
        auto outline = hot ? edge.withAlpha (0.36f) : (highlighted ? edge.withAlpha (0.26f) : alphaByte (p.text, 43));
        g.setColour (outline.withMultipliedAlpha (a));
        g.strokePath (shape, juce::PathStrokeType (hot ? 1.5f : 1.0f, juce::PathStrokeType::mitered));

        // A hairline that sets off the arrow's column. It uses the same x as the arrow call at the
        // end, so the two must move together.
        g.setColour (p.text.withAlpha (0.08f * a));
        g.fillRect (juce::Rectangle<float> (roundHalfEven (r.getX() + r.getWidth() - 20.0f), r.getY(), 1.0f, r.getHeight()));
    }
    else
    {
        const auto base = darkControlBase (fill, 0.22f, enabled, pressed, hot);

        // The gradient leans: it runs from 34 percent across the top edge to 66 percent across the
        // bottom, from the lighter shade to the darker.
        juce::ColourGradient gradient (shadeTowardForeground (base, 0.07f), r.getX() + 0.34f * r.getWidth(), r.getY(),
                                       shadeTowardBackground (base, 0.32f), r.getX() + 0.66f * r.getWidth(), r.getBottom(),
                                       false);
        gradient.addColour (0.55, base.interpolatedWith (p.accent, highlighted ? 0.06f : 0.03f).darker (0.08f));
        g.setGradientFill (gradient);
        g.fillPath (shape);

        drawSurfaceTextureIn (g, shape, r, 0.048f * (hot ? 1.15f : 1.0f), 0);

        drawRecessedEdges (g, r, 6.0f, alphaByte (black, 82), alphaByte (black, 51), alphaByte (white, 15), 5.0f);

        // Inset by 2 px and covering the upper 42 percent of what is left: a height of 24 gives
        // 0.42 * 20 = 8.4.
        const juce::Rectangle<float> gloss (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 4.0f, 0.0f),
                                            0.42f * juce::jmax (r.getHeight() - 4.0f, 0.0f));
        {
            // The scope ends the gloss clip before the ring and the arrow are drawn, since both
            // reach outside the gloss.
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path glossShape;
            glossShape.addRoundedRectangle (gloss, 4.0f);
            g.reduceClipRegion (glossShape);
            g.setGradientFill (juce::ColourGradient::vertical (alphaByte (white, 13), alphaByte (white, 0), gloss));
            g.fillRoundedRectangle (gloss, 4.0f);
        }

        if (enabled && (hot || highlighted))
        {
            const auto ring = hot && ! highlighted ? p.accent : p.primary.interpolatedWith (p.text, 0.5f);
            g.setColour (ring.withAlpha (hot ? 0.14f : 0.1f));
            // A wide faint stroke under a narrower, stronger one makes the ring look soft at its
            // edges.
            g.strokePath (shape, juce::PathStrokeType (2.5f));
            g.setColour (ring.withAlpha (hot ? 0.3f : 0.24f));
            g.strokePath (shape, juce::PathStrokeType (highlighted ? 1.5f : 1.0f));
        }
    }

    drawFieldArrow (g, roundHalfEven (r.getX() + r.getWidth() - 20.0f), r.getY() + (r.getHeight() - 14.0f) / 2.0f, 14.0f, 14.0f);
}

void PluginLookAndFeel::drawFieldArrow (juce::Graphics& g, float x, float y, float w, float h) const
{
    const auto textColour = palette.text;
    const auto backgroundColour = palette.background;

    // Draws an up and a down triangle, 2 px apart, around the centre of the given box. The width
    // only sets the centre; the height sets the size. A 14 px arrow gives triangles 4.5 px high in
    // the first call and 3.5 px in the second, about the same centre.
    auto drawPair = [&] (float rx, float ry, float rw, float rh, float fade) {
        auto t = textColour.interpolatedWith (backgroundColour, 0.4f);
        const float cx = rx + rw / 2.0f, cy = ry + rh / 2.0f, s = rh / 2.0f - 1.0f;

        juce::Path triangles;
        triangles.addTriangle (cx - s / 2.0f, cy - 1.0f, cx, cy - 1.0f - s, cx + s / 2.0f, cy - 1.0f);
        triangles.addTriangle (cx - s / 2.0f, cy + 1.0f, cx, cy + 1.0f + s, cx + s / 2.0f, cy + 1.0f);

        // The three passes fill the same path, so with opaque colours the last one decides the
        // inside and the earlier ones only tint the smoothed edges. With fade 0.8 it ends almost
        // at the background colour, a margin around the second pair; with fade 0 it keeps about 40
        // percent of the text colour (0.6 * 2/3).
        for (int i = 0; i < 3; ++i)
        {
            if (fade > 0.0f)
                t = t.interpolatedWith (backgroundColour, fade);

            g.setColour (i == 1 ? textColour : t.interpolatedWith (backgroundColour, 1.0f - (float) i / 3.0f));
            g.fillPath (triangles);
        }
    };

    drawPair (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 0.8f);
    drawPair (x + 2.5f, y + 2.5f, juce::jmax (w - 5.0f, 0.0f), juce::jmax (h - 5.0f, 0.0f), 0.0f);
}

void PluginLookAndFeel::drawFieldShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> r) const
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const bool enabled = component.isEnabled();

    if (isLight)
    {
        const float s = enabled ? 0.15f : 0.09f;
        const juce::Rectangle<float> area (r.getX() - 0.5f, r.getY() - 0.5f, r.getWidth() + 1.0f, r.getHeight() + 1.0f);
        // Two layers in a light palette: a faint even one all round, then one twice as strong and
        // 1.5 px lower. drawSoftShadow fills the whole rectangle, not just its rim, so the shadow
        // has to be painted before the field that covers it.
        drawSoftShadow (g, area, 5.0f, black.withAlpha (s / 2.0f), {}, 10.0f);
        drawSoftShadow (g, area, 5.0f, black.withAlpha (s), { 0.0f, 1.5f }, 8.0f);
    }
    else
    {
        const juce::Rectangle<float> area (r.getX() - 1.0f, r.getY() - 1.0f, r.getWidth() + 2.0f, r.getHeight() + 2.0f);
        drawSoftShadow (g, area, 5.0f, palette.background.interpolatedWith (black, 0.42f).withAlpha (enabled ? 0.42f : 0.25f),
                        { 1.5f, 1.75f }, 6.0f);
    }
}

void PluginLookAndFeel::drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour,
                                        juce::Point<float> offset, float spread)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || spread <= 0.0f)
        return;

    // The colour's own alpha sets the peak, scaled by 0.8. An alpha byte of 38 gives 30/255, about
    // 0.12.
    const float a0 = (float) juce::jmin (juce::roundToInt (colour.getAlpha() * 0.8f), 255) / 255.0f;

    // Paints from the largest, fully transparent rectangle inward to the original size at peak
    // alpha. With a spread of 8, step 3 grows by 4 px and has a quarter of the peak. The layers
    // overlap and add up, and the corner grows with them to keep the outlines parallel.
    for (int n = 6; n >= 0; --n)
    {
        const float f = (float) n / 6.0f;
        const float grow = f * spread;
        g.setColour (colour.withAlpha ((1.0f - f) * (1.0f - f) * a0));
        g.fillRoundedRectangle (r.getX() - grow + offset.x, r.getY() - grow + offset.y,
                                juce::jmax (r.getWidth() + 2.0f * grow, 0.0f), juce::jmax (r.getHeight() + 2.0f * grow, 0.0f),
                                corner + grow);
    }
}

void PluginLookAndFeel::drawInnerGlow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float width,
                                       juce::Point<float> offset)
{
    if (width <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    // Clipping to the unmoved shape hides the outer half of each stroke, leaving a glow inside
    // only. The offset then moves just the strokes, which makes the glow thicker on one side.
    g.reduceClipRegion (shape);

    juce::Path moved (shape);

    if (! offset.isOrigin())
        moved.applyTransform (juce::AffineTransform::translation (offset));

    const float widest = juce::jmax (5.0f * width, 1.0f);

    // Strokes narrow as they get stronger: a width of 2 gives 10, 5.5 and 1 px at 6, 17 and 28
    // percent of the colour's alpha. The lower limit of 1 on the widest keeps them from widening
    // instead when the width is very small.
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colour.withAlpha ((0.06f + 0.11f * (float) i) * colour.getFloatAlpha()));
        g.strokePath (moved, juce::PathStrokeType (widest + (1.0f - widest) * (float) i / 2.0f,
                                                   juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
