/*
 * Checks the table that turns bracketed tokens into icon characters, and the fonts built on the
 * embedded faces. The token tests compare the table entry by entry and look for an outline behind
 * each character. The font tests cover heights, family names and the sharing of one typeface
 * object between sizes. Others draw text into images, to show that bold is heavier and that
 * earlier drawing leaves later text alone, or ask the look-and-feel to resolve fonts.
 */
#include "LookAndFeelTestImages.h"
#include "PluginEmbeddedFonts.h"
#include "PluginEmboldenedTypeface.h"
#include "PluginIconTokens.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <set>

using namespace lookandfeeltests;

namespace
{
// Asks the typeface itself: the character becomes a glyph number, and that glyph must have a path
// with something in it. No glyph, or an empty one such as a blank, gives false.
bool hasOutline (const juce::Font& font, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getTypefacePtr()->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    juce::Path outline;
    return ! glyphs.isEmpty() && font.getTypefacePtr()->getOutlineForGlyph (glyphs.getFirst(), outline) && ! outline.isEmpty();
}

// The image starts transparent and the text is black, so a pixel's alpha tells how much of it the
// letters cover. The baseline lies at 22 of 30 pixels, which leaves room for descenders.
juce::Image drawText (const juce::Font& font, const juce::String& text, int width = 120)
{
    juce::Image image (juce::Image::ARGB, width, 30, true);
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
    // The order counts, since row i is compared with entry i of the table. Characters may repeat:
    // next and optimize share 0xe5c8, reset and restart share 0xf053.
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

    // Ends the test on a size mismatch, because the loop indexes the table by the rows above and
    // would read past the end of a shorter one.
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
    // Matching is exact and on the whole text: a capital letter, a blank at either end, a lost
    // bracket or words around the token prevent it. An unknown name comes back with its brackets.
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

    // The size asked for is not always the height obtained: 13 becomes 11 for the regular and
    // label fonts and 15 for icons, while the title font keeps 13 and 30.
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

TEST (PluginIconTokens, EachEmbeddedFaceIsMadeOncePerProcess)
{
    // Typefaces are compared by address. The second check asks at another height, since a face
    // cached per size would pass the first.
    for (auto* make : { &getRegularTypeface, &getLabelTypeface, &getSymbolTypeface, &getTitleFont })
    {
        EXPECT_EQ (make (13.0f).getTypefacePtr().get(), make (13.0f).getTypefacePtr().get());
        EXPECT_EQ (make (13.0f).getTypefacePtr().get(), make (27.5f).getTypefacePtr().get());
    }

    EXPECT_EQ (getEmbeddedBoldFont (getRegularTypeface (13.0f)).getTypefacePtr().get(),
               getEmbeddedBoldFont (getRegularTypeface (20.0f)).getTypefacePtr().get());
}

TEST (PluginIconTokens, BoldFormStaysOnTheEmbeddedFace)
{
    auto regular = getLabelTypeface (14.0f);
    // Differs from the default kerning, so that a bold font that drops it is noticed below.
    regular.setExtraKerningFactor (0.12f);
    auto bold = getEmbeddedBoldFont (regular);

    ASSERT_NE (dynamic_cast<PluginEmboldenedTypeface*> (bold.getTypefacePtr().get()), nullptr) << "not the embedded bold form";
    EXPECT_EQ (bold.getTypefaceName(), "IBM Plex Mono");
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), regular.getHeight());
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (bold.getStringWidthFloat ("Title"), regular.getStringWidthFloat ("Title")) << "advances stay";
    // Letters and height are the same, so the extra coverage comes from thicker strokes. The 10
    // percent margin keeps small antialiasing differences from passing as bold.
    EXPECT_GT (ink (drawText (bold, "Title")), 1.1 * ink (drawText (regular, "Title"))) << "strokes are not heavier";

    // The same face again, and no second boldening.
    EXPECT_EQ (getEmbeddedBoldFont (regular).getTypefacePtr().get(), bold.getTypefacePtr().get());
    // Passing in a font that is already bold is allowed and gives the same face back.
    EXPECT_EQ (getEmbeddedBoldFont (bold).getTypefacePtr().get(), bold.getTypefacePtr().get());

    // What the helper is for: JUCE's own boldening leaves the embedded face (without a look-and-feel
    // of ours as the default, it takes whatever the system has for the family's name).
    EXPECT_EQ (dynamic_cast<PluginEmboldenedTypeface*> (regular.boldened().getTypefacePtr().get()), nullptr);
}

// JUCE's glyph cache knows a font by family, style and height only: a letter drawn in one face must
// never come back for a text in another that shares that identity.
TEST (PluginIconTokens, TextLooksTheSameWhateverWasDrawnBeforeIt)
{
    const juce::String text ("Track Key BPM Mix title northern_mountains a_minor_128.wav / Rating");
    auto draw = [&text] (const juce::Font& font) { return drawText (font, text, 720); };

    struct Case
    {
        const char* name;
        juce::Font before, after;
    };

    for (const auto height : { 12.0f, 15.0f })
    {
        const auto regular = getLabelTypeface (height), regularFace = getRegularTypeface (height);
        const auto bold = getEmbeddedBoldFont (regular), juceBold = regular.boldened();

        // Each row gives the font drawn first, then the one under test. Only the first can leave
        // letters behind for the second, so regular and bold appear both ways round, as do the two
        // bolds.
        for (const auto& c : { Case { "regular after bold", bold, regular }, Case { "bold after regular", regular, bold },
                               Case { "bold after JUCE's bold", juceBold, bold }, Case { "JUCE's bold after bold", bold, juceBold },
                               Case { "regular after JUCE's bold", juceBold, regular },
                               Case { "the regular face after the label face's bold", bold, regularFace } })
        {
            juce::Typeface::clearTypefaceCache(); // also empties the renderer's glyph cache
            const auto fresh = draw (c.after);
            // Two blank images would be equal and prove nothing.
            ASSERT_FALSE (isBlank (fresh)) << c.name;

            // Emptied again, because the reference drawing has just cached the right letters, and
            // those would hide a mix-up.
            juce::Typeface::clearTypefaceCache();
            // Drawn only for what it leaves in the cache; the image is thrown away.
            draw (c.before);
            EXPECT_TRUE (sameImage (draw (c.after), fresh)) << c.name << " at " << height << ": letters from another face";
        }
    }
}

// A font that lost its typeface is looked up by name through the default look-and-feel; ours gives
// the embedded faces for the embedded families, so JUCE's bolding draws the house bold exactly.
TEST (PluginIconTokens, LookAndFeelResolvesEmbeddedFamiliesToTheEmbeddedFaces)
{
    Palettes palettes;
    auto& lookAndFeel = *palettes.light->getLookAndFeel (1);
    const auto regular = getLabelTypeface (14.0f);
    const auto bold = getEmbeddedBoldFont (getRegularTypeface (14.0f));

    struct Case
    {
        const char* name;
        juce::Font font;
        juce::Typeface* expected;
    };

    // In the text family JUCE's bold leads to the embedded bold form, while plain and SemiBold
    // both lead to the regular face. The icon and title families answer a bold request with their
    // plain face.
    for (const auto& c : { Case { "JUCE's bold", regular.boldened(), bold.getTypefacePtr().get() },
                           Case { "plain again", bold.withStyle (juce::Font::plain), getRegularTypeface (14.0f).getTypefacePtr().get() },
                           Case { "by name", juce::Font ("IBM Plex Mono", "SemiBold", 12.0f), getRegularTypeface (14.0f).getTypefacePtr().get() },
                           Case { "icons bolded", getSymbolTypeface (14.0f).boldened(), getSymbolTypeface (14.0f).getTypefacePtr().get() },
                           Case { "title bolded", getTitleFont (14.0f).boldened(), getTitleFont (14.0f).getTypefacePtr().get() } })
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (c.font).get(), c.expected) << c.name;

    // A font that names no family must not land on the embedded face just because it is bold.
    EXPECT_NE (lookAndFeel.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold))->getName(), "IBM Plex Mono")
        << "other families stay with the system";
}
