/*
 * Checks what a look-and-feel variant builds from the manager's derived colours: first its
 * palette, then the JUCE colour scheme and colour ids made from that palette, for the light and
 * the dark appearance. Most expected colours are computed from the derived colours or from other
 * palette entries, so they state relations more than fixed values. The drawing helpers are run on
 * small images whose pixels are then examined. The last test follows a palette change into a text
 * editor that already holds text.
 */
#include "LookAndFeelReferenceCases.h"
#include "LookAndFeelTestImages.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginPlainTextEditor.h"

#include <gtest/gtest.h>

namespace
{
// Turns an opacity into the 8-bit alpha JUCE stores: 0.22 * 255 = 56.1 becomes 56.
juce::uint8 alphaOf (float alpha) { return (juce::uint8) juce::roundToInt (alpha * 255.0f); }

// WCAG 2 relative luminance and contrast ratio; a translucent colour is first laid over the background.
double luminance (juce::Colour c)
{
    // Undoes the sRGB curve, which is a straight line near black and a power above it. Channel 10
    // is 0.039 and takes the line, giving 0.003; channel 255 gives 1.
    auto linear = [] (int channel) {
        auto v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
    };

    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Ordering the two luminances makes the ratio the same for dark on light and light on dark. The
// 0.05 keeps a black background from dividing by zero: the ratio runs from 1 for equal colours to
// 1.05 / 0.05 = 21 for black and white.
double contrast (juce::Colour foreground, juce::Colour background)
{
    auto a = luminance (background.overlaidWith (foreground)), b = luminance (background);
    return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
}

} // namespace

using namespace lookandfeeltests;

TEST (PluginLookAndFeel, PaletteOfBothAppearances)
{
    for (const bool dark : { false, true })
    {
        auto manager = makeDefaultPaletteManager (dark);
        auto* lookAndFeel = manager->getLookAndFeel (1);
        // A reference into the variant, which belongs to the manager, so the manager has to stay
        // alive for the whole loop body.
        auto& p = lookAndFeel->getPalette();
        const auto d0 = manager->getDerivedColour (0), d1 = manager->getDerivedColour (1), d3 = manager->getDerivedColour (3);
        SCOPED_TRACE (dark ? "dark" : "light");

        EXPECT_EQ (lookAndFeel->isLightPalette(), ! dark);
        EXPECT_EQ (p.accent, d1) << "variant 1's accent is the colour the background is made from";
        EXPECT_EQ (p.primary, d0);
        // withAlpha replaces the alpha and does not multiply it: light text has 250, and the
        // secondary text still gets exactly 214.
        EXPECT_EQ (p.secondaryText, p.text.withAlpha ((juce::uint8) 214));

        if (! dark)
        {
            // brighter (1.0f) halves each channel's distance to white, so 243 becomes 249. darker
            // (0.08f) below divides each channel by 1.08.
            EXPECT_EQ (p.background, d1.brighter (1.0f));
            EXPECT_EQ (p.text.getAlpha(), 250);
            EXPECT_EQ (p.emphasis, d0.darker (0.08f));
            EXPECT_EQ (p.controlOutline, p.text.withAlpha ((juce::uint8) 56));
            EXPECT_EQ (p.divider, p.text.withAlpha ((juce::uint8) 46));
            EXPECT_EQ (p.primaryTint, d0.withAlpha ((juce::uint8) 33));
            EXPECT_EQ (p.windowOutline, p.text.withAlpha ((juce::uint8) 76));
            // The switched-on state lies 16 percent of the way from the plain control colour to
            // the emphasis.
            EXPECT_EQ (p.controlBackgroundOn, p.controlBackground.interpolatedWith (p.emphasis, 0.16f));
            EXPECT_GT (p.controlBackground.getBrightness(), p.surface.getBrightness()) << "controls sit lighter than surfaces";
        }
        else
        {
            EXPECT_EQ (p.background, d1);
            EXPECT_EQ (p.text, d3);
            EXPECT_EQ (p.surface, d1.withAlpha ((juce::uint8) 232));
            EXPECT_EQ (p.surfaceHighlight, d1.brighter (0.08f));
            // In the dark palette of variant 1 these five entries all fall together with the
            // background, so controls are told apart by other means than their fill or outline.
            for (auto same : { p.controlBackground, p.trackFill, p.controlOutline, p.emphasis, p.accent })
                EXPECT_EQ (same, p.background);
            // A switched-on control is filled with the text colour. Its text then has to take the
            // background colour, as the textColourOnId entry in the next test expects.
            EXPECT_EQ (p.controlBackgroundOn, d3);
            EXPECT_EQ (p.divider, d3.withAlpha ((juce::uint8) 51));
            EXPECT_EQ (p.primaryTint, d0.withAlpha ((juce::uint8) 46));
            EXPECT_EQ (p.windowOutline, d3);
        }

        // The accent is the derived colour with the variant's own number. A dark emphasis follows
        // it, which is why variant 1's equals the background above while variant 3's is derived
        // colour 3.
        EXPECT_EQ (manager->getLookAndFeel (0)->getPalette().accent, d0);
        EXPECT_EQ (manager->getLookAndFeel (3)->getPalette().emphasis, dark ? manager->getDerivedColour (3) : d0.darker (0.08f))
            << "only a dark palette takes the emphasis from the accent";
    }
}

TEST (PluginLookAndFeel, SchemeAndColourIdsOfBothAppearances)
{
    for (const bool dark : { false, true })
    {
        auto manager = makeDefaultPaletteManager (dark);
        auto* lookAndFeel = manager->getLookAndFeel (1);
        auto& p = lookAndFeel->getPalette();
        const auto white = juce::Colours::white;
        SCOPED_TRACE (dark ? "dark" : "light");

        using Scheme = juce::LookAndFeel_V4::ColourScheme;
        auto scheme = lookAndFeel->getCurrentColourScheme();
        // Alpha 0 keeps the background's channels but lets whatever lies behind the widget show
        // through.
        EXPECT_EQ (scheme.getUIColour (Scheme::widgetBackground), p.background.withAlpha ((juce::uint8) 0));
        EXPECT_EQ (scheme.getUIColour (Scheme::outline), p.text.withAlpha (alphaOf (dark ? 0.1f : 0.22f)));
        EXPECT_EQ (scheme.getUIColour (Scheme::menuBackground), dark ? p.surface : p.controlBackground);
        EXPECT_EQ (scheme.getUIColour (Scheme::defaultFill), dark ? p.text : p.controlBackground);
        EXPECT_EQ (scheme.getUIColour (Scheme::highlightedText), dark ? p.background : white);

        // In the light palette this darkens a second time, as the emphasis is already the primary
        // colour darkened by 0.08: a channel of 204 goes to 188 and then to 167.
        const auto selection = dark ? p.controlBackgroundOn : p.emphasis.darker (0.12f);
        // Rebuilt in each pass, since the expected colours depend on the palette and the
        // appearance. In the dark one the plain and the focused text editor outline are the same
        // colour, so that outline does not show focus there.
        const std::pair<int, juce::Colour> ids[] = {
            { juce::ResizableWindow::backgroundColourId, p.background },
            { juce::TabbedButtonBar::tabOutlineColourId, p.background.interpolatedWith (p.text, dark ? 0.2f : 0.14f) },
            { juce::ProgressBar::backgroundColourId, p.trackFill },
            { juce::ComboBox::outlineColourId, p.controlOutline },
            { juce::ListBox::outlineColourId, p.divider },
            { juce::TableHeaderComponent::backgroundColourId, p.surfaceHighlight },
            { juce::TableHeaderComponent::highlightColourId, p.primaryTint },
            { juce::Slider::textBoxHighlightColourId, selection },
            { juce::TextButton::buttonOnColourId, p.controlBackgroundOn },
            { juce::TabbedButtonBar::frontOutlineColourId, p.text.withAlpha ((juce::uint8) 153) },
            { juce::ScrollBar::thumbColourId, dark ? p.text : p.text.withAlpha ((juce::uint8) 117) },
            { juce::TooltipWindow::outlineColourId, p.windowOutline },
            { juce::ProgressBar::foregroundColourId, dark ? p.text : p.primary.darker (0.08f) },
            { juce::TextEditor::outlineColourId, p.text.withAlpha ((juce::uint8) (dark ? 153 : 56)) },
            { juce::TextEditor::focusedOutlineColourId, dark ? p.text.withAlpha ((juce::uint8) 153)
                                                             : p.primary.darker (0.08f).withAlpha ((juce::uint8) 140) },
            { juce::TextEditor::highlightColourId, selection },
            { juce::TextEditor::highlightedTextColourId, dark ? p.background : white },
            { juce::TableHeaderComponent::textColourId, p.secondaryText },
            { juce::TextButton::textColourOnId, dark ? p.background : p.text },
            { juce::Slider::thumbColourId, p.accent },
            { juce::PopupMenu::backgroundColourId, dark ? p.surface : p.controlBackground }, // from the scheme
        };

        // JUCE answers an id that was never registered with black, so a forgotten entry shows up
        // here as a wrong colour.
        for (auto& [id, colour] : ids)
            EXPECT_EQ (lookAndFeel->findColour (id), colour) << "colour id 0x" << juce::String::toHexString (id);
    }
}

TEST (PluginLookAndFeel, LightOrDarkByTheBackgroundsBrightness)
{
    struct Case
    {
        const char* name;
        juce::Colour normal;
        bool dark, light;
    };

    // Brightness is the largest channel alone: 128 / 255 = 0.502 counts as light and 127 / 255 =
    // 0.498 as dark. The red has lightness 0.39, so the dark appearance keeps it, yet its
    // brightness of 0.78 still makes a light palette. The appearance asked for and isLightPalette
    // can therefore differ.
    for (auto& c : { Case { "largest channel 128 is brightened", juce::Colour (128, 40, 40), false, true },
                     Case { "largest channel 127 stays dark", juce::Colour (127, 40, 40), false, false },
                     Case { "saturated red with the dark appearance", juce::Colour (200, 0, 0), true, true } })
    {
        PluginLookAndFeelManager manager;
        // Only the colour behind the background is set; the others keep the manager's initial
        // values, which these checks do not use.
        manager.setBaseColour (1, c.normal);
        manager.deriveColours (c.dark);
        auto& p = manager.getLookAndFeel (1)->getPalette();
        EXPECT_EQ (manager.getLookAndFeel (1)->isLightPalette(), c.light) << c.name;
        EXPECT_EQ (p.background, c.light ? c.normal.brighter (1.0f) : c.normal) << c.name;
    }
}

TEST (PluginLookAndFeel, LightTextAlphaAndRepeatedRebuilds)
{
    PluginLookAndFeelManager manager;
    manager.setBaseColour (1, juce::Colour (243, 244, 246));
    // The alpha of 100 must not reach the text, as a light palette sets its own 250.
    manager.setBaseColour (3, juce::Colour (30, 34, 42).withAlpha ((juce::uint8) 100));
    manager.deriveColours (false);
    auto* lookAndFeel = manager.getLookAndFeel (1);
    EXPECT_EQ (lookAndFeel->getPalette().text.getAlpha(), 250);

    // A copy, because the palette it comes from is rebuilt below. Each rebuild has to start from
    // the derived colours; starting from the previous palette would brighten or darken it further
    // every time.
    const auto before = lookAndFeel->getPalette().text;
    // The counter rises with every rebuild, even one that changes no colour.
    const auto counter = lookAndFeel->getChangeCounter();
    lookAndFeel->rebuildColours();
    lookAndFeel->rebuildColours();
    EXPECT_EQ (lookAndFeel->getPalette().text, before);
    EXPECT_EQ (lookAndFeel->getChangeCounter(), counter + 2);
}

TEST (PluginLookAndFeel, DefaultPaletteContrasts)
{
    for (const bool dark : { false, true })
    {
        auto manager = makeDefaultPaletteManager (dark);
        auto& p = manager->getLookAndFeel (1)->getPalette();
        // 7:1 is WCAG's enhanced level for normal text, and 3:1 its minimum for large text.
        EXPECT_GE (contrast (p.text, p.background), 7.0) << (dark ? "dark" : "light") << " text";
        EXPECT_GE (contrast (p.primary, p.background), 3.0) << (dark ? "dark" : "light") << " primary";
    }
}

TEST (PluginLookAndFeel, SnapToPixelsRoundsHalvesToEven)
{
    struct Case
    {
        juce::Rectangle<float> in, out;
    };

    // Position and size are rounded separately, not the edges: in the first case x 0.5 and width
    // 10.5 give 0 and 10, although the right edge at 11 would have made the width 11. A width of
    // 0.4 becomes 0, so a thin rectangle can end up empty.
    for (auto& c : { Case { { 0.5f, 1.5f, 10.5f, 3.5f }, { 0.0f, 2.0f, 10.0f, 4.0f } },
                     Case { { 2.5f, -0.5f, 0.4f, 7.6f }, { 2.0f, 0.0f, 0.0f, 8.0f } },
                     Case { { 3.49f, 4.51f, 11.5f, 12.5f }, { 3.0f, 5.0f, 12.0f, 12.0f } } })
        EXPECT_EQ (PluginLookAndFeel::snapToPixels (c.in), c.out) << c.in.toString();
}

TEST (PluginLookAndFeel, HelpersThatDrawNothing)
{
    auto manager = makeDefaultPaletteManager (false);
    auto* lookAndFeel = manager->getLookAndFeel (1);
    juce::Component component;
    juce::Path shape;
    // The path itself is not empty, so the glow case stays blank because of its width of 0.
    shape.addRectangle (2.0f, 2.0f, 20.0f, 20.0f);

    const std::pair<const char*, std::function<void (juce::Graphics&)>> cases[] = {
        { "soft shadow with spread 0", [] (juce::Graphics& g) { PluginLookAndFeel::drawSoftShadow (g, { 4, 4, 10, 10 }, 5.0f, juce::Colours::black, {}, 0.0f); } },
        { "soft shadow of an empty area", [] (juce::Graphics& g) { PluginLookAndFeel::drawSoftShadow (g, { 4, 4, 0, 10 }, 5.0f, juce::Colours::black, {}, 8.0f); } },
        { "inner glow of width 0", [&] (juce::Graphics& g) { PluginLookAndFeel::drawInnerGlow (g, shape, juce::Colours::white, 0.0f, { -1, -1 }); } },
        { "field shadow of an empty area", [&] (juce::Graphics& g) { lookAndFeel->drawFieldShadow (g, component, { 4, 4, 10, 0 }); } },
        { "surface texture of an empty slot", [&] (juce::Graphics& g) { manager->drawSurfaceTexture (g, { 0, 0, 24, 24 }, false, 1.0f, 0, 0, true); } },
    };

    for (auto& [name, draw] : cases)
        EXPECT_TRUE (isBlank (drawn (24, 24, draw))) << name;

    // The counterpart to the first case: the same shadow with spread 8 does leave pixels, so a
    // blank image above means something.
    EXPECT_FALSE (isBlank (drawn (24, 24, [] (juce::Graphics& g) { PluginLookAndFeel::drawSoftShadow (g, { 4, 4, 10, 10 }, 5.0f, juce::Colours::black, {}, 8.0f); })));
}

TEST (PluginLookAndFeel, DarkFieldShowsNoFocusRingWhileDisabled)
{
    auto manager = makeDefaultPaletteManager (true);
    auto* lookAndFeel = manager->getLookAndFeel (1);

    // Only the enabled and hot flags vary between the images, so a difference in the sampled pixel
    // comes from them. The field leaves 6 pixels free on every side, room for a ring that reaches
    // beyond its edge.
    auto field = [&] (bool enabled, bool hot) {
        return drawn (160, 40, [&] (juce::Graphics& g) {
            juce::Rectangle<float> area (6.0f, 6.0f, 148.0f, 28.0f);
            lookAndFeel->drawField (g, area, lookAndFeel->getPalette().controlBackground, enabled, hot, false, false, true);
        });
    };

    // The field's top edge lies on y 6; of all its strokes only the 2.5 px ring reaches row 4.
    EXPECT_EQ (field (false, true).getPixelAt (80, 4).getAlpha(), 0);
    EXPECT_EQ (field (false, false).getPixelAt (80, 4).getAlpha(), 0);
    // x 80 is the middle of the field's width, away from its corners.
    EXPECT_GT (field (true, true).getPixelAt (80, 4).getAlpha(), 0) << "an enabled hot field has its ring";
}

TEST (PluginLookAndFeel, SurfaceTextureOnlyOnTheDarkPalette)
{
    // Opaque red and smaller than the area drawn, so any alpha below 255 in the result comes from
    // the opacity passed in.
    juce::Image texture (juce::Image::ARGB, 8, 8, false);
    texture.clear (texture.getBounds(), juce::Colours::red);

    for (const bool dark : { false, true })
    {
        auto manager = makeDefaultPaletteManager (dark);
        // Set for both appearances, so the light image is blank because of its palette and not for
        // want of a texture.
        manager->setSurfaceTexture (1, texture);
        auto image = drawn (24, 24, [&] (juce::Graphics& g) { manager->drawSurfaceTexture (g, { 0, 0, 24, 24 }, true, 0.5f, 1, 0, true); });
        EXPECT_EQ (isBlank (image), ! dark);

        // Pixel 12 lies outside the first 8 by 8 pixels, so the texture has to cover more than its
        // own size. Opacity 0.5 gives 127.5, hence the tolerance of 1.
        if (dark)
            EXPECT_NEAR (image.getPixelAt (12, 12).getAlpha(), 128, 1) << "covered at the given opacity";
    }
}

TEST (PluginLookAndFeel, PlainTextEditorRecoloursItsTextAfterAPaletteChange)
{
    // Declared first, so JUCE is shut down only after the editor and the manager are gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    manager.setBaseColour (1, juce::Colour (243, 244, 246));
    manager.setBaseColour (3, juce::Colour (30, 34, 42));
    manager.deriveColours (false);

    PluginPlainTextEditor editor;
    // The look-and-feel comes before the text, so the text is set in the old, nearly black colour.
    manager.applyToComponent (1, &editor);
    editor.setBounds (0, 0, 140, 26);
    editor.setText ("MMMMMMMM", false);

    // Returns the largest excess of red over green in the picture, starting from the lowest value
    // possible. The old text colour (30, 34, 42) gives -4, while pure red 200 gives up to about
    // 200, less where glyph edges blend with the background. The limits 40 and 120 leave room for
    // that blending.
    auto reddestText = [&] {
        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), false);
        int reddest = -255;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto c = image.getPixelAt (x, y);
                reddest = juce::jmax (reddest, c.getRed() - c.getGreen());
            }

        return reddest;
    };

    EXPECT_LT (reddestText(), 40);

    manager.setBaseColour (3, juce::Colour (200, 0, 0));
    // Needed for the new base colour to reach the palette. It also raises the variant's counter,
    // without which the setLookAndFeel call below would find nothing new and leave the editor
    // untouched.
    manager.deriveColours (false);
    auto* lookAndFeel = manager.getLookAndFeel (1);
    manager.setLookAndFeel (&editor, lookAndFeel, 1, lookAndFeel->getChangeCounter());
    EXPECT_GT (reddestText(), 120) << "text set before the change keeps the old colour";
}
