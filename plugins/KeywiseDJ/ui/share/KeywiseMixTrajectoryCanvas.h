#pragma once

// Where the trajectory view draws its shapes. On a plain Graphics context it draws as Graphics does;
// on a software frame image of its own it fills each shape into the pixels itself, with exactly the
// edge table and pixel filler the software renderer uses, but with the edge table sized to the shape
// instead of to the whole clip: the renderer's table of a small marker spans every line of the
// frame, and making, tidying and walking those lines cost more than filling the marker. A shape's
// fill can also be recorded once, as the calls the table makes to the pixel filler, and played
// into many frames of the same size, whole or within a part of one: playing reads only the pixels'
// runs, one after the other, where walking a kept table reads every line of it from memory long out
// of the cache.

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

    /** For text, rectangles and everything else the canvas leaves to Graphics. */
    juce::Graphics& getGraphics() const noexcept { return graphics; }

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

    /** What filling a table does, in any colour: the filler's calls in their order. */
    class RecordedFill
    {
    public:
        explicit RecordedFill (const juce::EdgeTable& table);

    private:
        friend class KeywiseMixTrajectoryCanvas;
        std::vector<juce::int32> calls; // pairs: kind and x, then the call's value
    };

    /** Fills a recording made for a whole frame of this canvas's frame size, as fillTable fills its
        table; within a smaller clip only the pixels inside it, each exactly as the whole fill leaves it. */
    void fillRecorded (const RecordedFill& fill);

    /** The frame's bounds; empty when drawing through Graphics. */
    juce::Rectangle<int> getFrameBounds() const noexcept { return pixels ? juce::Rectangle<int> (pixels->width, pixels->height) : juce::Rectangle<int>(); }

    bool drawsIntoFrame() const noexcept { return pixels.has_value(); }

private:
    juce::Graphics& graphics;
    std::optional<juce::Image::BitmapData> pixels;
    juce::Rectangle<int> clipBounds;
    juce::Colour colour;
};
