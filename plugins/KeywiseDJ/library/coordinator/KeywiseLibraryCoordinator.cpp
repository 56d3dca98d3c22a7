/*
 * Loads the track list, the saved Gems and the ready tracks on a loader thread and hands them over
 * in pieces. requestRefresh leaves one pending request; the loader takes it, reads from a held
 * snapshot or the database, and appends results that takeCompletedRefreshes collects. Generation
 * numbers and a cancel flag end a running load early once a newer request makes it pointless.
 * refreshMutex guards the requests, flags and results, while loads use the cached read, tags and
 * availability codes without it, and the destructor frees the read only after joining the loader.
 * With a scan queue, a second thread runs operations under a mutex of its own.
 */
#include "KeywiseLibraryCoordinator.h"

#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseParallelSlices.h"
#include "KeywiseScanQueue.h"
#include "KeywiseStorageProbe.h"
#include "KeywiseTrackRecordBuilders.h"
#include "PluginBackgroundPriority.h"
#include "PluginBackgroundRelease.h"
#include "PluginPathText.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <thread>

namespace
{
// The path key as a plain byte string, so that it can key the standard maps here. Spellings that
// give the same path key share one entry.
std::string keyBytes (const juce::String& pathOrReference)
{
    return pathKeyFor (pathOrReference).toStdString();
}

// Such a request already walks the whole Library, so loadLibrary can gather the ready tracks'
// candidates in the same pass. The view filter is not tested here, because candidates are
// collected whether or not a track passes it.
bool isUnfilteredFullRefresh (const KeywiseLibraryCoordinator::RefreshRequest& request)
{
    return request.fullRefresh && request.query.searchText.trim().isEmpty() && request.query.groupFilters.isEmpty()
           && request.folders.isEmpty();
}

// Several filters depend on the availability code, so loadLibrary looks it up first for those that
// needsAvailability names. For the others the code may still be notChecked.
bool passesViewFilter (const KeywiseTrackRecord& track, int32_t availability, int32_t viewFilter,
                       const KeywisePathKeySet& excluded)
{
    switch (viewFilter)
    {
        case KeywiseLibraryViewFilter::allTracks: return true;
        case KeywiseLibraryViewFilter::readyToMix: return track.getStatusText (availability).isEmpty();
        case KeywiseLibraryViewFilter::excludedFromMix: return containsPathKey (excluded, track.getReference());
        case KeywiseLibraryViewFilter::needsAttention: return track.getStatusText (availability).isNotEmpty();
        case KeywiseLibraryViewFilter::unavailableFiles:
            return availability == KeywiseTrackAvailability::fileUnavailable
                   || availability == KeywiseTrackAvailability::storageUnavailable;
        // A rating of exactly 3 does not count as a favorite.
        case KeywiseLibraryViewFilter::favorites: return track.personalRating > 3;
        // A filter value not listed here shows the whole list rather than an empty one.
        default: return true;
    }
}

// Folders as they are shown (a file URI by its bytes, U+FFFD for those that are no UTF-8), two
// shown alike in the order of their bytes.
void sortNaturally (juce::StringArray& folders)
{
    const auto shownOf = [] (const juce::String& folder) { return isFileUriText (folder) ? displayTextOfPath (folder) : folder; };

    std::sort (folders.strings.begin(), folders.strings.end(), [&shownOf] (const juce::String& a, const juce::String& b) {
        const auto order = isFileUriText (a) || isFileUriText (b) ? shownOf (a).compareNatural (shownOf (b), false)
                                                                  : a.compareNatural (b, false);
        // The folders come out of an unordered map, so without the tie-break two that compare
        // equal could change places from one load to the next.
        return order != 0 ? order < 0 : KeywisePathKeyLess() (a, b);
    });
}

// availabilityComplete starts as true; loadLibrary sets it to false on a list whose codes are
// still to be looked up.
KeywiseLibraryCoordinator::RefreshResult makeEmptyResult (const KeywiseLibraryCoordinator::RefreshRequest& request)
{
    KeywiseLibraryCoordinator::RefreshResult result;
    result.generation = request.generation;
    result.fullRefresh = request.fullRefresh;
    result.availabilityComplete = true;
    return result;
}

// Tells runLoader that the load was overtaken. It drops such a result, so nothing but the flag
// matters.
KeywiseLibraryCoordinator::RefreshResult makeStaleResult (const KeywiseLibraryCoordinator::RefreshRequest& request)
{
    auto result = makeEmptyResult (request);
    result.stale = true;
    return result;
}
}

KeywiseLibraryCoordinator::Load::Load() = default;
// Load owns the storage probe through a pointer, and its complete type is included in this file.
KeywiseLibraryCoordinator::Load::~Load() = default;

const char* KeywiseLibraryCoordinator::snapshotUnavailableText()
{
    return "The Keywise DJ Library snapshot is not available";
}

// collectTracks reports this when the snapshot was made for another key model or key profile than
// the query asks for.
const char* KeywiseLibraryCoordinator::differentKeyContextText()
{
    return "The Keywise DJ application returned a Library snapshot for a different key context";
}

KeywiseLibraryCoordinator::KeywiseLibraryCoordinator (KeywiseScanQueue* queue, TestHooks testHooks)
    : scanQueue (queue), hooks (std::move (testHooks))
{
    // Started in the constructor's body, when the members the thread reads have all been
    // constructed.
    loaderThread = std::thread ([this] { runLoader(); });

    if (scanQueue == nullptr)
        return;

    // Starting a thread can throw. The destructor does not run for a constructor that fails, and
    // destroying a loaderThread that is still joinable would end the process, so the loader is
    // stopped and joined here first.
    try
    {
        operationThread = std::thread ([this] { runOperations(); });
    }
    catch (...)
    {
        // The loader must not outlive a coordinator that was never made.
        {
            const std::lock_guard<std::mutex> lock (refreshMutex);
            stopLoader = true;
        }
        refreshCondition.notify_all();
        loaderThread.join();
        throw;
    }
}

KeywiseLibraryCoordinator::~KeywiseLibraryCoordinator()
{
    {
        // The flag is set under the mutex so that the loader cannot test its wait condition, miss
        // the change and then sleep through the notification.
        const std::lock_guard<std::mutex> lock (refreshMutex);
        stopLoader = true;
        pendingRequest.reset();
        pendingSnapshot.reset();
        cancelRunning = true;
    }
    refreshCondition.notify_all();

    // The running load sees stopLoader at its next stale check and returns early. After the join
    // no load can touch the caches, so they are freed below without a lock.
    if (loaderThread.joinable())
        loaderThread.join();

    // The editor closes now: a large Library's last read and snapshot are freed off its way.
    dropCachedLibrary();

    if (heldSnapshot.has_value())
    {
        PluginBackgroundRelease::release (std::move (heldSnapshot->tracks));
        PluginBackgroundRelease::release (std::move (*heldSnapshot));
    }

    // An optional that was moved from still holds a value, so it has to be emptied explicitly.
    heldSnapshot.reset();

    {
        const std::lock_guard<std::mutex> lock (operationMutex);
        stopOperations = true;
        pendingOperation.reset();
        cancelRequested = true;
    }
    operationCondition.notify_all();

    if (operationThread.joinable())
        operationThread.join();
}

//==================================================================================================

void KeywiseLibraryCoordinator::requestRefresh (RefreshRequest request, bool newGeneration,
                                                std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot)
{
    {
        // Requests are not queued: a later one replaces the pending one. Five keystrokes during
        // one load therefore cost one further load, and whatever must survive from the replaced
        // request is carried over below.
        const std::lock_guard<std::mutex> lock (refreshMutex);

        // Without a new generation the request shares the current number, and a load that is
        // running is left to finish.
        if (newGeneration)
            ++generationCounter;

        request.generation = generationCounter;
        latestRequestedGeneration = generationCounter;

        // Otherwise a search typed while a full refresh is waiting would replace it, and the Gems
        // and ready tracks would not be read again.
        if (pendingRequest.has_value() && pendingRequest->fullRefresh)
            request.fullRefresh = true;

        // A runningGeneration of 0 means that no load is running.
        if (newGeneration && runningGeneration != 0)
        {
            // The load about to be cancelled was to deliver the Gems and ready tracks too, so its
            // successor takes over that duty. With full refresh 5 running, a search becomes
            // generation 6 and is made full as well.
            if (runningFullRefresh)
                request.fullRefresh = true;

            cancelRunning = true;
        }

        // Set after both carry-overs, so that a request made full by them counts too.
        if (request.fullRefresh)
            latestFullGeneration = request.generation;

        // A request without a snapshot leaves one that is still waiting in place, so a newer
        // request does not lose it.
        if (snapshot.has_value())
            pendingSnapshot = std::move (snapshot);

        pendingRequest = std::move (request);
    }

    // The loader is the one thread waiting here. It is woken after the lock is released, so it
    // does not run straight into a held mutex.
    refreshCondition.notify_one();
}

std::vector<KeywiseLibraryCoordinator::RefreshResult> KeywiseLibraryCoordinator::takeCompletedRefreshes()
{
    // Whether a result is the latest is decided when it is collected, not when it is made, since
    // another request may have come in between. Generation 5 collected after 6 was requested is
    // still returned, but with isLatest false.
    const std::lock_guard<std::mutex> lock (refreshMutex);
    std::vector<RefreshResult> results;
    results.reserve (completedResults.size());

    for (auto& result : completedResults)
    {
        result.isLatest = (result.hasTracks || result.isAvailabilityUpdate) && result.generation == latestRequestedGeneration;
        // Compared with the last full generation rather than the last one of any kind, so a later
        // request that is not full does not devalue the Gems and ready tracks.
        result.isLatestFull = result.hasReadyLibraryAndGems && result.fullRefresh && result.generation == latestFullGeneration;
        results.push_back (std::move (result));
    }

    completedResults.clear();
    return results;
}

void KeywiseLibraryCoordinator::runLoader()
{
    for (;;)
    {
        RefreshRequest request;
        std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot;

        {
            std::unique_lock<std::mutex> lock (refreshMutex);
            refreshCondition.wait (lock, [this] { return stopLoader || pendingRequest.has_value(); });

            if (stopLoader)
                return;

            // The request, its snapshot and the running state change under one lock, so
            // requestRefresh finds the request either pending or running and not in between.
            request = std::move (*pendingRequest);
            pendingRequest.reset();
            snapshot = std::move (pendingSnapshot);
            pendingSnapshot.reset();
            runningGeneration = request.generation;
            // A cancel still set from before was not meant for this request, which is the newest
            // one.
            cancelRunning = false;
            runningFullRefresh = request.fullRefresh;
        }

        // The held snapshot is replaced between loads, when no Load points into it. It stays for
        // later snapshot requests that bring none of their own.
        if (snapshot.has_value())
            heldSnapshot = std::move (snapshot);

        if (hooks.loadStarted != nullptr)
            hooks.loadStarted (request.generation);

        // Runs without the mutex, so that requests can be made and results collected during a long
        // load.
        auto result = loadLibrary (request);

        std::unique_lock<std::mutex> lock (refreshMutex);
        bool wasCancelled = false;

        if (runningGeneration == request.generation)
        {
            // Read before it is cleared: a newer request may have come after the load's own last
            // stale check, and the finished result must then not be delivered.
            wasCancelled = cancelRunning;
            runningGeneration = 0;
            cancelRunning = false;
            runningFullRefresh = false;
        }

        if (stopLoader)
            return;

        // Worked out before the result is moved away below. Search texts belong to the cached
        // database read, which a snapshot load does not use.
        const bool prepare = ! result.stale && ! wasCancelled && request.fullRefresh && ! request.useSnapshot;

        if (! result.stale && ! wasCancelled)
            completedResults.push_back (std::move (result));

        // prepareSearches takes refreshMutex itself to look for new requests; still holding it
        // here would block the loader on its own lock.
        lock.unlock();

        if (prepare)
            prepareSearches();
    }
}

// Takes refreshMutex, so the caller must not hold it. Long loops ask once in 256 tracks where a
// step is cheap, and at each step where it may touch the disk.
bool KeywiseLibraryCoordinator::isRefreshStale (uint64_t generation) const
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    return stopLoader || runningGeneration != generation || cancelRunning;
}

// The check and the append share one lock, so no cancel can slip in between them. A result of
// false tells the load to give up.
bool KeywiseLibraryCoordinator::publishIntermediateResult (RefreshResult result)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);

    if (stopLoader || runningGeneration != result.generation || cancelRunning)
        return false;

    completedResults.push_back (std::move (result));
    return true;
}

//==================================================================================================

KeywiseLibraryCoordinator::RefreshResult KeywiseLibraryCoordinator::loadLibrary (const RefreshRequest& request)
{
    // Before a snapshot has arrived the answer is an error rather than a stale result, since a
    // stale one would be dropped and the requester would hear nothing. hasTracks lets it count as
    // the latest.
    if (request.useSnapshot && ! heldSnapshot.has_value())
    {
        auto result = makeEmptyResult (request);
        result.hasTracks = true;
        result.hasReadyLibraryAndGems = request.fullRefresh;
        result.trackError = snapshotUnavailableText();
        result.readyError = snapshotUnavailableText();
        return result;
    }

    Load load;
    load.generation = request.generation;
    // Points into heldSnapshot, which is not replaced before this load has returned.
    load.snapshot = request.useSnapshot ? &*heldSnapshot : nullptr;

    if (request.fullRefresh)
    {
        // tagCacheByPath holds pointers into tagCache, so the two are cleared together. The cached
        // read has to go with them, because its tagsApplied marks say that tags from this cache
        // were already set.
        tagCache.clear();
        tagCacheByPath.clear();
        knownAvailability.clear();
        knownAvailabilityByPath.clear();
        knownRoots.clear();
        dropCachedLibrary();
    }

    // What this load finds stays known to the next, however the load ends.
    struct KeepAvailability
    {
        KeywiseLibraryCoordinator& owner;
        Load& load;

        ~KeepAvailability()
        {
            // Codes that came with a snapshot are not mixed with those looked up on this machine.
            if (load.snapshot != nullptr)
                return;

            owner.knownAvailability = std::move (load.availability);
            owner.knownAvailabilityByPath = std::move (load.availabilityByPath);
            owner.knownRoots = std::move (load.roots);
        }
    };

    // Declared after load and so destroyed before it: the maps are moved back while load still
    // exists, on the early stale returns as well.
    const KeepAvailability keep { *this, load };

    if (load.snapshot == nullptr)
    {
        load.availability = std::move (knownAvailability);
        load.availabilityByPath = std::move (knownAvailabilityByPath);
        load.roots = std::move (knownRoots);
        // A map that was moved from is valid but its content is unspecified, hence the explicit
        // clearing.
        knownAvailability.clear();
        knownAvailabilityByPath.clear();
        knownRoots.clear();
    }

    if (load.snapshot != nullptr)
    {
        // The shorter of the two lists sets the bound, so lists of unequal length are not read
        // past their end. A track left without a code is later looked up as notChecked.
        const auto count = std::min (load.snapshot->tracks.size(), load.snapshot->availability.size());

        for (size_t i = 0; i < count; ++i)
            load.availability[keyBytes (load.snapshot->tracks[i].getReference())] = (int32_t) load.snapshot->availability[i];
    }

    // base becomes the last piece of a full refresh, with the Gems and ready tracks. view is the
    // track list, which may go out ahead of it.
    auto base = makeEmptyResult (request);
    const auto stale = [this, &load] { return isRefreshStale (load.generation); };

    // The track list.
    juce::StringArray folderList;
    // Asking for the folder list also makes collectTracks use the cached read when there is no
    // snapshot.
    auto list = collectTracks (load, request.query, request.folders, &folderList);

    if (list.cancelled || stale())
        return makeStaleResult (request);

    auto view = makeEmptyResult (request);
    view.folders = std::move (folderList);
    view.trackError = list.error;
    view.totalCount = list.count;
    // Set even when the list failed, so that the error is delivered like a list.
    view.hasTracks = true;

    struct PendingCheck
    {
        // The position in the delivered view, not in the list it was filtered from. If the first
        // two of five tracks are filtered out, the third has index 0.
        int64_t index;
        KeywiseTrackList::SharedRecord track;
    };

    std::vector<PendingCheck> pendingChecks;
    std::vector<KeywiseTrackList::SharedRecord> candidates;
    // Filters that judge by availability cannot decide before the code is known, so these look it
    // up inside the loop and the list waits for it.
    const bool probeWhileFiltering = KeywiseLibraryViewFilter::needsAvailability (request.viewFilter);
    const bool unfilteredFull = isUnfilteredFullRefresh (request);
    const auto excluded = request.viewFilter == KeywiseLibraryViewFilter::excludedFromMix ? makePathKeySet (request.excluded)
                                                                                          : KeywisePathKeySet();

    if (list.error.isEmpty())
    {
        view.tracks.reserve (list.tracks.size());
        view.availability.reserve (list.tracks.size());

        if (! probeWhileFiltering)
            pendingChecks.reserve (list.tracks.size());

        for (size_t n = 0; n < list.tracks.size(); ++n)
        {
            if (n % 256 == 0 && stale())
                return makeStaleResult (request);

            // A pointer rather than a reference, because setting tags below can put another record
            // in this place.
            const auto* track = &list.tracks[n];

            int32_t code = KeywiseTrackAvailability::notChecked;

            if (track->isSharedCollectionTrack())
                code = KeywiseTrackAvailability::available;
            else if (probeWhileFiltering)
                code = lookUpAvailability (load, track->path);

            const bool passes = passesViewFilter (*track, code, request.viewFilter, excluded);

            if (passes)
            {
                if (usesTagCache (load) && code == KeywiseTrackAvailability::available)
                {
                    setTags (list.tracks, n, cachedTagsFor (track->path));
                    // Fetched again, since setTags may have given the list a record of its own.
                    track = &list.tracks[n];
                }

                // The record is shared, because the view is handed over before the check reads its
                // path.
                if (code == KeywiseTrackAvailability::notChecked)
                    pendingChecks.push_back ({ (int64_t) view.tracks.size(), list.tracks.share (n) });
            }

            // Collected before the view filter has its say, so a list narrowed to favorites still
            // yields the whole ready library. The code may be notChecked here; the ready pass asks
            // again with a looked up one.
            if (unfilteredFull && track->getReadiness (code, false))
                candidates.push_back (list.tracks.share (n));

            if (passes)
            {
                // The last use of this entry, since moving it leaves the list's own place empty.
                view.tracks.push_back (std::move (list.tracks.getRecords()[n]));
                view.availability.push_back (code);
            }
        }
    }

    // False tells the receiver that codes are still to come in a later update.
    view.availabilityComplete = pendingChecks.empty();

    // Delivery: one piece when the filter needed the probes, else the list first and the codes after.
    if (probeWhileFiltering || (pendingChecks.empty() && ! request.fullRefresh))
    {
        base = std::move (view);
    }
    else
    {
        // The list goes out before the slow file checks. A plain full refresh with unknown codes
        // so arrives in three pieces: the list, its codes, then the Gems and ready tracks.
        if (! publishIntermediateResult (std::move (view)))
            return makeStaleResult (request);

        if (! pendingChecks.empty())
        {
            auto update = makeEmptyResult (request);
            update.isAvailabilityUpdate = true;
            update.availabilityUpdates.reserve (pendingChecks.size());

            for (auto& check : pendingChecks)
            {
                if (stale())
                    return makeStaleResult (request);

                const auto& path = check.track->path;
                const auto code = lookUpAvailability (load, path);
                // Tags are read only for a file that was found; otherwise the update repeats those
                // the record already has.
                auto tags = usesTagCache (load) && code == KeywiseTrackAvailability::available ? cachedTagsFor (path)
                                                                                               : check.track->finderTags;
                update.availabilityUpdates.push_back ({ check.index, code, std::move (tags) });
            }

            // Without a full refresh the codes are the last piece, and runLoader delivers them.
            if (! request.fullRefresh)
                return update;

            if (! publishIntermediateResult (std::move (update)))
                return makeStaleResult (request);
        }
    }

    if (! request.fullRefresh)
        return base;

    // The saved Gems.
    if (load.snapshot != nullptr)
    {
        // An error in the Gems does not end the load; the ready tracks are still collected.
        base.gemError = load.snapshot->gemsError;

        if (base.gemError.isEmpty())
            base.savedGems = load.snapshot->gems;
    }
    else
    {
        auto gems = KeywiseLibrary::listSavedGems (request.query.databaseFile);
        base.gemError = gems.error;

        if (gems.error.isEmpty())
            base.savedGems = std::move (gems.gems);
    }

    if (stale())
        return makeStaleResult (request);

    // The ready library: every track of the Library that may take part in a Mix.
    TrackListResult library;

    if (unfilteredFull)
    {
        library.error = list.error;
        library.tracks = KeywiseTrackList (std::move (candidates));
    }
    else
    {
        // The search, groups and folders of the view are left out, since the ready library must
        // not shrink to what the user is looking at. The key settings stay, as the key results
        // depend on them.
        KeywiseLibrary::QueryOptions everything;
        everything.databaseFile = request.query.databaseFile;
        everything.keyModel = request.query.keyModel;
        everything.keyProfile = request.query.keyProfile;
        // With nothing to filter and no folder list wanted, a load without a snapshot queries the
        // database directly here and leaves the cached read, with its sort order, alone.
        library = collectTracks (load, everything, {}, nullptr);

        if (library.cancelled || stale())
            return makeStaleResult (request);
    }

    base.readyError = library.error;

    if (library.error.isEmpty())
    {
        std::vector<size_t> ready;

        for (size_t n = 0; n < library.tracks.size(); ++n)
        {
            if (n % 256 == 0 && stale())
                return makeStaleResult (request);

            // Paths checked for the view are answered from this load's maps, so mostly the tracks
            // outside the view cost a file check.
            const auto& track = library.tracks[n];
            const auto code = track.isSharedCollectionTrack() ? (int32_t) KeywiseTrackAvailability::available
                                                              : lookUpAvailability (load, track.path);

            if (track.getReadiness (code, false))
                ready.push_back (n);
        }

        // The Mix page keeps its records by value: a large Library's are copied by a few threads,
        // after the track list went out.
        base.readyTracks.resize (ready.size());
        // The vector already has its final size, so each slice writes elements of its own and
        // needs no lock. With ready as 0, 2 and 5, readyTracks[1] becomes a copy of track 2.
        const auto copy = [&] (size_t begin, size_t end) {
            for (auto j = begin; j < end; ++j)
                base.readyTracks[j] = library.tracks[ready[j]];
        };

        // A stopped copy leaves the vector partly filled, so it is released and not delivered.
        if (! forEachSliceInParallel (ready.size(), 256, copy, stale))
        {
            PluginBackgroundRelease::release (std::move (base.readyTracks));
            return makeStaleResult (request);
        }
    }

    // Set even when readyError holds a message, so that the failure can count as the latest full
    // result.
    base.hasReadyLibraryAndGems = true;

    for (size_t i = 0; i < base.readyTracks.size(); ++i)
    {
        if (stale())
            return makeStaleResult (request);

        // Assignment lets the later track win if two references give the same key.
        base.readyIndex[pathKeyFor (base.readyTracks[i].getReference())] = (int) i;
    }

    for (size_t j = 0; j < base.readyTracks.size(); ++j)
    {
        if (stale())
            return makeStaleResult (request);

        // Aliases come in a second pass and through emplace, which does not replace an entry. If
        // an alias of track A equals the reference of track B, the index still leads to B.
        for (const auto& alias : base.readyTracks[j].pathAliases)
            base.readyIndex.emplace (pathKeyFor (alias), (int) j);
    }

    // Made here rather than by the page: at 100,000 tracks it held the window most of a tenth
    // of a second, in the same message as the Mix page's share.
    base.readyKeyTracks = makeKeyGuideTracks (base.readyTracks);

    if (stale())
        return makeStaleResult (request);

    return base;
}

KeywiseLibraryCoordinator::TrackListResult KeywiseLibraryCoordinator::collectTracks (Load& load, const KeywiseLibrary::QueryOptions& query,
                                                                                     const juce::StringArray& folders,
                                                                                     juce::StringArray* folderList)
{
    const auto searchText = query.searchText.trim();
    const auto words = KeywiseLibrarySearchFilter::parse (searchText);
    // The folder list has to cover the whole Library, so wanting it rules out a direct query just
    // as a search or a folder choice does. Past the next check this is true only for a snapshot.
    const bool filterInMemory = load.snapshot != nullptr || searchText.isNotEmpty() || ! folders.isEmpty() || folderList != nullptr;

    if (load.snapshot == nullptr && filterInMemory)
        return collectCachedTracks (load, query, words, folders, folderList);

    KeywiseLibrary::TrackQueryResult result;
    TrackListResult list;

    if (load.snapshot != nullptr)
    {
        // A snapshot carries the key results of one model and profile; showing it under other
        // settings would present the wrong keys.
        if (! load.snapshot->matchesKeyContext ((uint32_t) query.keyModel, query.keyProfile))
        {
            list.error = differentKeyContextText();
            return list;
        }

        list.error = load.snapshot->tracksError;

        if (list.error.isNotEmpty())
            return list;

        // Copied, because the held snapshot has to stay whole for later requests while these
        // records are changed and moved.
        result.tracks = load.snapshot->tracks;
    }
    else
    {
        auto databaseQuery = query;
        const auto generation = load.generation;
        // Lets a newer request stop the query itself, not only the loops that follow it.
        databaseQuery.isCancelled = [this, generation] { return isRefreshStale (generation); };
        result = KeywiseLibrary::queryLibrary (databaseQuery);

        if (! result.succeeded())
        {
            list.error = result.error;
            list.cancelled = result.cancelled;
            PluginBackgroundRelease::release (std::move (result.tracks));
            return list;
        }
    }

    std::unordered_map<std::string, juce::String> recordedFolders;

    for (auto& track : result.tracks)
    {
        if (isRefreshStale (load.generation))
        {
            list.cancelled = true;
            PluginBackgroundRelease::release (std::move (result.tracks));
            return list;
        }

        if (track.isSharedCollectionTrack() || track.path.isEmpty())
            continue;

        if (folderList != nullptr)
        {
            const auto folder = track.getParentFolder();

            // The first spelling met for a folder key is the one shown; later ones do not replace
            // it.
            if (folder.isNotEmpty())
                recordedFolders.emplace (keyBytes (folder), folder);
        }

        if (usesTagCache (load))
        {
            // Known tags are set at once. Unknown ones are read from the file only if they could
            // decide the match: the BPM part fits and the words do not match so far.
            const auto cached = tagCache.find (keyBytes (track.path));

            if (cached != tagCache.end())
                track.finderTags = cached->second;
            else if (words.words.isNotEmpty() && words.matchesBpm (track) && ! words.matches (track))
                track.finderTags = cachedTagsFor (track.path);
        }
    }

    if (folderList != nullptr)
    {
        folderList->clearQuick();

        for (const auto& entry : recordedFolders)
            folderList->add (entry.second);

        sortNaturally (*folderList);
    }

    // A direct query may return one page, so its own count is passed on. For a filtered list
    // sortAndPage replaces it.
    list.count = result.count;

    if (! filterInMemory)
    {
        list.tracks = KeywiseTrackList (std::move (result.tracks));
        return list;
    }

    for (auto& track : result.tracks)
        if (track.isInAnyFolder (folders) && track.matchesGroupFilter (query.groupFilters) && words.matches (track))
            list.tracks.push_back (std::move (track));

    // What is left are the records that did not match, together with the emptied places of those
    // that did.
    PluginBackgroundRelease::release (std::move (result.tracks));
    sortAndPage (list, query);
    return list;
}

// Sorts where needed, then cuts out the requested page. The count is taken before the cut, so it
// covers the whole result: 250 records with offset 200 and limit 100 give a count of 250 and 50
// records.
void KeywiseLibraryCoordinator::sortAndPage (TrackListResult& result, const KeywiseLibrary::QueryOptions& query, bool inViewOrder)
{
    auto& records = result.tracks.getRecords();
    const auto before = [&query] (const KeywiseTrackList::SharedRecord& a, const KeywiseTrackList::SharedRecord& b) { return KeywiseLibrary::sortsBefore (*a, *b, query); };

    // The database answers in view order already; sorting again would only move the records.
    if (! inViewOrder && ! std::is_sorted (records.begin(), records.end(), before))
        std::stable_sort (records.begin(), records.end(), before);

    result.count = (int32_t) records.size();
    // An offset past the end gives an empty page and a negative one starts at the beginning, so
    // the erase stays within the list.
    const auto offset = (size_t) std::clamp ((int64_t) query.offset, (int64_t) 0, (int64_t) records.size());
    records.erase (records.begin(), records.begin() + (std::ptrdiff_t) offset);

    // A limit of 0 or below means no limit.
    if (query.limit > 0 && (size_t) query.limit < records.size())
        records.erase (records.begin() + query.limit, records.end());
}

// Records can be shared with views already handed over, so a change goes through edit instead of
// into the shared record.
void KeywiseLibraryCoordinator::setTags (KeywiseTrackList& tracks, size_t index, const std::vector<KeywiseFinderTag>& tags)
{
    // Most files have no tags, or have the ones the record holds already: only a change costs a
    // record of the list's own.
    if (tracks[index].finderTags != tags)
        tracks.edit (index).finderTags = tags;
}

// Answers searches, folder choices and group filters from one read of the whole Library held in
// memory. Sorting is done by then, so a keystroke costs one pass over the tracks, or less when it
// narrows the last search.
KeywiseLibraryCoordinator::TrackListResult KeywiseLibraryCoordinator::collectCachedTracks (Load& load, const KeywiseLibrary::QueryOptions& query,
                                                                                           const KeywiseLibrarySearchFilter& words,
                                                                                           const juce::StringArray& folders,
                                                                                           juce::StringArray* folderList)
{
    TrackListResult result;
    KeywiseLibrary::TrackQueryResult failure;
    auto* library = readCachedLibrary (load, query, failure);

    if (library == nullptr)
    {
        result.error = failure.error;
        result.cancelled = failure.cancelled;
        return result;
    }

    const bool searching = words.words.isNotEmpty();

    // Made at the first search if prepareSearches has not done so already.
    if (searching && ! makeCachedSearchTexts (*library, [this, &load] { return isRefreshStale (load.generation); }))
    {
        result.cancelled = true;
        return result;
    }

    // A search typed further only looks at the tracks the last one matched.
    const bool narrowed = searching && library->lastWords.has_value() && words.narrows (*library->lastWords);
    std::vector<uint32_t> candidates;

    // These are positions in the cached read. If the last search matched 40 of 10,000 tracks, a
    // narrower one looks at those 40.
    if (narrowed)
        candidates = std::move (library->lastMatches);

    // Forgotten before the pass begins: if it is cancelled halfway, no partial list of matches
    // remains and the next search looks at every track.
    library->lastWords.reset();
    library->lastMatches.clear();
    std::vector<uint32_t> matched, kept;
    const auto count = narrowed ? candidates.size() : library->tracks.size();

    for (size_t n = 0; n < count; ++n)
    {
        if (n % 256 == 0 && isRefreshStale (load.generation))
        {
            result.cancelled = true;
            return result;
        }

        // The tag cache lives as long as the cached read (both go at a full refresh), so the tags
        // set here are the ones a fresh read would be given.
        const auto i = narrowed ? (size_t) candidates[n] : n;
        const auto* track = &library->tracks[i];
        const auto& key = library->pathKeys[i];
        // searchOffsets has one entry more than there are tracks, so i + 1 is valid for the last
        // track too.
        const auto texts = searching ? std::string_view (library->searchTexts).substr (library->searchOffsets[i], library->searchOffsets[i + 1] - library->searchOffsets[i])
                                     : std::string_view();
        // Captures track by reference, so a call made after the tags are set below judges the new
        // record.
        const auto matchesWords = [&] { return searching ? words.matchesSearchTexts (*track, texts) : words.matches (*track); };

        // A tag cache entry never changes until the cache goes with the read: once applied, a
        // track is not looked up again.
        if (usesTagCache (load) && ! key.empty() && library->tagsApplied[i] == 0)
        {
            // The key is empty for shared collection tracks and those without a path, so neither
            // gets this far.
            const auto cached = tagCache.find (key);
            const std::vector<KeywiseFinderTag>* tags = nullptr;

            if (cached != tagCache.end())
                tags = &cached->second;
            else if (searching && words.matchesBpm (*track) && ! matchesWords())
                tags = &cachedTagsFor (track->path);

            if (tags != nullptr)
            {
                // Tags go into the cached read itself, so later searches and views find them
                // without another lookup.
                setTags (library->tracks, i, *tags);
                library->tagsApplied[i] = 1;
                track = &library->tracks[i];
            }
        }

        if (! matchesWords())
            continue;

        // Noted before the folders and groups are applied. A narrower search with another folder
        // chosen can then still start from these matches without missing any.
        if (searching)
            matched.push_back ((uint32_t) i);

        if (track->isInAnyFolder (folders) && track->matchesGroupFilter (query.groupFilters))
            kept.push_back ((uint32_t) i);
    }

    if (searching)
    {
        // Stored only after a complete pass, as the starting point for the next narrower search.
        library->lastWords = words;
        library->lastMatches = std::move (matched);
    }

    // The view shares the cached records.
    result.tracks.reserve (kept.size());

    for (const auto i : kept)
        result.tracks.push_back (library->tracks.share (i));

    // The folders of the whole Library, not only those of the matching tracks, so the choice does
    // not shrink during a search.
    if (folderList != nullptr)
        *folderList = library->folders;

    // The cached read is in view order, and so is every part of it taken in its order.
    sortAndPage (result, query, true);
    return result;
}

bool KeywiseLibraryCoordinator::makeCachedSearchTexts (CachedLibrary& library, const std::function<bool()>& shouldStop)
{
    // The finished offsets hold at least the leading 0, even for an empty Library, so an empty
    // vector reliably means not made yet.
    if (! library.searchOffsets.empty())
        return true;

    // A large Library's texts take about a second on one core: slices of them are made by a few
    // threads, then joined in track order.
    constexpr size_t sliceSize = 1024;
    const auto count = library.tracks.size();
    // Rounded up, so that 2,500 tracks get three slices, the last one partly filled.
    std::vector<std::string> slices ((count + sliceSize - 1) / sliceSize);
    std::vector<size_t> lengths (count);
    const auto make = [&] (size_t begin, size_t end) {
        // Each slice begins at a multiple of sliceSize and so has a string of its own; the threads
        // share no element and need no lock.
        auto& texts = slices[begin / sliceSize];

        for (auto i = begin; i < end; ++i)
        {
            const auto before = texts.size();
            texts += KeywiseLibrarySearchFilter::makeSearchTexts (library.tracks[i]);
            lengths[i] = texts.size() - before;
        }
    };

    // Everything so far is in local vectors, so stopping leaves the library as it was and a later
    // search starts afresh.
    if (! forEachSliceInParallel (count, sliceSize, make, shouldStop))
        return false;

    size_t total = 0;

    for (const auto& slice : slices)
        total += slice.size();

    library.searchTexts.reserve (total);

    for (const auto& slice : slices)
        library.searchTexts += slice;

    library.searchOffsets.reserve (count + 1);
    library.searchOffsets.push_back (0);

    // Turns lengths into running offsets: 5, 0 and 7 give 0, 5, 5 and 12, so the third track's
    // text is the 7 bytes from position 5.
    for (const auto length : lengths)
        library.searchOffsets.push_back (library.searchOffsets.back() + length);

    return true;
}

// Called by the loader without refreshMutex. Being stopped loses nothing but time, since the next
// search makes the texts itself.
void KeywiseLibraryCoordinator::prepareSearches()
{
    // Between the end of a full refresh and the first keystroke the loader is idle: the search
    // texts are made then, unless a request comes first.
    if (! cachedLibrary.has_value() || ! cachedLibrary->searchOffsets.empty())
        return;

    const auto make = [this] {
        makeCachedSearchTexts (*cachedLibrary, [this] {
            // isRefreshStale would not do here: runningGeneration is already back at 0, so it
            // would report any load as stale and stop the work at once.
            const std::lock_guard<std::mutex> lock (refreshMutex);
            return stopLoader || pendingRequest.has_value();
        });
    };

    // That is while the editor takes in the load's last result, and the few threads making them
    // at its level left the message thread a fraction of a core on a small machine. They are made
    // below it, by a thread of their own and its helpers, while the loader waits; a keystroke
    // that comes first makes them at the loader's level.
    try
    {
        std::thread preparing ([&make] {
            lowerThisThreadToBackgroundPriority();
            make();
        });
        // The wait keeps the loader off cachedLibrary while the other thread fills it, and keeps
        // make alive for that thread, which refers to it.
        preparing.join();
    }
    catch (const std::system_error&)
    {
        // Without a thread to spare the texts are made on the loader itself, at its own level.
        make();
    }
}

void KeywiseLibraryCoordinator::dropCachedLibrary()
{
    // A large Library's records take up to a second to free: not on the way to the next view.
    if (cachedLibrary.has_value())
    {
        PluginBackgroundRelease::release (std::move (cachedLibrary->tracks.getRecords()));
        PluginBackgroundRelease::release (std::move (*cachedLibrary));
    }

    // Moving from the optional does not empty it, and readCachedLibrary takes a held value for a
    // usable read.
    cachedLibrary.reset();
}

// The stamp is only compared for equality. Revision 7, a file of 40,960 bytes and no write-ahead
// log give 7, then the size and write time, then a dash.
std::string KeywiseLibraryCoordinator::readLibraryStamp (const juce::File& databaseFile) const
{
    // Changes made in this process raise the queue's revision; the files' sizes and times catch
    // the writes of other processes (a commit grows the write-ahead log, a checkpoint the file).
    std::string stamp = scanQueue != nullptr ? std::to_string (scanQueue->getStatus().revision) : std::string();
    const auto file = resolveLibraryDatabaseFile (databaseFile).getFullPathName();

    for (const auto& path : { file, file + "-wal" })
    {
        // The error code versions do not throw, and a missing write-ahead log is an ordinary
        // state.
        std::error_code error;
        const std::filesystem::path name (path.toStdString());
        const auto size = std::filesystem::file_size (name, error);
        const auto time = error ? std::filesystem::file_time_type() : std::filesystem::last_write_time (name, error);
        stamp += "|" + (error ? std::string ("-") : std::to_string (size) + ":" + std::to_string (time.time_since_epoch().count()));
    }

    return stamp;
}

// Returns the held read if it still fits, puts it in another order if only the sort differs, and
// otherwise queries again. A null result means an error or a cancelled load, as told in failure.
KeywiseLibraryCoordinator::CachedLibrary* KeywiseLibraryCoordinator::readCachedLibrary (Load& load, const KeywiseLibrary::QueryOptions& query,
                                                                                        KeywiseLibrary::TrackQueryResult& failure)
{
    // The read covers the whole Library in the requested order. Search, groups and page are taken
    // off because the callers apply them in memory, which lets one read serve many requests.
    auto read = query;
    read.searchText.clear();
    read.groupFilters.clear();
    read.limit = 0;
    read.offset = 0;
    // The query is stored with the read, and a cancel callback of this one request must not be
    // kept along with it.
    read.isCancelled = nullptr;

    // Taken before the query: a change written while it runs leaves the older stamp on the read,
    // so the next load notices and reads again.
    const auto stamp = readLibraryStamp (query.databaseFile);

    if (cachedLibrary.has_value())
    {
        const auto& held = cachedLibrary->query;

        // Only what alters the records' content is compared here; the sort is looked at separately
        // below.
        if (cachedLibrary->stamp == stamp && resolveLibraryDatabaseFile (held.databaseFile) == resolveLibraryDatabaseFile (read.databaseFile)
            && held.keyModel == read.keyModel && held.keyProfile.contourType == read.keyProfile.contourType
            && held.keyProfile.referenceSpl == read.keyProfile.referenceSpl
            && held.includeKeyProfileResults == read.includeKeyProfileResults)
        {
            if (held.sortColumn == read.sortColumn && held.descending == read.descending)
                return &*cachedLibrary;

            // Another sort of the same records: they are put in its order, not read again.
            if (reorderCachedLibrary (*cachedLibrary, read))
                return &*cachedLibrary;
        }
    }

    dropCachedLibrary();
    auto databaseQuery = read;
    const auto generation = load.generation;
    databaseQuery.isCancelled = [this, generation] { return isRefreshStale (generation); };
    auto answer = KeywiseLibrary::queryLibrary (databaseQuery);

    if (! answer.succeeded())
    {
        failure = std::move (answer);
        return nullptr;
    }

    // Built up locally and moved into place at the end, so a cancelled load does not leave a
    // half-filled read behind.
    CachedLibrary library;
    library.query = read;
    library.stamp = stamp;
    library.tracks = KeywiseTrackList (std::move (answer.tracks));
    PluginBackgroundRelease::release (std::move (answer.tracks));
    TrackListResult ordered;
    ordered.tracks = std::move (library.tracks);
    // Limit and offset are 0 in this query, so nothing is cut off and only the order is settled.
    sortAndPage (ordered, read);
    library.tracks = std::move (ordered.tracks);
    // pathKeys and tagsApplied run parallel to tracks; index i means the same track in all three.
    library.pathKeys.resize (library.tracks.size());
    library.tagsApplied.assign (library.tracks.size(), 0);
    std::unordered_map<std::string, juce::String> recordedFolders;

    for (size_t i = 0; i < library.tracks.size(); ++i)
    {
        if (isRefreshStale (generation))
        {
            failure.cancelled = true;
            return nullptr;
        }

        const auto& track = library.tracks[i];

        // These keep an empty path key, which collectCachedTracks takes as having no tags to look
        // up.
        if (track.isSharedCollectionTrack() || track.path.isEmpty())
            continue;

        library.pathKeys[i] = keyBytes (track.path);
        const auto folder = track.getParentFolder();

        if (folder.isNotEmpty())
            recordedFolders.emplace (keyBytes (folder), folder);
    }

    for (const auto& entry : recordedFolders)
        library.folders.add (entry.second);

    sortNaturally (library.folders);
    cachedLibrary = std::move (library);
    return &*cachedLibrary;
}

// Returns false, with the library untouched, when the new sort leaves two records undecided; the
// caller then queries the database again.
bool KeywiseLibraryCoordinator::reorderCachedLibrary (CachedLibrary& library, const KeywiseLibrary::QueryOptions& query)
{
    const auto count = library.tracks.size();
    // Sorted as positions, so the records stay where they are until the order is known to be
    // usable. An order of 2, 0, 1 puts the third record first.
    std::vector<uint32_t> order (count);
    std::iota (order.begin(), order.end(), (uint32_t) 0);
    const auto before = [&library, &query] (uint32_t a, uint32_t b) {
        return KeywiseLibrary::sortsBefore (library.tracks[a], library.tracks[b], query);
    };
    std::stable_sort (order.begin(), order.end(), before);

    // A read sorts the rows from their order in the table: records that no key of the sort tells
    // apart (paths that differ only in letter case) would keep the order of the last sort instead.
    for (size_t i = 1; i < count; ++i)
        if (! before (order[i - 1], order[i]))
            return false;

    const auto permuted = [&order] (auto& values) {
        // values is a reference, which has to be stripped from the type to declare a vector of the
        // same kind.
        std::remove_reference_t<decltype (values)> moved;
        moved.reserve (values.size());

        for (const auto i : order)
            moved.push_back (std::move (values[i]));

        values = std::move (moved);
    };

    // All the parallel vectors have to follow the same order, or keys and tag marks would belong
    // to other tracks.
    permuted (library.tracks.getRecords());
    permuted (library.pathKeys);
    permuted (library.tagsApplied);

    if (! library.searchOffsets.empty())
    {
        std::string texts;
        std::vector<size_t> offsets;
        texts.reserve (library.searchTexts.size());
        offsets.reserve (count + 1);
        offsets.push_back (0);

        for (const auto i : order)
        {
            // The texts are laid out anew as well, because a track's text is found between two
            // neighbouring offsets and so has to lie in track order.
            texts.append (library.searchTexts, library.searchOffsets[i], library.searchOffsets[i + 1] - library.searchOffsets[i]);
            offsets.push_back (texts.size());
        }

        library.searchTexts = std::move (texts);
        library.searchOffsets = std::move (offsets);
    }

    // The last search's matches are positions in the old order.
    library.lastWords.reset();
    library.lastMatches.clear();
    // The stored query has to name the new sort, so that the next request with it finds the read
    // as it is.
    library.query.sortColumn = query.sortColumn;
    library.query.descending = query.descending;
    return true;
}

// Asks the path as written, then its key, and only then the disk, noting the answer under both.
// Different spellings of one file so cost a single check.
int32_t KeywiseLibraryCoordinator::lookUpAvailability (Load& load, const juce::String& path)
{
    // A path's key takes a few microseconds to make; a path looked up before is found as it is.
    const auto seen = load.availabilityByPath.find (path);

    if (seen != load.availabilityByPath.end())
        return seen->second;

    const auto key = keyBytes (path);
    const auto known = load.availability.find (key);

    if (known != load.availability.end())
    {
        load.availabilityByPath.emplace (path, known->second);
        return known->second;
    }

    // A snapshot load answers from the codes it was given and does not go to the disk.
    if (load.snapshot != nullptr)
        return KeywiseTrackAvailability::notChecked;

    if (load.probe == nullptr)
        load.probe = std::make_unique<KeywiseStorageProbe>();

    const auto root = load.probe->getStorageRoot (path);
    // A root with this prefix is kept as it is; any other is turned into a path key like the
    // files.
    const auto rootKey = root.startsWith ("kwxcollection:") ? root.toStdString() : keyBytes (root);
    auto probed = load.roots.find (rootKey);

    // Asked once for each root, so a thousand tracks on a drive that is not connected cost one
    // storage check and no file checks.
    if (probed == load.roots.end())
        probed = load.roots.emplace (rootKey, load.probe->isStorageAvailable (root)).first;

    // Stays the answer when the storage is there but the path is empty, does not exist or names a
    // folder.
    int32_t code = KeywiseTrackAvailability::fileUnavailable;

    if (! probed->second)
        code = KeywiseTrackAvailability::storageUnavailable;
    else if (const auto status = statusOfPath (pathKeyFor (path)); path.isNotEmpty() && status.exists() && ! status.isFolder)
        code = KeywiseTrackAvailability::available;

    load.availability[key] = code;
    load.availabilityByPath.emplace (path, code);
    return code;
}

// Reads a file's tags at most once until a full refresh clears the cache. The returned reference
// is valid for just as long.
const std::vector<KeywiseFinderTag>& KeywiseLibraryCoordinator::cachedTagsFor (const juce::String& path)
{
    // As for the availability codes, a path asked before is found as it is written.
    const auto seen = tagCacheByPath.find (path);

    if (seen != tagCacheByPath.end())
        return *seen->second;

    const auto key = keyBytes (path);
    auto entry = tagCache.find (key);

    // A file without tags gets an entry too, so it is not read again at the next search.
    if (entry == tagCache.end())
        entry = tagCache.emplace (key, readFinderTags (fileOfAbsolutePath (pathKeyFor (path)))).first;

    // The map's elements stay where they are when it grows.
    tagCacheByPath.emplace (path, &entry->second);
    return entry->second;
}
