// The operation side of KeywiseLibraryCoordinator: one long Library operation at a time on the
// operation thread, with progress, a stop action and a result the editor collects.

#include "KeywiseLibraryCoordinator.h"

#include "KeywiseScanQueue.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <cmath>

namespace
{
// At file scope, so one importer serves every coordinator in the process; the mutex covers an
// install on one thread while the operation thread reads it.
std::mutex importerMutex;
KeywiseLibraryCoordinator::MixLinkImporter installedImporter;

// Hands out a copy, so the lock is held only while copying: a long import runs without blocking
// installMixLinkImporter, and replacing the importer does not touch an import already under way.
KeywiseLibraryCoordinator::MixLinkImporter getInstalledImporter()
{
    const std::lock_guard<std::mutex> lock (importerMutex);
    return installedImporter;
}

// A collection or backup file the user chose is a path text; one whose path is no UTF-8 is reached
// through a link. A file to write whose own name is no UTF-8 cannot be made through one (the
// written file would take the link's place in its private folder), so such a name is refused
// before the work begins rather than reported as written.
juce::String refusedDocumentName (const juce::String& pathText)
{
    const auto bytes = bytesOfPathText (pathText);
    // Takes what follows the last slash: for "/music/a.json" rfind gives 6 and the name is
    // "a.json". Without a slash rfind gives npos, which plus one wraps to 0, so the whole text is
    // the name. The view points into bytes and must not outlive it.
    const auto name = std::string_view (bytes).substr (bytes.rfind ('/') + 1);

    if (isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (name.data()), name.size()))
        return {};

    return "Keywise DJ cannot write a file whose name is not valid UTF-8: " + displayTextOfPath (pathText);
}

// The file a transfer reads or writes: none for an empty choice, which the transfer reports.
juce::File documentFile (const PluginUtf8PathLink& link, const juce::String& pathText)
{
    return pathText.isEmpty() ? juce::File() : link.getFile();
}

// Track removal reports progress and honours a stop between batches of this many paths.
constexpr int removalBatchSize = 64;

// Tells whether a request carries what its kind needs; kinds under default pass unchecked and
// leave trouble, such as an empty file choice, to the operation itself. requestOperation calls
// this with operationMutex held, and the Mix link case then takes importerMutex, so nothing may
// take the two in the opposite order.
bool isComplete (const KeywiseLibraryCoordinator::OperationRequest& request)
{
    using Kind = KeywiseLibraryCoordinator::OperationKind;

    switch (request.kind)
    {
        case Kind::removeTracks:
        case Kind::assignGroup: return ! request.trackPaths.isEmpty();
        case Kind::setRatings: return ! request.trackReferences.isEmpty() && request.rating >= 0 && request.rating <= 5;
        case Kind::setBpmOverrides: return ! request.bpmCorrections.empty();
        case Kind::removeSharedCollection: return request.collectionId.isNotEmpty();
        case Kind::importMixLink: return request.mixLink.trim().isNotEmpty() && getInstalledImporter().isInstalled();
        default: return true;
    }
}

// Gives the tempo all corrections share, compared exactly: 128 and 128 give 128, while 128 and 64
// give none. A NaN gives none, even when every entry is NaN.
std::optional<double> findUniformBpm (const std::vector<KeywiseLibrary::BpmOverride>& corrections)
{
    if (corrections.empty())
        return std::nullopt;

    const double first = corrections.front().bpm;

    for (const auto& correction : corrections)
        if (std::isnan (correction.bpm) || correction.bpm != first)
            return std::nullopt;

    return first;
}

// Copies the count even beside an error or a stop, because performOperation uses it to judge
// whether part of the work reached the Library.
void takeWrite (KeywiseLibraryCoordinator::OperationResult& result, const KeywiseLibrary::WriteResult& write)
{
    result.count = write.count;
    result.cancelled = write.cancelled;
    // Another program's long write (a scan, a script) may hold the Library past the busy timeout.
    result.error = describeBusyLibrary (write.error, "nothing was changed; try again in a moment");
}
}

void KeywiseLibraryCoordinator::installMixLinkImporter (MixLinkImporter importer)
{
    const std::lock_guard<std::mutex> lock (importerMutex);
    installedImporter = std::move (importer);
}

bool KeywiseLibraryCoordinator::isMixLinkImporterInstalled()
{
    return getInstalledImporter().isInstalled();
}

juce::String KeywiseLibraryCoordinator::OperationKind::getTitle (int32_t kind)
{
    switch (kind)
    {
        case importMixLink: return "Importing collection from Mix link";
        case importCollection: return "Importing shared collection";
        case exportCollection: return "Exporting collection";
        case removeSharedCollection: return "Removing shared collection";
        case importMetadata: return "Importing metadata";
        case exportMetadata: return "Exporting metadata";
        case checkAvailability: return "Checking file availability";
        case removeTracks: return "Removing tracks";
        case assignGroup: return "Moving tracks to a group";
        case setRatings: return "Updating personal ratings";
        case setBpmOverrides: return "Updating corrected BPM";
        case saveGem: return "Saving gem";
        case setGemRank: return "Updating gem rank";
        case removeGem: return "Removing saved gem";
        case clearGems: return "Clearing saved Gems";
        default: return "Updating library";
    }
}

// Queues one request for runOperations, or returns false without queueing. There is a single slot:
// inProgress goes up here and comes down when takeCompletedOperation collects the result, not when
// the work ends, so a new request cannot overwrite a result still waiting.
bool KeywiseLibraryCoordinator::requestOperation (OperationRequest request)
{
    // performOperation and removeTracks use the queue without a null check, so nothing is accepted
    // without one.
    if (scanQueue == nullptr)
        return false;

    {
        const std::lock_guard<std::mutex> lock (operationMutex);

        if (inProgress || stopOperations || ! isComplete (request))
            return false;

        // The id rises only on acceptance. Raising it for a refused request would make the running
        // operation stale, since isOperationStale compares ids.
        request.id = ++operationCounter;
        progressCompleted = 0;
        progressTotal = 0;
        cancelRequested = false;
        inProgress = true;
        pendingOperation = std::move (request);
    }

    operationCondition.notify_one();
    return true;
}

// Only raises a flag; the operation ends when it next polls isOperationStale. Once the work is
// done but not yet collected, the flag changes nothing in the result and is cleared with it.
void KeywiseLibraryCoordinator::cancelOperation()
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    if (inProgress)
        cancelRequested = true;
}

KeywiseLibraryCoordinator::OperationStatus KeywiseLibraryCoordinator::getOperationStatus() const
{
    const std::lock_guard<std::mutex> lock (operationMutex);
    OperationStatus status;
    status.inProgress = inProgress;
    status.cancelRequested = cancelRequested;
    status.completed = progressCompleted;
    status.total = progressTotal;

    // The request moves from pending to running to completed, and its kind is read from wherever
    // it stands. After collection the last branch keeps naming the most recent operation.
    if (pendingOperation.has_value())
        status.kind = pendingOperation->kind;
    else if (completedOperation.has_value())
        status.kind = completedOperation->kind;
    else if (operationCounter > 0)
        status.kind = runningKind;

    return status;
}

std::optional<KeywiseLibraryCoordinator::OperationResult> KeywiseLibraryCoordinator::takeCompletedOperation()
{
    const std::lock_guard<std::mutex> lock (operationMutex);

    if (! completedOperation.has_value())
        return std::nullopt;

    // Moving from an optional leaves it engaged around a moved-from value, so without the reset
    // the next call would hand out an empty shell of a result.
    auto result = std::move (completedOperation);
    completedOperation.reset();

    // Lowering inProgress here is what opens requestOperation again.
    if (result->id == operationCounter)
    {
        progressCompleted = 0;
        progressTotal = 0;
        cancelRequested = false;
        inProgress = false;
    }

    return result;
}

// Body of the operation thread: waits for a request, works on it without the lock so that status,
// cancel and progress calls get through, then publishes the result. Once stopOperations is set it
// returns, dropping a pending request or a finished result.
void KeywiseLibraryCoordinator::runOperations()
{
    for (;;)
    {
        OperationRequest request;

        {
            std::unique_lock<std::mutex> lock (operationMutex);
            // The predicate covers spurious wake-ups and a notification sent before the wait
            // began.
            operationCondition.wait (lock, [this] { return stopOperations || pendingOperation.has_value(); });

            if (stopOperations)
                return;

            request = std::move (*pendingOperation);
            pendingOperation.reset();
            // Set under the same lock that empties the slot, so getOperationStatus has no moment
            // without a kind to report.
            runningKind = request.kind;
        }

        auto result = performOperation (request);

        const std::lock_guard<std::mutex> lock (operationMutex);

        if (stopOperations)
            return;

        completedOperation = std::move (result);
    }
}

// Polled during the work to learn whether to end early. It takes operationMutex, which is not
// recursive, so it must not be called with that lock held.
bool KeywiseLibraryCoordinator::isOperationStale (uint64_t id) const
{
    const std::lock_guard<std::mutex> lock (operationMutex);
    return stopOperations || operationCounter != id || cancelRequested;
}

void KeywiseLibraryCoordinator::setOperationProgress (uint64_t id, int32_t completed, int32_t total)
{
    {
        const std::lock_guard<std::mutex> lock (operationMutex);

        if (operationCounter != id)
            return;

        progressCompleted = completed;
        progressTotal = total;
    }

    // Called after the lock is released, so a hook may ask for getOperationStatus without
    // deadlock. A report for an older id has already returned and reaches no hook.
    if (hooks.progressReported != nullptr)
        hooks.progressReported (completed, total);
}

// Runs one request on the calling thread. The result starts with the request's own label and
// references, so it can be read without the request; the branch for the kind then adds count, stop
// and error, and the end decides whether the view must reload.
KeywiseLibraryCoordinator::OperationResult KeywiseLibraryCoordinator::performOperation (const OperationRequest& request)
{
    OperationResult result;
    result.id = request.id;
    result.kind = request.kind;
    result.trackReferences = request.trackReferences;
    result.label = request.label;
    result.savedGem = request.savedGem;
    result.rating = request.rating;
    result.collection.id = request.collectionId;
    result.collection.name = request.collectionName;

    // Operations always write the application's own Library, whatever a request names.
    const auto database = getDefaultLibraryDatabaseFile();
    const auto id = request.id;

    KeywiseLibrary::Operation operation;
    operation.isCancelled = [this, id] { return isOperationStale (id); };
    operation.progress = [this, id] (int32_t completed, int32_t total) { setOperationProgress (id, completed, total); };

    const auto takeCollection = [&result] (const KeywiseLibrary::CollectionTransferResult& transfer) {
        result.collection = transfer.collection;
        result.count = transfer.collection.trackCount;
        result.cancelled = transfer.cancelled;
        result.error = transfer.error;
    };

    const auto takeMetadata = [&result] (const KeywiseLibrary::MetadataTransferResult& transfer) {
        result.count = transfer.trackCount;
        result.cancelled = transfer.cancelled;
        result.error = transfer.error;
    };

    switch (request.kind)
    {
        case OperationKind::importMixLink:
        {
            const auto importer = getInstalledImporter();

            // requestOperation checked this too, but the importer can have been replaced while the
            // request waited.
            if (! importer.isInstalled())
            {
                result.error = "Importing from a Mix link is not available";
                break;
            }

            auto published = importer.importPublishedMix (request.mixLink, importer.serviceUrl(), operation.isCancelled);
            result.collection = published.collection;
            result.cancelled = published.cancelled;
            result.error = published.error;
            result.count = (int32_t) published.tracks.size();

            // Storing begins only after the fetch ended without a stop or an error, so a fetch
            // that fails stores nothing; after that the store decides both fields.
            if (! published.cancelled && published.error.isEmpty())
            {
                const auto stored = KeywiseLibrary::storeSharedCollection (database, published.collection, published.tracks, operation);
                result.cancelled = stored.cancelled;
                result.error = stored.error;
            }
            break;
        }

        case OperationKind::importCollection:
        {
            const PluginUtf8PathLink file (request.collectionFile);
            takeCollection (KeywiseLibrary::importCollection (database, documentFile (file, request.collectionFile), operation));
            break;
        }

        case OperationKind::exportCollection:
        {
            if (result.error = refusedDocumentName (request.collectionFile); result.error.isNotEmpty())
                break;

            const PluginUtf8PathLink file (request.collectionFile);
            takeCollection (KeywiseLibrary::exportCollection (database, documentFile (file, request.collectionFile), request.collectionName,
                                                              request.keyProfile, request.collectionGroupFilters, operation));
            break;
        }

        case OperationKind::removeSharedCollection:
        {
            const auto removed = KeywiseLibrary::removeSharedCollection (database, request.collectionId);
            result.count = removed.count;
            result.cancelled = removed.cancelled;
            result.error = removed.error;
            break;
        }

        case OperationKind::importMetadata:
        {
            const PluginUtf8PathLink file (request.metadataFile);
            takeMetadata (KeywiseLibrary::importLibraryMetadata (database, documentFile (file, request.metadataFile), operation));
            break;
        }

        case OperationKind::exportMetadata:
        {
            if (result.error = refusedDocumentName (request.metadataFile); result.error.isNotEmpty())
                break;

            const PluginUtf8PathLink file (request.metadataFile);
            takeMetadata (KeywiseLibrary::exportLibraryMetadata (database, documentFile (file, request.metadataFile), operation));
            break;
        }

        case OperationKind::checkAvailability:
            checkAvailability (operation, result, id);
            break;

        case OperationKind::removeTracks:
            removeTracks (request, result, id);
            break;

        case OperationKind::assignGroup:
            takeWrite (result, KeywiseLibrary::assignTracksToGroup (database, request.trackPaths, request.groupId, operation));
            break;

        case OperationKind::setRatings:
            takeWrite (result, KeywiseLibrary::setPersonalRatings (database, request.trackReferences, request.rating, operation));
            break;

        case OperationKind::setBpmOverrides:
            result.uniformBpm = findUniformBpm (request.bpmCorrections);
            takeWrite (result, KeywiseLibrary::setBpmOverrides (database, request.bpmCorrections, operation));
            break;

        case OperationKind::saveGem:
            takeWrite (result, KeywiseLibrary::saveSavedGem (database, request.savedGem));
            break;

        case OperationKind::setGemRank:
            // The gem copied from the request need not hold the new rank, so the result is brought
            // in line with what is written.
            result.savedGem.rank = request.gemRank;
            takeWrite (result, KeywiseLibrary::setSavedGemRank (database, request.savedGem.sourcePath,
                                                                request.savedGem.destinationPath, request.gemRank));
            break;

        case OperationKind::removeGem:
            takeWrite (result, KeywiseLibrary::removeSavedGem (database, request.savedGem.sourcePath, request.savedGem.destinationPath));
            break;

        case OperationKind::clearGems:
            takeWrite (result, KeywiseLibrary::clearSavedGems (database));
            break;

        default:
            break;
    }

    // The editor reloads the view when the queue's revision moves. Removal raises it itself; an
    // export and the availability check change nothing.
    const bool changedNothing = (result.cancelled || result.error.isNotEmpty()) && result.count < 1;
    const bool writesLibrary = request.kind != OperationKind::exportCollection && request.kind != OperationKind::exportMetadata
                               && request.kind != OperationKind::checkAvailability && request.kind != OperationKind::removeTracks;

    // A stopped or failed operation still counts as a change when part of it was written: stopped
    // with count 3 raises the revision, stopped with count 0 does not. A normal end raises it even
    // with count 0.
    if (! changedNothing && writesLibrary)
        scanQueue->markLibraryChanged();

    return result;
}

// Looks up the file of each Library track and lists in result.paths the ones that have none. The
// query finishes before the first lookup, so the total is known when progress begins.
void KeywiseLibraryCoordinator::checkAvailability (const KeywiseLibrary::Operation& operation, OperationResult& result, uint64_t id)
{
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = getDefaultLibraryDatabaseFile();
    options.keyModel = KeywiseKeyModel::velqoModal;
    options.isCancelled = operation.isCancelled;
    const auto tracks = KeywiseLibrary::queryTracks (options);

    if (tracks.cancelled || isOperationStale (id))
    {
        result.cancelled = true;
        return;
    }

    if (tracks.error.isNotEmpty())
    {
        result.error = tracks.error;
        return;
    }

    const auto total = (int32_t) tracks.tracks.size();
    setOperationProgress (id, 0, total);

    for (int32_t i = 0; i < total; ++i)
    {
        if (isOperationStale (id))
        {
            // A partial list could pass for the full answer, so a stopped check drops it; the
            // count below the loop then becomes 0.
            result.paths.clear();
            result.cancelled = true;
            break;
        }

        const auto& path = tracks.tracks[(size_t) i].path;
        const auto status = path.isNotEmpty() ? statusOfPath (pathKeyFor (path)) : PluginPathStatus();

        // An empty path, a missing file and a folder in the file's place all count as unavailable.
        // An empty path skips the lookup and is listed as an empty text.
        if (path.isEmpty() || ! status.exists() || status.isFolder)
            result.paths.add (path);

        setOperationProgress (id, i + 1, total);
    }

    result.count = result.paths.size();
}

// Works in two passes: first it gathers distinct path keys, then it hands them to the scan queue
// in batches. A stop or an error ends it between batches, and the result keeps the paths and count
// of the batches already removed.
void KeywiseLibraryCoordinator::removeTracks (const OperationRequest& request, OperationResult& result, uint64_t id)
{
    juce::StringArray paths;
    auto seen = makeEmptyPathKeySet (request.trackPaths.size());

    for (const auto& path : request.trackPaths)
    {
        if (isOperationStale (id))
        {
            result.cancelled = true;
            return;
        }

        // insertPathKey refuses a key already seen, so two spellings with one key count once in
        // the total and are removed once.
        if (path.isNotEmpty() && insertPathKey (seen, path))
            paths.add (pathKeyFor (path));
    }

    const auto total = paths.size();
    setOperationProgress (id, 0, total);

    // With 150 distinct paths the batches are 0 to 63, 64 to 127 and 128 to 149, and progress
    // reads 64, 128 and 150; std::min shortens the last one.
    for (int start = 0; start < total; start += removalBatchSize)
    {
        if (isOperationStale (id))
        {
            result.cancelled = true;
            return;
        }

        const auto end = std::min (total, start + removalBatchSize);
        juce::StringArray batch;

        for (int i = start; i < end; ++i)
            batch.add (paths[i]);

        const auto removed = scanQueue->removeTracks (batch);

        // A failed batch is added to neither paths nor count, so the result names just the batches
        // that went through before it.
        if (removed.error.isNotEmpty())
        {
            result.error = describeBusyLibrary (removed.error, "the tracks left were not removed; try again in a moment");
            return;
        }

        result.paths.addArray (batch);
        result.count += removed.count;
        setOperationProgress (id, end, total);
    }
}
