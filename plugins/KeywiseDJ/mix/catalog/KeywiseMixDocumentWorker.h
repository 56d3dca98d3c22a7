#pragma once

#include "KeywiseMixCatalog.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/** One piece of file work for the Mix catalogue, carrying everything it needs. */
struct KeywiseMixDocumentRequest
{
    enum Kind : int32_t
    {
        save = 1,
        publicationAssociation = 2,
        switchMix = 3,
        newMix = 4,
        duplicate = 5,
        rename = 6,
        deleteMix = 7,
        importMix = 8,
        exportMix = 9
    };

    uint64_t sequence = 0; // given by enqueue
    int32_t kind = 0;
    juce::String mixId;       // kinds 3, 4, 5 and 8: the active Mix, saved first
    juce::String targetMixId; // kind 3
    KeywiseMixUndoStack undoStack;
    KeywiseMixDocument document;                           // kind 9: the export; kind 7: the replacement's settings
    std::optional<KeywiseMixPublicationState> publication; // kind 2
    std::optional<KeywiseMixDocument> newDocument;         // kinds 4, 5 and 8
    juce::File file;                                       // kind 8 without a document; kind 9
};

/** A publication state that every later request of the Mix carries into its revisions. */
struct KeywiseMixPendingPublication
{
    juce::String mixId;
    KeywiseMixPublicationState publication;
};

/** The outcome of one request, or of the opening (sequence 0, kind 0). */
struct KeywiseMixWorkerResult
{
    uint64_t sequence = 0;
    int32_t kind = 0;
    juce::String mixId;
    juce::String error;   // empty on success
    juce::String message; // notices joined with "\n"
    std::optional<KeywiseMixPublicationState> publication;
    std::optional<KeywiseMixCatalogSnapshot> snapshot;
    juce::File file;
};

/** Keeps the application's Mixes on disk without the message thread ever waiting for the disk: the
    catalogue lives on a thread of its own, which opens it at start and then runs the accepted
    requests strictly in order; the Mix page polls the results. Saves of one Mix still waiting in the
    queue collapse into the newest, so a burst of edits costs one write of the latest state. Stopping
    refuses new requests but still runs the queued ones, so the last saves reach the disk.

    start, the request calls and stop belong to the message thread; enqueue and takeResults may be
    called from any thread. One mutex guards the queue, the pending publications, the results, the
    counter and the flags; it is never held while a request runs.
*/
class KeywiseMixDocumentWorker
{
public:
    /** A stopped worker whose catalogue lives in the folder (empty: the application-data folder). */
    explicit KeywiseMixDocumentWorker (const juce::File& catalogueFolder = {});
    /** Stops: the queued requests still run. */
    virtual ~KeywiseMixDocumentWorker();

    /** Starts the thread, which opens the catalogue with the settings for a first blank Mix; once
        only. Fails when the thread cannot be made or the worker was stopped. */
    juce::Result start (const KeywiseMixSettings& settings);

    // Each returns the request's sequence number, 0 when it was refused (not started, or stopping).
    uint64_t requestSave (juce::String mixId, KeywiseMixUndoStack undoStack);
    uint64_t requestPublicationAssociation (juce::String mixId, KeywiseMixPublicationState publication);
    uint64_t requestSwitch (juce::String mixId, KeywiseMixUndoStack undoStack, juce::String targetMixId);
    uint64_t requestNewMix (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument);
    uint64_t requestDuplicate (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument);
    uint64_t requestRename (juce::String mixId, KeywiseMixUndoStack undoStack);
    uint64_t requestDelete (juce::String mixId, KeywiseMixSettings replacementSettings);
    uint64_t requestImportDocument (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument);
    uint64_t requestImportFile (juce::String mixId, KeywiseMixUndoStack undoStack, juce::File file);
    uint64_t requestExport (KeywiseMixDocument document, juce::File file);

    /** Accepts the request (kinds 1 to 9) and numbers it; 0 when refused. */
    uint64_t enqueue (KeywiseMixDocumentRequest request);

    /** Every finished result in execution order; the worker's list is left empty. */
    std::vector<KeywiseMixWorkerResult> takeResults();

    /** Refuses new requests, lets the thread finish the queued ones and joins it (never call it from
        the worker thread); the results of requests run while stopping are dropped. */
    void stop();

protected:
    /** Called on the worker thread before each request runs, without the lock; does nothing here.
        A subclass that overrides it must call stop in its own destructor. */
    virtual void aboutToExecute (const KeywiseMixDocumentRequest&) {}

private:
    void run (KeywiseMixSettings settings);
    KeywiseMixWorkerResult execute (KeywiseMixDocumentRequest& request);

    std::mutex mutex;                               // guards everything up to stopping
    std::condition_variable condition;              // a new request, or stopping
    std::deque<KeywiseMixDocumentRequest> requests; // oldest first
    std::vector<KeywiseMixPendingPublication> pendingPublications;
    std::vector<KeywiseMixWorkerResult> results; // in execution order
    uint64_t sequenceCounter = 0;
    bool started = false;
    bool stopping = false;

    std::unique_ptr<KeywiseMixCatalog> catalogue; // the worker thread's once started
    std::thread thread;                           // message thread

    JUCE_DECLARE_NON_COPYABLE (KeywiseMixDocumentWorker)
};
