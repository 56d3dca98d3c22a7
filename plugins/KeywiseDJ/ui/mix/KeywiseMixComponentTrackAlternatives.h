#pragma once

// The same-key chooser of a Mix table row: previous arrow, "k/n" label, next arrow, at the right
// end of the track cell, whose text the chooser paints itself to the left of its controls. The
// arrows switch the slot to the neighbouring same-key track in one undo step.

#include "KeywiseMixComponent.h"

class KeywiseMixComponent::TrackAlternativesComponent : public juce::Component
{
public:
    explicit TrackAlternativesComponent (KeywiseMixComponent& owner);
    ~TrackAlternativesComponent() override;

    /** Binds the chooser to a row and updates its texts and enabled state. */
    void setRow (int row);
    int getRow() const noexcept { return row; }
    int getPreferredWidth() const;

    /** The width of "n/n" in the font, as one line, rounded up, plus the two arrows and gaps. */
    static int getSameKeyChooserWidth (const juce::Font& font, int count);

    KeywiseTextButton& getPreviousButton() noexcept { return previousButton; }
    KeywiseTextButton& getNextButton() noexcept { return nextButton; }
    juce::Label& getChoiceLabel() noexcept { return choiceLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KeywiseMixComponent& owner;
    int row = -1;
    KeywiseTextButton previousButton { juce::String::charToString ((juce::juce_wchar) 0x2039) };
    juce::Label choiceLabel;
    KeywiseTextButton nextButton { juce::String::charToString ((juce::juce_wchar) 0x203A) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackAlternativesComponent)
};
