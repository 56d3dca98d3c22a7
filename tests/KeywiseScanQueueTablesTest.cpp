// The persistent scan queue's tables, judged by what is on disk after each call.

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"
#include "KeywiseTrackRecordBuilders.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseScopedWorkingDirectory.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Gives each test a folder and a Library path of its own and drives the queue's tables through the
// static calls of KeywiseLibrary, with no queue or worker running. The helpers follow the order
// the tables need: a request is stored first, its id then goes into the discovery of its files,
// and the discovery yields the job ids that the state, begin and cancel calls take. What a call
// did is read back with plain SQL over a separate connection, so a test sees what was committed
// and not only what the call returned.
class KeywiseScanQueueTablesTest : public testing::Test
{
protected:
    // The name is part of the content, so two files with different names also differ in their
    // content hash.
    juce::File audio (const char* name) const
    {
        const auto file = folder.folder.getChildFile (name);
        file.replaceWithText (juce::String ("audio of ") + name);
        return file;
    }

    // Returns the id of the stored request, or 0 when none was stored. The expectation inside does
    // not stop the test, so a failed call shows up here first and then again wherever the 0 is
    // used.
    juce::int64 addRequest (const juce::File& file, const juce::String& groupId = {})
    {
        const auto request = KeywiseLibrary::addScanRequest (database, { file.getFullPathName() }, groupId);
        EXPECT_EQ (request.error, "");
        return request.requests.empty() ? 0 : request.requests.front().id;
    }

    // The discovery of one file for a request, as the queue writes it.
    KeywiseLibrary::ScanQueueContents discover (juce::int64 requestId, const juce::File& file, const juce::String& groupId = {})
    {
        // The group goes onto the record as well as into the request, so a caller that wants a
        // grouped discovery passes the same group to addRequest and to discover.
        auto record = makeTrackRecordForFile (file, queuedStatusText());
        record.groupId = groupId;
        return KeywiseLibrary::enqueueDiscoveredFiles (database, requestId, { record });
    }

    // Runs request and discovery in one step and returns the new job's id, or 0 when the discovery
    // made no new job. The request itself stays stored afterwards, which the tests that count
    // requests rely on.
    juce::int64 queue (const juce::File& file)
    {
        const auto discovered = discover (addRequest (file), file);
        EXPECT_EQ (discovered.error, "");
        return discovered.jobs.empty() ? 0 : discovered.jobs.front().id;
    }

    // A fatal assertion leaves only the function it stands in, so after a failed store the calling
    // test still runs on, already marked as failed.
    void store (const KeywiseTrackRecord& record)
    {
        ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { record }, {}).succeeded());
    }

    // Opens a connection for this one query and closes it on return, so no read is left open
    // across the next Library call. Columns come back joined by "|", and an SQL null reads "NULL".
    KeywiseTestRows rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.textRows (sql);
    }

    // Must stay declared before the database path, whose initialiser uses it: members are
    // initialised in the order of their declaration.
    KeywiseTestFolder folder { "keywise-scan-queue-tables" };
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

// Covers both kinds of discovered file in one batch: one the Library has never seen, which gets a
// placeholder row, and one with an analysis, whose row only changes its status.
TEST_F (KeywiseScanQueueTablesTest, DiscoveryShowsEveryFileQueuedAndRemembersItsTrackFromBefore)
{
    const auto fresh = audio ("fresh.wav");
    const auto known = audio ("known.wav");
    // Gives known.wav a row with status "ok" and 124 bpm before it is queued, so that there is an
    // earlier state to remember.
    store (KeywiseTest::makeAnalyzedTestTrack (known.getFullPathName(), 124.0));

    const auto request = KeywiseLibrary::addScanRequest (database, { fresh.getFullPathName(), known.getFullPathName() }, {});
    ASSERT_EQ (request.requests.size(), 1u);
    const auto discovered = KeywiseLibrary::enqueueDiscoveredFiles (
        database, request.requests[0].id,
        { makeTrackRecordForFile (fresh, queuedStatusText()), makeTrackRecordForFile (known, queuedStatusText()) });

    ASSERT_EQ (discovered.error, "");
    ASSERT_EQ (discovered.jobs.size(), 2u);
    // The jobs come back in the order of the records passed in, so index 0 is fresh.wav.
    EXPECT_EQ (discovered.jobs[0].path, fresh.getFullPathName());
    EXPECT_EQ (discovered.jobs[0].state, "Queued");

    // The placeholder has the file facts but neither hash nor analysis; the known track keeps its own.
    EXPECT_EQ (rows ("select file_name, status, error, content_hash, bpm from tracks order by path"),
               testRows ({ "fresh.wav|Queued|NULL|NULL|NULL", "known.wav|Queued|NULL|NULL|124.0" }));
    // had_track tells the two cases apart: 0 with null prior values for the placeholder, 1 with
    // the earlier "ok" for the known track. Cancelling depends on this, since the track row itself
    // already says "Queued".
    EXPECT_EQ (rows ("select path, had_track, prior_status, prior_error from scan_jobs order by id"),
               testRows ({ fresh.getFullPathName() + "|0|NULL|NULL", known.getFullPathName() + "|1|ok|NULL" }));
    // One row for each file handled for the request; a repeated discovery is checked against
    // these.
    EXPECT_EQ (rows ("select count(*) from scan_request_files"), testRows ({ "2" }));
}

// Discovery may report a file again for the same request, within a batch or after a restart. The
// repeat must neither add a job nor change the one there is.
TEST_F (KeywiseScanQueueTablesTest, AFileHandledForARequestBeforeIsSkipped)
{
    const auto file = audio ("again.wav");
    const auto requestId = addRequest (file);
    const auto record = makeTrackRecordForFile (file, queuedStatusText());

    // Twice in one batch, then again as after a restart.
    const auto first = KeywiseLibrary::enqueueDiscoveredFiles (database, requestId, { record, record });
    ASSERT_EQ (first.jobs.size(), 1u);

    // The new group makes a wrongly handled repeat visible: if the record were not skipped, the
    // job would move to "late" instead of keeping its null group.
    auto grouped = record;
    grouped.groupId = "late";
    const auto again = KeywiseLibrary::enqueueDiscoveredFiles (database, requestId, { grouped });

    EXPECT_EQ (again.error, "");
    EXPECT_TRUE (again.jobs.empty());
    // A skipped file counts as no change at all, unlike the group move under a new request, which
    // counts 1 without adding a job.
    EXPECT_EQ (again.count, 0);
    EXPECT_EQ (rows ("select id, group_id from scan_jobs"), testRows ({ juce::String (first.jobs[0].id) + "|NULL" }));
}

// The same file arrives under four different requests. Because each has its own id, none is
// skipped as already handled, and the group alone decides what happens to the existing job.
TEST_F (KeywiseScanQueueTablesTest, ANewRequestWithAGroupMovesTheExistingJobAndItsTrack)
{
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "crate", "Crate" } }).succeeded());
    const auto file = audio ("moving.wav");
    const auto jobId = queue (file);

    // A new request without a group leaves the job and the track's membership as they are, so a
    // plain import cannot take a file out of its group.
    const auto ungroupedRequest = discover (addRequest (file), file);
    EXPECT_EQ (ungroupedRequest.count, 0);
    EXPECT_TRUE (rows ("select * from track_group_membership").empty());

    const auto grouped = discover (addRequest (file, "crate"), file, "crate");
    EXPECT_EQ (grouped.error, "");
    // The count includes the existing job that was moved, while the list holds only new jobs. A
    // caller that looked at the list alone would miss the change.
    EXPECT_EQ (grouped.count, 1);
    EXPECT_TRUE (grouped.jobs.empty());
    // The job keeps its id, so it is the same row with another group and not a replacement at the
    // end of the queue.
    EXPECT_EQ (rows ("select id, group_id from scan_jobs"), testRows ({ juce::String (jobId) + "|crate" }));
    EXPECT_EQ (rows ("select path, group_id from track_group_membership"), testRows ({ file.getFullPathName() + "|crate" }));

    // "__ungrouped__" takes the track out of every group.
    const auto ungrouped = discover (addRequest (file, "__ungrouped__"), file, "__ungrouped__");
    EXPECT_EQ (ungrouped.count, 1);
    EXPECT_TRUE (rows ("select * from track_group_membership").empty());
    // The job stores the marker text itself, which keeps "take out of every group" distinct from
    // null, "no group was asked for".
    EXPECT_EQ (rows ("select group_id from scan_jobs"), testRows ({ "__ungrouped__" }));
}

TEST_F (KeywiseScanQueueTablesTest, RelativeRequestPathsAreStoredBelowTheCurrentFolderInTheirOrder)
{
    // Makes the test folder the current one for the length of this test, so that relative paths
    // have a known base.
    const KeywiseScopedWorkingDirectory cwd (folder.folder);
    // This is the test folder, not the user's home directory.
    const auto home = folder.folder.getFullPathName();

    // Five entries give four stored paths: the empty one is dropped, "/srv/a.wav" is absolute and
    // stays as it is, "~" is an ordinary folder name that is not expanded, and the second "music"
    // is kept as a path of its own.
    const auto request = KeywiseLibrary::addScanRequest (database, { "music", "", "/srv/a.wav", "~/crate", "music" }, "g");

    ASSERT_EQ (request.requests.size(), 1u);
    const auto expected = testRows ({ home + "/music", "/srv/a.wav", home + "/~/crate", home + "/music" });
    EXPECT_EQ (toTestRows (request.requests[0].paths), expected);
    // The order has a column of its own, so reading the paths back does not depend on how SQLite
    // happens to return the rows.
    EXPECT_EQ (rows ("select p.path from scan_request_paths p order by p.path_order"), expected);
    EXPECT_EQ (rows ("select group_id from scan_requests"), testRows ({ "g" }));

    // With nothing but empty paths there is no request to store. That is no error, and the Library
    // file is not even created.
    const auto onlyEmpty = KeywiseLibrary::addScanRequest (folder.folder.getChildFile ("untouched.sqlite"), { "", "" }, {});
    EXPECT_TRUE (onlyEmpty.requests.empty());
    EXPECT_EQ (onlyEmpty.error, "");
    EXPECT_FALSE (folder.folder.getChildFile ("untouched.sqlite").exists());
}

// Replays a start after the program stopped in the middle of an analysis: one job is still marked
// as analysing, although no worker holds it any more.
TEST_F (KeywiseScanQueueTablesTest, LoadingAfterAStopPutsAnalysingJobsBackInTheQueueOldestRequestFirst)
{
    const auto first = audio ("first.wav");
    const auto second = audio ("second.wav");
    const auto firstJob = queue (first);
    queue (second);
    ASSERT_TRUE (KeywiseLibrary::setScanJobState (database, firstJob, analyzingStatusText()).succeeded());
    // Setting the state of a job also writes the status of its track, so both have to be put back
    // on loading.
    ASSERT_EQ (rows ("select status from tracks where path='" + first.getFullPathName() + "'"), testRows ({ "Analyzing" }));

    // Two requests in the same millisecond come back by id.
    {
        KeywiseLibraryTestDatabase raw (database);
        // Equal creation times leave only the id to order the requests by. The planted error text
        // shows that loading clears the error as well as resetting the status.
        ASSERT_TRUE (raw.execute ("update scan_requests set created_time_ms=7; update tracks set error='stale'"));
    }

    const auto loaded = KeywiseLibrary::loadScanQueue (database, queuedStatusText());

    ASSERT_EQ (loaded.error, "");
    ASSERT_EQ (loaded.requests.size(), 2u);
    EXPECT_LT (loaded.requests[0].id, loaded.requests[1].id);
    EXPECT_EQ (toTestRows (loaded.requests[0].paths), testRows ({ first.getFullPathName() }));
    ASSERT_EQ (loaded.jobs.size(), 2u);
    EXPECT_EQ (loaded.jobs[0].id, firstJob);
    // The job was "Analyzing" on disk; loading returns the state it was given and also writes it
    // to the track rows, as the query below shows.
    EXPECT_EQ (loaded.jobs[0].state, "Queued");
    EXPECT_EQ (rows ("select status, error from tracks"), testRows ({ "Queued|NULL", "Queued|NULL" }));

    // A finished request goes with its paths and files; its jobs stay.
    const auto removed = KeywiseLibrary::removeScanRequest (database, { loaded.requests[0].id, 999 });
    // There is no request 999, so only one of the two ids counts, and the unknown one does not
    // make the call fail.
    EXPECT_EQ (removed.count, 1);
    // Each of the two requests had one path and one file, so a single row left in each table
    // belongs to the request that stays.
    EXPECT_EQ (rows ("select count(*) from scan_request_paths"), testRows ({ "1" }));
    EXPECT_EQ (rows ("select count(*) from scan_request_files"), testRows ({ "1" }));
    EXPECT_EQ (rows ("select count(*) from scan_jobs"), testRows ({ "2" }));
}

// Starting work on a job updates rows in place. Ids decide the order of the queue, so a job that
// was deleted and inserted anew would lose its position.
TEST_F (KeywiseScanQueueTablesTest, BeginningAJobWritesTheHashAndKeepsItsIdAndCreationTime)
{
    const auto placeholder = audio ("new.wav");
    const auto known = audio ("known.wav");
    auto analysed = KeywiseTest::makeAnalyzedTestTrack (known.getFullPathName(), 120.0);
    analysed.portableId = "0123456789abcdef0123456789abcdef";
    store (analysed);
    const auto newJob = queue (placeholder);
    const auto knownJob = queue (known);
    // Taken before the work begins and compared afterwards: a replaced row would show another id
    // or another creation time.
    const auto createdBefore = rows ("select id, created_time_ms from scan_jobs order by id");

    // As a worker does: claim, hash, begin.
    for (const auto& file : { placeholder, known })
    {
        const auto jobId = file == placeholder ? newJob : knownJob;
        ASSERT_TRUE (KeywiseLibrary::setScanJobState (database, jobId, analyzingStatusText()).succeeded());
        const auto begun = KeywiseLibrary::beginScanJob (database, jobId, makeHashedTrackRecordForFile (file, analyzingStatusText()));
        EXPECT_TRUE (begun.succeeded()) << begun.error;
        EXPECT_EQ (begun.count, 1);
    }

    EXPECT_EQ (rows ("select id, created_time_ms from scan_jobs order by id"), createdBefore);
    // The portable id is compared inside the query. The 1 shows that the known track kept its id;
    // a 0 rather than NULL shows that the new row has an id too, but a different one. The known
    // track also keeps its file size of 0 and its 120 bpm, so for it beginning the job writes the
    // hash without replacing the stored size or analysis.
    EXPECT_EQ (rows ("select file_name, portable_id = '0123456789abcdef0123456789abcdef', status, content_hash, file_size, bpm "
                     "from tracks order by file_name"),
               testRows ({ "known.wav|1|Analyzing|" + computeContentHash (known) + "|0|120.0",
                           "new.wav|0|Analyzing|" + computeContentHash (placeholder) + "|"
                               + juce::String (placeholder.getSize()) + "|NULL" }));

    // A job removed meanwhile: nothing to do and nothing to report.
    const auto gone = KeywiseLibrary::beginScanJob (database, 12345, makeHashedTrackRecordForFile (known, analyzingStatusText()));
    // A cancel can remove the job between claim and begin. The caller recognises this by the count
    // of 0, not by an error.
    EXPECT_TRUE (gone.succeeded());
    EXPECT_EQ (gone.count, 0);
}

// Undoing a job depends on whether the track existed before it: a known track gets its earlier
// status back, while a row that was made only for the queue is deleted.
TEST_F (KeywiseScanQueueTablesTest, CancellingAJobRestoresTheTrackOrRemovesThePlaceholder)
{
    const auto placeholder = audio ("new.wav");
    const auto known = audio ("known.wav");
    store (KeywiseTest::makeAnalyzedTestTrack (known.getFullPathName(), 120.0));
    const auto newJob = queue (placeholder);
    const auto knownJob = queue (known);

    EXPECT_EQ (KeywiseLibrary::cancelScanJob (database, newJob).count, 1);
    EXPECT_EQ (KeywiseLibrary::cancelScanJob (database, knownJob).count, 1);
    // The second cancel finds no job left and changes nothing, so cancelling twice does not touch
    // the restored track.
    EXPECT_EQ (KeywiseLibrary::cancelScanJob (database, knownJob).count, 0);

    // Only known.wav is left, back at "ok" from the remembered status, and its 120 bpm were never
    // overwritten.
    EXPECT_EQ (rows ("select file_name, status, error, bpm from tracks"), testRows ({ "known.wav|ok|NULL|120.0" }));
    EXPECT_TRUE (rows ("select * from scan_jobs").empty());
}

TEST_F (KeywiseScanQueueTablesTest, ClearingUndoesEveryJobAndRequest)
{
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "crate", "Crate" } }).succeeded());
    const auto placeholder = audio ("new.wav");
    const auto analysed = audio ("analysed.wav");
    const auto failed = audio ("failed.wav");
    store (KeywiseTest::makeAnalyzedTestTrack (analysed.getFullPathName(), 120.0));
    // A track that failed earlier has to come back with its failure text in both columns, which
    // shows that the remembered status and error are used and not a fixed "ok".
    auto failure = KeywiseTest::makeAnalyzedTestTrack (failed.getFullPathName(), 0.0);
    failure.status = "unsupported audio format";
    failure.error = "unsupported audio format";
    store (failure);

    for (const auto& file : { placeholder, analysed, failed })
        discover (addRequest (file, "crate"), file, "crate");

    addRequest (placeholder); // a request whose discovery has not run yet
    const auto cleared = KeywiseLibrary::clearScanQueue (database);

    EXPECT_TRUE (cleared.succeeded()) << cleared.error;
    // Counts the three jobs undone, not the four requests that were stored.
    EXPECT_EQ (cleared.count, 3);
    EXPECT_EQ (rows ("select file_name, status, error from tracks order by file_name"),
               testRows ({ "analysed.wav|ok|NULL", "failed.wav|unsupported audio format|unsupported audio format" }));

    for (const auto* table : { "scan_jobs", "scan_requests", "scan_request_paths", "scan_request_files" })
        EXPECT_EQ (rows (juce::String ("select count(*) from ") + table), testRows ({ "0" })) << table;
}

// One job is analysing and the other still queued, so both starting states are covered; the job
// that already has the target state is counted too, which gives 2.
TEST_F (KeywiseScanQueueTablesTest, RequeueingPutsEveryJobAndTrackBackToTheGivenState)
{
    const auto first = queue (audio ("first.wav"));
    queue (audio ("second.wav"));
    ASSERT_TRUE (KeywiseLibrary::setScanJobState (database, first, analyzingStatusText()).succeeded());

    const auto requeued = KeywiseLibrary::requeueScanJobs (database, queuedStatusText());

    EXPECT_EQ (requeued.count, 2);
    EXPECT_EQ (rows ("select state from scan_jobs"), testRows ({ "Queued", "Queued" }));
    EXPECT_EQ (rows ("select status, error from tracks"), testRows ({ "Queued|NULL", "Queued|NULL" }));
}

// Pins the exact error sentences and, after each refused call, that the track still has its old
// status, so a refusal leaves nothing half written.
TEST_F (KeywiseScanQueueTablesTest, TheQueueSentencesNameWhatIsGone)
{
    const auto file = audio ("track.wav");
    const auto jobId = queue (file);

    // Another path key: another file, and on Linux also the same name in other letter case.
    for (const auto& other : { folder.folder.getChildFile ("other.wav"), folder.folder.getChildFile ("TRACK.wav") })
    {
        // Neither file exists on disk. The record only has to carry another path than the job's
        // for the call to be refused.
        const auto mismatch = KeywiseLibrary::beginScanJob (database, jobId, makeTrackRecordForFile (other, analyzingStatusText()));
        EXPECT_EQ (mismatch.error, "The analysis queue item no longer matches its track path");
        EXPECT_EQ (mismatch.count, 0);
    }

    EXPECT_EQ (rows ("select status from tracks"), testRows ({ "Queued" }));

    // Only one job was made, so the next id belongs to none. Unlike beginScanJob, which lets a
    // removed job pass with a count of 0, setting a state reports it as an error.
    const auto missingJob = KeywiseLibrary::setScanJobState (database, jobId + 1, analyzingStatusText());
    EXPECT_EQ (missingJob.error, "The analysis queue item no longer exists");
    EXPECT_EQ (rows ("select status from tracks"), testRows ({ "Queued" }));

    // With the Library deleted, setting a state must fail with its own sentence and must not
    // create an empty database in its place.
    KeywiseTest::removeTestDatabase (database);
    const auto missingDatabase = KeywiseLibrary::setScanJobState (database, jobId, analyzingStatusText());
    EXPECT_EQ (missingDatabase.error, "The analysis queue database no longer exists");
    EXPECT_FALSE (database.exists());
}

TEST_F (KeywiseScanQueueTablesTest, CallsThatOnlyUndoOrReadCreateNoMissingLibrary)
{
    // The parent folder does not exist either, so the check below notices even a call that creates
    // only the folder.
    const auto missing = folder.folder.getChildFile ("missing/library.sqlite");
    // The calls return different result types, so each is wrapped to give just its error text,
    // which lets one loop check them all.
    const std::vector<std::pair<const char*, std::function<juce::String()>>> calls {
        { "loadScanQueue", [&] { return KeywiseLibrary::loadScanQueue (missing, queuedStatusText()).error; } },
        { "removeScanRequest", [&] { return KeywiseLibrary::removeScanRequest (missing, { 1 }).error; } },
        { "cancelScanJob", [&] { return KeywiseLibrary::cancelScanJob (missing, 1).error; } },
        { "clearScanQueue", [&] { return KeywiseLibrary::clearScanQueue (missing).error; } },
        { "requeueScanJobs", [&] { return KeywiseLibrary::requeueScanJobs (missing, queuedStatusText()).error; } },
    };

    for (const auto& [name, call] : calls)
    {
        EXPECT_EQ (call(), "") << name;
        EXPECT_FALSE (missing.getParentDirectory().exists()) << name;
    }
}

// In write-ahead mode, commits collect in a log that some later commit copies into the database
// file. This test tells from the file's size which calls do that copying, since it would hold up
// the message thread.
TEST_F (KeywiseScanQueueTablesTest, WritesMadeOnTheMessageThreadLeaveALongLogToTheOtherWriters)
{
    // A copy of a long log into the database file grows it by the log's pages; the track store
    // is one of the other writers, which copies it.
    using Write = std::function<bool (const juce::File& library, const juce::File& track)>;
    const struct
    {
        // Also names the case's database file, so each case starts with a Library and a log of its
        // own.
        const char* name;
        Write write;
        bool copiesTheLog;
    } cases[] {
        { "scan request", [] (const juce::File& library, const juce::File& track) {
             return KeywiseLibrary::addScanRequest (library, { track.getFullPathName() }, "crate").error.isEmpty();
         },
          false },
        { "group move", [] (const juce::File& library, const juce::File& track) {
             return KeywiseLibrary::assignTracksToGroup (library, { track.getFullPathName() }, "crate", {}).succeeded();
         },
          false },
        { "track store", [] (const juce::File& library, const juce::File& track) {
             return KeywiseLibrary::storeTracks (library, { KeywiseTest::makeAnalyzedTestTrack (track.getFullPathName(), 128.0) }, {})
                 .succeeded();
         },
          true },
    };

    for (const auto& entry : cases)
    {
        const juce::File library (folder.path ((juce::String (entry.name) + ".sqlite").toRawUTF8()));
        const auto track = audio ("track.wav");
        KeywiseLibrary::Group group;
        group.id = "crate";
        group.name = "Crate";
        // The track and the group are stored before the log grows, so that the group move has both
        // to work on and the measured call is a single write.
        ASSERT_TRUE (KeywiseLibrary::storeTracks (library, { KeywiseTest::makeAnalyzedTestTrack (track.getFullPathName(), 120.0) }, {})
                         .succeeded());
        ASSERT_TRUE (KeywiseLibrary::saveGroups (library, { group }).succeeded());

        // Held open throughout, as the running application holds its Library: the last connection
        // to close would copy the log whoever wrote it.
        KeywiseLibraryTestDatabase keeper (library);
        // Switching off the automatic copy holds only for this connection, so its own insert
        // leaves the log long: 1500 blobs of 4000 bytes, about 6 MB. The connections the Library
        // opens keep their own setting.
        ASSERT_TRUE (keeper.execute ("pragma wal_autocheckpoint=0; create table filler (data blob);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500) "
                                     "insert into filler select randomblob(4000) from n"))
            << keeper.lastError;
        // Measured while the filler is still in the log, so the file does not contain it yet.
        const auto before = library.getSize();

        ASSERT_TRUE (entry.write (library, track)) << entry.name;
        // The limit of 4 MB lies well below the 6 MB of filler and far above what a single track
        // or request needs. A copied log therefore passes it clearly, and a call that leaves the
        // log alone stays clearly below.
        EXPECT_EQ (library.getSize() > before + 4000 * 1000, entry.copiesTheLog) << entry.name;
    }
}
