// The Mix exclusions page on a fake Mix page, without a display: scope rows from the document,
// removing selected scopes and clearing all as undo steps, preview and tooltips by what the
// Library knows of each track, and the two queries the Mix page keeps with it.

#include "KeywiseMixExclusionsPage.h"

#include "KeywiseMixDocument.h"
#include "KeywiseMouseEvents.h"
#include "KeywiseTrackRecord.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginLookAndFeelManager.h"
#include "PluginPathText.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Takes literals and computed juce::String values in one braced list, so an expectation can
// compare a whole StringArray at once, order included.
juce::StringArray texts (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (auto& item : items)
        result.add (item);
    return result;
}

const juce::String trackA = "/music/Artist - Song.wav", trackB = "/music/Other.wav";

// The fixture is itself the page's host: the page reads the document and library below through it
// and reports back through the same object. A test therefore changes the document directly, calls
// refresh, and reads what the page did from commits, statuses and auditioned.
struct ExclusionsFixture : testing::Test, KeywiseMixExclusionsPage::Host
{
    // Ten slots stand for positions 1 to 10. Slot indices start at 0, so slot 2 is position 3 in
    // the texts the page shows.
    ExclusionsFixture() { document.slots.resize (10); }

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    const KeywiseMixDocument& getCurrentDocument() const override { return document; }
    // Looks up by the map's key, which is the path the document holds. The record's own path may
    // differ, as in the shared track case, where it is empty. The pointer stays valid when more
    // records are added, because std::map does not move its elements.
    const KeywiseTrackRecord* findLibraryTrack (const juce::String& path) const override
    {
        auto found = library.find (path);
        return found == library.end() ? nullptr : &found->second;
    }
    // Decided by the path's ending alone, so no audio file has to exist on disk.
    bool canProvideAudio (const juce::String& pathText) const override { return ! pathText.endsWith ("/missing.wav"); }
    void auditionTrack (const KeywiseTrackRecord& track) override { auditioned.add (track.path); }
    bool isAuditioning (const KeywiseTrackRecord&) const override { return false; }
    // Takes over the changed document and notes the name of the undo step, one entry per commit,
    // so the size of commits is the number of undo steps. The rows are rebuilt in
    // exclusionsChanged, not here.
    void commitChange (const KeywiseMixDocument& changed, const juce::String& name) override
    {
        document = changed;
        commits.add (name);
    }
    // Needs page to be assigned already, so it must not be reached while the page is still being
    // constructed. The hook runs after the refresh and finds the rows up to date.
    void exclusionsChanged() override
    {
        page->refresh();

        if (onExclusionsChanged != nullptr)
            onExclusionsChanged();
    }
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void closeExclusions() override {}

    // Replaces the page's alert with one that stores the request and keeps its callback. clearAll
    // then returns unanswered, and the test gives the answer later by calling pendingAnswer. Fill
    // the document before this call, or call refresh after a later change.
    KeywiseMixExclusionsPage& makePage()
    {
        page = std::make_unique<KeywiseMixExclusionsPage> (*this);
        page->setSize (1120, 560);
        page->setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
            asked = request;
            pendingAnswer = std::move (answer);
        });
        return *page;
    }

    // The scopes in row order, worded from the positions each row carries, so comparing the result
    // checks grouping and sorting together.
    juce::StringArray scopeTexts() const
    {
        juce::StringArray texts;
        for (auto& row : page->getRows())
            texts.add (describeExclusionScope (row.entireMix, row.firstPosition, row.endPosition));
        return texts;
    }

    // A track excluded at positions 3, 4, 5 and 8 and for the entire Mix, another at position 4.
    void excludeSample()
    {
        // Makes six stored paths, one for the entire Mix, four in slots for trackA and one for
        // trackB, but only four scopes, since slots 2, 3 and 4 join into positions 3 to 5.
        document.excludedPaths.add (trackA);
        for (int slot : { 2, 3, 4, 7 })
            document.slots[(size_t) slot].excludedPaths.add (trackA);
        document.slots[3].excludedPaths.add (trackB);
    }

    // Declared first so that JUCE is up before the look and feel and the page are made, and is
    // shut down only after both are destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    KeywiseMixDocument document;
    std::map<juce::String, KeywiseTrackRecord> library;
    std::unique_ptr<KeywiseMixExclusionsPage> page;
    juce::StringArray commits, statuses, auditioned;
    KeywiseAlertRequest asked;
    std::function<void (int)> pendingAnswer;
    std::function<void()> onExclusionsChanged;
};

// Runs in a child process: the page's own alert, answered with a key, as the user answers it.
// Exits with 10 x the commits + whether the Mix is clear, 90 when no themed alert came up.
void answerClearAllOnDisplay (int keyCode)
{
    const DisplayChildProcess child (30);

    // testing::Test leaves TestBody pure virtual, so the fixture needs this empty override before
    // it can be created outside TEST_F.
    struct OnDisplay : ExclusionsFixture
    {
        void TestBody() override {}
    } fixture;

    fixture.excludeSample();
    // Built without makePage, so no alert presenter is set and the page brings up its own alert.
    fixture.page = std::make_unique<KeywiseMixExclusionsPage> (fixture);
    fixture.page->setSize (800, 400);
    // Ends the dispatch loop below as soon as the page reports the change, which happens only when
    // the alert is confirmed.
    fixture.onExclusionsChanged = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };
    fixture.page->clearAll();

    // Read before any loop has run: clearAll has to return with the alert already open and still
    // waiting for its answer.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

    if (alert == nullptr || alert->getName() != "Clear all Mix exclusions?")
        std::_Exit (90);

    // Posted rather than called, so the key arrives while the dispatch loop runs. The call goes
    // through the Component base and still reaches the alert's own override, as keyPressed is
    // virtual.
    juce::MessageManager::callAsync ([alert, keyCode] { static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (keyCode)); });

    // Escape commits nothing, so nothing stops the loop but this.
    juce::Timer::callAfterDelay (1500, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    // Leaves at once, without destroying the fixture or running exit handlers, so nothing in the
    // shutdown can change the exit code.
    std::_Exit (10 * fixture.commits.size() + (hasAnyExclusions (fixture.document) ? 0 : 1));
}
} // namespace

namespace exclusionssuite
{
using KeywiseMixExclusions = ExclusionsFixture;

TEST_F (KeywiseMixExclusions, ConsecutivePositionsOfOneTrackFormOneScope)
{
    excludeSample();
    auto& p = makePage();

    // The literal is split before the 5 because a hex escape takes every hex digit that follows:
    // unsplit, \x93 and 5 would be read as one escape. The three bytes are an en dash in UTF-8.
    EXPECT_EQ (scopeTexts(), texts ({ "Entire Mix", juce::String::fromUTF8 ("Positions 3\xe2\x80\x93"
                                                                            "5"),
                                      "Position 4",
                                      "Position 8" }));
    // trackB's position 4 lies inside trackA's run and does not break it. Rows are ordered by
    // first position, so it comes between the scopes starting at 3 and 8.
    EXPECT_EQ (p.getRows()[2].path, trackB);
    EXPECT_EQ (p.getSubtitleLabel().getText(), "4 exclusion scopes");
    EXPECT_FALSE (p.getEmptyNote().isVisible());
    EXPECT_FALSE (p.getRemoveButton().isEnabled());
    EXPECT_TRUE (p.getClearButton().isEnabled());
    EXPECT_TRUE (hasAnyExclusions (document));

    // Slot 3 held both tracks. Putting back only trackA removes trackB's scope and keeps the run 3
    // to 5 whole, hence three scopes.
    document.slots[3].excludedPaths.clear();
    document.slots[3].excludedPaths.add (trackA);
    p.refresh();
    EXPECT_EQ (p.getSubtitleLabel().getText(), "3 exclusion scopes");
    document.excludedPaths.clear();
    document.slots[2].excludedPaths.clear();
    document.slots[3].excludedPaths.clear();
    document.slots[4].excludedPaths.clear();
    p.refresh();
    EXPECT_EQ (p.getSubtitleLabel().getText(), "1 exclusion scope");
}

TEST_F (KeywiseMixExclusions, AnEmptyMixShowsTheNoteAndDisablesBoth)
{
    auto& p = makePage();
    EXPECT_FALSE (hasAnyExclusions (document));
    EXPECT_EQ (p.getNumRows(), 0);
    EXPECT_TRUE (p.getEmptyNote().isVisible());
    EXPECT_EQ (p.getEmptyNote().getText(), "No exclusions in this Mix.");
    EXPECT_EQ (p.getSubtitleLabel().getText(), "0 exclusion scopes");
    EXPECT_FALSE (p.getRemoveButton().isEnabled());
    EXPECT_FALSE (p.getClearButton().isEnabled());
    // With nothing to clear, no question is asked: the presenter is never called and the stored
    // request keeps its empty title.
    p.clearAll();
    EXPECT_TRUE (asked.title.isEmpty());
}

TEST_F (KeywiseMixExclusions, RemovingSelectedScopesIsOneUndoStep)
{
    excludeSample();
    auto& p = makePage();

    // This one row covers three slots, yet its removal is a single commit. trackA stays excluded
    // at position 8 and for the entire Mix, and trackB keeps its place in slot 3.
    p.getTable().selectRow (1); // Positions 3–5
    EXPECT_TRUE (p.getRemoveButton().isEnabled());
    p.removeSelectedScopes();
    EXPECT_EQ (commits, texts ({ "Remove Mix Exclusion" }));
    EXPECT_EQ (statuses, texts ({ "Removed one Mix exclusion" }));
    EXPECT_EQ (scopeTexts(), texts ({ "Entire Mix", "Position 4", "Position 8" }));
    EXPECT_EQ (document.slots[3].excludedPaths, texts ({ trackB }));
    EXPECT_FALSE (p.getRemoveButton().isEnabled()); // the selection does not survive the rebuild

    p.getTable().selectRow (0);
    // The last argument keeps row 0 selected, so Entire Mix and Position 8 go together in one
    // commit with the plural name.
    p.getTable().selectRow (2, false, false);
    p.deleteKeyPressed (2);
    EXPECT_EQ (commits[1], "Remove Mix Exclusions");
    EXPECT_EQ (statuses[1], "Removed 2 Mix exclusions");
    EXPECT_TRUE (document.excludedPaths.isEmpty());
    EXPECT_EQ (scopeTexts(), texts ({ "Position 4" }));

    // Rows whose paths went meanwhile commit nothing and say nothing.
    p.getTable().selectRow (0);
    // Changed without a refresh, so the selected row still names a path that the document no
    // longer holds.
    document.slots[3].excludedPaths.clear();
    p.removeSelectedScopes();
    EXPECT_EQ (commits.size(), 2);
    EXPECT_EQ (statuses.size(), 2);
}

// The two paths differ only in the case of one letter. They must give two rows, and removing one
// must compare case exactly, or the other would go with it.
TEST_F (KeywiseMixExclusions, PathsDifferingInCaseAreTwoFiles)
{
    document.excludedPaths.addArray ({ "/music/Track.wav", "/music/track.wav" });
    auto& p = makePage();
    ASSERT_EQ (p.getNumRows(), 2);

    p.getTable().selectRow (1);
    p.removeSelectedScopes();
    EXPECT_EQ (document.excludedPaths, texts ({ "/music/Track.wav" }));
}

TEST_F (KeywiseMixExclusions, ClearingAllAsksFirst)
{
    excludeSample();
    auto& p = makePage();
    const auto before = document;

    p.clearAll();
    EXPECT_EQ (asked.title, "Clear all Mix exclusions?");
    EXPECT_TRUE (asked.message.startsWith ("Remove all 4 exclusion scopes from this Mix?\n\nThe current tracklist"));
    EXPECT_EQ (asked.firstButton, "Clear Exclusions");
    EXPECT_EQ (asked.secondButton, "Cancel");
    // Answer 0 is Cancel and must leave the document equal to the copy taken before. Answer 1 is
    // the first button, which clears.
    pendingAnswer (0);
    EXPECT_EQ (document, before);
    EXPECT_TRUE (commits.isEmpty());

    p.clearAll();
    pendingAnswer (1);
    EXPECT_EQ (commits, texts ({ "Clear Mix Exclusions" }));
    // The status counts stored paths while the question counts scopes: 1 for the entire Mix, 4
    // slots with trackA and 1 with trackB make 6, against 4 scopes.
    EXPECT_EQ (statuses, texts ({ "Cleared 6 Mix exclusions" }));
    EXPECT_FALSE (hasAnyExclusions (document));
    EXPECT_TRUE (p.getEmptyNote().isVisible());
}

TEST_F (KeywiseMixExclusions, PreviewAndTooltipFollowWhatTheLibraryHas)
{
    struct TrackCase
    {
        const char* path;
        const char* libraryPath; // nullptr: no Library record
        bool shared;
        const char* title;
        const char* status; // nullptr: auditioned
        const char* tooltipEnd;
    };

    const TrackCase cases[] {
        { "/music/gone.wav", nullptr, false, "gone.wav", "This excluded track is no longer available in the Library", "\nAudio file is unavailable" },
        { "kwxcollection:abc/1", "", true, "Shared title.wav", "This shared track has metadata for planning, but no local audio file",
          "\nMetadata-only shared track; local preview is unavailable" },
        { "/music/here.wav", "/music/here.wav", false, "Library name.wav", nullptr, "\nDouble-click to preview" },
        { "/music/missing.wav", "/music/missing.wav", false, "Library name.wav", "Audio file is unavailable", "\nAudio file is unavailable" },
    };

    // Each path is excluded for the entire Mix in table order, so the row number is also the index
    // of the case.
    for (auto& c : cases)
    {
        document.excludedPaths.add (c.path);

        if (c.libraryPath != nullptr)
        {
            KeywiseTrackRecord record;
            record.path = c.libraryPath;
            record.fileName = c.shared ? "Shared title.wav" : "Library name.wav";
            record.sharedCollectionId = c.shared ? "collection" : "";
            library[c.path] = record;
        }
    }

    auto& p = makePage();
    // One event serves all rows, since the calls below name the row and column themselves.
    const auto doubleClick = KeywiseMouseEvents::at (p.getTable(), { 10.0f, 60.0f }, { 10.0f, 60.0f });

    for (int row = 0; row < (int) std::size (cases); ++row)
    {
        auto& c = cases[row];
        SCOPED_TRACE (c.path);
        statuses.clear();
        auditioned.clear();

        // Without a Library record the title falls back to the file name in the path; with one,
        // the record's file name is shown.
        EXPECT_EQ (p.getTrackTitle (row), c.title);
        EXPECT_EQ (p.getCellTooltip (row, 3), juce::String ("Entire Mix\n") + c.path + c.tooltipEnd);

        p.cellDoubleClicked (row, 1, doubleClick); // the first column's button previews, not a double-click
        EXPECT_TRUE (statuses.isEmpty() && auditioned.isEmpty());

        p.cellDoubleClicked (row, 3, doubleClick);
        if (c.status != nullptr)
            EXPECT_EQ (statuses, texts ({ c.status }));
        else
            EXPECT_EQ (auditioned, texts ({ c.path }));

        // Passing no existing component makes the page create one, which the caller then owns. The
        // button in column 1 is enabled exactly where a double-click would audition the track.
        std::unique_ptr<juce::Component> cell (p.refreshComponentForCell (row, 1, false, nullptr));
        ASSERT_NE (cell, nullptr);
        EXPECT_EQ (cell->isEnabled(), c.status == nullptr);
        EXPECT_EQ (p.refreshComponentForCell (row, 2, false, nullptr), nullptr);
    }
}

TEST_F (KeywiseMixExclusions, APathThatIsNoUtf8IsShownWithReplacementsAndPreviewedByItsPathText)
{
    // Neither name is valid UTF-8: \xff never occurs in it, and \xc3 starts a two-byte character
    // but is followed by a full stop.
    const auto here = pathTextOfBytes ("/music/caf\xff.wav"), gone = pathTextOfBytes ("/music/gone\xc3.wav");
    document.excludedPaths = { here, gone };
    KeywiseTrackRecord record;
    record.path = here;
    library[here] = record;

    auto& p = makePage();
    const auto doubleClick = KeywiseMouseEvents::at (p.getTable(), { 10.0f, 60.0f }, { 10.0f, 60.0f });
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    ASSERT_EQ (p.getNumRows(), 2);

    EXPECT_EQ (p.getTrackTitle (0), "caf" + replacement + ".wav");
    EXPECT_EQ (p.getCellTooltip (0, 3), "Entire Mix\n/music/caf" + replacement + ".wav\nDouble-click to preview");
    p.cellDoubleClicked (0, 3, doubleClick);
    // The host gets the path text unchanged. Replacement characters belong to the display only, as
    // a path containing them would name another file.
    EXPECT_EQ (auditioned, texts ({ here }));

    // This track has no Library record. That alone makes it unavailable, since canProvideAudio
    // would accept its path.
    EXPECT_EQ (p.getTrackTitle (1), "gone" + replacement + ".wav");
    EXPECT_EQ (p.getCellTooltip (1, 3), "Entire Mix\n/music/gone" + replacement + ".wav\nAudio file is unavailable");
}

TEST (KeywiseMixExclusionsAlert, ClearAllAsksWithoutAModalLoopOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    // Return gives one commit and a clear Mix, 10 x 1 + 1 = 11. Escape gives no commit and leaves
    // the exclusions, 10 x 0 + 0 = 0.
    EXPECT_EXIT (answerClearAllOnDisplay (juce::KeyPress::returnKey), testing::ExitedWithCode (11), "");
    EXPECT_EXIT (answerClearAllOnDisplay (juce::KeyPress::escapeKey), testing::ExitedWithCode (0), "");
}

TEST_F (KeywiseMixExclusions, SingleTrackSelectionIsOneTracklistPosition)
{
    struct SelectionCase
    {
        std::vector<int> rows;
        bool single;
    };

    // The tracklist has 10 rows, 0 to 9: row 9 is the last that counts, and row 10 lies past the
    // end and is no track.
    const SelectionCase cases[] { { {}, false }, { { 3 }, true }, { { 3, 4 }, false }, { { 10 }, false }, { { 9 }, true } };

    for (auto& c : cases)
    {
        juce::SparseSet<int> selection;
        // Ranges exclude their end, so rows 3 and 4 merge into the single range 3 to 5. Counting
        // ranges would take that for one track; the rows have to be counted.
        for (auto row : c.rows)
            selection.addRange ({ row, row + 1 });
        EXPECT_EQ (hasSingleTrackSelection (selection, 10), c.single) << c.rows.size();
    }
}
} // namespace exclusionssuite
