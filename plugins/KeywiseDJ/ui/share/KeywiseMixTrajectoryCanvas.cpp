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
    auto table = std::make_unique<juce::EdgeTable> (container.expanded (1).getIntersection (clip), path, juce::AffineTransform());
    table->optimiseTable();
    return table;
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
