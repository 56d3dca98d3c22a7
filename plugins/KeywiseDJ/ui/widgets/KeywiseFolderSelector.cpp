#include "KeywiseFolderSelector.h"

#include "KeywisePathKeys.h"
#include "PluginPathText.h"

#include <algorithm>
#include <map>

namespace
{
const juce::String collectionReferencePrefix ("kwxcollection:");
const juce::String allFoldersText ("All Folders");

bool isCollectionReference (const juce::String& folder)
{
    return folder.startsWith (collectionReferencePrefix);
}

// The folder one level up, cut at the last "/" of its bytes (a folder is a path text, which may
// be a file URI), and "/" above a top folder. A collection reference, like "/" itself, is its own
// parent: it never gains ancestors.
juce::String parentOf (const juce::String& folder)
{
    return isCollectionReference (folder) ? folder : parentOfPath (folder);
}

// The name after the last "/" as shown, or the whole text when that is empty ("/") or a reference.
juce::String nameOf (const juce::String& folder)
{
    if (isCollectionReference (folder) || ! folder.containsChar ('/'))
        return folder;

    auto name = displayFileNameOfPath (folder);
    return name.isEmpty() ? displayTextOfPath (folder) : name;
}

// Whether the path text lies below the folder: by bytes when either is a file URI.
bool isBelowFolder (const juce::String& path, const juce::String& folder)
{
    if (! isFileUriText (path) && ! isFileUriText (folder))
        return path.startsWith (folder == "/" ? folder : folder + "/");

    auto prefix = bytesOfPathText (folder);

    if (prefix != "/")
        prefix += '/';

    return bytesOfPathText (path).compare (0, prefix.size(), prefix) == 0;
}

// Natural order, letters without regard to case; spellings that differ only in case (distinct
// folders here) fall back to their exact order, so one set of folders always sorts one way.
bool isBeforeFolder (const juce::String& a, const juce::String& b)
{
    const int natural = a.compareNatural (b, false);
    return natural != 0 ? natural < 0 : a.compare (b) < 0;
}

void sortFolders (juce::StringArray& folders)
{
    // The lists come sorted from the Library's loader, and a natural comparison is slow: a large
    // Library's thousand folders are only read through when they are in order already.
    if (! std::is_sorted (folders.begin(), folders.end(), isBeforeFolder))
        std::sort (folders.begin(), folders.end(), isBeforeFolder);
}

bool hasNoModifier (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

KeywiseFolderSelector::FolderItemComponent* findItemComponent (juce::TreeView& tree, juce::TreeViewItem* item)
{
    // The tree wraps each item's own component in one of its own.
    if (auto* wrapper = tree.getItemComponent (item))
        for (auto* child : wrapper->getChildren())
            if (auto* component = dynamic_cast<KeywiseFolderSelector::FolderItemComponent*> (child))
                return component;

    return nullptr;
}
} // namespace

//==============================================================================
KeywiseFolderSelector::KeywiseFolderSelector()
    : juce::ComboBox (juce::String())
{
    setScrollWheelEnabled (false);
    setText (summarise (selectedFolders), juce::dontSendNotification);
}

KeywiseFolderSelector::~KeywiseFolderSelector()
{
    // The menu window may outlive the selector for a moment; its tree must not call back into it.
    if (isPopupActive())
        hidePopup();
}

//==============================================================================
juce::StringArray KeywiseFolderSelector::normaliseFolders (const juce::StringArray& folders)
{
    juce::StringArray kept;
    KeywisePathKeySet keys;

    for (const auto& folder : folders)
    {
        if (folder.isEmpty())
            continue;

        // A relative text would be read against the working directory, which names no Library
        // folder; a reference is not a path at all and stays as it is. A folder whose bytes are no
        // UTF-8 comes as its file URI.
        if (! isCollectionReference (folder) && ! isAbsolutePathText (folder))
            continue;

        // The path key of an absolute path is its normal form, so it is also the text kept; a
        // file URI is normalised by the bytes it names.
        auto normal = isFileUriText (folder) ? normaliseAbsolutePath (folder) : pathKeyFor (folder);

        if (keys.insert (normal.toStdString()).second)
            kept.add (normal);
    }

    sortFolders (kept);
    return kept;
}

juce::StringArray KeywiseFolderSelector::collectTreeFolders (const juce::StringArray& available, const juce::StringArray& selected)
{
    auto start = normaliseFolders (available);
    auto startKeys = makePathKeySet (start);

    for (const auto& folder : normaliseFolders (selected))
        if (! containsPathKey (startKeys, folder))
            start.add (folder);

    start = normaliseFolders (start);

    // Every text here is normalised, so a text is its own path key.
    juce::StringArray collected;
    KeywisePathKeySet collectedKeys;

    juce::StringArray chain;

    for (const auto& folder : start)
    {
        chain.clearQuick();

        for (auto current = folder; current.isNotEmpty();)
        {
            // A folder met before had its ancestors collected with it.
            if (! collectedKeys.insert (current.toStdString()).second)
                break;

            chain.add (current);
            const auto parent = parentOf (current);

            if (parent == current)
                break;

            current = parent;
        }

        // Each folder after its ancestors: from folders in order, the tree's list then usually is
        // in order too, and a large Library's is read through once instead of sorted.
        for (int i = chain.size(); --i >= 0;)
            collected.add (chain[i]);
    }

    sortFolders (collected);
    return collected;
}

juce::String KeywiseFolderSelector::summarise (const juce::StringArray& selected)
{
    if (selected.isEmpty())
        return allFoldersText;

    if (selected.size() == 1)
        return nameOf (selected[0]);

    return juce::String (selected.size()) + " Folders";
}

//==============================================================================
bool KeywiseFolderSelector::isAvailableFolder (const juce::String& folder) const
{
    // Sorted and normalised: a Library of thousands of folders asks this once per tree row.
    return std::binary_search (availableFolders.begin(), availableFolders.end(), folder, isBeforeFolder);
}

bool KeywiseFolderSelector::holdsSelectedFolder (const juce::String& folder) const
{
    if (isCollectionReference (folder))
        return selectedFolders.contains (folder);

    return std::any_of (selectedFolders.begin(), selectedFolders.end(), [&] (const juce::String& selected) {
        return selected == folder || (! isCollectionReference (selected) && isBelowFolder (selected, folder));
    });
}

KeywiseFolderSelector::FolderTreeComponent* KeywiseFolderSelector::getFolderTree() const
{
    auto* menu = const_cast<KeywiseFolderSelector*> (this)->getRootMenu();

    for (juce::PopupMenu::MenuItemIterator items (*menu); items.next();)
        if (auto* tree = dynamic_cast<FolderTreeComponent*> (items.getItem().customComponent.get()))
            return tree;

    return nullptr;
}

std::unique_ptr<KeywiseFolderSelector::FolderItem> KeywiseFolderSelector::createRootItem()
{
    auto root = std::make_unique<FolderItem> (*this, juce::String(), juce::String());
    const auto treeKeys = makePathKeySet (treeFolders);

    // Folders grouped under their parent's key, in the tree folders' order; the empty key is the root.
    std::map<juce::String, std::vector<int>> children;

    for (int i = 0; i < treeFolders.size(); ++i)
    {
        const auto& folder = treeFolders[i];
        const auto parent = parentOf (folder);
        const bool underRoot = parent == folder || ! containsPathKey (treeKeys, parent);
        children[underRoot ? juce::String() : parent].push_back (i);
    }

    std::function<void (FolderItem&, const juce::String&, bool)> addChildren = [&] (FolderItem& item, const juce::String& key, bool top) {
        auto found = children.find (key);

        if (found == children.end())
            return;

        for (auto index : found->second)
        {
            const auto& folder = treeFolders[index];
            auto* child = new FolderItem (*this, folder, top ? displayTextOfPath (folder) : nameOf (folder));
            item.addSubItem (child);
            addChildren (*child, folder, false);
        }
    };

    addChildren (*root, {}, true);
    return root;
}

//==============================================================================
void KeywiseFolderSelector::setSelectedFolders (const juce::StringArray& folders, juce::NotificationType notification)
{
    auto normal = normaliseFolders (folders);

    if (normal == selectedFolders)
        return;

    selectedFolders = std::move (normal);
    setText (summarise (selectedFolders), juce::dontSendNotification);
    refreshTreeToggles();

    if (notification == juce::sendNotification && onSelectionChanged != nullptr)
        onSelectionChanged();
}

void KeywiseFolderSelector::setFolderSelected (const juce::String& folder, bool shouldBeSelected)
{
    if (folder.isEmpty())
        return;

    auto changed = selectedFolders;

    if (shouldBeSelected)
        addPathIfNewPathKey (changed, folder);
    else
        removePathsWithPathKey (changed, folder);

    setSelectedFolders (changed, juce::sendNotification);
}

void KeywiseFolderSelector::setFolders (const juce::StringArray& available, const juce::StringArray& selected)
{
    if (available == givenAvailable && selected == givenSelected)
    {
        setSelectedFolders (givenNormalSelected, juce::dontSendNotification);
        return;
    }

    auto normalAvailable = normaliseFolders (available);
    auto normalSelected = normaliseFolders (selected);
    givenAvailable = available;
    givenSelected = selected;
    givenNormalSelected = normalSelected;
    auto normalTree = collectTreeFolders (normalAvailable, normalSelected);

    if (normalAvailable != availableFolders || normalTree != treeFolders)
    {
        if (auto* tree = getFolderTree())
            savedTreeState = tree->getTreeView().getOpennessState (true);

        if (isPopupActive())
            hidePopup();

        // The menu's own list, not ComboBox::clear, which would also clear the summary text.
        getRootMenu()->clear();
        availableFolders = std::move (normalAvailable);
        treeFolders = std::move (normalTree);
    }

    setSelectedFolders (normalSelected, juce::dontSendNotification);
}

void KeywiseFolderSelector::refreshTreeToggles()
{
    if (auto* tree = getFolderTree())
        tree->refreshToggles();
}

//==============================================================================
bool KeywiseFolderSelector::keyPressed (const juce::KeyPress& key)
{
    if (isPopupActive())
        if (auto* tree = getFolderTree())
            return tree->keyPressed (key);

    if (! isEnabled() || ! hasNoModifier (key))
        return false;

    const int code = key.getKeyCode();

    for (auto opening : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey,
                          juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
    {
        if (code == opening)
        {
            if (! isPopupActive())
                showPopup();

            return true;
        }
    }

    return false;
}

void KeywiseFolderSelector::showPopup()
{
    if (! isEnabled())
        return;

    if (getFolderTree() == nullptr)
        getRootMenu()->addCustomItem (1, std::make_unique<FolderTreeComponent> (*this), nullptr, juce::String());

    juce::ComboBox::showPopup();

    if (auto* tree = getFolderTree())
    {
        tree->lookAndFeelChanged();
        auto& view = tree->getTreeView();

        if (view.getNumSelectedItems() == 0)
            if (auto* first = view.getItemOnRow (0))
                first->setSelected (true, true);

        view.grabKeyboardFocus();
    }
}

//==============================================================================
KeywiseFolderSelector::FolderItem::FolderItem (KeywiseFolderSelector& owner, const juce::String& path, const juce::String& name)
    : selector (owner), folderPath (path), displayName (name)
{
}

KeywiseFolderSelector::FolderItem::~FolderItem() = default;

bool KeywiseFolderSelector::FolderItem::mightContainSubItems() { return getNumSubItems() > 0; }
int KeywiseFolderSelector::FolderItem::getItemHeight() const { return 24; }

juce::String KeywiseFolderSelector::FolderItem::getUniqueName() const
{
    return folderPath.isEmpty() ? allFoldersText : pathKeyFor (folderPath);
}

std::unique_ptr<juce::Component> KeywiseFolderSelector::FolderItem::createItemComponent()
{
    return std::make_unique<FolderItemComponent> (*this);
}

bool KeywiseFolderSelector::FolderItem::isFolderSelected() const
{
    return folderPath.isNotEmpty() && selector.selectedFolders.contains (pathKeyFor (folderPath));
}

void KeywiseFolderSelector::FolderItem::openForSelection (bool autoExpand)
{
    const bool passOn = autoExpand && getNumSubItems() == 1 && ! selector.isAvailableFolder (folderPath);

    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<FolderItem*> (getSubItem (i)))
            sub->openForSelection (passOn);

    if (folderPath.isEmpty())
    {
        setOpen (true);
        return;
    }

    if (getNumSubItems() > 0 && (autoExpand || selector.holdsSelectedFolder (folderPath)))
        setOpen (true);
}

bool KeywiseFolderSelector::FolderItem::isCollectionRoot (const KeywiseLibrary::Group& group)
{
    return group.sharedCollectionId.isNotEmpty() && group.sharedGroupId.isEmpty();
}

//==============================================================================
KeywiseFolderSelector::FolderItemComponent::FolderItemComponent (FolderItem& itemToShow)
    : item (itemToShow)
{
    toggle.setButtonText (item.getDisplayName());
    toggle.setToggleState (item.isFolderSelected(), juce::dontSendNotification);
    toggle.setTooltip (displayTextOfPath (item.getFolderPath()) + "\nIncludes subfolders");
    toggle.setWantsKeyboardFocus (false);
    toggle.setMouseClickGrabsKeyboardFocus (false);

    toggle.onClick = [this] {
        // Taken first: the owner's answer to the change may rebuild the tree under this row.
        const auto folder = item.getFolderPath();
        const bool checked = toggle.getToggleState();
        auto& selector = item.getSelector();

        item.setSelected (true, true);

        if (auto* tree = item.getOwnerView())
            tree->grabKeyboardFocus();

        selector.setFolderSelected (folder, checked);
    };

    addAndMakeVisible (toggle);
}

KeywiseFolderSelector::FolderItemComponent::~FolderItemComponent() = default;

void KeywiseFolderSelector::FolderItemComponent::paintOverChildren (juce::Graphics& g)
{
    if (! item.isSelected())
        return;

    g.setColour (toggle.findColour (juce::ToggleButton::textColourId).withAlpha (0.5f));
    g.drawRect (getLocalBounds().reduced (1), 1);
}

void KeywiseFolderSelector::FolderItemComponent::resized()
{
    toggle.setBounds (getLocalBounds());
}

//==============================================================================
KeywiseFolderSelector::FolderTreeComponent::FolderTreeComponent (KeywiseFolderSelector& owner)
    : juce::PopupMenu::CustomComponent (false), selector (owner), rootItem (owner.createRootItem())
{
    for (auto* child : std::initializer_list<juce::Component*> { &treeView, &hint, &allFoldersButton, &doneButton })
        addAndMakeVisible (child);

    hint.setText (rootItem->getNumSubItems() == 0 ? "No library folders are available."
                                                  : "With nothing checked, all folders are shown.\nEach checked folder includes its subfolders.",
                  juce::dontSendNotification);
    hint.setJustificationType (juce::Justification::centredLeft);
    hint.setInterceptsMouseClicks (false, false);

    treeView.setRootItem (rootItem.get());
    treeView.setRootItemVisible (false);
    treeView.setIndentSize (18);
    treeView.setColour (juce::TreeView::backgroundColourId, findColour (juce::PopupMenu::backgroundColourId));

    rootItem->openForSelection (true);

    // Plain buttons are bare text on a dark palette; these two stand alone on the popup.
    allFoldersButton.getProperties().set ("themed", true);
    doneButton.getProperties().set ("themed", true);
    allFoldersButton.setTooltip ("Clear folder selections and show the entire Library");
    refreshToggles();

    allFoldersButton.onClick = [this] { selector.setSelectedFolders ({}, juce::sendNotification); };
    doneButton.onClick = [] { juce::PopupMenu::dismissAllActiveMenus(); };
}

KeywiseFolderSelector::FolderTreeComponent::~FolderTreeComponent()
{
    treeView.setRootItem (nullptr);
}

void KeywiseFolderSelector::FolderTreeComponent::lookAndFeelChanged()
{
    treeView.setColour (juce::TreeView::backgroundColourId, findColour (juce::PopupMenu::backgroundColourId));
}

bool KeywiseFolderSelector::FolderTreeComponent::keyPressed (const juce::KeyPress& key)
{
    if (hasNoModifier (key))
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            return true;
        }

        if (key.getKeyCode() == juce::KeyPress::spaceKey)
        {
            if (auto* item = dynamic_cast<FolderItem*> (treeView.getSelectedItem (0)))
                selector.setFolderSelected (item->getFolderPath(), ! item->isFolderSelected());

            return true;
        }
    }

    return treeView.keyPressed (key);
}

void KeywiseFolderSelector::FolderTreeComponent::resized()
{
    const int innerWidth = juce::jmax (0, getWidth() - 16), innerHeight = juce::jmax (0, getHeight() - 16);
    const int buttonHeight = juce::jmin (innerHeight, 26);
    const int hintHeight = juce::jmin (innerHeight - buttonHeight, 40);
    const int buttonY = 8 + innerHeight - buttonHeight;
    const int allWidth = juce::jmin (innerWidth, 100);
    const int doneWidth = juce::jmin (innerWidth - allWidth, 64);

    hint.setBounds (8, 8, innerWidth, hintHeight);
    allFoldersButton.setBounds (8, buttonY, allWidth, buttonHeight);
    doneButton.setBounds (8 + innerWidth - doneWidth, buttonY, doneWidth, buttonHeight);
    treeView.setBounds (8, 8 + hintHeight, innerWidth, innerHeight - buttonHeight - hintHeight);

    // The openness of the tree this one replaced, once it has room to show it.
    if (restorePending && getWidth() > 16 && treeView.getHeight() > 0)
    {
        restorePending = false;

        if (selector.savedTreeState != nullptr)
            treeView.restoreOpennessState (*selector.savedTreeState, true);
    }
}

void KeywiseFolderSelector::FolderTreeComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 380;
    idealHeight = 340;
}

void KeywiseFolderSelector::FolderTreeComponent::refreshToggles()
{
    allFoldersButton.setEnabled (! selector.selectedFolders.isEmpty());

    for (int row = 0; row < treeView.getNumRowsInTree(); ++row)
        if (auto* item = dynamic_cast<FolderItem*> (treeView.getItemOnRow (row)))
            if (auto* component = findItemComponent (treeView, item))
                component->getToggle().setToggleState (item->isFolderSelected(), juce::dontSendNotification);
}
