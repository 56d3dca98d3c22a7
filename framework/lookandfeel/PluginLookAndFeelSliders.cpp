// Slider drawing of PluginLookAndFeel: the layout, a flat linear painter for the light palette, a
// modelled one (shadowed well, gradient value bar, raised thumb) for the dark palette, the rotary
// painter and the themed text box. Nothing is cached: every call draws from its arguments.

#include "PluginLookAndFeel.h"

#include "PluginLookAndFeelManager.h"

namespace
{
// Draws sliders in layers from back to front, so the order of the calls decides what stays
// visible. JUCE asks for getSliderLayout first, and the track rectangle found there comes back as
// the x, y, width and height of drawLinearSlider. That method gathers the arguments and the
// slider's state into one SliderFacts and hands it to the light or the dark painter. The dark
// painter works out the geometry and passes rectangles on to helpers for the well, inner track,
// value bar and thumbs. Rotary sliders take none of this path and derive arc, knob and pointer
// from a single diameter.
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// Callers treat whatever is not listed here as vertical, which includes LinearBarVertical but also
// rotary styles and IncDecButtons. Rotary sliders therefore have to be sorted out before this
// test, as getSliderLayout does.
bool isHorizontalStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
           || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

bool isTwoValueStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

bool isThreeValueStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
}

bool isRotaryStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
           || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
}

juce::Rectangle<float> insetNotBelowZero (juce::Rectangle<float> r, float inset)
{
    return { r.getX() + inset, r.getY() + inset, juce::jmax (0.0f, r.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, r.getHeight() - 2.0f * inset) };
}

// Puts the middle of a 1 pixel stroke on pixel centres. For a rectangle from 0 to 10 the stroke
// runs along 0.5 and 9.5 and stays sharp inside the edge.
juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
}

// The distance from centre to edge is the radius; past it the outer colour continues.
juce::ColourGradient radial (juce::Colour inner, juce::Point<float> centre, juce::Colour outer, juce::Point<float> edge)
{
    return juce::ColourGradient (inner, centre, outer, edge, true);
}

// The point at the angle (clockwise from 12 o'clock) and distance from the centre.
juce::Point<float> onCircle (juce::Point<float> centre, float angle, float distance)
{
    // Screen y grows downwards, hence the minus: angle 0 gives the point straight above the
    // centre, a quarter turn the one to its right. JUCE's arcs count angles the same way, so both
    // can share them.
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}
} // namespace

//==============================================================================
struct PluginLookAndFeel::SliderFacts
{
    // Holds a reference to the slider and is meant for a single paint call; do not keep it. It is
    // filled by position in drawLinearSlider, so a field added or moved here needs the same change
    // there.
    juce::Slider& slider;
    juce::Slider::SliderStyle style;
    bool horizontal, twoValue, threeValue, enabled, hot;
    // The positions are pixels along the slider's axis, not values. On a vertical slider a larger
    // value has a smaller position.
    float x, y, width, height, sliderPos, minSliderPos, maxSliderPos, fillStart;
};

namespace
{
// Only a slider with one value and the "minRelative" flag fills from the position of its minimum.
// The others keep the minimum position JUCE passed in, which for two and three values is the lower
// thumb.
float fillStartOf (const juce::Slider& slider, juce::Slider::SliderStyle style, float minSliderPos)
{
    if (isTwoValueStyle (style) || isThreeValueStyle (style) || ! PluginLookAndFeel::hasFlag (slider, "minRelative"))
        return minSliderPos;

    return slider.getPositionOfValue (slider.getMinimum());
}
} // namespace

//==============================================================================
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const int w = slider.getWidth(), h = slider.getHeight();
    // The base class decides where track and text box go; the code below only corrects its result,
    // so positions not touched here are still JUCE's.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const auto style = slider.getSliderStyle();
    auto& bounds = layout.sliderBounds;
    auto& box = layout.textBoxBounds;

    // The empty track makes drawLinearSlider return at its size check, so that only the text box
    // shows.
    if (hasFlag (slider, "textboxOnly"))
    {
        bounds = {};
        box = { 0, 0, w, h };
        return layout;
    }

    // Must come before the horizontal test, whose else branch would shift a rotary slider and
    // resize its text box as if it were vertical.
    if (isRotaryStyle (style))
        return layout;

    if (isHorizontalStyle (style))
    {
        const bool condensed = hasFlag (slider, "condensed");

        if (w <= 80)
            bounds.setSize (0, 0);

        box.setSize (condensed ? 40 : 90, 22);

        // The condensed text box is 50 narrower than the normal one, 40 instead of 90, and the
        // track takes over that width: its left edge moves 50 to the left while the right edge
        // stays.
        if (condensed)
            bounds = bounds.withX (bounds.getX() - 50).withWidth (bounds.getWidth() + 50);

        // Sliders other than two-value ones give up 8 pixels at each end, so a track 200 wide at
        // 100 becomes 184 wide at 108. The dark well reaches 8 past the track at both ends and so
        // fills the original width again.
        if (isTwoValueStyle (style))
            bounds.translate (-4, 0);
        else
            bounds = bounds.withX (bounds.getX() + 8).withWidth (juce::jmax (0, bounds.getWidth() - 16));
    }
    else
    {
        if (h <= 24)
            bounds.setSize (0, 0);

        box.setSize (90, 22);

        if (! isTwoValueStyle (style))
            bounds.translate (0, -2);
    }

    // No negative size leaves this method, whatever the corrections above did to a small track.
    bounds.setSize (juce::jmax (0, bounds.getWidth()), juce::jmax (0, bounds.getHeight()));
    return layout;
}

// The caller owns the returned label. The base class sets it up for the slider; font, look and
// colours are then replaced here.
juce::Label* PluginLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);

    if (box->getJustificationType() != juce::Justification::centred)
        box->setJustificationType (juce::Justification::centred);

    box->setFont (manager.getLabelFont (13.0f));
    manager.setLookAndFeel (box, this, variant, changeCounter);

    // Set on the label itself, because it passes its own colours to the text editor it opens. They
    // are stored as values: after a palette change they stay until they are set again or the text
    // box is made anew.
    for (auto id : { juce::TextEditor::highlightColourId, juce::TextEditor::highlightedTextColourId })
        box->setColour (id, findColour (id));

    box->getProperties().set ("themed", true);
    return box;
}

//==============================================================================
void PluginLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    if (width < 1 || height < 1)
        return;

    // The dark painter has no branch for a third thumb, so JUCE draws this style. The light
    // painter handles it itself.
    if (! isLight && isThreeValueStyle (style))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto state = PluginDrawState::of (slider);
    // A disabled slider can be hot on the dark palette but not on the light one; the dark helpers
    // test enabled separately where it matters.
    const bool hot = (state.mouseOverOrDragging || state.focusedTree) && (state.enabled || ! isLight);

    const SliderFacts facts { slider, style, isHorizontalStyle (style), isTwoValueStyle (style), isThreeValueStyle (style),
                              state.enabled, hot, (float) x, (float) y, (float) width, (float) height, sliderPos,
                              minSliderPos, maxSliderPos, fillStartOf (slider, style, minSliderPos) };

    if (isLight)
        paintLightLinearSlider (g, facts);
    else
        paintDarkLinearSlider (g, facts);
}

void PluginLookAndFeel::paintLightLinearSlider (juce::Graphics& g, const SliderFacts& s) const
{
    // Nearly all alphas below are multiplied by this, so a disabled slider fades as a whole.
    const float a = s.enabled ? 1.0f : 0.42f;
    const auto edge = (variant == 1 ? palette.emphasis : palette.accent).withMultipliedAlpha (a);
    const float across = s.horizontal ? s.height : s.width;
    // The track is 18 percent of the size across, held between 4 and 6: 30 across gives 5.4.
    const float thickness = juce::jlimit (4.0f, 6.0f, 0.18f * across), half = thickness / 2.0f;

    // The track runs 4 pixels past both ends of the range, so it still shows under a thumb at its
    // limit. It is snapped to pixels to keep the thin bar sharp.
    const auto track = snapToPixels (s.horizontal ? juce::Rectangle<float> (s.x - 4.0f, s.y + s.height / 2.0f - half, s.width + 8.0f, thickness)
                                                  : juce::Rectangle<float> (s.x + s.width / 2.0f - half, s.y - 4.0f, thickness, s.height + 8.0f));

    g.setColour (palette.trackFill.withMultipliedAlpha (a));
    g.fillRoundedRectangle (track, half);
    g.setColour (palette.text.withAlpha (0.12f * a));
    g.drawRoundedRectangle (halfPixelInset (track), half, 1.0f);

    const bool ranged = s.twoValue || s.threeValue;
    const float p0 = ranged ? s.minSliderPos : s.fillStart, p1 = ranged ? s.maxSliderPos : s.sliderPos;
    // Sorted because the fill can run either way: on a vertical slider the start may lie at 100
    // and the value at 40, and the bar then covers 40 to 100.
    const float from = juce::jmin (p0, p1), to = juce::jmax (p0, p1);

    auto bar = s.horizontal ? track.withLeft (juce::jmax (track.getX(), from)).withRight (juce::jmin (track.getRight(), to))
                            : track.withTop (juce::jmax (track.getY(), from)).withBottom (juce::jmin (track.getBottom(), to));

    // Nothing is filled when the value sits at the start or the range is closed.
    if (bar.getWidth() > 0.0f && bar.getHeight() > 0.0f && to > from)
    {
        g.setColour (edge);
        g.fillRoundedRectangle (bar, half);
    }

    const float length = juce::jlimit (14.0f, 20.0f, 0.64f * across), breadth = juce::jlimit (8.0f, 11.0f, 0.34f * across);

    // The position is the thumb's centre along the axis. The second argument marks the thumb of
    // the current value, which gets its own colour only on a three-value slider, where it has to
    // stand out from the two range thumbs.
    auto drawThumb = [&] (float position, bool main) {
        const auto thumb = snapToPixels (s.horizontal ? juce::Rectangle<float> (position - breadth / 2.0f, s.y + (s.height - length) / 2.0f, breadth, length)
                                                      : juce::Rectangle<float> (s.x + (s.width - length) / 2.0f, position - breadth / 2.0f, length, breadth));
        const float corner = juce::jmin (0.45f * juce::jmin (thumb.getWidth(), thumb.getHeight()), 4.0f);

        // The shadow is the same shape 1.5 pixels lower and must be drawn before the thumb that
        // covers most of it.
        g.setColour (black.withAlpha (0.1f * a));
        g.fillRoundedRectangle (thumb.translated (0.0f, 1.5f), corner);
        g.setColour ((main && s.threeValue ? palette.controlBackgroundOn : palette.surfaceHighlight).withMultipliedAlpha (a));
        g.fillRoundedRectangle (thumb, corner);
        g.setColour (s.hot ? edge.withAlpha (0.52f * a) : palette.text.withAlpha (0.22f * a));
        g.drawRoundedRectangle (halfPixelInset (thumb), corner, 1.0f);
    };

    if (ranged)
    {
        drawThumb (s.minSliderPos, false);
        drawThumb (s.maxSliderPos, false);
    }

    // Comes after the range thumbs, so the current value stays on top where they overlap. A
    // two-value slider has no such thumb.
    if (! s.twoValue)
        drawThumb (s.sliderPos, true);
}

void PluginLookAndFeel::paintDarkLinearSlider (juce::Graphics& g, const SliderFacts& s) const
{
    auto base = palette.background;
    auto value = palette.text.interpolatedWith (palette.accent, 0.5f);
    auto accentColour = palette.accent;

    // Fading the three base colours carries through to shades derived from them, but a later
    // withAlpha replaces the alpha. That is why the helpers multiply their own alphas by a factor
    // for the disabled state again.
    if (! s.enabled)
    {
        base = base.withMultipliedAlpha (0.55f);
        value = value.withMultipliedAlpha (0.35f);
        accentColour = accentColour.withMultipliedAlpha (0.45f);
    }

    juce::Rectangle<float> well;
    float crossPosition = 0.0f, crossSize = 0.0f;

    if (s.horizontal)
    {
        // Below 21 pixels a horizontal slider is left blank.
        if (s.width < 21.0f)
            return;

        // Well and thumb use at most 28 pixels across, and a larger area centres them. At height
        // 40 top is y + 4, the well covers y + 11 to y + 27 and the thumb y + 7 to y + 31, so both
        // share the centre y + 19. Change the offsets of the two together.
        const float column = juce::jmin (s.height, 28.0f);
        const float top = s.y - 2.0f + (s.height > 28.0f ? (s.height - 28.0f) / 2.0f : 0.0f);
        // The well reaches 8 past each end of the range and a thumb only 6, so a thumb at its
        // limit still lies within the well.
        well = { s.x - 8.0f, top + 7.0f, juce::jmax (s.width + 16.0f, 0.0f), juce::jmax (column - 12.0f, 0.0f) };
        crossPosition = top + 3.0f;
        crossSize = juce::jmax (column - 4.0f, 0.0f);
    }
    else
    {
        // The same construction turned round with its own offsets: at width 40 left is x + 5, and
        // both the well, 14 wide, and the thumb, 24 wide, are centred on x + 20.
        const float column = juce::jmin (s.width, 28.0f);
        const float left = s.x - 1.0f + (s.width > 28.0f ? (s.width - 28.0f) / 2.0f : 0.0f);
        well = { left + 8.0f, s.y - 8.0f, juce::jmax (column - 14.0f, 0.0f), juce::jmax (s.height + 16.0f, 0.0f) };
        crossPosition = left + 3.0f;
        crossSize = juce::jmax (column - 4.0f, 0.0f);
    }

    const auto inner = insetNotBelowZero (well, 2.5f);
    // Used only to shorten the value bar. A well 16 across leaves an inner track of 11 and a
    // radius of 3.08.
    const float radius = juce::jlimit (1.0f, 6.0f, 0.28f * juce::jmin (inner.getWidth(), inner.getHeight()));

    paintSliderWell (g, s, well, base);
    paintSliderInnerTrack (g, s, inner, base);

    const float innerStart = s.horizontal ? inner.getX() : inner.getY();
    const float innerEnd = s.horizontal ? inner.getRight() : inner.getBottom();
    float from = 0.0f, length = 0.0f;

    if (s.twoValue)
    {
        const float low = juce::jmin (s.minSliderPos, s.maxSliderPos);
        // The direction depends on the axis, since the maximum lies right of the minimum but above
        // it. Thumbs in the wrong order give a gap of 0 and hence no bar.
        const float gap = juce::jmax (0.0f, s.horizontal ? s.maxSliderPos - s.minSliderPos : s.minSliderPos - s.maxSliderPos);
        from = juce::jmax (innerStart, low);
        length = juce::jmin (low + gap, innerEnd) - from;

        // Pulls both ends in by the radius: 50 to 150 with radius 3 becomes 53 to 147. The radius
        // is at most 6, half a thumb, so the shortened ends remain under the thumbs.
        if (length > 2.0f * radius)
        {
            from += radius;
            length -= 2.0f * radius;
        }
    }
    else
    {
        from = juce::jmin (s.fillStart, s.sliderPos);
        length = std::abs (s.sliderPos - s.fillStart);

        // The cut is taken from the right or lower end only, as from does not move: 20 to 120 with
        // radius 3 becomes 20 to 117. A bar no longer than the radius is kept whole, so small
        // values remain visible.
        if (length > radius)
            length -= radius;
    }

    if (length > 0.0f)
    {
        const auto bar = s.horizontal ? juce::Rectangle<float> (from, inner.getY(), length, inner.getHeight())
                                      : juce::Rectangle<float> (inner.getX(), from, inner.getWidth(), length);
        paintSliderValueBar (g, s, inner, bar, base, value, accentColour);
    }

    // A thumb measures 12 along the axis, centred on the position; its place and size across it
    // were fixed together with the well.
    auto thumbAt = [&] (float position) {
        return s.horizontal ? juce::Rectangle<float> (position - 6.0f, crossPosition, 12.0f, crossSize)
                            : juce::Rectangle<float> (crossPosition, position - 6.0f, crossSize, 12.0f);
    };

    if (s.twoValue)
    {
        paintDarkSliderThumb (g, s, thumbAt (s.minSliderPos), base, value, accentColour);
        paintDarkSliderThumb (g, s, thumbAt (s.maxSliderPos), base, value, accentColour);
    }
    else
    {
        paintDarkSliderThumb (g, s, thumbAt (s.sliderPos), base, value, accentColour);
    }
}

void PluginLookAndFeel::paintSliderWell (juce::Graphics& g, const SliderFacts& s, juce::Rectangle<float> r, juce::Colour base) const
{
    const float a = s.enabled ? 1.0f : 0.55f;
    // The shadow goes first, since the well is drawn over it.
    drawFieldShadow (g, s.slider, r);

    auto gradient = radial (shadeTowardForeground (base, 0.15f), { r.getX() + 0.18f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                            shadeTowardBackground (base, 1.1f), r.getBottomRight());
    gradient.addColour (0.55, shadeTowardBackground (base, 0.55f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (r, 6.0f);

    // The rim is 12 percent of the shorter side and at least 1 pixel: a well 16 high gets 1.92.
    // The inner corner shrinks by the same amount, from 6 to 4.08, which keeps the rim even round
    // the bends.
    const float k = juce::jmax (0.12f * juce::jmin (r.getWidth(), r.getHeight()), 1.0f);
    const auto outer = halfPixelInset (r);
    const auto innerRing = insetNotBelowZero (r, k + 0.5f);
    const float innerCorner = juce::jmax (6.0f - k, 1.0f);

    juce::Path ring;
    ring.addRoundedRectangle (outer, 6.0f);
    ring.addRoundedRectangle (innerRing, innerCorner);
    // Even-odd filling leaves the area inside both outlines open. With non-zero winding the inner
    // rectangle would be filled too and hide the gradient just painted.
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (shadeTowardForeground (base, 0.55f).withAlpha ((juce::uint8) 242),
                                             outer.getX() + 0.2f * outer.getWidth(), outer.getY() + 0.1f * outer.getHeight(),
                                             shadeTowardBackground (base, 1.25f).withAlpha ((juce::uint8) 242),
                                             outer.getRight(), outer.getBottom(), false));
    g.fillPath (ring);

    // A lighter line on the outside and a darker one on the inside make the rim look raised around
    // a hollow.
    g.setColour (shadeTowardForeground (base, 0.6f).withAlpha (0.45f * a));
    g.drawRoundedRectangle (outer, 6.0f, 1.0f);
    g.setColour (shadeTowardBackground (base, 1.05f).withAlpha (0.75f * a));
    g.drawRoundedRectangle (innerRing, innerCorner, 1.0f);
}

void PluginLookAndFeel::paintSliderInnerTrack (juce::Graphics& g, const SliderFacts& s, juce::Rectangle<float> r,
                                               juce::Colour base) const
{
    const float a = s.enabled ? 1.0f : 0.55f;
    const float corner = juce::jmin (0.5f * juce::jmin (r.getWidth(), r.getHeight()), 5.0f);

    // The gradient's outer point lies 15 percent below the track, so the last shade is not quite
    // reached at the middle of the lower edge. A hot slider uses a stronger light shade and weaker
    // background shades.
    auto gradient = radial (shadeTowardForeground (base, s.hot ? 0.1f : 0.06f),
                            { r.getX() + 0.15f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                            shadeTowardBackground (base, s.hot ? 1.18f : 1.43f),
                            { r.getX() + 0.5f * r.getWidth(), r.getY() + 1.15f * r.getHeight() });
    gradient.addColour (0.4, shadeTowardBackground (base, s.hot ? 0.58f : 0.72f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (r, corner);

    g.setColour (shadeTowardBackground (base, 1.35f).withAlpha ((s.hot ? 0.5f : 0.62f) * a));
    // This outline runs half a pixel outside the track and the next one half a pixel inside, so
    // the two lie side by side and do not cover each other.
    g.drawRoundedRectangle (r.getX() - 0.5f, r.getY() - 0.5f, r.getWidth() + 1.0f, r.getHeight() + 1.0f, corner, 1.0f);
    g.setColour (shadeTowardForeground (base, 0.3f).withAlpha ((s.hot ? 0.2f : 0.12f) * a));
    g.drawRoundedRectangle (halfPixelInset (r), corner, 1.0f);

    if (s.hot && s.enabled)
    {
        // The layer fades the finished glow as one picture, so overlapping strokes inside it do
        // not add up. It must be closed by endTransparencyLayer before anything else is drawn.
        g.beginTransparencyLayer (0.55f * a);
        drawInnerGlow (g, roundedRectanglePath ({ r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f }, corner),
                       palette.text.interpolatedWith (palette.background, 0.6f), 2.0f, { -1.0f, -1.0f });
        g.endTransparencyLayer();
    }
}

void PluginLookAndFeel::paintSliderValueBar (juce::Graphics& g, const SliderFacts& s, juce::Rectangle<float> track,
                                             juce::Rectangle<float> bar, juce::Colour base, juce::Colour value,
                                             juce::Colour accentColour) const
{
    const float along = s.horizontal ? bar.getWidth() : bar.getHeight();
    const float across = s.horizontal ? bar.getHeight() : bar.getWidth();

    // A bar of one pixel or less in either direction is skipped, as its corners and outline would
    // not fit.
    if (along <= 1.0f || across <= 1.0f)
        return;

    const float a = s.enabled ? 1.0f : 0.55f;
    const float corner = juce::jmin (0.5f * juce::jmin (track.getWidth(), track.getHeight()), 4.0f);
    const auto colour = value.interpolatedWith (accentColour, s.hot ? 0.28f : 0.18f);

    // Must stand before the clip is reduced: it restores the clip on return, and the thumbs drawn
    // afterwards reach outside the track.
    juce::Graphics::ScopedSaveState saved (g);
    // The corner comes from the track and not from the bar, so a bar that reaches the track's end
    // follows its rounding.
    g.reduceClipRegion (roundedRectanglePath (track, corner));

    // The halo is 2 pixels larger than the bar, but the clip hides what lies outside the track, so
    // it shows mainly beyond the bar's ends.
    const auto halo = bar.expanded (2.0f).getIntersection (track.expanded (2.0f));

    if (! halo.isEmpty())
    {
        g.setColour (colour.withAlpha ((s.hot ? 0.2f : 0.14f) * a));
        g.fillRoundedRectangle (halo, corner);
    }

    auto gradient = radial (shadeTowardForeground (colour, 0.18f).withAlpha (0.95f * a), bar.getTopLeft(),
                            shadeTowardBackground (colour, 1.1f).withAlpha (0.95f * a), bar.getBottomRight());
    gradient.addColour (0.55, colour.interpolatedWith (shadeTowardForeground (base, 0.6f), 0.35f).withAlpha (0.95f * a));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bar, corner);

    g.setColour (shadeTowardForeground (colour, 0.45f).withAlpha ((s.hot ? 0.2f : 0.14f) * a));
    g.drawRoundedRectangle (bar, corner, 1.0f);
    drawInnerGlow (g, roundedRectanglePath (bar, corner), palette.text.interpolatedWith (palette.background, 0.6f), 2.0f, { -1.0f, -1.0f });
}

void PluginLookAndFeel::paintDarkSliderThumb (juce::Graphics& g, const SliderFacts& s, juce::Rectangle<float> r, juce::Colour base,
                                              juce::Colour value, juce::Colour accentColour) const
{
    const float a = s.enabled ? 1.0f : 0.55f;
    drawFieldShadow (g, s.slider, r);

    // The shorter side sets the scale for corner, gloss and grip line, which therefore look alike
    // on horizontal and vertical sliders. A thumb of 12 by 24 has m = 12 and a corner of 5.
    const float m = juce::jmin (r.getWidth(), r.getHeight());
    const float corner = juce::jmin (0.5f * m, 5.0f);

    g.setGradientFill (radial (shadeTowardForeground (base, 0.1f), { r.getX() + 0.25f * r.getWidth(), r.getY() + 0.1f * r.getHeight() },
                               shadeTowardBackground (base, 1.15f), { r.getX() + 0.5f * r.getWidth(), r.getBottom() }));
    g.fillRoundedRectangle (r, corner);
    g.setColour (shadeTowardForeground (base, 0.4f).withAlpha (0.16f * a));
    g.drawRoundedRectangle (r, corner, 1.0f);

    g.setColour (white.withAlpha ((s.enabled ? 0.1f : 0.06f) * a));
    // The gloss sits nearer to the top left: on a thumb of 12 by 24 it starts at 1.2 and 0.96 and
    // measures 7.68 by 19.68, leaving a wider dark border at the right and bottom.
    g.fillRoundedRectangle (r.getX() + 0.1f * m, r.getY() + 0.08f * m, juce::jmax (r.getWidth() - 0.36f * m, 0.0f),
                            juce::jmax (r.getHeight() - 0.36f * m, 0.0f), juce::jmin (0.35f * m, corner));

    g.setColour (value.interpolatedWith (accentColour, 0.35f).withAlpha ((s.hot ? 0.55f : 0.4f) * a));
    g.drawRoundedRectangle (insetNotBelowZero (r, 2.0f), corner, 1.0f);

    if (s.enabled)
    {
        g.setColour (value.withAlpha ((s.hot ? 0.55f : 0.4f) * a));

        // The grip line follows the longer side, across the direction of movement. On a thumb of
        // 12 by 24 it starts 3.6 below the top and is 16.8 long.
        if (r.getHeight() > r.getWidth())
            g.fillRect (juce::Rectangle<float> (r.getCentreX() - 0.5f, r.getY() + 0.3f * m, 1.0f, juce::jmax (r.getHeight() - 0.6f * m, 0.0f)));
        else
            g.fillRect (juce::Rectangle<float> (r.getX() + 0.3f * m, r.getCentreY() - 0.5f, juce::jmax (r.getWidth() - 0.6f * m, 0.0f), 1.0f));
    }

    if (s.hot)
        drawInnerGlow (g, roundedRectanglePath (r, corner), palette.text.interpolatedWith (palette.background, 0.6f), 2.0f, { -1.0f, -1.0f });
}

//==============================================================================
void PluginLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const float availableWidth = (float) juce::jmax (width - 12, 0), availableHeight = (float) juce::jmax (height - 12, 0);
    // The dial is the largest circle that fits inside a margin of 6, centred in what is left: 80
    // by 100 gives a diameter of 68 at x + 6 and y + 16.
    const float d = juce::jmin (availableWidth, availableHeight);

    if (d <= 0.0f)
        return;

    const auto state = PluginDrawState::of (slider);
    const float a = state.enabled ? 1.0f : 0.42f;
    const bool hot = state.enabled && (state.mouseOverOrDragging || state.focusedTree);

    const float left = (float) x + 6.0f + (availableWidth - d) / 2.0f, top = (float) y + 6.0f + (availableHeight - d) / 2.0f;
    const float r = d / 2.0f;
    const juce::Point<float> centre (left + r, top + r);
    const float valueAngle = startAngle + proportion * (endAngle - startAngle);

    const auto arcColour = (variant == 1 ? (isLight ? palette.emphasis : palette.primary) : palette.accent).withMultipliedAlpha (a);

    // A range that crosses zero fills from zero outwards unless "minRelative" is set: from -12 to
    // 12 without skew the arc grows from the middle to either side. A range from 0 to 10 fills
    // from the start.
    const bool zeroAnchored = ! hasFlag (slider, "minRelative") && slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Going through the slider's own conversion puts zero in the right place on a skewed range as
    // well.
    const float zeroAngle = zeroAnchored ? startAngle + (float) slider.valueToProportionOfLength (0.0) * (endAngle - startAngle) : startAngle;
    const float anchor = zeroAnchored ? zeroAngle : startAngle;

    const float thickness = juce::jlimit (3.0f, 7.0f, 0.11f * r);
    // Brings the outer edge of the stroke to half a pixel inside the circle: r = 34 gives a
    // thickness of 3.74 and an arc radius of 31.63, so the stroke ends at 33.5.
    const float arcRadius = r - thickness / 2.0f - 0.5f;
    const juce::PathStrokeType arcStroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    auto arc = [&] (float from, float to) {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, from, to, true);
        return path;
    };

    g.setColour (palette.text.withAlpha ((isLight ? 0.13f : 0.11f) * a));
    g.strokePath (arc (startAngle, endAngle), arcStroke);

    if (zeroAnchored)
    {
        // The zero mark crosses the full width of the band. It is drawn before the value arc,
        // which covers part of it once the value leaves zero.
        g.setColour (palette.text.withAlpha (0.45f * a));
        g.drawLine (juce::Line<float> (onCircle (centre, zeroAngle, arcRadius - thickness / 2.0f),
                                       onCircle (centre, zeroAngle, arcRadius + thickness / 2.0f)),
                    1.5f);
    }

    // At the anchor no arc is drawn; with rounded ends even a length of almost nothing would leave
    // a dot.
    if (std::abs (valueAngle - anchor) > 0.001f)
    {
        g.setColour (hot ? arcColour.interpolatedWith (palette.text, 0.2f) : arcColour);
        // Sorted, since a value below zero lies at a smaller angle than the anchor.
        g.strokePath (arc (juce::jmin (anchor, valueAngle), juce::jmax (anchor, valueAngle)), arcStroke);
    }

    // The inset is the band, its half pixel margin and a gap of three quarters of the band, at
    // least 2. With thickness 3.74 that makes 7.05, and a diameter of 68 leaves a knob of about
    // 53.9.
    const float knobInset = juce::jmax (0.75f * thickness, 2.0f) + thickness + 0.5f;
    const juce::Rectangle<float> knob (left + knobInset, top + knobInset, juce::jmax (d - 2.0f * knobInset, 0.0f),
                                       juce::jmax (d - 2.0f * knobInset, 0.0f));

    g.setColour ((isLight ? palette.surfaceHighlight : palette.background.interpolatedWith (palette.text, 0.08f)).withMultipliedAlpha (a));
    g.fillEllipse (knob);

    // Moves the outline inwards so that a 1 pixel stroke stays within the knob. The limit keeps a
    // knob narrower than one pixel from getting a negative size.
    const auto knobOutline = knob.reduced (juce::jmin (0.5f, knob.getWidth() / 2.0f));

    if (hot)
    {
        g.setColour (arcColour.withAlpha (0.55f * a));
        g.drawEllipse (knobOutline, 1.5f);
    }
    else
    {
        g.setColour (palette.text.withAlpha ((isLight ? 0.16f : 0.1f) * a));
        g.drawEllipse (knobOutline, 1.0f);
    }

    const float knobRadius = knob.getWidth() / 2.0f;
    juce::Path pointer;
    // The pointer runs from 40 to 84 percent of the knob's radius, clear of both the centre and
    // the rim: 26.95 gives 10.8 to 22.6. It is drawn last, over the knob's fill.
    pointer.startNewSubPath (onCircle (centre, valueAngle, 0.4f * knobRadius));
    pointer.lineTo (onCircle (centre, valueAngle, 0.84f * knobRadius));
    g.setColour (palette.text.withAlpha (0.88f * a));
    g.strokePath (pointer, juce::PathStrokeType (juce::jlimit (2.0f, 3.5f, 0.07f * r), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
