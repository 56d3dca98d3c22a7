#pragma once

// The application's persistent analysis queue: the road by which audio files enter the Library
// while the application runs. enqueue stores a request (files and folders, with an optional Library
// group); a discovery thread expands it into audio files and records one job per file, in chunks;
// worker threads analyse the jobs and store the tracks. Requests and jobs live in the Library
// database, so work cut off by a restart or a crash resumes at the next start, with nothing lost and
// nothing analysed twice.
//
// Locks: stateMutex guards everything in memory and is held for bookkeeping only; databaseMutex
// serialises the queue's own Library writes. databaseMutex may be held while stateMutex is taken,
// never the reverse, and no Library call is made under stateMutex. The queue posts nothing: its
// owner polls getStatus and reacts to a new revision.

#include "KeywiseLibrary.h"
#include "KeywiseScanner.h"
#include "PluginSQLiteDatabase.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class KeywiseScanQueue
{
public:
    struct Options
    {
        /** Empty: "keywise-dj.sqlite" in the application-data folder (filled in by the queue). */
        juce::File databaseFile;
        /** 0 or less: one worker up to 2 hardware threads, else min(max(8, h / 2), h - 1). */
        int32_t workerCount = 0;
        KeywiseDetector::Options detectorOptions;

        /** Replaces KeywiseScanner::analyzeFile in the workers; for the checks only. */
        std::function<KeywiseScanner::TrackResult (const juce::String& path, const KeywiseDetector::Options&)> detectionHook;
        /** Replaces KeywiseScanner::collectInputFiles in discovery; true when collection completed. */
        std::function<bool (const KeywiseScanner::Options&, juce::StringArray& paths)> discoveryHook;
    };

    /** A copy of the queue's state, taken under its lock. */
    struct Status
    {
        bool busy = false;
        bool discovering = false; // a request is waiting for discovery or being discovered
        int32_t queued = 0;       // live jobs waiting
        int32_t analyzing = 0;    // live jobs a worker holds
        int32_t total = 0;        // jobs created in the current run
        int32_t completed = 0;
        int32_t failed = 0;
        int32_t cancelled = 0;
        uint64_t revision = 0; // rises with every change the queue makes to the Library
        uint64_t run = 0;      // rises when a run begins
        juce::String error;    // the last failure of the current run
    };

    /** Restores the persisted requests and jobs (a missing database file is not created), then
        starts the discovery thread and the workers. */
    explicit KeywiseScanQueue (Options options);

    /** Stops discovery and workers (analyses under way store nothing) and writes every job still in
        the database back as "Queued" for the next start. */
    ~KeywiseScanQueue();

    /** Hands a request for the paths (blank entries dropped) to discovery, which stores it before
        it expands it, so the caller never waits for the Library's write lock; an enqueue that
        finds the queue idle begins a new run. A request that cannot be stored (another program
        holding the Library past the busy timeout) ends with the error in the status; one still
        waiting when the queue stops is stored for the next start. */
    void enqueue (const juce::StringArray& paths, const juce::String& groupId);

    /** Cancels the live jobs of the paths (by path key) and deletes their tracks at once. */
    KeywiseLibrary::WriteResult removeTracks (const juce::StringArray& paths);

    /** Drops every batch and job and stops running analyses at once; the persisted queue is undone
        by the discovery thread, before any later request is stored, so the caller never waits for
        the Library's write lock. The queue counts as busy until that is done. */
    void cancelAll();

    Status getStatus() const;

    /** True when idle before the time-out; 0 or less does not wait. */
    bool waitUntilIdle (int32_t timeoutMilliseconds);

    /** Raises the revision, for a Library change made by someone else (the coordinator). */
    void markLibraryChanged();

    const juce::File& getDatabaseFile() const noexcept { return options.databaseFile; }
    int getWorkerCount() const noexcept { return workerCount; }

    /** The configured count when above 0, else the automatic count for the hardware threads. */
    static int computeWorkerCount (int configuredCount, int hardwareThreads);

private:
    struct InputBatch
    {
        uint64_t sequence = 0;
        juce::int64 requestId = 0; // 0 until the discovery thread stored it
        juce::StringArray paths;
        juce::String groupId;
    };

    enum JobState : int32_t
    {
        queued = 1,
        analysing = 2
    };

    struct Job
    {
        juce::int64 id = 0;
        uint64_t batchSequence = 0;
        juce::String path;
        juce::String groupId;
        int32_t state = queued;
        bool cancelled = false;
    };

    void workerLoop();
    void discoveryLoop();
    void discoverBatch (const InputBatch& batch);
    // Stores the batch's request and takes its id; false when that failed or a cancel came meanwhile.
    bool storeRequest (InputBatch& batch);
    // Undoes the persisted queue after cancelAll; a failure ends in the status's error.
    void clearCancelledQueue();

    void restorePersistedQueue();
    bool enqueueDiscoveredChunk (uint64_t sequence, juce::int64 requestId, const juce::String& groupId,
                                 const std::vector<juce::String>& files);
    void analyseJob (Job job);
    bool isJobCancelled (const Job& job) const;
    bool storeJobResult (const Job& job, const KeywiseScanner::TrackResult& result);
    void finishJob (const Job& job, bool succeeded, bool changed);
    void applyWriteResult (const KeywiseLibrary::WriteResult& result, bool changed);
    void keepLibraryOpen();

    // Under stateMutex.
    void forgetPathKey (const Job& job);
    bool addLiveJob (juce::int64 id, uint64_t sequence, const juce::String& path, const juce::String& groupId);
    bool isIdle() const;
    void notifyIdle();
    bool isBatchCancelled (uint64_t sequence) const;
    void noteCancellation();

    Options options;
    int workerCount = 1;

    mutable std::mutex stateMutex;
    std::mutex databaseMutex;
    std::condition_variable idleCondition, discoveryCondition, workCondition;

    // Guarded by stateMutex.
    std::deque<InputBatch> batches;
    std::deque<juce::int64> pendingJobIds;
    std::map<juce::int64, Job> jobs;
    std::unordered_map<std::string, juce::int64> jobIdsByPathKey;
    bool stopping = false;
    bool discovering = false;
    bool clearPending = false; // cancelAll's write of the Library is still to be done
    bool clearing = false;     // the discovery thread is doing that write
    int32_t activeWorkers = 0;
    int32_t totalJobs = 0, completedJobs = 0, failedJobs = 0, cancelledJobs = 0;
    uint64_t nextSequence = 0;
    uint64_t cancelledThrough = 0;
    uint64_t revision = 0;
    uint64_t run = 0;
    juce::String lastError;

    // Rises (under stateMutex) with every stop, cancel and removal, so that an analysis polling for
    // its cancel takes the state lock only after one: the polls are frequent and the lock shared.
    std::atomic<uint64_t> cancellations { 0 };

    // Held open from the first write to the end, under databaseMutex: every Library call opens its
    // own connection, and the last one to close a WAL database checkpoints it and deletes the log,
    // which made each job's three writes cost three checkpoints with their flushes.
    PluginSQLiteDatabase libraryKeeper;

    std::thread discoveryThread;
    std::vector<std::thread> workers;

    JUCE_DECLARE_NON_COPYABLE (KeywiseScanQueue)
};
