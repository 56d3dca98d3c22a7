// The key guide's list of the Library tracks that start or end in the selected key, with their
// preview, selection and Mix placement (KeywiseKeyCharacterComponent as its list's model).

#include "KeywiseKeyCharacterComponent.h"

#include "PluginBackgroundRelease.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginTextLine.h"

namespace
{
using State = KeywiseModeRelation::State;

const juce::String separator = "  " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  ";

// A root below 0 or a mode of -1 stands for no key. Upper bounds are not checked here.
bool isValid (State key) noexcept { return key.root >= 0 && key.mode != -1; }
// Two absent keys with equal fields also compare equal, so callers test isValid first where that
// matters.
bool sameKey (State a, State b) noexcept { return a.root == b.root && a.mode == b.mode; }
} // namespace

//==============================================================================
void KeywiseKeyCharacterComponent::setTrackCallbacks (TrackSelectedCallback selected, TrackPreviewCallback preview,
                                                      TrackPlacementCallback placement)
{
    onTrackSelected = std::move (selected);
    onTrackPreview = std::move (preview);
    onTrackPlacement = std::move (placement);
    // The buttons depend on whether a placement callback is set, so a new set of callbacks has to
    // re-evaluate them.
    updateTrackButtons();
}

void KeywiseKeyCharacterComponent::setLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks)
{
    setKeyTracks (makeKeyGuideTracks (tracks));
}

void KeywiseKeyCharacterComponent::setKeyTracks (std::vector<KeyTrack> tracks)
{
    // The last list of a large Library takes a while to free: not on the message thread.
    PluginBackgroundRelease::release (std::move (keyTracks));
    // Until refreshKeyTracks rebuilds them, rows still holds indices into the previous list.
    // Nothing may look up a row between this assignment and that call.
    keyTracks = std::move (tracks);
    refreshKeyTracks();
}

void KeywiseKeyCharacterComponent::setPlacementTexts (const juce::String& addText, const juce::String& addTooltip,
                                                      const juce::String& addMenu, const juce::String& replaceMenu,
                                                      const juce::String& replaceTooltip, bool addAllowed, bool replaceAllowed)
{
    addButtonText = addText;
    addButtonTooltip = addTooltip;
    addMenuText = addMenu;
    replaceMenuText = replaceMenu;
    replaceButtonTooltip = replaceTooltip;
    // Both flags govern the buttons and the context menu alike, and placeSelectedTrack tests them
    // again.
    canAdd = addAllowed;
    canReplace = replaceAllowed;
    updateTrackButtons();
}

void KeywiseKeyCharacterComponent::refreshKeyTracks()
{
    // rows maps list rows to indices in keyTracks. With start and end keys (A, B), (C, C) and (B,
    // A), selecting A gives rows 0 and 2. A track that both starts and ends in the key is listed
    // once, and without a valid selected key the list stays empty.
    rows.clear();

    if (isValid (selectedKey))
        for (size_t i = 0; i < keyTracks.size(); ++i)
            if (sameKey (keyTracks[i].startKey, selectedKey) || sameKey (keyTracks[i].endKey, selectedKey))
                rows.push_back ((juce::uint32) i);

    // A selection is a row number, which would now point at a different track. Clearing it reports
    // row -1 to selectedRowsChanged, where getRowTrack returns null, so no track is announced as
    // selected.
    trackList.deselectAllRows();
    trackList.updateContent();
    // Needed when the row count stays the same while the tracks behind the rows differ.
    trackList.repaint();

    // An empty name switches the heading and the empty-list note to their wording without a key.
    const auto name = getKeyName (selectedKey);
    const auto count = (int) rows.size();

    tracksHeading.setText (name.isNotEmpty() ? "TRACKS IN " + name : juce::String ("LIBRARY TRACKS"), juce::dontSendNotification);
    trackCountLabel.setText (juce::String (count) + (count == 1 ? " TRACK" : " TRACKS"), juce::dontSendNotification);
    emptyListLabel.setText (name.isNotEmpty() ? "No ready Library tracks include " + name + "."
                                              : juce::String ("Select a key to find matching Library tracks."),
                            juce::dontSendNotification);
    emptyListLabel.setVisible (rows.empty());
    updateTrackButtons();
}

juce::String KeywiseKeyCharacterComponent::getKeyName (State key) const
{
    // The reference entry's spelling of the root wins; getRootName serves keys that have no entry.
    const auto* entry = reference->findEntry (key);
    const auto root = entry != nullptr ? entry->displayRoot : getRootName (key.root);

    if (root.isEmpty())
        return {};

    // Only the simple view shortens these two modes. With root A, aeolian reads "A minor" there,
    // while the advanced view appends the name from getModeName.
    if (! showingAdvancedModes && key.mode == KeywiseKeyMode::ionian)
        return root + " Major";

    if (! showingAdvancedModes && key.mode == KeywiseKeyMode::aeolian)
        return root + " minor";

    return root + " " + getModeName (key.mode);
}

juce::String KeywiseKeyCharacterComponent::getTrackKeyText (const KeyTrack& track) const
{
    auto text = getKeyName (track.startKey);

    // The end key is added only when it is present and differs, so a track that stays in one key
    // shows a single name and a changing one reads like "C Major → A minor".
    if (isValid (track.endKey) && ! sameKey (track.endKey, track.startKey))
        text << " " << juce::String::charToString ((juce::juce_wchar) 0x2192) << " " << getKeyName (track.endKey);

    return text;
}

const KeywiseKeyCharacterComponent::KeyTrack* KeywiseKeyCharacterComponent::getRowTrack (int row) const noexcept
{
    // The gate for every row number that comes from the list: -1 for no selection and rows past
    // the end give null. The returned pointer refers into keyTracks and is good only until
    // setKeyTracks replaces that list.
    if (row < 0 || row >= (int) rows.size())
        return nullptr;

    return &keyTracks[rows[(size_t) row]];
}

void KeywiseKeyCharacterComponent::updateTrackButtons()
{
    const auto* track = getRowTrack (trackList.getSelectedRow (0));
    // Placing needs a selected track and a callback to receive it; the two permission flags then
    // decide for each button separately.
    const auto placeable = track != nullptr && onTrackPlacement != nullptr;

    addButton.setButtonText (addButtonText.isNotEmpty() ? addButtonText : juce::String ("Add to Mix"));
    addButton.setTooltip (addButtonTooltip);
    addButton.setEnabled (placeable && canAdd);
    replaceButton.setTooltip (replaceButtonTooltip);
    replaceButton.setEnabled (placeable && canReplace);
}

void KeywiseKeyCharacterComponent::placeSelectedTrack (KeywiseTrackPlacement placement)
{
    const auto* track = getRowTrack (trackList.getSelectedRow (0));
    // Repeats the conditions that enable the buttons, so a call that arrives in any other way
    // obeys them too.
    const auto allowed = placement == KeywiseTrackPlacement::add ? canAdd : canReplace;

    if (track != nullptr && onTrackPlacement && allowed)
        onTrackPlacement (track->reference, placement);
}

//==============================================================================
juce::PopupMenu KeywiseKeyCharacterComponent::createPlacementMenu() const
{
    juce::PopupMenu menu;
    // placementChosen decodes these item IDs, 1 for add and 2 for replace. A forbidden add stays
    // in the menu greyed out, whereas a forbidden replace is left out altogether.
    menu.addItem (1, addMenuText, canAdd);

    if (canReplace)
        menu.addItem (2, replaceMenuText);

    return menu;
}

void KeywiseKeyCharacterComponent::showPlacementMenu (int row)
{
    const auto* track = getRowTrack (row);

    if (track == nullptr || ! onTrackPlacement)
        return;

    auto menu = createPlacementMenu();
    menu.setLookAndFeel (manager.getLookAndFeel (1));

    // The answer comes after this handler returns; it acts on the track the menu was opened for,
    // whatever the list shows by then, and only on a page that still exists.
    openPlacementMenu (std::move (menu), [safe = juce::Component::SafePointer<KeywiseKeyCharacterComponent> (this),
                                          reference = track->reference] (int result) {
        if (safe != nullptr)
            safe->placementChosen (reference, result);
    });
}

void KeywiseKeyCharacterComponent::openPlacementMenu (juce::PopupMenu menu, std::function<void (int)> answer)
{
    // Returns at once; the answer is called later with the chosen item's ID.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), std::move (answer));
}

void KeywiseKeyCharacterComponent::placementChosen (const juce::String& trackReference, int result)
{
    // Checked again because the callback may have been cleared while the menu was open.
    if (! onTrackPlacement)
        return;

    // A menu dismissed without a choice answers 0, which matches neither branch.
    if (result == 1)
        onTrackPlacement (trackReference, KeywiseTrackPlacement::add);
    else if (result == 2)
        onTrackPlacement (trackReference, KeywiseTrackPlacement::replace);
}

//==============================================================================
int KeywiseKeyCharacterComponent::getNumRows()
{
    return (int) rows.size();
}

void KeywiseKeyCharacterComponent::selectedRowsChanged (int lastRowSelected)
{
    // Runs before the owner hears of the selection, and also when the selection was cleared and
    // there is no track to report.
    updateTrackButtons();

    if (const auto* track = getRowTrack (lastRowSelected); track != nullptr && onTrackSelected)
        onTrackSelected (track->reference);
}

void KeywiseKeyCharacterComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* track = getRowTrack (row); track != nullptr && onTrackPreview)
        onTrackPreview (track->reference, track->path, track->shared);
}

void KeywiseKeyCharacterComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown())
        return;

    // Selecting the row runs selectedRowsChanged and thus the owner's callback, before the menu
    // opens. showPlacementMenu looks the row up afterwards, so it copes with a list that the
    // callback has changed.
    if (! trackList.isRowSelected (row))
        trackList.selectRow (row);

    showPlacementMenu (row);
}

juce::String KeywiseKeyCharacterComponent::getTooltipForRow (int row)
{
    const auto* track = getRowTrack (row);

    if (track == nullptr)
        return {};

    auto text = track->displayName;

    // The reference gets its own line only when it says more than the display name.
    if (track->reference.isNotEmpty() && track->reference != track->displayName)
        text << "\n"
             << track->reference;

    text << "\nKey: " << getTrackKeyText (*track);

    if (track->groupLabel.isNotEmpty())
        text << "\n"
             << track->groupLabel;

    text << (track->shared ? "\nMetadata-only shared track; local preview is unavailable" : "\nDouble-click to preview");
    text << "\nRight-click for Mix placement options";
    return text;
}

void KeywiseKeyCharacterComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const auto* track = getRowTrack (row);

    if (rowIsSelected)
    {
        g.fillAll (manager.getDerivedColour (0).withAlpha ((juce::uint8) 0x2b));
    }
    else if (row % 2 == 1)
    {
        // Odd rows a shade lighter than the list, so that long lists stay readable.
        const auto base = manager.getDerivedColour (1);
        // Moves each channel about 4.3 percent of the way towards 255: 40 becomes 49, and 255
        // stays as it is. The cast drops the fraction.
        auto lift = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * 0.95693785); };
        g.fillAll (juce::Colour (lift (base.getRed()), lift (base.getGreen()), lift (base.getBlue()), base.getAlpha()));
    }

    juce::ignoreUnused (height);

    // The background above is painted for any row, the text only for a row that has a track.
    if (track == nullptr)
        return;

    auto details = getTrackKeyText (*track);

    // A tempo or duration of 0 counts as unknown and is left out together with its separator.
    if (track->bpm > 0.0)
        details << separator << formatBpm (track->bpm) << " BPM";

    if (track->durationSeconds > 0.0)
        details << separator << formatDuration (track->durationSeconds, {});

    const auto text = manager.getDerivedColour (3);
    g.setColour (text.withAlpha ((juce::uint8) 0xf5));
    g.setFont (trackFont);
    // The two lines occupy y 4 to 26 and 27 to 47 whatever the row's height, so the list needs
    // rows of at least 47 pixels.
    drawFittedTextLine (g, track->displayName, { 9, 4, width - 18, 22 }, juce::Justification::centredLeft);
    g.setColour (text.withAlpha ((juce::uint8) 0x9e));
    g.setFont (smallFont);
    drawFittedTextLine (g, details, { 9, 27, width - 18, 20 }, juce::Justification::centredLeft);
}
