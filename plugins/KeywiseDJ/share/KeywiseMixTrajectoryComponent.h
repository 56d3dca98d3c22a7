#pragma once

// The key path of a Mix on a wheel: twelve roots around the circle of fifths, six mode rings, one
// marker per track at its key and the transitions as spiral arcs. It draws a share snapshot, so it
// shows exactly what a shared Mix holds; Previous, Next and clicks on markers step through tracks.

#include "KeywiseMixShare.h"
#include "KeywiseTextButton.h"
#include "PluginLookAndFeelManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KeywiseMixTrajectoryComponent : public juce::Component
{
public:
    KeywiseMixTrajectoryComponent (KeywiseMixShare::Snapshot snapshotToShow, PluginLookAndFeelManager& manager);

    void setSnapshot (KeywiseMixShare::Snapshot snapshotToShow);
    void selectTrack (int index);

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
    float getOuterRadius() const noexcept;
    static bool isOnWheel (const Re3Key& key) noexcept;

    void paintLegend (juce::Graphics& g);
    void paintWheel (juce::Graphics& g);
    void paintTransitionsAndMarkers (juce::Graphics& g);
    void paintMarker (juce::Graphics& g, const Marker& marker, bool focused);
    void paintTransition (juce::Graphics& g, const Re3Key& from, const Re3Key& to, bool focused, bool inside);
    juce::Path transitionPath (const Re3Key& from, const Re3Key& to) const;
    static void strokeTransition (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool focused, bool inside);

    juce::Colour labelColour() const;
    juce::Colour backgroundColour() const;

    KeywiseMixShare::Snapshot snapshot;
    PluginLookAndFeelManager& manager;
    int selectedTrack = 0;
    int hoveredTrack = -1;
    juce::Rectangle<int> header;
    juce::Rectangle<int> wheelArea;
    juce::Label caption;
    KeywiseTextButton previousButton;
    KeywiseTextButton nextButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixTrajectoryComponent)
};
