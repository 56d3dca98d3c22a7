/*
 * Checks where the look-and-feel places sliders, buttons and toggles and what it paints for them.
 * The tests take a look-and-feel by variant index from the light or dark manager in a Palettes,
 * then either read back rectangles and fonts or render an image and probe its pixels. Rendering
 * goes two ways: drawn hands a graphics context to one painter called with chosen arguments, while
 * paint renders a whole component. Flags such as themed, condensed or noshadow are component
 * properties, so they have to be set before the layout or paint call that should see them.
 */
#include "LookAndFeelReferenceCases.h"
#include "LookAndFeelTestImages.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

using namespace lookandfeeltests;

//==============================================================================
TEST (PluginSliderDrawing, Layout)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (0);

    // Builds a new slider for each call, so a flag set for one layout can't leak into the next. A
    // null flag leaves the properties empty.
    auto layoutOf = [&] (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition box, int w, int h, const char* flag) {
        juce::Slider slider (style, box);
        slider.setTextBoxStyle (box, false, 90, 22);
        slider.setSize (w, h);

        if (flag != nullptr)
            slider.getProperties().set (flag, true);

        return lookAndFeel->getSliderLayout (slider);
    };

    using S = juce::Slider;
    // Each pair brackets a limit from both sides: a horizontal slider gets bounds from 81 px of
    // width on, a vertical one from 25 px of height on.
    EXPECT_TRUE (layoutOf (S::LinearHorizontal, S::NoTextBox, 80, 32, nullptr).sliderBounds.isEmpty());
    EXPECT_FALSE (layoutOf (S::LinearHorizontal, S::NoTextBox, 81, 32, nullptr).sliderBounds.isEmpty());
    EXPECT_TRUE (layoutOf (S::LinearVertical, S::NoTextBox, 40, 24, nullptr).sliderBounds.isEmpty());
    EXPECT_FALSE (layoutOf (S::LinearVertical, S::NoTextBox, 40, 25, nullptr).sliderBounds.isEmpty());

    for (auto style : { S::LinearHorizontal, S::LinearVertical, S::Rotary, S::TwoValueHorizontal })
    {
        // The flag overrides both the style and the requested 90 x 22 box: the text box takes the
        // full 200 x 40 and leaves nothing for the slider.
        auto layout = layoutOf (style, S::TextBoxLeft, 200, 40, "textboxOnly");
        EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 0, 200, 40)) << "style " << (int) style;
        EXPECT_TRUE (layout.sliderBounds.isEmpty()) << "style " << (int) style;
    }

    auto normal = layoutOf (S::LinearHorizontal, S::TextBoxLeft, 300, 32, nullptr);
    auto condensed = layoutOf (S::LinearHorizontal, S::TextBoxLeft, 300, 32, "condensed");
    EXPECT_EQ (normal.textBoxBounds.getWidth(), 90);
    EXPECT_EQ (condensed.textBoxBounds.getWidth(), 40);
    EXPECT_EQ (condensed.textBoxBounds.getHeight(), 22);
    // The 50 px that the text box gives up (90 - 40) go to the slider. Its left edge moves by 50
    // and its width grows by 50, so its right edge stays put.
    EXPECT_EQ (condensed.sliderBounds.getX(), normal.sliderBounds.getX() - 50);
    EXPECT_EQ (condensed.sliderBounds.getWidth(), normal.sliderBounds.getWidth() + 50);

    // Single-value styles move 8 px right and narrow by 16; two-value styles move 4 px left.
    auto plain = layoutOf (S::LinearHorizontal, S::NoTextBox, 200, 32, nullptr);
    auto twoValue = layoutOf (S::TwoValueHorizontal, S::NoTextBox, 200, 32, nullptr);
    // The shifts are opposite, so they add up: 8 right and 4 left are 12 px apart. Two-value
    // styles keep their width, so the whole narrowing of 16 shows as the difference.
    EXPECT_EQ (plain.sliderBounds.getX() - twoValue.sliderBounds.getX(), 12);
    EXPECT_EQ (twoValue.sliderBounds.getWidth() - plain.sliderBounds.getWidth(), 16);
}

TEST (PluginSliderDrawing, LinearPaintersOnNarrowSliders)
{
    Palettes palettes;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);

    // Calls the painter directly with the width under test; the slider component itself is never
    // sized. The track starts at x 20 on a 60 px canvas, and the three positions are its centre,
    // left end and right end, so width 20 gives 30, 20 and 40.
    auto draw = [&] (bool dark, int width) {
        return drawn (60, 32, [&] (juce::Graphics& g) {
            palettes.get (dark).getLookAndFeel (0)->drawLinearSlider (g, 20, 2, width, 28, 20.0f + width / 2.0f, 20.0f, 20.0f + width,
                                                                      juce::Slider::LinearHorizontal, slider);
        });
    };

    EXPECT_TRUE (isBlank (draw (true, 20))) << "the dark painter needs 21 px";
    EXPECT_FALSE (isBlank (draw (true, 21)));
    EXPECT_FALSE (isBlank (draw (false, 20))) << "the light painter still draws track and thumb";
    // Only an empty width silences the light painter, whereas the dark one already gives up at 20
    // px.
    EXPECT_TRUE (isBlank (draw (false, 0)));
}

TEST (PluginSliderDrawing, LinearBarStartsAtZeroUnlessMinRelative)
{
    Palettes palettes;

    for (const bool minRelative : { false, true })
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (-1.0, 1.0);
        slider.setValue (0.5, juce::dontSendNotification);
        slider.setSize (220, 32);

        if (minRelative)
            slider.getProperties().set ("minRelative", true);

        auto image = paint (slider, *palettes.light, 0);
        auto bar = palettes.light->getLookAndFeel (0)->getPalette().accent;
        auto quarter = juce::roundToInt (slider.getPositionOfValue (-0.5)); // between the minimum and 0
        // 0.25 lies between 0 and the value 0.5, so the bar covers it whether it starts at zero or
        // at the minimum. Only the probe at -0.5 tells the two anchors apart.
        auto beyond = juce::roundToInt (slider.getPositionOfValue (0.25));

        EXPECT_LE (distance (image.getPixelAt (beyond, 16), bar), 2) << "the bar covers 0..0.5";
        // Comparing the match with the flag checks both directions in one line: the bar must reach
        // -0.5 with minRelative and must not reach it without.
        EXPECT_EQ (distance (image.getPixelAt (quarter, 16), bar) <= 2, minRelative) << (minRelative ? "minRelative" : "zero anchored");
    }
}

TEST (PluginSliderDrawing, RotaryPainter)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto* lookAndFeel = palettes.get (dark).getLookAndFeel (0);
        // JUCE measures rotary angles clockwise from 12 o'clock, so the travel runs from -135 to
        // +135 degrees and proportion 0.5 lands at the top. In a range of -1..1 that is where 0
        // sits.
        const auto start = juce::MathConstants<float>::pi * -0.75f, end = juce::MathConstants<float>::pi * 0.75f;

        auto draw = [&] (int size, double minimum, double value, bool minRelative) {
            juce::Slider slider (juce::Slider::Rotary, juce::Slider::NoTextBox);
            slider.setRange (minimum, 1.0);
            slider.setValue (value, juce::dontSendNotification);

            if (minRelative)
                slider.getProperties().set ("minRelative", true);

            return drawn (size, size, [&] (juce::Graphics& g) {
                lookAndFeel->drawRotarySlider (g, 0, 0, size, size, (float) slider.valueToProportionOfLength (value), start, end, slider);
            });
        };

        // The knob's radius is half of what remains after 12 px, so size 12 leaves a radius of 0
        // and 13 is the first size with anything to draw.
        EXPECT_TRUE (isBlank (draw (12, 0.0, 0.5, false)));
        EXPECT_FALSE (isBlank (draw (13, 0.0, 0.5, false)));

        // With no value arc at the top, the top of the track (angle 0) shows the zero tick or nothing:
        // compare it with the track at 3 o'clock, 90 degrees on.
        auto tickAtTop = [&] (const juce::Image& image) {
            // Finds the middle of the track's stroke. For size 100, r is 44, the thickness 0.11 *
            // 44 = 4.84 and arc 44 - 2.42 - 0.5 = 41.08, so the probes are (50, 9) at the top and
            // (91, 50) at the right.
            const float r = (100 - 12) / 2.0f, thickness = juce::jlimit (3.0f, 7.0f, 0.11f * r), arc = r - thickness / 2.0f - 0.5f;
            return distance (image.getPixelAt (50, juce::roundToInt (50 - arc)), image.getPixelAt (juce::roundToInt (50 + arc), 50)) > 20;
        };

        EXPECT_TRUE (tickAtTop (draw (100, -1.0, 0.0, false))) << "range -1..1 draws the zero tick";
        // The value sits at the minimum here, so that an arc starting from the minimum has no
        // length and can't cover the probe at the top.
        EXPECT_FALSE (tickAtTop (draw (100, -1.0, -1.0, true))) << "minRelative draws none";
        EXPECT_FALSE (tickAtTop (draw (100, 0.0, 0.0, false))) << "range 0..1 draws none";
    }
}

//==============================================================================
TEST (PluginButtonDrawing, TextButtonFont)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    juce::TextButton plain ("Play"), symbolic ("x");
    symbolic.getProperties().set ("symbolic", true);

    struct Case
    {
        int height;
        // The base size that both kinds of button share: 13 gives a text height of 11 and an icon
        // height of 15.
        float size;
    };

    // The base size is the button height less 2, kept within 3..13: 14 gives 12, 10 gives 8, 1 is
    // raised to 3 and 40 is cut to 13. Heights of zero or less don't get the lower limit but fall
    // back to 13.
    for (auto c : { Case { 0, 13 }, Case { -4, 13 }, Case { 15, 13 }, Case { 40, 13 }, Case { 1, 3 }, Case { 5, 3 }, Case { 10, 8 },
                    Case { 14, 12 } })
    {
        EXPECT_FLOAT_EQ (lookAndFeel->getTextButtonFont (plain, c.height).getHeight(), c.size - 2.0f) << c.height;
        auto icon = lookAndFeel->getTextButtonFont (symbolic, c.height);
        EXPECT_FLOAT_EQ (icon.getHeight(), c.size + 2.0f) << c.height;
        EXPECT_EQ (icon.getTypefaceName(), "Material Icons");
    }
}

TEST (PluginButtonDrawing, NotThemedDarkButtonsGetTheFrameworkBackground)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.dark->getLookAndFeel (1);
    juce::TextButton button ("Options");
    // JUCE's painter takes its rectangle from the button and not from the canvas, so the button
    // needs the same 100 x 28 as the images.
    button.setSize (100, 28);
    const auto colour = lookAndFeel->findColour (juce::TextButton::buttonColourId);

    // A lambda, because the same drawing is needed again after the themed property changes. The
    // framework's image is the fixed reference for both comparisons.
    auto ours = [&] { return drawn (100, 28, [&] (juce::Graphics& g) { lookAndFeel->drawButtonBackground (g, button, colour, true, false); }); };
    // The qualified name bypasses virtual dispatch, so JUCE's own implementation runs on the same
    // object with the same colours.
    auto framework = drawn (100, 28, [&] (juce::Graphics& g) { lookAndFeel->juce::LookAndFeel_V4::drawButtonBackground (g, button, colour, true, false); });

    // Demands exact equality without a tolerance. It reads b at the coordinates of a, so both
    // images must have the same size.
    auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    EXPECT_TRUE (same (ours(), framework));
    button.getProperties().set ("themed", true);
    // Also proves that the comparison can fail, so the match above means something.
    EXPECT_FALSE (same (ours(), framework));
}

TEST (PluginButtonDrawing, DarkSelectionBarNeedsFifteenPixels)
{
    Palettes palettes;

    for (auto [width, drawnBar] : { std::pair { 14, false }, std::pair { 15, true } })
    {
        juce::TextButton button ("A");
        button.getProperties().set ("themed", true);
        button.getProperties().set ("segmented", true);
        button.setClickingTogglesState (true);
        button.setToggleState (true, juce::dontSendNotification);
        button.setSize (width, 28);

        // Variant 0's accent is the blue primary colour; the bar lies on rows 24..26 from x 6.
        auto image = paint (button, *palettes.dark, 0);
        auto pixel = image.getPixelAt (6, 25);
        // Tests for a clear blue cast instead of an exact colour, so blending with the background
        // doesn't matter. At 14 px the same pixel must lack that cast.
        EXPECT_EQ (pixel.getBlue() - pixel.getRed() > 40, drawnBar) << width << " px: " << pixel.toDisplayString (true);
    }
}

TEST (PluginButtonDrawing, OnlySegmentsConnectedOnTheLeftDrawTheJoint)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        // The casts give all three pairs the type std::pair<int, bool>; a braced list in a
        // range-based for needs one common element type.
        for (auto [edges, joint] : { std::pair { (int) juce::Button::ConnectedOnRight, false },
                                     std::pair { juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, true },
                                     std::pair { (int) juce::Button::ConnectedOnLeft, true } })
        {
            // Has no label, so no glyph can disturb the two columns compared below.
            juce::TextButton button;
            button.getProperties().set ("themed", true);
            button.setClickingTogglesState (true);
            button.setConnectedEdges (edges);
            button.setSize (60, 28);

            // The shape spans x 0..59: without a joint, column 0 mirrors column 58.
            auto image = paint (button, palettes.get (dark), 1);
            // Row 14 is half the height, away from the corners. A difference above 3 counts as a
            // joint; smaller ones pass as rendering noise.
            EXPECT_EQ (distance (image.getPixelAt (0, 14), image.getPixelAt (58, 14)) > 3, joint)
                << (dark ? "dark" : "light") << ", edges " << edges;
        }
    }
}

//==============================================================================
namespace
{
// Paints a new 30 px high toggle with variant 0 and sets each named flag to true. The default text
// is wide, so its ink shows where the text area begins; callers pass a short or empty text when
// they need the area beside the box clear.
juce::Image paintToggle (PluginLookAndFeelManager& manager, int width, bool on, bool enabled, std::vector<const char*> flags,
                         juce::Button::ButtonState state = juce::Button::buttonNormal, const juce::String& text = "MMMMMMMM")
{
    juce::ToggleButton toggle (text);
    toggle.setToggleState (on, juce::dontSendNotification);
    toggle.setEnabled (enabled);
    // Has to follow setEnabled, because a JUCE button works out its state again when its
    // enablement changes and would drop a forced hover.
    toggle.setState (state);

    for (auto* flag : flags)
        toggle.getProperties().set (flag, true);

    toggle.setSize (width, 30);
    return paint (toggle, manager, 0);
}

// Tests strips one pixel wide and as high as the image, from left to right. Returns -1 if nothing
// is drawn from the given column on, which also fails a check against an expected position.
int firstInkedColumn (const juce::Image& image, int from)
{
    for (int x = from; x < image.getWidth(); ++x)
        if (! isBlank (image, { x, 0, 1, image.getHeight() }))
            return x;

    return -1;
}
} // namespace

TEST (PluginToggleDrawing, TickBoxAndTextPlaces)
{
    Palettes palettes;
    auto image = paintToggle (*palettes.light, 200, false, true, { "noshadow" });

    // The 15.4 px box rounds to 15 px at x 6, centred in 30 px: y 7 (7.3 rounded).
    EXPECT_TRUE (isBlank (image, { 0, 0, 6, 30 }));
    // Inked at columns 6 and 20 and blank at 21, the box is exactly 15 px wide. The rows below fix
    // its top edge the same way, blank at 6 and inked at 7.
    EXPECT_FALSE (isBlank (image, { 6, 14, 1, 1 }));
    EXPECT_FALSE (isBlank (image, { 20, 14, 1, 1 }));
    EXPECT_TRUE (isBlank (image, { 21, 0, 8, 30 })) << "nothing between the box and the text";
    EXPECT_TRUE (isBlank (image, { 6, 6, 15, 1 }));
    EXPECT_FALSE (isBlank (image, { 6, 7, 15, 1 }));
    // The tolerance of 1 allows for the blank margin that a glyph carries on its left side.
    EXPECT_NEAR (firstInkedColumn (image, 21), 29, 1) << "the text starts at x 29";

    // With the text starting at x 29, a width of 31 would leave it 2 px, and nothing is drawn. At
    // 40 px it has 11, enough for some ink to show.
    EXPECT_TRUE (isBlank (paintToggle (*palettes.light, 31, false, true, { "noshadow" }), { 21, 0, 10, 30 }))
        << "no text area at 31 px wide";
    EXPECT_FALSE (isBlank (paintToggle (*palettes.light, 40, false, true, { "noshadow" }), { 21, 0, 19, 30 }));
}

TEST (PluginToggleDrawing, NoShadowLeavesTheRestUntouched)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        // The box's 1 px edges straddle its bounds (6..21) by half a pixel.
        auto image = paintToggle (palettes.get (dark), 200, true, true, { "noshadow" }, juce::Button::buttonOver, "M");
        // The four regions leave out only the box with its edges (columns 5..21) and the place of
        // the single M (29..39). The toggle is on and hovered, so a hover fill or card would show
        // up in them.
        EXPECT_TRUE (isBlank (image, { 0, 0, 5, 30 })) << dark;
        EXPECT_TRUE (isBlank (image, { 22, 0, 7, 30 })) << dark;
        EXPECT_TRUE (isBlank (image, { 40, 0, 160, 30 })) << dark;
        EXPECT_TRUE (isBlank (image, { 0, 0, 200, 6 })) << dark;

        // The same toggle without the flag must ink the region that was blank before, so those
        // checks can't pass merely because nothing is ever painted there.
        auto card = paintToggle (palettes.get (dark), 200, true, true, {}, juce::Button::buttonOver, "M");
        EXPECT_FALSE (isBlank (card, { 40, 0, 160, 30 })) << "without noshadow the hover fill or card shows";
    }
}

TEST (PluginToggleDrawing, PressedDarkTickBoxMovesItsWell)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.dark->getLookAndFeel (0);
    juce::Component component;

    // The centre of the tick's white strokes.
    auto tickCentre = [&] (bool down) {
        auto image = drawn (40, 40, [&] (juce::Graphics& g) { lookAndFeel->drawTickBox (g, component, 8, 8, 22, 22, true, true, false, down); });
        double sx = 0, sy = 0, n = 0;

        // Picks near-white pixels. Red and green decide, since a blue fill is low in red and would
        // otherwise be counted. Averaging their positions gives a centre finer than one pixel.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (auto c = image.getPixelAt (x, y); c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 200)
                    sx += x, sy += y, n += 1;

        // If no pixel qualifies, 0 / 0 gives NaN, and the EXPECT_NEAR checks below fail instead of
        // passing by accident.
        return juce::Point<double> (sx / n, sy / n);
    };

    // Pressing must shift the tick by one pixel to the right and one down. The margin of 0.25
    // absorbs edge pixels that cross the brightness limit.
    auto moved = tickCentre (true) - tickCentre (false);
    EXPECT_NEAR (moved.x, 1.0, 0.25);
    EXPECT_NEAR (moved.y, 1.0, 0.25);
}

TEST (PluginToggleDrawing, DisabledOnToggleKeepsOnlyItsTick)
{
    Palettes palettes;

    // The box with its straddling edges covers x 5..21 and y 6..22 of a 30 px high toggle.
    auto inBox = [] (int x, int y) { return x >= 5 && x < 22 && y >= 6 && y < 23; };

    // Both images show a disabled toggle and differ only in the toggle state, so any differing
    // pixel inside the box comes from the tick.
    auto tickStays = [&] (const juce::Image& on, const juce::Image& off) {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                if (inBox (x, y) && on.getPixelAt (x, y) != off.getPixelAt (x, y))
                    return true;
        return false;
    };

    // Variant 0's accent is blue: the lamp bar, glow and outline would show as blue pixels.
    auto bluePixelsOutsideTheBox = [&] (const juce::Image& image) {
        // The loops assume the 200 x 30 size that the callers paint. Pixels in the box are skipped
        // because the tick may be coloured there.
        int count = 0;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (auto c = image.getPixelAt (x, y); ! inBox (x, y) && c.getAlpha() > 0 && c.getBlue() - c.getRed() > 30)
                    ++count;

        return count;
    };

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // The empty text keeps glyph pixels out of the count.
        auto on = paintToggle (palettes.get (dark), 200, true, false, {}, juce::Button::buttonNormal, "");
        auto off = paintToggle (palettes.get (dark), 200, false, false, {}, juce::Button::buttonNormal, "");
        EXPECT_TRUE (tickStays (on, off));
        EXPECT_EQ (bluePixelsOutsideTheBox (on), 0);
    }

    // The counterpart to the zero above: the same count finds more than 100 pixels on an enabled
    // toggle, so the colour test does recognise the accent.
    EXPECT_GT (bluePixelsOutsideTheBox (paintToggle (*palettes.dark, 200, true, true, {}, juce::Button::buttonNormal, "")), 100)
        << "an enabled dark toggle that is on shows its lamp bar";
}
