/*
 * Checks the shared buttons in two ways: what a button says of itself (properties, name, tooltip)
 * is read back directly, and what it paints is judged by the alpha and colour of single pixels in
 * an image. The painting tests share one geometry, a 40 by 40 button with its centre at (20, 20).
 * Triggered clicks arrive as messages, so they must be dispatched before the callbacks' records
 * are read. An image shows one moment, so each change of state needs a new painting.
 */
#include "KeywisePlaybackButton.h"
#include "KeywisePlaybackNavigationButton.h"
#include "KeywiseTextButton.h"

#include "LookAndFeelTestImages.h"

#include <gtest/gtest.h>

using namespace lookandfeeltests;

namespace
{
juce::Image paintButton (juce::Button& button, int w = 40, int h = 40)
{
    // The button paints within its own bounds, so these must match the image before it is drawn.
    button.setSize (w, h);
    return drawn (w, h, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
}

int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }
} // namespace

TEST (KeywiseSharedButtons, TextButtonKindsSetTheirLookProperties)
{
    struct Case
    {
        int kind;
        bool subpage, back;
    };

    for (auto& c : { Case { KeywiseTextButton::ordinary, false, false }, Case { KeywiseTextButton::subpage, true, false },
                     Case { KeywiseTextButton::subpageBack, true, true } })
    {
        KeywiseTextButton button ("Rules", c.kind);
        auto& properties = button.getProperties();
        EXPECT_TRUE ((bool) properties["themed"]) << "kind " << c.kind;
        EXPECT_EQ (properties.contains ("subpage"), c.subpage) << "kind " << c.kind;
        EXPECT_EQ (properties.contains ("subpageBack"), c.back) << "kind " << c.kind;
        EXPECT_EQ (button.getButtonText(), "Rules");
    }
}

TEST (KeywiseSharedButtons, PlaybackButtonsAreNamedForWhatTheyDo)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Palettes palettes;
    KeywisePlaybackButton play (*palettes.light, {}, {});
    KeywisePlaybackNavigationButton next (*palettes.light, true, {}), previous (*palettes.light, false, {});

    struct Case
    {
        juce::Button& button;
        const char* name;
        const char* tooltip;
    };

    for (auto& c : { Case { play, "Play or pause", "Play or pause the track" },
                     Case { next, "Next track", "Play the next available track in this view" },
                     Case { previous, "Previous track", "Play the previous available track in this view" } })
    {
        EXPECT_EQ (c.button.getName(), c.name);
        EXPECT_EQ (c.button.getTooltip(), c.tooltip);
    }
}

TEST (KeywiseSharedButtons, RowReachesBothCallbacksAndTheQueryChoosesTheGlyph)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Palettes palettes;
    juce::Array<int> played, asked;
    bool playing = false;
    KeywisePlaybackButton button (
        *palettes.light, [&] (int row) { played.add (row); },
        [&] (int row) { asked.add (row); return playing; });

    EXPECT_EQ (button.getRow(), -1);
    button.triggerClick();
    dispatchPendingMessages();
    // Painting is what makes the button ask its query: the exact match with a single -1 below
    // shows that the click asked nothing and the painting asked once.
    paintButton (button);
    EXPECT_EQ (played, juce::Array<int> (-1));
    EXPECT_EQ (asked, juce::Array<int> (-1)) << "row -1 is the callbacks' to judge";

    button.setRow (7);
    button.triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (played.getLast(), 7);
    button.setState (juce::Button::buttonNormal); // a triggered click shows the button pressed for a moment

    // At rest: the play triangle covers the centre and no circle lies behind it.
    auto image = paintButton (button);
    EXPECT_GT (alphaAt (image, 20, 20), 150);
    // The point (31, 20) lies 11 pixels right of the centre, beyond the glyph but within the
    // circle, so its alpha tells of the circle alone.
    EXPECT_EQ (alphaAt (image, 31, 20), 0) << "no circle at rest while not playing";

    // Playing: the gap between the pause bars at the centre, and the faint circle.
    playing = true;
    // Changing the captured flag is enough, because the query is asked again during painting.
    image = paintButton (button);
    EXPECT_LT (alphaAt (image, 20, 20), 30);
    EXPECT_GT (alphaAt (image, 17, 20), 150) << "left bar";
    // 0.07 * 255 = 17.85, hence 18 with a little room for rounding.
    EXPECT_NEAR (alphaAt (image, 31, 20), 18, 2) << "circle of alpha 0.07";

    // Disabled: the pause sign faint, no circle.
    button.setEnabled (false);
    image = paintButton (button);
    // The query still answers true, so the glyph stays the pause sign; 0.24 * 255 = 61.2.
    EXPECT_NEAR (alphaAt (image, 17, 20), 61, 3) << "glyph alpha 0.24";
    EXPECT_EQ (alphaAt (image, 31, 20), 0);
}

TEST (KeywiseSharedButtons, PlaybackButtonWithoutQueryAlwaysShowsPlay)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Palettes palettes;
    KeywisePlaybackButton button (*palettes.dark, {}, {});
    button.setRow (3);
    EXPECT_FALSE (button.isShowingPlaying());

    auto image = paintButton (button);
    EXPECT_GT (alphaAt (image, 20, 20), 150);
    EXPECT_EQ (alphaAt (image, 31, 20), 0);
    // Both colours are made opaque first, so that the comparison is of the colour and not of the
    // glyph's alpha.
    EXPECT_LE (distance (image.getPixelAt (20, 20).withAlpha ((juce::uint8) 255),
                         palettes.dark->getDerivedColour (0).withAlpha ((juce::uint8) 255)),
               3)
        << "in the palette's first colour";

    // The state is set by hand, without a mouse; 0.13 * 255 = 33.15 here and 0.2 * 255 = 51 for
    // the pressed button.
    button.setState (juce::Button::buttonOver);
    EXPECT_NEAR (alphaAt (paintButton (button), 31, 20), 33, 2) << "hovered: circle of alpha 0.13";
    button.setState (juce::Button::buttonDown);
    EXPECT_NEAR (alphaAt (paintButton (button), 31, 20), 51, 2) << "pressed: circle of alpha 0.2";
}
