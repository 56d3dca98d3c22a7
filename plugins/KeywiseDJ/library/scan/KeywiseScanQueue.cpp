#include "KeywiseScanQueue.h"

#include "KeywisePathKeys.h"
#include "KeywiseTrackRecordBuilders.h"
#include "PluginBackgroundPriority.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{
// Discovery writes its jobs in chunks of this many files, one transaction each, and wakes the
// workers after each: analysis of a large folder starts while it is still being walked.
constexpr size_t discoveryChunkSize = 256;

std::string keyOf (const juce::String& path)
{
    return pathKeyFor (path).toStdString();
}
} // namespace

int KeywiseScanQueue::computeWorkerCount (int configuredCount, int hardwareThreads)
{
    return configuredCount > 0 ? configuredCount : KeywiseScanner::automaticThreadCount (hardwareThreads);
}

KeywiseScanQueue::KeywiseScanQueue (Options optionsToUse)
    : options (std::move (optionsToUse))
{
    // Every Library call of the queue receives an explicit file.
    if (options.databaseFile == juce::File())
        options.databaseFile = getDefaultLibraryDatabaseFile();

    workerCount = computeWorkerCount (options.workerCount, (int) std::thread::hardware_concurrency());
    restorePersistedQueue();

    // Discovery and analyses are background work: a scan of thousands of files on a busy machine
    // leaves the window answering between its reloads.
    discoveryThread = std::thread ([this] {
        lowerThisThreadToBackgroundPriority();
        discoveryLoop();
    });

    for (int i = 0; i < workerCount; ++i)
        workers.emplace_back ([this] {
            lowerThisThreadToBackgroundPriority();
            workerLoop();
        });
}

KeywiseScanQueue::~KeywiseScanQueue()
{
    std::vector<InputBatch> unstored;
    bool clearLeft = false;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stopping = true;
        noteCancellation();

        for (auto& batch : batches)
            if (batch.requestId == 0)
                unstored.push_back (std::move (batch));

        clearLeft = clearPending;
        clearPending = false;

        batches.clear();
        pendingJobIds.clear();
        notifyIdle();
    }

    discoveryCondition.notify_all();
    workCondition.notify_all();
    discoveryThread.join();

    for (auto& worker : workers)
        worker.join();

    // Analyses cut off by the stop are not undone: their jobs wait for the next start, and so do
    // the requests that had not been stored yet.
    const std::lock_guard<std::mutex> database (databaseMutex);

    // A cancel that discovery had not carried out yet is done now, before the jobs are kept.
    if (clearLeft)
        KeywiseLibrary::clearScanQueue (options.databaseFile);

    for (const auto& batch : unstored)
        KeywiseLibrary::addScanRequest (options.databaseFile, batch.paths, batch.groupId);

    KeywiseLibrary::requeueScanJobs (options.databaseFile, queuedStatusText());
}

//==================================================================================================
// Bookkeeping, always under stateMutex

bool KeywiseScanQueue::isIdle() const
{
    return ! discovering && ! clearPending && ! clearing && batches.empty() && pendingJobIds.empty() && jobs.empty() && activeWorkers <= 0;
}

void KeywiseScanQueue::notifyIdle()
{
    if (isIdle())
        idleCondition.notify_all();
}

bool KeywiseScanQueue::isBatchCancelled (uint64_t sequence) const
{
    return stopping || cancelledThrough >= sequence;
}

void KeywiseScanQueue::noteCancellation()
{
    cancellations.fetch_add (1, std::memory_order_release);
}

void KeywiseScanQueue::forgetPathKey (const Job& job)
{
    const auto found = jobIdsByPathKey.find (keyOf (job.path));

    if (found != jobIdsByPathKey.end() && found->second == job.id)
        jobIdsByPathKey.erase (found);
}

bool KeywiseScanQueue::addLiveJob (juce::int64 id, uint64_t sequence, const juce::String& path, const juce::String& groupId)
{
    const auto key = keyOf (path);

    // At most one live job per file.
    if (jobIdsByPathKey.count (key) > 0)
        return false;

    jobs[id] = Job { id, sequence, normaliseAbsolutePath (path), groupId, queued, false };
    jobIdsByPathKey[key] = id;
    pendingJobIds.push_back (id);
    return true;
}

//==================================================================================================

void KeywiseScanQueue::restorePersistedQueue()
{
    KeywiseLibrary::ScanQueueContents contents;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        contents = KeywiseLibrary::loadScanQueue (options.databaseFile, queuedStatusText());
        keepLibraryOpen();
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (contents.error.isNotEmpty())
    {
        lastError = contents.error;
        return;
    }

    if (contents.requests.empty() && contents.jobs.empty())
        return;

    ++run;

    // Requests are discovered again first (the Library skips the files recorded for them); the
    // restored jobs share one sequence and are analysed in id order.
    for (auto& request : contents.requests)
        batches.push_back ({ ++nextSequence, request.id, request.paths, request.groupId });

    const auto restored = ++nextSequence;

    for (const auto& job : contents.jobs)
        if (addLiveJob (job.id, restored, job.path, job.groupId))
            ++totalJobs;

    ++revision;
}

void KeywiseScanQueue::enqueue (const juce::StringArray& paths, const juce::String& groupId)
{
    juce::StringArray inputs;

    for (const auto& path : paths)
        if (path.trim().isNotEmpty())
            inputs.add (path);

    if (inputs.isEmpty())
        return;

    // The request is stored by the discovery thread: another program may hold the Library's write
    // lock for a while, and the caller (the message thread) must not wait for it.
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (isIdle())
        {
            ++run;
            totalJobs = completedJobs = failedJobs = cancelledJobs = 0;
            lastError.clear();
        }

        batches.push_back ({ ++nextSequence, 0, inputs, groupId });
    }

    discoveryCondition.notify_one();
}

bool KeywiseScanQueue::storeRequest (InputBatch& batch)
{
    KeywiseLibrary::ScanQueueContents stored;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        stored = KeywiseLibrary::addScanRequest (options.databaseFile, batch.paths, batch.groupId);
        keepLibraryOpen();
    }

    if (stored.error.isEmpty() && ! stored.requests.empty())
        batch.requestId = stored.requests.front().id;

    bool cancelled = false;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (stored.error.isNotEmpty())
            lastError = describeBusyLibrary (stored.error, "the audio was not added; add it again in a moment");

        // A cancel that came while the request was being stored leaves nothing of it; a stop
        // leaves it for the next start.
        cancelled = batch.requestId != 0 && ! stopping && isBatchCancelled (batch.sequence);
    }

    if (cancelled)
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        applyWriteResult (KeywiseLibrary::removeScanRequest (options.databaseFile, { batch.requestId }), false);
        return false;
    }

    return batch.requestId != 0;
}

void KeywiseScanQueue::discoveryLoop()
{
    std::unique_lock<std::mutex> lock (stateMutex);

    for (;;)
    {
        if (stopping)
            return;

        // A cancel's write comes before the requests that followed it, so it cannot undo them.
        if (clearPending)
        {
            clearing = true;
            lock.unlock();
            clearCancelledQueue();
            lock.lock();
            clearing = false;
            notifyIdle();
            continue;
        }

        if (batches.empty())
        {
            discoveryCondition.wait (lock);
            continue;
        }

        auto batch = batches.front();
        batches.pop_front();
        discovering = true;
        lock.unlock();

        if (batch.requestId != 0 || storeRequest (batch))
            discoverBatch (batch);

        lock.lock();
        discovering = false;
        notifyIdle();
    }
}

void KeywiseScanQueue::discoverBatch (const InputBatch& batch)
{
    std::vector<juce::String> chunk;
    chunk.reserve (discoveryChunkSize);
    std::atomic<bool> failed { false };

    KeywiseScanner::Options scan;
    scan.inputPaths = batch.paths;
    scan.threadCount = 0;
    scan.recursive = true;
    scan.isCancelled = [&] {
        if (failed)
            return true;

        const std::lock_guard<std::mutex> lock (stateMutex);
        return isBatchCancelled (batch.sequence);
    };
    scan.onFileFound = [&] (const juce::String& path) {
        chunk.push_back (path);

        if (chunk.size() >= discoveryChunkSize)
        {
            failed = ! enqueueDiscoveredChunk (batch.sequence, batch.requestId, batch.groupId, chunk);
            chunk.clear();
        }
    };

    // The sorted list is not used: jobs follow the order in which the files were found.
    juce::StringArray files;
    const bool collected = options.discoveryHook != nullptr ? options.discoveryHook (scan, files)
                                                            : KeywiseScanner::collectInputFiles (scan, files);

    if (! collected || failed)
        return;

    if (! chunk.empty())
        failed = ! enqueueDiscoveredChunk (batch.sequence, batch.requestId, batch.groupId, chunk);

    // A cancelled, stopped or failed batch leaves its request: a stop resumes it, cancelAll
    // deletes it.
    if (failed)
        return;

    const std::lock_guard<std::mutex> database (databaseMutex);
    applyWriteResult (KeywiseLibrary::removeScanRequest (options.databaseFile, { batch.requestId }), false);
}

bool KeywiseScanQueue::enqueueDiscoveredChunk (uint64_t sequence, juce::int64 requestId, const juce::String& groupId,
                                               const std::vector<juce::String>& files)
{
    std::vector<juce::String> kept;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (isBatchCancelled (sequence))
            return false;

        // A file with a live job needs nothing, unless the request moves it to its group.
        for (const auto& file : files)
            if (groupId.isNotEmpty() || jobIdsByPathKey.count (keyOf (file)) == 0)
                kept.push_back (file);
    }

    std::vector<KeywiseTrackRecord> records;
    records.reserve (kept.size());

    for (const auto& file : kept)
    {
        {
            const std::lock_guard<std::mutex> lock (stateMutex);

            if (isBatchCancelled (sequence))
                return false;
        }

        auto record = makeTrackRecordForPath (file, queuedStatusText());
        record.groupId = groupId;
        records.push_back (std::move (record));
    }

    if (records.empty())
        return true;

    KeywiseLibrary::ScanQueueContents written;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        {
            const std::lock_guard<std::mutex> lock (stateMutex);

            if (isBatchCancelled (sequence))
                return false;
        }

        written = KeywiseLibrary::enqueueDiscoveredFiles (options.databaseFile, requestId, records);
    }

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (written.error.isNotEmpty())
        {
            lastError = written.error;
            ++failedJobs;
            notifyIdle();
            return false;
        }

        if (isBatchCancelled (sequence))
            return false;

        int32_t added = 0;

        for (const auto& job : written.jobs)
            if (addLiveJob (job.id, sequence, job.path, job.groupId))
                ++added;

        totalJobs += added;

        if (added > 0 || written.count > 0)
            ++revision;

        notifyIdle();
    }

    workCondition.notify_all();
    return true;
}

void KeywiseScanQueue::workerLoop()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock (stateMutex);
            workCondition.wait (lock, [this] { return ! pendingJobIds.empty() || stopping; });

            if (pendingJobIds.empty())
                return;

            const auto id = pendingJobIds.front();
            pendingJobIds.pop_front();
            const auto found = jobs.find (id);

            if (found == jobs.end() || found->second.cancelled)
                continue;

            found->second.state = analysing;
            job = found->second;
            ++activeWorkers;
        }

        analyseJob (std::move (job));
    }
}

void KeywiseScanQueue::analyseJob (Job job)
{
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        bool claimed = false;

        if (! isJobCancelled (job))
        {
            const auto state = KeywiseLibrary::setScanJobState (options.databaseFile, job.id, analyzingStatusText());
            applyWriteResult (state, true);
            claimed = state.succeeded();
        }

        if (! claimed)
        {
            finishJob (job, false, false);
            return;
        }
    }

    // The job's cancel fires for a stop, a cancel-all, a removal or the caller's own callback.
    auto detectorOptions = options.detectorOptions;
    const auto outerCancel = options.detectorOptions.cancel;
    detectorOptions.cancel = [this, job, outerCancel, seen = ~(uint64_t) 0]() mutable {
        if (outerCancel != nullptr && outerCancel())
            return true;

        // Once cancelled, always cancelled; until then the state lock is taken after a change only.
        const auto now = cancellations.load (std::memory_order_acquire);

        if (now == seen)
            return false;

        if (isJobCancelled (job))
            return true;

        seen = now;
        return false;
    };

    // Hashing reads the whole file: outside every lock, so the workers overlap fully.
    auto record = makeHashedTrackRecordForFile (job.path, analyzingStatusText());
    record.groupId = job.groupId;

    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        const auto begun = KeywiseLibrary::beginScanJob (options.databaseFile, job.id, record);
        applyWriteResult (begun, begun.count > 0);

        // A job or track gone meanwhile is dropped unanalysed.
        if (! begun.succeeded() || begun.count == 0)
        {
            finishJob (job, false, false);
            return;
        }
    }

    const auto result = options.detectionHook != nullptr ? options.detectionHook (job.path, detectorOptions)
                                                         : KeywiseScanner::analyzeFile (job.path, detectorOptions);

    if (result.detection.status == KeywiseDetector::Status::canceled)
    {
        bool undo = false;
        {
            // A job that cancelAll or removeTracks cancelled, or that a stop cut off, is left to
            // that operation; only a cancel of the caller's own is undone here.
            const std::lock_guard<std::mutex> lock (stateMutex);
            const auto live = jobs.find (job.id);

            if (! stopping && live != jobs.end() && ! live->second.cancelled)
            {
                live->second.cancelled = true;
                ++cancelledJobs;
                noteCancellation();
                undo = true;
            }
        }

        if (undo)
        {
            const std::lock_guard<std::mutex> database (databaseMutex);
            const auto cancelled = KeywiseLibrary::cancelScanJob (options.databaseFile, job.id);
            applyWriteResult (cancelled, cancelled.count > 0);
        }

        finishJob (job, false, false);
        return;
    }

    const auto stored = storeJobResult (job, result);
    finishJob (job, stored && result.error.isEmpty() && result.detection.status == KeywiseDetector::Status::ok, stored);
}

bool KeywiseScanQueue::isJobCancelled (const Job& job) const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto live = jobs.find (job.id);
    return stopping || live == jobs.end() || live->second.cancelled || cancelledThrough >= job.batchSequence;
}

bool KeywiseScanQueue::storeJobResult (const Job& job, const KeywiseScanner::TrackResult& result)
{
    const std::lock_guard<std::mutex> database (databaseMutex);

    if (isJobCancelled (job))
        return false;

    const auto record = makeTrackRecordFromResult (result, juce::Time::currentTimeMillis());
    const auto written = KeywiseLibrary::storeAnalyzedTrack (options.databaseFile, job.id, record);

    if (written.succeeded())
        return true;

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (written.error.isNotEmpty())
        lastError = written.error;

    notifyIdle();
    return false;
}

void KeywiseScanQueue::finishJob (const Job& job, bool succeeded, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto live = jobs.find (job.id);
    const bool counted = ! stopping && live != jobs.end() && ! live->second.cancelled && cancelledThrough < job.batchSequence;

    forgetPathKey (job);

    if (live != jobs.end())
        jobs.erase (live);

    if (job.state == analysing)
        --activeWorkers;

    if (counted)
        ++(succeeded ? completedJobs : failedJobs);

    if (changed)
        ++revision;

    notifyIdle();
}

void KeywiseScanQueue::keepLibraryOpen()
{
    // Only an existing Library: a start on a missing file creates nothing. A failure here costs
    // speed only, as every call still opens its own connection.
    if (libraryKeeper.getHandle() != nullptr)
        return;

    juce::String ignored;

    if (! KeywiseLibrary::openExistingConnection (libraryKeeper, options.databaseFile, ignored))
        libraryKeeper.close();
}

void KeywiseScanQueue::applyWriteResult (const KeywiseLibrary::WriteResult& result, bool changed)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (result.error.isNotEmpty())
        lastError = result.error;

    if (changed && result.succeeded())
        ++revision;

    notifyIdle();
}

//==================================================================================================

KeywiseLibrary::WriteResult KeywiseScanQueue::removeTracks (const juce::StringArray& paths)
{
    juce::StringArray files;
    KeywisePathKeySet keys;

    for (const auto& path : paths)
        if (path.isNotEmpty() && insertPathKey (keys, path))
            files.add (resolveCommandLinePath (path));

    if (files.isEmpty())
        return KeywiseLibrary::WriteResult::forFile (options.databaseFile);

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        for (auto job = jobs.begin(); job != jobs.end();)
        {
            if (! job->second.cancelled && containsPathKey (keys, job->second.path))
            {
                job->second.cancelled = true;
                ++cancelledJobs;
                noteCancellation();
                forgetPathKey (job->second);
                job = jobs.erase (job);
            }
            else
            {
                ++job;
            }
        }

        pendingJobIds.erase (std::remove_if (pendingJobIds.begin(), pendingJobIds.end(),
                                             [this] (juce::int64 id) { return jobs.count (id) == 0; }),
                             pendingJobIds.end());
        notifyIdle();
    }

    KeywiseLibrary::WriteResult removed;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        removed = KeywiseLibrary::removeTracks (options.databaseFile, files, {});
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (removed.error.isNotEmpty())
        lastError = removed.error;

    if (removed.succeeded())
        ++revision;

    notifyIdle();
    return removed;
}

void KeywiseScanQueue::cancelAll()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        cancelledThrough = nextSequence;
        noteCancellation();
        batches.clear();
        pendingJobIds.clear();

        for (auto& [id, job] : jobs)
        {
            if (! job.cancelled)
            {
                job.cancelled = true;
                ++cancelledJobs;
            }
        }

        jobs.clear();
        jobIdsByPathKey.clear();

        // The persisted queue is undone by the discovery thread: another program may hold the
        // Library's write lock for a while, and the caller (the message thread) must not wait.
        clearPending = true;
    }

    discoveryCondition.notify_all();
    workCondition.notify_all();
}

void KeywiseScanQueue::clearCancelledQueue()
{
    KeywiseLibrary::WriteResult cleared;
    {
        const std::lock_guard<std::mutex> database (databaseMutex);
        {
            // Taken under databaseMutex, so a cancel that comes during the write asks for another.
            const std::lock_guard<std::mutex> lock (stateMutex);
            clearPending = false;
        }

        cleared = KeywiseLibrary::clearScanQueue (options.databaseFile);
    }

    if (cleared.error.isNotEmpty())
        cleared.error = describeBusyLibrary (cleared.error, "the stopped analyses stay queued and resume at the next start");

    applyWriteResult (cleared, cleared.count > 0);
}

KeywiseScanQueue::Status KeywiseScanQueue::getStatus() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    Status status;
    status.busy = ! isIdle();
    // A request waiting to be stored and walked counts as discovery under way.
    status.discovering = discovering || ! batches.empty();

    for (const auto& [id, job] : jobs)
        ++(job.state == analysing ? status.analyzing : status.queued);

    status.total = totalJobs;
    status.completed = completedJobs;
    status.failed = failedJobs;
    status.cancelled = cancelledJobs;
    status.revision = revision;
    status.run = run;
    status.error = lastError;
    return status;
}

bool KeywiseScanQueue::waitUntilIdle (int32_t timeoutMilliseconds)
{
    // A 32-bit count of milliseconds (under 25 days) cannot overflow the steady clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMilliseconds));

    std::unique_lock<std::mutex> lock (stateMutex);
    return idleCondition.wait_until (lock, deadline, [this] { return isIdle(); });
}

void KeywiseScanQueue::markLibraryChanged()
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    ++revision;
    notifyIdle();
}
