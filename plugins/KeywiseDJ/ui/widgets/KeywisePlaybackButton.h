#pragma once

// The round play/pause button of a track row (Library cells, the Mix tracklist, the Gems list and
// the player bar). It paints itself in the palette's primary colour; the playing state is asked
// for the button's row at every paint, so the owner repaints it only when playback starts or stops.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginLookAndFeelManager;

class KeywisePlaybackButton : public juce::Button
{
public:
    using PlayCallback = std::function<void (int row)>;
    using PlayingQuery = std::function<bool (int row)>;

    // The glyph scale of the Mix and Gems lists; Library cells and the player bar use 1.
    static constexpr float listScale = 12.0f / 13.0f;

    // The playing query may be empty: the button then always shows the play sign.
    KeywisePlaybackButton (PluginLookAndFeelManager& manager, PlayCallback onPlay, PlayingQuery isPlaying, float scale = 1.0f);
    ~KeywisePlaybackButton() override;

    // The row the click and the playing query are for; the owner sets it whenever the button is
    // reused for another row. -1 until set.
    void setRow (int newRow) noexcept { row = newRow; }
    int getRow() const noexcept { return row; }

    bool isShowingPlaying() const;

    // A table cell's button for the row: the existing cell component when it is a play button,
    // else a new one from make (the other component deleted), which takes no keyboard focus. The
    // table owns the result.
    static KeywisePlaybackButton* reuseForCell (juce::Component* existing, int row, bool enabled,
                                                const std::function<KeywisePlaybackButton*()>& make);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Strengths shared with the navigation buttons: of the glyph, and of the circle behind it
    // (0 for none) when the button is neither pressed nor hovered.
    static float getGlyphAlpha (const juce::Button& button, bool hovered, bool pressed);
    static float getCircleAlpha (const juce::Button& button, bool hovered, bool pressed, float restingAlpha);
    static juce::Colour getGlyphColour (PluginLookAndFeelManager& manager);

private:
    PluginLookAndFeelManager& manager;
    PlayingQuery playingQuery;
    float scale;
    int row = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywisePlaybackButton)
};
