#pragma once

// Small image helpers of the look-and-feel suites: draw into a transparent image and ask where ink is.

#include "LookAndFeelCaseHelpers.h"

#include <functional>

namespace lookandfeeltests
{
inline juce::Image drawn (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// The smallest rectangle holding every pixel of at least that alpha; empty when there is none.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha = 1)
{
    juce::Rectangle<int> bounds;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= minimumAlpha)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

inline bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
{
    return inkBounds (image.getClippedImage (area.getIntersection (image.getBounds()))).isEmpty();
}

inline bool isBlank (const juce::Image& image) { return inkBounds (image).isEmpty(); }

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

inline int distance (juce::Colour a, juce::Colour b) { return lookandfeelcases::channelDistance (a, b); }

// The component painted with its children on a transparent image, given the variant.
inline juce::Image paint (juce::Component& component, PluginLookAndFeelManager& manager, int variant)
{
    manager.applyToComponent (variant, &component);
    return drawn (component.getWidth(), component.getHeight(), [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

struct Palettes
{
    std::unique_ptr<PluginLookAndFeelManager> light = makeDefaultPaletteManager (false), dark = makeDefaultPaletteManager (true);
    PluginLookAndFeelManager& get (bool isDark) { return isDark ? *dark : *light; }
};
} // namespace lookandfeeltests
