#pragma once

// The one object through which every component of a window tree gets its look: the palette (four
// base colours from the colour parameters and the four derived from them for the light or dark
// appearance), the four look-and-feel variants, the caches of the embedded fonts, the standard
// page panel, text-button measuring and themed alert windows. Every component of the product takes
// it by reference; it outlives them all. Message thread only, except the texture slots.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>

class PluginLookAndFeel;
class PluginParams;

class PluginLookAndFeelManager
{
public:
    static constexpr int numVariants = 4;

    static const juce::Identifier lookAndFeelKeyProperty;
    static const juce::Identifier changeCounterProperty;

    PluginLookAndFeelManager();
    ~PluginLookAndFeelManager();

    // Base colour i from the float parameters 50 + 3i .. 52 + 3i (red, green, blue, 0..255), then
    // the derivation for the given appearance.
    void setPalette (const PluginParams& params, bool dark);
    void setBaseColour (int index, juce::Colour colour);
    void deriveColours (bool dark);
    juce::Colour getDarkColour (int index) const;
    juce::Colour getBaseColour (int index) const;
    juce::Colour getDerivedColour (int index) const;

    // Created on first request; an index outside 0..3 gives variant 1.
    PluginLookAndFeel* getLookAndFeel (int index);
    static int clampVariant (int index) noexcept;

    void setLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int key, int counter);
    void applyToComponent (int index, juce::Component* component);
    static int getLookAndFeelKey (const juce::Component* component);
    void attachTo (juce::Component* component);
    static void refreshTextEditorColours (juce::Component* component);

    juce::Font getRegularFont (float height);
    juce::Font getLabelFont (float height);
    juce::Font getSymbolFont (float height);

    void paintPanel (juce::Graphics& g, juce::Rectangle<int> area) const;

    std::unique_ptr<juce::AlertWindow> createAlertWindow (const juce::String& title, const juce::String& message,
                                                          juce::MessageBoxIconType iconType,
                                                          const juce::String& firstButton,
                                                          const juce::String& secondButton,
                                                          juce::Component* associatedComponent);

    // The surface texture overlay (shape 0 rectangle, 1 rounded rectangle, 2 ellipse). The slots
    // are empty unless a texture is set, and an empty slot draws nothing.
    void setSurfaceTexture (int slot, const juce::Image& image);
    void drawSurfaceTexture (juce::Graphics& g, juce::Rectangle<float> area, bool rotate, float opacity,
                             int slot, int shape, bool cover) const;

    // The application object publishes its manager while it lives; processors made meanwhile use
    // it instead of their own.
    static void publishApplicationManager (PluginLookAndFeelManager* manager);
    static PluginLookAndFeelManager* getApplicationManager();

private:
    using FontCache = std::map<int, juce::Font>;
    juce::Font getCachedFont (FontCache& cache, float height, juce::Font (*makeFont) (float));

    std::array<juce::Colour, numVariants> derivedColours;
    std::array<juce::Colour, numVariants> baseColours;
    std::array<std::unique_ptr<PluginLookAndFeel>, numVariants> lookAndFeels;

    mutable std::mutex textureMutex; // guards textureSlots
    std::array<juce::Image, numVariants> textureSlots;

    FontCache regularFonts, labelFonts, symbolFonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeelManager)
};

// The width a text button needs for its text: measured with the icon face for a "symbolic"
// button, else with the label face, both made for height 13; plus 24.
int getTextButtonIdealWidth (const juce::Button& button);
