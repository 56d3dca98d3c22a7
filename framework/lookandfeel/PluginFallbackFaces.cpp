/*
 * Finds glyphs for characters in a list of FreeType faces, the embedded ones first and then system
 * faces in fontconfig's order, and hands out outlines and advances in ems. One int names a glyph
 * by its face's slot and its index there, so a number from findGlyph, shape or compose can later
 * be given to getGlyph. New faces are appended and none is removed before destruction, which keeps
 * numbers valid. Lookups, outlines and system faces are loaded on first need and kept. The public
 * methods lock the mutex around this shared state; the Impl helpers expect it to be held already.
 */
#include "PluginFallbackFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
// Glyph numbers are an int: face slot + 1 times firstGlyph, plus the glyph's index in its face;
// the slot after the last face's numbers glyphs composed of others.
constexpr int maxFaces = std::numeric_limits<int>::max() / PluginFallbackFaces::firstGlyph - 1;
// Faces fill the slots below maxFaces, so this one cannot collide with a face. Glyph 5 of slot 0
// is firstGlyph + 5, and glyph 5 of slot 2 is 3 * firstGlyph + 5.
constexpr int composedSlot = maxFaces;

struct Glyph
{
    juce::Path outline;
    float advance = 0.0f;
};

// Owns its FreeType face and its shaper, so it is held by unique_ptr and not copied. The glyphs
// map keeps the outlines loaded so far, by glyph index.
struct Face
{
    FT_Face face = nullptr;
    float unitsToEms = 1.0f;
    std::unordered_map<FT_UInt, Glyph> glyphs;

    // Where the face's data is, for the shaper, which reads the tables itself: a file and its face
    // index, or compiled-in data.
    std::string file;
    int index = 0;
    // Not copied by FreeType or the shaper, so the bytes must outlive this object.
    const void* data = nullptr;
    size_t size = 0;
    hb_font_t* shaper = nullptr;
    bool shaperMade = false;

    ~Face()
    {
        if (shaper != nullptr)
            hb_font_destroy (shaper);

        if (face != nullptr)
            FT_Done_Face (face);
    }

    hb_font_t* getShaper()
    {
        if (shaperMade)
            return shaper;

        // Set before the attempt, so a file that cannot be read is tried once and later calls get
        // the null shaper straight away.
        shaperMade = true;
        auto* blob = data != nullptr ? hb_blob_create (static_cast<const char*> (data), (unsigned int) size, HB_MEMORY_MODE_READONLY,
                                                       nullptr, nullptr)
                                     : hb_blob_create_from_file_or_fail (file.c_str());

        if (blob == nullptr)
            return nullptr;

        auto* hbFace = hb_face_create (blob, (unsigned int) index);
        // The HarfBuzz face holds its own reference to the blob, and the font one to the face, so
        // the local references are dropped here and destroying the font releases the whole chain.
        hb_blob_destroy (blob);
        shaper = hb_font_create (hbFace);
        hb_face_destroy (hbFace);
        const auto upem = (int) face->units_per_EM;
        // With the scale equal to the units per em, shaped positions come out in font units, and
        // unitsToEms turns them into ems just as it does for outlines.
        hb_font_set_scale (shaper, upem, upem);
        hb_font_make_immutable (shaper);
        return shaper;
    }
};

// Receives FreeType's outline callbacks and writes them into a JUCE path. FreeType announces the
// start of a contour but not its end, so open records that a subpath still has to be closed, by
// the next moveTo or, for the last contour, by loadGlyph.
struct OutlineBuilder
{
    juce::Path& path;
    float scale;
    bool open = false;

    // FreeType's y axis points up and JUCE's down, hence the minus. With 1000 units per em, the
    // point (500, 700) becomes (0.5, -0.7).
    juce::Point<float> toPoint (const FT_Vector* v) const { return { (float) v->x * scale, (float) -v->y * scale }; }

    static OutlineBuilder& of (void* user) { return *static_cast<OutlineBuilder*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& b = of (user);

        if (b.open)
            b.path.closeSubPath();

        b.path.startNewSubPath (b.toPoint (to));
        b.open = true;
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        of (user).path.lineTo (of (user).toPoint (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        of (user).path.quadraticTo (of (user).toPoint (control), of (user).toPoint (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& b = of (user);
        b.path.cubicTo (b.toPoint (control1), b.toPoint (control2), b.toPoint (to));
        return 0;
    }
};

// Unscaled and unhinted, as JUCE loads the embedded faces' glyphs; a face whose glyph has no
// outline (a bitmap-only face) cannot draw it.
bool loadGlyph (Face& face, FT_UInt index)
{
    if (face.glyphs.count (index) != 0)
        return true;

    // The face's glyph slot is overwritten by the next load, so outline and advance are copied out
    // below. A blank glyph such as a space still succeeds, with an empty path and its advance.
    if (FT_Load_Glyph (face.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
        || face.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    Glyph glyph;
    OutlineBuilder builder { glyph.outline, face.unitsToEms };
    FT_Outline_Funcs funcs {};
    funcs.move_to = &OutlineBuilder::moveTo;
    funcs.line_to = &OutlineBuilder::lineTo;
    funcs.conic_to = &OutlineBuilder::conicTo;
    funcs.cubic_to = &OutlineBuilder::cubicTo;

    if (FT_Outline_Decompose (&face.face->glyph->outline, &funcs, &builder) != 0)
        return false;

    if (builder.open)
        glyph.outline.closeSubPath();

    glyph.advance = (float) face.face->glyph->metrics.horiAdvance * face.unitsToEms;
    face.glyphs.emplace (index, std::move (glyph));
    return true;
}

// A face opened by the given call (FT_New_Face or FT_New_Memory_Face), on its Unicode map.
template <typename Open>
std::unique_ptr<Face> openFace (Open&& open)
{
    auto face = std::make_unique<Face>();

    // Zero units per em is what a face without scalable outlines reports; it would also make the
    // division below meaningless.
    if (open (&face->face) != 0 || face->face == nullptr || face->face->units_per_EM == 0)
        return nullptr;

    FT_Select_Charmap (face->face, FT_ENCODING_UNICODE);
    face->unitsToEms = 1.0f / (float) face->face->units_per_EM;
    return face;
}
} // namespace

struct PluginFallbackFaces::Impl
{
    // FreeType faces and fontconfig's sorted list are used by one thread at a time.
    std::mutex mutex;
    FT_Library library = nullptr;
    // A position in this vector is the slot encoded in glyph numbers, so entries must not be
    // reordered or removed while numbers are in use.
    std::vector<std::unique_ptr<Face>> faces; // the embedded ones first, then the system's as found
    size_t embeddedCount = 0;
    struct Found
    {
        int glyph = -1;
        float advance = 0.0f;
    };

    std::unordered_map<juce::juce_wchar, Found> glyphForCharacter; // -1 where no face has it
    std::vector<std::vector<Part>> composed;
    // The same compositions keyed by their parts, so that equal parts get the same number again.
    std::map<std::vector<Part>, int> composedNumbers;
    hb_buffer_t* buffer = nullptr;
    // By file and face index, since one collection file can hold several faces; -1 marks a face
    // that could not be opened.
    std::map<std::pair<std::string, int>, int> slotForSystemFace;
    FcConfig* config = nullptr;
    FcFontSet* systemFaces = nullptr;
    bool systemFacesListed = false;

    ~Impl()
    {
        // Must come before FT_Done_FreeType, which frees the library's remaining faces itself; the
        // Face destructors would otherwise run after this body and release them a second time.
        faces.clear();

        if (buffer != nullptr)
            hb_buffer_destroy (buffer);

        if (systemFaces != nullptr)
            FcFontSetDestroy (systemFaces);

        if (config != nullptr)
            FcConfigDestroy (config);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    int glyphNumber (size_t slot, FT_UInt index) const { return firstGlyph * ((int) slot + 1) + (int) index; }

    Found findInFace (size_t slot, juce::juce_wchar character)
    {
        auto& face = *faces[slot];
        const auto index = FT_Get_Char_Index (face.face, (FT_ULong) character);

        // Index 0 is the missing-glyph slot. A mapped character whose outline cannot be loaded
        // also counts as not found, so the search moves on to the next face.
        if (index == 0 || ! loadGlyph (face, index))
            return {};

        return { glyphNumber (slot, index), face.glyphs.at (index).advance };
    }

    // The system's outline faces in fontconfig's order for semibold sans-serif text, listed once;
    // faces that add no character to those before them are left out.
    void listSystemFaces()
    {
        // Set first, so a failed configuration is not loaded again for each unknown character.
        systemFacesListed = true;
        config = FcInitLoadConfigAndFonts();

        if (config == nullptr)
            return;

        auto* pattern = FcPatternCreate();
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) "sans-serif");
        FcPatternAddInteger (pattern, FC_WEIGHT, FC_WEIGHT_DEMIBOLD);
        FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
        // Both substitutions are required before sorting: they apply the user's configuration,
        // which maps the generic family to real ones, and fill in the defaults that matching
        // relies on.
        FcConfigSubstitute (config, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        systemFaces = FcFontSort (config, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy (pattern);
    }

    int systemSlotFor (const std::string& file, int faceIndex)
    {
        const auto key = std::make_pair (file, faceIndex);

        if (auto found = slotForSystemFace.find (key); found != slotForSystemFace.end())
            return found->second;

        int slot = -1;

        // Keeps system faces out of composedSlot. Once the slots are used up, a new face is
        // recorded as -1 like one that fails to open.
        if ((int) faces.size() < maxFaces)
        {
            auto face = openFace ([&] (FT_Face* f) { return FT_New_Face (library, file.c_str(), faceIndex, f); });

            if (face != nullptr)
            {
                face->file = file;
                face->index = faceIndex;
                slot = (int) faces.size();
                faces.push_back (std::move (face));
            }
        }

        slotForSystemFace.emplace (key, slot);
        return slot;
    }

    Found findInSystemFaces (juce::juce_wchar character)
    {
        if (! systemFacesListed)
            listSystemFaces();

        if (systemFaces == nullptr)
            return {};

        for (int i = 0; i < systemFaces->nfont; ++i)
        {
            auto* font = systemFaces->fonts[i];
            FcCharSet* characters = nullptr;
            FcBool outline = FcFalse;
            FcChar8* file = nullptr;
            int faceIndex = 0;

            // The listed coverage is checked before a file is opened, so only faces that claim the
            // character cost a load. The character set and file name belong to the pattern and are
            // not freed here.
            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch
                || ! FcCharSetHasChar (characters, (FcChar32) character)
                || FcPatternGetBool (font, FC_OUTLINE, 0, &outline) != FcResultMatch || ! outline
                || FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
                continue;

            FcPatternGetInteger (font, FC_INDEX, 0, &faceIndex);
            const auto slot = systemSlotFor (reinterpret_cast<const char*> (file), faceIndex);

            // The face itself has the last word: if it cannot be opened or cannot draw the
            // character after all, the next in order is tried.
            if (slot >= 0)
                if (const auto found = findInFace ((size_t) slot, character); found.glyph >= 0)
                    return found;
        }

        return {};
    }
};

PluginFallbackFaces::PluginFallbackFaces (std::vector<EmbeddedFace> embeddedFaces)
    : impl (std::make_unique<Impl>())
{
    if (FT_Init_FreeType (&impl->library) != 0)
    {
        // Without a library no face is added, so findGlyph, faceHas and shape report failure from
        // then on.
        impl->library = nullptr;
        return;
    }

    for (const auto& embedded : embeddedFaces)
    {
        auto face = openFace ([&] (FT_Face* f) { return FT_New_Memory_Face (impl->library, static_cast<const FT_Byte*> (embedded.data),
                                                                            (FT_Long) embedded.size, 0, f); });

        // An embedded face that does not open is left out, and those after it move down a slot.
        // embeddedCount therefore counts the opened faces, not the given ones.
        if (face != nullptr)
        {
            face->data = embedded.data;
            face->size = embedded.size;
            impl->faces.push_back (std::move (face));
        }
    }

    impl->embeddedCount = impl->faces.size();
}

PluginFallbackFaces::~PluginFallbackFaces() = default;

bool PluginFallbackFaces::findGlyph (juce::juce_wchar character, int& glyphNumber, float& advanceInEms)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);

    if (impl->library == nullptr)
        return false;

    auto known = impl->glyphForCharacter.find (character);

    if (known == impl->glyphForCharacter.end())
    {
        Impl::Found found;

        for (size_t slot = 0; slot < impl->embeddedCount && found.glyph < 0; ++slot)
            found = impl->findInFace (slot, character);

        if (found.glyph < 0)
            found = impl->findInSystemFaces (character);

        // Misses are stored too, as glyph -1 with advance 0, so a character that no face has walks
        // the system list once.
        known = impl->glyphForCharacter.emplace (character, found).first;
    }

    glyphNumber = known->second.glyph;
    advanceInEms = known->second.advance;
    return glyphNumber >= 0;
}

bool PluginFallbackFaces::getGlyph (int glyphNumber, juce::Path& outlineInEms, float& advanceInEms)
{
    const auto slot = faceOf (glyphNumber);
    const auto index = (FT_UInt) (glyphNumber % firstGlyph);

    if (slot == composedSlot)
    {
        std::vector<Part> parts;
        {
            // The lock covers just the copy of the parts, because the recursive getGlyph calls
            // below take the same non-recursive mutex and would deadlock. The copy also stays
            // valid if compose grows the vector meanwhile.
            const std::lock_guard<std::mutex> lock (impl->mutex);

            if (index >= impl->composed.size())
                return false;

            parts = impl->composed[index];
        }

        outlineInEms.clear();
        advanceInEms = 0.0f;

        for (const auto& part : parts)
        {
            juce::Path outline;
            float advance = 0.0f;

            // A part that cannot be loaded is skipped and the rest still drawn. Part advances are
            // ignored: a composed glyph reports an advance of 0.
            if (getGlyph (part.glyph, outline, advance))
                outlineInEms.addPath (outline, juce::AffineTransform::translation (part.x, part.y));
        }

        return true;
    }

    const std::lock_guard<std::mutex> lock (impl->mutex);

    // Rejects a negative slot and one between the last opened face and composedSlot.
    if (slot < 0 || slot >= (int) impl->faces.size())
        return false;

    auto& face = *impl->faces[(size_t) slot];

    if (! loadGlyph (face, index))
        return false;

    const auto& glyph = face.glyphs.at (index);
    outlineInEms = glyph.outline;
    advanceInEms = glyph.advance;
    return true;
}

bool PluginFallbackFaces::faceHas (int face, juce::juce_wchar character)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return face >= 0 && face < (int) impl->faces.size() && FT_Get_Char_Index (impl->faces[(size_t) face]->face, (FT_ULong) character) != 0;
}

// Appends the run's glyphs to the caller's list without clearing it. Outlines are not loaded here;
// getGlyph does that when a returned number is drawn.
bool PluginFallbackFaces::shape (int face, const std::u32string& text, int start, int length, bool rightToLeft,
                                 std::vector<ShapedGlyph>& glyphs)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);

    if (face < 0 || face >= (int) impl->faces.size())
        return false;

    auto& shapedFace = *impl->faces[(size_t) face];
    auto* shaper = shapedFace.getShaper();

    if (shaper == nullptr)
        return false;

    if (impl->buffer == nullptr)
        impl->buffer = hb_buffer_create();

    auto* buffer = impl->buffer;
    hb_buffer_clear_contents (buffer);
    // The whole text is passed with the run marked inside it, so letters at the run's edges can
    // join with their neighbours outside it. Clusters index the whole text: a run of 3 from
    // position 4 gives values from 4 to 6.
    hb_buffer_add_utf32 (buffer, reinterpret_cast<const uint32_t*> (text.data()), (int) text.size(), (unsigned int) start, length);
    hb_buffer_set_direction (buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in script and language from the text. The direction is already set and is therefore
    // kept; clearing the buffer had reset it.
    hb_buffer_guess_segment_properties (buffer);
    hb_shape (shaper, buffer, nullptr, 0);

    unsigned int count = 0;
    const auto* infos = hb_buffer_get_glyph_infos (buffer, &count);
    const auto* positions = hb_buffer_get_glyph_positions (buffer, &count);
    const auto scale = shapedFace.unitsToEms;

    // After shaping, codepoint holds a glyph index, not a character. HarfBuzz returns glyphs from
    // left to right as drawn, so clusters fall along a right-to-left run. The y offset is negated
    // for JUCE's downward axis.
    for (unsigned int i = 0; i < count; ++i)
        glyphs.push_back ({ impl->glyphNumber ((size_t) face, infos[i].codepoint), (int) infos[i].cluster,
                            (float) positions[i].x_offset * scale, (float) -positions[i].y_offset * scale,
                            (float) positions[i].x_advance * scale });

    return true;
}

int PluginFallbackFaces::compose (const std::vector<Part>& parts)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);

    if (auto known = impl->composedNumbers.find (parts); known != impl->composedNumbers.end())
        return known->second;

    // An index of firstGlyph or more would spill out of the slot's range, so further compositions
    // are refused with -1, while those already known still resolve above.
    if ((int) impl->composed.size() >= firstGlyph)
        return -1;

    const auto number = firstGlyph * (composedSlot + 1) + (int) impl->composed.size();
    impl->composed.push_back (parts);
    impl->composedNumbers.emplace (parts, number);
    return number;
}

// Works on a FreeType library of its own and touches no Impl, so it needs no lock. If the library
// or the face cannot be opened, the description keeps its default values.
PluginFallbackFaces::Description PluginFallbackFaces::describe (const void* data, size_t size)
{
    Description description;
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return description;

    FT_Face face = nullptr;

    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0)
    {
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0)
        {
            FT_UInt index = 0;

            // Characters come in ascending order and index 0 ends the walk, so coverage ends one
            // past the highest mapped character: a face whose last one is 65 gives 66 entries.
            for (auto code = FT_Get_First_Char (face, &index); index != 0; code = FT_Get_Next_Char (face, code, &index))
            {
                if (code >= description.coverage.size())
                    description.coverage.resize (code + 1, false);

                description.coverage[code] = true;
            }
        }

        // The descender is normally negative, so the difference is the full height. With 1000
        // units per em, ascender 1025 and descender -275, the result is 1000 / 1300, about 0.77.
        if (face->ascender - face->descender > 0)
            description.emInHeights = (float) face->units_per_EM / (float) (face->ascender - face->descender);

        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return description;
}
