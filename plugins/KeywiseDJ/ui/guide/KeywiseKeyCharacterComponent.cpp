// The key guide page: its widgets, views, tonic orders, cards, chord preview, layout and painting.
// The key tracks list is in KeywiseKeyCharacterTracks.cpp, the mode keyboard in
// KeywiseKeyCharacterModeKeyboard.cpp.

#include "KeywiseKeyCharacterComponent.h"

#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"

namespace
{
using State = KeywiseModeRelation::State;

// Application roots (0 = A) of the twelve tonics, from C.
constexpr std::array<int, 12> chromaticRoots { 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2 };
// Each tonic lies seven semitones above the one before, modulo 12: 3 (C), 10 (G), 17 - 12 = 5 (D),
// 12 - 12 = 0 (A).
constexpr std::array<int, 12> fifthsRoots { 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8 };

// The modes in church order: the mode box's item id is the position + 1, white key k is position k.
constexpr std::array<int, 7> churchModes { KeywiseKeyMode::ionian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian,
                                           KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian, KeywiseKeyMode::aeolian,
                                           KeywiseKeyMode::locrian };

// A row step is the card height plus a gap of 5 pixels (59 + 5 and 83 + 5), so a step and its card
// height have to change together.
constexpr int advancedRowStep = 64;
constexpr int majorMinorRowStep = 88;
constexpr int advancedCardHeight = 59;
constexpr int majorMinorCardHeight = 83;

const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
const juce::String separator = "  " + middleDot + "  ";

bool isRoot (int root) noexcept { return root >= 0 && root < 12; }
// Tells a real key from State(), which stands for "no chord" in chordKey. Only unset values are
// caught here; isRoot checks the upper bound of a root.
bool isValid (State key) noexcept { return key.root >= 0 && key.mode != -1; }
bool sameKey (State a, State b) noexcept { return a.root == b.root && a.mode == b.mode; }

// Gives -1 for a value that is not one of the seven modes. Callers add 1 to get the mode box's
// item id, so lydian at position 3 is item 4.
int churchPosition (int mode) noexcept
{
    for (size_t i = 0; i < churchModes.size(); ++i)
        if (churchModes[i] == mode)
            return (int) i;

    return -1;
}

void setMuted (juce::Label& label, const juce::Font& font, juce::Justification justification)
{
    label.setFont (font);
    label.getProperties().set ("muted", true);
    label.setJustificationType (justification);
}
} // namespace

//==============================================================================
KeywiseKeyCharacterComponent::KeywiseKeyCharacterComponent (PluginLookAndFeelManager& lookAndFeelManager)
    : manager (lookAndFeelManager),
      reference (&getAffectiveKeyReference()),
      titleFont (manager.getLabelFont (20.0f)),
      trackFont (manager.getRegularFont (12.5f)),
      smallFont (manager.getRegularFont (10.5f)),
      trackList ("Key tracks", this)
{
    // JUCE does not paint what lies behind an opaque component, so paint has to cover the whole
    // bounds.
    setOpaque (true);

    backButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    titleLabel.setText ("LIBRARY  /  KEY GUIDE", juce::dontSendNotification);
    titleLabel.setFont (titleFont);
    titleLabel.setJustificationType (juce::Justification::centredRight);

    subtitleLabel.setText ("Browse historical descriptions of every key, compare the advanced modes on one tonic "
                           "and preview the Library tracks that start or end in them.",
                           juce::dontSendNotification);
    subtitleLabel.getProperties().set ("muted", true);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);

    // JUCE reports a click from the radio button a click turns off too, so each acts only when on.
    for (auto* button : { &majorMinorButton, &advancedButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (44);
    }

    majorMinorButton.onClick = [this] {
        if (! majorMinorButton.getToggleState())
            return;

        // The tonic stays and the mode falls back to the plain key of its family. The key is set
        // first because retargetChordPreview and the card rebuild both read it, and with no scroll
        // pending the list stays where the user left it.
        const auto minor = KeywiseKeyMode::isMinorFamily (selectedKey.mode);
        selectedKey = State (selectedRootOrC(), minor ? KeywiseKeyMode::aeolian : KeywiseKeyMode::ionian);
        scrollPending = false;
        retargetChordPreview();
        setShowAdvancedModes (false);
    };

    advancedButton.onClick = [this] {
        if (! advancedButton.getToggleState())
            return;

        // The mode comes from the mode box and not from the selected key, so coming back to this
        // view restores the mode last chosen there.
        selectedKey = State (selectedRootOrC(), getBoxMode());
        scrollPending = false;
        retargetChordPreview();
        setShowAdvancedModes (true);
    };

    modeLabel.setText ("MODE", juce::dontSendNotification);
    setMuted (modeLabel, getEmbeddedBoldFont (smallFont), juce::Justification::centredRight);

    for (size_t i = 0; i < churchModes.size(); ++i)
        modeBox.addItem (getModeFamilyLabel (churchModes[i]) + ": " + getModeName (churchModes[i]), (int) i + 1);

    // Item 2 is position 1, dorian, the same mode that getBoxMode falls back to.
    modeBox.setSelectedId (2, juce::dontSendNotification);
    modeBox.setTooltip ("Compare all twelve tonic roots within one mode. Major-family modes use title case; minor-family "
                        "modes use lowercase. locrian is included as a diminished reference.");
    modeBox.onChange = [this] { boxModeChanged(); };

    referenceLabel.setText ("SUBJECTIVE CREATIVE REFERENCE  " + middleDot + "  Tonal framework, not a prediction of a recording's mood",
                            juce::dontSendNotification);
    setMuted (referenceLabel, smallFont, juce::Justification::centredRight);
    referenceLabel.setTooltip (reference->note + "\n\n" + reference->provenance);

    setMuted (firstHeader, getEmbeddedBoldFont (smallFont), juce::Justification::centredLeft);
    setMuted (secondHeader, getEmbeddedBoldFont (smallFont), juce::Justification::centredLeft);

    for (auto* button : { &chromaticButton, &fifthsButton })
    {
        button->setClickingTogglesState (true);
        // A different group id from the view buttons, since JUCE radio groups work among siblings:
        // with a shared id, choosing an order would switch off the chosen view.
        button->setRadioGroupId (45);
    }

    chromaticButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    chromaticButton.setToggleState (true, juce::dontSendNotification);
    chromaticButton.setTooltip ("Order modal tonics chromatically: C, Db, D, Eb, and upward by semitone");
    chromaticButton.onClick = [this] {
        if (chromaticButton.getToggleState())
            setTonicOrder (chromaticOrder);
    };
    fifthsButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    fifthsButton.setTooltip ("Order modal tonics around the circle of fifths: C, G, D, A, and onward");
    fifthsButton.onClick = [this] {
        if (fifthsButton.getToggleState())
            setTonicOrder (fifthsOrder);
    };

    cardViewport.setScrollBarsShown (true, false);
    // The false leaves ownership with the page: cardContent is a member, and the viewport must not
    // delete it.
    cardViewport.setViewedComponent (&cardContent, false);

    for (auto& card : cards)
    {
        // The cards are created once and then only refilled, shown or hidden by rebuildCards, so
        // these callbacks stay in place when the view or the mode changes.
        card = std::make_unique<EntryCard>();
        card->setFonts (getEmbeddedBoldFont (manager.getLabelFont (13.0f)), smallFont);
        card->onSelect = [this] (State key) { selectKey (key); };
        card->onChordToggle = [this] (State key) { toggleChord (key); };
    }

    modeKeyboard = std::make_unique<ModeReferenceComponent> (*this, manager);

    // The key tracks list.
    const juce::String tracksTooltip = "Tracks whose analyzed start or end key matches the selected key. Double-click a "
                                       "local track to preview; right-click for Mix placement options.";
    setMuted (tracksHeading, getEmbeddedBoldFont (smallFont), juce::Justification::centredLeft);
    tracksHeading.setTooltip (tracksTooltip);
    setMuted (trackCountLabel, getEmbeddedBoldFont (smallFont), juce::Justification::centredRight);
    trackCountLabel.setTooltip (tracksTooltip);
    trackList.setOutlineThickness (1);
    trackList.setRowHeight (52);
    trackList.setMultipleSelectionEnabled (false);
    trackList.setTooltip (tracksTooltip);
    emptyListLabel.getProperties().set ("muted", true);
    emptyListLabel.setJustificationType (juce::Justification::centred);
    // The label lies over the track list, so it lets mouse clicks through to the list.
    emptyListLabel.setInterceptsMouseClicks (false, false);
    addButton.setEnabled (false);
    replaceButton.setEnabled (false);
    addButton.onClick = [this] { placeSelectedTrack (KeywiseTrackPlacement::add); };
    replaceButton.onClick = [this] { placeSelectedTrack (KeywiseTrackPlacement::replace); };

    for (auto* child : std::initializer_list<juce::Component*> { &backButton, &titleLabel, &subtitleLabel, &majorMinorButton,
                                                                 &advancedButton, &modeLabel, &modeBox, &referenceLabel,
                                                                 &firstHeader, &secondHeader, &chromaticButton, &fifthsButton,
                                                                 &cardViewport })
        addAndMakeVisible (child);

    for (auto& card : cards)
        cardContent.addAndMakeVisible (*card);

    // Later children are drawn on top in JUCE, so emptyListLabel has to come after trackList to
    // stay visible.
    for (auto* child : std::initializer_list<juce::Component*> { modeKeyboard.get(), &tracksHeading, &trackCountLabel,
                                                                 &trackList, &emptyListLabel, &addButton, &replaceButton })
        addAndMakeVisible (child);

    // Has to come last: it runs rebuildCards and resized, which use the cards, the mode keyboard
    // and the child widgets set up above. The empty key has no valid root, so the page opens on C
    // at the top of the list.
    showKey (State());
}

KeywiseKeyCharacterComponent::~KeywiseKeyCharacterComponent()
{
    // A chord never outlives the page that started it.
    stopChordPreview();
    // The list keeps a plain pointer to this page as its model, so it is detached before the
    // members are torn down.
    trackList.setModel (nullptr);
}

//==============================================================================
juce::String KeywiseKeyCharacterComponent::getModeFamilyLabel (int mode)
{
    if (mode == -1)
        return {};

    return KeywiseKeyMode::isMinorFamily (mode) ? "minor" : "Major";
}

int KeywiseKeyCharacterComponent::getBoxMode() const
{
    const auto id = modeBox.getSelectedId();
    // JUCE reports id 0 when nothing is selected, and that ends in dorian. The range test also
    // guards the array index: id 4 reads churchModes[3], lydian.
    return id >= 1 && id <= 7 ? churchModes[(size_t) id - 1] : KeywiseKeyMode::dorian;
}

int KeywiseKeyCharacterComponent::selectedRootOrC() const noexcept
{
    return isRoot (selectedKey.root) ? selectedKey.root : 3;
}

const std::array<int, 12>& KeywiseKeyCharacterComponent::currentOrder() const noexcept
{
    // The circle of fifths applies only to the advanced view. In the Major/minor view tonicOrder
    // keeps its value but the rows run chromatically. Both arrays have static lifetime, so callers
    // may hold the reference.
    return showingAdvancedModes && tonicOrder == fifthsOrder ? fifthsRoots : chromaticRoots;
}

KeywiseKeyCharacterComponent::EntryCard& KeywiseKeyCharacterComponent::getCard (int index) noexcept
{
    // An index outside the range is clamped to the first or last card, so -1 gives card 0.
    return *cards[(size_t) juce::jlimit (0, cardCount - 1, index)];
}

KeywiseKeyCharacterComponent::ModeReferenceComponent& KeywiseKeyCharacterComponent::getModeKeyboard() noexcept
{
    return *modeKeyboard;
}

//==============================================================================
void KeywiseKeyCharacterComponent::setReturnPageName (const juce::String& pageName)
{
    // The name is trimmed and put in capitals for the title and the button, then lowered for the
    // tooltip: " Library " gives "LIBRARY  /  KEY GUIDE", "BACK TO LIBRARY" and "Return to
    // library". A blank name leaves the plain texts.
    const auto name = pageName.trim().toUpperCase();
    const auto named = name.isNotEmpty();

    titleLabel.setText (named ? name + "  /  KEY GUIDE" : juce::String ("KEY GUIDE"), juce::dontSendNotification);
    backButton.setButtonText (named ? "BACK TO " + name : juce::String ("BACK"));
    backButton.setTooltip (named ? "Return to " + name.toLowerCase() : juce::String ("Close the key guide"));
}

void KeywiseKeyCharacterComponent::showKey (State key)
{
    const auto rootValid = isRoot (key.root);
    // This view has cards for ionian and aeolian only, so any other mode is reduced to one of them
    // by its family. Otherwise no card would match the selected key.
    const auto mode = KeywiseKeyMode::isMinorFamily (key.mode) ? KeywiseKeyMode::aeolian : KeywiseKeyMode::ionian;

    // Only a key with a real root asks for a scroll; the request is carried out by resized at the
    // end of setShowAdvancedModes. With an invalid root the page selects C and goes to the top
    // instead.
    scrollPending = rootValid;
    selectedKey = State (rootValid ? key.root : 3, mode);
    retargetChordPreview();

    if (! scrollPending)
        cardViewport.setViewPosition (0, 0);

    setShowAdvancedModes (false);
}

void KeywiseKeyCharacterComponent::showAdvancedKey (State key)
{
    const auto position = churchPosition (key.mode);
    // The box is set before the view is rebuilt because rebuildCards takes its mode from the box.
    // Without dontSendNotification, boxModeChanged would run as well and rebuild the page around
    // the previous tonic. An unknown mode selects item 2, dorian, matching the fallback for
    // selectedKey below.
    modeBox.setSelectedId (position >= 0 ? position + 1 : 2, juce::dontSendNotification);

    const auto rootValid = isRoot (key.root);
    selectedKey = State (rootValid ? key.root : 3, position >= 0 ? key.mode : (int) KeywiseKeyMode::dorian);
    scrollPending = rootValid;
    retargetChordPreview();

    if (! scrollPending)
        cardViewport.setViewPosition (0, 0);

    setShowAdvancedModes (true);
}

// Both views are entered through here. Callers set selectedKey, and the mode box if the mode
// changes, beforehand, because the closing rebuildCards draws from them. The toggle states are set
// without notification so that the buttons' onClick handlers do not run again.
void KeywiseKeyCharacterComponent::setShowAdvancedModes (bool advanced)
{
    showingAdvancedModes = advanced;
    majorMinorButton.setToggleState (! advanced, juce::dontSendNotification);
    advancedButton.setToggleState (advanced, juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &modeLabel, &modeBox, &chromaticButton, &fifthsButton })
        component->setVisible (advanced);

    secondHeader.setVisible (! advanced);
    modeKeyboard->setTooltip (advanced ? "Fixed C Major keyboard: click a white key to select its mode while keeping the current tonic."
                                       : "C represents Major (Ionian) and A represents minor (aeolian). Click another white key to "
                                         "open that advanced mode while keeping the current tonic.");
    rebuildCards();
}

void KeywiseKeyCharacterComponent::setTonicOrder (int order)
{
    const auto changed = order != tonicOrder;
    tonicOrder = order;
    chromaticButton.setToggleState (order == chromaticOrder, juce::dontSendNotification);
    fifthsButton.setToggleState (order == fifthsOrder, juce::dontSendNotification);

    // In the Major/minor view a new order is only remembered, since currentOrder ignores it there.
    // In the advanced view the selected tonic moves to another row, so a scroll is requested: G is
    // row 7 chromatically but row 1 in fifths.
    if (changed && showingAdvancedModes)
    {
        scrollPending = isValid (selectedKey);
        rebuildCards();
    }
}

void KeywiseKeyCharacterComponent::boxModeChanged()
{
    // Changing the mode keeps the tonic, so the same rows stay in view and no scroll is needed. A
    // sounding chord moves to the new mode.
    selectedKey = State (selectedRootOrC(), getBoxMode());
    scrollPending = false;
    retargetChordPreview();
    rebuildCards();
}

void KeywiseKeyCharacterComponent::selectInMode (int mode)
{
    // The keyboard's choice in the Major/minor view: C and A stay in it, the other modes open theirs.
    selectedKey = State (selectedRootOrC(), mode);
    scrollPending = false;
    retargetChordPreview();

    if (mode == KeywiseKeyMode::ionian || mode == KeywiseKeyMode::aeolian)
    {
        rebuildCards();
        return;
    }

    // The box has to hold the new mode before the view opens, as rebuildCards reads it from there:
    // phrygian at position 2 becomes item 3.
    modeBox.setSelectedId (churchPosition (mode) + 1, juce::dontSendNotification);
    setShowAdvancedModes (true);
}

void KeywiseKeyCharacterComponent::selectKey (State key)
{
    // An incomplete key is ignored here, whereas showKey and showAdvancedKey replace it with a
    // default. The list does not scroll, so a clicked card stays under the mouse.
    if (! isRoot (key.root) || key.mode == -1)
        return;

    selectedKey = key;
    scrollPending = false;
    retargetChordPreview();
    rebuildCards();
}

//==============================================================================
void KeywiseKeyCharacterComponent::rebuildCards()
{
    // Redraws everything that depends on the view, the mode, the order or the selected key.
    // Whoever changes one of these has to call this afterwards, directly or through
    // setShowAdvancedModes.
    const auto mode = getBoxMode();
    const auto& order = currentOrder();

    for (auto& card : cards)
        card->setSelected (false);

    // Fills one card and tells whether the reference has a text for its key. Without one the card
    // still shows its title, with the root from getRootName, but the callers leave it unselected,
    // which is why the selection of all cards is cleared first.
    auto fill = [this] (EntryCard& card, State key, const juce::String& word, int colour) {
        const auto* entry = reference->findEntry (key);
        const auto root = entry != nullptr ? entry->displayRoot : getRootName (key.root);
        card.setEntry (entry, Re3Key (key).getKeycode (true) + separator + root + " " + word);
        card.setKey (key);
        card.setAccentColour (manager.getDerivedColour (colour));
        card.setVisible (true);
        return entry != nullptr;
    };

    for (size_t p = 0; p < order.size(); ++p)
    {
        const auto root = order[p];

        if (showingAdvancedModes)
        {
            const State key (root, mode);
            auto& card = *cards[p];

            if (fill (card, key, getModeName (mode), KeywiseKeyMode::isMinorFamily (mode) ? 2 : 0))
                card.setSelected (sameKey (key, selectedKey));
        }
        else
        {
            // Each tonic takes two neighbouring cards, Major at the even index and minor at the
            // odd one: C in row 0 uses cards 0 and 1, B in row 11 uses 22 and 23. resized places
            // them by the same rule.
            const State major (root, KeywiseKeyMode::ionian), minor (root, KeywiseKeyMode::aeolian);

            if (fill (*cards[2 * p], major, "Major", 0))
                cards[2 * p]->setSelected (sameKey (major, selectedKey));

            if (fill (*cards[2 * p + 1], minor, "minor", 2))
                cards[2 * p + 1]->setSelected (sameKey (minor, selectedKey));
        }
    }

    // The advanced view needs one card per tonic, so the rest are hidden. Filling them again for
    // the Major/minor view makes them visible.
    if (showingAdvancedModes)
        for (size_t i = 12; i < cards.size(); ++i)
            cards[i]->setVisible (false);

    firstHeader.setText (showingAdvancedModes ? getModeFamilyLabel (mode) + ": " + getModeName (mode) : juce::String ("Major"),
                         juce::dontSendNotification);
    secondHeader.setText ("minor", juce::dontSendNotification);

    modeKeyboard->setMode (showingAdvancedModes                          ? mode
                           : selectedKey.mode == KeywiseKeyMode::aeolian ? (int) KeywiseKeyMode::aeolian
                                                                         : (int) KeywiseKeyMode::ionian);

    // Runs after the cards have their new keys, since the highlight compares chordKey with each
    // card's key.
    updateChordHighlights();
    refreshKeyTracks();
    // Switching the view moves widgets without changing the page's size, so JUCE would not call
    // this by itself. It also carries out a pending scroll.
    resized();
    repaint();
}

//==============================================================================
void KeywiseKeyCharacterComponent::toggleChord (State key)
{
    if (! isValid (key) || ! onChordPreview)
        return;

    // A second click on the sounding card's chord button stops the chord.
    if (sameKey (key, chordKey))
    {
        stopChordPreview();
        return;
    }

    // One chord at a time: another card's chord simply takes over the preview.
    chordKey = key;
    onChordPreview (key, true);
    updateChordHighlights();
}

void KeywiseKeyCharacterComponent::retargetChordPreview()
{
    // Lets a sounding chord follow the selection, and does nothing when no chord sounds or the key
    // is unchanged. With C Major sounding and A minor selected, the callback gets A minor with
    // true and no separate stop for C Major.
    if (! isValid (chordKey) || ! isValid (selectedKey) || sameKey (chordKey, selectedKey))
        return;

    chordKey = selectedKey;

    if (onChordPreview)
        onChordPreview (selectedKey, true);

    updateChordHighlights();
}

void KeywiseKeyCharacterComponent::stopChordPreview()
{
    if (! isValid (chordKey))
        return;

    const auto stopped = chordKey;
    // The state is cleared before the callback runs, so a nested call to this method returns at
    // the check above and the stop is reported once.
    chordKey = State();

    if (onChordPreview)
        onChordPreview (stopped, false);

    updateChordHighlights();
}

void KeywiseKeyCharacterComponent::updateChordHighlights()
{
    for (auto& card : cards)
        card->setChordActive (isValid (chordKey) && sameKey (chordKey, card->getKey()));
}

void KeywiseKeyCharacterComponent::visibilityChanged()
{
    // Hiding the page ends its chord; isVisible reads the page's own flag, not that of its
    // parents.
    if (! isVisible())
        stopChordPreview();
}

//==============================================================================
void KeywiseKeyCharacterComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    auto header = area.removeFromTop (42);
    backButton.setBounds (header.removeFromLeft (140).reduced (0, 4));
    header.removeFromLeft (10);
    titleLabel.setBounds (header.removeFromTop (24));
    subtitleLabel.setBounds (header);

    area.removeFromTop (10);
    panelArea = area;
    auto inner = panelArea.reduced (14);

    auto toolbar = inner.removeFromTop (30);
    majorMinorButton.setBounds (toolbar.removeFromLeft (132));
    toolbar.removeFromLeft (10);
    advancedButton.setBounds (toolbar.removeFromLeft (148));

    if (showingAdvancedModes)
    {
        toolbar.removeFromLeft (14);
        modeLabel.setBounds (toolbar.removeFromLeft (44));
        toolbar.removeFromLeft (4);
        modeBox.setBounds (toolbar.removeFromLeft (208));
    }

    toolbar.removeFromLeft (10);
    referenceLabel.setBounds (toolbar);

    inner.removeFromTop (8);
    auto hint = inner.removeFromTop (20);
    inner.removeFromTop (4);

    // Splits the width into two halves with a gap of 10 pixels. An inner width of 944 gives left =
    // 467, the right half starts 477 pixels in and is 467 wide, and the divider sits in the middle
    // of the gap. The limits keep very small windows from producing negative sizes.
    const auto left = juce::jlimit (0, inner.getWidth(), juce::jmax (0, inner.getWidth() - 10) / 2);
    const auto rightX = inner.getX() + left + 10;
    const auto right = juce::jmax (0, inner.getRight() - rightX);
    const auto scrollBar = cardViewport.getScrollBarThickness();

    // Shortened by the scroll bar so that the headers span the same width as the cards below,
    // whose contentWidth leaves out the bar too.
    auto hintLeft = juce::Rectangle<int> (hint.getX(), hint.getY(), juce::jmax (0, left - scrollBar), hint.getHeight());

    if (showingAdvancedModes)
    {
        auto block = hintLeft.removeFromRight (juce::jmin (166, hintLeft.getWidth()));
        chromaticButton.setBounds (block.removeFromLeft (98));
        fifthsButton.setBounds (block);
        hintLeft.removeFromRight (8);
        firstHeader.setBounds (hintLeft);
        secondHeader.setBounds ({});
    }
    else
    {
        firstHeader.setBounds (hintLeft.removeFromLeft (juce::jmax (0, hintLeft.getWidth() - 10) / 2));
        hintLeft.removeFromLeft (10);
        secondHeader.setBounds (hintLeft);
    }

    auto hintRight = juce::Rectangle<int> (rightX, hint.getY(), right, hint.getHeight());
    trackCountLabel.setBounds (hintRight.removeFromRight (78));
    tracksHeading.setBounds (hintRight);

    // Taken before the bottom row is cut off, so the divider that paint draws also runs between
    // the keyboard and the buttons.
    mainArea = inner;
    auto rest = inner;
    auto bottom = rest.removeFromBottom (30);
    auto bottomRight = juce::Rectangle<int> (rightX, bottom.getY(), right, bottom.getHeight());
    replaceButton.setBounds (bottomRight.removeFromRight (96));
    bottomRight.removeFromRight (5);
    addButton.setBounds (bottomRight.removeFromRight (128));
    modeKeyboard->setBounds (inner.getX(), bottom.getY(), left, bottom.getHeight());
    rest.removeFromBottom (8);

    cardViewport.setBounds (inner.getX(), rest.getY(), left, rest.getHeight());
    trackList.setBounds (rightX, rest.getY(), right, rest.getHeight());
    emptyListLabel.setBounds (rightX + 18, rest.getY() + 18, juce::jmax (0, right - 36), juce::jmax (0, rest.getHeight() - 36));
    dividerX = inner.getX() + left + 5;

    const auto contentWidth = juce::jmax (1, cardViewport.getWidth() - scrollBar);
    const auto step = showingAdvancedModes ? advancedRowStep : majorMinorRowStep;
    // Twelve rows make 768 or 1056 pixels. The height has to be set before scrollToSelectedKey,
    // which limits its target by it.
    cardContent.setSize (contentWidth, 12 * step);

    for (int i = 0; i < 12; ++i)
    {
        const auto y = step * i;

        if (showingAdvancedModes)
        {
            cards[(size_t) i]->setBounds (0, y, contentWidth, advancedCardHeight);
        }
        else
        {
            const auto half = (contentWidth - 10) / 2;
            cards[(size_t) (2 * i)]->setBounds (0, y, half, majorMinorCardHeight);
            // The right card takes what is left, so an odd width loses no pixel: 455 gives 222 +
            // 10 + 223.
            cards[(size_t) (2 * i + 1)]->setBounds (half + 10, y, contentWidth - half - 10, majorMinorCardHeight);
        }
    }

    scrollToSelectedKey();
}

void KeywiseKeyCharacterComponent::scrollToSelectedKey()
{
    if (! scrollPending)
        return;

    const auto& order = currentOrder();
    const auto found = std::find (order.begin(), order.end(), selectedKey.root);

    if (found == order.end())
    {
        scrollPending = false;
        return;
    }

    const auto viewHeight = cardViewport.getHeight();

    if (viewHeight < 1)
        return; // not laid out yet: the first real layout scrolls

    const auto position = (int) std::distance (order.begin(), found);
    const auto step = showingAdvancedModes ? advancedRowStep : majorMinorRowStep;
    // Puts the middle of the row at the middle of the viewport; 32 is half of the advanced step,
    // and 12 + 32 = 44 is half of the other. For A in the Major/minor view (position 9) and a
    // height of 400, 792 + 12 - 200 + 32 = 636, below the limit of 656. C comes to -156 and is
    // raised to 0.
    const auto target = step * position + (showingAdvancedModes ? 0 : 12) - viewHeight / 2 + 32;
    cardViewport.setViewPosition (0, juce::jlimit (0, juce::jmax (0, cardContent.getHeight() - viewHeight), target));
    scrollPending = false;
}

void KeywiseKeyCharacterComponent::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());

    const auto panel = panelArea.toFloat();
    g.setColour (findColour (juce::ListBox::backgroundColourId));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (findColour (juce::ListBox::outlineColourId));
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);

    // The divider needs the geometry that resized stored; mainArea is empty until the first layout
    // and when the page is too small.
    if (! mainArea.isEmpty())
    {
        // The cast selects JUCE's 0..255 overload of withAlpha instead of the float one; 0xb8 is
        // 184, about 72 percent.
        g.setColour (findColour (juce::ListBox::outlineColourId).withAlpha ((juce::uint8) 0xb8));
        g.fillRect (dividerX, mainArea.getY(), 1, mainArea.getHeight());
    }
}
