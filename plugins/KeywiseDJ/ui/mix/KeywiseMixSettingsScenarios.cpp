/*
 * Puts a Mix settings page into named states and checks that its controls and the document agree.
 * Each scenario sets or refreshes the starting state, works the controls as a user would, then
 * compares the match settings with what is visible, enabled or toggled. The result is false for a
 * failed check and for an unknown name.
 */
#include "KeywiseMixSettingsScenarios.h"

namespace
{
// The synchronous notification runs the page's handlers before the call returns, so the checks can
// read the document straight away.
void setSlider (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }

// The first slider's value 6 lies at half its length, the second's 1 at a third.
bool slidersCoverTheirRanges (KeywiseMixSettingsPage& page)
{
    // The midpoint test also rules out a skewed scale. One third has no exact binary form, hence
    // the small tolerance, while 6 of 12 is exactly 0.5.
    return page.fromMixBpmSlider.getMinimum() == 0.0 && page.fromMixBpmSlider.getMaximum() == 12.0
           && page.betweenTracksSlider.getMinimum() == 0.0 && page.betweenTracksSlider.getMaximum() == 3.0
           && page.fromMixBpmSlider.valueToProportionOfLength (6.0) == 0.5
           && std::abs (page.betweenTracksSlider.valueToProportionOfLength (1.0) - 1.0 / 3.0) < 1.0e-9;
}
} // namespace

juce::StringArray getMixSettingsScenarioNames()
{
    return { "settings", "settings.whole-track", "settings.bpm-limits", "settings.bpm-exact",
             "settings.bpm-ignore", "settings.bpm-rounded", "settings.bpm-half-double", "settings.keylock",
             "settings.keylock-zero" };
}

bool applyMixSettingsScenario (KeywiseMixSettingsPage& page, KeywiseMixDocument& document, const juce::String& name)
{
    // A reference into the caller's document, so the checks see what the page's handlers write.
    // The page must therefore be editing this same document.
    auto& match = document.settings.match;

    if (name == "settings" || name == "settings.whole-track")
    {
        if (name == "settings.whole-track")
            match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;

        page.refreshSettingsPage();
        // The plain scenario has nothing further to check, while whole-track matching must leave
        // the key change combo disabled.
        return name == "settings" || ! page.keyChangeCombo.isEnabled();
    }

    if (name.startsWith ("settings.bpm-"))
    {
        const auto exact = name == "settings.bpm-exact";
        const auto pitch = exact || name == "settings.bpm-limits";
        const auto halfDouble = name == "settings.bpm-half-double";
        const auto ignore = name == "settings.bpm-ignore";

        // Rejects misspelt names that merely share the prefix, before anything is changed.
        if (! pitch && ! halfDouble && ! ignore && name != "settings.bpm-rounded")
            return false;

        // The ignore scenario also starts from roundedMatch, so its sliders are set first and the
        // strategy is switched through the combo later.
        match.bpmStrategy = pitch ? KeywiseBpmStrategy::pitchShift : KeywiseBpmStrategy::roundedMatch;
        match.includeHalfDoubleTime = halfDouble;
        page.refreshSettingsPage();
        // Going to the maximum first guarantees a real change afterwards, because a slider sends
        // no notification when set to the value it already has. For exact, 0 to 12 to 0 still
        // reaches the handler.
        setSlider (page.fromMixBpmSlider, 12);
        setSlider (page.betweenTracksSlider, 3);
        setSlider (page.fromMixBpmSlider, exact ? 0 : 4);
        setSlider (page.betweenTracksSlider, exact ? 0 : 2);

        if (pitch)
        {
            // Both buttons are tried in turn, so each must set its semitones and release the
            // other. Calling onClick directly means the handler itself has to update the toggle
            // states.
            page.pitchTwoButton.onClick();
            if (match.pitchShiftMaximumSemitones != 2 || ! page.pitchTwoButton.getToggleState() || page.pitchOneButton.getToggleState())
                return false;

            page.pitchOneButton.onClick();
            if (match.pitchShiftMaximumSemitones != 1 || ! page.pitchOneButton.getToggleState() || page.pitchTwoButton.getToggleState())
                return false;

            if (exact)
                page.pitchTwoButton.onClick();
        }

        if (ignore)
            page.bpmStrategyCombo.setSelectedItemIndex (0, juce::sendNotificationSync);

        // The ignore scenario expects 4 and 2 as well: hiding the sliders must not reset the
        // stored limits.
        const auto limits = exact ? 0 : 4, difference = exact ? 0 : 2;
        return match.maximumBpmAdjustment == limits && match.maximumBpmDifference == difference
               && page.fromMixBpmSlider.isVisible() == ! ignore && page.betweenTracksSlider.isVisible() == ! ignore
               && page.halfDoubleToggle.isVisible() == ! ignore && page.halfDoubleToggle.getToggleState() == halfDouble
               && page.pitchOneButton.isVisible() == pitch && page.pitchTwoButton.isVisible() == pitch
               && slidersCoverTheirRanges (page);
    }

    if (name == "settings.keylock" || name == "settings.keylock-zero")
    {
        const auto zero = name == "settings.keylock-zero";
        page.refreshSettingsPage();
        page.bpmStrategyCombo.setSelectedItemIndex (3, juce::sendNotificationSync);
        setSlider (page.fromMixBpmSlider, 12);
        setSlider (page.betweenTracksSlider, 3);
        setSlider (page.fromMixBpmSlider, zero ? 0 : 4);
        setSlider (page.betweenTracksSlider, zero ? 0 : 2);
        // Switches away to reach the pitch button and then back, so the final checks prove that
        // the limits and the 2 semitones survive a change of strategy while the pitch controls are
        // hidden again.
        page.bpmStrategyCombo.setSelectedItemIndex (2, juce::sendNotificationSync);
        page.pitchTwoButton.onClick();
        page.bpmStrategyCombo.setSelectedItemIndex (3, juce::sendNotificationSync);

        return match.maximumBpmAdjustment == (zero ? 0 : 4) && match.maximumBpmDifference == (zero ? 0 : 2)
               && match.pitchShiftMaximumSemitones == 2 && ! page.pitchRangeLabel.isVisible()
               && ! page.pitchOneButton.isVisible() && ! page.pitchTwoButton.isVisible()
               && page.fromMixBpmSlider.isVisible() && page.betweenTracksSlider.isVisible()
               && page.fromMixBpmSlider.getTooltip().contains ("before keylock")
               && page.betweenTracksSlider.getTooltip().contains ("before keylock");
    }

    return false;
}
