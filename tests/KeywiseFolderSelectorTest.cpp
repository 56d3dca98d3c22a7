/*
 * Checks which rows the folder selector's tree makes from available and selected folders, how a
 * selection is normalised and summarised, and when onSelectionChanged runs. A fixture holds one
 * selector and counts its notifications. Some tests build a tree directly on that selector; others
 * put it in the selector's root menu, where the selector finds it again and updates its toggles.
 * Trees are compared as indented text and rows are looked up by folder path. Showing the popup
 * needs a display, so that sequence runs in a child process and reports through its exit code.
 */
#include "KeywiseFolderSelector.h"

#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

namespace
{
using FolderTree = KeywiseFolderSelector::FolderTreeComponent;
using FolderItem = KeywiseFolderSelector::FolderItem;

// One line per item below the hidden root: indented by depth, the shown name, "[open]" when open.
juce::StringArray describeTree (juce::TreeViewItem& item, int depth = 0)
{
    juce::StringArray lines;

    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<FolderItem*> (item.getSubItem (i));
        lines.add (juce::String::repeatedString ("  ", depth) + sub->getDisplayName() + (sub->isOpen() ? " [open]" : ""));
        // Closed folders are descended into as well, so an expected tree can list "house" under a
        // "music" that has no "[open]".
        lines.addArray (describeTree (*sub, depth + 1));
    }

    return lines;
}

// The root gets no line of its own: its children start at depth 0, and a tree without folders
// gives an empty list.
juce::StringArray describeTree (FolderTree& tree)
{
    return describeTree (*tree.getTreeView().getRootItem());
}

// Depth-first search that compares the path text exactly, so callers pass the normalised form,
// "/data/music" and not "/data/music/". The item passed in is not itself tested. Returns null when
// nothing below it matches; a found item belongs to the tree and must not be used after the tree
// has gone.
FolderItem* findItem (juce::TreeViewItem& item, const juce::String& path)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<FolderItem*> (item.getSubItem (i));

        if (sub->getFolderPath() == path)
            return sub;

        if (auto* found = findItem (*sub, path))
            return found;
    }

    return nullptr;
}

FolderItem* findItem (FolderTree& tree, const juce::String& path)
{
    return findItem (*tree.getTreeView().getRootItem(), path);
}

// Goes from the path to its item, from there to the component the TreeView holds for that row, and
// then to the FolderItemComponent among that component's children. The result is null for an
// unknown path and also for a row that has no component yet, so the tree must have a size and have
// been laid out first.
juce::ToggleButton* findToggle (FolderTree& tree, const juce::String& path)
{
    auto* item = findItem (tree, path);

    if (auto* wrapper = item != nullptr ? tree.getTreeView().getItemComponent (item) : nullptr)
        for (auto* child : wrapper->getChildren())
            if (auto* component = dynamic_cast<KeywiseFolderSelector::FolderItemComponent*> (child))
                return &component->getToggle();

    return nullptr;
}

// The tree where showPopup puts it, as the menu's one item, without showing the menu (which needs a
// display): the selector refreshes only that tree's toggles.
FolderTree& addTreeToMenu (KeywiseFolderSelector& selector)
{
    // The menu takes ownership of the tree, so the returned reference is good only while the root
    // menu keeps this item.
    selector.getRootMenu()->addCustomItem (1, std::make_unique<FolderTree> (selector), nullptr, juce::String());
    return *selector.getFolderTree();
}

// The constructor connects the callback before a test body runs, so notifications counts from zero
// in each test. A selector that a test creates for itself does not add to it.
class KeywiseFolderSelectorTest : public ::testing::Test
{
protected:
    KeywiseFolderSelectorTest()
    {
        selector.onSelectionChanged = [this] { ++notifications; };
    }

    // Declared before the selector because members are destroyed in reverse order: JUCE has to be
    // running for the selector's whole life.
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseFolderSelector selector;
    int notifications = 0;
};

// Already normalised and in the order the selector returns them, so the toggles test can compare a
// whole selection with this list.
const juce::StringArray houseAndTechno { "/data/music/house", "/data/music/techno" };
} // namespace

TEST_F (KeywiseFolderSelectorTest, TreeShowsFoldersWithTheirAncestorsAndOpensWhatLeadsToThem)
{
    struct Case
    {
        const char* name;
        juce::StringArray available, selected, tree;
    };

    // In the first case "/", "data" and "music" each stand alone at their level and open. In the
    // second "data" has "archive" beside it and leads to nothing checked, so it stays closed while
    // "archive" opens. A collection reference next to "/" is enough to keep "/" itself closed. In
    // the fifth, three spellings make one "house", "Music" makes a second, and the empty and
    // relative entries make no row.
    const Case cases[] = {
        { "a chain of single folders opens down to the Library folders", houseAndTechno, {}, { "/ [open]", "  data [open]", "    music [open]", "      house", "      techno" } },
        { "a selected folder that is not available keeps its row and ancestors, and its holder opens", { "/data/music/house" }, { "/archive/2019" }, { "/ [open]", "  archive [open]", "    2019", "  data", "    music", "      house" } },
        { "a checked folder opens every folder above it", { "/data/music/house", "/data/video" }, { "/data/music/house" }, { "/ [open]", "  data [open]", "    music [open]", "      house", "    video" } },
        { "a collection reference sits alone beside the folders, unchanged", { "/data/music/house", "kwxcollection:1:4:abcdT1" }, {}, { "/", "  data", "    music", "      house", "kwxcollection:1:4:abcdT1" } },
        { "spellings that normalise alike are one folder, another letter case another",
          { "/data/music/house/", "/data/./music/house", "/data//music/house", "/data/Music/house", "", "relative/house" },
          {},
          { "/ [open]", "  data [open]", "    Music", "      house", "    music", "      house" } },
        { "the top folder alone", { "/" }, {}, { "/" } },
    };

    for (auto& c : cases)
    {
        selector.setFolders (c.available, c.selected);
        // Built after setFolders, because the tree takes its rows from what the selector holds.
        FolderTree tree (selector);
        EXPECT_EQ (describeTree (tree).joinIntoString ("\n"), c.tree.joinIntoString ("\n")) << c.name;
        EXPECT_EQ (tree.getHint().getText(), "With nothing checked, all folders are shown.\nEach checked folder includes its subfolders.")
            << c.name;
    }

    selector.setFolders ({ "kwxcollection:1:4:abcdT1" }, {});
    EXPECT_EQ (selector.getTreeFolders(), juce::StringArray ("kwxcollection:1:4:abcdT1")) << "a reference gains no ancestors";

    selector.setFolders ({}, {});
    FolderTree empty (selector);
    // The root item exists even without folders, so it can be dereferenced here.
    EXPECT_EQ (empty.getTreeView().getRootItem()->getNumSubItems(), 0);
    EXPECT_EQ (empty.getHint().getText(), "No library folders are available.");
    EXPECT_FALSE (empty.getAllFoldersButton().isEnabled());
    // The cases did change the selection, from nothing to "/archive/2019" and on to
    // "/data/music/house", so a count of 0 is more than the absence of a change.
    EXPECT_EQ (notifications, 0) << "setFolders never notifies";
}

TEST_F (KeywiseFolderSelectorTest, ItemsAreNamedByTheirPathKeys)
{
    selector.setFolders (houseAndTechno, {});
    FolderTree tree (selector);

    // JUCE uses unique names to match items when it saves and restores a tree's openness. Full
    // paths keep the two "house" folders of different parents apart, which the shown names would
    // not.
    EXPECT_EQ (tree.getTreeView().getRootItem()->getUniqueName(), "All Folders");
    EXPECT_EQ (findItem (tree, "/data/music/house")->getUniqueName(), "/data/music/house");
    EXPECT_EQ (findItem (tree, "/")->getItemHeight(), 24);
}

TEST_F (KeywiseFolderSelectorTest, SummaryTexts)
{
    struct Case
    {
        juce::StringArray selected;
        const char* summary;
    };

    // A single folder is named by its last part, so "/data/music/" reads "music", while "/" has no
    // such part and stands for itself. A folder and its subfolder count as two. A relative path is
    // dropped, which leaves nothing selected and gives "All Folders".
    for (auto& c : { Case { {}, "All Folders" }, Case { { "/" }, "/" }, Case { { "/data/music/" }, "music" },
                     Case { { "/data/music", "/data/music/house" }, "2 Folders" },
                     Case { { "/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j", "/k", "/l" }, "12 Folders" },
                     Case { { "kwxcollection:1:4:abcdT1" }, "kwxcollection:1:4:abcdT1" }, Case { { "relative/folder" }, "All Folders" } })
    {
        selector.setSelectedFolders (c.selected, juce::dontSendNotification);
        EXPECT_EQ (selector.getText(), c.summary) << c.selected.joinIntoString (", ");
    }

    // A selector that was never given a selection has to read like one whose selection came out
    // empty.
    KeywiseFolderSelector fresh;
    EXPECT_EQ (fresh.getText(), "All Folders");
    EXPECT_EQ (notifications, 0);
}

TEST_F (KeywiseFolderSelectorTest, CheckingAFolderAndThenOneInsideItKeepsBoth)
{
    selector.setFolders (houseAndTechno, {});
    auto& tree = addTreeToMenu (selector);

    selector.setFolderSelected ("/data/music", true);
    selector.setFolderSelected ("/data/music/house", true);

    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/data/music", "/data/music/house"));
    EXPECT_EQ (selector.getText(), "2 Folders");
    EXPECT_EQ (notifications, 2);
    // The tree was built before these selections were made, so its items must follow the
    // selector's present state and not a copy from their construction.
    EXPECT_TRUE (findItem (tree, "/data/music")->isFolderSelected());
    EXPECT_FALSE (findItem (tree, "/data/music/techno")->isFolderSelected()) << "a checked folder does not check its subfolders";
    EXPECT_TRUE (tree.getAllFoldersButton().isEnabled());

    selector.setFolderSelected ("/data/music/", true);
    selector.setFolderSelected ("", true);
    EXPECT_EQ (notifications, 2) << "checking a checked folder again, or an empty path, changes nothing";

    // Unchecking normalises its path too, so "/data/music/" removes "/data/music". "house" was
    // checked separately and stays, which takes the summary from "2 Folders" back to a name.
    selector.setFolderSelected ("/data/music/", false);
    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/data/music/house"));
    EXPECT_EQ (selector.getText(), "house");
    EXPECT_EQ (notifications, 3);
}

TEST_F (KeywiseFolderSelectorTest, ASelectionThatNormalisesToTheCurrentOneCallsNothing)
{
    selector.setSelectedFolders ({ "/data/music/house", "/data/music/techno" }, juce::dontSendNotification);

    struct Case
    {
        const char* name;
        juce::StringArray folders;
        bool changes;
    };

    // The cases run one after another on the same selector with no reset between them. The first
    // five must leave the selection as it was; "Music" for "music" comes last because it does
    // replace an entry.
    for (auto& c : { Case { "another order", { "/data/music/techno", "/data/music/house" }, false },
                     Case { "a duplicate", { "/data/music/house", "/data/music/techno", "/data/music/house" }, false },
                     Case { "a trailing separator", { "/data/music/house/", "/data/music/techno" }, false },
                     Case { "a dot folder and a doubled separator", { "/data/./music/house", "/data//music/techno" }, false },
                     Case { "an empty and a relative entry", { "", "house", "/data/music/house", "/data/music/techno" }, false },
                     Case { "another letter case", { "/data/Music/house", "/data/music/techno" }, true } })
    {
        // The count is compared per case, so one wrong notification fails only the case that
        // caused it.
        const int before = notifications;
        selector.setSelectedFolders (c.folders, juce::sendNotification);
        EXPECT_EQ (notifications - before, c.changes ? 1 : 0) << c.name;
    }

    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/data/Music/house", "/data/music/techno"));

    const int before = notifications;
    selector.setSelectedFolders ({ "/other" }, juce::dontSendNotification);
    EXPECT_EQ (notifications, before) << "a silent change";
    // The text has moved on although no callback ran: dontSendNotification silences the callback,
    // not the update.
    EXPECT_EQ (selector.getText(), "other");
}

TEST_F (KeywiseFolderSelectorTest, TogglesFollowTheSelectionAndAClickChecksItsFolder)
{
    selector.setFolders (houseAndTechno, { "/data/music/house" });
    auto& tree = addTreeToMenu (selector);
    // The tree needs a size before its rows get components, and findToggle can only find the
    // toggles of rows that have one.
    tree.setSize (380, 340);
    dispatchPendingMessages(); // the tree lays its rows out asynchronously

    auto* house = findToggle (tree, "/data/music/house");
    auto* techno = findToggle (tree, "/data/music/techno");
    ASSERT_TRUE (house != nullptr && techno != nullptr);
    EXPECT_TRUE (house->getToggleState());
    EXPECT_FALSE (techno->getToggleState());
    EXPECT_EQ (house->getTooltip(), "/data/music/house\nIncludes subfolders");
    EXPECT_EQ (house->getButtonText(), "house");
    // A toggle that took the keyboard focus would draw keys such as Space away from the tree.
    EXPECT_FALSE (house->getWantsKeyboardFocus());

    // triggerClick only posts the click, so messages must be dispatched before the selection shows
    // it.
    techno->triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (selector.getSelectedFolders(), houseAndTechno);
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (findItem (tree, "/data/music/techno")->isSelected()) << "the click selects its row";

    // The same two toggles are read again with no dispatch in between, so they have to be updated
    // during the call, even for a silent change. "house" goes off although its parent is now
    // checked.
    selector.setSelectedFolders ({ "/data/music" }, juce::dontSendNotification);
    EXPECT_FALSE (house->getToggleState());
    EXPECT_FALSE (techno->getToggleState());
    EXPECT_TRUE (findToggle (tree, "/data/music")->getToggleState());

    tree.getAllFoldersButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (selector.getSelectedFolders().isEmpty());
    // One for the click on "techno" and one for this button; the silent change between them adds
    // nothing.
    EXPECT_EQ (notifications, 2);
    EXPECT_FALSE (tree.getAllFoldersButton().isEnabled());
    EXPECT_EQ (tree.getAllFoldersButton().getTooltip(), "Clear folder selections and show the entire Library");
}

TEST_F (KeywiseFolderSelectorTest, LayoutAtTheIdealSize)
{
    selector.setFolders (houseAndTechno, {});
    FolderTree tree (selector);

    int w = 0, h = 0;
    tree.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (380, 340));

    tree.setSize (w, h);
    // A margin of 8 leaves 380 - 16 = 364 across. The hint takes 40 from the top and ends at 48;
    // the buttons are 26 high and start at 340 - 8 - 26 = 306, so the tree view gets 306 - 48 =
    // 258. "Done" ends at the right margin: 380 - 8 - 64 = 308.
    EXPECT_EQ (tree.getHint().getBounds(), juce::Rectangle<int> (8, 8, 364, 40));
    EXPECT_EQ (tree.getTreeView().getBounds(), juce::Rectangle<int> (8, 48, 364, 258));
    EXPECT_EQ (tree.getAllFoldersButton().getBounds(), juce::Rectangle<int> (8, 306, 100, 26));
    EXPECT_EQ (tree.getDoneButton().getBounds(), juce::Rectangle<int> (308, 306, 64, 26));
    EXPECT_EQ (tree.getTreeView().getIndentSize(), 18);
    EXPECT_FALSE (tree.getTreeView().isRootItemVisible());
    // Both start as true, so the check below passes only if the call sets them to false.
    bool hintTakesClicks = true, hintChildrenTakeClicks = true;
    tree.getHint().getInterceptsMouseClicks (hintTakesClicks, hintChildrenTakeClicks);
    EXPECT_FALSE (hintTakesClicks || hintChildrenTakeClicks) << "clicks on the hint reach what lies below";

    // Margins of 8 on both sides need 16 pixels; with 10 the sizes must stop at zero and not go
    // negative.
    tree.setSize (10, 10);
    EXPECT_EQ (tree.getTreeView().getBounds(), juce::Rectangle<int> (8, 8, 0, 0)) << "no room left for anything";
}

TEST_F (KeywiseFolderSelectorTest, KeysOnTheClosedSelectorAndInTheTree)
{
    const juce::KeyPress down (juce::KeyPress::downKey), space (juce::KeyPress::spaceKey);

    // Keys that open the popup need a display (see the OnDisplay test); these must not open it.
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress ('a')));
    selector.setEnabled (false);
    EXPECT_FALSE (selector.keyPressed (down)) << "a disabled selector ignores keys";
    selector.showPopup();
    EXPECT_FALSE (selector.isPopupActive()) << "and does not open";
    selector.setEnabled (true);

    selector.setFolders (houseAndTechno, {});
    FolderTree tree (selector);
    auto& view = tree.getTreeView();
    // Rows count from 0 without the hidden root: "/", "data", "music", "house". The row numbers
    // hold because this chain of single folders opens by itself.
    view.getItemOnRow (3)->setSelected (true, true); // house

    EXPECT_TRUE (tree.keyPressed (space));
    EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray ("/data/music/house"));
    EXPECT_TRUE (tree.keyPressed (space));
    EXPECT_TRUE (selector.getSelectedFolders().isEmpty()) << "Space again unchecks";
    EXPECT_EQ (notifications, 2);

    EXPECT_FALSE (tree.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (selector.getSelectedFolders().isEmpty());

    EXPECT_TRUE (tree.keyPressed (down)) << "other keys go to the tree";
    EXPECT_EQ (dynamic_cast<FolderItem*> (view.getSelectedItem (0))->getFolderPath(), "/data/music/techno");
    EXPECT_TRUE (tree.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // False means the key was not used and may go on to someone else, whereas Escape above counts
    // as handled even with no popup open.
    EXPECT_FALSE (tree.keyPressed (juce::KeyPress ('x')));
}

TEST (KeywiseFolderSelector, CollectionRootsAreWholeCollections)
{
    struct Case
    {
        const char* name;
        KeywiseLibrary::Group group;
        bool root;
    };

    // The result goes with the last two values: a root has the collection "c1" and an empty group.
    // The ungrouped tracks carry a marker as their group, so they are no root either.
    const Case cases[] = {
        { "a local group", { "shared-house", "Shared House", 0, 0, {}, {} }, false },
        { "a whole collection", { "kwx-shared-collection:c1", "Friends", 0, 2, "c1", {} }, true },
        { "a group of a collection", { "kwx-shared-group:c1:g1", "Friends / House", 0, 1, "c1", "g1" }, false },
        { "the collection's ungrouped tracks", { "kwx-shared-group:c1:__ungrouped__", "Friends / Ungrouped", 0, 1, "c1", "__ungrouped__" }, false },
    };

    for (auto& c : cases)
        EXPECT_EQ (FolderItem::isCollectionRoot (c.group), c.root) << c.name;
}

//==============================================================================
namespace
{
// Runs in a child process with its own display connection; the exit code names the first failed step.
void showThePopupAndExit()
{
    const DisplayChildProcess child (60);
    auto manager = makeDefaultPaletteManager (false);
    auto window = makeDesktopWindow (*manager, 600, 500);

    KeywiseFolderSelector selector;
    int notifications = 0;
    selector.onSelectionChanged = [&] { ++notifications; };
    selector.setBounds (10, 10, 220, 28);
    window->addAndMakeVisible (selector);
    selector.setFolders (houseAndTechno, {});
    dispatchPendingMessages();

    // _Exit ends the child at once, without destructors or exit handlers, so nothing during
    // teardown can change the code. Steps count from 1 because 0 means success.
    auto fail = [] (int step) { std::_Exit (step); };
    // The condition is never met, so messages are dispatched until the limit is used up.
    auto settle = [] { dispatchMessagesUntil ([] { return false; }, 100); };

    if (! selector.keyPressed (juce::KeyPress (juce::KeyPress::downKey)) || ! selector.isPopupActive())
        fail (1);

    auto* tree = selector.getFolderTree();
    settle();

    if (tree == nullptr || tree->getTreeView().getSelectedItem (0) != tree->getTreeView().getItemOnRow (0))
        fail (2); // the first row is selected on showing

    if (! tree->isShowing() || tree->getWidth() < 380)
        fail (3);

    // While the popup is showing every key goes to the tree: Space checks the selected row ("/").
    if (! selector.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)) || selector.getSelectedFolders() != juce::StringArray ("/"))
        fail (4);

    // Another row than the first, because the first is selected by default and would not show that
    // the selection was kept.
    tree->getTreeView().getItemOnRow (1)->setSelected (true, true);
    selector.hidePopup();
    settle();
    selector.showPopup();
    settle();

    if (selector.getFolderTree() != tree || tree->getTreeView().getSelectedItem (0) != tree->getTreeView().getItemOnRow (1))
        fail (5); // the same tree comes back with its selected row

    // The same two folders in another order and with a trailing separator, and the selection that
    // Space left behind: normalised, nothing differs.
    selector.setFolders ({ "/data/music/techno/", "/data/music/house" }, { "/" });

    if (selector.getFolderTree() != tree || ! selector.isPopupActive())
        fail (6); // equal lists keep the tree and the popup

    // By default this single chain would open "music", so finding it closed in the next tree can
    // only come from the remembered openness.
    findItem (*tree, "/data/music")->setOpen (false);
    selector.setFolders ({ "/data/music/house", "/data/music/techno", "/data/music/trance" }, { "/" });

    if (selector.getFolderTree() != nullptr || selector.isPopupActive())
        fail (7); // other folders drop the tree and close the popup

    settle();
    selector.showPopup();
    settle();
    // From here on only this pointer is used; the selector has let go of the tree that the old one
    // pointed to.
    auto* rebuilt = selector.getFolderTree();

    if (rebuilt == nullptr || findItem (*rebuilt, "/data/music/trance") == nullptr)
        fail (8); // a new tree of the new folders

    if (findItem (*rebuilt, "/data/music")->isOpen() || ! findItem (*rebuilt, "/data")->isOpen())
        fail (9); // the new tree restores the openness the user left

    if (! rebuilt->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)))
        fail (10);

    settle();

    if (selector.isPopupActive())
        fail (11); // Escape dismisses the popup

    selector.showPopup();
    settle();
    // The tree outlives a dismissed popup, as step 5 showed, so the pointer still holds after
    // Escape.
    rebuilt->getDoneButton().triggerClick();
    settle();

    if (selector.isPopupActive() || notifications != 1)
        fail (12); // "Done" closes it; only the Space press changed the selection

    std::_Exit (0);
}
} // namespace

TEST (KeywiseFolderSelector, PopupShowsOneTreeUntilTheFoldersChangeOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // Must be in place before EXPECT_EXIT, which reads the style when it starts the child.
    const KeywiseFreshChildProcess freshChild;
    // On failure gtest prints the child's exit code, which leads to the fail call with that
    // number.
    EXPECT_EXIT (showThePopupAndExit(), testing::ExitedWithCode (0), "");
}
