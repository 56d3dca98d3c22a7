#include "KeywiseMixTrajectoryCanvas.h"

KeywiseMixTrajectoryCanvas::KeywiseMixTrajectoryCanvas (juce::Graphics& context) : graphics (context) {}

KeywiseMixTrajectoryCanvas::KeywiseMixTrajectoryCanvas (juce::Graphics& context, juce::Image& frame, juce::Rectangle<int> clip)
    : graphics (context),
      clipBounds (clip.getIntersection (frame.getBounds()))
{
    pixels.emplace (frame, juce::Image::BitmapData::readWrite);
}

void KeywiseMixTrajectoryCanvas::setColour (juce::Colour newColour)
{
    // Text and rectangles still go through the context, in the same colour.
    colour = newColour;
    graphics.setColour (newColour);
}

juce::Path KeywiseMixTrajectoryCanvas::ellipseShape (float x, float y, float width, float height)
{
    juce::Path ellipse;
    ellipse.addEllipse ({ x, y, width, height });
    return ellipse;
}

juce::Path KeywiseMixTrajectoryCanvas::ellipseOutlineShape (float x, float y, float width, float height, float thickness)
{
    const juce::Rectangle<float> area (x, y, width, height);
    juce::Path ring;

    if (area.getWidth() == area.getHeight())
    {
        ring.addEllipse (area.expanded (thickness * 0.5f));
        ring.addEllipse (area.reduced (thickness * 0.5f));
        ring.setUsingNonZeroWinding (false);
        return ring;
    }

    juce::Path ellipse;
    ellipse.addEllipse (area);
    juce::PathStrokeType (thickness).createStrokedPath (ring, ellipse, {}, 1.0f);
    return ring;
}

juce::Path KeywiseMixTrajectoryCanvas::lineShape (juce::Line<float> line, float thickness)
{
    juce::Path segment;
    segment.addLineSegment (line, thickness);
    return segment;
}

std::unique_ptr<juce::EdgeTable> KeywiseMixTrajectoryCanvas::makeTable (const juce::Path& path, juce::Rectangle<int> clip)
{
    if (path.isEmpty() || clip.isEmpty())
        return {};

    // The renderer's test for a shape that misses the clip.
    const auto container = path.getBoundsTransformed ({}).getSmallestIntegerContainer();
    if (! container.intersects (clip))
        return {};

    // The renderer makes the table over the clip's bounds. Every line the shape touches holds the
    // same edges in a table over the shape's own bounds, as long as no edge lands on the table's
    // limits where the clip's table has none: one pixel of room on each side sees to that, and
    // where the shape leaves the clip both tables stop at the clip. A table within a clip of one
    // rectangle is not cut any further.
    return std::make_unique<juce::EdgeTable> (container.expanded (1).getIntersection (clip), path, juce::AffineTransform());
}

void KeywiseMixTrajectoryCanvas::fillTable (const juce::EdgeTable& table)
{
    jassert (pixels && clipBounds.contains (table.getMaximumBounds()));

    // As the renderer fills a solid colour into a software image.
    using namespace juce::RenderingHelpers::EdgeTableFillers;
    const auto fill = colour.getPixelARGB();

    switch (pixels->pixelFormat)
    {
        case juce::Image::ARGB:
        {
            SolidColour<juce::PixelARGB, false> filler (*pixels, fill);
            table.iterate (filler);
            break;
        }
        case juce::Image::RGB:
        {
            SolidColour<juce::PixelRGB, false> filler (*pixels, fill);
            table.iterate (filler);
            break;
        }
        case juce::Image::SingleChannel:
        case juce::Image::UnknownFormat:
        default:
        {
            SolidColour<juce::PixelAlpha, false> filler (*pixels, fill);
            table.iterate (filler);
            break;
        }
    }
}

namespace
{
// The filler's calls as recorded: the kind in the top byte of the first word with x below it
// (a frame's x is never negative), the call's value in the second.
enum RecordedCall
{
    linePosition,
    partialPixel,
    fullPixel,
    partialRun, // value: width << 8 | level
    fullRun     // value: width
};

constexpr juce::int32 callWord (RecordedCall kind, int x) noexcept { return (juce::int32) ((juce::uint32) kind << 24 | (juce::uint32) x); }

struct FillRecorder
{
    std::vector<juce::int32>& calls;

    void add (RecordedCall kind, int x, int value)
    {
        jassert (x >= 0 && x < (1 << 24));
        calls.push_back (callWord (kind, x));
        calls.push_back (value);
    }

    void setEdgeTableYPos (int y) { add (linePosition, 0, y); }
    void handleEdgeTablePixel (int x, int alpha) { add (partialPixel, x, alpha); }
    void handleEdgeTablePixelFull (int x) { add (fullPixel, x, 0); }
    void handleEdgeTableLine (int x, int width, int level)
    {
        jassert (width < (1 << 23) && level >= 0 && level < 256);
        add (partialRun, x, width << 8 | level);
    }
    void handleEdgeTableLineFull (int x, int width) { add (fullRun, x, width); }
};

template <class PixelType>
void playFill (const std::vector<juce::int32>& calls, const juce::Image::BitmapData& pixels, juce::PixelARGB colour)
{
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (pixels, colour);

    for (size_t i = 0; i + 1 < calls.size(); i += 2)
    {
        const auto x = (int) (calls[i] & 0xffffff);
        const auto value = (int) calls[i + 1];

        switch ((RecordedCall) ((juce::uint32) calls[i] >> 24))
        {
            case linePosition: filler.setEdgeTableYPos (value); break;
            case partialPixel: filler.handleEdgeTablePixel (x, value); break;
            case fullPixel: filler.handleEdgeTablePixelFull (x); break;
            case partialRun: filler.handleEdgeTableLine (x, value >> 8, value & 0xff); break;
            case fullRun: filler.handleEdgeTableLineFull (x, value); break;
            default: jassertfalse; break;
        }
    }
}

// The same calls cut to a part of the frame: every pixel inside it is blended as the whole fill
// blends it, since the filler treats each pixel of a run alike.
template <class PixelType>
void playFillWithin (const std::vector<juce::int32>& calls, const juce::Image::BitmapData& pixels, juce::PixelARGB colour,
                     juce::Rectangle<int> clip)
{
    if (clip.isEmpty())
        return;

    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (pixels, colour);
    const auto left = clip.getX(), right = clip.getRight();
    bool lineInside = false;

    for (size_t i = 0; i + 1 < calls.size(); i += 2)
    {
        const auto kind = (RecordedCall) ((juce::uint32) calls[i] >> 24);
        const auto x = (int) (calls[i] & 0xffffff);
        const auto value = (int) calls[i + 1];

        if (kind == linePosition)
        {
            lineInside = value >= clip.getY() && value < clip.getBottom();
            if (lineInside)
                filler.setEdgeTableYPos (value);
            continue;
        }

        if (! lineInside)
            continue;

        if (kind == partialPixel || kind == fullPixel)
        {
            if (x < left || x >= right)
                continue;

            if (kind == partialPixel)
                filler.handleEdgeTablePixel (x, value);
            else
                filler.handleEdgeTablePixelFull (x);

            continue;
        }

        const auto width = kind == partialRun ? value >> 8 : value;
        const auto start = juce::jmax (x, left);
        const auto end = juce::jmin (x + width, right);

        if (end <= start)
            continue;

        if (kind == partialRun)
            filler.handleEdgeTableLine (start, end - start, value & 0xff);
        else
            filler.handleEdgeTableLineFull (start, end - start);
    }
}
}

KeywiseMixTrajectoryCanvas::RecordedFill::RecordedFill (const juce::EdgeTable& table)
{
    // Recorded where the room is already made, then kept at its size: one allocation per shape.
    thread_local std::vector<juce::int32> recording;
    recording.clear();
    FillRecorder recorder { recording };
    table.iterate (recorder);
    calls.assign (recording.begin(), recording.end());
}

void KeywiseMixTrajectoryCanvas::fillRecorded (const RecordedFill& fill)
{
    jassert (pixels);
    const auto colourToFill = colour.getPixelARGB();
    const auto whole = clipBounds == juce::Rectangle<int> (pixels->width, pixels->height);

    switch (pixels->pixelFormat)
    {
        case juce::Image::ARGB:
            whole ? playFill<juce::PixelARGB> (fill.calls, *pixels, colourToFill)
                  : playFillWithin<juce::PixelARGB> (fill.calls, *pixels, colourToFill, clipBounds);
            break;
        case juce::Image::RGB:
            whole ? playFill<juce::PixelRGB> (fill.calls, *pixels, colourToFill)
                  : playFillWithin<juce::PixelRGB> (fill.calls, *pixels, colourToFill, clipBounds);
            break;
        case juce::Image::SingleChannel:
        case juce::Image::UnknownFormat:
        default:
            whole ? playFill<juce::PixelAlpha> (fill.calls, *pixels, colourToFill)
                  : playFillWithin<juce::PixelAlpha> (fill.calls, *pixels, colourToFill, clipBounds);
            break;
    }
}

void KeywiseMixTrajectoryCanvas::fillPath (const juce::Path& path)
{
    if (! pixels)
    {
        graphics.fillPath (path);
        return;
    }

    if (const auto table = makeTable (path, clipBounds))
        fillTable (*table);
}

void KeywiseMixTrajectoryCanvas::strokePath (const juce::Path& path, const juce::PathStrokeType& stroke)
{
    if (! pixels)
    {
        graphics.strokePath (path, stroke);
        return;
    }

    juce::Path outline;
    stroke.createStrokedPath (outline, path, {}, 1.0f);
    fillPath (outline);
}

void KeywiseMixTrajectoryCanvas::fillEllipse (float x, float y, float width, float height)
{
    if (! pixels)
        graphics.fillEllipse (x, y, width, height);
    else
        fillPath (ellipseShape (x, y, width, height));
}

void KeywiseMixTrajectoryCanvas::drawEllipse (float x, float y, float width, float height, float thickness)
{
    if (! pixels)
        graphics.drawEllipse (x, y, width, height, thickness);
    else
        fillPath (ellipseOutlineShape (x, y, width, height, thickness));
}

void KeywiseMixTrajectoryCanvas::drawLine (juce::Line<float> line, float thickness)
{
    if (! pixels)
        graphics.drawLine (line, thickness);
    else
        fillPath (lineShape (line, thickness));
}
