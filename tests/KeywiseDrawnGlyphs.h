#pragma once

// What a paint drew as text: a software renderer that notes each glyph with its font, and the test
// of a face's missing-glyph box (the glyph the face gives a character that no face has).

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace keywiseglyphs
{
// A character of the last private-use plane, which no font assigns.
inline const juce::String unassigned = juce::String::charToString ((juce::juce_wchar) 0x10FFFD);

struct DrawnGlyph
{
    juce::Font font;
    int glyph;
};

struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    explicit GlyphRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        glyphs.push_back ({ getFont(), glyphNumber });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<DrawnGlyph> glyphs;
};

// The glyphs a paint into a w x h image drew.
inline std::vector<DrawnGlyph> glyphsDrawnBy (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    paint (g);
    return recorder.glyphs;
}

inline juce::Path outlineOf (const juce::Font& font, int glyph)
{
    juce::Path outline;

    if (auto face = font.getTypefacePtr())
        face->getOutlineForGlyph (glyph, outline);

    return outline;
}

inline bool isMissingGlyphBox (const DrawnGlyph& drawn)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    drawn.font.getGlyphPositions (unassigned, glyphs, offsets);
    return ! glyphs.isEmpty() && outlineOf (drawn.font, drawn.glyph) == outlineOf (drawn.font, glyphs.getFirst());
}

inline int countMissingGlyphBoxes (const std::vector<DrawnGlyph>& drawn)
{
    int boxes = 0;

    for (const auto& glyph : drawn)
        boxes += isMissingGlyphBox (glyph) ? 1 : 0;

    return boxes;
}

// Whether the character's glyph in the font was among those drawn with a font of its family and style.
inline bool wasDrawn (const std::vector<DrawnGlyph>& drawn, const juce::Font& font, juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    for (const auto& glyph : drawn)
        if (! glyphs.isEmpty() && glyph.glyph == glyphs.getFirst() && glyph.font.getTypefaceName() == font.getTypefaceName()
            && glyph.font.getTypefaceStyle() == font.getTypefaceStyle())
            return true;

    return false;
}

// Names in the scripts a DJ's collection holds, each with letters the embedded text face lacks
// (the first two it has).
struct Script
{
    const char* name;
    juce::String text;
};

inline std::vector<Script> scripts()
{
    auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    return { { "accented Latin", utf8 (u8"Café Déjà Vu — Señorita") },
             { "Cyrillic", utf8 (u8"Мщение — Ночь") },
             { "Japanese", utf8 (u8"東京の夜 (旅の楽師)") },
             { "Chinese", utf8 (u8"复仇之夜") },
             { "Hangul", utf8 (u8"복수의 밤") },
             { "Arabic", utf8 (u8"ليلة في القاهرة") },
             { "Hebrew", utf8 (u8"לילה בתל אביב") },
             { "Thai", utf8 (u8"คืนในกรุงเทพ") },
             { "Devanagari", utf8 (u8"मुंबई की रात") } };
}
} // namespace keywiseglyphs
