// The Library page's view: the status texts of scans and operations, the loading sequence of a
// real Library file through the coordinator, the track count and empty texts, the selection kept
// across reloads, and a plug-in that waits for its snapshot.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseLibraryPageFixture.h"
#include "KeywiseLibraryProgressText.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"

#include <algorithm>
#include <thread>

using namespace keywiseeditortest;

namespace
{
// A status of a scan still at work. Run number, totals and error keep their defaults, so the text
// has to come from the values set here.
KeywiseScanQueue::Status busyScan (int analyzing, int queued, bool discovering, int cancelled = 0)
{
    KeywiseScanQueue::Status status;
    status.busy = true;
    status.analyzing = analyzing;
    status.queued = queued;
    status.discovering = discovering;
    status.cancelled = cancelled;
    return status;
}

// The counterpart for a scan that has ended: busy stays at its default. The counts need not add up
// to the total, as in the row whose queue failed after 1 of 3.
KeywiseScanQueue::Status finishedScan (uint64_t run, int total, int completed, int failed, int cancelled, const char* error = "")
{
    KeywiseScanQueue::Status status;
    status.run = run;
    status.total = total;
    status.completed = completed;
    status.failed = failed;
    status.cancelled = cancelled;
    status.error = error;
    return status;
}

// File name and parent folder are cut from the path, so "/music/a.wav" gives "a.wav" and nobody
// has to keep three fields in step. The file need not exist: juce::File only handles the text
// here, and availability is given separately.
KeywiseTrackRecord localTrack (const juce::String& path)
{
    KeywiseTrackRecord track;
    track.path = path;
    track.fileName = juce::File (path).getFileName();
    track.parentPath = juce::File (path).getParentDirectory().getFullPathName();
    track.status = "ok";
    track.key = "C ionian";
    track.bpm = 124.0;
    return track;
}

// A view with every track available, as the loader would deliver it. A negative total means "as
// many as are listed"; a larger one, such as 300 for 5 tracks, stands for a view that shows part
// of the Library. fullRefresh stays at its default, so a test about the steps of a full load sets
// it itself.
KeywiseLibraryCoordinator::RefreshResult viewOf (std::vector<KeywiseTrackRecord> tracks, int total = -1)
{
    KeywiseLibraryCoordinator::RefreshResult result;
    result.hasTracks = true;
    result.availabilityComplete = true;
    result.totalCount = total < 0 ? (int32_t) tracks.size() : total;
    result.availability.assign (tracks.size(), KeywiseTrackAvailability::available);
    // The move comes last because the total and the availability list are both sized from tracks
    // above; a moved-from vector no longer tells its old size.
    result.tracks = std::move (tracks);
    return result;
}
} // namespace

TEST (KeywiseLibraryView, ScanAndOperationStatusTexts)
{
    // The middle dot is two bytes in UTF-8. juce::String takes a plain char pointer as ASCII, so
    // the encoding has to be named.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    // The numbers come first, and the search for files is added behind them or stands alone when
    // nothing is analyzed or queued. A busy scan with none of these but 3 cancelled tracks is one
    // that is stopping. The default status is not busy and gives no text.
    const std::pair<KeywiseScanQueue::Status, juce::String> busy[] {
        { busyScan (4, 20, true), "Analyzing 4, 20 queued " + dot + " finding more audio..." },
        { busyScan (2, 0, false), "Analyzing 2..." },
        { busyScan (0, 0, true), "Finding supported audio..." },
        { busyScan (0, 0, false, 3), "Stopping active analyses..." },
        { KeywiseScanQueue::Status(), "" },
    };

    for (auto& [status, text] : busy)
        EXPECT_EQ (KeywiseLibraryProgressText::forBusyScan (status), text);

    // The wording depends on how the run ended. With failures the first number includes them (10 +
    // 2 = 12); with cancelled tracks it is the completed ones alone (9 of 12). An error goes
    // before the counts, and run 0 gives nothing even though its counts are filled in.
    const std::pair<KeywiseScanQueue::Status, juce::String> finished[] {
        { finishedScan (1, 1, 1, 0, 0), "1 track scanned" },
        { finishedScan (2, 12, 10, 2, 0), "12 scanned, 2 failed" },
        { finishedScan (3, 12, 9, 0, 3), "9 completed, 3 removed" },
        { finishedScan (4, 0, 0, 0, 0), "No supported audio files found" },
        { finishedScan (5, 3, 1, 0, 0, "disk full"), "Queue failed: disk full" },
        { finishedScan (0, 5, 5, 0, 0), "" }, // no run yet
    };

    for (auto& [status, text] : finished)
    {
        // Carries the run last shown from the first call to the second. It starts at 0 again for
        // each row, so no row depends on the one before it.
        uint64_t last = 0;
        EXPECT_EQ (KeywiseLibraryProgressText::forFinishedScan (status, last), text);
        // Once per run: the next tick shows nothing new for it.
        EXPECT_EQ (KeywiseLibraryProgressText::forFinishedScan (status, last), "");
    }

    // One status is built up step by step: without counts the text is the bare action, with 3 and
    // 10 it names the progress, and a requested cancel replaces both although the counts are still
    // set.
    KeywiseLibraryCoordinator::OperationStatus operation;
    operation.inProgress = true;
    operation.kind = KeywiseLibraryCoordinator::OperationKind::removeTracks;
    EXPECT_EQ (KeywiseLibraryProgressText::forOperation (operation), "Removing tracks...");
    operation.completed = 3;
    operation.total = 10;
    EXPECT_EQ (KeywiseLibraryProgressText::forOperation (operation), "Removing tracks 3 of 10...");
    operation.cancelRequested = true;
    EXPECT_EQ (KeywiseLibraryProgressText::forOperation (operation), "Stopping library operation...");

    // The "of" form appears only when fewer tracks are shown than there are. The singular is for
    // exactly 1, so 0 takes the plural.
    const std::tuple<int, int, const char*> counts[] { { 12, 300, "12 of 300 tracks" }, { 300, 300, "300 tracks" }, { 1, 1, "1 track" }, { 0, 0, "0 tracks" } };

    for (auto& [shown, total, text] : counts)
        EXPECT_EQ (KeywiseLibraryProgressText::forTrackCount (shown, total), text);
}

class KeywiseLibraryViewEditor : public EditorFixture
{
protected:
    // An application editor on the demonstration Library.
    KeywiseAudioProcessorEditor& makeApplicationEditor (bool withFixture = true)
    {
        // The role comes first: the database path below is set on it, and the editor is made for
        // it.
        setRole (true);
        const auto database = folder.folder.getChildFile ("keywise-dj.sqlite");

        if (withFixture)
        {
            // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A failed
            // write is therefore recorded and the editor is still made.
            const auto error = KeywiseLibraryPageFixture::write (folder.folder, database);
            EXPECT_TRUE (error.isEmpty()) << error;
        }

        // Set before the editor is made, so that it starts on this test's database. Without the
        // fixture the path names a file that this method has not written, and such tests hand
        // their results to applyLibraryResult themselves.
        role->library.databaseFile = database;
        return makeEditor();
    }

    // Runs the editor's timer until the condition holds (at most 5 s).
    static bool tickUntil (KeywiseAudioProcessorEditor& e, const std::function<bool()>& condition)
    {
        // 500 rounds with a pause of 10 ms make the 5 s; the time spent in the ticks comes on top.
        // The condition is asked once after every tick, so a condition that also records what it
        // sees misses no tick.
        for (int i = 0; i < 500; ++i)
        {
            flushMessages();
            e.timerCallback();

            if (condition())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    KeywiseTestFolder folder { "keywise-library-view" };
};

TEST_F (KeywiseLibraryViewEditor, ALibraryLoadsThroughTheCoordinatorWithItsTexts)
{
    auto& e = makeApplicationEditor();
    // Starts with the text the editor shows before its first tick, which is how the loading text
    // is caught even if the first tick already replaces it.
    std::vector<juce::String> statuses { e.getStatusLineText() };

    // The condition also collects each change of text. If the load never gets to "Ready", the
    // message names the last text and how many there were.
    ASSERT_TRUE (tickUntil (e, [&] {
        if (statuses.back() != e.getStatusLineText())
            statuses.push_back (e.getStatusLineText());

        return e.getStatusLineText() == "Ready";
    })) << statuses.back()
        << " " << statuses.size();

    EXPECT_EQ (statuses.front(), "Loading library...") << statuses.back();
    // The pieces of one load may all arrive within one tick; the check of file availability in
    // between is shown by ATextSetWhileAvailabilityIsCheckedStays.
    EXPECT_EQ (e.getTrackCountText(), "12 tracks");
    EXPECT_EQ (e.getNumRows(), KeywiseLibraryPageFixture::trackCount);
    EXPECT_TRUE (e.isLibraryLoaded());
    EXPECT_FALSE (e.getLoadingOverlay().isVisible());

    // The missing file arrives with its code; the key guide has the ready tracks.
    const auto& tracks = e.getViewTracks();
    const auto missing = std::find_if (tracks.begin(), tracks.end(), [] (auto& t) { return t.fileName == "Glass Harbour.wav"; });
    ASSERT_NE (missing, tracks.end());
    // Availability runs parallel to the tracks, so the offset of the found track is the index of
    // its code. The ASSERT above keeps the end iterator from being used as an index.
    EXPECT_EQ (e.getViewAvailability()[(size_t) (missing - tracks.begin())], KeywiseTrackAvailability::fileUnavailable);

    // The loader lists them for the guide: the Mix page's ready tracks that have a key, in order.
    const auto expected = makeKeyGuideTracks (e.getMixPage().getLibraryTracks());
    // The expected list is computed afresh from the Mix page's tracks and compared by position, so
    // order counts too. The check that it is not empty keeps the loop from passing over nothing.
    const auto& listed = e.getKeyGuidePage().getKeyTracks();
    ASSERT_FALSE (expected.empty());
    ASSERT_EQ (listed.size(), expected.size());

    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ (listed[i].reference, expected[i].reference) << i;
}

TEST_F (KeywiseLibraryViewEditor, TracksTheScanToolAddsBesideTheOpenWindowShowOnThePage)
{
    // Every load of the start is over: the Mix's own arrival reloads the view for its key context.
    auto& e = makeApplicationEditor();
    // Waits for the Mix document, the Mix's Library and the view together. A load left over from
    // the start could otherwise be taken for the reload that the scan has to cause.
    ASSERT_TRUE (keywiseWaitUntil ([&] {
        flushMessages();
        e.timerCallback();
        return e.getMixPage().isDocumentReady() && e.getMixPage().isLibraryCurrent() && e.isLibraryLoaded()
               && e.getStatusLineText() == "Ready";
    }));
    ASSERT_EQ (e.getTrackCountText(), "12 tracks");

    const auto audio = folder.folder.getChildFile ("scanned");
    ASSERT_TRUE (audio.createDirectory().wasOk());
    ASSERT_TRUE (getSourceTreeFile ("test/keywise-dj/re3-a-natural-minor.mp3").copyFileTo (audio.getChildFile ("Night Drive.mp3")));
    ASSERT_TRUE (getSourceTreeFile ("test/keywise-dj/re3-e-phrygian.flac").copyFileTo (audio.getChildFile ("Low Tide.flac")));

    // Another program writes the Library the window has open; the window is asked for nothing.
    const auto run = runApplicationTool (folder.folder, { "--keywise-scan", "--keywise-scan-db=" + e.getDatabaseFile().getFullPathName(),
                                                          "--keywise-scan-path=" + audio.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.out << run.err;

    // Fetches the track list on every call, since a reload between two ticks may have replaced it.
    const auto shows = [&] (const juce::String& name) {
        const auto& tracks = e.getViewTracks();
        return std::any_of (tracks.begin(), tracks.end(), [&] (const auto& t) { return t.fileName == name; });
    };

    // Both names are asked for besides the count of 12 + 2 = 14, so the new rows must be the
    // copied files and not just any two.
    EXPECT_TRUE (keywiseWaitUntil ([&] {
        flushMessages();
        e.timerCallback();
        return e.getTrackCountText() == "14 tracks" && shows ("Night Drive.mp3") && shows ("Low Tide.flac");
    })) << e.getTrackCountText();
    EXPECT_EQ (e.getNumRows(), 14);
}

TEST_F (KeywiseLibraryViewEditor, ATextSetWhileAvailabilityIsCheckedStays)
{
    auto& e = makeApplicationEditor (false);
    // The first piece of a full load: tracks are there, but the load is not finished, which the
    // status line reports as the availability check.
    auto first = viewOf ({ localTrack ("/music/a.wav") });
    first.fullRefresh = true;
    e.applyLibraryResult (std::move (first));
    EXPECT_EQ (e.getStatusLineText(), "Checking file availability...");

    // The closing piece carries no tracks, only changes by row: row 0, the single track above,
    // goes from available to unavailable.
    KeywiseLibraryCoordinator::RefreshResult last;
    last.fullRefresh = true;
    last.hasReadyLibraryAndGems = true;
    last.isAvailabilityUpdate = true;
    last.availabilityUpdates.push_back ({ 0, KeywiseTrackAvailability::fileUnavailable, {} });

    // Copied before the original is moved away, because the same piece is applied a second time
    // below.
    auto repeated = last;
    e.applyLibraryResult (std::move (last));
    EXPECT_EQ (e.getStatusLineText(), "Ready");
    EXPECT_EQ (e.getViewAvailability(), std::vector<int> ({ KeywiseTrackAvailability::fileUnavailable }));

    // Another action's message now stands in the line. The repeated closing piece would set
    // "Ready" if it did not look at what is shown.
    e.showStatus ("Moved 1 track to the selected group");
    e.applyLibraryResult (std::move (repeated));
    EXPECT_EQ (e.getStatusLineText(), "Moved 1 track to the selected group");

    // The first piece of a later load leaves another action's message alone too.
    auto next = viewOf ({ localTrack ("/music/a.wav") });
    next.fullRefresh = true;
    e.applyLibraryResult (std::move (next));
    EXPECT_EQ (e.getStatusLineText(), "Moved 1 track to the selected group");
}

TEST_F (KeywiseLibraryViewEditor, TheMixFollowsATrackThatMovedThroughTheLoadersIndex)
{
    // The Mix page gets the loader's index of the ready tracks, whose alias paths name where a
    // moved track was: a Mix track under its earlier path is rewritten to where it is now.
    auto& e = makeApplicationEditor (false);
    auto& page = e.getMixPage();

    // The page's timer is called by hand, up to 2500 times with 2 ms between, so at least 5 s pass
    // before the wait gives up. The slot is put in only once the document is ready.
    for (int i = 0; i < 2500 && ! page.isDocumentReady(); ++i)
    {
        page.timerCallback();
        juce::Thread::sleep (2);
    }

    ASSERT_TRUE (page.isDocumentReady());
    KeywiseMixPlanner::Slot slot;
    slot.path = "/music/old/a.wav";
    processor->getMixSession().getDocument().slots = { slot };

    auto moved = localTrack ("/music/new/a.wav");
    moved.pathAliases = { "/music/old/a.wav" };
    KeywiseLibraryCoordinator::RefreshResult result;
    result.fullRefresh = true;
    result.hasReadyLibraryAndGems = true;
    result.readyTracks = { moved };
    // Both paths lead to position 0 of readyTracks, so a look-up by the old path ends at the
    // record that holds the new one.
    result.readyIndex = { { "/music/new/a.wav", 0 }, { "/music/old/a.wav", 0 } };
    e.applyLibraryResult (std::move (result));

    // The slot went in through the processor's Mix session and is read back through the page, so
    // the rewrite must have reached the document they share.
    EXPECT_EQ (page.getDocument().slots.front().path, "/music/new/a.wav");
    EXPECT_EQ (e.getStatusLineText(), "Updated moved-track references in this Mix");
}

TEST_F (KeywiseLibraryViewEditor, EmptyTextsTrackCountsAndASelectionKeptByPathKey)
{
    auto& e = makeApplicationEditor (false);
    auto& table = e.getLibraryTable();

    // Before any view: the loading wording.
    EXPECT_EQ (e.getEmptyLibraryText(), "Loading library...\nYour tracks will appear when loading is complete.");

    // A view that has arrived but is empty, with no filter set, invites the user to add audio
    // instead of speaking of loading.
    e.applyLibraryResult (viewOf ({}));
    EXPECT_EQ (e.getEmptyLibraryText(), "Add audio to your library.\nDrop audio here, or choose files or a folder to analyze in parallel.");

    std::vector<KeywiseTrackRecord> tracks;

    for (auto* name : { "/music/a.wav", "/music/b.wav", "/music/c.wav", "/music/d.wav", "/music/e.wav" })
        tracks.push_back (localTrack (name));

    // The list is passed as a copy, since its records are used again below in another order.
    e.applyLibraryResult (viewOf (tracks, 300));
    EXPECT_EQ (e.getTrackCountText(), "5 of 300 tracks");

    table.selectRow (0);
    // The last argument is deselectOthersFirst; false adds the row to the selection, where the
    // plain call above replaces it.
    table.selectRow (2, false, false);
    table.selectRow (4, false, false);
    EXPECT_EQ (e.selectedReferenceKeys(), juce::StringArray ({ "/music/a.wav", "/music/c.wav", "/music/e.wav" }));

    // The tracks move: the same three stay selected where they now are.
    std::vector<KeywiseTrackRecord> moved { tracks[4], tracks[3], tracks[2], tracks[1], tracks[0], localTrack ("/music/f.wav") };
    e.applyLibraryResult (viewOf (moved));
    EXPECT_EQ (table.getNumSelectedRows(), 3);
    EXPECT_TRUE (table.isRowSelected (0));
    EXPECT_TRUE (table.isRowSelected (2));
    EXPECT_TRUE (table.isRowSelected (4));
    EXPECT_EQ (e.getTrackCountText(), "6 tracks");

    // A view that fails empties the table and says why; the no-match wording follows a filter.
    auto failed = viewOf ({});
    // The error travels in a result that otherwise looks like an empty view. It must leave the
    // count blank, not "0 tracks", because the true number is unknown.
    failed.trackError = "database is locked";
    e.applyLibraryResult (std::move (failed));
    EXPECT_EQ (e.getNumRows(), 0);
    EXPECT_EQ (e.getTrackCountText(), "");
    EXPECT_EQ (e.getStatusLineText(), "Library error: database is locked");

    // Set without a notification, so that the change itself starts no load. The empty view applied
    // next is then worded for a filter that is on.
    e.getFilterCombo().setSelectedId (4, juce::dontSendNotification);
    e.applyLibraryResult (viewOf ({}));
    EXPECT_EQ (e.getEmptyLibraryText(), "No matching tracks.\nTry a different search or library filter.");
}

TEST_F (KeywiseLibraryViewEditor, BusyScansSwapCancelInAndBroadcastBeforeTheReload)
{
    auto& e = makeApplicationEditor (false);
    KeywiseScanQueue::Status scan;
    std::vector<bool> loadedWhenBroadcast;

    // The source reads the local variable by reference, so each assignment to it below is what the
    // next tick sees.
    e.setScanStatusSource ([&] { return scan; });
    // Notes whether the view still counts as loaded at the moment of the call, which turns the
    // order of broadcast and reload into a value that can be compared.
    e.setLibraryChangedBroadcast ([&] { loadedWhenBroadcast.push_back (e.isLibraryLoaded()); });
    e.applyLibraryResult (viewOf ({ localTrack ("/music/a.wav") }));

    scan = busyScan (1, 2, false);
    e.timerCallback();
    EXPECT_TRUE (e.isCancelShown());
    EXPECT_FALSE (isShownIn (button (e, "Library"), e));
    EXPECT_EQ (e.getStatusLineText(), "Analyzing 1, 2 queued...");

    scan = finishedScan (1, 3, 3, 0, 0);
    // The scan has ended with a new revision. This tick has to show the text, bring the Library
    // button back, broadcast and start the reload; the busy tick before it must not have
    // broadcast, as the list below holds one entry.
    scan.revision = 7;
    e.timerCallback();
    EXPECT_FALSE (e.isCancelShown());
    EXPECT_TRUE (isShownIn (button (e, "Library"), e));
    EXPECT_EQ (e.getStatusLineText(), "3 tracks scanned");
    // Told while the old view was still loaded, that is before this window's reload began.
    EXPECT_EQ (loadedWhenBroadcast, std::vector<bool> ({ true }));
    EXPECT_FALSE (e.isLibraryLoaded());

    // Another tick with the same revision: the broadcast must not be sent again.
    e.timerCallback();
    EXPECT_EQ (loadedWhenBroadcast.size(), 1u);
}

TEST_F (KeywiseLibraryViewEditor, APlugInWaitsForASnapshotOfItsKeyContext)
{
    setRole (false);
    auto& e = makeEditor();

    e.reloadLibrary (true, true);
    // Gives a request that was sent by mistake time to finish, so that the empty list below means
    // none was made.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    // Not connected: no request reached the coordinator, and the overlay covers the page.
    EXPECT_TRUE (e.getRefreshCoordinator().takeCompletedRefreshes().empty());
    EXPECT_FALSE (e.isLibraryLoaded());
    EXPECT_TRUE (e.getLoadingOverlay().isVisible());

    // The request itself is checked too: without a snapshot it says so, and its database file
    // stays empty, so a plug-in does not fall back to opening one directly.
    auto request = e.buildRefreshRequest (false);
    EXPECT_FALSE (request.useSnapshot);
    EXPECT_EQ (request.query.databaseFile, juce::File());
}
