// The editor as the Gems page's host: showing a Gem chosen elsewhere, the capture names of the
// page, external drags through the track staging, and play-through from the loaded track's row.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseExternalFileDrag.h"
#include "KeywiseGemTestHost.h"
#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

using namespace keywiseeditortest;

// Opens the application's editor before each test, so the tests can use `editor` and `processor`
// from their first line.
class KeywiseEditorGems : public EditorFixture
{
protected:
    KeywiseEditorGems()
    {
        setRole (true);
        // The lambda reads the member at each call, so the editor sees whatever time the fixture
        // holds at that moment.
        makeEditor().setClock ([this] { return clockMs; });
    }

    // In milliseconds. None of the tests on this fixture moves it, so time stands still for the
    // editor and no message can run out between two checks.
    double clockMs = 1000.0;
};

TEST_F (KeywiseEditorGems, ShowGemSelectsThePairOrSaysItHasGone)
{
    // Both pairs start from a.wav, so showing one of them has to match both tracks and not just
    // the first.
    editor->applySavedGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav", 2), makeTestGem ("/absent-music", "a.wav", "c.wav") }, {});
    auto& page = editor->getGemsPage();

    editor->showGem ("/absent-music/a.wav", "/absent-music/c.wav");
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::gems);
    // Table rows are not Gem indices. Row 0 is no Gem, so a with b is row 1 and a with c is row 2.
    EXPECT_EQ (page.getTable().getSelectedRow(), 2);
    EXPECT_NE (editor->getStatusLineText(), "The selected gem is no longer in the local collection");

    editor->showPage (KeywiseEditorPage::library);
    // a.wav is still known, but not together with x.wav. The page opens all the same, and only the
    // status tells that the pair is missing.
    editor->showGem ("/absent-music/a.wav", "/absent-music/x.wav");
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::gems);
    EXPECT_EQ (editor->getStatusLineText(), "The selected gem is no longer in the local collection");

    // A failed load hands over an empty list and an error. The old rows go, so the page does not
    // show Gems that could not be read.
    editor->applySavedGems ({}, "disk I/O error");
    EXPECT_TRUE (page.getRows().empty());
    EXPECT_EQ (editor->getStatusLineText(), "Could not load saved gems: disk I/O error");
}

TEST_F (KeywiseEditorGems, CaptureNamesShowThePage)
{
    for (auto name : { "gems", "saved-gems" })
    {
        // Leaving the Gems page first makes each name prove that it opens the page itself.
        editor->showPage (KeywiseEditorPage::library);
        EXPECT_TRUE (editor->applyCaptureScenario (name)) << name;
        EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::gems) << name;
    }

    // The table's column commands answer only in capture mode; the page is shown either way.
    editor->showPage (KeywiseEditorPage::library);
    EXPECT_FALSE (editor->applyCaptureScenario ("gems.columns.reset"));
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::gems);
}

TEST_F (KeywiseEditorGems, ExternalDragsHandOverTheStagedFiles)
{
    KeywiseTestFolder folder ("keywise-editor-gems");
    const auto file = folder.folder.getChildFile ("a.wav");
    file.replaceWithText ("RIFF");

    juce::StringArray files;
    // Preset to the opposite of the expected answer, so the check below shows that the call really
    // writes it.
    bool canMove = true;
    // Made while the file exists and used again after it is deleted. The second call must look at
    // the disk again and not rely on this description.
    const auto description = editor->getTrackDragDescription ({ file.getFullPathName() });
    EXPECT_TRUE (editor->prepareExternalTrackDrag ({ description, nullptr, {} }, files, canMove));
    EXPECT_EQ (files, makeExternalDragFileUris ({ file.getFullPathName() }));
    EXPECT_FALSE (canMove);

    file.deleteFile();
    // Emptied so that the last check shows that the refused drag added nothing.
    files.clear();
    EXPECT_FALSE (editor->prepareExternalTrackDrag ({ description, nullptr, {} }, files, canMove));
    EXPECT_TRUE (files.isEmpty());
}

TEST_F (KeywiseEditorGems, NothingIsAuditionedWithoutALoadedTrack)
{
    KeywiseTestFolder folder ("keywise-editor-gems-play");
    const auto file = folder.folder.getChildFile ("b.wav");
    file.replaceWithText ("RIFF");
    // b.wav exists on disk, so the refusals below come from the lack of a loaded track and not
    // from a missing file.
    editor->applySavedGems ({ makeTestGem (folder.folder.getFullPathName(), "a.wav", "b.wav") }, {});

    EXPECT_FALSE (editor->isAuditioningTrack (file.getFullPathName()));
    EXPECT_FALSE (editor->playNextGemRow (1)) << "no loaded track, no row to continue from";
}

//==============================================================================
// On a real Library file and coordinator, the page's questions answered through the editor's asker.

namespace
{
struct KeywiseEditorGemOperations : keywiselibrarypagetest::LibraryPageFixture
{
    // Two Gems of a, stored and handed to the page as a Library load does.
    void saveAndShowGems()
    {
        // ASSERT works only in functions returning void, and a failure here leaves just this
        // helper. The calling test goes on with whatever was stored.
        for (auto& gem : { makeTestGem ("/absent-music", "a.wav", "b.wav", 3), makeTestGem ("/absent-music", "a.wav", "c.wav") })
            ASSERT_EQ (KeywiseLibrary::saveSavedGem ({}, gem).error, "");

        reloadGems();
    }

    void reloadGems()
    {
        // Reading back from the store gives the page the stored order and any load error, not the
        // Gems as the test built them.
        auto listed = KeywiseLibrary::listSavedGems ({});
        editor->applySavedGems (std::move (listed.gems), listed.error);
    }

    KeywiseGemComponent& page() { return editor->getGemsPage(); }
};
} // namespace

TEST_F (KeywiseEditorGemOperations, ARankChangeReachesTheStoreAndThePage)
{
    saveAndShowGems();
    // No reply has been given yet, so this first opening only records the question for inspection
    // and changes no rank.
    page().showRowMenu (2); // a -> c, unranked
    ASSERT_TRUE (asker->lastQuestion() != nullptr);
    ASSERT_EQ (asker->lastQuestion()->kind, KeywiseScriptedAsker::Kind::menu);
    const auto* four = asker->lastQuestion()->findItem (104);
    ASSERT_TRUE (four != nullptr);
    EXPECT_EQ (four->submenu, "Personal Rating");

    // The answer must be in place before the menu is opened again, since the scripted asker uses
    // it for the next question. Item 104 sets rank 4.
    asker->reply (104);
    page().showRowMenu (2);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Set gem rank to 4");
    // The same Gem has two positions: the page updates it in place at index 1, while a fresh
    // listing from the store puts it first, at index 0.
    EXPECT_EQ (page().getGems()[1].rank, 4) << "the page takes the rank when the operation completes";
    EXPECT_EQ (KeywiseLibrary::listSavedGems ({}).gems[0].rank, 4) << "ranked before unranked";
}

TEST_F (KeywiseEditorGemOperations, RemovingAndClearingAskThroughTheEditor)
{
    saveAndShowGems();
    page().getTable().selectRow (1);
    // Button 0 cancels and button 1 confirms. After a cancel there is no operation to finish, so
    // the store is read at once and must still hold both Gems.
    asker->reply (0);
    page().removeSelectedGem();
    EXPECT_EQ (asker->lastQuestion()->alert.title, "Remove saved gem?");
    EXPECT_EQ (KeywiseLibrary::listSavedGems ({}).gems.size(), 2u) << "cancelled";

    asker->reply (1);
    page().removeSelectedGem();
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Removed saved gem");
    EXPECT_EQ (KeywiseLibrary::listSavedGems ({}).gems.size(), 1u);
    // Gives the page the one remaining Gem before clearing, which is why the final status counts
    // 1.
    reloadGems();

    asker->reply (1);
    page().confirmClearGems();
    EXPECT_EQ (asker->lastQuestion()->alert.title, "Clear all saved Gems?");
    EXPECT_EQ (asker->lastQuestion()->alert.icon, juce::MessageBoxIconType::WarningIcon);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Cleared 1 saved Gem");
    EXPECT_TRUE (KeywiseLibrary::listSavedGems ({}).gems.empty());
}
