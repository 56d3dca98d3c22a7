/*
 * Queues file work on Mixes under a mutex and runs it piece by piece against the catalogue on a
 * separate thread. The request functions each fill a KeywiseMixDocumentRequest and pass it to
 * enqueue, which numbers it, puts the latest known publication into its history and wakes run.
 * After opening the catalogue, run hands each request to execute with the mutex released and keeps
 * the result until takeResults collects it. A request is accepted only between a successful start
 * and stop, and a stopped worker cannot be started again because stopping is never reset.
 */
#include "KeywiseMixDocumentWorker.h"

#include <algorithm>
#include <system_error>

using Request = KeywiseMixDocumentRequest;

namespace
{
Request makeRequest (int32_t kind, juce::String mixId, KeywiseMixUndoStack undoStack)
{
    Request request;
    request.kind = kind;
    request.mixId = std::move (mixId);
    request.undoStack = std::move (undoStack);
    return request;
}

/** A request that saves the active Mix and then creates a Mix of the document. */
Request makeCreatingRequest (int32_t kind, juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument)
{
    auto request = makeRequest (kind, std::move (mixId), std::move (undoStack));
    request.newDocument = std::move (newDocument);
    return request;
}

// Must name exactly the accepted kinds that execute's switch leaves to its default branch, where
// the open Mix is saved before the rest.
bool savesFirst (int32_t kind)
{
    return kind == Request::switchMix || kind == Request::newMix || kind == Request::duplicate || kind == Request::importMix;
}

/** The kinds whose undo stack reaches the disk: a publication that arrived after the stack was
    captured must not be written back over by it. */
bool carriesHistory (int32_t kind)
{
    return kind == Request::save || kind == Request::rename || savesFirst (kind);
}
} // namespace

KeywiseMixDocumentWorker::KeywiseMixDocumentWorker (const juce::File& catalogueFolder)
    : catalogue (std::make_unique<KeywiseMixCatalog> (catalogueFolder))
{
}

KeywiseMixDocumentWorker::~KeywiseMixDocumentWorker()
{
    // Destroying a std::thread that is still joinable would end the program. If a subclass has
    // already called stop, this second call finds nothing to join.
    stop();
}

juce::Result KeywiseMixDocumentWorker::start (const KeywiseMixSettings& settings)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (stopping)
        return juce::Result::fail ("The Mix document worker has stopped");

    if (started)
        return juce::Result::ok();

    try
    {
        thread = std::thread ([this, settings] { run (settings); });
    }
    catch (const std::system_error& error)
    {
        return juce::Result::fail ("Could not start the Mix document worker: " + juce::String (error.what()));
    }

    // Set only once the thread exists, so a failed start can be tried again.
    started = true;
    return juce::Result::ok();
}

uint64_t KeywiseMixDocumentWorker::requestSave (juce::String mixId, KeywiseMixUndoStack undoStack)
{
    return enqueue (makeRequest (Request::save, std::move (mixId), std::move (undoStack)));
}

uint64_t KeywiseMixDocumentWorker::requestPublicationAssociation (juce::String mixId, KeywiseMixPublicationState publication)
{
    // The stack stays empty: the catalogue loads the stored history itself and puts the
    // publication into that.
    auto request = makeRequest (Request::publicationAssociation, std::move (mixId), {});
    request.publication = std::move (publication);
    return enqueue (std::move (request));
}

uint64_t KeywiseMixDocumentWorker::requestSwitch (juce::String mixId, KeywiseMixUndoStack undoStack, juce::String targetMixId)
{
    auto request = makeRequest (Request::switchMix, std::move (mixId), std::move (undoStack));
    request.targetMixId = std::move (targetMixId);
    return enqueue (std::move (request));
}

uint64_t KeywiseMixDocumentWorker::requestNewMix (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument)
{
    return enqueue (makeCreatingRequest (Request::newMix, std::move (mixId), std::move (undoStack), std::move (newDocument)));
}

uint64_t KeywiseMixDocumentWorker::requestDuplicate (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument)
{
    return enqueue (makeCreatingRequest (Request::duplicate, std::move (mixId), std::move (undoStack), std::move (newDocument)));
}

uint64_t KeywiseMixDocumentWorker::requestRename (juce::String mixId, KeywiseMixUndoStack undoStack)
{
    return enqueue (makeRequest (Request::rename, std::move (mixId), std::move (undoStack)));
}

uint64_t KeywiseMixDocumentWorker::requestDelete (juce::String mixId, KeywiseMixSettings replacementSettings)
{
    auto request = makeRequest (Request::deleteMix, std::move (mixId), {});
    request.document.settings = std::move (replacementSettings);
    return enqueue (std::move (request));
}

uint64_t KeywiseMixDocumentWorker::requestImportDocument (juce::String mixId, KeywiseMixUndoStack undoStack, KeywiseMixDocument newDocument)
{
    return enqueue (makeCreatingRequest (Request::importMix, std::move (mixId), std::move (undoStack), std::move (newDocument)));
}

uint64_t KeywiseMixDocumentWorker::requestImportFile (juce::String mixId, KeywiseMixUndoStack undoStack, juce::File file)
{
    // newDocument stays empty, which tells execute to read the file instead.
    auto request = makeRequest (Request::importMix, std::move (mixId), std::move (undoStack));
    request.file = std::move (file);
    return enqueue (std::move (request));
}

uint64_t KeywiseMixDocumentWorker::requestExport (KeywiseMixDocument document, juce::File file)
{
    auto request = makeRequest (Request::exportMix, {}, {});
    request.document = std::move (document);
    request.file = std::move (file);
    return enqueue (std::move (request));
}

uint64_t KeywiseMixDocumentWorker::enqueue (KeywiseMixDocumentRequest request)
{
    // Kind 0, the default of an unfilled request, is refused too. The check relies on save and
    // exportMix being the lowest and highest kinds.
    if (request.kind < Request::save || request.kind > Request::exportMix)
        return 0;

    std::unique_lock<std::mutex> lock (mutex);

    if (! started || stopping)
        return 0;

    const auto pending = std::find_if (pendingPublications.begin(), pendingPublications.end(),
                                       [&] (const KeywiseMixPendingPublication& entry) { return entry.mixId == request.mixId; });

    if (request.kind == Request::publicationAssociation)
    {
        // The publication is remembered beyond this request: if one arrives for a Mix and a save
        // follows whose stack was captured earlier, that save still carries it. A request without
        // a publication stores a default state.
        const auto publication = request.publication.value_or (KeywiseMixPublicationState());

        if (pending == pendingPublications.end())
            pendingPublications.push_back ({ request.mixId, publication });
        else
            pending->publication = publication;
    }
    else if (request.kind == Request::deleteMix)
    {
        if (pending != pendingPublications.end())
            pendingPublications.erase (pending);
    }
    else if (carriesHistory (request.kind) && pending != pendingPublications.end())
    {
        request.undoStack.setPublication (pending->publication);
    }

    // Numbered under the lock, so numbers rise in queue order. Counting starts at 1, which leaves
    // 0 for refusals and the opening.
    request.sequence = ++sequenceCounter;
    // Read before the request is moved away. A replaced save never gets a result: when save 8
    // finds save 7 of the same Mix last in the queue, only 8 is reported. Saves of Mixes A, B and
    // A stay three, since only the last request is looked at.
    const auto sequence = request.sequence;

    // The newest queued save of the same Mix is superseded: it would only write an older state.
    if (request.kind == Request::save && ! requests.empty() && requests.back().kind == Request::save
        && requests.back().mixId == request.mixId)
        requests.back() = std::move (request);
    else
        requests.push_back (std::move (request));

    lock.unlock();
    condition.notify_one();
    return sequence;
}

std::vector<KeywiseMixWorkerResult> KeywiseMixDocumentWorker::takeResults()
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<KeywiseMixWorkerResult> taken;
    taken.swap (results);
    return taken;
}

void KeywiseMixDocumentWorker::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Changed under the mutex, so the thread cannot test the flag, miss the wake-up and then
        // sleep for good.
        stopping = true;
    }

    condition.notify_all();

    // Joined without the mutex, which run needs to finish the queue. A worker never started, or
    // stopped before, has nothing to join.
    if (thread.joinable())
        thread.join();

    const std::lock_guard<std::mutex> lock (mutex);
    // Only after the join has the worker thread let go of the catalogue. Results not collected by
    // now are dropped with the rest.
    catalogue.reset();
    requests.clear();
    pendingPublications.clear();
    results.clear();
}

void KeywiseMixDocumentWorker::run (KeywiseMixSettings settings)
{
    // Runs without the mutex, so requests can be queued while the catalogue opens. A failed
    // opening is reported but does not end the thread.
    auto opened = catalogue->open (settings);

    {
        const std::lock_guard<std::mutex> lock (mutex);

        // A stop during the opening ends the thread here only when nothing is queued; otherwise
        // the loop below still runs the waiting requests.
        if (stopping && requests.empty())
            return;

        if (! stopping)
        {
            KeywiseMixWorkerResult result;
            result.error = opened.error;
            result.message = opened.notice;
            result.snapshot = std::move (opened.snapshot);
            results.push_back (std::move (result));
        }
    }

    for (;;)
    {
        std::unique_lock<std::mutex> lock (mutex);
        condition.wait (lock, [this] { return ! requests.empty() || stopping; });

        // The wait ends with an empty queue only when stopping, so the thread leaves after the
        // last queued request has run.
        if (requests.empty())
            return;

        // Taken out before unlocking, so a new save cannot replace a request that is already
        // running.
        auto request = std::move (requests.front());
        requests.pop_front();
        lock.unlock();

        aboutToExecute (request);
        auto result = execute (request);

        lock.lock();

        if (! stopping)
            results.push_back (std::move (result));
    }
}

KeywiseMixWorkerResult KeywiseMixDocumentWorker::execute (KeywiseMixDocumentRequest& request)
{
    KeywiseMixWorkerResult result;
    result.sequence = request.sequence;
    result.kind = request.kind;
    result.mixId = request.mixId;
    result.publication = request.publication;
    result.file = request.file;

    const auto takeSave = [&result] (const KeywiseMixSaveResult& saved) {
        result.error = saved.error;
        appendNoticeLine (result.message, saved.notice);
    };

    // The snapshot is taken on failure too, while a plain save leaves it unset. Notices are
    // appended, so those of a preceding save stay ahead of those from the operation after it.
    const auto takeCatalogResult = [&result] (KeywiseMixCatalogResult&& done) {
        result.error = done.error;
        appendNoticeLine (result.message, done.notice);
        result.snapshot = std::move (done.snapshot);
    };

    auto& mixes = *catalogue;

    switch (request.kind)
    {
        case Request::save:
            takeSave (mixes.saveMix (request.mixId, std::move (request.undoStack)));
            return result;

        case Request::publicationAssociation:
            takeSave (mixes.storePublicationAssociation (request.mixId, request.publication.value_or (KeywiseMixPublicationState())));
            return result;

        case Request::rename:
            takeCatalogResult (mixes.renameMix (request.mixId, std::move (request.undoStack)));
            return result;

        case Request::deleteMix:
            takeCatalogResult (mixes.deleteMix (request.mixId, request.document.settings));
            return result;

        case Request::exportMix:
            takeSave (exportMixDocument (request.document, request.file));
            return result;

        default:
            break;
    }

    // Switch, new, duplicate and import: the Mix that is open now is saved first, and nothing else
    // happens when that fails, so the Mix that could not be saved stays the open one.
    takeSave (mixes.saveMix (request.mixId, std::move (request.undoStack)));

    if (result.error.isNotEmpty())
        return result;

    // Past the switch, newDocument is tested before the import kind, so an import that brings its
    // document never reads a file.
    if (request.kind == Request::switchMix)
        takeCatalogResult (mixes.switchToMix (request.targetMixId));
    else if (request.newDocument.has_value())
        takeCatalogResult (mixes.createMix (std::move (*request.newDocument)));
    else if (request.kind == Request::importMix)
        takeCatalogResult (mixes.importMix (request.file));
    else
        takeCatalogResult (mixes.createMix (KeywiseMixDocument()));

    return result;
}
