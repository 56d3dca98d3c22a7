/*
 * Shows a fixed page with one card holding the product name, a tagline, the version and a faded
 * icon. The constructor fills in all content once; resized works out the card and places
 * everything inside it, and paint draws the background and that stored card behind the child
 * components.
 */
#include "KeywiseAboutComponent.h"

#include "KeywiseUpdateComponent.h"
#include "PluginCommandLine.h"
#include "KeywisePageCard.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"

namespace
{
constexpr int margin = 14;
constexpr int cardCorner = 6;

// The height is limited to what is left, so on a small page later rows shrink to nothing instead
// of overlapping.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
}
} // namespace

KeywiseAboutComponent::KeywiseAboutComponent (PluginLookAndFeelManager& manager)
{
    title.setText ("Keywise DJ", juce::dontSendNotification);
    title.setFont (getTitleFont (32.0f));

    tagline.setText ("Find remarkable transitions by ear,\nthen build the mix around them.", juce::dontSendNotification);
    tagline.setFont (manager.getLabelFont (16.0f));
    tagline.getProperties().set ("muted", true);
    tagline.setMinimumHorizontalScale (0.72f);

    version.setText (getProductNameAndVersion(), juce::dontSendNotification);
    version.setFont (manager.getLabelFont (13.0f));
    version.setAlpha (0.78f);

    for (auto* label : { &title, &tagline, &version })
    {
        label->setJustificationType (juce::Justification::topLeft);
        addAndMakeVisible (label);
    }

    icon.setImage (getKeywiseProductIcon(), juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop);
    icon.setAlpha (0.6f);
    addAndMakeVisible (icon);
}

KeywiseAboutComponent::~KeywiseAboutComponent() = default;

void KeywiseAboutComponent::resized()
{
    const auto available = juce::jmax (0, getWidth() - 2 * margin);
    // 38 percent of the free width, held between 320 and 430, but never wider than the page
    // allows. A page 1000 wide leaves 972 and gives 369; one 300 wide leaves 272 and gives 272,
    // below the usual minimum.
    const auto width = juce::jmin (juce::jlimit (320, 430, available * 38 / 100), available);
    card = { margin, margin, width, juce::jmax (0, getHeight() - 2 * margin) };

    auto inner = card.reduced (juce::jmin (24, card.getWidth() / 2), 0);
    // Normally 48 above the title. On a card under 72 high the inset shrinks with it: a height of
    // 60 gives 12 + 24 = 36.
    takeTop (inner, juce::jmin (24, card.getHeight() - 48) + 24);
    title.setBounds (takeTop (inner, 48));
    takeTop (inner, 8);
    tagline.setBounds (takeTop (inner, 54));
    takeTop (inner, 16);
    version.setBounds (takeTop (inner, 28));

    // Centred across the card, and down in the space between the version line and 52 px above the card's bottom.
    const auto spaceTop = version.getBottom();
    const auto spaceBottom = juce::jmax (spaceTop, card.getBottom() - 52);
    const auto side = juce::jmax (0, juce::jmin (200, inner.getWidth()));
    const auto x = inner.getX() + (inner.getWidth() - side) / 2;
    const auto y = spaceTop + (spaceBottom - spaceTop - side) / 2;
    // When the space is lower than the icon is wide, the centred position would lie above the
    // version line, so it is held at that line and only the height shrinks.
    icon.setBounds (x, juce::jmax (spaceTop, y), side, juce::jmax (0, juce::jmin (side, spaceBottom - spaceTop)));
}

void KeywiseAboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    paintPageCard (g, *this, card, (float) cardCorner);
}
