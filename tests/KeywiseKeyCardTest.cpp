// The key guide's card: its layout, its texts and tooltips, the chord button's state, and which
// clicks select the card's key.

#include "KeywiseKeyCharacterComponent.h"
#include "KeywiseMouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using Card = KeywiseKeyCharacterComponent::EntryCard;
using State = KeywiseModeRelation::State;

// Roots count semitones up from A: root 0 in aeolian is Am further down, and root 3 is C.
const State cIonian (3, KeywiseKeyMode::ionian);
// The middle dot is built from its code point, so the string does not depend on the source file's
// encoding.
const juce::String title = "08B  " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  C Major";

struct FilledCard
{
    // This must stay the first member: JUCE's GUI then exists before the card is built and is shut
    // down only after the card is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    Card card;
    std::vector<State> selected, toggled;

    explicit FilledCard (const KeywiseAffectiveKeyReference::Entry* entry = getAffectiveKeyReference().findEntry (cIonian))
    {
        // The callbacks capture this, so a FilledCard must stay where it was built.
        card.onSelect = [this] (State key) { selected.push_back (key); };
        card.onChordToggle = [this] (State key) { toggled.push_back (key); };
        // The entry is set before the key. The test with a null entry relies on that order to show
        // that a valid key alone does not enable the button.
        card.setEntry (entry, title);
        card.setKey (cIonian);
        card.setBounds (0, 0, 200, 83);
    }
};
} // namespace

TEST (KeywiseKeyCard, LayoutOfButtonTitleAndText)
{
    FilledCard filled;
    // The margins are 10 px at the sides and 6 px above and below. Of the 180 px between them the
    // button takes 24 and the title 156. The text starts at 26 and gets 83 - 6 - 26 = 51 px.
    EXPECT_EQ (filled.card.getChordButton().getBounds(), juce::Rectangle<int> (10, 6, 24, 20));
    EXPECT_EQ (filled.card.getTitleLabel().getBounds(), juce::Rectangle<int> (34, 6, 156, 20));
    EXPECT_EQ (filled.card.getDescriptionArea(), juce::Rectangle<int> (10, 26, 180, 51));

    // Too small for the button's full size: every piece shrinks and none goes below zero.
    filled.card.setBounds (0, 0, 30, 20);
    // At 30 by 20 the margins leave 10 by 8 px. The button takes all of it, so the title has no
    // width and the text no height.
    EXPECT_EQ (filled.card.getChordButton().getBounds(), juce::Rectangle<int> (10, 6, 10, 8));
    EXPECT_EQ (filled.card.getTitleLabel().getBounds(), juce::Rectangle<int> (20, 6, 0, 8));
    EXPECT_EQ (filled.card.getDescriptionArea(), juce::Rectangle<int> (10, 14, 10, 0));

    // The card is smaller than its own margins here, so the sizes stop at zero while the positions
    // stay at 10 and 6.
    filled.card.setBounds (0, 0, 5, 5);
    EXPECT_EQ (filled.card.getChordButton().getBounds(), juce::Rectangle<int> (10, 6, 0, 0));
    EXPECT_EQ (filled.card.getDescriptionArea(), juce::Rectangle<int> (10, 6, 0, 0));
}

TEST (KeywiseKeyCard, TextsTooltipsAndTheChordButton)
{
    FilledCard filled;
    auto& card = filled.card;
    const auto* entry = getAffectiveKeyReference().findEntry (cIonian);
    ASSERT_NE (entry, nullptr);

    EXPECT_EQ (card.getTitleLabel().getText(), title);
    EXPECT_EQ (card.getDescription(), entry->description);
    EXPECT_EQ (card.getTooltip(), title + "\n\n" + entry->description + "\n\nClick to find matching Library tracks");
    EXPECT_TRUE (card.isEnabled());
    EXPECT_TRUE (card.getChordButton().isEnabled());
    EXPECT_EQ (card.getChordButton().getName(), "Play chord");
    EXPECT_EQ (card.getChordButton().getTooltip(), "Play C Ionian modal voicing");

    // The active state changes only the first word of the tooltip, and it outlasts a change of
    // key: the next setKey still gives "Stop".
    card.setChordActive (true);
    EXPECT_EQ (card.getChordButton().getTooltip(), "Stop C Ionian modal voicing");
    card.setKey (State (0, KeywiseKeyMode::aeolian));
    EXPECT_EQ (card.getChordButton().getTooltip(), "Stop Am aeolian modal voicing");
    card.setChordActive (false);
    EXPECT_EQ (card.getChordButton().getTooltip(), "Play Am aeolian modal voicing");

    // An invalid key leaves the button without a tooltip and disabled.
    card.setKey (State());
    EXPECT_TRUE (card.getChordButton().getTooltip().isEmpty());
    EXPECT_FALSE (card.getChordButton().isEnabled());
}

TEST (KeywiseKeyCard, WithoutAnEntryOnlyTheTitleStays)
{
    FilledCard filled (nullptr);
    auto& card = filled.card;

    // The constructor has already given this card a valid key, so the checks show that the button
    // needs an entry as well.
    EXPECT_FALSE (card.isEnabled());
    EXPECT_FALSE (card.getChordButton().isEnabled()) << "setKey after a null entry must not enable the button";
    EXPECT_TRUE (card.getTooltip().isEmpty());
    EXPECT_TRUE (card.getDescription().isEmpty());
    EXPECT_EQ (card.getTitleLabel().getText(), title);

    // A card filled again after it was emptied takes its entry's state back.
    card.setEntry (getAffectiveKeyReference().findEntry (cIonian), title);
    card.setKey (cIonian);
    EXPECT_TRUE (card.isEnabled());
    EXPECT_TRUE (card.getChordButton().isEnabled());
    // The valid key is still set, so removing the entry alone must disable the button again.
    card.setEntry (nullptr, title);
    EXPECT_FALSE (card.getChordButton().isEnabled());
}

TEST (KeywiseKeyCard, ClicksThatSelectTheKey)
{
    // The offset is the distance between press and release. It is rounded to whole pixels before
    // it is judged, and up to 3 px still counts as a click.
    const struct
    {
        const char* what;
        juce::Point<float> offset;
        bool rightButton;
        size_t selections;
    } cases[] {
        { "a press released in place", {}, false, 1 },
        { "a press moved 3 px", { 3.0f, 0.0f }, false, 1 },
        { "a press moved 2.6 px, which rounds to 3", { 2.6f, 0.0f }, false, 1 },
        { "a press moved 4 px", { 0.0f, 4.0f }, false, 0 },
        { "a press moved 3.6 px, which rounds to 4", { 0.0f, 3.6f }, false, 0 },
        { "a right-button release", {}, true, 0 },
    };

    for (const auto& c : cases)
    {
        FilledCard filled;
        // The point lies in the description area, clear of the chord button, which ends at x 34
        // and y 26.
        KeywiseMouseEvents::click (filled.card, { 120.0f, 50.0f }, c.offset, c.rightButton);
        // ASSERT stops the test on a wrong count, because the code below reads the first element.
        ASSERT_EQ (filled.selected.size(), c.selections) << c.what;

        if (c.selections > 0)
        {
            EXPECT_EQ (filled.selected[0].root, cIonian.root) << c.what;
            EXPECT_EQ (filled.selected[0].mode, cIonian.mode) << c.what;
        }
    }

    FilledCard invalid;
    // The card keeps its entry, so the missing selection is due to the invalid key alone.
    invalid.card.setKey (State());
    KeywiseMouseEvents::click (invalid.card, { 120.0f, 50.0f });
    EXPECT_TRUE (invalid.selected.empty()) << "a card without a valid key selects nothing";
}

TEST (KeywiseKeyCard, ChordButtonClickAsksToToggleTheCardsKey)
{
    FilledCard filled;
    filled.card.getChordButton().clicked();
    ASSERT_EQ (filled.toggled.size(), 1u);
    EXPECT_EQ (filled.toggled[0].root, 3);
    EXPECT_TRUE (filled.selected.empty()) << "the button does not select the card";

    filled.card.setKey (State());
    // Calling clicked directly bypasses the button's disabled state, so the handler itself has to
    // reject the invalid key.
    filled.card.getChordButton().clicked();
    EXPECT_EQ (filled.toggled.size(), 1u) << "an invalid key sounds nothing";

    filled.card.onChordToggle = nullptr;
    // The key is valid again, so the click gets as far as the callback. Calling an empty
    // std::function would throw, so the card must check it first.
    filled.card.setKey (cIonian);
    filled.card.getChordButton().clicked(); // without a callback: nothing, and no crash
}
