#pragma once

// An embedded text face that draws every character it is given: the face's own glyph where it has
// one, else, character by character, the glyph of the first fallback face that has it (the program's
// symbol face, then the system's faces), scaled to the embedded face's em on its baseline. Widths
// are measured from the same glyphs, so that column widths, ellipses and tooltips fit what is drawn.
// Only a character that no face has is drawn as the embedded face's missing-glyph box.
//
// Text that holds right-to-left letters, or letters the embedded face lacks, is laid out as it is
// read: the bidirectional algorithm orders its runs, and each run of a fallback face is shaped on
// that face (joined letters, marks over their bases, ligatures, clusters). What JUCE asks of a
// typeface - a glyph per character and their x positions - then holds the line's glyphs left to
// right, each a whole cluster, at the positions of non-blank characters; the rest draw nothing.

#include "PluginFallbackFaces.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>
#include <unordered_map>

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

    // A line as it stands on the screen: its glyphs left to right, each a cluster that starts at
    // a character of the text, at x and y in font heights from the start of the baseline.
    struct Layout
    {
        struct Glyph
        {
            int glyph;
            int character;
            float x, y, advance;
            bool whitespace;
            bool readFromRight; // in a run read right to left
        };

        std::vector<Glyph> glyphs;
        float width = 0.0f;
        bool rightToLeft = false;
    };

    enum class Direction
    {
        fromText, // the first strong letter's, left to right when there is none
        leftToRight,
        rightToLeft
    };

    // Whether the text needs more than the embedded face's glyphs left to right.
    bool needsLayout (const juce::String& text) const { return ! simpleAll (text); }

    std::shared_ptr<const Layout> layOut (const juce::String& text, Direction direction = Direction::fromText);

private:
    juce::Typeface::Ptr primary;
    std::shared_ptr<PluginFallbackFaces> fallback;
    std::vector<bool> primaryCoverage;
    std::vector<bool> simpleCoverage; // what the primary face has, less right-to-left and direction marks
    float emInHeights;

    std::mutex layoutMutex;
    std::unordered_map<juce::String, std::shared_ptr<const Layout>> layouts;

    bool primaryHas (juce::juce_wchar c) const { return c < 0x20 || (c < primaryCoverage.size() && primaryCoverage[c]); }
    bool primaryHasAll (const juce::String& text) const;
    bool simpleAll (const juce::String& text) const;
    Layout makeLayout (const juce::String& text, Direction direction);

    // A glyph per character, left to right: the embedded face's, or the first fallback face's.
    void glyphsAsTheyStand (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets);

    // Calls run (primaryText) for each stretch of text the primary face draws and glyph (number,
    // advance) for each character a fallback face draws, in order.
    template <typename PrimaryRun, typename FallbackGlyph>
    void forEachRun (const juce::String& text, PrimaryRun&& run, FallbackGlyph&& glyph);

    // No leak detector: the faces live in a process-wide cache until static destruction.
    JUCE_DECLARE_NON_COPYABLE (PluginFallbackTypeface)
};
