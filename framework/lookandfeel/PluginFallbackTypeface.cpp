#include "PluginFallbackTypeface.h"

PluginFallbackTypeface::PluginFallbackTypeface (juce::Typeface::Ptr primaryFace, const void* primaryData, size_t primaryDataSize,
                                                std::shared_ptr<PluginFallbackFaces> fallbackFaces)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      fallback (std::move (fallbackFaces))
{
    auto description = PluginFallbackFaces::describe (primaryData, primaryDataSize);
    primaryCoverage = std::move (description.coverage);
    emInHeights = description.emInHeights;
}

float PluginFallbackTypeface::getAscent() const { return primary->getAscent(); }
float PluginFallbackTypeface::getDescent() const { return primary->getDescent(); }
float PluginFallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }

bool PluginFallbackTypeface::primaryHasAll (const juce::String& text) const
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (! primaryHas (t.getAndAdvance()))
            return false;

    return true;
}

template <typename PrimaryRun, typename FallbackGlyph>
void PluginFallbackTypeface::forEachRun (const juce::String& text, PrimaryRun&& run, FallbackGlyph&& glyph)
{
    auto runStart = text.getCharPointer();

    for (auto t = runStart; ! t.isEmpty();)
    {
        const auto before = t;
        const auto c = t.getAndAdvance();
        int number = -1;
        float advance = 0.0f;

        // A character no face has stays in the run: the primary face draws its missing-glyph box.
        if (primaryHas (c) || ! fallback->findGlyph (c, number, advance))
            continue;

        if (before != runStart)
            run (juce::String (runStart, before));

        glyph (number, advance * emInHeights);
        runStart = t;
    }

    if (! runStart.isEmpty())
        run (juce::String (runStart));
}

float PluginFallbackTypeface::getStringWidth (const juce::String& text)
{
    if (primaryHasAll (text))
        return primary->getStringWidth (text);

    float width = 0.0f;
    forEachRun (
        text, [&] (const juce::String& run) { width += primary->getStringWidth (run); },
        [&] (int, float advance) { width += advance; });
    return width;
}

void PluginFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (primaryHasAll (text))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    xOffsets.add (0.0f);
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    forEachRun (
        text,
        [&] (const juce::String& run) {
        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        primary->getGlyphPositions (run, runGlyphs, runOffsets);
        glyphs.addArray (runGlyphs);

        for (int i = 1; i < runOffsets.size(); ++i)
            xOffsets.add (x + runOffsets.getUnchecked (i));

        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
        },
        [&] (int number, float advance) {
        glyphs.add (number);
        x += advance;
        xOffsets.add (x);
    });
}

bool PluginFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (glyphNumber < PluginFallbackFaces::firstGlyph)
        return primary->getOutlineForGlyph (glyphNumber, path);

    float advance = 0.0f;

    if (! fallback->getGlyph (glyphNumber, path, advance))
        return false;

    path.applyTransform (juce::AffineTransform::scale (emInHeights));
    return true;
}

juce::EdgeTable* PluginFallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (glyphNumber < PluginFallbackFaces::firstGlyph)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path outline;

    if (! getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    return new juce::EdgeTable (outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), outline,
                                transform);
}
