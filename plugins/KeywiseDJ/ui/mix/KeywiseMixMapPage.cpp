/*
 * Frames the trajectory view with a header that holds a back button, a title and a line naming the
 * Mix. setSnapshot feeds both parts from one snapshot, so the header and the drawing describe the
 * same Mix. Going back hides this page and lets the owning Mix page lay itself out again.
 */
#include "KeywiseMixMapPage.h"

#include "PluginEmbeddedFonts.h"

namespace
{
constexpr int margin = 14;
constexpr int headerHeight = 42;
constexpr int backButtonWidth = 116;
constexpr int gap = 10;
constexpr int titleHeight = 24;
} // namespace

KeywiseMixComponent::MixMapPage::MixMapPage (KeywiseMixComponent& owner, PluginLookAndFeelManager& lookAndFeelManager)
    : page (owner),
      manager (lookAndFeelManager),
      trajectory (KeywiseMixShare::Snapshot(), lookAndFeelManager)
{
    setOpaque (true);

    titleLabel.setText ("MIX  /  MAP", juce::dontSendNotification);
    titleLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (20.0f)));
    titleLabel.setJustificationType (juce::Justification::centredRight);

    subtitle.getProperties().set ("muted", true);
    subtitle.setJustificationType (juce::Justification::centredRight);

    backButton.setTooltip ("Return to the Mix tracklist");
    backButton.onClick = [this] {
        // The page hides itself first, so the owner's layout already finds it invisible.
        setVisible (false);
        page.resized();
    };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &subtitle, &backButton, &trajectory })
        addAndMakeVisible (child);
}

juce::String KeywiseMixComponent::MixMapPage::getMixLine (const KeywiseMixShare::Snapshot& snapshot)
{
    if (snapshot.strategy.summary.isEmpty())
        return snapshot.title;

    // The separator's middle dot is given as UTF-8 bytes, which need fromUTF8 to become one
    // character.
    return snapshot.title + juce::String::fromUTF8 ("  \xc2\xb7  ") + snapshot.strategy.summary;
}

void KeywiseMixComponent::MixMapPage::setSnapshot (KeywiseMixShare::Snapshot snapshot)
{
    // The line has to be built first, because the snapshot is moved into the trajectory view below
    // and must not be read after that.
    const auto line = getMixLine (snapshot);
    subtitle.setText (line, juce::dontSendNotification);
    subtitle.setTooltip (line);
    trajectory.setSnapshot (std::move (snapshot));
}

void KeywiseMixComponent::MixMapPage::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());
}

void KeywiseMixComponent::MixMapPage::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (margin).withTrimmedRight (margin);
    area.removeFromTop (juce::jmin (area.getHeight(), margin));

    auto header = area.removeFromTop (juce::jmin (area.getHeight(), headerHeight));
    backButton.setBounds (header.removeFromLeft (juce::jmin (header.getWidth(), backButtonWidth)).reduced (0, 4));
    header.removeFromLeft (juce::jmin (header.getWidth(), gap));
    // The title gets 24 of the header's 42 pixels and the subtitle the 18 left below it, both to
    // the right of the back button and its gap.
    titleLabel.setBounds (header.removeFromTop (juce::jmin (header.getHeight(), titleHeight)));
    subtitle.setBounds (header);

    area.removeFromTop (juce::jmin (area.getHeight(), gap));
    trajectory.setBounds (area);
}
