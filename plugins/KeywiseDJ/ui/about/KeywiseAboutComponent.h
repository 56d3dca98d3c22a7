#pragma once

// The ABOUT page: the product's icon, its name, what it is for, and the name with the version. It
// has no actions and does not change once made.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

class KeywiseAboutComponent : public juce::Component
{
public:
    explicit KeywiseAboutComponent (PluginLookAndFeelManager& manager);
    ~KeywiseAboutComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getTitle() noexcept { return title; }
    juce::Label& getTagline() noexcept { return tagline; }
    juce::Label& getVersion() noexcept { return version; }
    juce::ImageComponent& getIcon() noexcept { return icon; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

private:
    juce::Label title, tagline, version;
    juce::ImageComponent icon;
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseAboutComponent)
};
