#include "PluginEmboldenedTypeface.h"

namespace
{
// How far the copy of each outline moves, as a fraction of the font height: about the stem
// difference between the semibold and bold cuts of the embedded text face.
constexpr float emboldenShift = 0.045f;
} // namespace

PluginEmboldenedTypeface::PluginEmboldenedTypeface (juce::Typeface::Ptr face)
    : regularFace (std::move (face))
{
    jassert (regularFace != nullptr);
    setCharacteristics (regularFace->getName(), styleName, regularFace->getAscent(), L' ');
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

    // Both copies wind the same way, so under the non-zero rule their union is filled.
    juce::Path widened (outline);
    widened.addPath (outline, juce::AffineTransform::translation (emboldenShift, 0.0f));
    addGlyph (character, widened, offsets[1]);
    return true;
}
