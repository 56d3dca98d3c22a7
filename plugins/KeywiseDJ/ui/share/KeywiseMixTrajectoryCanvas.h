#pragma once

// Where the trajectory view draws its shapes. On a plain Graphics context it draws as Graphics does;
// on a software frame image of its own it fills each shape into the pixels itself, with exactly the
// edge table and pixel filler the software renderer uses, but with the edge table sized to the shape
// instead of to the whole clip: the renderer's table of a small marker spans every line of the
// frame, and making, tidying and walking those lines cost more than filling the marker. A shape's
// fill can also be recorded once, as the calls the table makes to the pixel filler, and played
// into many frames of the same size, whole or within a part of one: playing reads only the pixels'
// runs, one after the other, where walking a kept table reads every line of it from memory long out
// of the cache. Recorded fills asked one after another are played together, in bands of rows on a
// few threads when the area is large: each band plays every fill within its rows, so each pixel gets
// the same blends in the same order as in one pass.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

class KeywiseMixTrajectoryCanvas
{
public:
    /** Draws through the context as it stands. */
    explicit KeywiseMixTrajectoryCanvas (juce::Graphics& context);

    /** Draws through the context, which must draw into the frame at one pixel per unit with no
        transform and no clip but the given one; shapes are filled straight into the frame's pixels. */
    KeywiseMixTrajectoryCanvas (juce::Graphics& context, juce::Image& frame, juce::Rectangle<int> clip);

    /** Plays the recorded fills still waiting. */
    ~KeywiseMixTrajectoryCanvas();

    /** For text, rectangles and everything else the canvas leaves to Graphics. The recorded fills
        asked so far are played first, so take it for each drawing rather than keeping it. */
    juce::Graphics& getGraphics();

    void setColour (juce::Colour colour);

    // As the Graphics members of the same names draw them.
    void fillPath (const juce::Path& path);
    void strokePath (const juce::Path& path, const juce::PathStrokeType& stroke);
    void fillEllipse (float x, float y, float width, float height);
    void drawEllipse (float x, float y, float width, float height, float thickness);
    void drawLine (juce::Line<float> line, float thickness);

    /** The paths Graphics fills for the members above, at one pixel per unit. */
    static juce::Path ellipseShape (float x, float y, float width, float height);
    static juce::Path ellipseOutlineShape (float x, float y, float width, float height, float thickness);
    static juce::Path lineShape (juce::Line<float> line, float thickness);

    /** The table fillPath fills for the path within a clip; null when the path misses it. */
    static std::unique_ptr<juce::EdgeTable> makeTable (const juce::Path& path, juce::Rectangle<int> clip);

    /** Fills a table made for a clip that is this canvas's clip (a frame of the same size). */
    void fillTable (const juce::EdgeTable& table);

    class RecordedFill;

    /** A glyph as drawing text hands it to the renderer: its table in a GlyphTables and its place. */
    struct PlacedGlyph
    {
        int table = 0;
        float x = 0.0f, baseline = 0.0f;
    };

    /** The tables of glyphs as the software renderer's glyph cache makes them, made on the message
        thread (fonts and typefaces are not for other threads), then read from any. */
    class GlyphTables
    {
    public:
        /** The glyphs that drawing the arrangement hands to the renderer, in their order; the
            tables of those not held yet are made. */
        std::vector<PlacedGlyph> place (const juce::GlyphArrangement& glyphs);

    private:
        friend class RecordedFill;

        struct Glyph
        {
            juce::Font font;
            int number = 0;
            bool hinted = false;
            std::unique_ptr<juce::EdgeTable> table; // null for a glyph with no outline
        };

        std::vector<Glyph> glyphs; // the few of a font or two: a list is quicker to search than a map
    };

    /** What filling a table does, in any colour: the filler's calls in their order. */
    class RecordedFill
    {
    public:
        /** Fills nothing. */
        RecordedFill() = default;
        explicit RecordedFill (const juce::EdgeTable& table);

        /** What filling the path with fillPath in a frame of this size does; nothing where it misses. */
        void record (const juce::Path& path, juce::Rectangle<int> frame);

        /** What drawing the placed glyphs in the colour does in a frame of this size, as the
            software renderer draws text; to be played in that colour (the renderer brightens a
            light colour's glyphs). Any thread may record once the tables are made. */
        void recordGlyphs (const std::vector<PlacedGlyph>& glyphs, const GlyphTables& tables, juce::Colour colour,
                           juce::Rectangle<int> frame);

    private:
        friend class KeywiseMixTrajectoryCanvas;
        void add (const juce::EdgeTable& table);

        std::vector<juce::int32> calls;       // pairs: kind and x, then the call's value
        int top = 0, bottom = 0;              // the lines the calls fill
        std::vector<juce::uint32> lineStarts; // for one table's calls: where each line's start, and the end
    };

    /** Fills a recording made for a whole frame of this canvas's frame size, as fillTable fills its
        table; within a smaller clip only the pixels inside it, each exactly as the whole fill leaves it.
        The fill must last until the canvas next draws anything else or ends. */
    void fillRecorded (const RecordedFill& fill);

    /** The frame's bounds; empty when drawing through Graphics. */
    juce::Rectangle<int> getFrameBounds() const noexcept { return pixels ? juce::Rectangle<int> (pixels->width, pixels->height) : juce::Rectangle<int>(); }

    bool drawsIntoFrame() const noexcept { return pixels.has_value(); }

private:
    void playWaitingFills();

    struct WaitingFill
    {
        const RecordedFill* fill;
        juce::PixelARGB colour;
    };

    juce::Graphics& graphics;
    std::optional<juce::Image::BitmapData> pixels;
    juce::Rectangle<int> clipBounds;
    juce::Colour colour;
    std::vector<WaitingFill> waitingFills;
    bool softwareFrame = false; // whose pixels other threads may write, row by row
};
