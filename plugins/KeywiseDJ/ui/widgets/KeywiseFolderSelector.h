#pragma once

// The Library page's folder filter: a closed combo box whose text sums up the choice ("All
// Folders", one folder's name or a count) and whose popup is a tree of folders with a tick box on
// each. A checked folder stands for itself and everything below it; nothing checked means every
// folder. The selector keeps a folder list and a selection and tells its owner when the user
// changed the selection; it filters nothing itself. Folders are absolute paths ("/" is the top
// folder) or "kwxcollection:" references, compared by their path keys. Message thread only.

#include "KeywiseLibraryGroup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KeywiseFolderSelector : public juce::ComboBox
{
public:
    class FolderItem;
    class FolderItemComponent;
    class FolderTreeComponent;

    KeywiseFolderSelector();
    ~KeywiseFolderSelector() override;

    bool keyPressed (const juce::KeyPress&) override;
    void showPopup() override;

    // Replaces the folder list and the selection together, silently; a tree whose folders change
    // is dropped (its openness kept for the next) and an open popup closes.
    void setFolders (const juce::StringArray& availableFolders, const juce::StringArray& selectedFolders);

    // Calls onSelectionChanged only for sendNotification and only when the normalised selection
    // differs from the current one, entry by entry.
    void setSelectedFolders (const juce::StringArray& folders, juce::NotificationType notification);

    // Checks or unchecks one folder, with notification; an empty path is ignored.
    void setFolderSelected (const juce::String& folder, bool shouldBeSelected);

    const juce::StringArray& getSelectedFolders() const noexcept { return selectedFolders; }
    const juce::StringArray& getAvailableFolders() const noexcept { return availableFolders; }
    const juce::StringArray& getTreeFolders() const noexcept { return treeFolders; }

    // The folder tree in the combo box's menu, once a popup has made it.
    FolderTreeComponent* getFolderTree() const;

    std::function<void()> onSelectionChanged;

    //==============================================================================
    // Empty and relative entries dropped (a "kwxcollection:" reference is kept as it is), paths
    // normalised, the first of several with one path key kept, sorted naturally.
    static juce::StringArray normaliseFolders (const juce::StringArray& folders);

    // The folders the tree shows: the available ones, the selected ones not among them, and all
    // their ancestors up to "/".
    static juce::StringArray collectTreeFolders (const juce::StringArray& availableFolders, const juce::StringArray& selectedFolders);

    // The summary text for a selection.
    static juce::String summarise (const juce::StringArray& selectedFolders);

private:
    std::unique_ptr<FolderItem> createRootItem();
    void refreshTreeToggles();
    bool isAvailableFolder (const juce::String& folder) const;
    bool holdsSelectedFolder (const juce::String& folder) const;

    juce::StringArray availableFolders, treeFolders, selectedFolders;
    // The texts of the last setFolders and its normalised selection: a Library view brings the same
    // thousand folders at every keystroke, and sorting them again is what costs.
    juce::StringArray givenAvailable, givenSelected, givenNormalSelected;
    std::unique_ptr<juce::XmlElement> savedTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseFolderSelector)
};

//==============================================================================
class KeywiseFolderSelector::FolderItem : public juce::TreeViewItem
{
public:
    FolderItem (KeywiseFolderSelector& owner, const juce::String& folderPath, const juce::String& displayName);
    ~FolderItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    int getItemHeight() const override;
    std::unique_ptr<juce::Component> createItemComponent() override;

    bool isFolderSelected() const;

    // Opens the chain of single folders above a Library folder and every folder that holds a
    // checked one; never closes an item.
    void openForSelection (bool autoExpand);

    const juce::String& getFolderPath() const noexcept { return folderPath; }
    const juce::String& getDisplayName() const noexcept { return displayName; }
    KeywiseFolderSelector& getSelector() const noexcept { return selector; }

    // A group filter entry that stands for a whole imported collection, not one of its groups.
    static bool isCollectionRoot (const KeywiseLibrary::Group& group);

private:
    KeywiseFolderSelector& selector;
    const juce::String folderPath, displayName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderItem)
};

//==============================================================================
class KeywiseFolderSelector::FolderItemComponent : public juce::Component
{
public:
    explicit FolderItemComponent (FolderItem& item);
    ~FolderItemComponent() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::ToggleButton& getToggle() noexcept { return toggle; }

private:
    FolderItem& item;
    juce::ToggleButton toggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderItemComponent)
};

//==============================================================================
// The popup's one item, held by the menu by reference count; a click inside it does not close the
// menu.
class KeywiseFolderSelector::FolderTreeComponent : public juce::PopupMenu::CustomComponent
{
public:
    explicit FolderTreeComponent (KeywiseFolderSelector& owner);
    ~FolderTreeComponent() override;

    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    void refreshToggles();

    juce::TreeView& getTreeView() noexcept { return treeView; }
    juce::Label& getHint() noexcept { return hint; }
    juce::TextButton& getAllFoldersButton() noexcept { return allFoldersButton; }
    juce::TextButton& getDoneButton() noexcept { return doneButton; }

private:
    KeywiseFolderSelector& selector;
    std::unique_ptr<FolderItem> rootItem;
    juce::TreeView treeView;
    juce::Label hint;
    juce::TextButton allFoldersButton { "All Folders" }, doneButton { "Done" };
    bool restorePending = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderTreeComponent)
};
