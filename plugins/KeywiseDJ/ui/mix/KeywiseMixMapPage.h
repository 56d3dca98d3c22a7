#pragma once

// "MIX  /  MAP": the active Mix as a key and tempo trajectory, a thin frame around the trajectory
// view with a header naming the Mix and its strategy. The Mix page builds the snapshot it shows.

#include "KeywiseMixComponent.h"
#include "KeywiseMixTrajectoryComponent.h"

class KeywiseMixComponent::MixMapPage : public juce::Component
{
public:
    /** Starts on an empty snapshot that carries only the product link; hidden until the page shows it. */
    MixMapPage (KeywiseMixComponent& owner, PluginLookAndFeelManager& manager);

    /** Shows the snapshot: its title and strategy summary in the header, the trajectory below. */
    void setSnapshot (KeywiseMixShare::Snapshot snapshot);

    /** The title, then "  ·  " and the strategy summary when there is one. */
    static juce::String getMixLine (const KeywiseMixShare::Snapshot& snapshot);

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    KeywiseTooltipLabel& getSubtitle() noexcept { return subtitle; }
    KeywiseTextButton& getBackButton() noexcept { return backButton; }
    KeywiseMixTrajectoryComponent& getTrajectory() noexcept { return trajectory; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KeywiseMixComponent& page;
    PluginLookAndFeelManager& manager;
    juce::Label titleLabel;
    KeywiseTooltipLabel subtitle;
    KeywiseTextButton backButton { "BACK TO MIX", KeywiseTextButton::subpageBack };
    KeywiseMixTrajectoryComponent trajectory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixMapPage)
};
