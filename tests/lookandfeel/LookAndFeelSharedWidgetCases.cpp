// Reference cases of the shared widgets that paint themselves: the play/pause button, the previous
// and next buttons and the star rating strip.

#include "LookAndFeelCaseHelpers.h"

#include "KeywisePlaybackButton.h"
#include "KeywisePlaybackNavigationButton.h"
#include "KeywiseStarRating.h"

namespace lookandfeelcases
{
namespace
{
constexpr int cellSize = 34;

// Being disabled is not one of JUCE's button states, so it is kept as a separate flag.
struct ButtonState
{
    juce::Button::ButtonState state;
    bool enabled;
};

// One button per state, side by side: at rest, hovered, pressed, disabled.
const ButtonState buttonStates[] = { { juce::Button::buttonNormal, true }, { juce::Button::buttonOver, true }, { juce::Button::buttonDown, true }, { juce::Button::buttonNormal, false } };

// make is called once per cell, so no state carries over from one button to the next. Four cells
// of 34 give an image of 136 x 34.
LookAndFeelReferenceCase buttonRowCase (const char* name, std::function<std::unique_ptr<juce::Button> (PluginLookAndFeelManager&)> make,
                                        LookAndFeelReferenceCase::Probe probe = {})
{
    const int count = (int) std::size (buttonStates);

    return drawnCase (
        name, count * cellSize, cellSize, [count, make] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
            for (int i = 0; i < count; ++i)
            {
                auto button = make (manager);
                button->setBounds (i * cellSize, 0, cellSize, cellSize);
                // When its enablement changes, a JUCE button works out its state anew from the
                // mouse. The wanted state is therefore set after this.
                button->setEnabled (buttonStates[i].enabled);
                button->setState (buttonStates[i].state);

                juce::Graphics::ScopedSaveState saved (g);
                // The button paints from its own (0, 0), so the origin moves to its cell: 0, 34,
                // 68 and 102. The saved state undoes this before the next cell.
                g.setOrigin (button->getPosition());
                button->paintEntireComponent (g, false);
            }
        },
        std::move (probe));
}

// The button asks the second callback whether its track plays, and the fixed answer selects the
// glyph. The click callback is empty because nothing is clicked.
LookAndFeelReferenceCase playCase (const char* name, bool playing, float scale)
{
    return buttonRowCase (
        name, [playing, scale] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Button> { return std::make_unique<KeywisePlaybackButton> (
                                                                                                          manager, [] (int) {}, [playing] (int) { return playing; }, scale); }, [playing] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        // At rest a circle lies behind the glyph only while the track plays.
        const auto background = backgroundOf (manager);
        // This is pixel (27, 17), which lies in the first cell, the button at rest: 10 to the
        // right of the centre. The point does not move with the scale, so the circle has to reach
        // it at listScale too.
        const auto circle = image.getPixelAt (cellSize / 2 + 10, cellSize / 2);
        // While playing, any difference from the background counts as a circle. At rest the
        // tolerance is 0, so the pixel must match the background exactly.
        return playing ? (channelDistance (circle, background) > 0 ? juce::String() : "no circle behind a playing track")
                       : expectPixel (image, cellSize / 2 + 10, cellSize / 2, background, 0, "no circle at rest"); });
}

LookAndFeelReferenceCase navigationCase (const char* name, bool next)
{
    return buttonRowCase (name, [next] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Button> {
        return std::make_unique<KeywisePlaybackNavigationButton> (manager, next, [] {});
    });
}

// Ratings 0, 3 and 5, one strip each, over the whole width.
LookAndFeelReferenceCase ratingCase (const char* name, int width)
{
    // Three strips of 24 make the height of 72 and start at y = 0, 24 and 48. Another rating in
    // the loop needs a larger factor here, or its strip falls outside the image.
    return drawnCase (name, width, 3 * 24, [width] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        auto& palette = manager.getLookAndFeel (1)->getPalette();
        int y = 0;

        for (int rating : { 0, 3, 5 })
        {
            paintStarRating (g, { 0, y, width, 24 }, rating, palette.primary, palette.text.withAlpha (0.38f));
            y += 24;
        }
    });
}
} // namespace

void addSharedWidgetCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    // The flag given here drives both the drawing and the probe: false demands bare background at
    // the probed point, true demands a circle there.
    cases.push_back (playCase ("playbackbutton play", false, 1.0f));
    cases.push_back (playCase ("playbackbutton pause", true, 1.0f));
    cases.push_back (playCase ("playbackbutton play list scale", false, KeywisePlaybackButton::listScale));
    cases.push_back (playCase ("playbackbutton pause list scale", true, KeywisePlaybackButton::listScale));

    cases.push_back (navigationCase ("navigationbutton previous", false));
    cases.push_back (navigationCase ("navigationbutton next", true));

    cases.push_back (ratingCase ("starrating width 101", 101));
    cases.push_back (ratingCase ("starrating width 141", 141));
}
} // namespace lookandfeelcases
