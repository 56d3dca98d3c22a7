#pragma once

// The editor's link to the Library: long Library work runs here, off the message thread. A loader
// thread builds the Library view on request and hands it over in up to three pieces (the track
// list, the availability of its local files, the ready library with the saved Gems), so the list
// reaches the page before any file is probed; in the application an operation thread runs one long
// Library operation at a time with progress and a stop action. A plug-in's coordinator has no
// scan queue: it builds the view from the application's snapshot and refuses every operation.
//
// Locks: refreshMutex guards the refresh state, operationMutex the operation state; neither is held
// while a Library call runs, and neither is taken while the other is held. The held snapshot and the
// tag cache belong to the loader thread alone.

#include "KeywiseKeyGuideTrack.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgentSnapshot.h"
#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseTrackList.h"
#include "KeywisePathKeys.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

class KeywiseScanQueue;
class KeywiseStorageProbe;

/** The editor's status filter of the Library view (the labels are the editor's). */
struct KeywiseLibraryViewFilter
{
    enum Value : int32_t
    {
        allTracks = 1,        // "All tracks"
        readyToMix = 2,       // "Ready to mix": no problem text
        excludedFromMix = 3,  // "Excluded from mix": path key in the request's excluded list
        needsAttention = 4,   // "Needs attention": a problem text
        unavailableFiles = 5, // "Unavailable files": availability 2 or 3
        favorites = 6         // "Favorites (4-5 stars)": rated above 3
    };

    /** Whether the filter decides membership by the availability of local files. */
    static bool needsAvailability (int32_t filter) { return filter == readyToMix || filter == needsAttention || filter == unavailableFiles; }
};

class KeywiseLibraryCoordinator
{
public:
    //==============================================================================================
    // Refresh

    struct RefreshRequest
    {
        uint64_t generation = 0; // set by requestRefresh
        KeywiseLibrary::QueryOptions query;
        juce::StringArray folders;  // empty: every folder
        juce::StringArray excluded; // path keys the current Mix excludes (filter 3)
        int32_t viewFilter = KeywiseLibraryViewFilter::allTracks;
        bool fullRefresh = false; // also the saved Gems and the ready library; empties the tag cache
        bool useSnapshot = false; // build from the held snapshot (a plug-in)
    };

    struct AvailabilityUpdate
    {
        int64_t index = 0; // into the tracks of the result that delivered it unchecked
        int32_t availability = KeywiseTrackAvailability::notChecked;
        std::vector<KeywiseFinderTag> tags;
    };

    struct RefreshResult
    {
        uint64_t generation = 0;
        KeywiseTrackList tracks;   // shares the loader's records: no view copies them
        juce::StringArray folders; // parent folders of every local track, natural order
        std::vector<KeywiseTrackRecord> readyTracks;
        std::vector<int32_t> availability; // one code per entry of tracks
        std::vector<AvailabilityUpdate> availabilityUpdates;
        std::map<juce::String, int> readyIndex;           // path key of reference and aliases -> ready track, as the Mix page keeps it
        std::vector<KeywiseKeyGuideTrack> readyKeyTracks; // the ready tracks as the key guide lists them
        std::vector<KeywiseLibrary::SavedGem> savedGems;
        juce::String trackError;
        juce::String readyError;
        juce::String gemError;
        int32_t totalCount = 0;
        bool fullRefresh = false;
        bool hasTracks = false;
        bool isAvailabilityUpdate = false;
        bool hasReadyLibraryAndGems = false;
        bool availabilityComplete = false;
        bool isLatest = false;
        bool isLatestFull = false;
        bool stale = false;
    };

    //==============================================================================================
    // Operations

    struct OperationKind
    {
        enum Value : int32_t
        {
            importMixLink = 0,
            importCollection = 1,
            exportCollection = 2,
            removeSharedCollection = 3,
            importMetadata = 4,
            exportMetadata = 5,
            checkAvailability = 6,
            removeTracks = 7,
            assignGroup = 8,
            setRatings = 9,
            setBpmOverrides = 10,
            saveGem = 11,
            setGemRank = 12,
            removeGem = 13,
            clearGems = 14
        };

        /** The title the editor shows while the kind runs; "Updating library" for any other kind. */
        static juce::String getTitle (int32_t kind);
    };

    struct OperationRequest
    {
        uint64_t id = 0; // set when accepted
        int32_t kind = OperationKind::checkAvailability;
        juce::String metadataFile;
        juce::String collectionFile;
        juce::String mixLink;
        juce::String collectionName;
        juce::String collectionId;
        juce::String groupId;
        juce::String label;
        std::vector<KeywiseLibrary::BpmOverride> bpmCorrections;
        juce::StringArray collectionGroupFilters;
        juce::StringArray trackPaths;
        juce::StringArray trackReferences;
        KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
        KeywiseLibrary::SavedGem savedGem;
        int32_t rating = 0;
        int32_t gemRank = 0;
    };

    struct OperationResult
    {
        uint64_t id = 0;
        int32_t kind = OperationKind::checkAvailability;
        juce::StringArray paths;
        juce::StringArray trackReferences;
        juce::String label;
        KeywiseLibrary::SavedGem savedGem;
        KeywiseLibrary::CollectionInfo collection;
        int32_t count = 0;
        int32_t rating = 0;
        std::optional<double> uniformBpm;
        bool cancelled = false;
        juce::String error;
    };

    struct OperationStatus
    {
        bool inProgress = false;
        bool cancelRequested = false;
        int32_t completed = 0;
        int32_t total = 0;
        int32_t kind = OperationKind::checkAvailability;
    };

    /** What a published Mix becomes when fetched: an importable collection, or why not. */
    struct PublishedMixImport
    {
        juce::String error;
        bool cancelled = false;
        KeywiseLibrary::CollectionInfo collection;
        std::vector<KeywiseLibrary::CollectionTrack> tracks;
    };

    /** Mix sharing lives above the Library, so the application installs its client here: the
        service address, and the fetch of a Mix link under that address with a cancel check. */
    struct MixLinkImporter
    {
        std::function<juce::String()> serviceUrl;
        std::function<PublishedMixImport (const juce::String& mixLink, const juce::String& serviceUrl,
                                          const std::function<bool()>& isCancelled)>
            importPublishedMix;

        bool isInstalled() const { return serviceUrl != nullptr && importPublishedMix != nullptr; }
    };

    /** Installs the importer for every coordinator (an empty one removes it); without one a Mix-link
        request is refused. */
    static void installMixLinkImporter (MixLinkImporter importer);
    /** Whether an importer is installed, so that a command can say why a Mix link would be refused. */
    static bool isMixLinkImporterInstalled();

    //==============================================================================================

    /** Points where the developer tests hold or watch the threads; empty in the product. Both are
        called on the coordinator's threads with no lock held. */
    struct TestHooks
    {
        std::function<void (uint64_t generation)> loadStarted;
        std::function<void (int32_t completed, int32_t total)> progressReported;
    };

    /** The application's scan queue, or none in a plug-in. Starts the loader thread and, with a scan
        queue, the operation thread. */
    explicit KeywiseLibraryCoordinator (KeywiseScanQueue* scanQueue, TestHooks hooks = {});
    ~KeywiseLibraryCoordinator();

    KeywiseLibraryCoordinator (const KeywiseLibraryCoordinator&) = delete;
    KeywiseLibraryCoordinator& operator= (const KeywiseLibraryCoordinator&) = delete;

    /** Message thread. A new generation overtakes a running load; a given snapshot replaces the
        one handed in before. */
    void requestRefresh (RefreshRequest request, bool newGeneration,
                         std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot = std::nullopt);

    /** Message thread: every finished result, oldest first, marked latest or not. */
    std::vector<RefreshResult> takeCompletedRefreshes();

    /** Message thread. False when refused: in a plug-in, while an operation is in progress or its
        result not yet taken, or when the request is incomplete for its kind. */
    bool requestOperation (OperationRequest request);
    void cancelOperation();
    OperationStatus getOperationStatus() const;
    std::optional<OperationResult> takeCompletedOperation();

    static const char* snapshotUnavailableText();
    static const char* differentKeyContextText();

private:
    // What one load keeps: the snapshot in use, the availability codes found so far by path key,
    // and the storage roots probed so far.
    struct Load
    {
        uint64_t generation = 0;
        const KeywiseLibraryAgentProtocol::Snapshot* snapshot = nullptr;
        std::unordered_map<std::string, int32_t> availability;
        std::unordered_map<juce::String, int32_t> availabilityByPath; // the same codes by the path as written
        std::unordered_map<std::string, bool> roots;
        std::unique_ptr<KeywiseStorageProbe> probe;

        Load();
        ~Load();
    };

    // A track list as the loader reads it: the shared records of the cached read, or of a snapshot.
    struct TrackListResult
    {
        KeywiseTrackList tracks;
        juce::String error;
        int32_t count = 0;
        bool cancelled = false;
    };

    void runLoader();
    RefreshResult loadLibrary (const RefreshRequest& request);
    TrackListResult collectTracks (Load& load, const KeywiseLibrary::QueryOptions& query,
                                   const juce::StringArray& folders, juce::StringArray* folderList);
    int32_t lookUpAvailability (Load& load, const juce::String& path);
    const std::vector<KeywiseFinderTag>& cachedTagsFor (const juce::String& path);
    bool isRefreshStale (uint64_t generation) const;
    bool publishIntermediateResult (RefreshResult result);
    bool usesTagCache (const Load& load) const { return scanQueue != nullptr && load.snapshot == nullptr; }

    void runOperations();
    OperationResult performOperation (const OperationRequest& request);
    bool isOperationStale (uint64_t id) const;
    void setOperationProgress (uint64_t id, int32_t completed, int32_t total);
    void checkAvailability (const KeywiseLibrary::Operation& operation, OperationResult& result, uint64_t id);
    void removeTracks (const OperationRequest& request, OperationResult& result, uint64_t id);

    KeywiseScanQueue* const scanQueue;
    const TestHooks hooks;

    // Refresh state, under refreshMutex.
    mutable std::mutex refreshMutex;
    std::condition_variable refreshCondition;
    std::optional<RefreshRequest> pendingRequest;
    std::optional<KeywiseLibraryAgentProtocol::Snapshot> pendingSnapshot;
    std::deque<RefreshResult> completedResults;
    uint64_t generationCounter = 0;
    uint64_t latestRequestedGeneration = 0;
    uint64_t latestFullGeneration = 0;
    uint64_t runningGeneration = 0;
    bool cancelRunning = false;
    bool runningFullRefresh = false;
    bool stopLoader = false;

    // The last unfiltered read of a database, which searches filter in memory until a full refresh,
    // another database or key context, or a change of the Library (revision or file stamp); another
    // sort puts its records in a new order.
    struct CachedLibrary
    {
        KeywiseLibrary::QueryOptions query; // what was read, without search, group filter or page
        std::string stamp;
        KeywiseTrackList tracks;           // shared with the views handed over
        std::vector<std::string> pathKeys; // of each local track's path; empty for the others
        std::vector<uint8_t> tagsApplied;  // 1 once a track holds its tags from the tag cache
        juce::StringArray folders;         // the folder list of the tracks, in natural order

        // Made at the first search: every track's search texts (KeywiseLibrarySearchFilter::
        // makeSearchTexts) end to end, track i's from searchOffsets[i] to searchOffsets[i + 1].
        std::string searchTexts;
        std::vector<size_t> searchOffsets;

        // The last search's words and clauses and the tracks they matched: a search that narrows
        // it (the next character typed) looks only at those.
        std::optional<KeywiseLibrarySearchFilter> lastWords;
        std::vector<uint32_t> lastMatches;
    };

    void dropCachedLibrary();
    static bool makeCachedSearchTexts (CachedLibrary& library, const std::function<bool()>& shouldStop);
    void prepareSearches();
    std::string readLibraryStamp (const juce::File& databaseFile) const;
    static bool reorderCachedLibrary (CachedLibrary& library, const KeywiseLibrary::QueryOptions& query);
    CachedLibrary* readCachedLibrary (Load& load, const KeywiseLibrary::QueryOptions& query,
                                      KeywiseLibrary::TrackQueryResult& failure);
    TrackListResult collectCachedTracks (Load& load, const KeywiseLibrary::QueryOptions& query,
                                         const KeywiseLibrarySearchFilter& words, const juce::StringArray& folders,
                                         juce::StringArray* folderList);
    static void sortAndPage (TrackListResult& result, const KeywiseLibrary::QueryOptions& query, bool inViewOrder = false);
    static void setTags (KeywiseTrackList& tracks, size_t index, const std::vector<KeywiseFinderTag>& tags);

    // The loader thread's own.
    std::optional<CachedLibrary> cachedLibrary;
    std::optional<KeywiseLibraryAgentProtocol::Snapshot> heldSnapshot;
    std::unordered_map<std::string, std::vector<KeywiseFinderTag>> tagCache;
    std::unordered_map<juce::String, const std::vector<KeywiseFinderTag>*> tagCacheByPath; // into tagCache

    // The availability codes and storage roots found by the loads since the last full refresh (which
    // is the refresh that checks the files again), so that a keystroke probes no file twice.
    std::unordered_map<std::string, int32_t> knownAvailability;
    std::unordered_map<juce::String, int32_t> knownAvailabilityByPath;
    std::unordered_map<std::string, bool> knownRoots;

    // Operation state, under operationMutex.
    mutable std::mutex operationMutex;
    std::condition_variable operationCondition;
    std::optional<OperationRequest> pendingOperation;
    std::optional<OperationResult> completedOperation;
    int32_t runningKind = OperationKind::checkAvailability;
    uint64_t operationCounter = 0;
    int32_t progressCompleted = 0;
    int32_t progressTotal = 0;
    bool cancelRequested = false;
    bool inProgress = false;
    bool stopOperations = false;

    std::thread loaderThread;
    std::thread operationThread;
};
