#pragma once

#include <cstdlib>

// Lines laid out as the text layout must lay them out, straight from the libraries: GNU FriBidi's
// visual order and HarfBuzz's glyphs on the first sans-serif face fontconfig gives each letter
// the embedded face lacks. Glyphs are numbered as drawn: the embedded face's by code point, the
// others by their index in their face.

#include "KeywiseDrawnGlyphs.h"
#include "PluginFallbackFaces.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb.h>

#include <string>
#include <vector>

namespace keywiseshaping
{
struct Glyph
{
    bool fallback;
    int index;
    bool operator== (const Glyph& other) const { return fallback == other.fallback && index == other.index; }
};

inline std::ostream& operator<< (std::ostream& out, const Glyph& glyph)
{
    return out << (glyph.fallback ? "f" : "u+") << std::hex << glyph.index << std::dec;
}

struct SystemFace
{
    std::string file;
    int index = 0;
    FcCharSet* characters = nullptr;
};

// The first outline face fontconfig sorts for semibold sans-serif text that has the character.
inline SystemFace systemFaceFor (juce::juce_wchar character)
{
    // A configuration of its own, released at exit: fontconfig keeps parts of a configuration
    // behind offsets that the leak checker cannot follow, so one left to the process's end is
    // reported as lost.
    static FcConfig* config = FcInitLoadConfigAndFonts();
    static FcFontSet* sorted = [] {
        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) "sans-serif");
        FcPatternAddInteger (pattern, FC_WEIGHT, FC_WEIGHT_DEMIBOLD);
        FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
        FcConfigSubstitute (config, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        auto* set = FcFontSort (config, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy (pattern);
        std::atexit ([] {
            if (sorted != nullptr)
                FcFontSetDestroy (sorted);
            if (config != nullptr)
                FcConfigDestroy (config);
        });
        return set;
    }();

    for (int i = 0; sorted != nullptr && i < sorted->nfont; ++i)
    {
        FcCharSet* characters = nullptr;
        FcChar8* file = nullptr;
        FcBool outline = FcFalse;
        int index = 0;

        if (FcPatternGetCharSet (sorted->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch
            && FcCharSetHasChar (characters, (FcChar32) character)
            && FcPatternGetBool (sorted->fonts[i], FC_OUTLINE, 0, &outline) == FcResultMatch && outline
            && FcPatternGetString (sorted->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
        {
            FcPatternGetInteger (sorted->fonts[i], FC_INDEX, 0, &index);
            return { reinterpret_cast<const char*> (file), index, characters };
        }
    }

    return {};
}

// The glyphs of the line left to right, blanks left out, for an embedded face of the given coverage.
inline std::vector<Glyph> shapedDirectly (const juce::String& text, const std::vector<bool>& embeddedCoverage)
{
    std::u32string chars;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        chars.push_back ((char32_t) t.getAndAdvance());

    const auto length = (int) chars.size();
    std::vector<FriBidiStrIndex> visualToLogical ((size_t) length);
    std::vector<FriBidiLevel> levels ((size_t) length);
    FriBidiParType direction = FRIBIDI_PAR_ON;
    fribidi_log2vis (reinterpret_cast<const FriBidiChar*> (chars.data()), length, &direction, nullptr, nullptr,
                     visualToLogical.data(), levels.data());

    // Each letter's face: the embedded one (an empty file), else the one before it if that has
    // it, else fontconfig's first.
    std::vector<SystemFace> faces ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        const auto c = (juce::juce_wchar) chars[(size_t) i];

        if ((size_t) c < embeddedCoverage.size() && embeddedCoverage[(size_t) c])
            continue;

        if (i > 0 && faces[(size_t) i - 1].characters != nullptr && levels[(size_t) i - 1] == levels[(size_t) i]
            && FcCharSetHasChar (faces[(size_t) i - 1].characters, (FcChar32) c))
            faces[(size_t) i] = faces[(size_t) i - 1];
        else
            faces[(size_t) i] = systemFaceFor (c);
    }

    auto sameRun = [&] (int a, int b) {
        return levels[(size_t) a] == levels[(size_t) b] && faces[(size_t) a].file == faces[(size_t) b].file && std::abs (a - b) == 1;
    };

    std::vector<Glyph> glyphs;

    for (int v = 0; v < length;)
    {
        auto end = v + 1;

        while (end < length && sameRun (visualToLogical[(size_t) end - 1], visualToLogical[(size_t) end]))
            ++end;

        const auto first = std::min (visualToLogical[(size_t) v], visualToLogical[(size_t) end - 1]);
        const auto count = end - v;
        const auto& face = faces[(size_t) first];

        if (face.file.empty())
        {
            for (auto p = v; p < end; ++p)
                if (const auto c = (juce::juce_wchar) chars[(size_t) visualToLogical[(size_t) p]]; ! juce::CharacterFunctions::isWhitespace (c))
                    glyphs.push_back ({ false, (int) c });
        }
        else
        {
            auto* blob = hb_blob_create_from_file (face.file.c_str());
            auto* hbFace = hb_face_create (blob, (unsigned int) face.index);
            auto* font = hb_font_create (hbFace);
            auto* buffer = hb_buffer_create();
            hb_buffer_add_utf32 (buffer, reinterpret_cast<const uint32_t*> (chars.data()), length, (unsigned int) first, count);
            hb_buffer_set_direction (buffer, FRIBIDI_LEVEL_IS_RTL (levels[(size_t) first]) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties (buffer);
            hb_shape (font, buffer, nullptr, 0);
            unsigned int shaped = 0;
            const auto* infos = hb_buffer_get_glyph_infos (buffer, &shaped);

            for (unsigned int g = 0; g < shaped; ++g)
                glyphs.push_back ({ true, (int) infos[g].codepoint });

            hb_buffer_destroy (buffer);
            hb_font_destroy (font);
            hb_face_destroy (hbFace);
            hb_blob_destroy (blob);
        }

        v = end;
    }

    return glyphs;
}

// The glyphs a paint drew, as numbered above, blanks left out.
inline std::vector<Glyph> asShaped (const std::vector<keywiseglyphs::DrawnGlyph>& drawn)
{
    std::vector<Glyph> glyphs;

    for (const auto& glyph : drawn)
        if (glyph.glyph >= PluginFallbackFaces::firstGlyph)
            glyphs.push_back ({ true, glyph.glyph % PluginFallbackFaces::firstGlyph });
        else if (! juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) glyph.glyph))
            glyphs.push_back ({ false, glyph.glyph });

    return glyphs;
}

// Lines read from the right, and one that mixes both directions with digits.
struct Line
{
    const char* name;
    juce::String text;
};

inline std::vector<Line> lines()
{
    return { { "Arabic", juce::String::fromUTF8 (u8"ليلة في القاهرة") },
             { "Hebrew", juce::String::fromUTF8 (u8"לילה בתל אביב") },
             { "mixed", juce::String::fromUTF8 (u8"DJ Set — ليلة في القاهرة — 2024") } };
}

// Whether the run of glyphs stands, whole and in order, among those drawn.
inline bool containsRun (const std::vector<Glyph>& drawn, const std::vector<Glyph>& run)
{
    return ! run.empty() && std::search (drawn.begin(), drawn.end(), run.begin(), run.end()) != drawn.end();
}
} // namespace keywiseshaping
