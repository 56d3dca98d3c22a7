#include "KeywiseMixTrajectoryCanvas.h"

#include "KeywiseTrajectoryWorkers.h"

#include <algorithm>

KeywiseMixTrajectoryCanvas::KeywiseMixTrajectoryCanvas (juce::Graphics& context) : graphics (context) {}

KeywiseMixTrajectoryCanvas::KeywiseMixTrajectoryCanvas (juce::Graphics& context, juce::Image& frame, juce::Rectangle<int> clip)
    : graphics (context),
      clipBounds (clip.getIntersection (frame.getBounds()))
{
    pixels.emplace (frame, juce::Image::BitmapData::readWrite);
    // Another kind of image may hand out a copy of its pixels, written back as one.
    softwareFrame = frame.getPixelData()->createType()->getTypeID() == juce::SoftwareImageType().getTypeID();
}

KeywiseMixTrajectoryCanvas::~KeywiseMixTrajectoryCanvas()
{
    if (pixels)
        playWaitingFills();
}

juce::Graphics& KeywiseMixTrajectoryCanvas::getGraphics()
{
    if (pixels)
        playWaitingFills();

    return graphics;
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
    playWaitingFills();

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
    int top = 0, bottom = 0;
    bool linesInOrder = true;

    void add (RecordedCall kind, int x, int value)
    {
        jassert (x >= 0 && x < (1 << 24));
        calls.push_back (callWord (kind, x));
        calls.push_back (value);
    }

    void setEdgeTableYPos (int y)
    {
        if (top == bottom)
        {
            top = y;
            bottom = y + 1;
        }
        else
        {
            // A table's lines come from the top down; the next table starts again.
            linesInOrder = linesInOrder && y >= bottom;
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y + 1);
        }

        add (linePosition, 0, y);
    }
    void handleEdgeTablePixel (int x, int alpha) { add (partialPixel, x, alpha); }
    void handleEdgeTablePixelFull (int x) { add (fullPixel, x, 0); }
    void handleEdgeTableLine (int x, int width, int level)
    {
        jassert (width < (1 << 23) && level >= 0 && level < 256);
        add (partialRun, x, width << 8 | level);
    }
    void handleEdgeTableLineFull (int x, int width) { add (fullRun, x, width); }
};

// The calls from begin to end, each a call's first word, as the table made them.
template <class PixelType>
void playFill (const std::vector<juce::int32>& calls, size_t begin, size_t end, const juce::Image::BitmapData& pixels,
               juce::PixelARGB colour)
{
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (pixels, colour);

    for (size_t i = begin; i + 1 < end; i += 2)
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
void playFillWithin (const std::vector<juce::int32>& calls, size_t begin, size_t end, const juce::Image::BitmapData& pixels,
                     juce::PixelARGB colour, juce::Rectangle<int> clip)
{
    if (clip.isEmpty())
        return;

    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (pixels, colour);
    const auto left = clip.getX(), right = clip.getRight();
    bool lineInside = false;

    for (size_t i = begin; i + 1 < end; i += 2)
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
    add (table);
}

void KeywiseMixTrajectoryCanvas::RecordedFill::add (const juce::EdgeTable& table)
{
    // Recorded where the room is already made, then kept at its size: one allocation per table.
    thread_local std::vector<juce::int32> recording;
    recording.clear();
    FillRecorder recorder { recording };
    table.iterate (recorder);

    if (recording.empty())
        return;

    const auto first = calls.empty();
    top = first ? recorder.top : juce::jmin (top, recorder.top);
    bottom = first ? recorder.bottom : juce::jmax (bottom, recorder.bottom);
    calls.insert (calls.end(), recording.begin(), recording.end());
    lineStarts.clear();

    if (! first || ! recorder.linesInOrder)
        return;

    // Where each line's calls start, so that a band of rows plays its part without reading the
    // rest; a line the table skips starts where the next one does.
    lineStarts.reserve ((size_t) (bottom - top + 1));
    for (size_t i = 0; i + 1 < calls.size(); i += 2)
        if ((juce::uint32) calls[i] >> 24 == linePosition)
            while ((int) lineStarts.size() <= calls[i + 1] - top)
                lineStarts.push_back ((juce::uint32) i);

    lineStarts.push_back ((juce::uint32) calls.size());
}

void KeywiseMixTrajectoryCanvas::RecordedFill::record (const juce::Path& path, juce::Rectangle<int> frame)
{
    if (const auto table = makeTable (path, frame))
        *this = RecordedFill (*table);
    else
        *this = RecordedFill();
}

void KeywiseMixTrajectoryCanvas::RecordedFill::recordGlyphs (const std::vector<PlacedGlyph>& placed, const GlyphTables& tables,
                                                             juce::Colour colour, juce::Rectangle<int> frame)
{
    *this = RecordedFill();

    // What the software renderer does with each glyph handed to it (its glyph cache's table, then
    // its edge table fill) in a context with no transform whose clip is the frame.
    const auto brightness = colour.getBrightness() - 0.5f;

    for (const auto& glyph : placed)
    {
        const auto& kept = tables.glyphs[(size_t) glyph.table];
        if (kept.table == nullptr)
            continue;

        const auto x = kept.hinted ? std::floor (glyph.x + 0.5f) : glyph.x;
        juce::EdgeTable table (*kept.table);
        table.translate (x, juce::roundToInt (glyph.baseline));

        if (brightness > 0.0f)
            table.multiplyLevels (1.0f + 1.6f * brightness);

        juce::RectangleList<int> outside (table.getMaximumBounds());
        if (outside.subtract (juce::RectangleList<int> (frame)))
            for (const auto& rectangle : outside)
                table.excludeRectangle (rectangle);

        if (! table.isEmpty())
            add (table);
    }
}

namespace
{
// Takes the glyphs that drawing text hands to a context, with their fonts; draws nothing.
class GlyphCalls final : public juce::LowLevelGraphicsContext
{
public:
    struct Call
    {
        juce::Font font;
        int glyph;
        juce::AffineTransform transform;
    };

    std::vector<Call> calls;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override {}
    void addTransform (const juce::AffineTransform&) override {}
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { 1 << 24, 1 << 24 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override { fonts.push_back (font); }
    void restoreState() override
    {
        if (! fonts.empty())
        {
            font = fonts.back();
            fonts.pop_back();
        }
    }
    void beginTransparencyLayer (float) override {}
    void endTransparencyLayer() override {}
    void setFill (const juce::FillType&) override {}
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}
    void setFont (const juce::Font& newFont) override { font = newFont; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph (int glyph, const juce::AffineTransform& transform) override { calls.push_back ({ font, glyph, transform }); }

private:
    juce::Font font;
    std::vector<juce::Font> fonts;
};
} // namespace

std::vector<KeywiseMixTrajectoryCanvas::PlacedGlyph> KeywiseMixTrajectoryCanvas::GlyphTables::place (const juce::GlyphArrangement& arrangement)
{
    GlyphCalls context;
    {
        juce::Graphics g (context);
        arrangement.draw (g);
    }

    std::vector<PlacedGlyph> placed;
    placed.reserve (context.calls.size());

    for (const auto& call : context.calls)
    {
        // Text is drawn at its place, unscaled; the renderer's cache draws exactly such glyphs.
        jassert (call.transform.isOnlyTranslation());

        auto kept = std::find_if (glyphs.begin(), glyphs.end(),
                                  [&] (const Glyph& glyph) { return glyph.number == call.glyph && glyph.font == call.font; });

        if (kept == glyphs.end())
        {
            // As the glyph cache makes a glyph's table.
            Glyph glyph;
            glyph.font = call.font;
            glyph.number = call.glyph;

            if (const auto typeface = glyph.font.getTypefacePtr())
            {
                const auto height = glyph.font.getHeight();
                glyph.hinted = typeface->isHinted();
                glyph.table.reset (typeface->getEdgeTableForGlyph (
                    glyph.number, juce::AffineTransform::scale (height * glyph.font.getHorizontalScale(), height), height));
            }

            glyphs.push_back (std::move (glyph));
            kept = glyphs.end() - 1;
        }

        placed.push_back ({ (int) (kept - glyphs.begin()), call.transform.getTranslationX(), call.transform.getTranslationY() });
    }

    return placed;
}

void KeywiseMixTrajectoryCanvas::fillRecorded (const RecordedFill& fill)
{
    jassert (pixels);

    if (! fill.calls.empty())
        waitingFills.push_back ({ &fill, colour.getPixelARGB() });
}

void KeywiseMixTrajectoryCanvas::playWaitingFills()
{
    if (waitingFills.empty())
        return;

    const juce::Rectangle<int> frame (pixels->width, pixels->height);

    const auto playWithin = [this, frame] (auto* pixelType, juce::Rectangle<int> area) {
        using PixelType = std::remove_pointer_t<decltype (pixelType)>;

        for (const auto& waiting : waitingFills)
        {
            const auto& fill = *waiting.fill;
            if (fill.bottom <= area.getY() || fill.top >= area.getBottom())
                continue;

            size_t begin = 0, end = fill.calls.size();
            if (! fill.lineStarts.empty())
            {
                begin = fill.lineStarts[(size_t) (juce::jmax (area.getY(), fill.top) - fill.top)];
                end = fill.lineStarts[(size_t) (juce::jmin (area.getBottom(), fill.bottom) - fill.top)];
            }

            // With its lines picked out, a band as wide as the frame needs no cut.
            if (area == frame || (area.getX() == 0 && area.getWidth() == frame.getWidth() && ! fill.lineStarts.empty()))
                playFill<PixelType> (fill.calls, begin, end, *pixels, waiting.colour);
            else
                playFillWithin<PixelType> (fill.calls, begin, end, *pixels, waiting.colour, area);
        }
    };

    const auto play = [this, &playWithin] (juce::Rectangle<int> area) {
        switch (pixels->pixelFormat)
        {
            case juce::Image::ARGB: playWithin ((juce::PixelARGB*) nullptr, area); break;
            case juce::Image::RGB: playWithin ((juce::PixelRGB*) nullptr, area); break;
            case juce::Image::SingleChannel:
            case juce::Image::UnknownFormat:
            default: playWithin ((juce::PixelAlpha*) nullptr, area); break;
        }
    };

    // Bands pay only for a large area with much to fill: handing them out costs tens of microseconds.
    // A few bands per thread let threads that finish early take more; each has 16 lines or more.
    auto& workers = KeywiseTrajectoryWorkers::getInstance();
    size_t work = 0;
    for (const auto& waiting : waitingFills)
        work += waiting.fill->calls.size();

    const auto large = softwareFrame && clipBounds.getWidth() * clipBounds.getHeight() >= 128 * 128 && work >= 8192;
    const auto bands = large ? juce::jmin (clipBounds.getHeight() / 16, 4 * workers.getThreadCount()) : 1;

    if (bands <= 1)
    {
        play (clipBounds);
    }
    else
    {
        const auto area = clipBounds;
        workers.run (bands, [&play, area, bands] (int band) {
            const auto top = area.getY() + area.getHeight() * band / bands;
            const auto bottom = area.getY() + area.getHeight() * (band + 1) / bands;
            play ({ area.getX(), top, area.getWidth(), bottom - top });
        });
    }

    waitingFills.clear();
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
