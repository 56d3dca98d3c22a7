/*
 * Checks the plug-in's look and feel by the metrics it returns and by the pixels it paints. Each
 * test builds its own Palettes, takes the light or dark manager and asks it for a look and feel by
 * number. Some tests call a drawing method directly, others apply the manager to a real component
 * and paint that. Painting goes through drawn, which turns a lambda into an image, and the image
 * is then judged by its ink rectangle, by comparison with another image or by single pixels.
 * Components handed a look and feel with setLookAndFeel get it reset to null afterwards.
 */
#include "LookAndFeelReferenceCases.h"
#include "LookAndFeelTestImages.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

using namespace lookandfeeltests;

//==============================================================================
TEST (PluginLabelDrawing, FontsFitTheLabel)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    juce::Label label;

    // A font the product chose shrinks to the label's inside (default border 1 px top and bottom).
    label.setFont (getRegularTypeface (22.0f)); // height 20
    // The font is 20 px high. At height 16 the inside is 16 - 2 = 14, so it shrinks to 14; at 30
    // the inside is 28 and it keeps 20. At height 2 nothing is left inside, and the font keeps its
    // full size instead of shrinking to zero.
    for (auto [height, expected] : { std::pair { 16, 14.0f }, std::pair { 30, 20.0f }, std::pair { 2, 20.0f } })
    {
        label.setSize (100, height);
        EXPECT_FLOAT_EQ (lookAndFeel->getLabelFont (label).getHeight(), expected) << height;
        // Shrinking may change the height but not the face.
        EXPECT_EQ (lookAndFeel->getLabelFont (label).getTypefaceName(), "IBM Plex Mono");
    }

    // The framework's default font gives the label face at height - 2, within 3..13 (font height 2 less).
    label.setFont (juce::Font (15.0f));
    // Height 14 gives size 12 and so a font height of 10. Heights 5 and 1 both end at the lower
    // limit 3, but height 0 takes the upper limit 13, so a label without a size yet does not get
    // the tiniest font.
    for (auto [height, size] : { std::pair { 0, 13 }, std::pair { 15, 13 }, std::pair { 40, 13 }, std::pair { 14, 12 },
                                 std::pair { 6, 4 }, std::pair { 5, 3 }, std::pair { 1, 3 } })
    {
        label.setSize (100, height);
        EXPECT_FLOAT_EQ (lookAndFeel->getLabelFont (label).getHeight(), (float) size - 2.0f) << height;
    }
}

TEST (PluginLabelDrawing, TextLayouts)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);

    // Paints just the text of a label into a 120 x 60 image. The image can be taller than the
    // area, so text that spills below the area shows up as ink. A null flag leaves the label's
    // properties unset.
    auto paintText = [&] (const juce::String& text, const char* flag, juce::Rectangle<int> area, float fontHeight) {
        juce::Label label ({}, text);

        if (flag != nullptr)
            label.getProperties().set (flag, true);

        return drawn (120, 60, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::black);
            // The font comes out 2 px lower than the size asked for, so adding 2 makes fontHeight
            // the real height. drawLabelText gets no font or colour argument; both are set on the
            // context first.
            g.setFont (palettes.light->getLabelFont (fontHeight + 2.0f));
            lookAndFeel->drawLabelText (g, label, area);
        });
    };

    // No full 11 px line fits into 6 px, so a plain division would give zero lines.
    EXPECT_FALSE (inkBounds (paintText ("Word wrap", "wordWrap", { 0, 0, 120, 6 }, 11.0f)).isEmpty())
        << "a wrapped text lower than its font still gets one line";

    // A line feed splits the text into lines with or without "multiline".
    for (auto* flag : { (const char*) nullptr, "multiline" })
    {
        auto twoLines = inkBounds (paintText ("AB\nCD", flag, { 0, 0, 120, 60 }, 11.0f));
        auto oneLine = inkBounds (paintText ("AB CD", flag, { 0, 0, 120, 60 }, 11.0f));
        // The margin of 15 px is more than the 11 px font height, so two lines merely stacked at
        // font height would fail. They have to spread over the 60 px area.
        EXPECT_GT (twoLines.getHeight(), oneLine.getHeight() + 15) << (flag == nullptr ? "line feed" : flag);
    }

    // Ten lines in 4 pixel rows: 1 px slices, and only the first four lines are drawn.
    auto slices = inkBounds (paintText ("1\n2\n3\n4\n5\n6\n7\n8\n9\n0", nullptr, { 0, 0, 120, 4 }, 2.0f));
    // An empty rectangle has its bottom at 0 and would pass the next check, so ink is required
    // first.
    EXPECT_FALSE (slices.isEmpty());
    // The area ends at row 4; the 3 px above that leave room for glyphs that overhang their slice.
    // A tenth line in 1 px slices would start at row 9 and be caught.
    EXPECT_LE (slices.getBottom(), 7) << "lines below the area were drawn";
}

TEST (PluginLabelDrawing, ThemedLabelStates)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto& manager = palettes.get (dark);

        // Each flag becomes a label property set to true. The label is painted as a whole
        // component, so field, edges and text all end up in the image.
        auto paintLabel = [&] (std::vector<const char*> flags, const juce::String& text = "Label") {
            juce::Label label ({}, text);

            for (auto* flag : flags)
                label.getProperties().set (flag, true);

            label.setSize (120, 26);
            manager.applyToComponent (1, &label);
            return drawn (120, 26, [&] (juce::Graphics& g) { label.paintEntireComponent (g, false); });
        };

        SCOPED_TRACE (dark ? "dark" : "light");
        // Without text, all the ink comes from the field and its edges.
        const auto field = paintLabel ({ "themed" }, ""), noShadow = paintLabel ({ "themed", "noshadow" }, "");
        EXPECT_FALSE (inkBounds (field).isEmpty());
        EXPECT_TRUE (inkBounds (noShadow).isEmpty()) << "noshadow: no field and no edges";

        // "muted" dims only the text; with "accent" and "highlight" the accent text wins.
        EXPECT_TRUE (sameImage (paintLabel ({ "themed", "muted" }, ""), field));
        // The empty label above shows that "muted" leaves the field alone; this one, with text,
        // shows that the flag has an effect at all.
        EXPECT_FALSE (sameImage (paintLabel ({ "themed", "muted" }), paintLabel ({ "themed" })));
        // "noshadow" removes the field from both images, which leaves the text as the thing
        // compared.
        EXPECT_TRUE (sameImage (paintLabel ({ "themed", "noshadow", "accent", "highlight" }), paintLabel ({ "themed", "noshadow", "accent" })));
    }
}

//==============================================================================
TEST (PluginMenuDrawing, ComboBoxFontAndLabel)
{
    // Declared before the box, so it is destroyed after it and the look and feel outlives the
    // component using it.
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    juce::ComboBox box;
    box.setLookAndFeel (lookAndFeel);

    // Same rule as for default label fonts: height 10 gives size 8 and font height 6, height 3
    // stops at the lower limit, and height 0 takes the upper limit 13.
    for (auto [height, size] : { std::pair { 10, 8 }, std::pair { 40, 13 }, std::pair { 0, 13 }, std::pair { 3, 3 } })
    {
        box.setSize (100, height);
        EXPECT_FLOAT_EQ (lookAndFeel->getComboBoxFont (box).getHeight(), (float) size - 2.0f) << height;
    }

    // Resizing makes the box lay out its label again. At 15 px wide there is hardly room for text,
    // and the label must still keep a width of 1 px; its height is 28 less 1 px at top and bottom.
    box.setSize (15, 28);
    // The box creates this label through its look and feel. The cast gives null for another kind
    // of child, and the assertion then ends the test before the pointer is used.
    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 1, 1, 26));
    // With both flags the label paints no field of its own over the box.
    EXPECT_TRUE ((bool) label->getProperties()["themed"]);
    EXPECT_TRUE ((bool) label->getProperties()["noshadow"]);

    box.setLookAndFeel (nullptr);
}

TEST (PluginMenuDrawing, ComboBoxListOptions)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);

    // The two heights sit on either side of the limit: 104 px, four times the 26 px item height,
    // is enough to hold the menu inside the parent, while at 103 px the options name no parent.
    for (auto [parentHeight, inside] : { std::pair { 103, false }, std::pair { 104, true } })
    {
        juce::Component parent;
        juce::ComboBox box;
        juce::Label label;
        parent.setSize (300, parentHeight);
        parent.addAndMakeVisible (box);
        box.setBounds (10, 10, 150, 20);
        // Neither the label's 18 px nor the box's 20 px equals the expected item height, so 26
        // cannot have been copied from them.
        label.setSize (140, 18);

        auto options = lookAndFeel->getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getParentComponent() == &parent, inside) << parentHeight;
        EXPECT_EQ (options.getStandardItemHeight(), 26) << "whatever the label height";
        // The box has no items and no selection, and 0 stands for no item.
        EXPECT_EQ (options.getItemThatMustBeVisible(), 0);
        EXPECT_EQ (options.getTargetComponent(), &box);
    }
}

TEST (PluginMenuDrawing, DisabledComboBoxIsNeverHot)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto* lookAndFeel = palettes.get (dark).getLookAndFeel (1);

        // The hover state is forced, so the result does not depend on where the real mouse is.
        auto paintBox = [&] (bool enabled, bool forcedOver) {
            juce::ComboBox box;
            box.setEnabled (enabled);
            PluginDrawState::force (box, forcedOver ? PluginDrawState::forceMouseOver : 0);
            box.setSize (160, 28);
            return drawn (160, 28, [&] (juce::Graphics& g) { lookAndFeel->drawComboBox (g, 160, 28, false, 0, 0, 0, 0, box); });
        };

        EXPECT_TRUE (sameImage (paintBox (false, true), paintBox (false, false))) << dark;
        // An enabled box must change when hovered. Without this check the one above would also
        // pass if forcing the state did nothing.
        EXPECT_FALSE (sameImage (paintBox (true, true), paintBox (true, false))) << dark;
    }
}

TEST (PluginMenuDrawing, ItemFontShrinksToShortItems)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);

    // Capital letters are 698 of the face's 1300 units high: 6.4 px in the 12 px menu font, 4.1 px
    // in a 12 px item, whose font is (12 - 2) / 1.3 = 7.69 px.
    auto capitalHeight = [&] (int itemHeight) {
        // Not highlighted or ticked, with no sub-menu, shortcut or icon: the ink is the letters
        // alone, and "H" spans exactly the capital height.
        return inkBounds (drawn (200, 60, [&] (juce::Graphics& g) {
                              lookAndFeel->drawPopupMenuItem (g, { 0, 0, 200, itemHeight }, false, true, false, false, false, "HHHH", {}, nullptr, nullptr);
                          }),
                          128)
            .getHeight();
    };

    // Ink heights are whole pixels. With a tolerance of 1 this accepts 4 or 5 and the next check 6
    // or 7, so the two fonts cannot be confused.
    EXPECT_NEAR (capitalHeight (12), 4.1, 1.0);
    EXPECT_NEAR (capitalHeight (40), 6.4, 1.0);
    // (24 - 2) / 1.3 is 16.9 px, above the 12 px menu font, so nothing shrinks.
    EXPECT_NEAR (capitalHeight (24), 6.4, 1.0) << "tall enough for the menu font";
}

TEST (PluginMenuDrawing, NarrowItemsStayInsideTheirArea)
{
    Palettes palettes;

    for (const bool dark : { false, true })
        for (int width : { 19, 8, 3, 1, 0 })
        {
            juce::DrawablePath icon;
            juce::Path square;
            square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
            icon.setPath (square);
            icon.setFill (juce::Colours::red);

            for (const bool withIcon : { false, true })
            {
                auto image = drawn (60, 44, [&] (juce::Graphics& g) {
                    // Highlight, tick, sub-menu arrow, text and shortcut are all requested at
                    // once. The item starts at (20, 10) in a larger image, so anything painted
                    // outside it on either side is still recorded.
                    palettes.get (dark).getLookAndFeel (1)->drawPopupMenuItem (g, { 20, 10, width, 24 }, false, true, true, true, true,
                                                                               "Key notation", "Ctrl+K", withIcon ? &icon : nullptr, nullptr);
                });

                // The highlight keeps at least 6 px; the 5 px sub-menu arrow stays centred on its column
                // even when that column has shrunk to nothing.
                auto ink = inkBounds (image);
                // The allowed area reaches 3 px past the item at the sides and 1 px above and
                // below. Width 19 permits x from 17 to 42; width 0 counts as 6 and permits 17 to
                // 29. Drawing nothing also passes.
                EXPECT_TRUE (ink.isEmpty() || juce::Rectangle<int> (20 - 3, 9, juce::jmax (width, 6) + 6, 26).contains (ink))
                    << (dark ? "dark" : "light") << ", width " << width << ", ink " << ink.toString();
            }
        }
}

TEST (PluginMenuDrawing, TicksAndSeparators)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto* lookAndFeel = palettes.get (dark).getLookAndFeel (0);
        const auto text = lookAndFeel->getPalette().text;
        SCOPED_TRACE (dark ? "dark" : "light");

        auto item = [&] (bool active, bool ticked, const juce::Drawable* icon) {
            return drawn (200, 24, [&] (juce::Graphics& g) {
                lookAndFeel->drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, false, ticked, false, {}, {}, icon, nullptr);
            });
        };

        // The tick of an inactive item: the plain text colour at alpha 242 where the stroke is solid.
        auto tick = item (false, true, nullptr);
        // Starts fully transparent, so the first visible pixel replaces it. The scan ends with the
        // most opaque pixel, which skips the softer antialiased edges of the stroke.
        juce::Colour solid;

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 30; ++x)
                if (tick.getPixelAt (x, y).getAlpha() > solid.getAlpha())
                    solid = tick.getPixelAt (x, y);

        EXPECT_NEAR (solid.getAlpha(), 242, 1);
        EXPECT_NEAR (solid.getRed(), text.getRed(), 2);
        EXPECT_NEAR (solid.getBlue(), text.getBlue(), 2);

        juce::DrawablePath icon;
        juce::Path square;
        square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        icon.setPath (square);
        icon.setFill (juce::Colours::red);
        EXPECT_TRUE (sameImage (item (true, true, &icon), item (true, false, &icon))) << "no tick beside an icon";

        auto separator = drawn (200, 12, [&] (juce::Graphics& g) {
            lookAndFeel->drawPopupMenuItem (g, { 0, 0, 200, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        });
        auto lineRows = inkBounds (separator);
        EXPECT_EQ (lineRows.getHeight(), dark ? 2 : 1);
        // getBottom is exclusive, so the last line row is one above it. In the dark palette that
        // second row is the bright one; the light palette's single row must not be bright.
        EXPECT_EQ (separator.getPixelAt (100, lineRows.getBottom() - 1).getRed() > 200, dark) << "the white line";
    }
}

TEST (PluginMenuDrawing, MenuBackgroundInsideAParentAndInAWindow)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto* lookAndFeel = palettes.get (dark).getLookAndFeel (1);
        juce::Component parent;

        // Inside a parent the background has to fill its rectangle right into the corners; in a
        // window of its own the corners stay transparent.
        auto inside = drawn (120, 90, [&] (juce::Graphics& g) { lookAndFeel->drawPopupMenuBackgroundWithOptions (g, 120, 90, juce::PopupMenu::Options().withParentComponent (&parent)); });
        auto window = drawn (120, 90, [&] (juce::Graphics& g) { lookAndFeel->drawPopupMenuBackgroundWithOptions (g, 120, 90, juce::PopupMenu::Options()); });

        for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (119, 89) })
        {
            EXPECT_EQ (inside.getPixelAt (corner.x, corner.y).getAlpha(), 255) << dark;
            EXPECT_EQ (window.getPixelAt (corner.x, corner.y).getAlpha(), 0) << dark;
        }

        // Halfway down the left edge, away from the corners, so transparency here comes from the
        // margin and not from a corner shape.
        EXPECT_EQ (window.getPixelAt (0, 45).getAlpha(), 0) << "2 px margin";
        EXPECT_EQ (window.getPixelAt (60, 45).getAlpha(), 255);
    }
}

//==============================================================================
TEST (PluginWindowDrawing, TabWidthsAndExtraComponents)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (lookAndFeel);
    bar.addTab ("  ", juce::Colours::transparentBlack, -1); // the bar refuses an empty name; the text is trimmed
    auto* tab = bar.getTabButton (0);
    ASSERT_NE (tab, nullptr);

    EXPECT_EQ (lookAndFeel->getTabButtonBestWidth (*tab, 30), 18);

    auto* extra = new juce::Component(); // owned by the tab
    extra->setSize (20, 20);
    tab->setExtraComponent (extra, juce::TabBarButton::beforeText);
    // The extra component's 20 px are added to the 18 px of a tab without text.
    EXPECT_EQ (lookAndFeel->getTabButtonBestWidth (*tab, 30), 38);

    for (auto [width, extraWidth, textWidth] : { std::tuple { 50, 24, 26 }, std::tuple { 24, 24, 0 }, std::tuple { 10, 10, 0 } })
    {
        juce::Rectangle<int> textArea (5, 3, width, 20);
        // The call returns the extra component's part and also cuts that part off textArea, which
        // it changes in place.
        auto extraBounds = lookAndFeel->getTabButtonExtraComponentBounds (*tab, textArea, *extra);
        EXPECT_EQ (extraBounds, juce::Rectangle<int> (5, 5, extraWidth, 20)) << width;
        // At width 50 the extra part takes 24 and leaves 26 for text, starting at 5 + 24 - 1 = 28.
        // At width 10 the extra part is cut to 10 and the text width stops at 0 instead of going
        // negative.
        EXPECT_EQ (textArea, juce::Rectangle<int> (5 + extraWidth - 1, 4, textWidth, 20)) << width;
    }

    bar.setLookAndFeel (nullptr);
}

TEST (PluginWindowDrawing, DisabledCurrentTabHasNoSelectionBar)
{
    Palettes palettes;

    // Tab 0 is current in both rounds and only its enabled state changes. "MIX" stays enabled but
    // is never current.
    for (const bool enabled : { true, false })
    {
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.addTab ("LIBRARY", juce::Colours::transparentBlack, -1);
        bar.addTab ("MIX", juce::Colours::transparentBlack, -1);
        bar.setCurrentTabIndex (0, false);
        bar.getTabButton (0)->setEnabled (enabled);
        bar.setSize (300, 30);
        palettes.light->applyToComponent (1, &bar);

        // The bar lies on the pill's bottom edge, in the blue marker colour.
        auto image = drawn (300, 30, [&] (juce::Graphics& g) { bar.paintEntireComponent (g, false); });
        int blue = 0;

        // Only the bottom ten rows are searched, where the bar lies. A pixel counts when it is
        // clearly visible and its blue exceeds its red by more than 60, which leaves out greys.
        for (int y = 20; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                if (auto c = image.getPixelAt (x, y); c.getAlpha() > 100 && c.getBlue() - c.getRed() > 60)
                    ++blue;

        // One check for both rounds: more than 20 blue pixels when enabled, at most 20 when
        // disabled, so a few stray pixels do no harm.
        EXPECT_EQ (blue > 20, enabled) << blue;
    }
}

TEST (PluginWindowDrawing, TooltipPlacement)
{
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    const juce::Rectangle<int> parent (0, 0, 400, 400);

    // The mouse is past the parent's centre (200, 200), so the tip goes up and to the left of it;
    // at (50, 50) below it goes down and to the right, 24 and 6 px away.
    auto lowerRight = lookAndFeel->getTooltipBounds ("Play", { 300, 300 }, parent);
    EXPECT_EQ (lowerRight.getRight(), 300 - 12);
    EXPECT_EQ (lowerRight.getBottom(), 300 - 6);

    auto upperLeft = lookAndFeel->getTooltipBounds ("Play", { 50, 50 }, parent);
    EXPECT_EQ (upperLeft.getPosition(), juce::Point<int> (74, 56));

    auto noParent = lookAndFeel->getTooltipBounds ("Play", { 50, 50 }, {});
    EXPECT_EQ (noParent.getPosition(), juce::Point<int> (74, 56)) << "an empty parent area centres on the mouse";

    // Wrapping is never narrower than 120 px, even in a narrower area, which then clips the width.
    const juce::String tip = "Play the next available track in this view, skipping tracks that are missing.";
    auto narrow = lookAndFeel->getTooltipBounds (tip, { 10, 10 }, { 0, 0, 100, 400 });
    // 132 px is just wide enough for text wrapped at 120 px. Equal heights therefore show that the
    // 100 px area wrapped at 120 as well and was narrowed only afterwards.
    auto wrappedAt120 = lookAndFeel->getTooltipBounds (tip, { 10, 10 }, { 0, 0, 132, 400 });
    auto wide = lookAndFeel->getTooltipBounds (tip, { 10, 10 }, { 0, 0, 600, 400 });
    EXPECT_EQ (narrow.getWidth(), 100);
    EXPECT_EQ (narrow.getHeight(), wrappedAt120.getHeight());
    EXPECT_GT (narrow.getHeight(), wide.getHeight());
}

TEST (PluginWindowDrawing, EmptyGroupsAreSeparators)
{
    Palettes palettes;

    struct Case
    {
        int w, h;
        juce::Rectangle<int> line; // empty: nothing drawn
    };

    // The line runs along the longer side, centred on the shorter one and 2 px from each end:
    // width 30 gives x = 15 and a length of 200 - 4 = 196. At 200 x 200 neither side is short
    // enough. At 39 x 39 both are, and the horizontal line wins, at y = 39 / 2 = 19.
    for (auto c : { Case { 30, 200, { 15, 2, 1, 196 } }, Case { 200, 30, { 2, 15, 196, 1 } }, Case { 200, 200, {} },
                    Case { 39, 39, { 2, 19, 35, 1 } } })
    {
        juce::GroupComponent group;
        group.setSize (c.w, c.h);
        palettes.light->applyToComponent (1, &group);
        auto image = drawn (c.w, c.h, [&] (juce::Graphics& g) { group.paintEntireComponent (g, false); });
        EXPECT_EQ (inkBounds (image), c.line) << c.w << " x " << c.h;
    }
}

TEST (PluginWindowDrawing, HeaderColumnsAndFlatEditors)
{
    Palettes palettes;

    for (const bool dark : { false, true })
    {
        auto* lookAndFeel = palettes.get (dark).getLookAndFeel (1);
        juce::TableHeaderComponent header;
        header.setLookAndFeel (lookAndFeel);

        // The image stays 60 px wide whatever the column width, so an empty result for 8 px is not
        // caused by a small canvas.
        auto column = [&] (int width) {
            return drawn (60, 24, [&] (juce::Graphics& g) { lookAndFeel->drawTableHeaderColumn (g, header, "Artist", 1, width, 24, false, false, 0); });
        };

        EXPECT_TRUE (inkBounds (column (8)).isEmpty()) << "an 8 px column has no text area";
        EXPECT_FALSE (inkBounds (column (40)).isEmpty());
        header.setLookAndFeel (nullptr);

        juce::TextEditor editor;
        editor.getProperties().set ("flat", true);
        editor.setLookAndFeel (lookAndFeel);
        // Paints anew at each call and refers to the editor itself, so the second call sees the
        // disabled state set in between.
        auto outline = [&] { return drawn (100, 24, [&] (juce::Graphics& g) { lookAndFeel->drawTextEditorOutline (g, 100, 24, editor); }); };

        EXPECT_FALSE (inkBounds (outline()).isEmpty());
        editor.setEnabled (false);
        EXPECT_TRUE (inkBounds (outline()).isEmpty()) << "a disabled flat editor has no outline";
        editor.setLookAndFeel (nullptr);
    }
}
