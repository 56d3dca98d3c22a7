// Reference cases of the look-and-feel core: the page panel, the field painter and a themed alert.

#include "LookAndFeelCaseHelpers.h"

namespace lookandfeelcases
{
namespace
{
// The header band ends at min (66, height) with its line on the band's last row; the accent edge
// fills columns 0..2 at alpha 184 over the whole height.
LookAndFeelReferenceCase::Probe panelProbe (int height)
{
    // Captures the height by value, as the probe runs long after panelProbe has returned.
    return [height] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        const auto background = backgroundOf (manager);
        const auto primary = manager.getDerivedColour (0);
        // At height 200 the band is 66, so the line is expected on row 65 and plain background
        // from row 66. At height 40 the band is the whole image, the line falls on row 39 and
        // there is no row below to read.
        const int band = juce::jmin (66, height);

        // An empty string counts as a pass, which is how the check below the band drops out for
        // the short panel. There the accent edge also lies on the header instead of the plain
        // background, so its blended colour can't be worked out from the palette; it is compared
        // with a pixel at column 4, one row up, instead.
        return joinFailures ({
            expectDifferent (image, 100, band - 1, 100, band - 2, 8, "header line on the band's last row"),
            band < height ? expectPixel (image, 100, band, background, 0, "plain background below the band") : juce::String(),
            band < height ? expectPixel (image, 1, height - 1, background.overlaidWith (primary.withAlpha ((juce::uint8) 184)), 1,
                                         "accent edge in column 1")
                          : expectDifferent (image, 1, height - 1, 4, height - 2, 40, "accent edge in column 1"),
            expectPixel (image, 3, height - 1, image.getPixelAt (4, height - 1), 0, "edge only 3 px wide"),
        });
    };
}

void drawFieldCase (juce::Graphics& g, PluginLookAndFeelManager& manager, bool enabled, bool hot, bool pressed, bool highlighted)
{
    auto* lookAndFeel = manager.getLookAndFeel (1);
    // Leaves a 6 px margin on each side of the 160 x 40 image: 160 - 12 = 148 and 40 - 12 = 28.
    // The field probe's coordinates start from the same 6, so both must move together.
    juce::Rectangle<float> area (6.0f, 6.0f, 148.0f, 28.0f);
    lookAndFeel->drawField (g, area, lookAndFeel->findColour (juce::ComboBox::backgroundColourId), enabled, hot, pressed,
                            highlighted, true);
}

// The light field's divider is a 1 px column 20 px left of the inner rectangle's right edge.
juce::String fieldProbe (const juce::Image& image, PluginLookAndFeelManager&, bool dark)
{
    // The divider is checked on the light palette alone; a dark image passes without being read.
    if (dark)
        return {};

    // Column 6 + 147 - 20 = 133 is compared with column 131 on the same row, so the field's fill
    // beside the divider serves as the reference and no exact colour is needed.
    return joinFailures ({ expectDifferent (image, 6 + 147 - 20, 20, 6 + 147 - 22, 20, 3, "field divider column") });
}
} // namespace

void addCoreCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (drawnCase (
        "panel 200x200", 200, 200, [] (juce::Graphics& g, PluginLookAndFeelManager& manager) { manager.paintPanel (g, { 0, 0, 200, 200 }); }, panelProbe (200)));
    cases.push_back (drawnCase (
        "panel 200x40", 200, 40, [] (juce::Graphics& g, PluginLookAndFeelManager& manager) { manager.paintPanel (g, { 0, 0, 200, 40 }); }, panelProbe (40)));

    struct FieldState
    {
        const char* name;
        bool enabled, hot, pressed, highlighted;
    };

    // Pressed sets hot as well, as a real press happens under the mouse. The lambda copies the
    // state because the loop variable is gone by the time the case draws.
    for (auto state : { FieldState { "field enabled", true, false, false, false },
                        FieldState { "field disabled", false, false, false, false },
                        FieldState { "field hot", true, true, false, false },
                        FieldState { "field pressed", true, true, true, false },
                        FieldState { "field highlighted", true, false, false, true } })
        cases.push_back (drawnCase (
            state.name, 160, 40, [state] (juce::Graphics& g, PluginLookAndFeelManager& manager) { drawFieldCase (g, manager, state.enabled, state.hot, state.pressed, state.highlighted); },
            fieldProbe));

    // Filled in by hand because componentCase wants a width and height up front, while this
    // window's size is known only once it has been created.
    LookAndFeelReferenceCase alert;
    alert.name = "alert two buttons";
    alert.needsDisplay = true;
    alert.render = [] (PluginLookAndFeelManager& manager) {
        auto window = manager.createAlertWindow ("Reset Keywise DJ",
                                                 "Restore app appearance, audition levels, and window size? "
                                                 "The active Mix and Library will not be changed.",
                                                 juce::MessageBoxIconType::QuestionIcon, "Reset App", "Cancel", nullptr);
        juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
        juce::Graphics g (image);
        // Painted first so that any translucent part of the window blends with the palette's
        // background rather than with the cleared, transparent image.
        g.fillAll (backgroundOf (manager));
        window->paintEntireComponent (g, false);
        return image;
    };
    cases.push_back (std::move (alert));
}
} // namespace lookandfeelcases
