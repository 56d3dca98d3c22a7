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

private:
    friend class PluginLookAndFeelManager;
    PluginLookAndFeel (PluginLookAndFeelManager& owner, int variantIndex);

    void rebuildPalette();
    void applyColourScheme();
    void applyColourIds();

    PluginLookAndFeelManager& manager;
    const int variant;
    bool isLight = false;
    Palette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};
