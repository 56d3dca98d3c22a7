/*
 * Draws a mix as a journey over a wheel of keys, twelve roots around six rings of modes, with one
 * track in focus by mouse or button. A new snapshot raises snapshotVersion when drawn keys or
 * positions change; that number, the size and, for frames, the colours decide what kept work may
 * be used again. paint holds a frame with focus and one without, and redraws only around the track
 * that loses or gains it. Unfocused shapes are played from recordings made partly on worker
 * threads. Recordings and direct drawing repeat the same coordinates and widths, so change them
 * together.
 */
#include "KeywiseMixTrajectoryComponent.h"

#include "KeywiseCircleOfFifths.h"
#include "KeywiseTrajectoryWorkers.h"
#include "PluginEmbeddedFonts.h"

#include <cstring>
#include <set>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

// The wheel's modes from the innermost ring out, as mode values.
constexpr int wheelModes[6] { KeywiseKeyMode::ionian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian,
                              KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian, KeywiseKeyMode::aeolian };

juce::String character (juce::juce_wchar c) { return juce::String::charToString (c); }

// The angle is measured from the x axis with y growing downwards, as cos and sin need it. Circle
// position 9 gives -pi/2, straight up, and each further position turns 30 degrees clockwise, so
// position 0 lies to the right.
float keyAngle (int root)
{
    return (float) (getCirclePosition (root) - 9) * twoPi / 12.0f - pi / 2.0f;
}
}

KeywiseMixTrajectoryComponent::KeywiseMixTrajectoryComponent (KeywiseMixShare::Snapshot snapshotToShow,
                                                              PluginLookAndFeelManager& managerToUse)
    : manager (managerToUse),
      previousButton (character (0x2190)),
      nextButton (character (0x2192))
{
    caption.setFont (getEmbeddedBoldFont (manager.getRegularFont (13.0f)));
    caption.setJustificationType (juce::Justification::centredLeft);
    // The caption row lies over the bottom of wheelArea, so clicks on it fall through to this
    // component and reach getTrackAt.
    caption.setInterceptsMouseClicks (false, false);

    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    previousButton.setTooltip ("Previous track");
    previousButton.onClick = [this] { selectTrack (selectedTrack - 1); };
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    nextButton.setTooltip ("Next track");
    nextButton.onClick = [this] { selectTrack (selectedTrack + 1); };

    addAndMakeVisible (caption);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    // setSize calls resized at once, so wheelArea and the header are laid out before the snapshot
    // arrives.
    setSize (720, 452);
    setSnapshot (std::move (snapshotToShow));
}

// Replaces the tracks and starts again at the first one with no hover. The caption is refreshed
// even when the version stays, since titles and key names are shown there but not in the frame.
void KeywiseMixTrajectoryComponent::setSnapshot (KeywiseMixShare::Snapshot snapshotToShow)
{
    // Frames and shapes are drawn from the tracks' keys and positions alone: a snapshot that only
    // differs elsewhere (the share page makes one for every keystroke in its title) keeps them.
    const auto drawnAlike = [] (const KeywiseMixShare::SnapshotTrack& a, const KeywiseMixShare::SnapshotTrack& b) {
        return a.position == b.position && a.startKey == b.startKey && a.endKey == b.endKey;
    };

    // The four-iterator form of std::equal also compares the lengths, so an added or removed track
    // raises the version too. While the version stays, the track indices held in kept markers
    // still fit the snapshot.
    if (! std::equal (snapshot.tracks.begin(), snapshot.tracks.end(), snapshotToShow.tracks.begin(), snapshotToShow.tracks.end(),
                      drawnAlike))
        ++snapshotVersion;

    snapshot = std::move (snapshotToShow);
    selectedTrack = 0;
    hoveredTrack = -1;
    updateTrackCaption();
    repaint();
}

// The index may lie out of range: the buttons pass selectedTrack plus or minus one, and the limit
// turns a step past either end into no change. The empty case must leave first, because the upper
// limit would be -1.
void KeywiseMixTrajectoryComponent::selectTrack (int index)
{
    if (snapshot.tracks.empty())
        return;

    index = juce::jlimit (0, (int) snapshot.tracks.size() - 1, index);

    if (index == selectedTrack)
        return;

    selectedTrack = index;
    updateTrackCaption();
    repaint();
}

// Called after each change of the snapshot or the selection, since it also decides whether the two
// buttons can step any further. It indexes the tracks with selectedTrack, which must therefore
// already be in range.
void KeywiseMixTrajectoryComponent::updateTrackCaption()
{
    if (snapshot.tracks.empty())
    {
        caption.setText ("No Mix tracks", juce::dontSendNotification);
        caption.setTooltip ({});
        previousButton.setEnabled (false);
        nextButton.setEnabled (false);
        return;
    }

    const auto& track = snapshot.tracks[(size_t) selectedTrack];
    const auto text = track.title + "  " + character (0x2022) + "  " + track.key;
    caption.setText (text, juce::dontSendNotification);
    caption.setTooltip (text);
    previousButton.setEnabled (selectedTrack > 0);
    nextButton.setEnabled (selectedTrack + 1 < (int) snapshot.tracks.size());
}

// The result is the ring number, 0 for the innermost and 5 for the outermost, or -1 for a mode
// without a ring. Radii and colours are both looked up by it, so the order of wheelModes settles
// both.
int KeywiseMixTrajectoryComponent::wheelIndexOf (int mode) noexcept
{
    for (int k = 0; k < 6; ++k)
        if (wheelModes[k] == mode)
            return k;

    return -1;
}

// The table is ordered by ring, not by mode value, so reordering wheelModes means reordering these
// colours as well. A mode without a ring gets the grey.
juce::Colour KeywiseMixTrajectoryComponent::modeWheelColour (int mode) noexcept
{
    static const juce::uint32 colours[6] { 0xFF2994D6, 0xFF20A889, 0xFF8DAA39, 0xFFE8A13A, 0xFFE16D5B, 0xFF8A6DD2 };
    const auto index = wheelIndexOf (mode);
    return juce::Colour (index >= 0 ? colours[index] : 0xFF808080);
}

// Keys that fail this get no marker, arc or end ring. It is the test to make before relying on
// keyPoint, which answers such a key with the wheel's centre.
bool KeywiseMixTrajectoryComponent::isOnWheel (const Re3Key& key) noexcept
{
    return key.root >= 0 && key.root <= 11 && wheelIndexOf (key.mode) >= 0;
}

// The centre of wheelArea after taking 40 units off each side and 13 off top and bottom. At the
// starting size of 720 by 452, wheelArea is 700 by 403 at (10, 39), which puts the centre at (360,
// 240.5).
juce::Point<float> KeywiseMixTrajectoryComponent::getWheelCentre() const noexcept
{
    return { (float) wheelArea.getX() + 40.0f + (float) juce::jmax (0, wheelArea.getWidth() - 80) / 2.0f,
             (float) wheelArea.getY() + 13.0f + (float) juce::jmax (0, wheelArea.getHeight() - 26) / 2.0f };
}

// The smaller inner side decides, so the wheel stays round and the rest of the 0.5 leaves room for
// the root names outside it. At 720 by 452 that is 0.42 * 377, about 158; a tiny component gives 0
// rather than a negative radius.
float KeywiseMixTrajectoryComponent::getOuterRadius() const noexcept
{
    return 0.42f * (float) juce::jmin (juce::jmax (0, wheelArea.getHeight() - 26), juce::jmax (0, wheelArea.getWidth() - 80));
}

float KeywiseMixTrajectoryComponent::getInnerRadius() const noexcept { return 0.34f * getOuterRadius(); }
// Six rings have five gaps between them. At the starting size the radii run from about 53.8 to
// 158.3, so the step is about 20.9.
float KeywiseMixTrajectoryComponent::getRingStep() const noexcept { return (getOuterRadius() - getInnerRadius()) / 5.0f; }

juce::Point<float> KeywiseMixTrajectoryComponent::keyPoint (const Re3Key& key) const
{
    const auto centre = getWheelCentre();

    if (! isOnWheel (key))
        return centre;

    const auto radius = getInnerRadius() + (float) wheelIndexOf (key.mode) * getRingStep();
    // getPointOnCircumference counts its angle clockwise from twelve o'clock while keyAngle counts
    // from the x axis, hence the quarter turn. Without it the markers would sit 90 degrees away
    // from the ends of the arcs, which use keyAngle with cos and sin directly.
    return centre.getPointOnCircumference (radius, keyAngle (key.root) + pi / 2.0f);
}

// Gives 25 points that run evenly in angle and radius from one key to the other, both ends
// included, or none when either key is off the wheel. Callers take an empty result as nothing to
// draw.
std::vector<juce::Point<float>> KeywiseMixTrajectoryComponent::buildTransitionPath (const Re3Key& from, const Re3Key& to) const
{
    std::vector<juce::Point<float>> points;

    if (! isOnWheel (from) || ! isOnWheel (to))
        return points;

    const auto i = wheelIndexOf (from.mode);
    const auto j = wheelIndexOf (to.mode);
    // The steps around the circle, brought to the shorter way round: from position 1 to position
    // 10 is 9, which becomes -3. Exactly half a turn keeps its sign, so such an arc and its
    // reverse turn in opposite directions.
    auto d = (getCirclePosition (to.root) - getCirclePosition (from.root)) % 12;
    if (d > 6)
        d -= 12;
    else if (d < -6)
        d += 12;

    const auto centre = getWheelCentre();
    const auto r0 = getInnerRadius();
    const auto s = getRingStep();
    const auto a0 = keyAngle (from.root);
    // Aeolian to Ionian crosses every ring: the bulge keeps the arc off the rings in between.
    const bool bulges = i == 5 && j == 0;

    points.reserve (25);
    for (int step = 0; step <= 24; ++step)
    {
        const auto t = (float) step / 24.0f;
        const auto angle = a0 + (float) d * (twoPi / 12.0f) * t;
        auto radius = r0 + (float) i * s + (float) (j - i) * s * t;
        // The sine is 0 at both ends and 1 halfway, so the arc still starts and ends on its key
        // points and is pushed out by at most three quarters of a ring step.
        if (bulges)
            radius += 0.75f * s * std::sin (pi * t);
        points.push_back ({ centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle) });
    }

    return points;
}

// Gives one marker for each track whose start key is on the wheel, in track order. A track may be
// left out, so a marker's place in the list is not its track index; use marker.track for that.
std::vector<KeywiseMixTrajectoryComponent::Marker> KeywiseMixTrajectoryComponent::layoutTrackMarkers() const
{
    std::vector<Marker> markers;
    const auto centre = getWheelCentre();
    // The totals are counted in a pass of their own because the spacing of the first marker of a
    // key already depends on how many will share it.
    std::map<std::pair<int, int>, int> totals, seen;

    for (const auto& track : snapshot.tracks)
        if (isOnWheel (track.startKey))
            ++totals[{ track.startKey.root, track.startKey.mode }];

    for (size_t index = 0; index < snapshot.tracks.size(); ++index)
    {
        const auto& key = snapshot.tracks[index].startKey;
        if (! isOnWheel (key))
            continue;

        Marker marker;
        marker.keyPoint = keyPoint (key);
        marker.position = marker.keyPoint;
        marker.track = (int) index;

        const auto total = totals[{ key.root, key.mode }];
        const auto before = seen[{ key.root, key.mode }]++;

        if (total >= 2)
        {
            // Up to eight markers share a ring around the key point; later ones go further out.
            const auto group = before / 8;
            // The last group may be smaller and spreads its own members evenly. With ten tracks in
            // one key the first eight stand 45 degrees apart at distance 24.8, and the other two
            // stand opposite each other at 18 + 11 = 29.
            const auto inRing = juce::jmin (total - 8 * group, 8);
            const auto toKey = marker.keyPoint - centre;
            // The first marker of a group stands a quarter turn from the direction that leads away
            // from the centre, so two tracks in one key lie to either side of it along their ring
            // rather than on the spoke.
            const auto angle = std::atan2 (toKey.y, toKey.x) + pi / 2.0f + (float) (before % 8) * twoPi / (float) inRing;
            const auto distance = 18.0f * (float) group + juce::jmax (3.1f * (float) inRing, 11.0f);
            marker.position = marker.keyPoint + juce::Point<float> (std::cos (angle), std::sin (angle)) * distance;
        }

        markers.push_back (marker);
    }

    return markers;
}

// Lays the markers out again only when the version or the size has changed. The reference stays
// good until then, so take it afresh after a new snapshot or a resize instead of keeping it.
const std::vector<KeywiseMixTrajectoryComponent::Marker>& KeywiseMixTrajectoryComponent::getMarkers() const
{
    if (markerVersion != snapshotVersion || markerWidth != getWidth() || markerHeight != getHeight())
    {
        markerLayout = layoutTrackMarkers();
        markerVersion = snapshotVersion;
        markerWidth = getWidth();
        markerHeight = getHeight();
    }

    return markerLayout;
}

// Looks first for a key point shared by several tracks, then for the nearest marker, and gives -1
// when neither is close. The answer depends on selectedTrack as well as on the point, so a click
// can change what the same spot gives next.
int KeywiseMixTrajectoryComponent::getTrackAt (juce::Point<float> point) const
{
    const auto& tracks = snapshot.tracks;

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        const auto& key = tracks[index].startKey;
        if (! isOnWheel (key) || keyPoint (key).getDistanceFrom (point) > 7.0f)
            continue;

        std::vector<int> sameKey;
        for (size_t other = 0; other < tracks.size(); ++other)
            if (tracks[other].startKey == key)
                sameKey.push_back ((int) other);

        // A key with a single track has its marker on the key point itself, so the search by
        // distance below finds it.
        if (sameKey.size() < 2)
            continue;

        // Repeated clicks on a shared key point step through its tracks in order and wrap round.
        // With tracks 2, 5 and 9 there, a selected 5 gives 9, a selected 9 gives 2, and a
        // selection in another key also starts at 2.
        const auto selected = std::find (sameKey.begin(), sameKey.end(), selectedTrack);
        if (selected == sameKey.end() || selected + 1 == sameKey.end())
            return sameKey.front();

        return *(selected + 1);
    }

    int nearest = -1;
    float nearestDistance = 12.0f;

    for (const auto& marker : getMarkers())
    {
        const auto distance = marker.position.getDistanceFrom (point);
        // The comparison is strict: a marker exactly 12 units away is missed, and of two equally
        // near markers the earlier one wins.
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = marker.track;
        }
    }

    return nearest;
}

// Each size is limited to 0 or more, so a component smaller than its margins gives empty areas
// instead of negative ones. At 720 by 452 the header is 26 high, the buttons are 29 wide at x 634
// and 663, and the caption gets 598 units.
void KeywiseMixTrajectoryComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    header = { 10, 10, juce::jmax (0, width - 20), juce::jlimit (0, 26, height - 20) };
    const auto remaining = juce::jmax (0, height - 20 - header.getHeight());
    const auto gap = juce::jmin (3, remaining);
    wheelArea = { 10, header.getBottom() + gap, juce::jmax (0, width - 20), juce::jmax (0, remaining - gap) };

    const auto buttonWidth = juce::jmin (29, juce::jmax (0, (width - 56) / 2));
    const auto rowY = height - 28;
    nextButton.setBounds (width - 28 - buttonWidth, rowY, buttonWidth, 24);
    previousButton.setBounds (nextButton.getX() - buttonWidth, rowY, buttonWidth, 24);
    caption.setBounds (28, rowY, juce::jmax (0, previousButton.getX() - 8 - 28), 24);
}

juce::Colour KeywiseMixTrajectoryComponent::labelColour() const
{
    return findColour (juce::Label::textColourId);
}

juce::Colour KeywiseMixTrajectoryComponent::backgroundColour() const
{
    return getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}

// A hovered track outranks the selected one, and -1 means that there is no track at all. Painting
// uses this value rather than selectedTrack.
int KeywiseMixTrajectoryComponent::getFocusTrack() const noexcept
{
    if (snapshot.tracks.empty())
        return -1;

    return hoveredTrack >= 0 ? hoveredTrack : selectedTrack;
}

// Names what a kept frame hangs on apart from its focus, which focusedFrameTrack tracks
// separately. The mode colours are constants and need no entry; any new colour or setting that the
// drawing reads belongs in here, or old frames would go on being shown.
KeywiseMixTrajectoryComponent::FrameKey KeywiseMixTrajectoryComponent::makeFrameKey() const
{
    return { getWidth(), getHeight(), snapshotVersion, labelColour().getARGB(), backgroundColour().getARGB(),
             manager.getDerivedColour (0).getARGB() };
}

namespace
{
// The markers' numbers, in which their kept fills are recorded.
juce::Colour numberColour() { return juce::Colour (0xFFFFFFFF).withAlpha ((juce::uint8) 0xF5); }

// Room for a stroke of the widest style with its arrowhead, and for a focused marker with its
// halo and its end-key ring.
constexpr float arcMargin = 12.0f;
// A focused marker is at most 8.5 + 2.5 = 11 units in radius and its halo adds 2, which makes 13;
// the last unit covers the soft edge. Enlarging the marker or halo means enlarging this.
constexpr float markerMargin = 14.0f;

juce::Rectangle<int> pointArea (juce::Point<float> point, float margin)
{
    return juce::Rectangle<float> (point.x - margin, point.y - margin, 2.0f * margin, 2.0f * margin).getSmallestIntegerContainer();
}

juce::Rectangle<int> unite (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    return a.isEmpty() ? b : b.isEmpty() ? a
                                         : a.getUnion (b);
}

// A null clip stands for drawing the whole frame, where no shape may be skipped.
bool touches (juce::Rectangle<int> area, const juce::RectangleList<int>* clip)
{
    return clip == nullptr || clip->intersectsRectangle (area);
}

bool touches (const juce::RectangleList<int>& area, const juce::RectangleList<int>* clip)
{
    // The two bounding boxes are compared first because that is one cheap test, while comparing
    // the lists goes through pairs of rectangles.
    return clip == nullptr || (clip->getBounds().intersects (area.getBounds()) && clip->intersects (area));
}
}

// Covers a path with small rectangles along it instead of one large box, which for a long arc
// would take in much of the wheel. They may overlap, as they are added without merging.
KeywiseMixTrajectoryComponent::Region KeywiseMixTrajectoryComponent::pathArea (const std::vector<juce::Point<float>>& points)
{
    Region area;

    // Each run takes four points and the next begins at its last one, so no segment between runs
    // is left uncovered. For 25 points the runs are 0 to 3, 3 to 6 and so on up to 21 to 24, eight
    // rectangles in all.
    for (size_t first = 0; first + 1 < points.size(); first += 3)
    {
        const auto end = juce::jmin (first + 4, points.size());
        area.addWithoutMerging (juce::Rectangle<float>::findAreaContainingPoints (points.data() + first, (int) (end - first))
                                    .expanded (arcMargin)
                                    .getSmallestIntegerContainer());
    }

    return area;
}

// Must cover every pixel that the focus changes, because redrawAround puts the old pixels back
// everywhere else. A new focused effect that reaches further has to be added here, or it would be
// cut off. A track of -1 gives an empty area.
KeywiseMixTrajectoryComponent::Region KeywiseMixTrajectoryComponent::getFocusArea (int focus) const
{
    const auto& tracks = snapshot.tracks;
    Region area;

    if (focus < 0 || focus >= (int) tracks.size())
        return area;

    // Only the focus track's own arcs, marker line, marker and end ring look different with focus.
    const auto& track = tracks[(size_t) focus];
    area.add (pathArea (buildTransitionPath (track.startKey, track.endKey)));

    if (focus > 0)
        area.add (pathArea (buildTransitionPath (tracks[(size_t) focus - 1].endKey, track.startKey)));

    if (isOnWheel (track.endKey))
        area.add (pointArea (keyPoint (track.endKey), markerMargin));

    for (const auto& marker : getMarkers())
        if (marker.track == focus)
            area.add (unite (pointArea (marker.position, markerMargin), pointArea (marker.keyPoint, markerMargin)));

    return area;
}

// Brings the kept frames up to date with the focus and copies the focused one out. Where a kept
// frame could not be copied exactly it draws straight into the given context, without recordings.
void KeywiseMixTrajectoryComponent::paint (juce::Graphics& g)
{
    const auto focus = getFocusTrack();

    // A cached frame is copied pixel for pixel, so only onto a context of one pixel per unit, and
    // only when the frame covers what lay below it.
    const bool cacheable = getWidth() > 0 && getHeight() > 0 && backgroundColour().isOpaque()
                           && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;

    if (! cacheable)
    {
        KeywiseMixTrajectoryCanvas canvas (g);
        paintFrame (canvas, focus, nullptr, false);
        return;
    }

    const auto key = makeFrameKey();

    if (! (key == frameKey) || ! focusedFrame.isValid())
    {
        // The first frame is drawn whole with its focus; the frame without focus is made from it
        // when the focus first moves.
        frameKey = key;
        // The software image type keeps the pixels in ordinary memory, which the canvas writes
        // into directly.
        focusedFrame = juce::Image (juce::Image::RGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
        juce::Graphics whole (focusedFrame);
        KeywiseMixTrajectoryCanvas canvas (whole, focusedFrame, focusedFrame.getBounds());
        paintFrame (canvas, focus, nullptr, true);
        focusedFrameTrack = focus;
        // This frame was made from the old key's pixels, so it has to go whenever the key changes.
        unfocusedFrame = {};
    }

    // When the focus moves from track 3 to 5, the first redraw takes the focus off 3 and the
    // second puts it on 5. A later move to 8 starts again from the unfocused frame and needs only
    // one redraw.
    if (focusedFrameTrack != focus)
    {
        if (! unfocusedFrame.isValid())
            unfocusedFrame = redrawAround (focusedFrame, focusedFrameTrack, -1);

        focusedFrame = redrawAround (unfocusedFrame, focus, focus);
        focusedFrameTrack = focus;
    }

    g.drawImageAt (focusedFrame, 0, 0);
}

// areaTrack says where to redraw and focus says what to draw there. They differ when a focus is
// taken off: the area is then the old track's and the focus is -1. The given frame is left as it
// is, since the result starts as a copy with pixels of its own.
juce::Image KeywiseMixTrajectoryComponent::redrawAround (const juce::Image& frame, int areaTrack, int focus)
{
    auto result = frame.createCopy();
    auto area = getFocusArea (areaTrack);
    area.clipTo (getLocalBounds());

    if (area.isEmpty())
        return result;

    // Drawn again from the bottom up inside the area, the frame there is what a full drawing with
    // this focus gives. The drawing is clipped to one rectangle a little larger than the area (a
    // clipped fill is exact only after its clip's first column, and a clip of many rectangles makes
    // every fill slow); around the area, where drawing that misses the area was skipped, the given
    // frame's pixels are put back. Outside the focus track's area both frames are the same.
    Region reach;
    for (const auto& rectangle : area)
        reach.add (rectangle.expanded (2));
    reach.clipTo (getLocalBounds());
    const auto box = reach.getBounds();

    {
        // The inner scope matters: the canvas plays its waiting fills when it ends, and that must
        // happen before the pixels around the area are put back below. The same box is given to
        // the context and to the canvas so that text and shapes are cut alike.
        juce::Graphics redraw (result);
        redraw.reduceClipRegion (box);
        KeywiseMixTrajectoryCanvas canvas (redraw, result, box);
        // The clip passed on is the list of rectangles, not their box, so shapes that only touch
        // the gaps between them are skipped. The gaps are then incomplete, which the copying below
        // makes good.
        paintFrame (canvas, focus, &reach, true);
    }

    // What is left is the two-unit border and the gaps inside the box, all of which must look as
    // they did before.
    Region outside (box);
    outside.subtract (area);
    const juce::Image::BitmapData source (frame, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination (result, juce::Image::BitmapData::readWrite);

    // Rows can be copied byte for byte because the result is a copy of the frame, with the same
    // size and pixel format.
    for (const auto& rectangle : outside)
        for (int y = rectangle.getY(); y < rectangle.getBottom(); ++y)
            std::memcpy (destination.getPixelPointer (rectangle.getX(), y), source.getPixelPointer (rectangle.getX(), y),
                         (size_t) (rectangle.getWidth() * source.pixelStride));

    return result;
}

// Draws the present state with the current focus and leaves the kept frames, arcs and recordings
// untouched.
void KeywiseMixTrajectoryComponent::paintUncached (juce::Graphics& g)
{
    KeywiseMixTrajectoryCanvas canvas (g);
    paintFrame (canvas, getFocusTrack(), nullptr, false);
}

// Paints from the bottom up, so the order of the calls is the order of the layers. Only the
// transitions and markers look at the clip; the background, legend and wheel are drawn in full and
// cut by the context's own clip.
void KeywiseMixTrajectoryComponent::paintFrame (KeywiseMixTrajectoryCanvas& canvas, int focus, const Region* clip, bool useOutlines)
{
    // This reference may be kept here, and likewise in the legend and the wheel, because no
    // recorded fill is asked for before the transitions. After a recorded fill the context must be
    // fetched again, so that the waiting fills are played first.
    auto& g = canvas.getGraphics();
    g.fillAll (backgroundColour());

    if (getWidth() - 18 > 18)
    {
        canvas.setColour (labelColour().withAlpha ((juce::uint8) 0x21));
        g.fillRect (18, header.getBottom(), getWidth() - 36, 1);
    }

    paintLegend (canvas);
    paintWheel (canvas);
    paintTransitionsAndMarkers (canvas, focus, clip, useOutlines);
}

void KeywiseMixTrajectoryComponent::paintLegend (KeywiseMixTrajectoryCanvas& canvas)
{
    auto& g = canvas.getGraphics();
    // Whole units, so a few may be left over on the right: 700 / 6 gives cells of 116. The name
    // takes the cell less 20 on either side, and the arrow takes its last 14, so the two stay 6
    // units apart.
    const auto cell = header.getWidth() / 6;
    const auto centreY = (float) header.getCentreY();

    for (int i = 0; i < 6; ++i)
    {
        const auto mode = wheelModes[i];
        const auto x = header.getX() + i * cell;
        canvas.setColour (modeWheelColour (mode));
        canvas.fillEllipse ((float) x + 7.0f, centreY - 4.0f, 8.0f, 8.0f);

        canvas.setColour (labelColour().withAlpha ((juce::uint8) 209));
        g.setFont (manager.getRegularFont (11.0f));
        g.drawFittedText (Re3Key (0, mode).getModeDisplayName(), { x + 20, header.getY(), juce::jmax (0, cell - 40), header.getHeight() },
                          juce::Justification::centredLeft, 1);

        if (i < 5)
        {
            const auto arrowWidth = juce::jmin (cell, 14);
            canvas.setColour (labelColour().withAlpha ((juce::uint8) 71));
            g.drawText (character (0x2192), x + cell - arrowWidth, header.getY(), arrowWidth, header.getHeight(),
                        juce::Justification::centred);
        }
    }

    canvas.setColour (labelColour().withAlpha ((juce::uint8) 115));
    // Stands at the right end of the row, where the last mode has no arrow of its own.
    g.drawText (character (0x21BB), header.getRight() - 7, header.getY(), 12, header.getHeight(), juce::Justification::centred);
}

void KeywiseMixTrajectoryComponent::paintWheel (KeywiseMixTrajectoryCanvas& canvas)
{
    auto& g = canvas.getGraphics();
    const auto centre = getWheelCentre();
    const auto outer = getOuterRadius();
    const auto inner = getInnerRadius();
    const auto step = getRingStep();

    for (int k = 0; k < 12; ++k)
    {
        const auto angle = (float) k * twoPi / 12.0f - pi / 2.0f;
        const juce::Point<float> direction (std::cos (angle), std::sin (angle));
        canvas.setColour (labelColour().withAlpha ((juce::uint8) 0x13));
        canvas.drawLine ({ centre + direction * (inner - 10.0f), centre + direction * (outer + 4.0f) }, 1.0f);

        canvas.setColour (labelColour().withAlpha ((juce::uint8) 0xB8));
        g.setFont (getEmbeddedBoldFont (manager.getRegularFont (11.0f)));
        const auto box = juce::Rectangle<float> (centre.x + (outer + 22.0f) * direction.x - 18.0f,
                                                 centre.y + (outer + 22.0f) * direction.y - 9.0f, 36.0f, 18.0f);
        // Each spoke goes up a fifth, seven semitones: the top one is root 3, then 10, then 5.
        // This order has to agree with the circle positions that keyAngle uses, or markers would
        // stand beside the wrong names.
        g.drawFittedText (getRootName ((3 + 7 * k) % 12), box.toNearestInt(), juce::Justification::centred, 1);
    }

    for (int k = 0; k < 6; ++k)
    {
        // The same radius as keyPoint gives for ring k, so markers and arc ends fall on the drawn
        // rings.
        const auto radius = inner + (float) k * step;
        const auto colour = modeWheelColour (wheelModes[k]);
        canvas.setColour (colour.withAlpha ((juce::uint8) 0x4C));
        canvas.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.0f);

        canvas.setColour (colour.withAlpha ((juce::uint8) 0x57));
        for (int spoke = 0; spoke < 12; ++spoke)
        {
            // Counted from twelve o'clock, so this needs no quarter turn to meet the spokes above,
            // whose cos and sin angles start at -pi/2.
            const auto dot = centre.getPointOnCircumference (radius, (float) spoke * twoPi / 12.0f);
            canvas.fillEllipse (dot.x - 2.0f, dot.y - 2.0f, 4.0f, 4.0f);
        }
    }

    canvas.setColour (labelColour().withAlpha ((juce::uint8) 0x70));
    g.setFont (getEmbeddedBoldFont (manager.getRegularFont (9.5f)));
    g.drawText ("MODE", juce::Rectangle<float> (centre.x - 34.0f, centre.y - 13.0f, 68.0f, 12.0f), juce::Justification::centred);
    g.setFont (manager.getRegularFont (8.5f));
    g.drawText ("IN  " + character (0x2192) + "  OUT", juce::Rectangle<float> (centre.x - 38.0f, centre.y + 1.0f, 76.0f, 12.0f),
                juce::Justification::centred);
}

juce::Path KeywiseMixTrajectoryComponent::transitionPath (const Re3Key& from, const Re3Key& to) const
{
    juce::Path path;
    const auto points = buildTransitionPath (from, to);

    if (points.empty())
        return path;

    path.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);

    return path;
}

// Gives the filled shape of the stroke, so that drawing the arc later is a plain fill. The widths
// 1.15 and 1.7 and the dashes of 5 with gaps of 4 must equal those of strokeTransition, or an arc
// would change between a cached and a direct drawing.
juce::Path KeywiseMixTrajectoryComponent::unfocusedOutline (const juce::Path& path, bool inside)
{
    // As strokeTransition makes it for an unfocused arc, on a context of one pixel per unit.
    juce::Path outline;

    if (path.isEmpty())
        return outline;

    const juce::PathStrokeType stroke (inside ? 1.15f : 1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (inside)
    {
        const float dashes[] { 5.0f, 4.0f };
        stroke.createDashedStroke (outline, path, dashes, 2);
    }
    else
    {
        stroke.createStrokedPath (outline, path, {}, 1.0f);
    }

    return outline;
}

namespace
{
// The kinds of shape kept by their coordinates.
enum ShapeKind
{
    ellipseShapeKind,
    ellipseOutlineShapeKind,
    lineShapeKind
};

// Turns a stored key back into its path: the kind first, then four coordinates, then the
// thickness. A line reads the four as its two end points, an ellipse as position and size, and a
// filled ellipse ignores the thickness. The kinds are small whole numbers, which a float holds
// exactly.
juce::Path makeShape (const std::array<float, 6>& key)
{
    switch ((int) key[0])
    {
        case ellipseOutlineShapeKind: return KeywiseMixTrajectoryCanvas::ellipseOutlineShape (key[1], key[2], key[3], key[4], key[5]);
        case lineShapeKind: return KeywiseMixTrajectoryCanvas::lineShape ({ key[1], key[2], key[3], key[4] }, key[5]);
        case ellipseShapeKind:
        default: return KeywiseMixTrajectoryCanvas::ellipseShape (key[1], key[2], key[3], key[4]);
    }
}

// A kept fill; none where the layout has no such shape.
void fillKept (KeywiseMixTrajectoryCanvas& canvas, const std::shared_ptr<const KeywiseMixTrajectoryCanvas::RecordedFill>& kept)
{
    if (kept != nullptr)
        canvas.fillRecorded (*kept);
}
}

// Multiplying before each value is mixed in makes the order count, so an arc and its reverse,
// which hold the same numbers in another order, do not fall together as they would in a plain sum.
size_t KeywiseMixTrajectoryComponent::KeyHash::operator() (const std::array<int, 5>& key) const noexcept
{
    size_t hash = 0;
    for (const auto value : key)
        hash = hash * 1000003u ^ std::hash<int>() (value);
    return hash;
}

size_t KeywiseMixTrajectoryComponent::KeyHash::operator() (const std::array<float, 6>& key) const noexcept
{
    size_t hash = 0;
    for (const auto value : key)
    {
        // Equal keys hash alike: -0 equals 0.
        juce::uint32 bits = 0;
        // Copying the bytes is the allowed way to read a float's bits; reading it through a
        // pointer to an integer would break the language's aliasing rules.
        if (value != 0.0f)
            std::memcpy (&bits, &value, sizeof (bits));
        hash = hash * 1000003u ^ bits;
    }
    return hash;
}

// Makes the recordings for the present layout in two stages: this thread lays everything out and
// finds what can be kept, then the workers fill in the new shapes. It must run before insideArcs,
// incomingArcs or markerShapes are read.
void KeywiseMixTrajectoryComponent::updateLayoutShapes()
{
    // The colours are no part of this test: arcs and ellipses are recorded without one, and the
    // numbers' colour is a constant. A change of theme makes new frames from the same recordings.
    if (outlineVersion == snapshotVersion && outlineWidth == getWidth() && outlineHeight == getHeight())
        return;

    // Shapes made for another size are of no use; those of this size are taken over while the new
    // layout uses them, and the rest are let go.
    // A glyph's table hangs on its font alone, so the numbers' tables outlive any layout.
    auto keptGlyphs = std::move (shapeStore.glyphTables);
    ShapeStore previous;
    if (outlineWidth == getWidth() && outlineHeight == getHeight())
        previous = std::move (shapeStore);

    ShapeStore store;
    store.glyphTables = std::move (keptGlyphs);
    // Room for the most a layout can need, so the maps do not rehash as they fill: two arcs a
    // track, one number, and six shapes, which are line, hub fill, hub ring, halo, disc and end
    // ring.
    store.arcs.reserve (2 * snapshot.tracks.size());
    store.shapes.reserve (6 * snapshot.tracks.size());
    store.numbers.reserve (snapshot.tracks.size());
    const auto frame = getLocalBounds();

    // Looks in the new store first, as several tracks may share a shape, then moves the entry over
    // from the old store without copying it. The end of the new store means that the shape has to
    // be made. What stays in the old store is freed when this function ends.
    auto takeOver = [] (auto& fresh, auto& old, const auto& key) -> decltype (fresh.find (key)) {
        if (const auto found = fresh.find (key); found != fresh.end())
            return found;

        if (const auto found = old.find (key); found != old.end())
            return fresh.insert (old.extract (found)).position;

        return fresh.end();
    };

    // New shapes are put in place empty and made after the layout, all together: outlines, tables
    // and recordings are each the shape's own, so any thread can make them.
    struct NewArc
    {
        // A plain pointer is enough, because the store owns the shape and outlives the work below.
        ArcShape* shape;
        Re3Key from, to;
        bool inside;
    };

    struct NewShape
    {
        KeywiseMixTrajectoryCanvas::RecordedFill* fill;
        ShapeKey key;
    };

    std::vector<NewArc> newArcs;
    std::vector<NewShape> newShapes;
    std::vector<NumberShape*> newNumbers;

    auto arc = [&] (const Re3Key& from, const Re3Key& to, bool inside) -> std::shared_ptr<const ArcShape> {
        // The last number tells a dashed arc from a solid one between the same keys, since their
        // outlines differ.
        const ArcKey key { from.root, from.mode, to.root, to.mode, inside ? 1 : 0 };
        if (const auto found = takeOver (store.arcs, previous.arcs, key); found != store.arcs.end())
            return found->second;

        std::shared_ptr<ArcShape> made;
        const auto points = buildTransitionPath (from, to);

        if (! points.empty())
        {
            made = std::make_shared<ArcShape>();
            made->area = pathArea (points);
            newArcs.push_back ({ made.get(), from, to, inside });
        }

        // Stored even when null, so that a pair of keys with no arc is found at the next request
        // instead of being worked out again.
        store.arcs.emplace (key, made);
        return made;
    };

    auto shape = [&] (ShapeKind kind, float a, float b, float c, float d, float e = 0.0f) -> ShapeFill {
        const ShapeKey key { (float) kind, a, b, c, d, e };
        if (const auto found = takeOver (store.shapes, previous.shapes, key); found != store.shapes.end())
            return found->second;

        auto made = std::make_shared<KeywiseMixTrajectoryCanvas::RecordedFill>();
        // The address is taken before the pointer is moved into the store on the next line; the
        // shape itself does not move.
        newShapes.push_back ({ made.get(), key });
        return store.shapes.emplace (key, std::move (made)).first->second;
    };

    const auto& tracks = snapshot.tracks;
    insideArcs.assign (tracks.size(), {});
    incomingArcs.assign (tracks.size(), {});

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];

        // These two conditions are the ones paintTransitionsAndMarkers draws by. If they drift
        // apart, an arc asked for there is null here and quietly goes missing.
        if (track.startKey.isValid() && track.endKey.isValid() && track.startKey != track.endKey)
            insideArcs[i] = arc (track.startKey, track.endKey, true);

        if (i > 0 && tracks[i - 1].endKey.isValid() && track.startKey.isValid())
            incomingArcs[i] = arc (tracks[i - 1].endKey, track.startKey, false);
    }

    // The unfocused marker shapes, with the coordinates paintMarker and the hub drawing use.
    const auto& laidOut = getMarkers();
    const auto numberFont = getEmbeddedBoldFont (manager.getRegularFont (8.5f));
    // The unfocused radius, as in paintMarker. At the starting size 0.48 * 20.9 is about 10, which
    // the limit brings down to 8.5.
    const auto q = juce::jlimit (6.5f, 8.5f, 0.48f * getRingStep());
    std::set<std::pair<int, int>> hubKeys;
    markerShapes.assign (laidOut.size(), {});

    for (size_t m = 0; m < laidOut.size(); ++m)
    {
        const auto& marker = laidOut[m];
        const auto& track = tracks[(size_t) marker.track];
        auto& shapes = markerShapes[m];
        const auto p = marker.position;
        const auto k = marker.keyPoint;

        // A marker alone in its key stands on the key point and needs no line or hub, while shared
        // ones are at least 11 units away.
        if (p.getDistanceFrom (k) >= 0.5f)
        {
            shapes.line = shape (lineShapeKind, k.x, k.y, p.x, p.y, 1.0f);

            // The hub belongs to the first displaced marker of a key. The painting loop walks the
            // markers in the same order and picks the same one, so it finds the fills where they
            // are put here.
            if (hubKeys.insert ({ track.startKey.root, track.startKey.mode }).second)
            {
                shapes.hubFill = shape (ellipseShapeKind, k.x - 5.0f, k.y - 5.0f, 10.0f, 10.0f);
                shapes.hubRing = shape (ellipseOutlineShapeKind, k.x - 4.0f, k.y - 4.0f, 8.0f, 8.0f, 1.4f);
            }
        }

        shapes.halo = shape (ellipseShapeKind, p.x - q - 2.0f, p.y - q - 2.0f, 2.0f * q + 4.0f, 2.0f * q + 4.0f);
        shapes.disc = shape (ellipseShapeKind, p.x - q, p.y - q, 2.0f * q, 2.0f * q);

        if (isOnWheel (track.endKey) && track.endKey != track.startKey)
        {
            const auto end = keyPoint (track.endKey);
            shapes.endRing = shape (ellipseOutlineShapeKind, end.x - 3.5f, end.y - 3.5f, 7.0f, 7.0f, 1.3f);
        }

        // Laid out as drawText lays out a line of text in a box, once rather than for every frame.
        const auto area = numberArea (marker, false);
        // The number's box is part of the key, so a recording is used again only for the same
        // position number at exactly the same place.
        const NumberKey numberKey { track.position, area.getX(), area.getY(), area.getWidth(), area.getHeight() };

        if (const auto found = takeOver (store.numbers, previous.numbers, numberKey); found != store.numbers.end())
        {
            shapes.number = found->second;
        }
        else
        {
            auto number = std::make_shared<NumberShape>();
            const auto box = area.toFloat();
            auto& glyphs = number->glyphs;
            glyphs.addCurtailedLineOfText (numberFont, juce::String (track.position), 0.0f, 0.0f, box.getWidth(), false);
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                  juce::Justification::centred);
            // Placing may add glyph tables, so it stays on this thread and ends before the workers
            // start to read them.
            number->placed = store.glyphTables.place (glyphs);
            newNumbers.push_back (number.get());
            shapes.number = number;
            store.numbers.emplace (numberKey, std::move (number));
        }
    }

    // In runs of shapes, so that handing them out costs little beside making them. The glyph tables
    // the numbers are placed from are all made above, on this thread.
    constexpr size_t run = 32;
    // Rounds up, so a part-filled run counts: 70 arcs make three runs of 32, 32 and 6, and no arcs
    // make none.
    const auto runsOf = [] (size_t count) { return (count + run - 1) / run; };
    const auto arcRuns = runsOf (newArcs.size()), shapeRuns = runsOf (newShapes.size()), numberRuns = runsOf (newNumbers.size());
    const auto& glyphTables = store.glyphTables;

    // One index counts through the arc runs, then the shape runs, then the number runs. With 3 arc
    // and 5 shape runs, index 6 is shape run 3, items 96 to 127, and index 9 is number run 1. Each
    // call writes only its own items, so no lock is needed. The work refers to local variables
    // here, so this relies on run returning only once every call has ended.
    KeywiseTrajectoryWorkers::getInstance().run ((int) (arcRuns + shapeRuns + numberRuns), [&] (int index) {
        auto part = (size_t) index;

        if (part < arcRuns)
        {
            for (auto i = part * run; i < juce::jmin ((part + 1) * run, newArcs.size()); ++i)
            {
                auto& made = newArcs[i];
                // The order matters: the recording is made from the outline that this line has
                // just stored.
                made.shape->outline = unfocusedOutline (transitionPath (made.from, made.to), made.inside);
                made.shape->fill.record (made.shape->outline, frame);
            }

            return;
        }

        if ((part -= arcRuns) < shapeRuns)
        {
            for (auto i = part * run; i < juce::jmin ((part + 1) * run, newShapes.size()); ++i)
                newShapes[i].fill->record (makeShape (newShapes[i].key), frame);

            return;
        }

        part -= shapeRuns;
        for (auto i = part * run; i < juce::jmin ((part + 1) * run, newNumbers.size()); ++i)
            newNumbers[i]->fill.recordGlyphs (newNumbers[i]->placed, glyphTables, numberColour(), frame);
    });

    // Stored only once every recording is complete, with the version and size after it, so that
    // the early return above stands for finished shapes.
    shapeStore = std::move (store);
    outlineVersion = snapshotVersion;
    outlineWidth = getWidth();
    outlineHeight = getHeight();
}

// Sets the colour and leaves it set, which paintTransition uses for the arrowhead. The unfocused
// opacities 0.3 and 0.42 appear again where paintTransitionsAndMarkers plays kept arcs, and must
// be the same there.
void KeywiseMixTrajectoryComponent::strokeTransition (KeywiseMixTrajectoryCanvas& canvas, const juce::Path& path, juce::Colour colour,
                                                      bool focused, bool inside)
{
    if (path.isEmpty())
        return;

    const auto alpha = inside ? (focused ? 0.94f : 0.3f) : (focused ? 0.94f : 0.42f);
    const auto thickness = inside ? (focused ? 2.4f : 1.15f) : (focused ? 3.4f : 1.7f);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    canvas.setColour (colour.withAlpha (alpha));

    if (inside)
    {
        const float dashes[] { 5.0f, 4.0f };
        juce::Path dashed;
        // strokePath knows no dashes, so the dashes are made into an outline first and then filled
        // like any other shape.
        stroke.createDashedStroke (dashed, path, dashes, 2);
        canvas.fillPath (dashed);
    }
    else
    {
        canvas.strokePath (path, stroke);
    }
}

void KeywiseMixTrajectoryComponent::paintTransition (KeywiseMixTrajectoryCanvas& canvas, const Re3Key& from, const Re3Key& to, bool focused, bool inside,
                                                     const Region* clip)
{
    const auto points = buildTransitionPath (from, to);
    if (points.empty() || ! touches (pathArea (points), clip))
        return;

    // An arc within a track takes the colour of the mode it ends in; an arc between two tracks
    // takes the manager's colour.
    strokeTransition (canvas, transitionPath (from, to), inside ? modeWheelColour (to.mode) : manager.getDerivedColour (0), focused, inside);

    if (focused && ! inside)
    {
        const auto end = points.back();
        // There are always 25 points when there are any, so the last but one exists. The last
        // segment gives the arrowhead its direction, as the arc is curved and its ends alone would
        // point elsewhere.
        const auto before = points[points.size() - 2];
        const auto b = std::atan2 (end.y - before.y, end.x - before.x);
        juce::Path head;
        // The tip lies on the key point and the two other corners 9 units back, about 31 degrees
        // to either side. That stays within arcMargin, which the redrawn area counts on.
        head.addTriangle (end, end - juce::Point<float> (std::cos (b - 0.55f), std::sin (b - 0.55f)) * 9.0f,
                          end - juce::Point<float> (std::cos (b + 0.55f), std::sin (b + 0.55f)) * 9.0f);
        canvas.fillPath (head);
    }
}

// The recorded numbers and the directly drawn ones both take their box from here, rounded to whole
// units alike, so they land on the same pixels.
juce::Rectangle<int> KeywiseMixTrajectoryComponent::numberArea (const Marker& marker, bool focused) const
{
    const auto q = juce::jlimit (6.5f, 8.5f, 0.48f * getRingStep()) + (focused ? 2.5f : 0.0f);
    const auto p = marker.position;
    return juce::Rectangle<float> (p.x - q, p.y - q, 2.0f * q, 2.0f * q).toNearestInt();
}

// Works in three ways: with kept fills it plays recordings; with shapes alone it draws the disc
// afresh but uses the kept glyph layout; with neither it draws and lays out everything itself. The
// focused marker goes the last way, since the kept shapes have the unfocused size.
void KeywiseMixTrajectoryComponent::paintMarker (KeywiseMixTrajectoryCanvas& canvas, const Marker& marker, bool focused, const juce::Font& numberFont,
                                                 const MarkerShapes* shapes, bool useKeptFills)
{
    const auto& track = snapshot.tracks[(size_t) marker.track];
    const auto q = juce::jlimit (6.5f, 8.5f, 0.48f * getRingStep()) + (focused ? 2.5f : 0.0f);
    const auto p = marker.position;
    const auto keptFills = useKeptFills && shapes != nullptr;

    canvas.setColour (backgroundColour().withAlpha ((juce::uint8) 0xEB));
    if (keptFills)
        fillKept (canvas, shapes->halo);
    else
        canvas.fillEllipse (p.x - q - 2.0f, p.y - q - 2.0f, 2.0f * q + 4.0f, 2.0f * q + 4.0f);

    canvas.setColour (modeWheelColour (track.startKey.mode));
    if (keptFills)
        fillKept (canvas, shapes->disc);
    else
        canvas.fillEllipse (p.x - q, p.y - q, 2.0f * q, 2.0f * q);

    // The recorded glyphs depend on the colour they were recorded for, so this has to be the
    // colour given to recordGlyphs.
    canvas.setColour (numberColour());

    if (keptFills && shapes->number != nullptr)
    {
        canvas.fillRecorded (shapes->number->fill);
    }
    else
    {
        auto& g = canvas.getGraphics(); // after the fills above
        g.setFont (numberFont);

        if (shapes != nullptr && shapes->number != nullptr)
            shapes->number->glyphs.draw (g);
        else
            g.drawText (juce::String (track.position), numberArea (marker, focused), juce::Justification::centred);
    }

    // The ring lies at the end key, not beside the marker, so painting one marker can touch two
    // distant places. Areas tested against a clip must take in both.
    if (isOnWheel (track.endKey) && track.endKey != track.startKey)
    {
        const auto end = keyPoint (track.endKey);
        canvas.setColour (modeWheelColour (track.endKey.mode).withAlpha (focused ? 0.95f : 0.64f));

        if (keptFills)
            fillKept (canvas, shapes->endRing);
        else
            canvas.drawEllipse (end.x - 3.5f, end.y - 3.5f, 7.0f, 7.0f, focused ? 2.0f : 1.3f);
    }
}

// Draws all arcs, then the lines and hubs, then the markers, so that numbers are not covered by
// arcs. With useOutlines the kept shapes are brought up to date first; without it everything is
// worked out on the spot.
void KeywiseMixTrajectoryComponent::paintTransitionsAndMarkers (KeywiseMixTrajectoryCanvas& canvas, int focus, const Region* clip,
                                                                bool useOutlines)
{
    const auto& tracks = snapshot.tracks;
    if (tracks.empty())
        return;

    if (useOutlines)
        updateLayoutShapes();

    // The kept fills were recorded for a whole frame of this size; within a clip they are played
    // cut to it, which leaves each pixel there as the whole frame has it.
    const bool useKeptFills = useOutlines && canvas.drawsIntoFrame() && canvas.getFrameBounds() == getLocalBounds();

    // Draws an arc without focus. It skips a null one, which stands for keys off the wheel, and
    // one whose rectangles all miss the clip.
    auto fillArc = [&canvas, clip, useKeptFills] (const std::shared_ptr<const ArcShape>& arc, juce::Colour colour, float alpha) {
        if (arc == nullptr || arc->outline.isEmpty() || ! touches (arc->area, clip))
            return;

        canvas.setColour (colour.withAlpha (alpha));

        if (! useKeptFills)
            canvas.fillPath (arc->outline);
        else
            canvas.fillRecorded (arc->fill);
    };

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const bool focused = (int) i == focus;

        if (track.startKey.isValid() && track.endKey.isValid() && track.startKey != track.endKey)
        {
            // The focused arc is wider and stronger than the kept outline, so it is made anew each
            // time, still in its place among the others.
            if (useOutlines && ! focused)
                fillArc (insideArcs[i], modeWheelColour (track.endKey.mode), 0.3f);
            else
                paintTransition (canvas, track.startKey, track.endKey, focused, true, clip);
        }

        if (i > 0 && tracks[i - 1].endKey.isValid() && track.startKey.isValid())
        {
            if (useOutlines && ! focused)
                fillArc (incomingArcs[i], manager.getDerivedColour (0), 0.42f);
            else
                paintTransition (canvas, tracks[i - 1].endKey, track.startKey, focused, false, clip);
        }
    }

    // The kept marker shapes were made from this same list in the same order, so one index serves
    // both.
    const auto& markers = getMarkers();
    std::set<std::pair<int, int>> hubKeys;

    for (size_t m = 0; m < markers.size(); ++m)
    {
        const auto& marker = markers[m];
        if (marker.position.getDistanceFrom (marker.keyPoint) < 0.5f)
            continue;

        // Markers share a key point exactly when they share a key, so the first of a key has the hub.
        const auto& key = tracks[(size_t) marker.track].startKey;
        // The key is noted before the clip test below. Otherwise the first marker of a key would
        // depend on the clip, and a later marker without hub fills could be taken for it.
        const bool earlier = ! hubKeys.insert ({ key.root, key.mode }).second;

        // Six units cover the hub, whose radius is 5, and two cover the far end of the line; the
        // marker itself has its own test further down.
        if (! touches (unite (pointArea (marker.keyPoint, 6.0f), pointArea (marker.position, 2.0f)), clip))
            continue;

        const bool focused = marker.track == focus;
        const auto colour = modeWheelColour (key.mode);
        canvas.setColour (colour.withAlpha (focused ? 0.64f : 0.28f));

        if (useKeptFills && ! focused)
            fillKept (canvas, markerShapes[m].line);
        else
            canvas.drawLine ({ marker.keyPoint, marker.position }, focused ? 1.5f : 1.0f);

        if (! earlier)
        {
            const auto k = marker.keyPoint;
            canvas.setColour (backgroundColour().withAlpha ((juce::uint8) 0xF0));

            if (useKeptFills)
                fillKept (canvas, markerShapes[m].hubFill);
            else
                canvas.fillEllipse (k.x - 5.0f, k.y - 5.0f, 10.0f, 10.0f);

            canvas.setColour (colour.withAlpha ((juce::uint8) 0xD1));

            if (useKeptFills)
                fillKept (canvas, markerShapes[m].hubRing);
            else
                canvas.drawEllipse (k.x - 4.0f, k.y - 4.0f, 8.0f, 8.0f, 1.4f);
        }
    }

    // One font for every number: making it for each of a thousand markers costs more than drawing them.
    const auto numberFont = getEmbeddedBoldFont (manager.getRegularFont (8.5f));
    const Marker* focusMarker = nullptr;
    for (size_t m = 0; m < markers.size(); ++m)
    {
        const auto& marker = markers[m];

        if (marker.track == focus)
        {
            // Held back and painted after the loop, so that no neighbouring marker covers it.
            focusMarker = &marker;
            continue;
        }

        const auto& endKey = tracks[(size_t) marker.track].endKey;
        // One rectangle around both the marker and its end ring may be larger than needed. That
        // costs at most a marker drawn in vain, whose pixels outside the area are put back
        // afterwards.
        auto area = pointArea (marker.position, markerMargin);
        if (isOnWheel (endKey))
            area = unite (area, pointArea (keyPoint (endKey), markerMargin));

        if (touches (area, clip))
            paintMarker (canvas, marker, false, numberFont, useOutlines ? &markerShapes[m] : nullptr, useKeptFills);
    }

    if (focusMarker != nullptr)
        paintMarker (canvas, *focusMarker, true, getEmbeddedBoldFont (manager.getRegularFont (10.0f)), nullptr, false);
}

// A click that hits nothing keeps the selection and the hover as they are.
void KeywiseMixTrajectoryComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto index = getTrackAt (event.position);
    if (index < 0)
        return;

    // The hover is moved along with the selection because it outranks it; an older hover would
    // otherwise keep the focus away from the clicked track.
    hoveredTrack = index;
    selectTrack (index);
    repaint();
}

void KeywiseMixTrajectoryComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto index = getTrackAt (event.position);
    // Most moves stay over the same track or over none, and leaving here spares them a repaint.
    if (index == hoveredTrack)
        return;

    hoveredTrack = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (wheelArea.expanded (20));
}

// With the hover gone, the focus falls back to the selected track, so the wheel has to be painted
// again.
void KeywiseMixTrajectoryComponent::mouseExit (const juce::MouseEvent&)
{
    hoveredTrack = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint (wheelArea.expanded (20));
}
