/*
 * Answers JUCE's requests for widths, positions and outlines along two paths. Text that simpleAll
 * accepts goes straight to the primary face; other text goes through layOut, which keeps what
 * makeLayout works out: levels, then runs, then glyphs placed left to right. getStringWidth and
 * getGlyphPositions make the same choice, so width and positions agree. The numbers they give out
 * come back to the outline methods, where firstGlyph tells the primary face's glyphs from the
 * fallback's. Fallback measures arrive in ems and are multiplied by emInHeights to stand beside
 * the primary face's. The mutex guards only the layout cache.
 */
#include "PluginFallbackTypeface.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <numeric>

namespace
{
// The letters laid out with the text's own direction rather than left to right, and the marks
// that steer the bidirectional algorithm.
bool isLeftToRightAsItStands (juce::juce_wchar c)
{
    // Arabic digits need their own test: their type is a number without the right-to-left bit.
    // Spaces, punctuation and European digits pass, as they stand left to right in text that has
    // nothing else.
    const auto type = fribidi_get_bidi_type ((FriBidiChar) c);
    return ! FRIBIDI_IS_RTL (type) && ! FRIBIDI_IS_EXPLICIT_OR_BN (type) && ! FRIBIDI_IS_ISOLATE (type) && type != FRIBIDI_TYPE_AN;
}

bool isWhitespace (juce::juce_wchar c)
{
    // The no-break spaces and the word joiner count as blank whatever the library says of them.
    // The layout's whitespace flag and getGlyphPositions must both use this test, or glyphs would
    // land on the wrong characters.
    return juce::CharacterFunctions::isWhitespace (c) || c == 0x00a0 || c == 0x2007 || c == 0x202f || c == 0x2060;
}

// Characters that belong to the letter before them: they stay on its face, so that they shape with it.
bool staysWithLetter (juce::juce_wchar c)
{
    // The two joiners are format characters, not marks, so the category test below would miss
    // them.
    if (c == 0x200c || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f))
        return true;

    const auto category = hb_unicode_general_category (hb_unicode_funcs_get_default(), (hb_codepoint_t) c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK
           || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Such characters, digits and punctuation among them, take the script of their neighbours and do
// not end a run.
bool isScriptNeutral (hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Enough lines for every cell, tooltip and label on screen; the cache starts again when full.
constexpr size_t maxCachedLayouts = 4096;
} // namespace

// The base class is initialised before the members, so primaryFace can still be read for its name
// and style before it is moved into primary.
PluginFallbackTypeface::PluginFallbackTypeface (juce::Typeface::Ptr primaryFace, const void* primaryData, size_t primaryDataSize,
                                                std::shared_ptr<PluginFallbackFaces> fallbackFaces)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      fallback (std::move (fallbackFaces))
{
    auto description = PluginFallbackFaces::describe (primaryData, primaryDataSize);
    primaryCoverage = std::move (description.coverage);
    emInHeights = description.emInHeights;
    simpleCoverage = primaryCoverage;

    // A right-to-left letter the primary face has stays in primaryCoverage but leaves
    // simpleCoverage: it is drawn with the primary glyph, yet its text still goes through layOut.
    for (size_t c = 0; c < simpleCoverage.size(); ++c)
        if (simpleCoverage[c] && ! isLeftToRightAsItStands ((juce::juce_wchar) c))
            simpleCoverage[c] = false;
}

// The line's metrics are the primary face's alone, so a fallback glyph does not change the height
// of a line.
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

bool PluginFallbackTypeface::simpleAll (const juce::String& text) const
{
    // Control characters below 0x20 pass here as they do in primaryHas, so a tab or line break
    // alone does not force a layout.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (const auto c = t.getAndAdvance(); c >= 0x20 && ((size_t) c >= simpleCoverage.size() || ! simpleCoverage[(size_t) c]))
            return false;

    return true;
}

std::shared_ptr<const PluginFallbackTypeface::Layout> PluginFallbackTypeface::layOut (const juce::String& text, Direction direction)
{
    // A cut line is laid out again in its paragraph's direction at every repaint: a given
    // direction is part of the key, marked by a leading character no text of ours begins with.
    const auto key = direction == Direction::fromText ? text : juce::String::charToString ((juce::juce_wchar) (0xF0000 + (int) direction)) + text;

    {
        // This lock ends with its block: the mutex is not recursive and is taken again below.
        const std::lock_guard<std::mutex> lock (layoutMutex);

        if (auto known = layouts.find (key); known != layouts.end())
            return known->second;
    }

    // The layout is made outside the lock, so other threads can read the cache meanwhile. Two
    // threads may make the same one; emplace keeps the first and each caller gets an equal result.
    auto layout = std::make_shared<const Layout> (makeLayout (text, direction));
    const std::lock_guard<std::mutex> lock (layoutMutex);

    // Callers hold shared pointers, so clearing the map leaves the layouts they are using alive.
    if (layouts.size() >= maxCachedLayouts)
        layouts.clear();

    layouts.emplace (key, layout);
    return layout;
}

// Works in four steps: levels and visual order for the whole line, runs in text order, the runs
// sorted as seen, then each run's glyphs laid from a pen that moves right. The result is in font
// heights.
PluginFallbackTypeface::Layout PluginFallbackTypeface::makeLayout (const juce::String& text, Direction direction)
{
    Layout layout;
    // One element per code point, so that an index here is also the character index in FriBidi's
    // arrays, the shaper's clusters and Layout::Glyph.
    std::u32string chars;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        chars.push_back ((char32_t) t.getAndAdvance());

    const auto length = (int) chars.size();

    if (length == 0)
        return layout;

    // The levels of the bidirectional algorithm, and the characters in the order they are seen.
    const auto* logical = reinterpret_cast<const FriBidiChar*> (chars.data());
    std::vector<FriBidiCharType> types ((size_t) length);
    std::vector<FriBidiBracketType> brackets ((size_t) length);
    std::vector<FriBidiLevel> levels ((size_t) length, 0);
    std::vector<FriBidiStrIndex> visualToLogical ((size_t) length);
    // fribidi_reorder_line permutes this map in place, so it has to start as the identity.
    std::iota (visualToLogical.begin(), visualToLogical.end(), 0);
    fribidi_get_bidi_types (logical, length, types.data());
    fribidi_get_bracket_types (logical, length, types.data(), brackets.data());
    FriBidiParType paragraph = direction == Direction::leftToRight   ? FRIBIDI_PAR_LTR
                               : direction == Direction::rightToLeft ? FRIBIDI_PAR_RTL
                                                                     : FRIBIDI_PAR_ON;

    // Both calls return zero on failure. The second also resets the levels of blanks at the line's
    // end to the paragraph's, so levels may be read for runs only after it.
    if (fribidi_get_par_embedding_levels_ex (types.data(), brackets.data(), length, &paragraph, levels.data()) == 0
        || fribidi_reorder_line (0, types.data(), length, 0, paragraph, levels.data(), nullptr, visualToLogical.data()) == 0)
    {
        // A failed call may leave its arrays partly written, so both are filled again and the line
        // is laid out plainly left to right.
        paragraph = FRIBIDI_PAR_LTR;
        std::fill (levels.begin(), levels.end(), (FriBidiLevel) 0);
        std::iota (visualToLogical.begin(), visualToLogical.end(), 0);
    }

    // With FRIBIDI_PAR_ON the call above has replaced the value by the direction it found, so this
    // holds for Direction::fromText too.
    layout.rightToLeft = FRIBIDI_IS_RTL (paragraph);
    std::vector<int> logicalToVisual ((size_t) length);

    // Inverts the map. For two Latin letters followed by two Hebrew ones, visual place 2 holds
    // character 3, so character 3 is seen at 2 and character 2 at 3.
    for (int v = 0; v < length; ++v)
        logicalToVisual[(size_t) visualToLogical[(size_t) v]] = v;

    // Runs of one level, one face and one script; face -1 is the embedded face.
    struct Run
    {
        int start, length, face, level;
        hb_script_t script;
    };

    std::vector<Run> runs;
    auto* unicode = hb_unicode_funcs_get_default();

    for (int i = 0; i < length; ++i)
    {
        const auto c = (juce::juce_wchar) chars[(size_t) i];
        // A change of level leaves no current run, so even a mark starts a new one there.
        auto* current = runs.empty() || runs.back().level != levels[(size_t) i] ? nullptr : &runs.back();
        int face = -1;

        // A mark stays on the fallback face of its letter even if the primary face has it, and a
        // character the primary lacks prefers the current face to the first in order, which keeps
        // words whole for shaping. A character found nowhere keeps face -1 and gets the
        // missing-glyph box.
        if (current != nullptr && current->face >= 0 && (staysWithLetter (c) || ! primaryHas (c)) && fallback->faceHas (current->face, c))
            face = current->face;
        else if (int number = -1; ! primaryHas (c))
            if (float advance = 0.0f; fallback->findGlyph (c, number, advance))
                face = PluginFallbackFaces::faceOf (number);

        const auto script = hb_unicode_script (unicode, (hb_codepoint_t) c);

        if (current != nullptr && current->face == face
            && (isScriptNeutral (script) || isScriptNeutral (current->script) || current->script == script))
        {
            ++current->length;

            // A run that began with neutral characters takes the first real script it meets; from
            // then on a different real script ends it. The script only decides where runs break,
            // as shape is not given it.
            if (isScriptNeutral (current->script))
                current->script = script;
        }
        else
        {
            runs.push_back ({ i, 1, face, levels[(size_t) i], script });
        }
    }

    // A run stands where its first character is seen on the line.
    auto seenAt = [&] (const Run& run) { return logicalToVisual[(size_t) (run.level % 2 == 0 ? run.start : run.start + run.length - 1)]; };
    // An odd level is read from the right, so its last character is the leftmost: a run of
    // characters 2 and 3 at level 1 stands where character 3 is seen. Sorting is enough because a
    // run's characters are adjacent on the line.
    std::sort (runs.begin(), runs.end(), [&] (const Run& a, const Run& b) { return seenAt (a) < seenAt (b); });

    float pen = 0.0f;
    std::vector<PluginFallbackFaces::ShapedGlyph> shaped;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    for (const auto& run : runs)
    {
        const bool rightToLeft = run.level % 2 != 0;
        shaped.clear();

        if (run.face < 0 || ! fallback->shape (run.face, chars, run.start, run.length, rightToLeft, shaped))
        {
            // The embedded face's glyphs, one per character; a run read from the right is laid
            // from its last character, with brackets mirrored.
            juce::String runText;

            for (int i = run.start; i < run.start + run.length; ++i)
            {
                auto c = (FriBidiChar) chars[(size_t) i];

                // The bracket is mirrored only if the primary face has the mirrored form;
                // otherwise the character keeps its own glyph.
                if (FriBidiChar mirrored = 0; rightToLeft && fribidi_get_mirror_char (c, &mirrored) && primaryHas ((juce::juce_wchar) mirrored))
                    c = mirrored;

                runText += juce::String::charToString ((juce::juce_wchar) c);
            }

            runGlyphs.clearQuick();
            runOffsets.clearQuick();
            glyphsAsTheyStand (runText, runGlyphs, runOffsets);
            // There is one more offset than glyphs. Taking the smallest count keeps every index
            // below in range if a face returns fewer; with no offsets it is -1 and the loop does
            // not run.
            const auto count = juce::jmin (runGlyphs.size(), run.length, runOffsets.size() - 1);

            for (int k = 0; k < count; ++k)
            {
                // Offsets 0, 0.5 and 1.1 give advances 0.5 and 0.6. Read from the right, the
                // second glyph goes at the pen and the first 0.6 after it.
                const auto i = rightToLeft ? count - 1 - k : k;
                const auto advance = runOffsets[i + 1] - runOffsets[i];
                const auto character = run.start + i;
                layout.glyphs.push_back (
                    { runGlyphs[i], character, pen, 0.0f, advance, isWhitespace ((juce::juce_wchar) chars[(size_t) character]), rightToLeft });
                pen += advance;
            }

            continue;
        }

        // A cluster of one glyph on the baseline is that glyph; any other is drawn as one glyph composed of its parts.
        for (size_t g = 0; g < shaped.size();)
        {
            auto end = g + 1;

            while (end < shaped.size() && shaped[end].cluster == shaped[g].cluster)
                ++end;

            const auto& first = shaped[g];
            float advance = 0.0f;
            int number = first.glyph;

            // The layout's glyphs are placed at y 0, so a vertical offset can only be kept inside
            // a composed glyph.
            if (end - g > 1 || first.y != 0.0f)
            {
                std::vector<PluginFallbackFaces::Part> parts;
                float x = 0.0f;

                for (auto p = g; p < end; ++p)
                {
                    // Offsets are taken from the first glyph's, whose own x is added to the pen
                    // below. A base with advance 0.6 and a mark at x -0.4 give parts at 0 and 0.2.
                    parts.push_back ({ shaped[p].glyph, x + shaped[p].x - first.x, shaped[p].y });
                    x += shaped[p].advance;
                }

                // If composing fails, the first glyph stands for the cluster, which still takes
                // its full advance.
                if (const auto composed = fallback->compose (parts); composed >= 0)
                    number = composed;
            }

            for (auto p = g; p < end; ++p)
                advance += shaped[p].advance * emInHeights;

            const auto c = (juce::juce_wchar) chars[(size_t) first.cluster];
            layout.glyphs.push_back (
                { number, first.cluster, pen + first.x * emInHeights, 0.0f, advance, end - g == 1 && isWhitespace (c), rightToLeft });
            pen += advance;
            g = end;
        }
    }

    layout.width = pen;
    return layout;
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

        // Two fallback characters in a row leave nothing between them, and no empty run is
        // reported.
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
    if (simpleAll (text))
        return primary->getStringWidth (text);

    return layOut (text)->width;
}

void PluginFallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (simpleAll (text))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // JUCE gives the glyph at index i the text's i-th character and skips it when that is blank:
    // the line's visible clusters take, left to right, the places of non-blank characters, and
    // every other place holds a blank glyph where the next cluster starts.
    const auto layout = layOut (text);
    constexpr int blank = ' ';
    auto next = layout->glyphs.begin();
    auto skipBlanks = [&] {
        while (next != layout->glyphs.end() && next->whitespace)
            ++next;
    };

    skipBlanks();

    // Take a letter, its mark, a space and a second letter. The first cluster goes at index 0 and
    // the second letter at index 1, the mark's place; the space and the last index get blanks at
    // the line's width.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (isWhitespace (c) || next == layout->glyphs.end())
        {
            glyphs.add (blank);
            xOffsets.add (next == layout->glyphs.end() ? layout->width : next->x);
            continue;
        }

        glyphs.add (next->glyph);
        xOffsets.add (next->x);
        ++next;
        skipBlanks();
    }

    // The closing offset gives the last glyph its end: n characters yield n glyphs and n + 1
    // offsets.
    xOffsets.add (layout->width);
}

void PluginFallbackTypeface::glyphsAsTheyStand (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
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

        // Starts at 1 because a run's first offset is the end already added before it. A run with
        // offsets 0, 0.5, 1.0 and then a fallback glyph 0.8 wide give 0, 0.5, 1.0, 1.8.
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

    // Must use the same factor as the advances in makeLayout and forEachRun, or glyphs would not
    // fit their places.
    path.applyTransform (juce::AffineTransform::scale (emInHeights));
    return true;
}

juce::EdgeTable* PluginFallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    if (glyphNumber < PluginFallbackFaces::firstGlyph)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path outline;

    // A glyph with nothing to draw, such as a space, yields null rather than an empty table.
    // Otherwise the caller owns the new table.
    if (! getOutlineForGlyph (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    // The outline stays untransformed, as EdgeTable applies the transform itself; the bounds are
    // computed with the same transform and widened by one pixel on either side.
    return new juce::EdgeTable (outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), outline,
                                transform);
}
