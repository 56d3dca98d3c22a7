// The Library page's search, folder filter and key context: what the controls show, that each
// change asks for a new view, and that a new key contour becomes one undo step of the active Mix.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseSplPreset.h"

using namespace keywiseeditortest;

// Each test gets an editor showing the Library page. Reloads are seen through the loaded flag:
// markLoaded raises it, a change of a control has to lower it, and buildRefreshRequest tells what
// the next view would be asked for.
class KeywiseLibrarySearch : public EditorFixture
{
protected:
    KeywiseAudioProcessorEditor& libraryEditor()
    {
        setRole (true);
        auto& e = makeEditor();
        e.setSize (1152, 648);
        e.showPage (KeywiseEditorPage::library);
        return e;
    }

    // The view becomes loaded, so that a reload shows as the flag going down again.
    static void markLoaded (KeywiseAudioProcessorEditor& e)
    {
        // A result without any track is enough once these two flags are set. The assertion at the
        // end matters, as a later check for "not loaded" would pass without any reload if the flag
        // had never gone up.
        KeywiseLibraryCoordinator::RefreshResult result;
        result.hasTracks = true;
        result.availabilityComplete = true;
        e.applyLibraryResult (std::move (result));
        ASSERT_TRUE (e.isLibraryLoaded());
    }
};

TEST_F (KeywiseLibrarySearch, TheSearchEditorTakesTheFolderSelectorsPlace)
{
    auto& e = libraryEditor();
    auto& search = e.getSearchEditor();
    auto& folders = e.getFolderSelector();

    EXPECT_EQ (e.getSearchButton().getTooltip(), "Search the Library");
    EXPECT_TRUE (isShownIn (folders, e));
    EXPECT_FALSE (isShownIn (search, e));

    struct Step
    {
        std::function<void()> action;
        bool searchShown, foldersShown;
    };

    // Each step builds on the one before. The Mix page shows neither control, and coming back
    // shows the search again, so a change of page does not close it.
    const Step steps[] {
        { [&] { e.setSearchOpen (true); }, true, false },
        { [&] { e.showPage (KeywiseEditorPage::mix); }, false, false },
        { [&] { e.showPage (KeywiseEditorPage::library); }, true, false },
    };

    for (auto& step : steps)
    {
        step.action();
        EXPECT_EQ (isShownIn (search, e), step.searchShown);
        EXPECT_EQ (isShownIn (folders, e), step.foldersShown);
    }

    // The search is still open here and still empty; once it holds text, the same button offers to
    // clear that text.
    EXPECT_EQ (e.getSearchButton().getTooltip(), "Cancel search and show folders");
    EXPECT_EQ (search.getTextToShowWhenEmpty(), "Search or bpm:128");

    // Every change of the text asks for a new view with it; closing clears it and asks again.
    for (auto* text : { "t", "te", "techno" })
    {
        // Needed in every round, because the change before it has taken the loaded flag down.
        markLoaded (e);
        // The second argument asks the editor to announce the change, and flushMessages lets that
        // announcement arrive before the checks.
        search.setText (text, true);
        flushMessages();
        EXPECT_FALSE (e.isLibraryLoaded()) << text;
        EXPECT_EQ (e.buildRefreshRequest (false).query.searchText, text);
    }

    EXPECT_EQ (e.getSearchButton().getTooltip(), "Clear search: techno\nShow folders");

    markLoaded (e);
    // No flushMessages follows, so closing has to clear the text and drop the loaded view before
    // it returns.
    e.closeSearch();
    EXPECT_FALSE (e.isSearchOpen());
    EXPECT_EQ (search.getText(), "");
    EXPECT_FALSE (e.isLibraryLoaded());
    EXPECT_EQ (e.buildRefreshRequest (false).query.searchText, "");
    EXPECT_TRUE (isShownIn (folders, e));
    EXPECT_EQ (e.getSearchButton().getTooltip(), "Search the Library");
}

TEST_F (KeywiseLibrarySearch, TwoFoldersGoWithTheRequestAndTheTooltip)
{
    auto& e = libraryEditor();
    auto& folders = e.getFolderSelector();
    folders.setFolders ({ "/music/house", "/music/techno", "/music/trance" }, {});

    markLoaded (e);
    // Selected silently and then reported by hand, so the editor's reaction runs at this point and
    // not through the selector's own callback.
    folders.setSelectedFolders ({ "/music/house", "/music/techno" }, juce::dontSendNotification);
    e.selectedFoldersChanged();

    EXPECT_FALSE (e.isLibraryLoaded());
    EXPECT_EQ (e.buildRefreshRequest (false).folders, juce::StringArray ("/music/house", "/music/techno"));
    EXPECT_EQ (folders.getTooltip(), "/music/house\n/music/techno\nEach selection includes its subfolders");

    // With no folder selected the tooltip goes back to its general text.
    folders.setSelectedFolders ({}, juce::dontSendNotification);
    e.selectedFoldersChanged();
    EXPECT_EQ (folders.getTooltip(), "Filter the Library by the original folder containing each audio file");
}

TEST_F (KeywiseLibrarySearch, ANewKeyContourIsOneUndoStepOfTheActiveMix)
{
    auto& e = libraryEditor();

    // The Mix page commits the change once its worker has opened the active Mix.
    for (int i = 0; i < 2500 && ! e.getMixPage().isDocumentReady(); ++i)
    {
        // Called by hand in each round. With 2 ms of sleep every time, 2500 rounds give the worker
        // at least five seconds.
        e.getMixPage().timerCallback();
        juce::Thread::sleep (2);
    }

    ASSERT_TRUE (e.getMixPage().isDocumentReady());
    auto& contour = e.getKeyContourCombo();
    auto& spl = e.getReferenceSplCombo();
    auto& session = processor->getMixSession();
    // The steps are counted from here, so revisions that the session already holds do not matter.
    const auto stepsBefore = session.getUndoStack().getRevisions().size();

    EXPECT_EQ (contour.getText(), "ECMA-418 (Precise)");
    EXPECT_FALSE (spl.isEnabled());

    // The contour in force: nothing changes, no status.
    const auto statusBefore = e.getStatusLineText();
    // The item ids are the contour's value plus 1, because a JUCE combo box keeps id 0 for
    // "nothing selected". Choosing the id already selected sends no notification, so
    // keyProfileChosen is called directly after it to test the handler as well.
    contour.setSelectedId (KeyContourType::ecma418 + 1, juce::sendNotificationSync);
    e.keyProfileChosen();
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), stepsBefore);
    EXPECT_EQ (e.getStatusLineText(), statusBefore);

    markLoaded (e);
    // The synchronous notification runs the handler before this call returns, so the checks need
    // no flushMessages.
    contour.setSelectedId (KeyContourType::iso226_2003 + 1, juce::sendNotificationSync);

    EXPECT_EQ (session.getUndoStack().getRevisions().size(), stepsBefore + 1);
    EXPECT_EQ (session.getUndoStack().getUndoActionName(), "Change Key Profile");
    EXPECT_EQ (session.getDocument().settings.keyProfile.contourType, KeyContourType::iso226_2003);
    EXPECT_TRUE (e.getStatusLineText().startsWith ("Using ISO 226:2003 (Modern)")) << e.getStatusLineText();
    EXPECT_TRUE (spl.isEnabled());
    EXPECT_FALSE (e.isLibraryLoaded());
    EXPECT_EQ (e.buildRefreshRequest (true).query.keyProfile.contourType, KeyContourType::iso226_2003);

    // Choosing the first contour again is a change of its own and not an undo, so the count goes
    // up to two. The reference level is switched off again with it.
    contour.setSelectedId (KeyContourType::ecma418 + 1, juce::sendNotificationSync);
    EXPECT_FALSE (spl.isEnabled());
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), stepsBefore + 2);

    // The key controls' own refresh sends no change.
    e.refreshKeyProfileControls();
    // Still two: filling the controls from the Mix must not be taken for a choice by the user, or
    // a mere refresh could add undo steps.
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), stepsBefore + 2);
}
