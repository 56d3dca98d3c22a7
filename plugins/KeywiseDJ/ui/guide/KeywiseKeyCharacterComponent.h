#pragma once

#include "KeywiseAffectiveKeyReference.h"
#include "KeywiseKeyGuideTrack.h"
#include "KeywiseModeRelation.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "KeywiseTrackPlacement.h"
#include "KeywiseTrackRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PluginLookAndFeelManager;

/** The key guide: the character of each key as a card with a chord preview button, a keyboard that
    picks the mode, and the Library tracks of the selected key. It shows the 24 Major and minor keys
    in two columns, or the twelve tonics of one mode in one column (chromatically or around the
    circle of fifths). The page keeps nothing: what it shows lives as long as it does. Everything it
    asks of the editor (go back, select, preview or place a track, sound a chord) goes through its
    callbacks; an empty callback leaves its action undone. Message thread only.
*/
class KeywiseKeyCharacterComponent : public juce::Component,
                                     public juce::ListBoxModel
{
public:
    class EntryCard;
    class ModeReferenceComponent;

    using State = KeywiseModeRelation::State;

    static constexpr int cardCount = 24;
    static constexpr int chromaticOrder = 0;
    static constexpr int fifthsOrder = 1;

    /** One Library track with a usable start or end key (an unusable one is -1/-1). */
    using KeyTrack = KeywiseKeyGuideTrack;

    using TrackSelectedCallback = std::function<void (const juce::String& reference)>;
    using TrackPreviewCallback = std::function<void (const juce::String& reference, const juce::String& path, bool shared)>;
    using TrackPlacementCallback = std::function<void (const juce::String& reference, KeywiseTrackPlacement placement)>;

    explicit KeywiseKeyCharacterComponent (PluginLookAndFeelManager& manager);
    ~KeywiseKeyCharacterComponent() override;

    //==============================================================================
    std::function<void()> onClose;
    std::function<void (State key, bool start)> onChordPreview;

    void setTrackCallbacks (TrackSelectedCallback selected, TrackPreviewCallback preview, TrackPlacementCallback placement);

    /** Every track of a finished Library refresh, in its order; the list follows the selected key. */
    void setLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks);
    /** The same tracks as makeKeyGuideTracks lists them, made before. */
    void setKeyTracks (std::vector<KeyTrack> tracks);
    /** The wording and availability of the two placement actions for one track of the current Mix. */
    void setPlacementTexts (const juce::String& addText, const juce::String& addTooltip, const juce::String& addMenu,
                            const juce::String& replaceMenu, const juce::String& replaceTooltip, bool addAllowed,
                            bool replaceAllowed);
    void updateTrackButtons();
    void refreshKeyTracks();

    /** The page name is trimmed and upper-cased; empty means the guide was opened on its own. */
    void setReturnPageName (const juce::String& pageName);

    /** Opens the Major/minor view at the key's root, in Major or minor by the key's mode family;
        an invalid root opens C at the top of the cards. */
    void showKey (State key);
    /** Opens the view of the key's mode (dorian for a mode that is none of the seven) at its root. */
    void showAdvancedKey (State key);
    void setShowAdvancedModes (bool advanced);
    void setTonicOrder (int order);
    /** Moves a sounding chord to the selected key. */
    void retargetChordPreview();
    void stopChordPreview();

    //==============================================================================
    // What the page shows, for the editor's checks and the developer suite.
    State getSelectedKey() const noexcept { return selectedKey; }
    State getChordKey() const noexcept { return chordKey; }
    bool isShowingAdvancedModes() const noexcept { return showingAdvancedModes; }
    int getTonicOrder() const noexcept { return tonicOrder; }
    /** The mode of the mode box's item; dorian for an item outside 1..7. */
    int getBoxMode() const;
    juce::String getKeyName (State key) const;
    juce::String getTrackKeyText (const KeyTrack& track) const;
    const KeyTrack* getRowTrack (int row) const noexcept;
    const std::vector<KeyTrack>& getKeyTracks() const noexcept { return keyTracks; }
    /** The placement menu for the currently selected row's track (empty without one). */
    juce::PopupMenu createPlacementMenu() const;
    /** The answer of a placement menu opened for the track: 1 adds, 2 replaces, anything else nothing. */
    void placementChosen (const juce::String& reference, int result);
    void selectKey (State key);
    void toggleChord (State key);

    EntryCard& getCard (int index) noexcept;
    ModeReferenceComponent& getModeKeyboard() noexcept;
    juce::Viewport& getCardViewport() noexcept { return cardViewport; }
    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    juce::ListBox& getTrackList() noexcept { return trackList; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getMajorMinorButton() noexcept { return majorMinorButton; }
    juce::TextButton& getAdvancedButton() noexcept { return advancedButton; }
    juce::TextButton& getChromaticButton() noexcept { return chromaticButton; }
    juce::TextButton& getFifthsButton() noexcept { return fifthsButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getReplaceButton() noexcept { return replaceButton; }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getReferenceLabel() const noexcept { return referenceLabel; }
    const juce::Label& getColumnHeader (int index) const noexcept { return index == 0 ? firstHeader : secondHeader; }
    const juce::Label& getTracksHeading() const noexcept { return tracksHeading; }
    const juce::Label& getTrackCountLabel() const noexcept { return trackCountLabel; }
    const juce::Label& getEmptyListLabel() const noexcept { return emptyListLabel; }
    int getDividerX() const noexcept { return dividerX; }

    /** Mode display word with its family: "minor: dorian", "Major: Lydian"; empty for -1. */
    static juce::String getModeFamilyLabel (int mode);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::String getTooltipForRow (int row) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

protected:
    /** Shows the placement menu at the pointer without a modal loop; answer runs with the chosen id. */
    virtual void openPlacementMenu (juce::PopupMenu menu, std::function<void (int)> answer);

private:
    friend class ModeReferenceComponent;

    void rebuildCards();
    void updateChordHighlights();
    void scrollToSelectedKey();
    void showPlacementMenu (int row);
    void placeSelectedTrack (KeywiseTrackPlacement placement);
    int selectedRootOrC() const noexcept;
    void selectInMode (int mode);
    void boxModeChanged();
    const std::array<int, 12>& currentOrder() const noexcept;

    PluginLookAndFeelManager& manager;
    const KeywiseAffectiveKeyReference* reference;

    TrackSelectedCallback onTrackSelected;
    TrackPreviewCallback onTrackPreview;
    TrackPlacementCallback onTrackPlacement;

    juce::String addButtonText, addButtonTooltip, addMenuText, replaceMenuText, replaceButtonTooltip;
    bool canAdd = true;
    bool canReplace = false;

    std::vector<KeyTrack> keyTracks;
    std::vector<juce::uint32> rows;

    State selectedKey;
    State chordKey;
    bool showingAdvancedModes = false;
    bool scrollPending = false;
    int tonicOrder = chromaticOrder;

    juce::Font titleFont, trackFont, smallFont;

    KeywiseTextButton backButton { "BACK", KeywiseTextButton::subpageBack };
    juce::Label titleLabel, subtitleLabel;
    KeywiseTextButton majorMinorButton { "Major / minor" }, advancedButton { "ADVANCED MODES" };
    juce::Label modeLabel;
    juce::ComboBox modeBox;
    KeywiseTooltipLabel referenceLabel;
    juce::Label firstHeader, secondHeader;
    KeywiseTextButton chromaticButton { "CHROMATIC" }, fifthsButton { "FIFTHS" };
    juce::Viewport cardViewport;
    juce::Component cardContent;
    std::array<std::unique_ptr<EntryCard>, cardCount> cards;
    std::unique_ptr<ModeReferenceComponent> modeKeyboard;
    juce::Label tracksHeading, trackCountLabel;
    juce::ListBox trackList;
    juce::Label emptyListLabel;
    KeywiseTextButton addButton { "Add to Mix" }, replaceButton { "Replace" };

    juce::Rectangle<int> panelArea, mainArea;
    int dividerX = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseKeyCharacterComponent)
};

/** A fixed one-octave C Major keyboard: each white key stands for the mode that starts on it (C
    Ionian to B locrian) and picks that mode on the owner page, keeping its tonic. The black keys
    are only drawn.
*/
class KeywiseKeyCharacterComponent::ModeReferenceComponent : public juce::Component,
                                                             public juce::SettableTooltipClient
{
public:
    ModeReferenceComponent (KeywiseKeyCharacterComponent& owner, PluginLookAndFeelManager& manager);

    /** The highlighted mode; repaints when it changes. */
    void setMode (int mode);
    int getMode() const noexcept { return mode; }

    /** The mode of white key 0..6 (C..B). */
    static int modeOfWhiteKey (int index) noexcept;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    KeywiseKeyCharacterComponent& owner;
    PluginLookAndFeelManager& manager;
    int mode = KeywiseKeyMode::dorian;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeReferenceComponent)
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
