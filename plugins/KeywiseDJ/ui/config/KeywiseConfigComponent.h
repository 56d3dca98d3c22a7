#pragma once

// The CONFIG page: the user's interface preferences, that is the appearance (system, light or
// dark), the interface size (70 to 150 percent) and the tooltip delay. On the application's first
// start it is also the welcome that asks for appearance and size before the Library opens. The
// page only shows values and reports choices through its callbacks; the editor stores, applies and
// feeds them back.

#include "KeywiseAppearance.h"
#include "KeywiseTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class PluginLookAndFeelManager;

class KeywiseConfigComponent : public juce::Component
{
public:
    class ThemeButton;

    static constexpr int minimumScalePercent = 70;
    static constexpr int maximumScalePercent = 150;
    static constexpr int defaultScalePercent = 100;
    static constexpr double defaultTooltipDelaySeconds = 1.5;

    explicit KeywiseConfigComponent (PluginLookAndFeelManager& manager);
    ~KeywiseConfigComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // Display only: no callback runs.
    void setAppearanceMode (KeywiseAppearance::Mode mode);
    void setScalePercent (int percent);
    void setWelcomeMode (bool on);
    bool isWelcomeMode() const noexcept { return welcome; }

    // Called only once the editor has connected them.
    std::function<void (KeywiseAppearance::Mode)> onAppearanceChosen;
    std::function<void (int percent)> onScaleChosen;
    std::function<void (int delayMilliseconds, bool restartDelay)> onTooltipSettingsChanged;
    std::function<void()> onDone;

    // The controls, for the editor (which sets the tooltip controls without notification) and the checks.
    ThemeButton& getThemeButton (int index) noexcept;
    juce::Slider& getSizeSlider() noexcept { return sizeSlider; }
    juce::TextButton& getSmallerButton() noexcept { return smallerButton; }
    juce::TextButton& getLargerButton() noexcept { return largerButton; }
    juce::TextButton& getDefaultSizeButton() noexcept { return defaultSizeButton; }
    juce::Label& getSizeValueLabel() noexcept { return sizeValue; }
    juce::Slider& getDelaySlider() noexcept { return delaySlider; }
    juce::ToggleButton& getRestartToggle() noexcept { return restartToggle; }
    juce::TextButton& getContinueButton() noexcept { return continueButton; }
    juce::Label& getHeading() noexcept { return heading; }

    // The three cards as the last layout placed them (the tooltips card is empty in welcome mode).
    juce::Rectangle<int> getThemeCard() const noexcept { return themeCard; }
    juce::Rectangle<int> getSizeCard() const noexcept { return sizeCard; }
    juce::Rectangle<int> getTooltipsCard() const noexcept { return tooltipsCard; }

private:
    void updateScaleControls();
    void notifyTooltipSettings();
    void stepSize (double delta);
    void layOutThemeCard();
    void layOutSizeCard();
    void layOutTooltipsCard();
    void paintSizeTicks (juce::Graphics&) const;

    PluginLookAndFeelManager& manager;

    juce::Label heading, headingText, themeTitle, themeText;
    std::array<std::unique_ptr<ThemeButton>, 3> themeButtons;
    juce::Label sizeTitle, sizeText, sizeValue;
    KeywiseTextButton smallerButton { "A-" };
    juce::Slider sizeSlider;
    KeywiseTextButton largerButton { "A+" };
    juce::Label lowestMark, defaultMark, highestMark;
    KeywiseTextButton defaultSizeButton { "Use 100%" };
    juce::Label tooltipsTitle, tooltipsText, delayLabel;
    juce::Slider delaySlider;
    juce::Label delayDefault;
    juce::ToggleButton restartToggle { "Restart delay for each control" };
    juce::Label restartText, welcomeNote;
    KeywiseTextButton continueButton { "Continue to Library" };

    bool welcome = false;
    bool sizeDragging = false;
    bool delayDragging = false;
    juce::Rectangle<int> themeCard, sizeCard, tooltipsCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseConfigComponent)
};

//==============================================================================
// One of the three appearance choices: a miniature window in light, dark or both halves, with a
// title and a subtitle below it; a check badge marks the one that is on. Radio group 52.
class KeywiseConfigComponent::ThemeButton : public juce::Button
{
public:
    static constexpr int radioGroup = 52;

    ThemeButton (PluginLookAndFeelManager& manager, const juce::String& title, const juce::String& subtitle, int index);
    ~ThemeButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int getIndex() const noexcept { return index; }
    const juce::String& getSubtitle() const noexcept { return subtitle; }

private:
    // A small window in fixed colours: header bar with three tabs, side bar, three content rows.
    void paintMiniature (juce::Graphics&, juce::Rectangle<float> area, bool dark) const;

    PluginLookAndFeelManager& manager;
    const juce::String subtitle;
    const int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeButton)
};
