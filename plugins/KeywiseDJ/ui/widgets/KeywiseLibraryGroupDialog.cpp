/*
 * Lets the user choose library groups and, in single mode, also create, rename, delete and reorder
 * them. Edits go to the dialog's own list of groups, and a flag records that it changed. Two
 * states run side by side: the highlighted row, which the management buttons act on, and the
 * chosen ids, which are the answer and are drawn as ticks. An edit that adds, removes or moves a
 * group changes the groups first, then has the list box count its rows again, and only then moves
 * the highlight. The dialog ends its window with 1 for accept or 0 for cancel.
 */
#include "KeywiseLibraryGroupDialog.h"

#include "PluginLookAndFeelManager.h"
#include "PluginTextLine.h"

#include <algorithm>
#include <cmath>

namespace
{
// These two texts are both the captions of the built-in rows and the names validateGroupName
// refuses, so a new or renamed group cannot look like a built-in row.
const char* const allGroupsName = "All Groups";
const char* const ungroupedName = "Ungrouped";

juce::Colour raisedSurface (const PluginLookAndFeelManager& manager)
{
    return manager.getDerivedColour (1).brighter (0.04f);
}

juce::Colour errorColour()
{
    return juce::Colours::orange.brighter (0.2f);
}
} // namespace

KeywiseLibraryGroupDialog::KeywiseLibraryGroupDialog (PluginLookAndFeelManager& lookAndFeel, std::vector<KeywiseLibrary::Group> groupsToEdit,
                                                      juce::StringArray initialIds, SelectionMode selectionMode)
    : lookAndFeelManager (lookAndFeel), groups (std::move (groupsToEdit)), chosenIds (std::move (initialIds)), mode (selectionMode)
{
    const auto single = mode == SelectionMode::single;
    const auto text = lookAndFeelManager.getDerivedColour (3);
    const auto accent = lookAndFeelManager.getDerivedColour (0);

    descriptionLabel.setText (single ? "Choose the group for these tracks. You can also create, rename, delete, or reorder groups here. "
                                       "Deleted groups leave their tracks Ungrouped."
                                     : "Choose one or more local groups, shared collections, or collection groups for mix generation. "
                                       "All Groups includes every track.",
                              juce::dontSendNotification);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    // Two sentences: they wrap within the label's three lines instead of ending in an ellipsis.
    descriptionLabel.getProperties().set ("wordWrap", true);
    // A scale of 1 stops the label from squeezing its letters together to fit, so long text has to
    // wrap.
    descriptionLabel.setMinimumHorizontalScale (1.0f);
    // The cast selects the withAlpha overload that takes 0 to 255, where 158 is about 62 percent
    // opaque; the float overload, used for the tick box, takes 0 to 1.
    descriptionLabel.setColour (juce::Label::textColourId, text.withAlpha ((juce::uint8) 158));
    addAndMakeVisible (descriptionLabel);

    list.setRowHeight (30);
    list.setColour (juce::ListBox::backgroundColourId, raisedSurface (lookAndFeelManager));
    list.setColour (juce::ListBox::outlineColourId, text.withAlpha ((juce::uint8) 51));
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    // The placeholder is drawn with the field's font and justification, like the typed name.
    nameField.setFont (lookAndFeelManager.getLabelFont (13.0f));
    nameField.setJustification (juce::Justification::centredLeft);
    nameField.setTextToShowWhenEmpty ("Group name", text.withAlpha ((juce::uint8) 158));
    nameField.setColour (juce::TextEditor::backgroundColourId, raisedSurface (lookAndFeelManager));
    nameField.setColour (juce::TextEditor::textColourId, text);
    nameField.setColour (juce::TextEditor::outlineColourId, text.withAlpha ((juce::uint8) 51));
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    // Return follows the highlight: on a group it renames that group, and on the Ungrouped row or
    // with nothing highlighted it creates a new one.
    nameField.onReturnKey = [this] {
        if (highlightedGroupIndex() >= 0)
            renameGroup();
        else
            addGroup();
    };

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, text.withAlpha ((juce::uint8) 158));

    addButton.setTooltip ("Create a library group using the entered name");
    renameButton.setTooltip ("Rename the selected library group");
    deleteButton.setTooltip ("Delete the selected group while keeping its tracks Ungrouped");
    moveUpButton.setTooltip ("Move the selected group earlier in group selectors");
    moveDownButton.setTooltip ("Move the selected group later in group selectors");
    okButton.setTooltip (single ? "Use the chosen group" : "Use the chosen groups for this mix");
    cancelButton.setTooltip (single ? "Discard group-management and selection changes" : "Discard group selection changes");

    addButton.onClick = [this] { addGroup(); };
    renameButton.onClick = [this] { renameGroup(); };
    deleteButton.onClick = [this] { deleteGroup(); };
    moveUpButton.onClick = [this] { moveGroup (-1); };
    moveDownButton.onClick = [this] { moveGroup (1); };
    // The result is the window's modal return value: 1 accepts, as a double click on a row does,
    // and 0 cancels.
    okButton.onClick = [this] { closeDialog (1); };
    cancelButton.onClick = [this] { closeDialog (0); };

    // The management controls exist in both modes; multiple mode only hides them.
    for (auto* component : std::initializer_list<juce::Component*> { &nameField, &addButton, &renameButton, &deleteButton,
                                                                     &moveUpButton, &moveDownButton, &statusLabel })
    {
        addChildComponent (component);
        component->setVisible (single);
    }

    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    sanitizeSelection();
    setSize (540, single ? 450 : 380);
    updateButtons();
}

KeywiseLibraryGroupDialog::~KeywiseLibraryGroupDialog()
{
    // The dialog is the list's model, so it is detached before the members that answer the model's
    // calls are destroyed.
    list.setModel (nullptr);
}

juce::Button& KeywiseLibraryGroupDialog::getButton (const juce::String& text)
{
    for (auto* button : std::initializer_list<KeywiseTextButton*> { &addButton, &renameButton, &deleteButton, &moveUpButton,
                                                                    &moveDownButton, &okButton, &cancelButton })
        if (button->getButtonText() == text)
            return *button;

    // An unknown caption stops a debug build here; the cancel button is returned only because a
    // reference has to refer to something.
    jassertfalse;
    return cancelButton;
}

//==============================================================================
void KeywiseLibraryGroupDialog::sanitizeSelection()
{
    // Drops ids that match neither Ungrouped nor a present group. Counting down keeps the indexes
    // still to be visited valid when an entry is removed.
    for (int i = chosenIds.size(); --i >= 0;)
    {
        const auto& id = chosenIds[i];
        const auto known = id == ungroupedId
                           || std::any_of (groups.begin(), groups.end(), [&id] (const KeywiseLibrary::Group& g) { return g.id == id; });

        if (! known)
            chosenIds.remove (i);
    }

    // Single mode keeps exactly one id: the first that survived, or Ungrouped when none did. In
    // multiple mode the list may stay empty, which stands for All Groups.
    if (mode == SelectionMode::single)
    {
        const auto first = chosenIds.isEmpty() ? juce::String (ungroupedId) : chosenIds[0];
        chosenIds = juce::StringArray (first);
    }
}

// Turns a list row into an index into the groups, or -1 for the built-in rows above them and for
// rows past the end. With the groups starting at row 2, row 4 gives index 2 and row 1 gives -1.
int KeywiseLibraryGroupDialog::groupIndexForRow (int row) const
{
    const auto index = row - firstGroupRow();
    return index >= 0 && index < (int) groups.size() ? index : -1;
}

bool KeywiseLibraryGroupDialog::isRowChosen (int row) const
{
    // All Groups has no id of its own; it counts as chosen exactly while no id is.
    if (mode == SelectionMode::multiple && row == 0)
        return chosenIds.isEmpty();

    // Ungrouped sits directly above the first group in both modes, so its row is derived from
    // firstGroupRow() and not fixed.
    if (row == firstGroupRow() - 1)
        return chosenIds.contains (ungroupedId);

    const auto index = groupIndexForRow (row);
    return index >= 0 && chosenIds.contains (groups[(size_t) index].id);
}

void KeywiseLibraryGroupDialog::toggleRowSelection (int row)
{
    // Choosing All Groups clears the ids. Clicking it again changes nothing, so it can only be
    // left by choosing another row.
    if (mode == SelectionMode::multiple && row == 0)
    {
        chosenIds.clear();
        list.repaint();
        return;
    }

    juce::String id;

    if (row == firstGroupRow() - 1)
        id = ungroupedId;
    else if (const auto index = groupIndexForRow (row); index >= 0)
        id = groups[(size_t) index].id;

    // A row past the end leaves the id empty, and the choice stays as it was.
    if (id.isEmpty())
        return;

    if (mode == SelectionMode::multiple)
    {
        // Removing the last remaining id empties the list, so the tick moves to All Groups by
        // itself.
        if (chosenIds.contains (id))
            chosenIds.removeString (id);
        else
            chosenIds.add (id);
    }
    else
    {
        // Single mode replaces the choice, so repeating the call for the same row does no harm;
        // addGroup and the double click can rely on that.
        chosenIds = juce::StringArray (id);
    }

    list.repaint();
}

//==============================================================================
int KeywiseLibraryGroupDialog::getNumRows()
{
    return (int) groups.size() + firstGroupRow();
}

void KeywiseLibraryGroupDialog::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    toggleRowSelection (row);
}

void KeywiseLibraryGroupDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // The clicks that make up the double click may already have toggled this row on and off again
    // in multiple mode, so it is chosen here if needed before the dialog accepts.
    if (! isRowChosen (row))
        toggleRowSelection (row);

    closeDialog (1);
}

void KeywiseLibraryGroupDialog::selectedRowsChanged (int)
{
    // Copies the highlighted group's name into the field, ready to be edited by a rename.
    // Highlighting Ungrouped leaves the typed text alone, so it can still be used for a new group.
    if (mode == SelectionMode::single)
        if (const auto index = highlightedGroupIndex(); index >= 0)
            nameField.setText (groups[(size_t) index].name, false);

    updateButtons();
}

// Sets the buttons from the highlight, not from the ticks. With three groups, index 0 can only
// move down, index 2 only up and index 1 both ways; a lone group cannot move.
void KeywiseLibraryGroupDialog::updateButtons()
{
    const auto single = mode == SelectionMode::single;
    const auto g = highlightedGroupIndex();

    addButton.setEnabled (single);
    renameButton.setEnabled (single && g >= 0);
    deleteButton.setEnabled (single && g >= 0);
    moveUpButton.setEnabled (single && g > 0);
    moveDownButton.setEnabled (single && g >= 0 && g + 1 < (int) groups.size());
}

//==============================================================================
bool KeywiseLibraryGroupDialog::validateGroupName (const juce::String& name, int ignoredIndex)
{
    // Expects a name that is already trimmed, and reports the first rule it breaks in the status
    // line. Names are compared without regard to case, so "House" and "house" cannot both exist.
    if (name.isEmpty())
    {
        setStatus ("Enter a group name", true);
        return false;
    }

    if (name.equalsIgnoreCase (allGroupsName) || name.equalsIgnoreCase (ungroupedName))
    {
        setStatus ("All Groups and Ungrouped are reserved names", true);
        return false;
    }

    for (size_t i = 0; i < groups.size(); ++i)
    {
        // A rename passes its own index so that the group does not clash with itself, which allows
        // a change of case alone; a new group passes -1, which matches no index.
        if ((int) i != ignoredIndex && groups[i].name.equalsIgnoreCase (name))
        {
            setStatus ("A group with that name already exists", true);
            return false;
        }
    }

    return true;
}

// Makes the sort order equal to the position in the list. It has to follow an erase or a swap,
// which leave the stored numbers with a gap or out of order.
void KeywiseLibraryGroupDialog::renumberSortOrders()
{
    for (size_t i = 0; i < groups.size(); ++i)
        groups[i].sortOrder = (int32_t) i;
}

void KeywiseLibraryGroupDialog::addGroup()
{
    if (mode != SelectionMode::single)
        return;

    const auto name = nameField.getText().trim();

    if (! validateGroupName (name, -1))
        return;

    KeywiseLibrary::Group group;
    group.id = juce::Uuid().toString(); // 32 lower-case hexadecimal digits, version 4
    group.name = name;
    // Taken before the group is appended, so it is the index the group is about to get: with two
    // groups present the new one gets 2.
    group.sortOrder = (int32_t) groups.size();
    groups.push_back (group);

    groupsChanged = true;
    // The list box checks a selected row against the row count it last read, so it has to read the
    // new count before the added row can be selected.
    list.updateContent();
    const auto row = (int) groups.size() - 1 + firstGroupRow();
    // Selecting only highlights the row, which also brings its name into the field; the next call
    // makes the new group the chosen one.
    list.selectRow (row);
    toggleRowSelection (row);
    setStatus ("Created " + name, false);
    updateButtons();
}

void KeywiseLibraryGroupDialog::renameGroup()
{
    const auto g = highlightedGroupIndex();

    if (mode != SelectionMode::single || g < 0)
        return;

    const auto name = nameField.getText().trim();

    if (! validateGroupName (name, g))
        return;

    // This comparison does respect case: "house" to "House" is carried out, while an identical
    // name returns without marking the groups as changed.
    if (name == groups[(size_t) g].name)
        return;

    groups[(size_t) g].name = name;
    groupsChanged = true;
    // Neither the number nor the order of the rows has changed, so repainting this one is enough.
    list.repaintRow (g + firstGroupRow());
    setStatus ("Renamed group to " + name, false);
}

void KeywiseLibraryGroupDialog::deleteGroup()
{
    const auto g = highlightedGroupIndex();

    if (mode != SelectionMode::single || g < 0)
        return;

    // The row, the name and the id are all taken before the erase: the group's strings go with it,
    // and the list box may drop its highlight once there are fewer rows.
    const auto row = list.getSelectedRow();
    const auto name = groups[(size_t) g].name;
    chosenIds.removeString (groups[(size_t) g].id);
    groups.erase (groups.begin() + g);
    renumberSortOrders();

    // If the deleted group was the chosen one, the choice falls back to Ungrouped, which keeps
    // single mode at one id; any other choice is untouched.
    if (chosenIds.isEmpty())
        chosenIds = juce::StringArray (ungroupedId);

    groupsChanged = true;
    list.updateContent();
    // The highlight stays on the same row, now the next group, or steps up when the last one was
    // deleted. With groups at rows 1 to 3, deleting row 3 leaves three rows and selects row 2.
    list.selectRow (juce::jmin (getNumRows() - 1, row));
    setStatus ("Deleted " + name + "; its tracks will be Ungrouped", false);
    // Called explicitly because selecting a row that is already highlighted reports no change,
    // although the group's neighbours may be different now.
    updateButtons();
}

void KeywiseLibraryGroupDialog::moveGroup (int delta)
{
    const auto g = highlightedGroupIndex();

    // The first group cannot move up nor the last one down; this also keeps both indexes of the
    // swap in range.
    if (mode != SelectionMode::single || g < 0 || g + delta < 0 || g + delta >= (int) groups.size())
        return;

    std::swap (groups[(size_t) g], groups[(size_t) (g + delta)]);
    renumberSortOrders();
    groupsChanged = true;
    list.updateContent();
    // The highlight follows the moved group, so repeated presses carry it further. The choice
    // needs no update, since it is held by id and not by position.
    list.selectRow (g + delta + firstGroupRow());
    setStatus ("Reordered library groups", false);
    updateButtons();
}

void KeywiseLibraryGroupDialog::setStatus (const juce::String& text, bool isError)
{
    statusIsError = isError;
    statusLabel.setColour (juce::Label::textColourId,
                           isError ? errorColour() : lookAndFeelManager.getDerivedColour (3).withAlpha ((juce::uint8) 158));
    statusLabel.setText (text, juce::dontSendNotification);
}

void KeywiseLibraryGroupDialog::closeDialog (int result)
{
    // Outside a DialogWindow there is nothing to end, and the call does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

//==============================================================================
void KeywiseLibraryGroupDialog::updateTrackCounts (const std::vector<KeywiseLibrary::Group>& current)
{
    // Takes over only the track counts, matched by id, so names, order and deletions edited here
    // survive. A group created in this dialog has no match until the given list holds it, and
    // keeps its count.
    for (auto& group : groups)
    {
        const auto match = std::find_if (current.begin(), current.end(), [&group] (const KeywiseLibrary::Group& entry) {
            return entry.id == group.id;
        });

        if (match != current.end())
            group.trackCount = match->trackCount;
    }

    list.repaint();
}

// Painting, measuring and the tooltip all take their texts from here, so they agree on what a row
// says. A group reads "1 track", "0 tracks" or, from a shared collection, "Shared, 12 tracks"; a
// row past the end gives two empty texts.
std::pair<juce::String, juce::String> KeywiseLibraryGroupDialog::getRowTexts (int row) const
{
    juce::String primary, secondary;

    if (mode == SelectionMode::multiple && row == 0)
    {
        primary = allGroupsName;
        secondary = "Every grouped and ungrouped track";
    }
    else if (row == firstGroupRow() - 1)
    {
        primary = ungroupedName;
        secondary = "Tracks not assigned to a named group";
    }
    else if (const auto index = groupIndexForRow (row); index >= 0)
    {
        const auto& group = groups[(size_t) index];
        primary = group.name;
        secondary = (group.sharedCollectionId.isNotEmpty() ? "Shared, " : "") + juce::String (group.trackCount)
                    + (group.trackCount == 1 ? " track" : " tracks");
    }

    return { primary, secondary };
}

void KeywiseLibraryGroupDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool highlighted)
{
    const auto text = lookAndFeelManager.getDerivedColour (3);
    const auto accent = lookAndFeelManager.getDerivedColour (0);

    if (highlighted)
        g.fillAll (accent.withAlpha ((juce::uint8) 36));
    else if (row % 2 == 1)
        g.fillAll (raisedSurface (lookAndFeelManager));

    const auto chosen = isRowChosen (row);
    // Centres the 16 pixel box: in a row 30 high it starts at 7, and the tick then runs from (13,
    // 15) through (17, 20) to (24, 10).
    const auto y = (height - 16) / 2;
    g.setColour (text.withAlpha (chosen ? 0.95f : 0.45f));
    g.drawRect (10, y, 16, 16, 1);

    if (chosen)
    {
        g.setColour (accent);
        g.drawLine (13.0f, (float) y + 8.0f, 17.0f, (float) y + 13.0f, 2.0f);
        g.drawLine (17.0f, (float) y + 13.0f, 24.0f, (float) y + 3.0f, 2.0f);
    }

    const auto [primary, secondary] = getRowTexts (row);
    const auto layout = layOutRow (row, width, height);

    g.setColour (text);
    g.setFont (lookAndFeelManager.getRegularFont (13.0f));
    drawTextLine (g, primary, layout.primary, juce::Justification::centredLeft);

    g.setColour (text.withAlpha ((juce::uint8) 140));
    g.setFont (lookAndFeelManager.getRegularFont (11.0f));
    g.drawText (secondary, layout.secondary, juce::Justification::centredRight, true);
}

// Divides a row between the name on the left and the note on the right, and records whether both
// fit uncut. Widths are rounded up so that a fraction of a pixel does not cut a text.
KeywiseLibraryGroupDialog::RowLayout KeywiseLibraryGroupDialog::layOutRow (int row, int width, int height) const
{
    constexpr int left = 36, right = 10, gap = 12, leastSecondary = 124;
    const auto [primary, secondary] = getRowTexts (row);
    const auto textWidth = [] (const juce::Font& font, const juce::String& text) {
        return (int) std::ceil (font.getStringWidthFloat (text));
    };
    const auto primaryWidth = textWidth (lookAndFeelManager.getRegularFont (13.0f), primary);
    const auto secondaryWidth = textWidth (lookAndFeelManager.getRegularFont (11.0f), secondary);

    auto area = juce::Rectangle<int> (left, 0, juce::jmax (0, width - left - right), height);
    // The note may use what the name leaves over, but is allowed at least 124 pixels even if the
    // name then gets cut. In a row 500 wide the area is 454: a name of 400 leaves 42, so a note of
    // 150 gets 124 and the name 318, and the row is not whole.
    const auto secondaryRoom = juce::jmin (area.getWidth(), juce::jmax (leastSecondary, area.getWidth() - primaryWidth - gap));
    RowLayout layout;
    layout.secondary = area.removeFromRight (juce::jmin (secondaryWidth, secondaryRoom));
    area.removeFromRight (juce::jmin (gap, area.getWidth()));
    layout.primary = area;
    layout.whole = primaryWidth <= layout.primary.getWidth() && secondaryWidth <= layout.secondary.getWidth();
    return layout;
}

juce::String KeywiseLibraryGroupDialog::getTooltipForRow (int row)
{
    // Only a row with a cut text gets a tooltip. It is measured at the list's visible row width,
    // and the range test comes first so that no row outside the list is laid out.
    if (row < 0 || row >= getNumRows() || layOutRow (row, list.getVisibleRowWidth(), list.getRowHeight()).whole)
        return {};

    const auto [primary, secondary] = getRowTexts (row);
    return secondary.isEmpty() ? primary : primary + "\n" + secondary;
}

void KeywiseLibraryGroupDialog::resized()
{
    // Strips are cut from the edges inwards and capped at the space left, so a small window gives
    // empty bounds and not negative ones. At the constructor's sizes the list keeps 216 pixels of
    // height in single mode and 256 in multiple mode.
    auto area = getLocalBounds().reduced (14);

    descriptionLabel.setBounds (area.removeFromTop (juce::jmin (48, area.getHeight())));
    area.removeFromTop (juce::jmin (8, area.getHeight()));

    auto bottom = area.removeFromBottom (juce::jmin (32, area.getHeight()));
    cancelButton.setBounds (bottom.removeFromRight (juce::jmin (88, bottom.getWidth())));
    bottom.removeFromRight (juce::jmin (8, bottom.getWidth()));
    okButton.setBounds (bottom.removeFromRight (juce::jmin (88, bottom.getWidth())));
    area.removeFromBottom (juce::jmin (8, area.getHeight()));

    if (mode == SelectionMode::single)
    {
        // These strips are taken from the bottom up, the reverse of how they read on screen:
        // status, then delete and move, then the name with its buttons.
        statusLabel.setBounds (area.removeFromBottom (juce::jmin (24, area.getHeight())));
        area.removeFromBottom (juce::jmin (8, area.getHeight()));

        auto manageRow = area.removeFromBottom (juce::jmin (30, area.getHeight()));
        deleteButton.setBounds (manageRow.removeFromLeft (juce::jmin (88, manageRow.getWidth())));
        manageRow.removeFromLeft (juce::jmin (8, manageRow.getWidth()));
        moveUpButton.setBounds (manageRow.removeFromLeft (juce::jmin (96, manageRow.getWidth())));
        manageRow.removeFromLeft (juce::jmin (8, manageRow.getWidth()));
        moveDownButton.setBounds (manageRow.removeFromLeft (juce::jmin (104, manageRow.getWidth())));
        area.removeFromBottom (juce::jmin (8, area.getHeight()));

        auto nameRow = area.removeFromBottom (juce::jmin (32, area.getHeight()));
        renameButton.setBounds (nameRow.removeFromRight (juce::jmin (88, nameRow.getWidth())));
        nameRow.removeFromRight (juce::jmin (8, nameRow.getWidth()));
        addButton.setBounds (nameRow.removeFromRight (juce::jmin (72, nameRow.getWidth())));
        nameRow.removeFromRight (juce::jmin (8, nameRow.getWidth()));
        // The name field takes what its two buttons leave: 336 of 512 pixels at the initial width.
        nameField.setBounds (nameRow);
        area.removeFromBottom (juce::jmin (8, area.getHeight()));
    }

    list.setBounds (area);
}
