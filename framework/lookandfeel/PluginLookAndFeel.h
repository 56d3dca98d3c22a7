#pragma once

// The look-and-feel of every component of the product, built on JUCE's version 4 look. Its colours
// come from PluginLookAndFeelManager's palette: fifteen named palette colours, JUCE's colour scheme
// and a fixed list of JUCE colour ids, light or dark by the brightness of the background. It draws
// the standard controls itself, and components ask for a variant of their look through boolean
// component properties ("themed", "highlight", "noshadow", ...). Only the manager makes instances,
// one per variant; the variants differ only in their accent colour.
//
// The drawing is split by control across PluginLookAndFeel*.cpp; this file's source holds the
// colours and the helpers the drawers share.

#include "PluginDrawState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Palette
    {
        juce::Colour accent, primary, background, text, surface, surfaceHighlight, controlBackground,
            trackFill, controlBackgroundOn, controlOutline, divider, primaryTint, windowOutline, emphasis,
            secondaryText;
    };

    ~PluginLookAndFeel() override;

    // Rebuilds palette, scheme and colour ids from the manager's derived colours and counts the
    // rebuild, so components can tell that their colours are stale.
    void rebuildColours();

    const Palette& getPalette() const noexcept { return palette; }
    int getVariant() const noexcept { return variant; }
    bool isLightPalette() const noexcept { return isLight; }
    int getChangeCounter() const noexcept { return changeCounter; }
    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

    // Toward the text (darker with a light palette, brighter with a dark one) or away from it.
    juce::Colour shadeTowardForeground (juce::Colour colour, float amount) const;
    juce::Colour shadeTowardBackground (juce::Colour colour, float amount) const;

    // The combo-box-like field; the area is rounded to whole pixels in place.
    void drawField (juce::Graphics& g, juce::Rectangle<float>& area, juce::Colour fill, bool enabled, bool hot,
                    bool pressed, bool highlighted, bool arrow) const;
    void drawFieldArrow (juce::Graphics& g, float x, float y, float w, float h) const;
    void drawFieldShadow (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area) const;
    static void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour,
                                juce::Point<float> offset, float spread);
    static void drawInnerGlow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float width,
                               juce::Point<float> offset);

    // Each of x, y, width and height to the nearest integer, halves to even.
    static juce::Rectangle<float> snapToPixels (juce::Rectangle<float> area);
    static float roundHalfEven (float value);

    // A boolean component property as juce::var converts it; absent reads false.
    static bool hasFlag (const juce::Component& component, const juce::Identifier& property);

    //==============================================================================
    // Buttons (PluginLookAndFeelButtons.cpp) and toggle buttons (PluginLookAndFeelToggles.cpp).
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Sliders (PluginLookAndFeelSliders.cpp).
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    friend class PluginLookAndFeelManager;
    PluginLookAndFeel (PluginLookAndFeelManager& owner, int variantIndex);

    void rebuildPalette();
    void applyColourScheme();
    void applyColourIds();

    // The base colour of a dark control: blended toward black, dimmed when disabled, darker while
    // pressed, else a little brighter while hot.
    static juce::Colour darkControlBase (juce::Colour colour, float towardBlack, bool enabled, bool pressed, bool hot);

    struct ButtonFacts;
    void paintLightButton (juce::Graphics&, const ButtonFacts&) const;
    void paintGroupedDarkButton (juce::Graphics&, const ButtonFacts&) const;
    void paintPlainDarkButton (juce::Graphics&, const ButtonFacts&) const;
    void paintButtonText (juce::Graphics&, juce::TextButton&, const ButtonFacts&);
    void paintDarkToggleCard (juce::Graphics&, const juce::ToggleButton&, bool hot, bool down) const;
    void paintLightTickBox (juce::Graphics&, juce::Rectangle<float>, juce::Colour marker, bool ticked, bool enabled, bool hot,
                            bool down) const;
    void paintDarkTickBox (juce::Graphics&, juce::Rectangle<float>, juce::Colour marker, bool ticked, bool enabled, bool hot,
                           bool down) const;

    struct SliderFacts;
    void paintLightLinearSlider (juce::Graphics&, const SliderFacts&) const;
    void paintDarkLinearSlider (juce::Graphics&, const SliderFacts&) const;
    void paintSliderWell (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base) const;
    void paintSliderInnerTrack (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base) const;
    void paintSliderValueBar (juce::Graphics&, const SliderFacts&, juce::Rectangle<float> track, juce::Rectangle<float> bar,
                              juce::Colour base, juce::Colour value, juce::Colour accentColour) const;
    void paintDarkSliderThumb (juce::Graphics&, const SliderFacts&, juce::Rectangle<float>, juce::Colour base,
                               juce::Colour value, juce::Colour accentColour) const;

    PluginLookAndFeelManager& manager;
    const int variant;
    bool isLight = false;
    Palette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
