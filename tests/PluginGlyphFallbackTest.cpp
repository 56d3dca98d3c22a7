// Letters the embedded text face lacks: drawn in a label from a face that has them, measured as
// drawn, and the program's own symbols from the face compiled in for them.

#include "KeywiseDrawnGlyphs.h"
#include "LookAndFeelTestImages.h"
#include "PluginEmbeddedFonts.h"
#include "PluginFallbackFaces.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

using namespace keywiseglyphs;
using namespace lookandfeeltests;

namespace
{
std::vector<DrawnGlyph> drawnInLabel (const juce::String& text, const juce::Font& font)
{
    Palettes palettes;
    juce::Label label ({}, text);
    label.setFont (font);
    label.setSize (600, 24);
    palettes.light->applyToComponent (1, &label);
    return glyphsDrawnBy (600, 24, [&] (juce::Graphics& g) { label.paintEntireComponent (g, false); });
}

const juce::String star = juce::String::charToString ((juce::juce_wchar) 0x2605);
const juce::String diamond = juce::String::charToString ((juce::juce_wchar) 0x25C6);
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266D);
} // namespace

TEST (PluginGlyphFallback, EveryScriptIsDrawnInALabelWithoutMissingGlyphBoxes)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto cases = scripts();
    cases.push_back ({ "program symbols", "5" + star + " " + diamond + " Bm7" + flat + "5" });

    for (const auto& font : { getLabelTypeface (15.0f), getEmbeddedBoldFont (getRegularTypeface (13.0f)), getTitleFont (18.0f) })
    {
        for (const auto& script : cases)
        {
            const auto drawn = drawnInLabel (script.text, font);
            EXPECT_GE (drawn.size(), (size_t) script.text.removeCharacters (" ").length() / 2) << script.name;
            EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << script.name << " in " << font.getTypefaceName() << " " << font.getTypefaceStyle();
        }

        // The test sees a box where no face has the letter.
        EXPECT_EQ (countMissingGlyphBoxes (drawnInLabel ("a" + unassigned + "b", font)), 1) << font.getTypefaceName();
    }
}

TEST (PluginGlyphFallback, TextIsMeasuredWithTheGlyphsItIsDrawnWith)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto font = getRegularTypeface (15.0f); // height 13

    for (const auto& script : scripts())
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (script.text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), script.text.length()) << script.name;
        EXPECT_NEAR (font.getStringWidthFloat (script.text), offsets.getLast(), 0.01f) << script.name;

        // A name cut with an ellipsis stays inside its cell.
        const auto drawn = glyphsDrawnBy (200, 20, [&] (juce::Graphics& g) {
            g.setFont (font);
            g.drawText (script.text + script.text + script.text, 0, 0, 90, 20, juce::Justification::centredLeft, true);
        });
        juce::GlyphArrangement cut;
        cut.addCurtailedLineOfText (font, script.text + script.text + script.text, 0.0f, 0.0f, 90.0f, true);
        EXPECT_LT (cut.getNumGlyphs(), 3 * script.text.length()) << script.name;
        EXPECT_LE (cut.getBoundingBox (0, -1, false).getRight(), 90.0f) << script.name;
        EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << script.name;
    }

    // A tooltip is as wide as its text, drawn with the same glyphs.
    Palettes palettes;
    auto* lookAndFeel = palettes.light->getLookAndFeel (1);

    for (const auto& script : scripts())
    {
        const auto bounds = lookAndFeel->getTooltipBounds (script.text, { 50, 50 }, { 0, 0, 800, 400 });
        EXPECT_GE ((float) bounds.getWidth(), palettes.light->getRegularFont (13.0f).getStringWidthFloat (script.text) + 12.0f)
            << script.name;
        const auto drawn = glyphsDrawnBy (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g) {
            lookAndFeel->drawTooltip (g, script.text, bounds.getWidth(), bounds.getHeight());
        });
        EXPECT_GE (drawn.size(), (size_t) script.text.removeCharacters (" ").length() / 2) << script.name;
        EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << script.name;
    }

    // An ideograph is one em wide: the system's glyph is scaled to the embedded face's em (its
    // ascent 1025 plus descent 275 per 1000 units), on the same baseline.
    const auto ideograph = juce::String::fromUTF8 (u8"東");
    EXPECT_NEAR (font.getStringWidthFloat (ideograph), 13.0f * 1000.0f / 1300.0f, 0.05f);
    juce::GlyphArrangement line;
    line.addLineOfText (font, ideograph, 0.0f, 0.0f);
    const auto bounds = line.getBoundingBox (0, 1, true);
    EXPECT_GT (bounds.getHeight(), 13.0f * 0.6f);
    EXPECT_LT (bounds.getBottom(), font.getDescent() + 0.5f) << "the ideograph stands on the baseline";
}

TEST (PluginGlyphFallback, ProgramSymbolsComeFromTheEmbeddedSymbolFace)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    // Only the embedded face: what it draws needs no system font.
    PluginFallbackFaces embeddedOnly ({ { BinaryData::DejaVuSansBoldSymbols_ttf, (size_t) BinaryData::DejaVuSansBoldSymbols_ttfSize } });

    for (const auto& symbol : { star, diamond, flat })
    {
        int glyph = -1;
        float advance = 0.0f;
        ASSERT_TRUE (embeddedOnly.findGlyph (symbol[0], glyph, advance)) << symbol;
        EXPECT_EQ (glyph / PluginFallbackFaces::firstGlyph, 1) << "the first fallback face";
        EXPECT_GT (advance, 0.3f);
    }

    // The interface's text faces take them from there too, before any system face.
    for (const auto& font : { getRegularTypeface (12.5f), getLabelTypeface (15.0f), getEmbeddedBoldFont (getRegularTypeface (12.5f)) })
    {
        const auto drawn = drawnInLabel ("5" + star + "  " + diamond + "  GEM", font);
        EXPECT_TRUE (wasDrawn (drawn, font, 0x2605)) << font.getTypefaceStyle();
        EXPECT_TRUE (wasDrawn (drawn, font, 0x25C6)) << font.getTypefaceStyle();
        EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << font.getTypefaceStyle();
    }

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getRegularTypeface (12.5f).getGlyphPositions (star + diamond, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 2);
    EXPECT_EQ (glyphs[0] / PluginFallbackFaces::firstGlyph, 1);
    EXPECT_EQ (glyphs[1] / PluginFallbackFaces::firstGlyph, 1);
}
