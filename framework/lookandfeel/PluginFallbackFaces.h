#pragma once

// The faces that draw the characters the embedded text faces lack: first the faces compiled into the
// program for its own symbols, then the system's, found through fontconfig character by character
// in its order for sans-serif text. One object serves every text face of the process, so that a
// glyph number means the same glyph in every face that shares a name in JUCE's glyph caches.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

class PluginFallbackFaces
{
public:
    // Glyph numbers of these faces start here; below it are the code points the embedded faces'
    // own glyphs are numbered by.
    static constexpr int firstGlyph = 0x200000;

    struct EmbeddedFace
    {
        const void* data; // kept, not copied: compiled-in data that outlives this object
        size_t size;
    };

    explicit PluginFallbackFaces (std::vector<EmbeddedFace> embeddedFaces);
    ~PluginFallbackFaces();

    // The glyph of the first face that has the character, with its advance in ems; false when none has it.
    bool findGlyph (juce::juce_wchar character, int& glyphNumber, float& advanceInEms);

    // A glyph's outline and advance in ems, y growing downwards from the baseline; false for a
    // number no face gave.
    bool getGlyph (int glyphNumber, juce::Path& outlineInEms, float& advanceInEms);

    // The face a glyph number of these faces belongs to.
    static int faceOf (int glyphNumber) { return glyphNumber / firstGlyph - 1; }

    // Whether the face has a glyph for the character.
    bool faceHas (int face, juce::juce_wchar character);

    // One glyph of a shaped run: its number, the index of the first character of its cluster in
    // the whole text, and its offset from the pen and advance in ems, y growing downwards.
    struct ShapedGlyph
    {
        int glyph;
        int cluster;
        float x, y, advance;
    };

    // The glyphs of text[start, start + length) shaped on the face in the given direction, left to
    // right as they stand on the line; the rest of the text is context for joining. False for a
    // face that cannot shape.
    bool shape (int face, const std::u32string& text, int start, int length, bool rightToLeft, std::vector<ShapedGlyph>& glyphs);

    // A glyph drawn as several glyphs of these faces, each moved by its offset in ems: a cluster of
    // a base and its marks, or of a letter shaped into more than one glyph. The same parts give the
    // same number.
    struct Part
    {
        int glyph;
        float x, y;
        bool operator<(const Part& other) const { return std::tie (glyph, x, y) < std::tie (other.glyph, other.x, other.y); }
    };

    int compose (const std::vector<Part>& parts);

    // What a face compiled into the program covers and how its em relates to its height: which code
    // points its character map holds (index = code point), and its em in JUCE's font heights
    // (ascent plus descent).
    struct Description
    {
        std::vector<bool> coverage;
        float emInHeights = 1.0f;
    };

    static Description describe (const void* data, size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (PluginFallbackFaces)
};
