// The key link cell: which characters of its key text link which key, where the links lie, how the
// text is squeezed, and which presses and releases reach the owner's callbacks.

#include "KeywiseKeyLinkComponent.h"
#include "KeywiseMouseEvents.h"
#include "LookAndFeelReferenceCases.h"

#include <gtest/gtest.h>

namespace
{
using State = KeywiseModeRelation::State;
using View = KeywiseKeyGuideView;

// Built from code points because these two characters are not ASCII. Each counts as one character
// in the spans below, which count characters rather than bytes.
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

// Fixture that owns one cell and records its callbacks. Members are built in the order declared,
// so JUCE is initialised before the look and feel manager, and the manager exists before the cell
// that takes a reference to it; destruction runs in reverse. The callbacks capture this, so a Cell
// has to stay at the address where it was built.
struct Cell
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<PluginLookAndFeelManager> manager = makeDefaultPaletteManager (false);
    KeywiseKeyLinkComponent cell { *manager };
    int downs = 0, popups = 0;
    std::vector<std::pair<State, View>> clicks;

    Cell (const juce::String& text, std::vector<State> keys, View view = View::advancedModes, int width = 220)
    {
        cell.setBounds (0, 0, width, 40);
        set (text, std::move (keys), view);
    }

    // Also used after construction to refresh a live cell with other keys. The counters are not
    // reset, so they run on across such a refresh.
    void set (const juce::String& text, std::vector<State> keys, View view)
    {
        cell.setKey (
            text, "08B", std::nullopt, std::move (keys), [this] { ++downs; }, [this] { ++popups; },
            [this] (State key, View v) { clicks.emplace_back (key, v); }, view, false);
    }

    // Reduces the link areas to pairs of first character and length, so a failure shows text
    // positions without the font-dependent bounds.
    std::vector<std::pair<int, int>> spans() const
    {
        std::vector<std::pair<int, int>> result;

        for (const auto& area : cell.getLinkAreas())
            result.emplace_back (area.firstCharacter, area.characterCount);

        return result;
    }
};

using Spans = std::vector<std::pair<int, int>>;
} // namespace

TEST (KeywiseKeyLinkComponent, LinkedCharactersByViewAndSeparators)
{
    // States are { root, mode } with roots counted in semitones from A, so { 3, 0 } is C in mode 0
    // and { 10, 0 } is G. Spans count from 0: in the two dorian keys the first name takes
    // characters 0 to 9, the separator 10 to 12, and the second name starts at 13 with 9
    // characters. In the missing word row the mode 1 key finds nothing and gets no span, yet the
    // next key still matches at 0.
    const struct
    {
        const char* what;
        juce::String text;
        std::vector<State> keys;
        View view;
        Spans spans;
    } cases[] {
        { "view 0 links Major", "C Major", { { 3, 0 } }, View::majorMinor, { { 0, 7 } } },
        { "view 0 links minor", "A minor", { { 0, 1 } }, View::majorMinor, { { 0, 7 } } },
        { "view 0 does not look for Ionian", "C Ionian", { { 3, 0 } }, View::majorMinor, {} },
        { "view 1 does not look for Major", "C Major", { { 3, 0 } }, View::advancedModes, {} },
        { "view 0 keeps other mode words", "D dorian", { { 5, 4 } }, View::majorMinor, { { 0, 8 } } },
        { "two keys of one mode", "Bbm dorian " + arrow + " Cm dorian", { { 1, 4 }, { 3, 4 } }, View::advancedModes, { { 0, 10 }, { 13, 9 } } },
        { "major to minor", "C Major " + arrow + " A minor", { { 3, 0 }, { 0, 1 } }, View::majorMinor, { { 0, 7 }, { 10, 7 } } },
        { "a key code before a middle dot", "08B " + dot + " C Ionian", { { 3, 0 } }, View::advancedModes, { { 6, 8 } } },
        { "a word missing keeps the search place", "C Ionian " + arrow + " G Ionian", { { 3, 1 }, { 3, 0 }, { 10, 0 } }, View::advancedModes, { { 0, 8 }, { 11, 8 } } },
        { "no keys", "C Ionian", {}, View::advancedModes, {} },
    };

    for (const auto& c : cases)
    {
        Cell cell (c.text, c.keys, c.view);
        EXPECT_EQ (cell.spans(), c.spans) << c.what;
    }

    // View 1 finds every mode by its display word.
    for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
    {
        // The text is the key's own display form, so the span has to run from 0 to the full
        // length, root name included.
        const auto text = Re3Key (3, mode).toDisplayText();
        Cell cell (text, { { 3, mode } });
        EXPECT_EQ (cell.spans(), (Spans { { 0, text.length() } })) << text;
        // The span alone would not show which key was linked, so the mode stored in the area is
        // checked too.
        EXPECT_EQ (cell.cell.getLinkAreas()[0].key.mode, mode);
    }
}

TEST (KeywiseKeyLinkComponent, AreasCoverTheirGlyphsInTheFittedFont)
{
    const auto text = "Bbm dorian " + arrow + " Cm dorian";

    // The cell leaves 16 px of its width free of text, so these widths offer 204, 104 and 44 px.
    // At 60 the ratio falls below the lower limit and the scale stops at 0.58, which means the
    // text can then be wider than its space.
    for (const int width : { 220, 120, 60 })
    {
        Cell cell (text, { { 1, 4 }, { 3, 4 } }, View::advancedModes, width);
        const auto& areas = cell.cell.getLinkAreas();
        ASSERT_EQ (areas.size(), 2u);

        const auto font = cell.cell.getFittedFont();
        const auto natural = cell.manager->getRegularFont (13.0f).getStringWidthFloat (text);
        const auto expectedScale = juce::jlimit (0.58f, 1.0f, (float) (width - 16) / natural);
        EXPECT_NEAR (font.getHorizontalScale(), expectedScale, 1.0e-4f) << width;

        // Measured in the fitted font, so these widths already include the squeeze and can be
        // compared with the bounds directly.
        const auto first = font.getStringWidthFloat ("Bbm dorian");
        const auto before = font.getStringWidthFloat ("Bbm dorian " + arrow + " ");
        const auto second = font.getStringWidthFloat ("Cm dorian");

        // Text starts at 8 px, half of the 16 px kept free, and a link reaches 2 px beyond its
        // glyphs on both sides. That gives a left edge of 8 - 2 = 6 and a width of the glyphs plus
        // 4.
        EXPECT_NEAR (areas[0].bounds.getX(), 6.0f, 0.01f);
        EXPECT_NEAR (areas[0].bounds.getWidth(), first + 4.0f, 0.5f) << width;
        EXPECT_NEAR (areas[1].bounds.getX(), before + 6.0f, 0.5f) << width;
        EXPECT_NEAR (areas[1].bounds.getWidth(), second + 4.0f, 0.5f) << width;
        // The 4 px allow for the 2 px margins of both links, which may meet when the separator is
        // squeezed.
        EXPECT_GT (areas[1].bounds.getX(), areas[0].bounds.getRight() - 4.0f) << "the second link starts after the first";
        // Half the cell height plus 8, so 28 px here: the link does not fill the cell down to its
        // bottom.
        EXPECT_EQ (areas[0].bounds.getHeight(), 40.0f / 2 + 8);
    }

    // A text that fits keeps its natural width, and an empty one its font.
    Cell fits ("C Ionian", { { 3, 0 } });
    EXPECT_EQ (fits.cell.getFittedFont().getHorizontalScale(), 1.0f);
    // An empty text has no width to divide by, so the scale has to come out as 1 without relying
    // on that ratio.
    Cell empty ("", {});
    EXPECT_EQ (empty.cell.getFittedFont().getHorizontalScale(), 1.0f);

    // A resize lays the links out again.
    Cell squeezed (text, { { 1, 4 }, { 3, 4 } }, View::advancedModes, 220);
    // Kept as a number before the resize, because the areas are laid out anew by it.
    const auto wide = squeezed.cell.getLinkAreas()[1].bounds.getX();
    squeezed.cell.setSize (60, 40);
    EXPECT_LT (squeezed.cell.getLinkAreas()[1].bounds.getX(), wide);
    // Exact comparison works here because the scale is the limit itself and not a computed ratio.
    EXPECT_EQ (squeezed.cell.getFittedFont().getHorizontalScale(), 0.58f);
}

TEST (KeywiseKeyLinkComponent, WithoutKeysTheCellIsTransparentToTheMouse)
{
    Cell cell ("C Ionian", {});
    EXPECT_TRUE (cell.cell.getTooltip().isEmpty());
    EXPECT_TRUE (cell.cell.getLinkAreas().empty());

    // A grid of 3 px steps over the whole cell. The assertion stops at the first hit, so a failure
    // prints one point instead of hundreds.
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 220; x += 3)
            ASSERT_FALSE (cell.cell.hitTest (x, y)) << x << ", " << y;

    // Refreshing the same cell with a key has to bring back both the tooltip and the hit area, so
    // neither may depend on how the cell started.
    cell.set ("C Ionian", { { 3, 0 } }, View::advancedModes);
    EXPECT_EQ (cell.cell.getTooltip(), "Open the Key Guide for this key");
    const auto bounds = cell.cell.getLinkAreas()[0].bounds;
    EXPECT_TRUE (cell.cell.hitTest ((int) bounds.getX(), 0)) << "left and top edges belong to the link";
    // The left edge is at 6, so 6 hits and 5 misses. Together with the bottom edge below, this
    // makes the area half open: the starting edges are inside and the end is outside.
    EXPECT_FALSE (cell.cell.hitTest ((int) bounds.getX() - 1, 5));
    EXPECT_FALSE (cell.cell.hitTest ((int) bounds.getCentreX(), (int) bounds.getBottom())) << "the bottom edge does not";
    EXPECT_FALSE (cell.cell.hitTest (210, 5));
}

TEST (KeywiseKeyLinkComponent, PressesAndReleases)
{
    const struct
    {
        const char* what;
        // The offset is the movement between press and release. A move of 3 px still counts as a
        // click and one of 4 px does not, so the limit lies between them.
        juce::Point<float> at, offset;
        bool rightButton;
        // The press callback is expected in all the rows, with either button and also past the
        // text, while a click report needs a left release on a link without a drag.
        int downs, popups;
        size_t clicks;
    } cases[] {
        { "a click on the link", { 20.0f, 10.0f }, {}, false, 1, 0, 1 },
        { "a press moved 3 px", { 20.0f, 10.0f }, { 3.0f, 0.0f }, false, 1, 0, 1 },
        { "a press dragged 4 px", { 20.0f, 10.0f }, { 0.0f, 4.0f }, false, 1, 0, 0 },
        { "a right press and its release", { 20.0f, 10.0f }, {}, true, 1, 1, 0 },
        { "a release beside the link", { 20.0f, 10.0f }, { 0.0f, 3.0f }, false, 1, 0, 1 },
        { "a click past the text", { 200.0f, 10.0f }, {}, false, 1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // A new cell per row starts the counters at zero.
        Cell cell ("C Major", { { 3, 0 } }, View::majorMinor);
        KeywiseMouseEvents::click (cell.cell, c.at, c.offset, c.rightButton);
        EXPECT_EQ (cell.downs, c.downs) << c.what;
        EXPECT_EQ (cell.popups, c.popups) << c.what;
        // This has to stop the test on a mismatch, since the first click is read below.
        ASSERT_EQ (cell.clicks.size(), c.clicks) << c.what;

        if (c.clicks > 0)
        {
            EXPECT_EQ (cell.clicks[0].first.root, 3) << c.what;
            EXPECT_EQ (cell.clicks[0].second, View::majorMinor) << c.what;
        }
    }

    // The second key of a transition reports its own key.
    Cell both ("C Major " + arrow + " A minor", { { 3, 0 }, { 0, 1 } }, View::majorMinor);
    // Taken from the layout because the place of the second link depends on font widths.
    const auto second = both.cell.getLinkAreas()[1].bounds.getCentre();
    KeywiseMouseEvents::click (both.cell, second);
    ASSERT_EQ (both.clicks.size(), 1u);
    EXPECT_EQ (both.clicks[0].first.root, 0);
    EXPECT_EQ (both.clicks[0].first.mode, 1);
}

TEST (KeywiseKeyLinkComponent, CallbacksMayRefreshOrDeleteTheCell)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto manager = makeDefaultPaletteManager (false);
    auto cell = std::make_unique<KeywiseKeyLinkComponent> (*manager);
    cell->setBounds (0, 0, 220, 40);
    int popups = 0;

    // A table that refreshes its row on the press calls setKey from inside the press.
    cell->setKey (
        "C Ionian", "", std::nullopt, { { 3, 0 } },
        [&cell] { cell->setKey ("C Ionian", "", std::nullopt, { { 3, 0 } }, {}, {}, {}, View::advancedModes, false); },
        [&popups] { ++popups; }, {}, View::advancedModes, false);
    // The right press runs the press callback first, and that replaces all the callbacks with
    // empty ones, including the one being executed. The popup is still counted, so the cell has to
    // hold on to what it needs before it calls out.
    KeywiseMouseEvents::click (*cell, { 20.0f, 10.0f }, {}, true);
    EXPECT_EQ (popups, 1) << "the press began with the callbacks it had";

    // One that drops the cell on the press must not have it touched afterwards.
    cell->setKey (
        "C Ionian", "", std::nullopt, { { 3, 0 } }, [&cell] { cell.reset(); }, [&popups] { ++popups; }, {},
        View::advancedModes, false);
    // The event refers to the cell, so it is made while the cell exists. mouseDown is called
    // directly because a full click would go on to send a release to a deleted component.
    const auto event = KeywiseMouseEvents::at (*cell, { 20.0f, 10.0f }, { 20.0f, 10.0f }, true);
    cell->mouseDown (event);
    EXPECT_EQ (cell, nullptr);
    // Still 1 from the refresh above: once the press callback has deleted the cell, the popup
    // callback must not run, unlike after a mere refresh.
    EXPECT_EQ (popups, 1);
}
