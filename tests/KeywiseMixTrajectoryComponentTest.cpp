/*
 * These tests drive a mix trajectory view through setSnapshot, selectTrack and synthetic clicks,
 * then read back its caption, buttons, selection and arc geometry. The view's painting is then
 * rendered twice, through paint and through paintUncached, and the two images must agree to the
 * last bit. The canvas tests work the same way: each draws a reference image, replays recorded
 * fills by another route or clip, and counts differing pixels. Such comparisons would also pass on
 * blank images, so the canvas tests demand a minimum of drawn pixels as well.
 */
#include "KeywiseMixTrajectoryComponent.h"

#include "KeywiseMouseEvents.h"
#include "PluginEmbeddedFonts.h"
#include "PluginParams.h"

#include <gtest/gtest.h>

namespace
{
// The display key comes from the start key alone, so a track that changes key inside still carries
// the text of where it began. Positions count from 1 in these tests, while the view's selection
// counts from 0.
KeywiseMixShare::SnapshotTrack track (int position, Re3Key start, Re3Key end)
{
    KeywiseMixShare::SnapshotTrack t;
    t.position = position;
    t.title = "Track " + juce::String (position);
    t.startKey = start;
    t.endKey = end;
    t.key = start.toDisplayText();
    return t;
}

// Members are built in this order and destroyed in reverse, so JUCE's GUI is up before the
// look-and-feel manager and the view exist and goes down after them. The view also takes the
// manager, which must therefore be declared before it.
struct View
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    KeywiseMixTrajectoryComponent view { {}, manager };
};
}

TEST (KeywiseMixTrajectoryComponent, AnEmptySnapshotSaysSoAndDisablesBothButtons)
{
    View v;
    EXPECT_EQ (v.view.getCaption().getText(), "No Mix tracks");
    EXPECT_FALSE (v.view.getPreviousButton().isEnabled());
    EXPECT_FALSE (v.view.getNextButton().isEnabled());
    // Nothing here sizes the view, so these are the bounds it has straight after construction.
    EXPECT_EQ (v.view.getBounds(), juce::Rectangle<int> (0, 0, 720, 452));

    // With no tracks there is nothing for index 3 to land on, and the selection stays 0 rather
    // than turning negative. Code that reads the selection must check for tracks before indexing
    // with it.
    v.view.selectTrack (3);
    EXPECT_EQ (v.view.getSelectedTrack(), 0);

    // No pixel is checked: the test passes if painting gets through without a track to draw.
    juce::Image image (juce::Image::ARGB, 720, 452, true);
    juce::Graphics g (image);
    v.view.paint (g); // the wheel and legend without markers
}

TEST (KeywiseMixTrajectoryComponent, ButtonsAndSelectionFollowTheTracks)
{
    View v;
    KeywiseMixShare::Snapshot snapshot;
    // Roots count semitones up from A, so 3 is C and 10 is G; mode 0 is ionian, as the caption
    // below confirms.
    snapshot.tracks = { track (1, { 3, 0 }, { 3, 0 }), track (2, { 10, 0 }, { 10, 0 }) };
    v.view.setSnapshot (snapshot);

    // The separator is written as UTF-8 bytes, so the literal goes through fromUTF8;
    // juce::String's plain char constructor expects ASCII.
    EXPECT_EQ (v.view.getCaption().getText(), juce::String::fromUTF8 ("Track 1  \xe2\x80\xa2  C Ionian"));
    EXPECT_FALSE (v.view.getPreviousButton().isEnabled());
    EXPECT_TRUE (v.view.getNextButton().isEnabled());

    // An index past the end is clamped: 99 with two tracks selects index 1. The buttons then swap
    // state, because the selection has moved from the first track to the last.
    v.view.selectTrack (99);
    EXPECT_EQ (v.view.getSelectedTrack(), 1);
    EXPECT_TRUE (v.view.getPreviousButton().isEnabled());
    EXPECT_FALSE (v.view.getNextButton().isEnabled());
}

TEST (KeywiseMixTrajectoryComponent, ClicksOnAHubCycleFromTheTrackAfterTheSelected)
{
    View v;
    KeywiseMixShare::Snapshot snapshot;
    const Re3Key c (3, 0), g (10, 0);
    // Index 0 sits alone on G, while indices 1, 2 and 3 share C and so form the hub.
    snapshot.tracks = { track (1, g, g), track (2, c, c), track (3, c, c), track (4, c, c) };
    v.view.setSnapshot (snapshot);

    // The click lands three pixels beside the key point, so the hub has to answer over an area and
    // not just at its exact centre.
    const auto hub = v.view.keyPoint (c) + juce::Point<float> (3.0f, 0.0f);
    // Selection starts at 0, so the first click takes the next hub track, 1. Then come 2 and 3,
    // and after 3 the search wraps round to 1, passing over index 0 because it is not on this hub.
    int expected[] { 1, 2, 3, 1 };

    for (auto index : expected)
    {
        KeywiseMouseEvents::click (v.view, hub);
        EXPECT_EQ (v.view.getSelectedTrack(), index);
    }

    // A lone key point is no hub: its marker sits on it and is hit as the nearest marker.
    KeywiseMouseEvents::click (v.view, v.view.keyPoint (g));
    EXPECT_EQ (v.view.getSelectedTrack(), 0);
    // The view's corner is away from the markers, and -1 is the answer for no track.
    EXPECT_EQ (v.view.getTrackAt ({ 0.0f, 0.0f }), -1);
}

TEST (KeywiseMixTrajectoryComponent, AnAeolianToIonianArcBulgesOutwardAtItsMiddle)
{
    View v;
    v.view.resized();
    const auto centre = v.view.getWheelCentre();
    const auto r0 = v.view.getInnerRadius();
    const auto s = v.view.getRingStep();

    // A minor to C ionian: a quarter of the way round in fifths, so the middle radius is the mean
    // of the two rings plus the bulge.
    const Re3Key aAeolian (0, KeywiseKeyMode::aeolian), cIonian (3, KeywiseKeyMode::ionian);
    // From root 0 to root 3 is three steps of the twelve in the circle of fifths, since three
    // fifths down from A lead to C. That is the quarter turn on which the expected middle radius
    // rests.
    const auto forward = v.view.buildTransitionPath (aAeolian, cIonian);
    const auto backward = v.view.buildTransitionPath (cIonian, aAeolian);
    // Twenty-five points make 24 segments, so index 12 is the middle one. A change in the number
    // of points would move the middle and invalidate the radius checks below.
    ASSERT_EQ (forward.size(), 25u);
    ASSERT_EQ (backward.size(), 25u);

    const auto plain = r0 + 2.5f * s;
    // The bulge of 0.75 ring steps belongs to one direction. The way back passes through the plain
    // mean, so a change and its reverse stay apart at their middles.
    EXPECT_NEAR (forward[12].getDistanceFrom (centre), plain + 0.75f * s, 1e-3);
    EXPECT_NEAR (backward[12].getDistanceFrom (centre), plain, 1e-3);
    EXPECT_NEAR (forward.front().getDistanceFrom (v.view.keyPoint (aAeolian)), 0.0f, 1e-3);
    EXPECT_NEAR (forward.back().getDistanceFrom (v.view.keyPoint (cIonian)), 0.0f, 1e-3);

    // A locrian end gives an empty path, so callers must test for that before they use front or
    // back.
    EXPECT_TRUE (v.view.buildTransitionPath ({ 3, KeywiseKeyMode::locrian }, cIonian).empty());
}

namespace
{
// The largest difference of any channel of any pixel.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // The loops follow the size of the first image, so both images must have the same dimensions.
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            // The channels are 8-bit but are promoted to int before the subtraction, so 10 - 250
            // gives -240 and then 240, with no wrap-around.
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  juce::jmax (std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha())));
        }
    return largest;
}
}

TEST (KeywiseMixTrajectoryComponent, CachedFramesAreExactlyTheDirectDrawing)
{
    View v;
    // Themed as the product window is, so that arcs, markers and text have their real colours.
    PluginParams params;
    params.resetToDefaults (true, true, true);
    v.manager.setPalette (params, false);
    v.manager.applyToComponent (1, &v.view);

    // Keys all over the wheel, repeats that share hubs, key changes inside tracks and a keyless track.
    KeywiseMixShare::Snapshot snapshot;
    const int modes[] { KeywiseKeyMode::ionian, KeywiseKeyMode::aeolian, KeywiseKeyMode::dorian, KeywiseKeyMode::lydian };
    for (int i = 0; i < 80; ++i)
    {
        // As 5 and 12 share no factor, the roots run through all twelve notes. The modes repeat
        // every 4 tracks, so the start key repeats every 12: tracks 0 and 12 both start at root 0
        // ionian, which is what fills the hubs.
        const Re3Key start ((i * 5) % 12, modes[i % 4]);
        // Each sixth track ends a fifth higher and each tenth ends in ionian. Index 30 does both:
        // it starts at root 150 % 12 = 6 in dorian and ends at root 13 % 12 = 1 in ionian.
        const Re3Key end (i % 6 == 0 ? (start.root + 7) % 12 : start.root, i % 10 == 0 ? KeywiseKeyMode::ionian : start.mode);
        snapshot.tracks.push_back (i == 40 ? track (i + 1, {}, {}) : track (i + 1, start, end));
    }
    v.view.setSnapshot (snapshot);

    auto render = [&v] (bool cached) {
        // The size is read on each call, so the same helper serves after the view is resized. The
        // software image type keeps both routes on one renderer, which an exact comparison needs.
        juce::Image image (juce::Image::ARGB, v.view.getWidth(), v.view.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::hotpink); // a cached frame must cover whatever lay below
        if (cached)
            v.view.paint (g);
        else
            v.view.paintUncached (g);
        return image;
    };
    auto expectExact = [&] (const juce::String& what) {
        // The first cached render may have to build its frame and the one two lines below can
        // reuse it, so both the making and the reuse of a frame are checked.
        const auto cached = render (true);
        EXPECT_EQ (largestDifference (cached, render (false)), 0) << what;
        EXPECT_EQ (largestDifference (render (true), cached), 0) << "drawn again unchanged, " << what;
    };

    // The order jumps forwards and backwards. Indices 0, 6, 30 and 12 change key inside the track,
    // 41 follows the keyless track 40, and 79 is the last.
    for (const int selected : { 0, 6, 30, 41, 79, 12 })
    {
        v.view.selectTrack (selected);
        expectExact ("selected " + juce::String (selected));
    }

    // The other palette keeps the shapes and draws them in its colours.
    v.manager.setPalette (params, true);
    // The notice goes out after the palette is set, so the view reacts with the new colours
    // already in place.
    v.view.sendLookAndFeelChange();
    expectExact ("dark");

    // A snapshot that draws alike keeps its frames; an edit remakes only what moved, and a new
    // snapshot of its own draws afresh.
    auto retitled = snapshot;
    retitled.title = "Another title";
    v.view.setSnapshot (retitled);
    expectExact ("drawn alike");
    auto edited = snapshot;
    // Track 30 loses its inner key change as well as moving, since both ends now share one key.
    // Selecting 29 next puts the selection right beside the edit.
    edited.tracks[30].startKey = edited.tracks[30].endKey = Re3Key (2, KeywiseKeyMode::dorian);
    v.view.setSnapshot (edited);
    v.view.selectTrack (29);
    expectExact ("edited");
    // The selection was 29 and just indices 0 to 19 remain, so this also covers a snapshot too
    // short for the previous selection.
    snapshot.tracks.resize (20);
    v.view.setSnapshot (snapshot);
    expectExact ("a new snapshot");

    // So small that markers, rings and arcs run over the frame's edges.
    v.view.setSize (236, 150);
    // The 80-track snapshot has to come back first, because index 33 does not exist among the 20
    // tracks left above.
    v.view.setSnapshot (edited);
    for (const int selected : { 0, 33 })
    {
        v.view.selectTrack (selected);
        expectExact ("small, selected " + juce::String (selected));
    }
}

TEST (KeywiseMixTrajectoryCanvas, RecordedFillsPlayedWithinAClipLeaveEachPixelThereAsTheWholeFrameHasIt)
{
    const juce::Rectangle<int> frame (0, 0, 120, 80);
    const auto background = juce::Colour (0xFF203040);

    // Overlapping shapes, so that the order of the blends shows, running over the frame's edges.
    std::vector<juce::Path> shapes { KeywiseMixTrajectoryCanvas::ellipseShape (-6.3f, 10.2f, 40.0f, 33.0f),
                                     KeywiseMixTrajectoryCanvas::ellipseOutlineShape (20.4f, 4.7f, 50.0f, 50.0f, 1.3f),
                                     KeywiseMixTrajectoryCanvas::lineShape ({ -4.0f, 70.5f, 118.2f, 8.3f }, 1.7f),
                                     KeywiseMixTrajectoryCanvas::ellipseShape (101.6f, 61.1f, 30.0f, 30.0f) };
    std::vector<KeywiseMixTrajectoryCanvas::RecordedFill> fills;
    // The result of makeTable is dereferenced at once, so each shape here must reach into the
    // frame and yield a table.
    for (const auto& shape : shapes)
        fills.emplace_back (*KeywiseMixTrajectoryCanvas::makeTable (shape, frame));

    auto draw = [&] (juce::Rectangle<int> clip) {
        juce::Image image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
        image.clear (frame, background);
        juce::Graphics g (image);
        KeywiseMixTrajectoryCanvas canvas (g, image, clip);
        // An alpha of 0x99 is 60 percent, so a pixel hit by two shapes shows both blends, and a
        // fill that was skipped or played twice would change it.
        canvas.setColour (juce::Colour (0x9955AAEE));
        for (const auto& fill : fills)
            canvas.fillRecorded (fill);
        return image;
    };

    const auto whole = draw (frame);
    // The clips are an inner box, a one-pixel column on the left edge, the single bottom right
    // pixel, a box reaching far beyond the frame and a narrow full-height strip.
    const juce::Rectangle<int> clips[] { { 10, 5, 30, 20 }, { 0, 0, 1, 80 }, { 119, 79, 1, 1 }, { 50, 30, 200, 200 }, { 33, 0, 9, 80 } };

    for (const auto clip : clips)
    {
        const auto part = draw (clip);
        int wrong = 0, drawnInside = 0;

        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const auto inside = clip.contains (x, y);
                // Pixels outside the clip must still hold the background, so a fill that leaks
                // over the clip counts as wrong just like one that differs inside it.
                wrong += part.getPixelAt (x, y) != (inside ? whole.getPixelAt (x, y) : background) ? 1 : 0;
                drawnInside += inside && whole.getPixelAt (x, y) != background ? 1 : 0;
            }

        EXPECT_EQ (wrong, 0) << clip.toString();
        EXPECT_GT (drawnInside, 0) << clip.toString(); // the shapes reach into every clip
    }
}

TEST (KeywiseMixTrajectoryCanvas, FillsPlayedTogetherLeaveEachPixelAsPlayingThemOneByOne)
{
    // Large enough that fills asked together are played in bands of rows on several threads; each
    // shape alone is played in one pass.
    const juce::Rectangle<int> frame (0, 0, 400, 300);
    const auto background = juce::Colour (0xFF203040);
    std::vector<KeywiseMixTrajectoryCanvas::RecordedFill> fills;
    std::vector<juce::Colour> colours;

    for (int i = 0; i < 90; ++i)
    {
        // The steps scatter the shapes and let them overhang the frame. For i = 12, x is 444 % 430
        // - 20.3 = -6.3 and y is 636 % 330 - 15.6 = 290.4.
        const auto x = (float) ((i * 37) % 430) - 20.3f, y = (float) ((i * 53) % 330) - 15.6f;
        const auto shape = i % 3 == 0   ? KeywiseMixTrajectoryCanvas::ellipseShape (x, y, 24.0f + (float) (i % 50), 30.5f)
                           : i % 3 == 1 ? KeywiseMixTrajectoryCanvas::ellipseOutlineShape (x, y, 40.0f, 40.0f, 1.3f)
                                        : KeywiseMixTrajectoryCanvas::lineShape ({ x, y, x + 140.0f, y + 95.0f }, 1.7f);
        fills.emplace_back();
        fills.back().record (shape, frame);
        // Alpha climbs from 0x50 to 0xAA at i = 89 and so stays below opaque. With differing
        // colours as well, overlapping fills played in the wrong order would give other pixels.
        colours.push_back (juce::Colour (0x50000000u + (juce::uint32) i * 0x01030507u));
    }

    auto draw = [&] (juce::Rectangle<int> clip, bool oneByOne) {
        juce::Image image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
        image.clear (frame, background);
        {
            // The inner block ends the canvas before the image is returned. When fills are played
            // together nothing else asks for the waiting ones, so they must have reached the
            // pixels by then.
            juce::Graphics g (image);
            KeywiseMixTrajectoryCanvas canvas (g, image, clip);

            for (size_t i = 0; i < fills.size(); ++i)
            {
                canvas.setColour (colours[i]);
                canvas.fillRecorded (fills[i]);

                if (oneByOne)
                    canvas.getGraphics(); // plays what waits
            }
        }
        return image;
    };

    for (const auto clip : { frame, juce::Rectangle<int> (37, 21, 300, 250) })
    {
        const auto together = draw (clip, false), oneByOne = draw (clip, true);
        int wrong = 0, drawn = 0;

        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                wrong += together.getPixelAt (x, y) != oneByOne.getPixelAt (x, y) ? 1 : 0;
                drawn += oneByOne.getPixelAt (x, y) != background ? 1 : 0;
            }

        EXPECT_EQ (wrong, 0) << clip.toString();
        // At least an eighth of the clip must be covered, which is more than 15000 pixels for the
        // whole frame, so agreement between nearly empty images does not pass.
        EXPECT_GT (drawn, clip.getWidth() * clip.getHeight() / 8) << clip.toString();
    }
}

TEST (KeywiseMixTrajectoryCanvas, RecordedGlyphsLeaveEachPixelAsTheRendererDrawsTheText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    const juce::Rectangle<int> frame (0, 0, 90, 40);
    const auto background = juce::Colour (0xFF2A3340);

    // Numbers as the markers lay them out, at fractional places and over the frame's edges.
    juce::GlyphArrangement glyphs;
    const auto font = getEmbeddedBoldFont (manager.getRegularFont (8.5f));
    const std::pair<const char*, juce::Rectangle<float>> numbers[] { { "1", { 3.4f, 2.7f, 15.0f, 15.0f } },
                                                                     { "507", { 20.6f, 12.2f, 17.0f, 17.0f } },
                                                                     { "98", { -4.5f, 30.3f, 16.0f, 16.0f } },
                                                                     { "999", { 80.2f, -5.1f, 17.0f, 17.0f } } };
    for (const auto& [text, box] : numbers)
    {
        juce::GlyphArrangement number;
        // The number is laid out at the origin, cut to the box width without an ellipsis, and then
        // moved into the centre of its box by justifyGlyphs.
        number.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), false);
        number.justifyGlyphs (0, number.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                              juce::Justification::centred);
        glyphs.addGlyphArrangement (number);
    }
    // A second font and size in the same arrangement means the tables must keep glyphs of
    // different fonts apart.
    glyphs.addLineOfText (manager.getRegularFont (13.0f), "Key 7A", 40.3f, 36.6f);

    KeywiseMixTrajectoryCanvas::GlyphTables tables;
    const auto placed = tables.place (glyphs);

    // A light colour, which the renderer brightens, and a dark one, which it does not.
    for (const auto colour : { juce::Colour (0xF5FFFFFF), juce::Colour (0xC0102030) })
    {
        KeywiseMixTrajectoryCanvas::RecordedFill fill;
        // Unlike the shape fills above, a glyph fill takes its colour when recorded, so each
        // colour needs its own. The canvas is later set to that same colour before playing it.
        fill.recordGlyphs (placed, tables, colour, frame);

        for (const auto clip : { frame, juce::Rectangle<int> (10, 8, 50, 24) })
        {
            auto draw = [&] (bool recorded) {
                juce::Image image (juce::Image::RGB, frame.getWidth(), frame.getHeight(), false, juce::SoftwareImageType());
                image.clear (frame, background);
                juce::Graphics g (image);
                // The clip is set on the graphics context too, because the reference text is drawn
                // there directly and knows nothing of the canvas's clip.
                g.reduceClipRegion (clip);
                g.setColour (colour);

                if (recorded)
                {
                    KeywiseMixTrajectoryCanvas canvas (g, image, clip);
                    canvas.setColour (colour);
                    canvas.fillRecorded (fill);
                }
                else
                {
                    glyphs.draw (g);
                }

                return image;
            };

            const auto text = draw (false), recorded = draw (true);
            int wrong = 0, drawn = 0;

            for (int y = 0; y < frame.getHeight(); ++y)
                for (int x = 0; x < frame.getWidth(); ++x)
                {
                    wrong += recorded.getPixelAt (x, y) != text.getPixelAt (x, y) ? 1 : 0;
                    drawn += text.getPixelAt (x, y) != background ? 1 : 0;
                }

            EXPECT_EQ (wrong, 0) << colour.toDisplayString (true) << " " << clip.toString();
            // The reference itself must show text inside the clip, or matching images would prove
            // nothing.
            EXPECT_GT (drawn, 20) << colour.toDisplayString (true) << " " << clip.toString();
        }
    }
}
