#include "PluginEmboldenedTypeface.h"

#include "PluginFallbackTypeface.h"

namespace
{
// How far the copy of each outline moves, as a fraction of the font height: about the stem
// difference between the semibold and bold cuts of the embedded text face.
constexpr float emboldenShift = 0.045f;
} // namespace

PluginEmboldenedTypeface::PluginEmboldenedTypeface (juce::Typeface::Ptr face)
    : regularFace (std::move (face)),
      laidOutFace (dynamic_cast<PluginFallbackTypeface*> (regularFace.get()))
{
    jassert (regularFace != nullptr);
    setCharacteristics (regularFace->getName(), styleName, regularFace->getAscent(), L' ');
}

namespace
{
juce::Path widened (const juce::Path& outline)
{
    // Both copies wind the same way, so under the non-zero rule their union is filled.
    juce::Path result (outline);
    result.addPath (outline, juce::AffineTransform::translation (emboldenShift, 0.0f));
    return result;
}
} // namespace

float PluginEmboldenedTypeface::getStringWidth (const juce::String& text)
{
    if (laidOutFace != nullptr && laidOutFace->needsLayout (text))
        return laidOutFace->getStringWidth (text);

    return juce::CustomTypeface::getStringWidth (text);
}

void PluginEmboldenedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (laidOutFace != nullptr && laidOutFace->needsLayout (text))
        laidOutFace->getGlyphPositions (text, glyphs, xOffsets);
    else
        juce::CustomTypeface::getGlyphPositions (text, glyphs, xOffsets);
}

bool PluginEmboldenedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // Glyphs of the fallback faces are numbered above every character.
    if (glyphNumber < PluginFallbackFaces::firstGlyph)
        return juce::CustomTypeface::getOutlineForGlyph (glyphNumber, path);

    juce::Path outline;

    if (! regularFace->getOutlineForGlyph (glyphNumber, outline))
        return false;

    path = widened (outline);
    return true;
}

juce::EdgeTable* PluginEmboldenedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (glyphNumber < PluginFallbackFaces::firstGlyph)
        return juce::CustomTypeface::getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path outline;

    if (! getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    return new juce::EdgeTable (outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), outline,
                                transform);
}

bool PluginEmboldenedTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    regularFace->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    if (glyphs.isEmpty() || glyphs.getFirst() < 0 || offsets.size() < 2)
        return false;

    juce::Path outline;
    regularFace->getOutlineForGlyph (glyphs.getFirst(), outline);
    addGlyph (character, widened (outline), offsets[1]);
    return true;
}
