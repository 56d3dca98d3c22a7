#include "PluginEmbeddedFonts.h"
#include "PluginEmboldenedTypeface.h"
#include "PluginIconTokens.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
bool hasOutline (const juce::Font& font, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getTypefacePtr()->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    juce::Path outline;
    return ! glyphs.isEmpty() && font.getTypefacePtr()->getOutlineForGlyph (glyphs.getFirst(), outline) && ! outline.isEmpty();
}

juce::Image drawText (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawSingleLineText (text, 2, 22);
    return image;
}

// The summed coverage of the drawn text: more ink means heavier strokes.
double ink (const juce::Image& image)
{
    double total = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            total += image.getPixelAt (x, y).getFloatAlpha();

    return total;
}
} // namespace

TEST (PluginIconTokens, EveryTokenResolvesToAGlyphOfTheIconFace)
{
    const std::pair<const char*, juce::juce_wchar> expected[] = {
        { "<edit>", 0xe3c9 },
        { "<settings>", 0xe8b8 },
        { "<reset>", 0xf053 },
        { "<open>", 0xeaf3 },
        { "<close>", 0xe5cd },
        { "<play>", 0xe037 },
        { "<pause>", 0xe034 },
        { "<stop>", 0xe047 },
        { "<back>", 0xe5c4 },
        { "<next>", 0xe5c8 },
        { "<optimize>", 0xe5c8 },
        { "<export>", 0xe2c4 },
        { "<link>", 0xe157 },
        { "<link_off>", 0xe16f },
        { "<sync>", 0xe627 },
        { "<sync_disabled>", 0xe628 },
        { "<check_box>", 0xe834 },
        { "<check_box_outline_blank>", 0xe835 },
        { "<timer>", 0xe425 },
        { "<last_page>", 0xe5dd },
        { "<restart>", 0xf053 },
        { "<flash_on>", 0xe3e7 },
        { "<flash_off>", 0xe3e6 },
        { "<layers>", 0xe53b },
        { "<layers_clear>", 0xe53c },
        { "<tune>", 0xe429 },
        { "<graphic_eq>", 0xe1b8 },
        { "<fullscreen>", 0xe5d0 },
        { "<fullscreen_exit>", 0xe5d1 },
        { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce },
        { "<lock>", 0xe897 },
        { "<lock_open>", 0xe898 },
        { "<visibility>", 0xe8f4 },
        { "<search>", 0xe8b6 },
    };

    ASSERT_EQ (getIconTokens().size(), std::size (expected));
    const auto iconFont = getSymbolTypeface (13.0f);

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        auto& [token, codePoint] = expected[i];
        EXPECT_STREQ (getIconTokens()[i].token, token) << "table order";
        EXPECT_EQ (resolveIconToken (token), juce::String::charToString (codePoint)) << token;
        EXPECT_TRUE (hasOutline (iconFont, codePoint)) << token << " has no glyph in the icon face";
    }
}

TEST (PluginIconTokens, TextThatIsNotExactlyATokenIsReturnedUnchanged)
{
    for (auto* text : { "", "<Play>", " <play>", "<play> ", "<play>x", "<play", "play", "<unknown>", "Play <play>" })
        EXPECT_EQ (resolveIconToken (text), juce::String (text)) << "[" << text << "]";
}

TEST (PluginIconTokens, EmbeddedFacesAndTheirHeightRules)
{
    struct Case
    {
        const char* face;
        juce::Font font;
        const char* family;
        float height;
    };

    for (auto& c : { Case { "regular", getRegularTypeface (13.0f), "IBM Plex Mono", 11.0f },
                     Case { "label", getLabelTypeface (13.0f), "IBM Plex Mono", 11.0f },
                     Case { "symbol", getSymbolTypeface (13.0f), "Material Icons", 15.0f },
                     Case { "title", getTitleFont (13.0f), "Audiowide", 13.0f },
                     Case { "title at 30", getTitleFont (30.0f), "Audiowide", 30.0f } })
    {
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.face;
        EXPECT_EQ (c.font.getTypefaceName(), juce::String (c.family)) << c.face << ": not the embedded face";
    }

    // The monospaced face: 600 of 1300 units per character, so "Play" at height 11 is 20.3 px.
    EXPECT_NEAR (getLabelTypeface (13.0f).getStringWidthFloat ("Play"), 4 * 600.0f * 11.0f / 1300.0f, 0.01f);
}

TEST (PluginIconTokens, EachCallMakesItsOwnTypefaceThatRendersTheSame)
{
    auto first = getRegularTypeface (13.0f), second = getRegularTypeface (13.0f);
    EXPECT_NE (first.getTypefacePtr().get(), second.getTypefacePtr().get());

    auto a = drawText (first, "Keywise 128"), b = drawText (second, "Keywise 128");

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << ", " << y;
}

TEST (PluginIconTokens, BoldFormStaysOnTheEmbeddedFace)
{
    auto regular = getLabelTypeface (14.0f);
    regular.setExtraKerningFactor (0.12f);
    auto bold = getEmbeddedBoldFont (regular);

    ASSERT_NE (dynamic_cast<PluginEmboldenedTypeface*> (bold.getTypefacePtr().get()), nullptr) << "not the embedded bold form";
    EXPECT_EQ (bold.getTypefaceName(), "IBM Plex Mono");
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), regular.getHeight());
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (bold.getStringWidthFloat ("Title"), regular.getStringWidthFloat ("Title")) << "advances stay";
    EXPECT_GT (ink (drawText (bold, "Title")), 1.1 * ink (drawText (regular, "Title"))) << "strokes are not heavier";

    // The same face again, and no second boldening.
    EXPECT_EQ (getEmbeddedBoldFont (regular).getTypefacePtr().get(), bold.getTypefacePtr().get());
    EXPECT_EQ (getEmbeddedBoldFont (bold).getTypefacePtr().get(), bold.getTypefacePtr().get());

    // What the helper is for: JUCE's own boldening leaves the embedded face.
    EXPECT_EQ (dynamic_cast<PluginEmboldenedTypeface*> (regular.boldened().getTypefacePtr().get()), nullptr);
}
