#pragma once

// "MIX  /  ALLOWED KEYS": which roots and which modes a Mix track's start and end keys may use, as
// two independent sets of toggles. Every change is one undo step through the Mix page's host; the
// last root or mode cannot be switched off.

#include "KeywiseMixSettingsPage.h"

class KeywiseMixKeyFilterPage : public juce::Component
{
public:
    KeywiseMixKeyFilterPage (KeywiseMixSettingsPage::Host& host, PluginLookAndFeelManager& lookAndFeelManager);
    ~KeywiseMixKeyFilterPage() override;

    /** Puts the Mix's two sets into the toggles, without notifications. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** BACK TO SETTINGS: the Mix page hides this page and shows the settings page. */
    std::function<void()> onBackToSettings;

    /** Mode indices in mode-wheel order, the order of the mode toggles. */
    static constexpr int modeWheelOrder[6] { 0, 4, 5, 2, 3, 1 };

    juce::Label title;
    KeywiseTooltipLabel subtitle, summary, rootsHint, modesHint, footer;
    KeywiseTextButton backButton { "BACK TO SETTINGS", KeywiseTextButton::subpageBack };
    juce::Label rootsHeading, modesHeading;
    KeywiseTextButton rootsEnableAll { "Enable All" }, modesEnableAll { "Enable All" };
    juce::OwnedArray<KeywiseTextButton> rootToggles, modeToggles; // roots from A; modes in wheel order

private:
    void rootClicked (int root);
    void modeClicked (int wheelIndex);
    /** Stores one set; an empty set is refused with the text and the toggle goes back on. */
    void changeSet (bool roots, int bit, juce::Button& toggle);
    void setAllowedKeys();

    KeywiseMixSettingsPage::Host& host;
    PluginLookAndFeelManager& manager;
    juce::Rectangle<int> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixKeyFilterPage)
};
