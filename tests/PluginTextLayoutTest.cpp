// Lines read from the right, and lines that mix both directions: laid out as FriBidi orders them
// and HarfBuzz shapes them, measured as drawn, and cut at their end as they are read.

#include "KeywiseShapedLines.h"
#include "LookAndFeelTestImages.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPlainTextEditor.h"
#include "PluginTextLine.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

using namespace keywiseglyphs;
using namespace keywiseshaping;

namespace
{
std::vector<bool> coverageOf (const char* data, int size)
{
    return PluginFallbackFaces::describe (data, (size_t) size).coverage;
}
} // namespace

TEST (PluginTextLayout, ALabelAndATooltipDrawTheGlyphsFriBidiOrdersAndHarfBuzzShapes)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    lookandfeeltests::Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);
    const auto labelCoverage = coverageOf (BinaryData::IBMPlexMonoSemiBoldText_ttf, BinaryData::IBMPlexMonoSemiBoldText_ttfSize);
    const auto regularCoverage = coverageOf (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize);

    for (const auto& line : lines())
    {
        juce::Label label ({}, line.text);
        label.setFont (getLabelTypeface (15.0f));
        label.setSize (700, 24);
        palettes.light->applyToComponent (1, &label);
        const auto inLabel = glyphsDrawnBy (700, 24, [&] (juce::Graphics& g) { label.paintEntireComponent (g, false); });
        EXPECT_EQ (asShaped (inLabel), shapedDirectly (line.text, labelCoverage)) << line.name << " in a label";

        // Shaping joined the letters: the second is not the glyph it has alone.
        if (juce::String (line.name) == "Arabic")
            EXPECT_FALSE (wasDrawn (inLabel, getLabelTypeface (15.0f), line.text[1]));

        // A tooltip of two lines: each is read as it is written.
        const auto tip = line.text + "\n" + line.text;
        const auto bounds = lookAndFeel->getTooltipBounds (tip, { 50, 50 }, { 0, 0, 800, 400 });
        const auto inTooltip = asShaped (glyphsDrawnBy (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g) {
            lookAndFeel->drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
        }));
        auto expected = shapedDirectly (line.text, regularCoverage);
        expected.insert (expected.end(), expected.begin(), expected.end());
        EXPECT_EQ (inTooltip, expected) << line.name << " in a tooltip";
    }
}

TEST (PluginTextLayout, ALineIsMeasuredAsItIsDrawnAndCutAtItsEndAsItIsRead)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto font = getRegularTypeface (15.0f);

    for (const auto& line : lines())
    {
        juce::GlyphArrangement whole;
        whole.addLineOfText (font, line.text, 0.0f, 0.0f);
        EXPECT_NEAR (whole.getBoundingBox (0, -1, true).getWidth(), font.getStringWidthFloat (line.text), 0.5f) << line.name;
    }

    // A cut name keeps the start it is read from, with the ellipsis where the reader's eye ends:
    // at the left of a line read from the right, at the right of one read from the left.
    struct Case
    {
        const char* name;
        juce::String text;
        bool ellipsisAtLeft;
    };

    const Case cases[] { { "Arabic", lines()[0].text + " " + lines()[0].text, true },
                         { "Hebrew", lines()[1].text + " " + lines()[1].text, true },
                         { "mixed", lines()[2].text, false },
                         { "ASCII", "Warehouse Nights at the Old Pier", false } };

    for (const auto& c : cases)
    {
        const auto width = font.getStringWidthFloat (c.text) * 0.6f;
        auto cut = arrangeTextLine (font, c.text, width);
        ASSERT_GT (cut.getNumGlyphs(), 3) << c.name;
        EXPECT_LE (cut.getBoundingBox (0, -1, true).getRight(), width + 1.0f) << c.name;

        const auto dots = c.ellipsisAtLeft ? 0 : cut.getNumGlyphs() - 3;
        for (int i = dots; i < dots + 3; ++i)
            EXPECT_EQ (cut.getGlyph (i).getCharacter(), '.') << c.name;

        // The first letter read is still there, at the side the reader starts from.
        auto shown = cut;
        shown.removeRangeOfGlyphs (dots, 3);
        const auto drawn = asShaped (glyphsDrawnBy (1000, 30, [&] (juce::Graphics& g) {
            g.setFont (font);
            shown.draw (g, juce::AffineTransform::translation (0.0f, 20.0f));
        }));
        const auto firstWord = c.text.upToFirstOccurrenceOf (" ", false, false);
        const auto expected = shapedDirectly (firstWord, coverageOf (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize));
        ASSERT_GE (drawn.size(), expected.size()) << c.name;

        if (c.ellipsisAtLeft)
            EXPECT_TRUE (std::equal (expected.begin(), expected.end(), drawn.end() - (long) expected.size())) << c.name;
        else
            EXPECT_TRUE (std::equal (expected.begin(), expected.end(), drawn.begin())) << c.name;
    }
}

TEST (PluginTextLayout, ATextFieldShowsTypedWordsReadFromTheRightAsTheyAreRead)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    lookandfeeltests::Palettes palettes;
    const auto coverage = coverageOf (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize);

    for (const auto& line : lines())
    {
        PluginPlainTextEditor field;
        field.setSize (500, 26);
        palettes.light->applyToComponent (1, &field);
        field.setFont (getRegularTypeface (15.0f));
        field.setText (line.text);

        // JUCE draws the words one by one from the left; the line as read is drawn over them.
        const auto drawn = asShaped (glyphsDrawnBy (500, 26, [&] (juce::Graphics& g) { field.paintEntireComponent (g, false); }));
        const auto expected = shapedDirectly (line.text, coverage);
        EXPECT_TRUE (containsRun (drawn, expected)) << line.name << ": " << ::testing::PrintToString (drawn);
    }

    // A line JUCE already draws as it is read is left alone: its glyphs are drawn once.
    PluginPlainTextEditor field;
    field.setSize (500, 26);
    palettes.light->applyToComponent (1, &field);
    field.setFont (getRegularTypeface (15.0f));
    field.setText ("Warehouse");
    EXPECT_EQ (asShaped (glyphsDrawnBy (500, 26, [&] (juce::Graphics& g) { field.paintEntireComponent (g, false); })).size(), 9u);
}
