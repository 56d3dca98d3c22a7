// The ABOUT page: its texts, and its card and icon at the editor's smallest and a wide size.

#include "KeywiseAboutComponent.h"

#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

TEST (KeywiseAboutComponent, ShowsTheProductAndItsPurpose)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    KeywiseAboutComponent page (manager);

    EXPECT_EQ (page.getTitle().getText(), "Keywise DJ");
    EXPECT_EQ (page.getTagline().getText(), "Find remarkable transitions by ear,\nthen build the mix around them.");
    EXPECT_EQ (page.getVersion().getText(), "Velqo Keywise DJ v1.3.4");
    EXPECT_TRUE (page.getIcon().getImage().isValid());

    struct Case
    {
        int width, height;
        juce::Rectangle<int> card, icon;
    };

    // Card: 38 % of the width less the margins, within 320..430 and the width less the margins;
    // icon 200 square, centred across the card's inner width and down between the version line
    // (ending at 14 + 48 + 48 + 8 + 54 + 16 + 28 = 216) and 52 above the card's bottom.
    const Case cases[] {
        { 1120, 532, { 14, 14, 414, 504 }, { 38 + (366 - 200) / 2, 216 + (466 - 216 - 200) / 2, 200, 200 } },
        { 1408, 700, { 14, 14, 430, 672 }, { 38 + (382 - 200) / 2, 216 + (634 - 216 - 200) / 2, 200, 200 } },
        { 2400, 900, { 14, 14, 430, 872 }, { 38 + (382 - 200) / 2, 216 + (834 - 216 - 200) / 2, 200, 200 } },
        { 700, 532, { 14, 14, 320, 504 }, { 38 + (272 - 200) / 2, 216 + (466 - 216 - 200) / 2, 200, 200 } },
        // Too small for the icon: cut to the space left.
        { 300, 400, { 14, 14, 272, 372 }, { 38 + (224 - 200) / 2, 216, 200, 334 - 216 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        page.setSize (c.width, c.height);
        EXPECT_EQ (page.getCard(), c.card);
        EXPECT_EQ (page.getIcon().getBounds(), c.icon);
    }
}
