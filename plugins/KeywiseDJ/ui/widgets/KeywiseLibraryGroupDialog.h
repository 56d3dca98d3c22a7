#pragma once

// The content of the window in which the user picks Library groups. Single mode: the one group
// that some tracks are to belong to (or "Ungrouped"), with the local groups managed on the way
// (add, rename, delete, reorder). Multiple mode: any number of local groups, shared collections
// and collection groups as the track source of Mix generation, "All Groups" standing for every
// track. The dialog edits copies; nothing is stored while it is open, and the caller reads the
// results after the window answered 1.

#include "KeywiseLibraryGroup.h"
#include "KeywiseTextButton.h"
#include "PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class PluginLookAndFeelManager;

class KeywiseLibraryGroupDialog : public juce::Component,
                                  public juce::ListBoxModel
{
public:
    enum class SelectionMode
    {
        single = 0,
        multiple = 1
    };

    static constexpr const char* ungroupedId = "__ungrouped__";

    KeywiseLibraryGroupDialog (PluginLookAndFeelManager& lookAndFeel, std::vector<KeywiseLibrary::Group> groups,
                               juce::StringArray chosenIds, SelectionMode mode);
    ~KeywiseLibraryGroupDialog() override;

    // Results, read after the window answered 1.
    const juce::StringArray& getSelectedIds() const noexcept { return chosenIds; }
    const std::vector<KeywiseLibrary::Group>& getGroups() const noexcept { return groups; }
    bool haveGroupsChanged() const noexcept { return groupsChanged; }

    // Newer track counts while the dialog is open: each shown group takes the count of the entry
    // with its id; groups added here keep theirs. Names, order and the selection stay as edited.
    void updateTrackCounts (const std::vector<KeywiseLibrary::Group>& current);

    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // The management steps, as the buttons and the name field's Return key run them.
    void addGroup();
    void renameGroup();
    void deleteGroup();
    void moveGroup (int delta);
    void toggleRowSelection (int row);

    // The group index shown in a row; -1 for the fixed rows and rows outside the list.
    int groupIndexForRow (int row) const;
    bool isRowChosen (int row) const;
    // A row's name and its secondary text (what it stands for, or the group's track count).
    std::pair<juce::String, juce::String> getRowTexts (int row) const;

    // Where a row of the given width draws its name and its secondary text: the secondary text,
    // right-aligned, takes the room the name leaves it, and only a row too narrow for both cuts one.
    struct RowLayout
    {
        juce::Rectangle<int> primary, secondary;
        bool whole = true; // both texts fit their areas
    };
    RowLayout layOutRow (int row, int width, int height) const;
    // Both texts of a row that cannot show them whole; empty otherwise.
    juce::String getTooltipForRow (int row) override;

    // What the checks read and drive.
    juce::ListBox& getList() noexcept { return list; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::Button& getButton (const juce::String& text);
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool isStatusError() const noexcept { return statusIsError; }
    SelectionMode getMode() const noexcept { return mode; }

private:
    void sanitizeSelection();
    void updateButtons();
    bool validateGroupName (const juce::String& name, int ignoredIndex);
    void setStatus (const juce::String& text, bool isError);
    void closeDialog (int result);
    void renumberSortOrders();
    int firstGroupRow() const noexcept { return mode == SelectionMode::single ? 1 : 2; }
    int highlightedGroupIndex() const { return groupIndexForRow (list.getSelectedRow()); }

    PluginLookAndFeelManager& lookAndFeelManager;
    std::vector<KeywiseLibrary::Group> groups;
    juce::StringArray chosenIds;
    const SelectionMode mode;
    bool groupsChanged = false;
    bool statusIsError = false;

    juce::Label descriptionLabel;
    juce::ListBox list { "Library groups", this };
    PluginPlainTextEditor nameField;
    KeywiseTextButton addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" },
        moveUpButton { "Move Up" }, moveDownButton { "Move Down" };
    juce::Label statusLabel;
    KeywiseTextButton okButton { "OK" }, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseLibraryGroupDialog)
};
