// The scan-queue checks: rows that appear at once and follow the analysis, re-imports into other
// groups, removal mid-analysis, batched discovery of a large folder, cancellation of a real
// detector run, and a queue shut down at any moment that resumes with nothing lost or repeated.

#include "KeywiseTest.h"

#include "KeywiseLibrary.h"
#include "KeywisePathKeys.h"
#include "KeywiseScanQueue.h"
#include "KeywiseTrackRecordBuilders.h"
#include "PluginPathText.h"
#include "PluginTests.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// The names of this JSON object's properties are the paths of real audio files; the checks here
// use the names and leave the values alone.
const juce::String re3FixturePath ("test/keywise-dj/re3-unit.json");

// Reads the Library straight from its database file, so it works while a queue is running and also
// when none is. The result is a snapshot and does not follow later changes.
KeywiseLibrary::TrackQueryResult queryDatabase (const juce::File& database, const juce::String& searchText = {})
{
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    options.searchText = searchText;
    return KeywiseLibrary::queryTracks (options);
}

// Compares the full path text exactly. The pointer leads into the result's own tracks and is good
// only as long as that result is neither reassigned nor destroyed.
const KeywiseTrackRecord* findRow (const KeywiseLibrary::TrackQueryResult& result, const juce::File& file)
{
    for (const auto& track : result.tracks)
        if (track.path == file.getFullPathName())
            return &track;

    return nullptr;
}

// One worker makes the order predictable: while a hook holds one file, the others have to stay
// queued, which is what the checks below count on.
KeywiseScanQueue::Options makeQueueOptions (const juce::File& database)
{
    KeywiseScanQueue::Options options;
    options.databaseFile = database;
    options.workerCount = 1;
    return options;
}

// Writes text, not audio, under whatever name is given. Such files do for discovery and hashing,
// but a key and BPM for them can only come from a hook with a fixed result. The line ending is
// given explicitly, so the bytes do not depend on the platform.
bool writePlaceholder (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text + "\n", false, false, "\r\n");
}

void sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

// Waits, checking every millisecond, until the check answers true.
void waitUntilCancelled (const std::function<bool()>& isCancelled)
{
    // An empty function counts as not cancelled, and the loop has no time limit, so it ends only
    // if the queue supplies a cancellation check and that check turns true.
    while (isCancelled == nullptr || ! isCancelled())
        sleepMs (1);
}

// The caller must first make sure, through countProperties, that the fixture is an object with
// more than index properties; neither is tested here.
juce::File fixtureFile (const juce::var& fixture, int index)
{
    return KeywiseTest::getWorkingFile (fixture.getDynamicObject()->getProperties().getName (index).toString());
}

// Answers 0 for anything that is not a JSON object, so one minimum count rejects both an unusable
// fixture and one that is too short.
int countProperties (const juce::var& fixture)
{
    auto* object = fixture.getDynamicObject();
    return object != nullptr ? object->getProperties().size() : 0;
}
} // namespace

// Builds a successful result without opening the file, which lets text placeholders pass through
// the queue as analysed tracks. Checks recognise it by its BPM of 128.0.
KeywiseScanner::TrackResult KeywiseTest::makeFixedTestTrackResult (const juce::File& file)
{
    KeywiseScanner::TrackResult result;
    result.path = pathTextOfFile (file);
    auto& detection = result.detection;
    detection = KeywiseDetectionResult();
    detection.status = KeywiseDetector::Status::ok;
    detection.sampleRate = 48000.0;
    detection.numChannels = 2;
    // 2880000 samples at 48000 per second make a track of 60 seconds.
    detection.lengthInSamples = 2880000;
    detection.keyResult = { "C ionian", "08B", "C", "ionian", 0, 100 };
    detection.tempo.bpm = 128.0;
    detection.tempo.accuracyPercent = 100;
    return result;
}

// The answer a blocking hook gives once it has been cancelled: the path and the canceled status,
// with the rest of the detection left at its defaults.
KeywiseScanner::TrackResult KeywiseTest::makeCanceledTestTrackResult (const juce::File& file)
{
    KeywiseScanner::TrackResult result;
    result.path = pathTextOfFile (file);
    result.detection = KeywiseDetectionResult();
    result.detection.status = KeywiseDetector::Status::canceled;
    return result;
}

// Holds the only worker inside the first file, and meanwhile adds a second file, requests the
// first again with a group, and removes the first. Only then is the worker let go, so whatever was
// seen before that point cannot have waited for the analysis to finish.
void KeywiseTest::runScanQueueTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);

    // The check needs two different files, one to hold in analysis and one to wait behind it. This
    // also has to come before fixtureFile, which does not test its index.
    if (countProperties (fixture) < 2)
        failCheck (re3FixturePath + " must contain at least two media results");

    const auto database = getWorkingFile ("unit-tests-keywise-scan-queue.sqlite");
    removeTestDatabase (database);
    const auto first = fixtureFile (fixture, 0);
    const auto second = fixtureFile (fixture, 1);
    expectTrue (first.existsAsFile(), "expected first live queue fixture audio to exist");
    expectTrue (second.existsAsFile(), "expected second live queue fixture audio to exist");

    KeywiseLibrary::Group group;
    group.id = "queue-group";
    group.name = "Queue Group";
    const auto groups = KeywiseLibrary::saveGroups (database, { group });

    if (groups.error.isNotEmpty())
        failCheck ("live queue group setup failed: " + groups.error);

    // Declared before the queue because the hook refers to them: locals are destroyed in reverse
    // order, so the events outlast the worker even when the check ends early.
    juce::WaitableEvent started, released;
    auto options = makeQueueOptions (database);
    options.detectionHook = [&] (const juce::String& file, const KeywiseDetector::Options& detectorOptions) {
        // Only the first file is held back; the second goes straight to the real analysis.
        if (file.equalsIgnoreCase (first.getFullPathName()))
        {
            started.signal();
            // The limit keeps the worker from being blocked for good if the check fails before it
            // signals.
            released.wait (KeywiseTest::eventWaitLimitMs);
        }

        return KeywiseScanner::analyzeFile (file, detectorOptions);
    };

    auto queue = std::make_unique<KeywiseScanQueue> (std::move (options));
    queue->enqueue ({ first.getFullPathName() }, {});
    // The first file must be inside the hook before anything else is enqueued, otherwise the next
    // two requests would not meet an active analysis.
    expectTrue (started.wait (KeywiseTest::eventWaitLimitMs), "expected first live queue analysis to start in the background");

    queue->enqueue ({ second.getFullPathName() }, group.id);
    // The same file again, now with a group, while it is being analysed. The existing row is
    // expected to take the group, with no second row appearing.
    queue->enqueue ({ first.getFullPathName() }, group.id);

    KeywiseLibrary::TrackQueryResult placeholders;

    // The queue writes its rows on its own time, so the Library is polled. Two rows may be there
    // before the regrouping has reached the first one, which is why its group is part of the
    // condition. The last query stays in placeholders for the checks that follow.
    const auto placeholdersShown = [&] {
        placeholders = queryDatabase (database);
        const auto* row = findRow (placeholders, first);
        return placeholders.succeeded() && placeholders.count == 2 && row != nullptr && row->groupId == group.id;
    };

    // The answer is not used: on a timeout the checks below run against the last snapshot, and the
    // one that fails names what was missing.
    waitUntil (placeholdersShown, 10);

    if (! placeholders.succeeded())
        failCheck ("live queue placeholder query failed: " + placeholders.error);

    expectTrue (placeholders.count == 2, "expected tracks added during analysis to appear in the library immediately");
    const auto* active = findRow (placeholders, first);
    // The null test comes first because the following checks read through this pointer; the same
    // holds for waiting and analysed below.
    expectTrue (active != nullptr && active->status == "Analyzing", "expected active analysis status to be persisted immediately");
    expectTrue (active->groupId == group.id, "expected reimporting an active track to update its selected library group");
    const auto* waiting = findRow (placeholders, second);
    expectTrue (waiting != nullptr && waiting->status == "Queued", "expected newly added work to remain visibly queued");
    // The worker is still held in the first file, so a hash, key or BPM on the second could only
    // come from work done at enqueue time.
    expectTrue (waiting->contentHash.isEmpty() && waiting->key.isEmpty() && waiting->bpm == 0.0,
                "expected queued files not to be hashed or analyzed before a worker starts them");
    expectTrue (waiting->groupId == group.id && waiting->groupName == group.name,
                "expected a queued track to retain its selected library group");

    // The hook has not been released, so the removal has to return while the detector is still
    // busy with this very file.
    const auto removal = queue->removeTracks ({ first.getFullPathName() });

    if (! removal.succeeded())
        failCheck ("live queue active removal failed: " + removal.error);

    // Queried before the release, so the row's absence cannot be the result of the analysis having
    // ended.
    const auto afterRemoval = queryDatabase (database);

    if (! afterRemoval.succeeded())
        failCheck ("live queue removal query failed: " + afterRemoval.error);

    expectTrue (afterRemoval.count == 1 && findRow (afterRemoval, first) == nullptr,
                "expected an in-progress track to disappear without waiting for analysis");

    // The worker now completes a real analysis of a file whose row is gone, and then takes the
    // second file.
    released.signal();
    expectTrue (queue->waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected live queue analysis to finish");

    const auto completed = queryDatabase (database);

    if (! completed.succeeded())
        failCheck ("live queue completion query failed: " + completed.error);

    // The single row is the second file's. A count of 2 would mean that the late result had put
    // the removed track back.
    expectTrue (completed.count == 1, "expected removed in-progress work not to reappear after its detector finishes");
    const auto* analysed = findRow (completed, second);
    expectTrue (analysed != nullptr && analysed->status == "ok", "expected queued status to update to final analysis status");
    expectTrue (analysed->contentHash.length() == 64 && analysed->keycode.isNotEmpty() && analysed->bpm > 0.0,
                "expected final content identity, key, and BPM metadata to replace the queued placeholder");
    expectTrue (analysed->groupId == group.id, "expected completed analysis to preserve the queued library group");

    const auto status = queue->getStatus();
    // The second file is the one completed and the removed first file the one cancelled; asking
    // for the first file twice must not count it twice.
    expectTrue (status.completed == 1, "expected one completed live queue track");
    expectTrue (status.cancelled == 1, "expected one canceled live queue track");

    // The queue goes first, so that it no longer works on the database when the file is deleted.
    queue.reset();
    removeTestDatabase (database);
}

// Imports the same folder's files three times, each time into another group, and follows two
// things: the rows, which must stay at one per file and move to the newest group, and the running
// total of detector calls, which goes 1, 3, 5.
void KeywiseTest::runScanQueueExistingGroupTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-existing-import-groups.sqlite");
    const auto input = getWorkingFile ("unit-tests-keywise-existing-import-groups");
    removeTestDatabase (database);
    input.deleteRecursively();
    expectTrue (input.createDirectory().wasOk(), "expected existing-import input directory to be created");

    const auto existing = input.getChildFile ("existing.wav");
    expectTrue (writePlaceholder (existing, "Keywise DJ existing import placeholder"),
                "expected existing-import audio placeholder to be created");
    expectTrue (writePlaceholder (input.getChildFile ("new.wav"), "Keywise DJ new import placeholder"),
                "expected new-import audio placeholder to be created");

    // One group for each import, so a row left in an earlier group can be told from one that was
    // moved.
    std::vector<KeywiseLibrary::Group> groups (3);
    const char* const groupIds[] = { "existing-initial-group", "existing-mixed-group", "existing-final-group" };
    const char* const groupNames[] = { "Existing Initial", "Existing Mixed", "Existing Final" };

    for (int i = 0; i < 3; ++i)
    {
        groups[(size_t) i].id = groupIds[i];
        groups[(size_t) i].name = groupNames[i];
        groups[(size_t) i].sortOrder = i;
    }
    const auto saved = KeywiseLibrary::saveGroups (database, groups);

    if (saved.error.isNotEmpty())
        failCheck ("existing-import group setup failed: " + saved.error);

    // Raised on the queue's worker and read by the check's thread, hence atomic. It runs on across
    // all three imports.
    std::atomic<int> calls { 0 };

    // Each import gets a queue of its own, so its completed count covers that import alone and
    // only the database links one import to the next. The status is read before the queue is
    // destroyed on return.
    const auto import = [&] (const juce::StringArray& paths, const juce::String& groupId) {
        auto options = makeQueueOptions (database);
        options.detectionHook = [&] (const juce::File& file, const KeywiseDetector::Options&) {
            ++calls;
            return makeFixedTestTrackResult (file);
        };

        KeywiseScanQueue queue (std::move (options));
        queue.enqueue (paths, groupId);
        expectTrue (queue.waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected existing-import queue to become idle");
        return queue.getStatus().completed;
    };

    // An empty result also answers true, so each use stands next to a check of the row count.
    const auto everyRowIn = [&] (const KeywiseLibrary::TrackQueryResult& result, const juce::String& groupId) {
        for (const auto& track : result.tracks)
            if (track.groupId != groupId)
                return false;

        return true;
    };

    // The order of the operands matters: the import runs on the left of the && and only then is
    // calls read.
    expectTrue (import ({ existing.getFullPathName() }, groups[0].id) == 1 && calls == 1,
                "expected initial import to analyze the existing fixture once");

    // The existing file is named twice, once directly and once through its folder. With new.wav
    // that makes two unique tracks, so 2 complete and calls rises from 1 to 3; counting the
    // duplicate would give 3 and 4.
    expectTrue (import ({ existing.getFullPathName(), input.getFullPathName() }, groups[1].id) == 2 && calls == 3,
                "expected a mixed existing and new import to analyze each unique track");
    const auto mixed = queryDatabase (database);
    expectTrue (mixed.succeeded() && mixed.count == 2, "expected a mixed existing and new import not to duplicate library rows");
    expectTrue (everyRowIn (mixed, groups[1].id), "expected a mixed existing and new import to apply its selected group to every track");

    // Both files are known by now but are still analysed again, taking calls from 3 to 5.
    expectTrue (import ({ input.getFullPathName() }, groups[2].id) == 2 && calls == 5,
                "expected an all-existing folder import to rescan both tracks");
    const auto final = queryDatabase (database);
    expectTrue (final.succeeded() && final.count == 2, "expected an all-existing folder import not to duplicate library rows");
    expectTrue (everyRowIn (final, groups[2].id), "expected an all-existing folder import to replace the group for every track");

    input.deleteRecursively();
    removeTestDatabase (database);
}

// Enqueues one folder of 512 files and holds the worker in the first one it starts, so that the
// full queue can be looked at in peace. Findings are only collected along the way; they are judged
// after the queue has stopped and the files are gone, so a failed finding leaves nothing behind.
void KeywiseTest::runScanQueueBatchDiscoveryTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-batched-queue.sqlite");
    const auto input = getWorkingFile ("unit-tests-keywise-batched-queue");
    removeTestDatabase (database);
    input.deleteRecursively();
    expectTrue (input.createDirectory().wasOk(), "expected batched queue input directory to be created");

    // The numbers are padded to four digits and run from 0000 to 0511, so the last name can be
    // searched for below without matching another.
    for (int i = 0; i < 512; ++i)
        expectTrue (writePlaceholder (input.getChildFile ("bulk-track-" + juce::String (i).paddedLeft ('0', 4) + ".wav"),
                                      "Keywise DJ batched queue placeholder"),
                    "expected batched queue input file to be created");

    juce::WaitableEvent started, released;
    auto options = makeQueueOptions (database);
    // Whichever file the worker takes first is held here, which keeps the other 511 from being
    // started.
    options.detectionHook = [&] (const juce::String& file, const KeywiseDetector::Options& detectorOptions) {
        started.signal();
        released.wait (KeywiseTest::eventWaitLimitMs);
        return KeywiseScanner::analyzeFile (file, detectorOptions);
    };

    auto queue = std::make_unique<KeywiseScanQueue> (std::move (options));
    // The queue's revision rises with each change it makes to the Library: counted, not timed, so
    // that a loaded machine cannot fail the check.
    const auto revisionBefore = queue->getStatus().revision;
    queue->enqueue ({ input.getFullPathName() }, {});
    // Kept for later instead of being checked here, so that the cleanup is reached whatever the
    // answer.
    const bool analysisStarted = started.wait (KeywiseTest::eventWaitLimitMs);

    KeywiseScanQueue::Status status;

    // Each poll replaces status, and the copy left at the end is the one judged below. It is taken
    // before the cancellation, so its revision does not include the changes made by cancelling.
    const auto allQueued = [&] {
        status = queue->getStatus();
        return status.total == 512;
    };

    waitUntil (allQueued, 10);

    KeywiseLibrary::TrackQueryResult rows;
    // The queue's own count is not proof that the rows can be read, so the database is polled
    // separately.
    const auto allQueryable = [&] {
        rows = queryDatabase (database);
        return rows.succeeded() && rows.count == 512;
    };

    waitUntil (allQueryable, 10);

    // Counted in the last snapshot, while the worker is still held: the one file it has begun may
    // carry a hash, the 511 waiting ones may not.
    int hashed = 0;

    for (const auto& track : rows.tracks)
        if (track.contentHash.isNotEmpty())
            ++hashed;

    // Read just before the search. The worker cannot get on until it is released, so the search
    // does run against a busy queue.
    const bool busyDuringSearch = queue->getStatus().busy;
    const auto search = queryDatabase (database, "bulk-track-0511.wav");

    // Cancelled before the release: the other way round, the worker could finish its file and
    // start on the next before the cancellation arrived.
    queue->cancelAll();
    released.signal();
    const bool becameIdle = queue->waitUntilIdle (KeywiseTest::eventWaitLimitMs);

    // The queue is stopped before its input folder and its database are deleted.
    queue.reset();
    input.deleteRecursively();
    removeTestDatabase (database);

    expectTrue (analysisStarted, "expected batched queue analysis to start");
    expectTrue (status.total == 512, "expected every supported file to enter the queue in bounded batches");
    // While the worker is held nothing can finish, so queued and analyzing together have to
    // account for the whole 512.
    expectTrue (status.queued + status.analyzing == 512, "expected every discovered file to remain represented in the active queue");
    expectTrue (rows.succeeded() && rows.count == 512, "expected batched pending tracks to become queryable");
    expectTrue (hashed == 1, "expected only the active worker's file to be hashed before analysis continues");
    // One transaction per file would raise the revision by at least 512; anything below that shows
    // that files were written together.
    expectTrue (status.revision - revisionBefore < 512, "expected queue discovery not to perform one database transaction per file");
    expectTrue (busyDuringSearch, "expected the analysis queue to remain busy during the library search");
    expectTrue (search.succeeded() && search.count == 1, "expected library search to remain available while the analysis queue is busy");
    expectTrue (becameIdle, "expected the canceled batched queue to become idle");
}

// Cancels while the worker is inside its only file and then looks at the outcome from three sides:
// how the detector ended, what the queue counted, and whether the pending row is gone.
void KeywiseTest::runScanQueueActiveCancellationTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);

    if (countProperties (fixture) < 1)
        failCheck (re3FixturePath + " must contain at least one media result");

    const auto database = getWorkingFile ("unit-tests-keywise-active-queue-cancel.sqlite");
    removeTestDatabase (database);
    const auto file = fixtureFile (fixture, 0);
    expectTrue (file.existsAsFile(), "expected active queue cancellation fixture audio to exist");

    // The real detector runs once the cancellation has reached the options the queue handed over,
    // however late the check's thread comes to cancel: a detector that ends "canceled" did not
    // analyse the full track, which no timing could tell on a loaded machine.
    juce::WaitableEvent started;
    // Written on the worker's thread and read by the check's, hence atomic. The hook sets it
    // before returning, so it holds the answer once the queue is idle.
    std::atomic<bool> detectorCanceled { false };
    auto options = makeQueueOptions (database);
    options.detectionHook = [&] (const juce::String& audio, const KeywiseDetector::Options& detectorOptions) {
        started.signal();
        // The function is tested for being empty before it is called, and polled every millisecond
        // until the cancellation arrives.
        waitUntil ([&] { return detectorOptions.cancel != nullptr && detectorOptions.cancel(); }, 1);
        auto result = KeywiseScanner::analyzeFile (audio, detectorOptions);
        detectorCanceled = result.detection.status == 1;
        return result;
    };

    auto queue = std::make_unique<KeywiseScanQueue> (std::move (options));
    queue->enqueue ({ file.getFullPathName() }, {});
    // Cancelling any earlier could catch the job while it was still queued, and the detector would
    // never see it.
    expectTrue (started.wait (KeywiseTest::eventWaitLimitMs), "expected active queue detector work to start");

    queue->cancelAll();
    expectTrue (queue->waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected active detector cancellation to let the queue become idle");
    expectTrue (detectorCanceled.load(), "expected canceling the queue not to wait for full-track analysis");

    const auto status = queue->getStatus();
    // The detector did return a result, but a cancelled one: it has to appear under cancelled and
    // not under completed.
    expectTrue (status.completed == 0, "expected canceled active analysis not to count as completed");
    expectTrue (status.cancelled == 1, "expected canceled active analysis to be counted once");

    queue.reset();
    const auto rows = queryDatabase (database);
    // The file had no row before this import, so there is nothing to go back to and the row must
    // vanish. A cancelled rescan, in the persistence check below, has to keep its row instead.
    expectTrue (rows.succeeded() && rows.tracks.empty(), "expected active cancellation to remove the pending library row");
    removeTestDatabase (database);
}

// Runs a chain of queues on one database, each continuing from what the last one left. Leaving a
// block destroys its queue and plays the part of a shutdown, which must keep unfinished work;
// cancelAll is the deliberate stop, which must drop it. Between the blocks the database is read
// directly, with no queue running.
void KeywiseTest::runScanQueuePersistenceTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-durable-queue.sqlite");
    const auto input = getWorkingFile ("unit-tests-keywise-durable-queue");
    removeTestDatabase (database);
    input.deleteRecursively();
    expectTrue (input.createDirectory().wasOk(), "expected durable queue input directory to be created");

    const auto first = input.getChildFile ("durable-first.wav");
    const auto second = input.getChildFile ("durable-second.wav");
    const auto third = input.getChildFile ("durable-third.wav");
    // All three files get the same text and so the same content hash. They exist side by side, so
    // the Library must still keep them as three tracks.
    const juce::String placeholderText ("Keywise DJ durable queue placeholder");
    expectTrue (writePlaceholder (first, placeholderText), "expected first durable queue file to be created");
    expectTrue (writePlaceholder (second, placeholderText), "expected second durable queue file to be created");
    expectTrue (writePlaceholder (third, placeholderText), "expected third durable queue file to be created");

    // One event for each phase, so a signal left over from an earlier phase cannot pass for a
    // later one.
    juce::WaitableEvent discoveryStarted, announced, analysisStarted, rescanStarted;

    // Makes a hook that reports its start and then stays in the file until the queue cancels it.
    // The hook keeps a reference to the event, which must therefore outlive the queue that uses
    // it.
    const auto blockingAnalysis = [] (juce::WaitableEvent& event) {
        return [&event] (const juce::File& file, const KeywiseDetector::Options& detectorOptions) {
            event.signal();
            waitUntilCancelled (detectorOptions.cancel);
            return makeCanceledTestTrackResult (file);
        };
    };

    // Reads the stored requests and jobs from the database. Each call comes after a queue's block
    // has closed, so it sees what was kept and not work in progress.
    const auto loadQueue = [&] { return KeywiseLibrary::loadScanQueue (database, queuedStatusText()); };

    // Phase 1: a stop during discovery keeps the request.
    {
        auto options = makeQueueOptions (database);
        // Takes the place of the folder scan and adds no file to the list, so the request cannot
        // get as far as a job. It returns false once the queue, on being destroyed, asks it to
        // stop.
        options.discoveryHook = [&] (const KeywiseScanner::Options& scan, juce::StringArray&) {
            discoveryStarted.signal();
            waitUntilCancelled (scan.isCancelled);
            return false;
        };

        KeywiseScanQueue queue (std::move (options));
        queue.enqueue ({ first.getFullPathName() }, {});
        // Without this wait the queue might be destroyed before discovery had begun, and the check
        // would cover a different moment.
        expectTrue (discoveryStarted.wait (KeywiseTest::eventWaitLimitMs), "expected durable discovery request to start");
    }

    // One request and no job: the input is remembered although no file was ever discovered for it.
    const auto afterDiscovery = loadQueue();
    expectTrue (afterDiscovery.error.isEmpty() && afterDiscovery.requests.size() == 1 && afterDiscovery.jobs.empty(),
                "expected shutdown during discovery to retain its durable input request");

    // Phase 2: part of the request completed through the Library, no queue running.
    const auto discovered = KeywiseLibrary::enqueueDiscoveredFiles (database, afterDiscovery.requests[0].id,
                                                                    { makeHashedTrackRecordForFile (first, queuedStatusText()) });
    expectTrue (discovered.error.isEmpty() && discovered.jobs.size() == 1,
                "expected a discovered file to become durable beneath its unfinished request");

    // Only the job is completed here; the request above it has not been marked as finished. This
    // is the state the next queue finds: a file already done beneath a request still open.
    const auto partial = KeywiseLibrary::storeAnalyzedTrack (
        database, discovered.jobs[0].id, makeTrackRecordFromResult (makeFixedTestTrackResult (first), juce::Time::currentTimeMillis()));

    if (! partial.succeeded())
        failCheck ("durable request partial completion failed: " + partial.error);

    // Phase 3: the restart finishes the request without analysing its file again.
    {
        // Nothing is enqueued in this block, so the queue has only what the database holds to work
        // on.
        auto options = makeQueueOptions (database);
        options.detectionHook = [&] (const juce::File& file, const KeywiseDetector::Options&) {
            announced.signal();
            return makeFixedTestTrackResult (file);
        };

        KeywiseScanQueue queue (std::move (options));
        expectTrue (queue.waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected a restored discovery request to complete");
    }

    // A limit of 0 asks without waiting. The queue is already destroyed, so no signal can arrive
    // after this answer.
    expectTrue (! announced.wait (0), "expected restored discovery to skip files already completed before shutdown");
    // The hook was never called, so the ok status is the one stored by hand in phase 2 and must
    // have survived the restart.
    const auto restored = queryDatabase (database);
    expectTrue (restored.succeeded() && restored.count == 1 && restored.tracks[0].status == "ok",
                "expected a restored discovery request to analyze its audio file");

    // Phase 4: a stop during analysis keeps the active and the queued job.
    {
        auto options = makeQueueOptions (database);
        options.detectionHook = blockingAnalysis (analysisStarted);
        KeywiseScanQueue queue (std::move (options));
        // Two files for one worker: the hook holds one and the other has to wait, which gives the
        // one active and one queued job the shutdown needs.
        queue.enqueue ({ second.getFullPathName(), third.getFullPathName() }, {});
        expectTrue (analysisStarted.wait (KeywiseTest::eventWaitLimitMs), "expected durable analysis work to start");

        const auto inFlight = [&] {
            const auto status = queue.getStatus();
            return status.total == 2 && status.analyzing == 1 && status.queued == 1;
        };

        // The event says only that some file has begun. The counts must show both jobs before the
        // block ends, or the shutdown could come too early for the second.
        expectTrue (waitUntil (inFlight, 10), "expected one active and one queued durable analysis before shutdown");
    }

    // Discovery had finished, so the request is gone and both jobs remain, the interrupted one
    // included.
    const auto afterAnalysis = loadQueue();
    expectTrue (afterAnalysis.error.isEmpty() && afterAnalysis.requests.empty() && afterAnalysis.jobs.size() == 2,
                "expected shutdown to retain active and queued analysis jobs");

    // Three rows: the first file, done since phase 2, and two that are queued. The file that was
    // being analysed must have gone back from Analyzing to Queued.
    const auto interrupted = queryDatabase (database);
    int queuedRows = 0;

    for (const auto& track : interrupted.tracks)
        if (track.status == "Queued")
            ++queuedRows;

    expectTrue (interrupted.succeeded() && interrupted.count == 3 && queuedRows == 2,
                "expected interrupted analysis rows to return to Queued");

    // Phase 5: the restart analyses the interrupted jobs.
    {
        auto options = makeQueueOptions (database);
        // Answers at once and captures nothing. As in phase 3 nothing is enqueued, so both jobs
        // have to come from the database.
        options.detectionHook = [] (const juce::File& file, const KeywiseDetector::Options&) { return makeFixedTestTrackResult (file); };
        KeywiseScanQueue queue (std::move (options));
        expectTrue (queue.waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected restored analysis jobs to complete");
    }

    const auto resumed = queryDatabase (database);
    expectTrue (resumed.succeeded() && resumed.count == 3, "expected every durable queue track to remain in the library");

    // Covers the first file too, which must have come through both restarts with its 128.0
    // unchanged.
    for (const auto& track : resumed.tracks)
        expectTrue (track.status == "ok" && std::abs (track.bpm - 128.0) < 1.0e-9,
                    "expected every restored analysis job to write its final metadata");

    // Phase 6: an explicitly cancelled rescan restores the track it had.
    {
        auto options = makeQueueOptions (database);
        // The second file already has a finished row, and the hook holds its rescan in progress,
        // so the cancellation meets a track with earlier results to lose.
        options.detectionHook = blockingAnalysis (rescanStarted);
        KeywiseScanQueue queue (std::move (options));
        queue.enqueue ({ second.getFullPathName() }, {});
        expectTrue (rescanStarted.wait (KeywiseTest::eventWaitLimitMs), "expected durable rescan to start");
        // An explicit cancellation, unlike the shutdown in phase 4. The job must not come back,
        // but the row has to return to what it was before the rescan.
        queue.cancelAll();
        expectTrue (queue.waitUntilIdle (KeywiseTest::eventWaitLimitMs), "expected explicit durable rescan cancellation to become idle");
    }

    const auto afterRescan = queryDatabase (database);
    // Points into afterRescan, which stays alive to the end of the check. It stays null if no path
    // matches, and that is tested before it is used.
    const KeywiseTrackRecord* rescanned = nullptr;

    for (const auto& track : afterRescan.tracks)
        if (samePathKey (track.path, second.getFullPathName()))
            rescanned = &track;

    expectTrue (afterRescan.succeeded() && afterRescan.count == 3 && rescanned != nullptr,
                "expected canceling a rescan to preserve its existing library row");
    // The ok status and 128.0 can only be the values from before the rescan, since the blocking
    // hook returns a canceled result without a tempo.
    expectTrue (rescanned->status == "ok" && std::abs (rescanned->bpm - 128.0) < 1.0e-9,
                "expected canceling a rescan to restore its previous status and analysis metadata");

    // The last look at the stored queue: no request or job from any phase may remain, or the next
    // start would take it up again.
    const auto emptied = loadQueue();
    expectTrue (emptied.error.isEmpty() && emptied.requests.empty() && emptied.jobs.empty(),
                "expected completed and canceled durable work to leave no queue records");

    input.deleteRecursively();
    removeTestDatabase (database);
}
