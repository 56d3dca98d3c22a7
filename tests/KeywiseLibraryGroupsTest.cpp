// The Library page's groups and the commands on the selected tracks' files: the group window in
// both modes with its saved edits, moving, the removal question and revealing a track's folder
// through the desktop's opener, never through a shell; the page's own buttons run the last two.

#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseMessageLoop.h"

using namespace keywiselibrarypagetest;
using keywiseeditortest::button;
using keywiseeditortest::click;

namespace
{
// Tests here queue a reply with asker->replyToGroups first and then make the page open the group
// window. The reply works on the dialog as a user would and returns the button's number: 1 for OK,
// 0 for Cancel.
struct KeywiseLibraryGroups : LibraryPageFixture
{
    // House keeps the default sort order and Techno gets 1, so the expected lists can rely on
    // House coming first. The fixed ids let tests name a group without looking it up.
    void storeGroups()
    {
        KeywiseLibrary::Group house, techno;
        house.id = "g-house";
        house.name = "House";
        techno.id = "g-techno";
        techno.name = "Techno";
        techno.sortOrder = 1;
        ASSERT_EQ (KeywiseLibrary::saveGroups ({}, { house, techno }).error, "");
    }

    // The collection's one track belongs to no group, and the info says so with an ungrouped count
    // of 1. That is why the Mix window is expected to show "Friday / Ungrouped" below "Friday".
    void storeCollection()
    {
        KeywiseLibrary::CollectionInfo info;
        info.id = "col";
        info.name = "Friday";
        info.version = 1;
        info.exportedTimeMs = 1700000000000LL;
        info.trackCount = 1;
        info.ungroupedTrackCount = 1;
        KeywiseLibrary::CollectionTrack track;
        track.id = "t1";
        track.track.fileName = "shared.wav";
        track.track.bpm = 120.0;
        ASSERT_EQ (KeywiseLibrary::storeSharedCollection ({}, info, { track }, {}).error, "");
    }

    // Needs a page whose group filter is already filled, because the box is recognised by its
    // items.
    juce::ComboBox& groupCombo()
    {
        return *findCombo (*editor);
    }

    // Searches depth first: a child is tested itself, then its descendants, before its next
    // sibling. The "Ungrouped" item tells the group filter from other combo boxes on the page.
    // Null means that this branch has no such box, and the caller one level up goes on with the
    // next child.
    static juce::ComboBox* findCombo (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < combo->getNumItems(); ++i)
                    if (combo->getItemText (i) == "Ungrouped")
                        return combo;

            if (auto* found = findCombo (*child))
                return found;
        }

        return nullptr;
    }

    // Reads the names from the table itself, so a test compares what was saved and not what the
    // page currently holds.
    juce::StringArray storedGroupNames() { return libraryRows ("select name from library_groups order by sort_order"); }

    // The group window's answer as the caller gets it.
    struct Choice
    {
        // Tells a callback that ran with a refusal from one that never ran, as confirmed is false
        // in both cases.
        bool answered = false;
        bool confirmed = false;
        juce::StringArray ids;
    };

    // The callback fills a local variable by reference, so the answer must arrive before
    // chooseLibraryGroups returns. Queue the reply before calling this; a reply that came later
    // would write to a variable that no longer exists.
    Choice choose (juce::StringArray ids, bool multiple)
    {
        Choice choice;
        editor->chooseLibraryGroups (ids, multiple, [&choice] (bool confirmed, const juce::StringArray& chosen) {
            choice = { true, confirmed, chosen };
        });
        return choice;
    }
};

// Finds a row of the group window by its name.
int rowNamed (KeywiseLibraryGroupDialog& dialog, const juce::String& name)
{
    for (int row = 0; row < dialog.getNumRows(); ++row)
        if (dialog.getRowTexts (row).first == name)
            return row;

    // No row has this name. Callers pass the result straight to the dialog, so a misspelt name
    // shows up as a wrong selection or text in the checks that follow.
    return -1;
}

// Keeps the display order and includes the fixed rows such as "Ungrouped", so comparing the result
// checks order as well as content.
juce::StringArray rowNames (KeywiseLibraryGroupDialog& dialog)
{
    juce::StringArray names;

    for (int row = 0; row < dialog.getNumRows(); ++row)
        names.add (dialog.getRowTexts (row).first);

    return names;
}
} // namespace

// Both modes open with House selected and get the same click on Techno. The single window replaces
// the selection, giving Techno alone; the Mix window adds to it, giving House and Techno.
TEST_F (KeywiseLibraryGroups, TheSingleWindowListsNoSharedCollectionAndTheMixWindowDoes)
{
    storeGroups();
    storeCollection();

    struct Case
    {
        bool multiple;
        const char* title;
        juce::StringArray rows;
    };
    const Case cases[] {
        { false, "Library Group", { "Ungrouped", "House", "Techno" } },
        { true, "Mix Library Groups", { "All Groups", "Ungrouped", "House", "Techno", "Friday", "Friday / Ungrouped" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray seen;
        asker->replyToGroups ([&seen] (KeywiseLibraryGroupDialog& dialog) {
            seen = rowNames (dialog);
            dialog.toggleRowSelection (rowNamed (dialog, "Techno"));
            return 1;
        });

        const auto choice = choose ({ "g-house" }, c.multiple);
        EXPECT_EQ (asker->lastQuestion()->title, c.title);
        EXPECT_EQ (toTestRows (seen), toTestRows (c.rows));
        EXPECT_TRUE (choice.confirmed);
        EXPECT_EQ (choice.ids, c.multiple ? juce::StringArray ({ "g-house", "g-techno" }) : juce::StringArray ({ "g-techno" }));
    }

    // A plug-in still chooses groups for a Mix, but manages none.
    start (false);
    // No reply is queued, since no window should open. The caller is still answered: unconfirmed,
    // with the ids it passed in, so it can carry on with its old choice.
    const auto refused = choose ({ "g-house" }, false);
    EXPECT_TRUE (refused.answered);
    EXPECT_FALSE (refused.confirmed);
    EXPECT_EQ (refused.ids, juce::StringArray ({ "g-house" }));
    EXPECT_EQ (status(), "Open the Velqo Keywise DJ application to manage Library groups");
}

// Three openings in a row: the first uses the held entries and starts a recount, the second shows
// the new count, and the third has to notice a group that was saved from outside.
TEST_F (KeywiseLibraryGroups, TheWindowOpensWithTheHeldGroupsAndTheirCountsFollow)
{
    storeGroups();
    // Fills the held entries before the track below is stored, so their count for House is out of
    // date when the window first opens.
    ASSERT_TRUE (editor->refreshGroupFilters());

    // A track analysed into House after the entries were read: the groups are the same, so the
    // window opens with the held entries and the count is read off the message thread.
    auto track = makeTrack ("in-house.wav", 124.0);
    track.groupId = "g-house";
    ASSERT_EQ (KeywiseLibrary::storeTracks ({}, { track }, {}).error, "");

    // Gives -1 when House is missing from the entries, which keeps a lost group apart from a group
    // with no tracks.
    auto countOfHouse = [this] {
        for (const auto& entry : editor->getGroupFilterEntries())
            if (entry.id == "g-house")
                return entry.trackCount;

        return -1;
    };

    asker->replyToGroups ([] (KeywiseLibraryGroupDialog& dialog) {
        dialog.toggleRowSelection (rowNamed (dialog, "House"));
        return 1;
    });
    const auto first = choose ({ "__ungrouped__" }, false);
    EXPECT_TRUE (first.confirmed);
    EXPECT_EQ (first.ids, juce::StringArray ({ "g-house" }));
    // The new count arrives through the message loop after the window has already closed, so
    // messages have to be run here. Opening the second window without this wait could still show
    // the old count.
    ASSERT_TRUE (runMessagesUntil ([&] { return countOfHouse() == 1; })) << "the recount reaches the entries";

    juce::String houseCount;
    asker->replyToGroups ([&houseCount] (KeywiseLibraryGroupDialog& dialog) {
        houseCount = dialog.getRowTexts (rowNamed (dialog, "House")).second;
        return 0;
    });
    // Closes with Cancel, because this opening is only there to read the count text.
    EXPECT_FALSE (choose ({ "g-house" }, false).confirmed);
    EXPECT_EQ (houseCount, "1 track");

    // A group written beside the editor changes the stamp: the window reads the groups again first.
    KeywiseLibrary::Group disco;
    disco.id = "g-disco";
    disco.name = "Disco";
    // Sort order 2 places Disco after House (0) and Techno (1), which is the order the last check
    // expects.
    disco.sortOrder = 2;
    // Starts from the entries the page holds and adds Disco, so House and Techno are part of the
    // list that is saved.
    auto stored = editor->getGroupFilterEntries();
    stored.push_back (disco);
    ASSERT_EQ (KeywiseLibrary::saveGroups ({}, stored).error, "");

    juce::StringArray seen;
    asker->replyToGroups ([&seen] (KeywiseLibraryGroupDialog& dialog) {
        seen = rowNames (dialog);
        return 0;
    });
    choose ({ "g-house" }, false);
    EXPECT_EQ (toTestRows (seen), testRows ({ "Ungrouped", "House", "Techno", "Disco" }));
}

// The same editor goes through Cancel, OK with a deletion, and OK without an edit. The broadcast
// count runs on across the three: 0, then 1, then still 1.
TEST_F (KeywiseLibraryGroups, EditsAreSavedOnOkAndDiscardedOnCancel)
{
    storeGroups();
    ASSERT_TRUE (editor->refreshGroupFilters());
    int broadcasts = 0;
    editor->setLibraryChangedBroadcast ([&broadcasts] { ++broadcasts; });

    // Cancel after a rename keeps the groups.
    asker->replyToGroups ([] (KeywiseLibraryGroupDialog& dialog) {
        // The rename takes its group from the selected row and its new name from the field, so
        // both are set before renameGroup is called.
        dialog.getList().selectRow (rowNamed (dialog, "House"));
        dialog.getNameField().setText ("Deep House", false);
        dialog.renameGroup();
        return 0;
    });
    // A marker text: if it is still there afterwards, the cancelled window has reported nothing.
    editor->showStatus ("Ready");
    const auto cancelled = choose ({ "g-house" }, false);
    EXPECT_FALSE (cancelled.confirmed);
    EXPECT_EQ (cancelled.ids, juce::StringArray ({ "g-house" }));
    EXPECT_EQ (toTestRows (storedGroupNames()), testRows ({ "House", "Techno" }));
    EXPECT_EQ (status(), "Ready");

    // Deleting the group that is the filter, then OK: the filter falls back to All Groups.
    auto& groupBox = groupCombo();
    // Id 101 is Techno's item, as the next line confirms. The synchronous notification makes the
    // page take over the filter before that check runs.
    groupBox.setSelectedId (101, juce::sendNotificationSync);
    ASSERT_EQ (editor->getGroupFilter(), "g-techno");

    asker->replyToGroups ([] (KeywiseLibraryGroupDialog& dialog) {
        dialog.getList().selectRow (rowNamed (dialog, "Techno"));
        dialog.deleteGroup();
        return 1;
    });
    const auto deleted = choose ({ "g-techno" }, false);
    EXPECT_TRUE (deleted.confirmed);
    // The window was opened with the group that is then deleted. Its id must not reach the caller,
    // so the answer falls back to Ungrouped.
    EXPECT_EQ (deleted.ids, juce::StringArray ({ "__ungrouped__" }));
    EXPECT_EQ (toTestRows (storedGroupNames()), testRows ({ "House" }));
    EXPECT_EQ (status(), "Updated library groups");
    EXPECT_EQ (broadcasts, 1) << "connected plug-ins hear of the saved groups";
    EXPECT_EQ (editor->getGroupFilter(), "");
    EXPECT_EQ (groupBox.getText(), "All Groups");

    // OK without an edit writes nothing and says nothing.
    editor->showStatus ("Ready");
    // The reply touches nothing and presses OK. The choice still counts as confirmed; only the
    // saving and the broadcast are left out.
    asker->replyToGroups ([] (KeywiseLibraryGroupDialog&) { return 1; });
    EXPECT_TRUE (choose ({ "g-house" }, false).confirmed);
    EXPECT_EQ (status(), "Ready");
    EXPECT_EQ (broadcasts, 1);
}

// The choice must come back unconfirmed although OK was pressed, because the caller would
// otherwise go on with groups that were not stored.
TEST_F (KeywiseLibraryGroups, AFailedSaveKeepsTheGroupsAndSaysWhy)
{
    storeGroups();
    // A trigger makes every write of the groups table fail, as a damaged or locked file would.
    KeywiseLibraryTestDatabase raw (getDefaultLibraryDatabaseFile());
    // The abort makes SQLite undo the failing statement and return this message as its error, so
    // the save fails for real without damaging the file.
    ASSERT_TRUE (raw.execute ("create trigger refuse before insert on library_groups begin select raise(abort, 'disk refused'); end"));

    asker->replyToGroups ([] (KeywiseLibraryGroupDialog& dialog) {
        dialog.getNameField().setText ("Disco", false);
        dialog.addGroup();
        return 1;
    });
    const auto choice = choose ({ "g-house" }, false);
    EXPECT_FALSE (choice.confirmed);
    EXPECT_TRUE (status().startsWith ("Could not update library groups: ")) << status();
    // The group window is the first question and the error alert the second, which is why the
    // alert is read at index 1.
    ASSERT_EQ (asker->getQuestions().size(), 2u);
    EXPECT_EQ (asker->getQuestions()[1].alert.title, "Could not update library groups");
    // House and Techno are both still there, so a save that fails on its way leaves no
    // half-written list.
    EXPECT_EQ (toTestRows (storedGroupNames()), testRows ({ "House", "Techno" }));
}

// The window should open on the group shared by the whole selection, or on Ungrouped when the
// tracks differ.
TEST_F (KeywiseLibraryGroups, MovingPreselectsTheCommonGroupAndSendsTheChosenId)
{
    storeGroups();
    auto a = makeTrack ("a.wav", 128.0), b = makeTrack ("b.wav", 128.0), c = makeTrack ("c.wav", 128.0);
    a.groupId = "g-house";
    b.groupId = "g-house";
    c.groupId = "g-techno";
    showTracks ({ a, b, c });

    struct Case
    {
        int first, count;
        const char* pick;
        juce::String preselected;
        juce::String stored;
        const char* status;
    };
    // Rows 0 to 2 are in House, House and Techno, so nothing is common and Ungrouped is
    // preselected; picking Techno moves all three. Then row 0 alone is in Techno, which is
    // preselected, and picking Ungrouped takes it out. The second case depends on the first, so
    // their order matters.
    const Case cases[] {
        { 0, 3, "Techno", "__ungrouped__", "g-techno", "Moved 3 tracks to the selected group" },
        { 0, 1, "Ungrouped", "g-techno", "NULL", "Moved 1 track to the selected group" },
    };

    for (const auto& k : cases)
    {
        selectRows (k.first, k.count);
        juce::StringArray preselected;
        asker->replyToGroups ([&preselected, &k] (KeywiseLibraryGroupDialog& dialog) {
            // Read before the toggle, which replaces the selection.
            preselected = dialog.getSelectedIds();
            dialog.toggleRowSelection (rowNamed (dialog, k.pick));
            return 1;
        });

        editor->moveSelectionToGroup();
        ASSERT_TRUE (finishOperation());
        EXPECT_EQ (preselected, juce::StringArray (k.preselected)) << k.status;
        EXPECT_EQ (status(), k.status);
        // Row 0 is a.wav and is part of both selections, so one query serves both cases. The
        // coalesce turns a track without a membership row into the text NULL, which can be
        // compared.
        const auto stored = libraryRows ("select coalesce((select group_id from track_group_membership m where m.path = t.path), 'NULL') "
                                         "from tracks t where t.file_name = 'a.wav'");
        EXPECT_EQ (stored, juce::StringArray (k.stored)) << k.status;

        // What the first case moved is the view's state for the second.
        auto moved = editor->getViewTracks();
        // NULL is just the query's marker for no group, so it is turned back into an empty id for
        // the view.
        for (int row = k.first; row < k.first + k.count; ++row)
            moved.edit ((size_t) row).groupId = k.stored == "NULL" ? juce::String() : k.stored;
        editor->setLibraryView (moved, { 1, 1, 1 });
    }
}

TEST_F (KeywiseLibraryGroups, RemovalAsksWithTheTrackCount)
{
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 128.0), makeSharedTrack ("shared.wav") });

    struct Case
    {
        int count;
        int answer;
        const char* message;
        int left;
    };
    // Three selected rows give "2 tracks" because the shared one is not counted, and the answer 0
    // leaves both local tracks stored. One selected row gives the singular text, and the answer 1
    // leaves one of the two.
    const Case cases[] {
        { 3, 0, "Remove 2 tracks from Keywise DJ?\n\nThe audio files will not be deleted.", 2 },
        { 1, 1, "Remove 1 track from Keywise DJ?\n\nThe audio files will not be deleted.", 1 },
    };

    for (const auto& c : cases)
    {
        selectRows (0, c.count);
        // Forgets the question of the previous case, so that exactly one is expected each time.
        asker->clear();
        asker->reply (c.answer);
        editor->removeSelectedTracks();
        ASSERT_EQ (asker->getQuestions().size(), 1u);
        EXPECT_EQ (asker->getQuestions()[0].alert.title, "Remove from library?");
        EXPECT_EQ (asker->getQuestions()[0].alert.message, c.message);

        // Cancelling starts no operation, so there is nothing to wait for in that case.
        if (c.answer == 1)
        {
            ASSERT_TRUE (finishOperation());
            EXPECT_EQ (status(), "Removed 1 track from the library");
        }

        EXPECT_EQ (storedTrackCount(), c.left);
    }

    // A shared track alone is never removed this way.
    selectRows (2, 1);
    asker->clear();
    editor->removeSelectedTracks();
    EXPECT_TRUE (asker->getQuestions().empty());
}

// The key leads to the same question in the application and in the plug-in. The roles differ in
// the outcome: after the same OK, the application removes the track and the plug-in reports that
// it cannot.
TEST_F (KeywiseLibraryGroups, TheDeleteKeyRemovesAsRemoveDoesInEitherRole)
{
    struct Case
    {
        bool application;
        const char* status;
        int removed;
    };
    const Case cases[] {
        { true, "Removed 1 track from the library", 1 },
        { false, "Open the Velqo Keywise DJ application to manage the Library", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.application ? "application" : "plug-in");
        start (c.application);
        showTracks ({ makeTrack (c.application ? "a.wav" : "c.wav", 128.0), makeTrack (c.application ? "b.wav" : "d.wav", 128.0) });
        selectRows (0, 1);
        // Taken after showTracks and before the key press, so the check is on the difference and
        // does not depend on what the previous role left behind.
        const auto stored = storedTrackCount();
        asker->reply (1);
        editor->deleteKeyPressed (0);

        ASSERT_EQ (asker->getQuestions().size(), 1u);
        EXPECT_EQ (asker->getQuestions()[0].alert.title, "Remove from library?");

        if (c.application)
            ASSERT_TRUE (finishOperation());

        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (storedTrackCount(), stored - c.removed);
    }
}

TEST_F (KeywiseLibraryGroups, ShowInFolderOpensTheFoldersAsOneArgument)
{
    ScopedOpener opener;
    // The folder's name is a shell command substitution. If the path ever went through a shell, it
    // would run and create a file called pwned, which the end of the test looks for.
    const auto odd = music.folder.getChildFile ("$(touch pwned)");
    ASSERT_TRUE (odd.createDirectory());
    const auto oddFile = odd.getChildFile ("Odd.wav");
    ASSERT_TRUE (oddFile.replaceWithText ("audio"));

    auto odd1 = makeTrack ("x.wav", 128.0);
    odd1.path = oddFile.getFullPathName();
    odd1.fileName = "Odd.wav";
    // This file does not exist but its folder does, while the next track lacks the folder too. The
    // two get different messages, and only the first opens anything.
    auto missing = makeTrack ("Missing.wav", 128.0, false);
    auto lost = makeTrack ("Lost.wav", 128.0, false);
    lost.path = music.folder.getChildFile ("no-such-folder/Lost.wav").getFullPathName();
    showTracks ({ makeTrack ("Here.wav", 128.0), odd1, missing, lost, makeSharedTrack ("shared.wav") });

    struct Case
    {
        int row;
        int count;
        const char* status;
        juce::String folder;
    };
    // The first case selects two rows and expects the folder of the first, Here.wav. An empty
    // folder marks the rows where there is nothing to open, and the opener's record is not read
    // for them.
    const Case cases[] {
        { 0, 2, "Showing Here.wav", music.folder.getFullPathName() },
        { 1, 1, "Showing Odd.wav", odd.getFullPathName() },
        { 2, 1, "Audio file is unavailable; showing its last known folder", music.folder.getFullPathName() },
        { 3, 1, "Audio file and its last known folder are unavailable", {} },
        { 4, 1, "This shared track has metadata for planning, but no local audio file", {} },
    };

    for (const auto& c : cases)
    {
        selectRows (c.row, c.count);
        editor->showSelectionInFolder();
        EXPECT_EQ (status(), c.status);

        if (c.folder.isNotEmpty())
            EXPECT_EQ (opener.takeArguments(), juce::StringArray (juce::String ("1"), c.folder)) << c.status;
    }

    // A shell would create the file in its working directory, so the likely ones are checked: the
    // test's own, the music folder and the odd folder.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (music.folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (odd.getChildFile ("pwned").exists());
}

TEST_F (KeywiseLibraryGroups, TheLibraryPageButtonsRevealAndRemoveTheSelection)
{
    ScopedOpener opener;
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 128.0) });
    // The second row is chosen on purpose: a button that acted on the first row would reveal or
    // remove a.wav instead.
    selectRows (1, 1);

    click (button (*editor, "Show in Folder"));
    EXPECT_EQ (status(), "Showing b.wav");
    EXPECT_EQ (opener.takeArguments(), juce::StringArray (juce::String ("1"), music.folder.getFullPathName()));

    asker->clear();
    asker->reply (1);
    click (button (*editor, "Remove"));
    ASSERT_EQ (asker->getQuestions().size(), 1u);
    EXPECT_EQ (asker->getQuestions()[0].alert.message, "Remove 1 track from Keywise DJ?\n\nThe audio files will not be deleted.");
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (libraryRows ("select file_name from tracks"), juce::StringArray ("a.wav"));
}
