#pragma once

#include "KeywiseAffectiveKeyReference.h"
#include "KeywiseModeRelation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The key guide: the character of each key as a card with a chord preview button, a keyboard that
    picks the mode, and the Library tracks of the selected key.
*/
class KeywiseKeyCharacterComponent : public juce::Component
{
public:
    class EntryCard;
};

/** One card of the key guide: the key's name, its character text from the key-character reference,
    a mark for the selected key and a round button that starts or stops the key's chord. The page
    fills, colours, selects and lays out its cards; a card only reports clicks, on itself (select
    the key) and on its button (toggle the chord).
*/
class KeywiseKeyCharacterComponent::EntryCard : public juce::Component,
                                                public juce::SettableTooltipClient
{
public:
    using KeyCallback = std::function<void (KeywiseModeRelation::State)>;

    /** Draws a play triangle, or two bars while the card's chord sounds; no text. */
    class ChordButton : public juce::Button
    {
    public:
        explicit ChordButton (EntryCard& owner);

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void clicked() override;

    private:
        EntryCard* card;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordButton)
    };

    EntryCard();
    ~EntryCard() override;

    /** Shows the entry under the title; null (the reference did not load) keeps only the title and
        disables the card and its button. */
    void setEntry (const KeywiseAffectiveKeyReference::Entry* entry, const juce::String& title);

    /** The key the card selects and previews; its button is enabled only for a valid key on an
        enabled card. */
    void setKey (KeywiseModeRelation::State key);
    KeywiseModeRelation::State getKey() const noexcept { return key; }

    /** Refreshes the button's tooltip from the key and the chord state. */
    void updateChordButton();

    void setFonts (const juce::Font& titleFont, const juce::Font& descriptionFont);
    void setAccentColour (juce::Colour colour);
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    /** Marks the card whose chord is sounding: the button's tooltip and glyph change with it. */
    void setChordActive (bool isActive);
    bool isChordActive() const noexcept { return chordActive; }

    const juce::String& getDescription() const noexcept { return description; }
    juce::Rectangle<int> getDescriptionArea() const noexcept { return descriptionArea; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    ChordButton& getChordButton() noexcept { return chordButton; }

    KeyCallback onSelect;
    KeyCallback onChordToggle;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    juce::Label titleLabel;
    ChordButton chordButton;
    juce::String description;
    juce::Font descriptionFont;
    juce::Rectangle<int> descriptionArea;
    juce::Colour accentColour;
    KeywiseModeRelation::State key;
    bool selected = false;
    bool chordActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EntryCard)
};
