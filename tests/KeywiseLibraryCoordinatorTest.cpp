// The Library coordinator on real Library files: which refreshes run and what each hands over, the
// availability codes of local and shared tracks, a plug-in's snapshot errors, and the operations'
// refusals, batches, stop action and effect on the Library revision.

#include "KeywiseLibraryCoordinator.h"
#include "KeywiseScanQueue.h"
#include "KeywiseTest.h"
#include "KeywiseTrackRows.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTestFolder.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Coordinator = KeywiseLibraryCoordinator;
using Kind = Coordinator::OperationKind;

// Holds the first load at its start until released, and records every load's generation.
struct LoadGate
{
    // Guards started and released: the hook uses them on the thread that loads, the test on its
    // own thread.
    std::mutex mutex;
    // One condition carries both signals, a load has started and the gate is open, so each side
    // waits with its own predicate and both notify all.
    std::condition_variable changed;
    // In start order. Its size also tells the hook which load is the first and gives loadCount its
    // answer.
    std::vector<uint64_t> started;
    bool released = false;

    // The hook captures this, so the gate has to outlive the coordinator that holds it; the tests
    // declare the gate first for that reason.
    Coordinator::TestHooks hooks()
    {
        Coordinator::TestHooks result;
        result.loadStarted = [this] (uint64_t generation) {
            // A unique_lock, because the wait below has to give the mutex back; otherwise release
            // could never get in to open the gate.
            std::unique_lock<std::mutex> lock (mutex);
            // Recorded before the wait, so waitForFirstLoad can return while this load is still
            // held.
            started.push_back (generation);
            changed.notify_all();

            // The size is 1 for the first load alone. A second load finds 2 and goes straight
            // through, whether or not the gate was opened.
            if (started.size() == 1)
                changed.wait (lock, [this] { return released; });
        };
        return result;
    }

    // After this returns, the first load is inside the hook, so requests made next surely arrive
    // while a load is running. Without it they could overtake the first request before its load
    // began, and the test would depend on timing.
    void waitForFirstLoad()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return ! started.empty(); });
    }

    // The flag is set under the mutex, so a load that has just tested the predicate cannot miss
    // the notification. It stays set, so a release that comes early is not lost either.
    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
    }

    // Counts loads that began, including the held one, and so also shows a load whose results were
    // dropped.
    size_t loadCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return started.size();
    }
};

// Collects results until there are at least count, or the wait limit passed (a failing count then
// says so).
std::vector<Coordinator::RefreshResult> waitForResults (Coordinator& coordinator, size_t count)
{
    // Pieces of one refresh can arrive in different polls, so they are gathered here in the order
    // they were taken.
    std::vector<Coordinator::RefreshResult> results;
    // The last poll can bring more than count, and all of it is kept; callers compare the whole
    // shape, so a surplus piece fails the test instead of vanishing.
    keywiseWaitUntil ([&] {
        for (auto& result : coordinator.takeCompletedRefreshes())
            results.push_back (std::move (result));

        return results.size() >= count;
    });

    return results;
}

// Waits a little longer for anything that should not come.
std::vector<Coordinator::RefreshResult> waitForMore (Coordinator& coordinator)
{
    // An absence has no event to wait for, so a fixed pause takes the place of a condition.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    return coordinator.takeCompletedRefreshes();
}

// Empty when the wait limit passed, so callers assert has_value before they read the result.
std::optional<Coordinator::OperationResult> waitForOperation (Coordinator& coordinator)
{
    std::optional<Coordinator::OperationResult> result;
    // The assignment sits inside the predicate because the poll that finds the result also takes
    // it; asking again afterwards would find nothing.
    keywiseWaitUntil ([&] { return (result = coordinator.takeCompletedOperation()).has_value(); });
    return result;
}

// "T" a track list, "U" an availability update, "R" the ready library and Gems; "?" when more codes follow.
std::string shapeOf (const std::vector<Coordinator::RefreshResult>& results)
{
    // One group of letters stands for one result, with spaces between. "T? U R" is three results:
    // a list with codes outstanding, the update that completes them, then the ready library. "TR"
    // is a single result carrying both.
    std::string shape;

    for (const auto& result : results)
    {
        if (! shape.empty())
            shape += " ";

        shape += result.hasTracks ? "T" : "";
        shape += result.isAvailabilityUpdate ? "U" : "";
        shape += result.hasReadyLibraryAndGems ? "R" : "";
        shape += result.availabilityComplete ? "" : "?";
    }

    return shape;
}

// A template, so the same comparison serves the tracks of a refresh and those of a direct Library
// query. The order is kept, which makes each comparison a check of the sort as well.
template <typename Tracks>
std::vector<std::string> fileNamesOf (const Tracks& tracks)
{
    std::vector<std::string> names;

    for (const auto& track : tracks)
        names.push_back (track.fileName.toStdString());

    return names;
}

// The code of each view track by file name, with the updates that followed applied.
std::map<std::string, int32_t> codesByFileName (const std::vector<Coordinator::RefreshResult>& results)
{
    // Keyed by name, so the tracks under test need distinct file names; with equal ones the later
    // code would replace the earlier.
    std::map<std::string, int32_t> codes;
    // Updates name a track by its index in the list before them, so the latest list is remembered.
    // The pointer stays valid because results is not changed here.
    const Coordinator::RefreshResult* list = nullptr;

    for (const auto& result : results)
    {
        if (result.hasTracks)
        {
            // availability runs parallel to tracks: entry i is the code of track i.
            list = &result;

            for (size_t i = 0; i < result.tracks.size(); ++i)
                codes[result.tracks[i].fileName.toStdString()] = result.availability[i];
        }

        // An update that comes before a list is passed over, as its indexes would refer to
        // nothing.
        if (result.isAvailabilityUpdate && list != nullptr)
            for (const auto& update : result.availabilityUpdates)
                codes[list->tracks[(size_t) update.index].fileName.toStdString()] = update.availability;
    }

    return codes;
}

// Gives each test a Library with three local tracks, one of them without a file, and one track of
// a shared collection. The coordinators here get no scan queue, which refreshes do not need.
class KeywiseLibraryCoordinatorRefreshTest : public testing::Test
{
protected:
    void SetUp() override
    {
        database = folder.folder.getChildFile ("library.sqlite");
        // Empty files are enough, as the tests look at whether a file is there and not at its
        // audio. missing.wav is stored below without one.
        ASSERT_TRUE (folder.folder.getChildFile ("first.wav").create().wasOk());
        ASSERT_TRUE (folder.folder.getChildFile ("second.wav").create().wasOk());
        store ({ "first.wav", "second.wav", "missing.wav" });

        // A shared track gets a file name but no path. With its BPM and key result it is expected
        // among the ready tracks, next to the analyzed local ones.
        KeywiseLibrary::CollectionTrack shared;
        shared.id = "shared-1";
        shared.track.fileName = "shared.wav";
        shared.track.bpm = 120.0;
        KeywiseKeyProfileResult key;
        key.keyResult = { "a aeolian", "08A", "A", "aeolian", 0, 90 };
        shared.track.keyProfiles = { key };

        KeywiseLibrary::CollectionInfo info;
        info.id = "collection-1";
        info.name = "Friends";
        info.version = 1;
        info.exportedTimeMs = 1700000000000LL;
        // The counts describe what is stored below: one track, and no groups, so that track is
        // ungrouped.
        info.trackCount = 1;
        info.ungroupedTrackCount = 1;
        ASSERT_EQ (KeywiseLibrary::storeSharedCollection (database, info, { shared }, {}).error, "");
    }

    // Also called in the middle of a test, to write to the Library without the coordinator being
    // told.
    void store (std::initializer_list<const char*> fileNames)
    {
        std::vector<KeywiseTrackRecord> tracks;

        for (const auto* name : fileNames)
        {
            auto track = KeywiseTest::makeAnalyzedTestTrack (folder.path (name), 128.0);
            track.durationSeconds = 300.0;
            tracks.push_back (track);
        }

        ASSERT_EQ (KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0).error, "");
    }

    // The view filter, sort and key context keep their defaults, so a test states just the part it
    // is about.
    Coordinator::RefreshRequest makeRequest (const juce::String& search = {}, bool fullRefresh = false) const
    {
        Coordinator::RefreshRequest request;
        request.query.databaseFile = database;
        request.query.searchText = search;
        request.fullRefresh = fullRefresh;
        return request;
    }

    KeywiseTestFolder folder { "keywise-coordinator-refresh" };
    juce::File database;
};

// Two requests arrive while a load is held. The later one replaces the earlier, but must still
// deliver the full refresh the replaced one asked for.
TEST_F (KeywiseLibraryCoordinatorRefreshTest, OnlyTheSecondOfTwoWaitingRequestsRunsAndInheritsFullRefresh)
{
    LoadGate gate;
    Coordinator coordinator (nullptr, gate.hooks());
    // The second argument starts a new generation when true; the two requests below pass false and
    // stay in this one, so the held load keeps its right to report.
    coordinator.requestRefresh (makeRequest(), true);
    gate.waitForFirstLoad();

    // This asks for a full refresh and the next one does not, so the "R" at the end of the
    // expected shape can come from this replaced request alone.
    coordinator.requestRefresh (makeRequest ("first", true), false);
    coordinator.requestRefresh (makeRequest ("second", false), false);
    gate.release();

    // The held load of the same generation is not disturbed: its two pieces, then the second
    // request's three.
    auto results = waitForResults (coordinator, 5);
    EXPECT_EQ (shapeOf (results), "T? U T? U R");
    ASSERT_EQ (results.size(), 5u);
    // Results 0 and 1 belong to the held load, so index 2 is the list of the request that waited.
    // Its single match shows that the search for "first" was not the one run.
    EXPECT_EQ (fileNamesOf (results[2].tracks), std::vector<std::string> { "second.wav" });
    EXPECT_TRUE (waitForMore (coordinator).empty());
    // The held load and one more: the replaced request never began to load.
    EXPECT_EQ (gate.loadCount(), 2u);
}

// Here the second request opens generation 2 while generation 1 is held. The held load must then
// hand over nothing, yet its full refresh has to survive in its successor.
TEST_F (KeywiseLibraryCoordinatorRefreshTest, ANewGenerationMakesTheRunningLoadStaleAndInheritsItsFullRefresh)
{
    LoadGate gate;
    Coordinator coordinator (nullptr, gate.hooks());
    coordinator.requestRefresh (makeRequest ({}, true), true);
    gate.waitForFirstLoad();

    coordinator.requestRefresh (makeRequest ("second", false), true);
    gate.release();

    // Three pieces and not five: those of the held load are dropped when it is let go.
    auto results = waitForResults (coordinator, 3);
    EXPECT_EQ (shapeOf (results), "T? U R");

    for (const auto& result : results)
    {
        EXPECT_EQ (result.generation, 2u);
        // The list and its update must be marked as the latest; the piece with the ready library
        // is excused from that mark here and checked through isLatestFull below.
        EXPECT_TRUE (result.isLatest || result.hasReadyLibraryAndGems);
    }

    ASSERT_FALSE (results.empty());
    EXPECT_EQ (fileNamesOf (results[0].tracks), std::vector<std::string> { "second.wav" });
    EXPECT_TRUE (results.back().isLatestFull);
    EXPECT_TRUE (waitForMore (coordinator).empty());
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, PiecesDependOnTheViewFilterAndFullRefresh)
{
    struct Case
    {
        int32_t viewFilter;
        bool fullRefresh;
        // In the notation of shapeOf; its spaces also give the number of results to wait for.
        std::string shape;
        std::vector<std::string> tracks;
    };

    // Without a full refresh the "R" is absent. With one it follows as a piece of its own for all
    // tracks, and travels in the same piece as the list when the view is filtered.
    const std::vector<Case> cases {
        { KeywiseLibraryViewFilter::allTracks, true, "T? U R", { "first.wav", "missing.wav", "second.wav", "shared.wav" } },
        { KeywiseLibraryViewFilter::allTracks, false, "T? U", { "first.wav", "missing.wav", "second.wav", "shared.wav" } },
        { KeywiseLibraryViewFilter::needsAttention, false, "T", { "missing.wav" } },
        { KeywiseLibraryViewFilter::needsAttention, true, "TR", { "missing.wav" } },
        { KeywiseLibraryViewFilter::readyToMix, false, "T", { "first.wav", "second.wav", "shared.wav" } },
    };

    // Shared by all cases, so each one also runs on what the cases before it left in the
    // coordinator.
    Coordinator coordinator (nullptr);

    for (const auto& c : cases)
    {
        auto request = makeRequest ({}, c.fullRefresh);
        request.viewFilter = c.viewFilter;
        coordinator.requestRefresh (request, true);
        // Pieces are separated by spaces, so "T? U R" has two spaces and waits for three results,
        // while "TR" has none and waits for one.
        const auto results = waitForResults (coordinator, std::count (c.shape.begin(), c.shape.end(), ' ') + 1u);
        SCOPED_TRACE (c.shape);
        EXPECT_EQ (shapeOf (results), c.shape);
        ASSERT_FALSE (results.empty());
        EXPECT_EQ (fileNamesOf (results[0].tracks), c.tracks);

        // The ready library ignores the view filter: when the view lists missing.wav alone, the
        // three ready tracks are still handed over.
        if (results.back().hasReadyLibraryAndGems)
            EXPECT_EQ (fileNamesOf (results.back().readyTracks), (std::vector<std::string> { "first.wav", "second.wav", "shared.wav" }));
    }
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, AvailabilityCodesOfLocalAndSharedTracks)
{
    // A folder the system would mount a drive on, with a stale file left in its place.
    const auto drive = folder.folder.getChildFile ("drive");
    // The folder and the file really exist, so a check of the file alone would call the track
    // available. The expected storageUnavailable shows that the state of the drive is decided
    // first.
    ASSERT_TRUE (drive.createDirectory().wasOk());
    ASSERT_TRUE (drive.getChildFile ("away.wav").create().wasOk());
    auto track = KeywiseTest::makeAnalyzedTestTrack (drive.getChildFile ("away.wav").getFullPathName(), 128.0);
    ASSERT_EQ (KeywiseLibrary::upsertTracks (database, { track }, buildTrackUpsertSql(), {}, 0).error, "");

    // Starts from the real table, so that the other paths are judged as usual, and adds the folder
    // as configured without listing it as mounted.
    auto table = KeywiseStorageProbe::readSystemMountTable();
    table.configured.add (drive.getFullPathName());
    // In force until the test ends, and declared before the coordinator, so the table is still in
    // place while that is being destroyed.
    const KeywiseStorageProbe::ScopedMountTable mountTable (table);

    Coordinator coordinator (nullptr);
    coordinator.requestRefresh (makeRequest(), true);
    // Two pieces, the list and its update; the codes of the list alone would not be final yet.
    const auto codes = codesByFileName (waitForResults (coordinator, 2));

    // The shared track counts as available although no file was made for it.
    const std::map<std::string, int32_t> expected { { "away.wav", KeywiseTrackAvailability::storageUnavailable },
                                                    { "first.wav", KeywiseTrackAvailability::available },
                                                    { "missing.wav", KeywiseTrackAvailability::fileUnavailable },
                                                    { "second.wav", KeywiseTrackAvailability::available },
                                                    { "shared.wav", KeywiseTrackAvailability::available } };
    EXPECT_EQ (codes, expected);
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, SearchesSeeEveryWriteToTheLibrary)
{
    // Searches filter the last read in memory; a write by anyone must still show in the next one.
    Coordinator coordinator (nullptr);
    // Each search opens a new generation and waits for both of its pieces. Were the update left
    // untaken, the next search would receive it as its own first result.
    const auto search = [&] (const char* text) {
        coordinator.requestRefresh (makeRequest (text), true);
        const auto results = waitForResults (coordinator, 2);
        return results.empty() ? std::vector<std::string>() : fileNamesOf (results[0].tracks);
    };

    EXPECT_EQ (search ("s"), (std::vector<std::string> { "first.wav", "missing.wav", "second.wav", "shared.wav" }));
    // Matches inside the name, "sec-ond.w-av", and was picked because blond.wav, stored next,
    // contains it too.
    EXPECT_EQ (search ("ond.w"), std::vector<std::string> { "second.wav" });
    store ({ "blond.wav" });
    // The same text as before the write, so an answer kept from the last search would be noticed
    // here.
    EXPECT_EQ (search ("ond.w"), (std::vector<std::string> { "blond.wav", "second.wav" }));
    // The row goes but the file stays on disk, so the next answer has to come from the Library and
    // not from the folder.
    ASSERT_EQ (KeywiseLibrary::removeTracks (database, { folder.path ("second.wav") }, {}).error, "");
    EXPECT_EQ (search ("ond.w"), std::vector<std::string> { "blond.wav" });
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, TypedSearchesGiveWhatTheStoreGives)
{
    // Searches typed further look only at what the last one matched; widened, changed clauses and
    // cleared ones start again from every track.
    Coordinator coordinator (nullptr);

    // Each text is judged against the one before: "s" to "sec" narrows, the second "s" widens,
    // "bpm:120" to "bpm:128" changes a clause, "zz" to "zzq" narrows an empty result, and the
    // empty text clears the search.
    for (const char* text : { "s", "se", "sec", "s", "sha", "shared bpm:120", "shared bpm:128", "wav", "wav bpm:128", "zz", "zzq", "", "FIRST" })
    {
        coordinator.requestRefresh (makeRequest (text), true);
        // Optional, to tell a list that has not come from one that came empty, which is the right
        // answer for "zz".
        std::optional<std::vector<std::string>> listed;

        // Waits for completeness instead of a number of pieces, so it does not matter whether a
        // list, such as an empty one, needs an update. The limit is 2000 pauses of 5 ms, about ten
        // seconds.
        for (int i = 0; i < 2000; ++i)
        {
            bool complete = false;

            for (auto& result : coordinator.takeCompletedRefreshes())
            {
                if (result.hasTracks)
                    listed = fileNamesOf (result.tracks);

                // Stays true once a piece says so, because the list and the piece that completes
                // it can come in the same poll.
                complete = complete || result.availabilityComplete;
            }

            if (listed.has_value() && complete)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        KeywiseLibrary::QueryOptions options;
        options.databaseFile = database;
        options.searchText = text;
        ASSERT_TRUE (listed.has_value()) << text;
        // The expected names come from a direct query with the same text, so the test checks
        // agreement, order included, and not a fixed list.
        EXPECT_EQ (*listed, fileNamesOf (KeywiseLibrary::queryLibrary (options).tracks)) << text;
    }
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, ViewsShareTheRecordsOfOneReadUntilAFullRefresh)
{
    // A keystroke hands over the records of the last read, not copies of them; a full refresh
    // reads the Library again.
    Coordinator coordinator (nullptr);
    // Returns the shared record itself, so the comparisons below are of identity and not of
    // content. The pointer keeps the record alive after the results are gone.
    const auto recordOf = [&] (const char* text, bool fullRefresh) -> KeywiseTrackList::SharedRecord {
        coordinator.requestRefresh (makeRequest (text, fullRefresh), true);

        // A full refresh adds the ready library as a third piece; taking it here keeps it out of
        // the next call's results.
        for (const auto& result : waitForResults (coordinator, fullRefresh ? 3 : 2))
            for (size_t i = 0; i < result.tracks.size(); ++i)
                if (result.tracks[i].fileName == "second.wav")
                    return result.tracks.share (i);

        return nullptr;
    };

    const auto first = recordOf ("", true);
    // Needed before the comparisons, since two searches that found nothing would both give null
    // and pass as equal.
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (recordOf ("sec", false), first);
    EXPECT_EQ (recordOf ("second.wav", false), first);
    EXPECT_EQ (recordOf ("", false), first);

    const auto reread = recordOf ("", true);
    ASSERT_NE (reread, nullptr);
    // first still holds the old record, so a new one cannot have been given the same address, and
    // unequal pointers prove a new read.
    EXPECT_NE (reread, first);
    // Later views take their records from the newest read.
    EXPECT_EQ (recordOf ("wav", false), reread);
}

TEST_F (KeywiseLibraryCoordinatorRefreshTest, AnotherSortOrdersTheRecordsOfTheLastRead)
{
    // A sort click puts the records of the last read in the new order, as a read of the store
    // would list them; names that only letter case tells apart are ordered by the table, so those
    // are read again.
    std::vector<KeywiseTrackRecord> tracks;
    // Two tracks share 124 BPM, so a second criterion has to settle their order, and the BPM order
    // differs from the order of the names.
    const std::pair<const char*, double> made[] { { "b.wav", 124.0 }, { "a.wav", 131.0 }, { "c.wav", 124.0 }, { "d.wav", 90.5 } };

    for (const auto& [name, bpm] : made)
    {
        tracks.push_back (KeywiseTest::makeAnalyzedTestTrack (folder.path (name), bpm));
        // Makes the durations run against the BPM: 90.5 gives 309.5 seconds and 131 gives 269,
        // with the tie at 124 kept as a tie at 276.
        tracks.back().durationSeconds = 400.0 - bpm;
    }

    ASSERT_EQ (KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0).error, "");
    Coordinator coordinator (nullptr);
    // The record of each file name as of the last full refresh, for the identity checks.
    std::map<std::string, KeywiseTrackList::SharedRecord> firstRead;

    // Runs one sort and compares its order with that of the store. sharesFirstRead adds the demand
    // that the records be those of the last full refresh; when it is false, their identity is left
    // open.
    const auto check = [&] (int column, bool descending, const char* search, bool fullRefresh, bool sharesFirstRead) {
        auto request = makeRequest (search, fullRefresh);
        request.query.sortColumn = column;
        request.query.descending = descending;
        coordinator.requestRefresh (request, true);
        const auto results = waitForResults (coordinator, fullRefresh ? 3 : 2);
        // Found by its flag, so the check does not depend on which piece brings the list.
        const auto listed = std::find_if (results.begin(), results.end(), [] (const auto& result) { return result.hasTracks; });
        ASSERT_NE (listed, results.end());
        EXPECT_EQ (fileNamesOf (listed->tracks), fileNamesOf (KeywiseLibrary::queryLibrary (request.query).tracks))
            << column << " " << descending << " " << search;

        for (size_t i = 0; i < listed->tracks.size(); ++i)
        {
            const auto name = listed->tracks[i].fileName.toStdString();

            // A full refresh reads new records, so these become the ones that later sorts are
            // measured against.
            if (fullRefresh)
                firstRead[name] = listed->tracks.share (i);
            else if (sharesFirstRead)
                EXPECT_EQ (listed->tracks.share (i), firstRead[name]) << name;
        }
    };

    using Column = KeywiseLibrary::SortColumn;
    // This full refresh fills firstRead. The five calls after it change column, direction or
    // search and must get by with the same records.
    check (Column::bpm, false, "", true, false);
    check (Column::bpm, true, "", false, true);
    check (Column::fileName, false, "", false, true);
    check (Column::duration, true, "wav", false, true);
    check (Column::fileName, true, "c", false, true);
    check (Column::rating, false, "", false, true);

    // In table order Twin comes before twin; by BPM twin comes first.
    tracks = { KeywiseTest::makeAnalyzedTestTrack (folder.path ("Twin.wav"), 130.0),
               KeywiseTest::makeAnalyzedTestTrack (folder.path ("twin.wav"), 125.0) };
    // The paths differ in letter case alone and no files are created, so this also works where the
    // file system ignores case.
    ASSERT_EQ (KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0).error, "");
    check (Column::bpm, false, "", true, false);
    // Sorting the last read by name without regard to case would find a tie and could leave twin
    // first, as BPM had it. The order has to come from the table, so shared records are not
    // demanded.
    check (Column::fileName, false, "", false, false);
    check (Column::fileName, true, "twin", false, false);
}

// A refresh from a snapshot fails in two ways, with no snapshot at all and with one made for
// another key model. Each must give its own text.
TEST (KeywiseLibraryCoordinatorSnapshotTest, APluginNeedsASnapshotOfItsKeyContext)
{
    KeywiseLibraryAgentProtocol::Snapshot otherModel;
    otherModel.keyModel = KeywiseKeyModel::velqoModal + 1;
    // Holds a track, so the empty list expected below means the snapshot was turned down and not
    // that it had nothing to show.
    otherModel.tracks = { KeywiseTest::makeAnalyzedTestTrack ("/music/a.wav", 128.0) };

    struct Case
    {
        std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot;
        const char* error;
    };

    for (const auto& c : { Case { std::nullopt, Coordinator::snapshotUnavailableText() },
                           Case { otherModel, Coordinator::differentKeyContextText() } })
    {
        // A new coordinator for each case, so that no earlier snapshot or result can answer.
        Coordinator coordinator (nullptr);
        Coordinator::RefreshRequest request;
        request.useSnapshot = true;
        coordinator.requestRefresh (request, true, c.snapshot);
        const auto results = waitForResults (coordinator, 1);
        ASSERT_EQ (results.size(), 1u);
        // The failure is delivered as a list, empty and with an error, so a waiting view gets an
        // answer.
        EXPECT_TRUE (results[0].hasTracks);
        EXPECT_TRUE (results[0].tracks.empty());
        EXPECT_EQ (results[0].trackError, c.error);
    }
}

//==================================================================================================

class KeywiseLibraryCoordinatorOperationTest : public testing::Test
{
protected:
    // The importer is installed for the class and not for one coordinator, so it is cleared before
    // and after each test to keep one test's importer out of the next.
    void SetUp() override
    {
        Coordinator::installMixLinkImporter ({});
        queue = std::make_unique<KeywiseScanQueue> (KeywiseScanQueue::Options {});
    }

    void TearDown() override
    {
        // The coordinator holds a plain pointer to the queue and may still be at work, so it has
        // to go before the queue does.
        coordinator.reset();
        queue.reset();
        Coordinator::installMixLinkImporter ({});
    }

    // Replaces the coordinator of an earlier call, so a reference from that call must not be used
    // again.
    Coordinator& makeCoordinator (Coordinator::TestHooks hooks = {})
    {
        coordinator = std::make_unique<Coordinator> (queue.get(), std::move (hooks));
        return *coordinator;
    }

    // Read from the queue that the coordinator was given. Tests compare it before and after an
    // operation and do not rely on its absolute value.
    uint64_t revision() const { return queue->getStatus().revision; }

    // Stores rows without creating files. The empty database argument means the default Library,
    // which lies in this fixture's own data home.
    juce::StringArray storeTracks (int count)
    {
        std::vector<KeywiseTrackRecord> tracks;
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
        {
            paths.add (home.scratch.folder.getChildFile ("track-" + juce::String (i) + ".wav").getFullPathName());
            tracks.push_back (KeywiseTest::makeAnalyzedTestTrack (paths[i], 128.0));
            tracks.back().portableId = makeRandomIdentifier();
        }

        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ (KeywiseLibrary::upsertTracks ({}, tracks, buildTrackUpsertSql(), {}, 0).error, "");
        return paths;
    }

    // Counts the rows with a direct query, so the check does not lean on the Library functions
    // that the operation itself uses.
    int storedTrackCount()
    {
        KeywiseLibraryTestDatabase raw (getDefaultLibraryDatabaseFile());
        return raw.rows ("select count(*) from tracks")[0].getIntValue();
    }

    // Answers without a network. The link goes into the collection's id and the service address
    // into its name, so a test can read back from the Library what the coordinator passed on.
    static Coordinator::MixLinkImporter makeImporter()
    {
        Coordinator::MixLinkImporter importer;
        importer.serviceUrl = [] { return juce::String ("http://127.0.0.1:1"); };
        importer.importPublishedMix = [] (const juce::String& link, const juce::String& url, const std::function<bool()>&) {
            Coordinator::PublishedMixImport result;
            result.collection.id = "mix-" + link;
            result.collection.name = url;
            result.collection.version = 1;
            result.collection.exportedTimeMs = 1700000000000LL;
            result.collection.trackCount = 1;
            result.collection.ungroupedTrackCount = 1;
            KeywiseLibrary::CollectionTrack track;
            track.id = "t1";
            track.track.fileName = "published.wav";
            result.tracks = { track };
            return result;
        };
        return importer;
    }

    // Declared first, so the data home is in place before the queue and the coordinator exist and
    // is removed after both.
    KeywiseScopedDataHome home { "keywise-coordinator-operations" };
    std::unique_ptr<KeywiseScanQueue> queue;
    std::unique_ptr<Coordinator> coordinator;
};

// Without a scan queue the coordinator acts for a plug-in. The importer is installed and the
// fields are filled, so the missing queue is what is left to cause each refusal.
TEST_F (KeywiseLibraryCoordinatorOperationTest, APluginRefusesEveryOperation)
{
    Coordinator::installMixLinkImporter (makeImporter());
    Coordinator plugin (nullptr);

    // Walks the kinds as consecutive numbers, so a kind added outside this range would not be
    // covered.
    for (int32_t kind = Kind::importMixLink; kind <= Kind::clearGems; ++kind)
    {
        Coordinator::OperationRequest request;
        request.kind = kind;
        request.mixLink = "abc";
        request.collectionId = "c";
        request.trackPaths = { "/music/a.wav" };
        request.trackReferences = { "/music/a.wav" };
        request.bpmCorrections = { { juce::String::repeatedString ("a", 64), 128.0 } };
        EXPECT_FALSE (plugin.requestOperation (request)) << kind;
    }
}

TEST_F (KeywiseLibraryCoordinatorOperationTest, IncompleteRequestsAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (Coordinator::OperationRequest&)> fill;
        // Whether Mix sharing is installed for the case. The blank link has it and is refused for
        // being blank; the last case has a good link and is refused for lack of it.
        bool importer;
    };

    // Each request lacks or breaks one thing. Ratings are tried just outside the range at both
    // ends, -1 and 6, while 5 is accepted further down.
    const std::vector<Case> cases {
        { "rating 6", [] (auto& r) { r.kind = Kind::setRatings; r.trackReferences = { "/a.wav" }; r.rating = 6; }, true },
        { "rating -1", [] (auto& r) { r.kind = Kind::setRatings; r.trackReferences = { "/a.wav" }; r.rating = -1; }, true },
        { "rating without references", [] (auto& r) { r.kind = Kind::setRatings; r.rating = 3; }, true },
        { "removal without paths", [] (auto& r) { r.kind = Kind::removeTracks; }, true },
        { "group move without paths", [] (auto& r) { r.kind = Kind::assignGroup; r.groupId = "g"; }, true },
        { "BPM without corrections", [] (auto& r) { r.kind = Kind::setBpmOverrides; }, true },
        { "collection removal without id", [] (auto& r) { r.kind = Kind::removeSharedCollection; }, true },
        { "blank Mix link", [] (auto& r) { r.kind = Kind::importMixLink; r.mixLink = " \t "; }, true },
        { "Mix link without Mix sharing", [] (auto& r) { r.kind = Kind::importMixLink; r.mixLink = "abc"; }, false },
    };

    auto& coordinator = makeCoordinator();

    for (const auto& c : cases)
    {
        Coordinator::installMixLinkImporter (c.importer ? makeImporter() : Coordinator::MixLinkImporter {});
        Coordinator::OperationRequest request;
        c.fill (request);
        EXPECT_FALSE (coordinator.requestOperation (request)) << c.name;
        // A refused request must leave the coordinator idle; otherwise the next refusal could
        // merely mean that it was busy.
        EXPECT_FALSE (coordinator.getOperationStatus().inProgress) << c.name;
    }

    Coordinator::OperationRequest rating;
    rating.kind = Kind::setRatings;
    rating.trackReferences = { "/a.wav" };
    rating.rating = 5;
    // The same request as the first case but with rating 5, which shows that the value 6 caused
    // the refusal there.
    EXPECT_TRUE (coordinator.requestOperation (rating));
}

// The coordinator stays busy from acceptance until its result is taken, not just until the work is
// done, so a result cannot be pushed out by the next operation.
TEST_F (KeywiseLibraryCoordinatorOperationTest, ABusyCoordinatorRefusesUntilTheResultIsTaken)
{
    auto& coordinator = makeCoordinator();
    const auto before = revision();
    Coordinator::OperationRequest clear;
    clear.kind = Kind::clearGems;
    ASSERT_TRUE (coordinator.requestOperation (clear));
    EXPECT_FALSE (coordinator.requestOperation (clear));

    // Finished (the revision moved), not yet taken.
    for (int i = 0; i < 2000 && revision() == before; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // The work is over by now, so the result that still waits is what causes this refusal.
    EXPECT_FALSE (coordinator.requestOperation (clear));
    EXPECT_TRUE (coordinator.getOperationStatus().inProgress);

    const auto result = waitForOperation (coordinator);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->id, 1u);
    EXPECT_EQ (result->error, "");
    EXPECT_FALSE (coordinator.getOperationStatus().inProgress);
    // Taking the result is what frees the coordinator: the request refused twice above is now
    // accepted.
    EXPECT_TRUE (coordinator.requestOperation (clear));
}

// 130 tracks make two full batches of 64 and a rest of 2, so both the batch limit and the short
// last batch are exercised.
TEST_F (KeywiseLibraryCoordinatorOperationTest, TrackRemovalRunsInBatchesAndStopsBetweenThem)
{
    struct Case
    {
        int stopAfter; // completed count at which the stop is asked; -1 for none
        // Pairs of completed and total, beginning with a report of 0 before the first batch.
        std::vector<std::pair<int, int>> progress;
        int removed;
        bool cancelled;
    };

    // Without a stop the reports are 0, 64, 128 and 130. With a stop asked for at 64, the first
    // batch stays removed, the second does not begin, and 130 - 64 = 66 tracks remain.
    for (const auto& c : { Case { -1, { { 0, 130 }, { 64, 130 }, { 128, 130 }, { 130, 130 } }, 130, false },
                           Case { 64, { { 0, 130 }, { 64, 130 } }, 64, true } })
    {
        SCOPED_TRACE (c.stopAfter);
        auto paths = storeTracks (130);
        paths.add (paths[5]); // given twice, removed once

        std::mutex mutex;
        std::vector<std::pair<int, int>> progress;
        // The hook needs the coordinator, which exists only after the hook was passed to it.
        // Atomic, because the test sets it while the hook may read it from the working thread.
        std::atomic<Coordinator*> self { nullptr };
        Coordinator::TestHooks hooks;
        // Refers to locals of this pass, so the operation has to end before the pass does; the
        // result is awaited below.
        hooks.progressReported = [&] (int32_t completed, int32_t total) {
            {
                // Held for the record alone and given up before cancelOperation, so the call into
                // the coordinator is made without this lock.
                const std::lock_guard<std::mutex> lock (mutex);
                progress.emplace_back (completed, total);
            }

            // Completed counts are never negative, so a stopAfter of -1 asks for no stop.
            if (completed == c.stopAfter && self.load() != nullptr)
                self.load()->cancelOperation();
        };

        auto& coordinator = makeCoordinator (hooks);
        // Set before the operation is requested, so the hook finds it from the first report on.
        self = &coordinator;
        const auto before = revision();
        Coordinator::OperationRequest request;
        request.kind = Kind::removeTracks;
        request.trackPaths = paths;
        ASSERT_TRUE (coordinator.requestOperation (request));

        const auto result = waitForOperation (coordinator);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->cancelled, c.cancelled);
        EXPECT_EQ (result->error, "");
        EXPECT_EQ (result->count, c.removed);
        EXPECT_EQ (result->paths.size(), c.removed);
        EXPECT_EQ (storedTrackCount(), 130 - c.removed);
        // Holds for the stopped removal too: its first batch changed the Library, and views have
        // to learn of that.
        EXPECT_GT (revision(), before);

        const std::lock_guard<std::mutex> lock (mutex);
        EXPECT_EQ (progress, c.progress);
        // Removes what a stopped operation left behind, so that no case passes rows on to another.
        KeywiseLibrary::removeTracks ({}, paths, {});
    }
}

// The result names one BPM when the corrections agree, and none otherwise. NaN does not equal even
// itself, so two NaN corrections count as disagreeing.
TEST_F (KeywiseLibraryCoordinatorOperationTest, UniformBpmOnlyWhenEveryCorrectionAgrees)
{
    // A different digit gives each correction its own 64-character hash, so they stand for
    // separate tracks.
    const auto hash = [] (const char* digit) { return juce::String::repeatedString (digit, 64); };
    const std::vector<std::pair<std::vector<double>, std::optional<double>>> cases {
        { { 128.0, 128.0, 128.0 }, 128.0 },
        { { 128.0, 126.0 }, std::nullopt },
        { { std::nan (""), std::nan ("") }, std::nullopt },
    };

    auto& coordinator = makeCoordinator();

    for (const auto& [bpms, uniform] : cases)
    {
        Coordinator::OperationRequest request;
        request.kind = Kind::setBpmOverrides;
        // One digit for each correction, so a case can hold three at most.
        const char* digits[] = { "a", "b", "c" };

        for (size_t i = 0; i < bpms.size(); ++i)
            request.bpmCorrections.push_back ({ hash (digits[i]), bpms[i] });

        ASSERT_TRUE (coordinator.requestOperation (request));
        const auto result = waitForOperation (coordinator);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->uniformBpm, uniform);
    }
}

TEST_F (KeywiseLibraryCoordinatorOperationTest, TheLibraryRevisionRisesOnlyForChanges)
{
    Coordinator::installMixLinkImporter (makeImporter());
    const auto exportFolder = home.scratch.folder.getChildFile ("exports");
    ASSERT_TRUE (exportFolder.createDirectory().wasOk());
    storeTracks (1);

    struct Case
    {
        const char* name;
        std::function<void (Coordinator::OperationRequest&)> fill;
        // Whether the revision must rise, and whether the operation must report an error; the two
        // are checked separately.
        bool raises;
        bool failed;
    };

    // A failed save, the exports and the check leave the revision alone. Removing a Gem that is
    // not there succeeds and does raise it, so a rise does not prove that a row changed.
    const std::vector<Case> cases {
        { "failing Gem save", [] (auto& r) { r.kind = Kind::saveGem; }, false, true },
        { "Gem removal that finds nothing", [] (auto& r) { r.kind = Kind::removeGem; r.savedGem.sourcePath = "/a.wav"; r.savedGem.destinationPath = "/b.wav"; }, true, false },
        { "metadata export", [&] (auto& r) { r.kind = Kind::exportMetadata; r.metadataFile = exportFolder.getChildFile ("backup.json").getFullPathName(); }, false, false },
        { "collection export", [&] (auto& r) { r.kind = Kind::exportCollection; r.collectionName = "Set"; r.collectionFile = exportFolder.getChildFile ("set.json").getFullPathName(); }, false, false },
        { "availability check", [] (auto& r) { r.kind = Kind::checkAvailability; }, false, false },
        { "Mix link import", [] (auto& r) { r.kind = Kind::importMixLink; r.mixLink = "abc"; }, true, false },
    };

    auto& coordinator = makeCoordinator();

    for (const auto& c : cases)
    {
        // Read anew for each case, since the cases share one queue and an earlier one may have
        // raised the revision.
        const auto before = revision();
        Coordinator::OperationRequest request;
        c.fill (request);
        ASSERT_TRUE (coordinator.requestOperation (request)) << c.name;
        const auto result = waitForOperation (coordinator);
        ASSERT_TRUE (result.has_value()) << c.name;
        EXPECT_EQ (result->error.isNotEmpty(), c.failed) << c.name << ": " << result->error;
        EXPECT_EQ (revision() > before, c.raises) << c.name;
    }

    // The import stored what the installed client fetched, under the address it gave.
    const auto collections = KeywiseLibrary::listSharedCollections ({});
    ASSERT_EQ (collections.collections.size(), 1u);
    EXPECT_EQ (collections.collections[0].id.toStdString(), "mix-abc");
    EXPECT_EQ (collections.collections[0].name.toStdString(), "http://127.0.0.1:1");
}

// Three stored tracks cover three states of a path: nothing there, a file, and a folder of that
// name. The folder counts as missing, because a track needs a file.
TEST_F (KeywiseLibraryCoordinatorOperationTest, TheAvailabilityCheckListsMissingLocalFiles)
{
    const auto paths = storeTracks (3);
    ASSERT_TRUE (juce::File (paths[1]).create().wasOk());
    ASSERT_TRUE (juce::File (paths[2]).createDirectory().wasOk());

    auto& coordinator = makeCoordinator();
    // The kind is left at its default, which the result below shows to be the availability check.
    Coordinator::OperationRequest request;
    ASSERT_TRUE (coordinator.requestOperation (request));
    const auto result = waitForOperation (coordinator);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->kind, Kind::checkAvailability);
    // The first and third path, in that order; the one with a real file is absent.
    EXPECT_EQ (toTestRows (result->paths), testRows ({ paths[0], paths[2] }));
    EXPECT_EQ (result->count, 2);
}
}
