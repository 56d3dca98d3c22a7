#pragma once

// The bold form of an embedded face. JUCE 7 makes a bold font by looking the family up among the
// system's fonts, which swaps a face made from memory for whatever the system has; this typeface
// instead widens each glyph of the embedded face itself: the outline is laid over a copy of itself
// moved a little to the right, so stems thicken and counters narrow while advances stay the same.

#include <juce_graphics/juce_graphics.h>

class PluginEmboldenedTypeface : public juce::CustomTypeface
{
public:
    // Glyph caches tell fonts apart by family, style and height only. The style is bold (so
    // Font::isBold holds and Font::boldened leaves the font alone) but not JUCE's own "Bold": a font
    // bolded by JUCE gets "Bold" and, where no look-and-feel of ours resolves it, a system face,
    // whose glyphs must never be drawn for this face's text nor this face's for it.
    static constexpr const char* styleName = "Emboldened Bold";

    explicit PluginEmboldenedTypeface (juce::Typeface::Ptr regularFace);

    juce::Typeface::Ptr getRegularFace() const { return regularFace; }

    // A line the regular face lays out (read right to left, or shaped) keeps its glyphs and
    // advances here; their outlines are widened as the others are.
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    juce::Typeface::Ptr regularFace;
    class PluginFallbackTypeface* laidOutFace; // the regular face when it lays lines out, else null

    // No leak detector: the bold faces live in a process-wide cache until static destruction.
    JUCE_DECLARE_NON_COPYABLE (PluginEmboldenedTypeface)
};
