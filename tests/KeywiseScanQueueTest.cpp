// The scan queue with its two hooks in place of the file system and the detector: worker count,
// discovery in chunks, re-imports, cancellation, restarts, removal by path key.

#include "KeywiseScanQueue.h"
#include "KeywiseTest.h"

#include "KeywiseClaimingAudio.h"
#include "KeywiseChildProcess.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>

namespace
{
using Hook = std::function<KeywiseScanner::TrackResult (const juce::File&, const KeywiseDetector::Options&)>;

// Holds a worker until its job is cancelled or the queue stops.
KeywiseScanner::TrackResult waitForCancel (const juce::File& file, const KeywiseDetector::Options& options)
{
    while (! options.cancel())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return KeywiseTest::makeCanceledTestTrackResult (file);
}

// Only builds paths and creates no files. The four padded digits make name order equal to number
// order, and "first" shifts the range: a count of 3 from 1000 gives track-1000.wav to
// track-1002.wav.
juce::Array<juce::File> makeFiles (const juce::File& folder, int count, int first = 0)
{
    juce::Array<juce::File> files;

    for (int i = first; i < first + count; ++i)
        files.add (folder.getChildFile ("track-" + juce::String (i).paddedLeft ('0', 4) + ".wav"));

    return files;
}

// Discovery that reports the files (a chunk of 256 is written at once, the rest waits for the
// end) and then goes on until it is told to stop, without completing.
bool reportThenWaitForCancel (const juce::Array<juce::File>& files, const KeywiseScanner::Options& scan)
{
    for (const auto& file : files)
        scan.onFileFound (file.getFullPathName());

    while (! scan.isCancelled())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // False tells the queue that the walk did not complete, so the request stays stored and a
    // later queue discovers it again.
    return false;
}

// Holds the folder, the Library path and the SQL helpers, while each test builds its own queue.
// The queue is declared after the locals its hooks refer to, so it is destroyed first, while they
// still exist. A test usually enqueues, waits until the discovery has finished or the queue is
// idle, and then compares the counters in getStatus with the rows on disk; the two can differ for
// a moment, because the queue stores its work on a thread of its own.
class KeywiseScanQueueTest : public testing::Test
{
protected:
    // One worker makes the order of analysis and the number of running jobs predictable. The
    // discovery hook stays unset, so a test that does not set one writes real files to be found.
    KeywiseScanQueue::Options makeOptions (Hook detection)
    {
        KeywiseScanQueue::Options options;
        options.databaseFile = database;
        options.workerCount = 1;
        options.detectionHook = std::move (detection);
        return options;
    }

    juce::String value (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.value (sql);
    }

    KeywiseTestRows rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.textRows (sql);
    }

    // Discovery of every request so far has finished once no request is stored.
    // The queue stores each request on its own thread, then walks it and removes it.
    bool waitForDiscovery (const KeywiseScanQueue& queue)
    {
        // The order of the conditions matters. The discovering flag is up as soon as enqueue
        // returns, so it covers the time before the request is stored, when the table would also
        // count 0. The file check then keeps the query from opening a database the queue has not
        // created yet.
        return keywiseWaitUntil ([this, &queue] {
            return ! queue.getStatus().discovering && database.existsAsFile() && value ("select count(*) from scan_requests") == "0";
        });
    }

    // Declared before the database path because that is built from it.
    KeywiseTestFolder folder { "keywise-scan-queue" };
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

TEST_F (KeywiseScanQueueTest, WorkerCountFollowsTheHardwareUnlessConfigured)
{
    // The pairs show the rule for automatic counts: at least one worker, one fewer than the
    // hardware offers up to 8 (4 gives 3, 8 gives 7), 8 for both 12 and 16, and half of it at 32.
    for (const auto& [hardware, workers] : { std::pair<int, int> { 0, 1 }, { 2, 1 }, { 4, 3 }, { 8, 7 }, { 12, 8 }, { 16, 8 }, { 32, 16 } })
        EXPECT_EQ (KeywiseScanQueue::computeWorkerCount (0, hardware), workers) << hardware;

    // A configured count wins even when the hardware offers less.
    EXPECT_EQ (KeywiseScanQueue::computeWorkerCount (5, 2), 5);

    // Five configured workers analyse five files at once.
    std::mutex lock;
    std::condition_variable changed;
    int running = 0, most = 0;
    // Each call counts itself in and then waits until five have been inside together. With fewer
    // workers the wait runs out after 5 seconds, so the test fails on the number instead of
    // hanging.
    auto options = makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options&) {
        std::unique_lock<std::mutex> guard (lock);
        most = std::max (most, ++running);
        changed.notify_all();
        // Tests the highest count and not the current one. The current count falls as soon as the
        // first call leaves, which could send the others back to waiting; the highest never falls.
        changed.wait_for (guard, std::chrono::seconds (5), [&] { return most >= 5; });
        --running;
        return KeywiseTest::makeFixedTestTrackResult (file);
    });
    options.workerCount = 5;
    options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
        // Six files for five workers: the sixth passes straight through, because five have been
        // reached by then, and it would expose a surplus worker by raising the highest count to 6.
        for (const auto& file : makeFiles (folder.folder, 6))
            scan.onFileFound (file.getFullPathName());

        return true;
    };

    KeywiseScanQueue queue (std::move (options));
    EXPECT_EQ (queue.getWorkerCount(), 5);
    queue.enqueue ({ folder.folder.getFullPathName() }, {});
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    EXPECT_EQ (most, 5);
    EXPECT_EQ (queue.getStatus().completed, 6);
}

TEST_F (KeywiseScanQueueTest, AStartWithoutWorkAndABlankEnqueueChangeNothing)
{
    {
        KeywiseScanQueue queue (makeOptions (&waitForCancel));
        // One empty path and one of spaces only: both are dropped before anything is stored, so
        // the group alone does not make a request.
        queue.enqueue ({ "", "   " }, "group");

        const auto status = queue.getStatus();
        EXPECT_FALSE (status.busy);
        EXPECT_EQ (status.run, 0u);
        EXPECT_EQ (status.revision, 0u);
        // A limit of 0 leaves no time to wait, so the queue must already be idle when asked.
        EXPECT_TRUE (queue.waitUntilIdle (0));
    }

    // Neither the start nor the blank request made a Library; the stop's requeue does not either.
    EXPECT_FALSE (database.exists());

    // The second part starts on a Library that exists and has an analysed track but no jobs. That
    // must not count as a run either.
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { KeywiseTest::makeAnalyzedTestTrack (folder.path ("a.wav"), 120.0) }, {}).succeeded());
    KeywiseScanQueue queue (makeOptions (&waitForCancel));
    EXPECT_EQ (queue.getStatus().run, 0u);
    EXPECT_EQ (queue.getStatus().revision, 0u);
}

TEST_F (KeywiseScanQueueTest, DiscoveryWritesItsJobsInChunksOf256AndFinishesTheRequest)
{
    // The hook asks the queue for its status, but the options holding the hook exist before the
    // queue does. The pointer closes that gap: it is set before the enqueue that makes the hook
    // run, and it is atomic because another thread reads it.
    std::atomic<KeywiseScanQueue*> observed { nullptr };
    // Filled on the queue's discovery thread and read here only once the discovery has finished,
    // so it needs no lock.
    std::vector<int32_t> totalsSeen;

    auto options = makeOptions (&waitForCancel);
    options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
        for (const auto& file : makeFiles (folder.folder, 600))
        {
            scan.onFileFound (file.getFullPathName());
            totalsSeen.push_back (observed.load()->getStatus().total);
        }

        return true;
    };

    KeywiseScanQueue queue (std::move (options));
    observed = &queue;
    queue.enqueue ({ folder.folder.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));

    ASSERT_EQ (totalsSeen.size(), 600u);
    // Entry i is the total after i + 1 files. After 255 files nothing is written, and the 256th
    // writes the first chunk, so entry 255 reads 256. The same step comes at 512, entry 511. The
    // last 88 files are still waiting at entry 599 and are written when the hook returns, which
    // makes 600.
    EXPECT_EQ (totalsSeen[254], 0);
    EXPECT_EQ (totalsSeen[255], 256);
    EXPECT_EQ (totalsSeen[510], 256);
    EXPECT_EQ (totalsSeen[511], 512);
    EXPECT_EQ (totalsSeen[599], 512);
    EXPECT_EQ (queue.getStatus().total, 600);
    EXPECT_EQ (value ("select count(*) from scan_jobs"), "600");
    EXPECT_EQ (value ("select count(*) from scan_request_paths"), "0");
    queue.cancelAll();
}

TEST_F (KeywiseScanQueueTest, AnEnqueueWhileAnotherProgramHoldsTheLibraryReturnsAtOnceAndIsStoredAfterwards)
{
    const auto track = folder.folder.getChildFile ("track.wav");
    // No discovery hook is set here, so the path has to lead to a real file.
    track.replaceWithText ("track");
    KeywiseScanQueue queue (makeOptions ([] (const juce::File& file, const KeywiseDetector::Options&) {
        return KeywiseTest::makeFixedTestTrackResult (file);
    }));

    {
        // Another program's write holds the Library, as a long scan or script would.
        KeywiseLibraryTestDatabase holder (database);
        // "begin immediate" takes the write lock without writing anything. Write-ahead mode is set
        // first, because in it others can still read while the lock is held.
        ASSERT_TRUE (holder.execute ("pragma journal_mode=wal; begin immediate")) << holder.lastError;

        queue.enqueue ({ track.getFullPathName() }, {});

        // Back at once (the lock is still held here), with the request waiting to be stored.
        const auto waiting = queue.getStatus();
        // The lock is held, so these flags cannot come from a stored request: enqueue itself must
        // have set them before it returned.
        EXPECT_TRUE (waiting.busy);
        EXPECT_TRUE (waiting.discovering);
        EXPECT_EQ (waiting.error, "");
        ASSERT_TRUE (holder.execute ("rollback")) << holder.lastError;
    }

    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    EXPECT_EQ (queue.getStatus().error, "");
    EXPECT_EQ (queue.getStatus().completed, 1);
    EXPECT_EQ (value ("select count(*) from tracks"), "1");
}

TEST_F (KeywiseScanQueueTest, ACancelAllWhileAnotherProgramHoldsTheLibraryReturnsAtOnceAndIsStoredBeforeTheNextRequest)
{
    const auto stopped = folder.folder.getChildFile ("stopped.wav");
    const auto next = folder.folder.getChildFile ("next.wav");
    stopped.replaceWithText ("stopped");
    next.replaceWithText ("next");
    // The hook treats the files differently: stopped.wav never finishes by itself, so there is a
    // running job to cancel, while next.wav completes at once.
    KeywiseScanQueue queue (makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options& detector) {
        return file == stopped ? waitForCancel (file, detector) : KeywiseTest::makeFixedTestTrackResult (file);
    }));
    queue.enqueue ({ stopped.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));
    // Waits until a worker has the job, so that the cancel meets a running analysis and not merely
    // a queued row.
    keywiseWaitUntil ([&] { return queue.getStatus().analyzing == 1; });
    ASSERT_EQ (value ("select count(*) from scan_jobs"), "1");

    {
        // Another program's write holds the Library, as a long scan or script would.
        KeywiseLibraryTestDatabase holder (database);
        ASSERT_TRUE (holder.execute ("pragma journal_mode=wal; begin immediate")) << holder.lastError;

        queue.cancelAll();
        queue.enqueue ({ next.getFullPathName() }, {});

        // Back at once (the lock is still held here): nothing is undone yet, and the queue is busy
        // until it is.
        const auto waiting = queue.getStatus();
        EXPECT_TRUE (waiting.busy);
        EXPECT_EQ (waiting.error, "");
        // The status counts the cancel at once while the job's row is still there, as the next
        // line shows: the counters follow the call, the tables follow once the lock is free.
        EXPECT_EQ (waiting.cancelled, 1);
        EXPECT_EQ (value ("select count(*) from scan_jobs"), "1");
        ASSERT_TRUE (holder.execute ("rollback")) << holder.lastError;
    }

    // The cancel is undone first, so the request that followed it survives it.
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    EXPECT_EQ (queue.getStatus().error, "");
    EXPECT_EQ (queue.getStatus().completed, 1);
    // The placeholder of stopped.wav is gone and next.wav has its result. Had the cancel been
    // stored after the new request, it would have removed that one as well.
    EXPECT_EQ (rows ("select file_name, status from tracks"), testRows ({ "next.wav|ok" }));

    for (const auto* table : { "scan_jobs", "scan_requests" })
        EXPECT_EQ (value (juce::String ("select count(*) from ") + table), "0") << table;
}

TEST_F (KeywiseScanQueueTest, BesideAToolScanHoldingTheLibraryTheQueueWaitsOffTheCallersThreadAndStoresItsWorkAfterwards)
{
    // Each file stands for one kind of waiting work: the first is analysed and later removed, the
    // second is cancelled while it is being analysed, and the third is enqueued after the cancel.
    const auto removed = folder.folder.getChildFile ("removed.wav");
    const auto stopped = folder.folder.getChildFile ("stopped.wav");
    const auto added = folder.folder.getChildFile ("added.wav");

    for (const auto& file : { removed, stopped, added })
        file.replaceWithText (file.getFileName());

    KeywiseScanQueue queue (makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options& detector) {
        return file == stopped ? waitForCancel (file, detector) : KeywiseTest::makeFixedTestTrackResult (file);
    }));
    queue.enqueue ({ removed.getFullPathName() }, {});
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    queue.enqueue ({ stopped.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));
    keywiseWaitUntil ([&] { return queue.getStatus().analyzing == 1; });
    // One analysed row for removed.wav and one placeholder for stopped.wav.
    ASSERT_EQ (value ("select count(*) from tracks"), "2");

    const auto batch = folder.folder.getChildFile ("batch");
    batch.createDirectory();
    const int batchSize = 300;

    for (int i = 0; i < batchSize; ++i)
        batch.getChildFile ("tone-" + juce::String (i).paddedLeft ('0', 3) + ".wav").replaceWithData (KeywiseClaimingAudio::makeWav (1, 16, 4410, 8864).getData(), 8864);

    juce::StringPairArray environment;
    // Whatever the tool keeps in the user's data directory lands in the test folder and not in the
    // real one.
    environment.set ("XDG_DATA_HOME", folder.folder.getChildFile ("data").getFullPathName());
    // The tool scans only the batch folder but writes to the same Library as the queue, which
    // makes the two compete for its write lock.
    KeywiseChildProcess tool ({ KeywiseChildProcess::getApplicationPath(), "--keywise-scan", "--keywise-scan-db=" + database.getFullPathName(),
                                "--keywise-scan-path=" + batch.getFullPathName(), "--keywise-scan-threads=2" },
                              environment, { "DISPLAY", "WAYLAND_DISPLAY" }, folder.folder);

    // Catch the tool holding the Library's write lock (its check before the batch or its one write
    // at the end) and stop it there, so that it holds the lock for as long as this test needs.
    KeywiseLibraryTestDatabase probe (database);
    // Without a timeout a probe fails at once when the lock is taken. A waiting probe would return
    // only after the tool had let go, and so would never see it holding the lock.
    ASSERT_TRUE (probe.execute ("pragma busy_timeout=0")) << probe.lastError;
    // Tries to take the write lock itself. If that works, nobody else had it: the rollback gives
    // it back at once, and its success turns into false. If it fails, only an error that speaks of
    // a locked or busy database counts as held.
    const auto toolHoldsTheLibrary = [&] {
        if (probe.execute ("begin immediate"))
            return ! probe.execute ("rollback");

        return probe.lastError.containsIgnoreCase ("locked") || probe.lastError.containsIgnoreCase ("busy");
    };
    bool caught = false;

    while (! caught && ! tool.hasEnded())
    {
        if (! toolHoldsTheLibrary())
        {
            // A probe that takes the lock makes the tool's own write wait: leave it room.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
            continue;
        }

        ::kill (tool.getProcessId(), SIGSTOP);
        // The tool may have released the lock between the probe and the signal, so it is probed
        // again once the tool stands still. If the lock is free, the tool is allowed to go on and
        // the search continues.
        caught = toolHoldsTheLibrary();

        if (! caught)
            ::kill (tool.getProcessId(), SIGCONT);
    }

    ASSERT_TRUE (caught) << "the tool ended before it was seen holding the Library: " << tool.wait (0).describe();

    // The message thread's calls come back while the tool still holds the Library, and store nothing
    // yet. A removal runs on the Library operations' thread and waits there for the lock.
    queue.cancelAll();
    queue.enqueue ({ added.getFullPathName() }, {});
    EXPECT_FALSE (tool.hasEnded());
    EXPECT_TRUE (toolHoldsTheLibrary());
    // Still the job of stopped.wav: the cancel has not been stored, and neither has a job for
    // added.wav.
    EXPECT_EQ (value ("select count(*) from scan_jobs"), "1");
    KeywiseLibrary::WriteResult removal;
    // The removal blocks until the lock is free, and the lock is freed only by the signal below.
    // Called directly here, it would wait for something this thread has yet to do.
    std::thread operation ([&] { removal = queue.removeTracks ({ removed.getFullPathName() }); });

    ::kill (tool.getProcessId(), SIGCONT);
    const auto run = tool.wait (keywiseWaitLimitMs);
    // The join comes before the result is read, since the other thread writes it.
    operation.join();
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));

    EXPECT_EQ (queue.getStatus().error, "");
    EXPECT_TRUE (removal.succeeded()) << removal.error;
    EXPECT_EQ (removal.count, 1);
    // Of the queue's own three files only added.wav is left: the first was removed, and the
    // placeholder of the second went with its cancelled job.
    EXPECT_EQ (rows ("select file_name, status from tracks where parent_path<>'" + batch.getFullPathName() + "'"),
               testRows ({ "added.wav|ok" }));
    // All 300 files of the tool are stored, so the cancel and the removal that ran around its
    // write took none of them away.
    EXPECT_EQ (value ("select count(*) from tracks where parent_path='" + batch.getFullPathName() + "'"), juce::String (batchSize));

    for (const auto* table : { "scan_jobs", "scan_requests" })
        EXPECT_EQ (value (juce::String ("select count(*) from ") + table), "0") << table;
}

TEST_F (KeywiseScanQueueTest, AWaitingFileEnqueuedAgainKeepsItsJobAndMovesWithAGroup)
{
    KeywiseLibrary::Group group;
    group.id = "crate";
    group.name = "Crate";
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { group }).succeeded());
    const auto busy = folder.folder.getChildFile ("busy.wav");
    const auto waiting = folder.folder.getChildFile ("waiting.wav");
    busy.replaceWithText ("busy");
    waiting.replaceWithText ("waiting");

    // The single worker is held by the first file, so the second keeps a job that is still queued
    // throughout the test.
    KeywiseScanQueue queue (makeOptions (&waitForCancel));
    queue.enqueue ({ busy.getFullPathName(), waiting.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));

    queue.enqueue ({ waiting.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));
    // Enqueuing the file again without a group adds neither a second job nor a second track.
    EXPECT_EQ (rows ("select count(*), count(distinct path) from scan_jobs"), testRows ({ "2|2" }));
    EXPECT_EQ (value ("select count(*) from tracks"), "2");
    const auto before = queue.getStatus().revision;

    queue.enqueue ({ waiting.getFullPathName() }, group.id);
    ASSERT_TRUE (waitForDiscovery (queue));
    EXPECT_EQ (rows ("select path, group_id from scan_jobs order by id"),
               testRows ({ busy.getFullPathName() + "|NULL", waiting.getFullPathName() + "|crate" }));
    EXPECT_EQ (rows ("select path, group_id from track_group_membership"), testRows ({ waiting.getFullPathName() + "|crate" }));
    // The move adds no job, so the total stays at 2 and only the revision tells an observer that
    // something has changed.
    EXPECT_GT (queue.getStatus().revision, before);
    EXPECT_EQ (queue.getStatus().total, 2);
    queue.cancelAll();
}

TEST_F (KeywiseScanQueueTest, CancelAllDuringDiscoveryUndoesEverythingAndALaterEnqueueRuns)
{
    // Switches both hooks from blocking to finishing behaviour. It is atomic because the queue's
    // threads read it while the test changes it.
    std::atomic<bool> firstRun { true };
    auto options = makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options& detector) {
        return firstRun ? waitForCancel (file, detector) : KeywiseTest::makeFixedTestTrackResult (file);
    });
    options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
        if (! firstRun)
        {
            // Numbers from 1000 on cannot be confused with the first run's files, so any row left
            // over from that run would stand out.
            for (const auto& file : makeFiles (folder.folder, 3, 1000))
                scan.onFileFound (file.getFullPathName());

            return true;
        }

        // Of the 300 files 256 are written as one chunk and 44 are still held back, so the cancel
        // falls into a discovery that is only partly stored.
        return reportThenWaitForCancel (makeFiles (folder.folder, 300), scan);
    };

    KeywiseScanQueue queue (std::move (options));
    queue.enqueue ({ folder.folder.getFullPathName() }, {});

    keywiseWaitUntil ([&] { return queue.getStatus().total == 256 && queue.getStatus().analyzing == 1; });

    ASSERT_EQ (queue.getStatus().total, 256);
    queue.cancelAll();
    firstRun = false;
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));

    auto status = queue.getStatus();
    // The 44 files that were never written count neither in the total nor as cancelled. The one
    // under analysis does count as cancelled.
    EXPECT_EQ (status.total, 256);
    EXPECT_EQ (status.cancelled, 256);
    EXPECT_EQ (status.completed, 0);

    for (const auto* table : { "tracks", "scan_jobs", "scan_requests", "scan_request_files" })
        EXPECT_EQ (value (juce::String ("select count(*) from ") + table), "0") << table;

    queue.enqueue ({ folder.folder.getFullPathName() }, {});
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    status = queue.getStatus();
    // The counters begin anew with the new run; carried over, the total would be 259.
    EXPECT_EQ (status.total, 3);
    EXPECT_EQ (status.completed, 3);
    EXPECT_EQ (status.cancelled, 0);
    EXPECT_EQ (rows ("select status, count(*) from tracks group by status"), testRows ({ "ok|3" }));
}

TEST_F (KeywiseScanQueueTest, ARestartAnalysesTheRemainingJobsInIdOrderAndFinishesTheRequest)
{
    // Both queues report exactly these paths, which lets the second one recognise the files
    // already recorded for the request.
    const auto files = makeFiles (folder.folder, 300);

    {
        // The inner scope ends the first queue in mid-work: one job is being analysed, 255 are
        // waiting, and the discovery has not completed.
        auto options = makeOptions (&waitForCancel);
        options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
            return reportThenWaitForCancel (files, scan);
        };

        KeywiseScanQueue queue (std::move (options));
        queue.enqueue ({ folder.folder.getFullPathName() }, {});

        keywiseWaitUntil ([&] { return queue.getStatus().analyzing != 0; });

        ASSERT_EQ (queue.getStatus().analyzing, 1);
    }

    // The smallest and largest state are both "Queued", so every job has it, including the one
    // that was being analysed when the queue stopped.
    EXPECT_EQ (rows ("select count(*), min(state), max(state) from scan_jobs"), testRows ({ "256|Queued|Queued" }));
    EXPECT_EQ (value ("select count(*) from scan_request_files"), "256");

    std::mutex lock;
    juce::StringArray analysed;
    std::atomic<bool> discoveryChecked { false };
    auto options = makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options& detector) {
        // Holds the worker until the table has been counted. A job finished earlier would have
        // left the table, and the count of 300 below would fail. Asking for the cancel as well
        // lets the queue stop if the test ends early.
        keywiseWaitUntil ([&] { return discoveryChecked.load() || detector.cancel(); }, 1);

        const std::lock_guard<std::mutex> guard (lock);
        analysed.add (file.getFileName());
        return KeywiseTest::makeFixedTestTrackResult (file);
    });
    options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
        for (const auto& file : files)
            scan.onFileFound (file.getFullPathName());

        return true;
    };

    KeywiseScanQueue queue (std::move (options));
    // The stored work starts a run as soon as the queue is built, without an enqueue.
    EXPECT_EQ (queue.getStatus().run, 1u);

    // The request is discovered again and finished: its 256 recorded files get no second job, the
    // other 44 a job each.
    ASSERT_TRUE (waitForDiscovery (queue));
    // The highest id of 300 says more than the count: the 256 known files used up no ids, and the
    // other 44 got 257 to 300.
    EXPECT_EQ (rows ("select count(*), count(distinct path_key), max(id) from scan_jobs"), testRows ({ "300|300|300" }));
    discoveryChecked = true;

    // The first jobs are analysed in id order, which is the order of discovery; the rest need not
    // wait for the check.
    keywiseWaitUntil ([&] { return queue.getStatus().completed >= 20; });

    // Twenty jobs are enough to judge the order, so the rest are cancelled instead of waited for.
    queue.cancelAll();
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    const std::lock_guard<std::mutex> guard (lock);
    ASSERT_GE (analysed.size(), 20);

    // With one worker the names are added in the order of analysis, so each must match the file at
    // the same place in the discovery.
    for (int i = 0; i < analysed.size(); ++i)
        EXPECT_EQ (analysed[i], files[i].getFileName()) << i;
}

// The two names differ only in the case of one letter, so a comparison that ignored case would
// cancel both jobs.
TEST_F (KeywiseScanQueueTest, RemovingATrackCancelsOnlyTheJobOfItsExactPath)
{
    const auto upper = folder.folder.getChildFile ("Track.wav");
    const auto lower = folder.folder.getChildFile ("track.wav");
    upper.replaceWithText ("upper");
    lower.replaceWithText ("lower");

    std::atomic<bool> holding { true };
    KeywiseScanQueue queue (makeOptions ([&] (const juce::File& file, const KeywiseDetector::Options& detector) {
        while (holding && ! detector.cancel())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // The loop ends for one of two reasons, so the hook asks again which it was: a cancelled
        // job returns a cancelled result, a released one a normal analysis.
        return detector.cancel() ? KeywiseTest::makeCanceledTestTrackResult (file) : KeywiseTest::makeFixedTestTrackResult (file);
    }));
    queue.enqueue ({ upper.getFullPathName(), lower.getFullPathName() }, {});
    ASSERT_TRUE (waitForDiscovery (queue));

    // Both jobs are still open here, because the only worker waits in the hook. The removal
    // therefore has to deal with a job and not just with a finished track.
    const auto removed = queue.removeTracks ({ lower.getFullPathName() });
    EXPECT_TRUE (removed.succeeded()) << removed.error;
    EXPECT_EQ (removed.count, 1);
    EXPECT_EQ (queue.getStatus().cancelled, 1);
    // Empty paths match no track and cancel nothing.
    EXPECT_EQ (queue.removeTracks ({ "", "" }).count, 0);

    holding = false;
    ASSERT_TRUE (queue.waitUntilIdle (keywiseWaitLimitMs));
    // The upper-case file was neither cancelled nor removed and finishes normally once it is
    // released.
    EXPECT_EQ (rows ("select file_name, status from tracks"), testRows ({ "Track.wav|ok" }));
    EXPECT_EQ (queue.getStatus().completed, 1);
}
