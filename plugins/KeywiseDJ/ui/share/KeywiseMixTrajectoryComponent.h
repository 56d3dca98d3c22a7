#pragma once

// The key path of a Mix on a wheel: twelve roots around the circle of fifths, six mode rings, one
// marker per track at its key and the transitions as spiral arcs. It draws a share snapshot, so it
// shows exactly what a shared Mix holds; Previous, Next and clicks on markers step through tracks.

#include "KeywiseMixShare.h"
#include "KeywiseMixTrajectoryCanvas.h"
#include "KeywiseTextButton.h"
#include "PluginLookAndFeelManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <unordered_map>

class KeywiseMixTrajectoryComponent : public juce::Component
{
public:
    KeywiseMixTrajectoryComponent (KeywiseMixShare::Snapshot snapshotToShow, PluginLookAndFeelManager& manager);

    void setSnapshot (KeywiseMixShare::Snapshot snapshotToShow);
    void selectTrack (int index);

    const KeywiseMixShare::Snapshot& getSnapshot() const noexcept { return snapshot; }
    int getSelectedTrack() const noexcept { return selectedTrack; }
    int getHoveredTrack() const noexcept { return hoveredTrack; }
    const juce::Label& getCaption() const noexcept { return caption; }
    const juce::Button& getPreviousButton() const noexcept { return previousButton; }
    const juce::Button& getNextButton() const noexcept { return nextButton; }

    /** The track whose key point or marker lies at the point, or -1; clicks on a shared key point
        cycle through its tracks from the one after the selected. */
    int getTrackAt (juce::Point<float> point) const;

    /** The wheel index of a mode (Ionian 0 .. Aeolian 5), -1 for Locrian or none. */
    static int wheelIndexOf (int mode) noexcept;
    static juce::Colour modeWheelColour (int mode) noexcept;

    /** The 25 points of the arc from one key to another; empty when either is off the wheel. */
    std::vector<juce::Point<float>> buildTransitionPath (const Re3Key& from, const Re3Key& to) const;

    /** The key's point on the wheel; the centre for a key off it. */
    juce::Point<float> keyPoint (const Re3Key& key) const;

    /** The wheel's inner radius and ring step. */
    float getInnerRadius() const noexcept;
    float getRingStep() const noexcept;
    juce::Point<float> getWheelCentre() const noexcept;

    void paint (juce::Graphics& g) override;

    /** Draws the frame straight into the context, as paint does where a cached frame cannot be
        copied pixel for pixel (a scaled context, a see-through background). */
    void paintUncached (juce::Graphics& g);
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

private:
    struct Marker
    {
        juce::Point<float> keyPoint;
        juce::Point<float> position;
        int track = -1;
    };

    void updateTrackCaption();
    std::vector<Marker> layoutTrackMarkers() const;
    // The layout above, made again only for a new snapshot or size (hit tests run on every move).
    const std::vector<Marker>& getMarkers() const;
    float getOuterRadius() const noexcept;
    static bool isOnWheel (const Re3Key& key) noexcept;

    // What a frame depends on besides the focus; a cached frame is drawn again only while it holds.
    struct FrameKey
    {
        int width = 0, height = 0, snapshotVersion = -1;
        juce::uint32 label = 0, background = 0, accent = 0;

        bool operator== (const FrameKey& other) const
        {
            return width == other.width && height == other.height && snapshotVersion == other.snapshotVersion
                   && label == other.label && background == other.background && accent == other.accent;
        }
    };

    using Region = juce::RectangleList<int>;

    int getFocusTrack() const noexcept;
    FrameKey makeFrameKey() const;
    Region getFocusArea (int focus) const;
    // A copy of the frame drawn again with the focus where the area track's focus makes a difference.
    juce::Image redrawAround (const juce::Image& frame, int areaTrack, int focus);
    // What an arc covers with the widest stroke and an arrowhead: a box around every few segments.
    static Region pathArea (const std::vector<juce::Point<float>>& points);

    // Everything but the child components, for the focus track (-1 none); drawing that lies wholly
    // outside the clip, when one is given, is skipped.
    // With useOutlines the unfocused arcs are filled from their outlines kept for the layout (only
    // for a context of one pixel per unit, where stroking gives the same outline).
    void paintFrame (KeywiseMixTrajectoryCanvas& canvas, int focus, const Region* clip, bool useOutlines);
    void paintLegend (KeywiseMixTrajectoryCanvas& canvas);
    void paintWheel (KeywiseMixTrajectoryCanvas& canvas);
    void paintTransitionsAndMarkers (KeywiseMixTrajectoryCanvas& canvas, int focus, const Region* clip, bool useOutlines);
    void updateLayoutShapes();
    struct MarkerShapes;
    // The number is drawn from its arrangement when shapes are given (as drawText would lay it
    // out), and the shapes and the number from their kept fills when useKeptFills is set.
    void paintMarker (KeywiseMixTrajectoryCanvas& canvas, const Marker& marker, bool focused, const juce::Font& numberFont,
                      const MarkerShapes* shapes, bool useKeptFills);
    juce::Rectangle<int> numberArea (const Marker& marker, bool focused) const;
    void paintTransition (KeywiseMixTrajectoryCanvas& canvas, const Re3Key& from, const Re3Key& to, bool focused, bool inside,
                          const Region* clip);
    juce::Path transitionPath (const Re3Key& from, const Re3Key& to) const;
    static void strokeTransition (KeywiseMixTrajectoryCanvas& canvas, const juce::Path& path, juce::Colour colour, bool focused, bool inside);
    static juce::Path unfocusedOutline (const juce::Path& path, bool inside);

    juce::Colour labelColour() const;
    juce::Colour backgroundColour() const;

    KeywiseMixShare::Snapshot snapshot;
    int snapshotVersion = 0; // counts snapshots that draw differently
    PluginLookAndFeelManager& manager;

    // The frame last shown and the frame without any focus: a new focus redraws the second only
    // where the focus track's arcs and marker lie. Thousands of arcs take longer to draw than a
    // frame may.
    FrameKey frameKey;
    juce::Image unfocusedFrame, focusedFrame;
    int focusedFrameTrack = -2;

    // The unfocused shapes of the layout (snapshot version and size): each track's arcs (inside it,
    // and into it from the previous track) as filled outlines with the area each covers, each
    // marker's number as laid out, and every unfocused shape as its fill recorded for a whole frame
    // (empty where the shape misses the frame). Shapes are kept by what they are (an arc's keys, an
    // ellipse's place) while the size holds, so a new snapshot makes only the shapes the last one
    // lacked: an edited Mix keeps most of its keys and transitions. The shapes a layout lacks are
    // made together, on the frame's worker threads.
    using ShapeFill = std::shared_ptr<const KeywiseMixTrajectoryCanvas::RecordedFill>;

    struct ArcShape
    {
        juce::Path outline;
        Region area;
        KeywiseMixTrajectoryCanvas::RecordedFill fill;
    };

    struct NumberShape
    {
        juce::GlyphArrangement glyphs;
        std::vector<KeywiseMixTrajectoryCanvas::PlacedGlyph> placed;
        KeywiseMixTrajectoryCanvas::RecordedFill fill; // in the numbers' colour
    };

    struct MarkerShapes
    {
        ShapeFill line, hubFill, hubRing, halo, disc, endRing;
        std::shared_ptr<const NumberShape> number;
    };

    using ArcKey = std::array<int, 5>;     // from root and mode, to root and mode, inside
    using ShapeKey = std::array<float, 6>; // kind and the coordinates it is drawn with
    using NumberKey = std::array<int, 5>;  // position and area

    struct KeyHash
    {
        size_t operator() (const std::array<int, 5>& key) const noexcept;
        size_t operator() (const std::array<float, 6>& key) const noexcept;
    };

    struct ShapeStore
    {
        std::unordered_map<ArcKey, std::shared_ptr<const ArcShape>, KeyHash> arcs;
        std::unordered_map<ShapeKey, ShapeFill, KeyHash> shapes;
        std::unordered_map<NumberKey, std::shared_ptr<const NumberShape>, KeyHash> numbers;
        KeywiseMixTrajectoryCanvas::GlyphTables glyphTables; // of the numbers' font
    };

    std::vector<std::shared_ptr<const ArcShape>> insideArcs, incomingArcs; // by track, null for none
    std::vector<MarkerShapes> markerShapes;                                // by marker
    ShapeStore shapeStore;                                                 // what the layout uses, for its size
    int outlineVersion = -1, outlineWidth = -1, outlineHeight = -1;

    mutable std::vector<Marker> markerLayout;
    mutable int markerVersion = -1, markerWidth = -1, markerHeight = -1;
    int selectedTrack = 0;
    int hoveredTrack = -1;
    juce::Rectangle<int> header;
    juce::Rectangle<int> wheelArea;
    juce::Label caption;
    KeywiseTextButton previousButton;
    KeywiseTextButton nextButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixTrajectoryComponent)
};
