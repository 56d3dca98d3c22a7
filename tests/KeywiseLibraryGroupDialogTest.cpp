// The Library group dialog: its selection in both modes, the management steps and their refusals,
// the enabled buttons and the row texts.

#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseMessageLoop.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

namespace
{
// A collection id makes the group a shared one, which its row text then says. The sort order is
// left at its default for the dialog to set.
KeywiseLibrary::Group group (const juce::String& id, const juce::String& name, int trackCount = 0, const juce::String& collection = {})
{
    KeywiseLibrary::Group g;
    g.id = id;
    g.name = name;
    g.trackCount = trackCount;
    g.sharedCollectionId = collection;
    return g;
}

using Mode = ::KeywiseLibraryGroupDialog::SelectionMode;
using Dialog = ::KeywiseLibraryGroupDialog;
} // namespace

// The suite carries the dialog's name; inside this namespace the fixture stands in for it.
namespace keywisegroupdialogtest
{
struct KeywiseLibraryGroupDialog : ::testing::Test
{
    // The tests count on these two groups. In single mode row 0 is Ungrouped, then House and
    // Techno are rows 1 and 2; in multiple mode All Groups comes first and moves each of them down
    // by one.
    std::unique_ptr<Dialog> make (Mode mode, juce::StringArray chosen = {})
    {
        return std::make_unique<Dialog> (manager, std::vector<KeywiseLibrary::Group> { group ("a", "House", 3), group ("b", "Techno", 1) },
                                         chosen, mode);
    }

    // Highlights a row as the user's click does, which in single mode also chooses it.
    static void clickRow (Dialog& dialog, int row)
    {
        // The highlight decides which group the management buttons act on, and the toggle decides
        // what is chosen. They are separate states, so a click has to set both.
        dialog.getList().selectRow (row);
        dialog.toggleRowSelection (row);
    }

    static void typeName (Dialog& dialog, const juce::String& name)
    {
        // The false keeps the field from sending a change message, so the dialog sees the text
        // when a management step reads it.
        dialog.getNameField().setText (name, false);
    }

    // Declared first, so JUCE is running before the look and feel is made and shuts down after it
    // is gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
};

// Ids without a group are dropped. Single mode keeps the first that is left and falls back to
// Ungrouped when none is, as it needs one choice; multiple mode keeps them all in order and may
// end up empty.
TEST_F (KeywiseLibraryGroupDialog, SanitizesTheInitialChoice)
{
    struct Case
    {
        Mode mode;
        juce::StringArray given;
        juce::StringArray expected;
    };
    const Case cases[] {
        { Mode::single, { "gone", "b" }, { "b" } },
        { Mode::single, { "gone" }, { "__ungrouped__" } },
        { Mode::single, {}, { "__ungrouped__" } },
        { Mode::single, { "a", "b" }, { "a" } },
        { Mode::multiple, { "gone", "b", "__ungrouped__" }, { "b", "__ungrouped__" } },
        { Mode::multiple, { "gone" }, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (make (c.mode, c.given)->getSelectedIds(), c.expected) << c.given.joinIntoString (",");
}

TEST_F (KeywiseLibraryGroupDialog, RowsAndChoicesInMultipleMode)
{
    auto dialog = make (Mode::multiple, { "a" });
    // Two fixed rows, All Groups and Ungrouped, and the two groups.
    EXPECT_EQ (dialog->getNumRows(), 4);
    EXPECT_EQ (dialog->getWidth(), 540);
    EXPECT_EQ (dialog->getHeight(), 380);
    EXPECT_FALSE (dialog->getNameField().isVisible());
    // A group's index is its row less the two fixed rows, so row 2 is group 0. Fixed rows and rows
    // past the end, such as 4, give -1.
    EXPECT_EQ (dialog->groupIndexForRow (1), -1);
    EXPECT_EQ (dialog->groupIndexForRow (2), 0);
    EXPECT_EQ (dialog->groupIndexForRow (4), -1);

    // All Groups stands for an empty choice, so it is not shown as chosen while House is.
    EXPECT_FALSE (dialog->isRowChosen (0));
    dialog->toggleRowSelection (3); // Techno joins House
    EXPECT_EQ (dialog->getSelectedIds(), juce::StringArray ({ "a", "b" }));
    dialog->toggleRowSelection (2); // clicking a chosen group unchooses it
    EXPECT_EQ (dialog->getSelectedIds(), juce::StringArray ({ "b" }));
    dialog->toggleRowSelection (0); // All Groups clears every choice
    EXPECT_TRUE (dialog->getSelectedIds().isEmpty());
    EXPECT_TRUE (dialog->isRowChosen (0));

    // Management does nothing here.
    dialog->getList().selectRow (2);
    // With a group highlighted and a valid new name typed, adding and deleting would have all they
    // need; the mode alone is what stops them.
    typeName (*dialog, "Disco");
    dialog->addGroup();
    dialog->deleteGroup();
    EXPECT_FALSE (dialog->haveGroupsChanged());
    EXPECT_EQ (dialog->getGroups().size(), 2u);
}

TEST_F (KeywiseLibraryGroupDialog, RefusesReservedAndDuplicateNames)
{
    auto dialog = make (Mode::single, { "a" });
    // Taller than the 380 of multiple mode, which hides the name field.
    EXPECT_EQ (dialog->getHeight(), 450);

    struct Case
    {
        const char* name;
        const char* status;
    };
    // The name is trimmed before it is tested, so blanks count as empty, and both the reserved
    // names and the existing ones are compared without regard to letter case.
    const Case refusals[] {
        { "   ", "Enter a group name" },
        { "all groups", "All Groups and Ungrouped are reserved names" },
        { "UNGROUPED", "All Groups and Ungrouped are reserved names" },
        { "techno", "A group with that name already exists" },
    };

    for (const auto& c : refusals)
    {
        typeName (*dialog, c.name);
        dialog->addGroup();
        EXPECT_EQ (dialog->getStatusText(), c.status) << c.name;
        EXPECT_TRUE (dialog->isStatusError());
    }

    // The refusals must leave no trace: the groups, the changed mark and the choice are as they
    // were.
    EXPECT_EQ (dialog->getGroups().size(), 2u);
    EXPECT_FALSE (dialog->haveGroupsChanged());
    EXPECT_EQ (dialog->getSelectedIds(), juce::StringArray ({ "a" }));

    // Its own name in another letter case is accepted.
    clickRow (*dialog, 1);
    // Highlighting a group copies its name into the field, ready to be edited.
    EXPECT_EQ (dialog->getNameField().getText(), "House");
    // Compared without case this equals the group's present name, so the duplicate test has to
    // leave out the group being renamed. The blanks around it are trimmed away.
    typeName (*dialog, " HOUSE ");
    dialog->renameGroup();
    EXPECT_EQ (dialog->getGroups()[0].name, "HOUSE");
    EXPECT_EQ (dialog->getStatusText(), "Renamed group to HOUSE");
    // The success also clears the error mark that the last refusal had set.
    EXPECT_FALSE (dialog->isStatusError());
    EXPECT_TRUE (dialog->haveGroupsChanged());
}

// A new group goes to the end, gets an id of its own, and takes over both the choice and the
// highlight.
TEST_F (KeywiseLibraryGroupDialog, AddsAChosenGroupWithANewId)
{
    auto dialog = make (Mode::single, { "a" });
    typeName (*dialog, "  Disco ");
    dialog->addGroup();

    ASSERT_EQ (dialog->getGroups().size(), 3u);
    const auto& added = dialog->getGroups()[2];
    EXPECT_EQ (added.name, "Disco");
    // The position in the list, counted from 0, after the two existing groups.
    EXPECT_EQ (added.sortOrder, 2);
    EXPECT_EQ (added.id.length(), 32);
    EXPECT_TRUE (added.id.containsOnly ("0123456789abcdef"));
    // The thirteenth character is 4, as in a random UUID written without hyphens.
    EXPECT_EQ (added.id[12], '4');
    EXPECT_EQ (dialog->getSelectedIds(), juce::StringArray (added.id));
    // Index 2 plus the one fixed row of single mode.
    EXPECT_EQ (dialog->getList().getSelectedRow(), 3);
    EXPECT_EQ (dialog->getStatusText(), "Created Disco");
    EXPECT_TRUE (dialog->haveGroupsChanged());
}

TEST_F (KeywiseLibraryGroupDialog, DeletesAndMoves)
{
    // Techno is both chosen and, after the click, highlighted, so deleting it has to repair both
    // states.
    auto dialog = make (Mode::single, { "b" });

    // Deleting the chosen last group: Ungrouped is chosen and the row above is highlighted.
    clickRow (*dialog, 2);
    dialog->deleteGroup();
    EXPECT_EQ (dialog->getSelectedIds(), juce::StringArray ({ "__ungrouped__" }));
    EXPECT_EQ (dialog->getList().getSelectedRow(), 1);
    EXPECT_EQ (dialog->getStatusText(), "Deleted Techno; its tracks will be Ungrouped");
    ASSERT_EQ (dialog->getGroups().size(), 1u);

    auto moving = make (Mode::single, { "a" });
    moving->getList().selectRow (1);
    // The buttons follow the highlighted row: House is the first group and can only go down.
    EXPECT_FALSE (moving->getButton ("Move Up").isEnabled());
    EXPECT_TRUE (moving->getButton ("Move Down").isEnabled());
    moving->moveGroup (1);
    EXPECT_EQ (moving->getGroups()[0].id, "b");
    EXPECT_EQ (moving->getGroups()[1].id, "a");
    // The sort orders are numbered again from the new positions, so they stay 0 and 1 and do not
    // travel with the groups.
    EXPECT_EQ (moving->getGroups()[0].sortOrder, 0);
    EXPECT_EQ (moving->getGroups()[1].sortOrder, 1);
    EXPECT_EQ (moving->getList().getSelectedRow(), 2); // the moved group keeps the highlight
    EXPECT_TRUE (moving->getButton ("Move Up").isEnabled());
    EXPECT_FALSE (moving->getButton ("Move Down").isEnabled());
    EXPECT_EQ (moving->getStatusText(), "Reordered library groups");
    moving->moveGroup (1); // past the end: nothing
    EXPECT_EQ (moving->getGroups()[1].id, "a");

    moving->getList().selectRow (0); // Ungrouped: no group to act on
    EXPECT_FALSE (moving->getButton ("Rename").isEnabled());
    EXPECT_FALSE (moving->getButton ("Delete").isEnabled());
    EXPECT_TRUE (moving->getButton ("Add").isEnabled());
}

// A double click chooses the row and closes with 1. It must not act as a toggle, or an already
// chosen group would be lost in multiple mode. Cancel closes with 0 and leaves the choice for the
// caller to ignore.
TEST_F (KeywiseLibraryGroupDialog, ClosesItsWindowWithTheResult)
{
    struct Case
    {
        Mode mode;
        int row;
        bool doubleClick;
        const char* button;
        int result;
        juce::StringArray chosen;
    };
    const Case cases[] {
        { Mode::multiple, 2, true, nullptr, 1, { "a" } }, // an already chosen row stays chosen
        { Mode::multiple, 3, true, nullptr, 1, { "a", "b" } },
        { Mode::single, 2, true, nullptr, 1, { "b" } },
        { Mode::single, 2, false, "Cancel", 0, { "a" } },
        { Mode::single, 2, false, "OK", 1, { "a" } },
    };

    for (const auto& c : cases)
    {
        auto dialog = make (c.mode, { "a" });
        juce::DialogWindow window ("Library Group", juce::Colours::black, true, false);
        // The window does not own the dialog, which the unique_ptr does. It is declared after the
        // dialog and so goes first, while its content still exists.
        window.setContentNonOwned (dialog.get(), true);
        // Stands for a window that is still open, as closing gives 0 or 1; the loop below ends
        // when it changes.
        int result = -1;
        // The last false keeps JUCE from deleting the window on dismissal, since it lives on the
        // stack.
        window.enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);

        if (c.doubleClick)
            dialog->listBoxItemDoubleClicked (c.row, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                                       0.0f, 0.0f, 0.0f, 0.0f, 0.0f, dialog.get(), dialog.get(),
                                                                       juce::Time(), {}, juce::Time(), 2, false));
        else
            dialog->getButton (c.button).triggerClick();

        // The button click and the modal callback are delivered as messages, so the queue has to
        // run before there is a result. The true makes the call return when nothing is pending, so
        // a window that fails to close ends the loop instead of hanging it.
        for (int i = 0; i < 50 && result < 0 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }

        EXPECT_EQ (result, c.result) << c.row;
        EXPECT_EQ (dialog->getSelectedIds(), c.chosen) << c.row;
    }
}

TEST_F (KeywiseLibraryGroupDialog, SecondaryTextsAndRowCountsInSingleMode)
{
    auto dialog = std::make_unique<Dialog> (manager, std::vector<KeywiseLibrary::Group> { group ("c", "Set", 1, "col") },
                                            juce::StringArray(), Mode::single);
    EXPECT_EQ (dialog->getNumRows(), 2);
    EXPECT_EQ (dialog->groupIndexForRow (0), -1);
    // Single mode has one fixed row, so the index is the row less one, against less two in
    // multiple mode.
    EXPECT_EQ (dialog->groupIndexForRow (1), 0);
    // No choice was given, so Ungrouped is chosen.
    EXPECT_TRUE (dialog->isRowChosen (0));

    EXPECT_EQ (dialog->getRowTexts (0).second, "Tracks not assigned to a named group");
    EXPECT_EQ (dialog->getRowTexts (1).first, "Set");
    // A count of 1 takes the singular; the 3 of House below takes the plural.
    EXPECT_EQ (dialog->getRowTexts (1).second, "Shared, 1 track");

    auto multiple = make (Mode::multiple);
    EXPECT_EQ (multiple->getRowTexts (0).first, "All Groups");
    EXPECT_EQ (multiple->getRowTexts (2).second, "3 tracks");
}

// Counts may change while the user is editing. The update must bring in the new numbers without
// undoing a rename, an added group or the choice.
TEST_F (KeywiseLibraryGroupDialog, NewerCountsReachTheShownGroupsAndKeepTheEdits)
{
    auto dialog = make (Mode::single, { "b" });
    clickRow (*dialog, 1);
    typeName (*dialog, "Deep House");
    dialog->renameGroup();
    typeName (*dialog, "Disco");
    dialog->addGroup();
    ASSERT_TRUE (dialog->haveGroupsChanged());
    // The added group is chosen by now, and its id is random, so it is noted here for the
    // comparison at the end.
    const auto chosen = dialog->getSelectedIds();

    // Groups are matched by id: the order differs, "a" still bears its old name, and "gone" is
    // unknown. The numbers of a and b are taken over, the old name is not, and no row is made for
    // the unknown group.
    dialog->updateTrackCounts ({ group ("b", "Techno", 2), group ("a", "House", 7), group ("gone", "Gone", 9) });

    juce::StringArray rows;

    for (int row = 0; row < dialog->getNumRows(); ++row)
        rows.add (dialog->getRowTexts (row).first + ": " + dialog->getRowTexts (row).second);

    // Disco is not in the update and keeps its count of 0 instead of being dropped.
    EXPECT_EQ (rows, juce::StringArray ({ "Ungrouped: Tracks not assigned to a named group", "Deep House: 7 tracks",
                                          "Techno: 2 tracks", "Disco: 0 tracks" }));
    EXPECT_TRUE (dialog->haveGroupsChanged());
    EXPECT_EQ (dialog->getSelectedIds(), chosen);
}
} // namespace keywisegroupdialogtest
