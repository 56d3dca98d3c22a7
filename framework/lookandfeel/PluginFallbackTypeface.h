#pragma once

// An embedded text face that draws every character it is given: the face's own glyph where it has
// one, else, character by character, the glyph of the first fallback face that has it (the program's
// symbol face, then the system's faces), scaled to the embedded face's em on its baseline. Widths
// are measured from the same glyphs, so that column widths, ellipses and tooltips fit what is drawn.
// Only a character that no face has is drawn as the embedded face's missing-glyph box.

#include "PluginFallbackFaces.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

class PluginFallbackTypeface : public juce::Typeface
{
public:
    // The primary face is made from the given compiled-in font data, which it describes.
    PluginFallbackTypeface (juce::Typeface::Ptr primaryFace, const void* primaryData, size_t primaryDataSize,
                            std::shared_ptr<PluginFallbackFaces> fallbackFaces);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

private:
    juce::Typeface::Ptr primary;
    std::shared_ptr<PluginFallbackFaces> fallback;
    std::vector<bool> primaryCoverage;
    float emInHeights;

    bool primaryHas (juce::juce_wchar c) const { return c < 0x20 || (c < primaryCoverage.size() && primaryCoverage[c]); }
    bool primaryHasAll (const juce::String& text) const;

    // Calls run (primaryText) for each stretch of text the primary face draws and glyph (number,
    // advance) for each character a fallback face draws, in order.
    template <typename PrimaryRun, typename FallbackGlyph>
    void forEachRun (const juce::String& text, PrimaryRun&& run, FallbackGlyph&& glyph);

    // No leak detector: the faces live in a process-wide cache until static destruction.
    JUCE_DECLARE_NON_COPYABLE (PluginFallbackTypeface)
};
