#include "KeywiseLibraryAgent.h"

#include "KeywiseFinderTag.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryChangeWatch.h"
#include "KeywisePathKeys.h"
#include "PluginBackgroundRelease.h"
#include "PluginPathText.h"
#include "KeywiseStorageProbe.h"

#include <atomic>
#include <chrono>
#include <unordered_map>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

std::atomic<KeywiseLibraryAgent*> applicationAgent { nullptr };

// Also the pause between tries at a port that was taken: a plug-in tries to connect as often.
constexpr auto libraryWatchInterval = std::chrono::milliseconds (1000);
} // namespace

KeywiseLibraryAgent* KeywiseLibraryAgent::getApplicationAgent() noexcept
{
    return applicationAgent.load();
}

void KeywiseLibraryAgent::setApplicationAgent (KeywiseLibraryAgent* agent) noexcept
{
    applicationAgent = agent;
}

KeywiseLibraryAgent::KeywiseLibraryAgent (Options options)
    : databasePath (resolveLibraryDatabaseFile (options.queue.databaseFile)),
      scanQueue (std::make_unique<KeywiseScanQueue> (std::move (options.queue))),
      onShowLibrary (std::move (options.onShowLibrary)),
      onClientConnectionChanged (std::move (options.onClientConnectionChanged)),
      maximumSnapshotBytes (options.maximumSnapshotBytes),
      configuredPort (options.port)
{
    if (! options.serve)
        return;

    auto secret = options.secret;

    if (! secret.isSet())
    {
        startError = KeywiseLinkSecret::readOrCreateFile (KeywiseLinkSecret::getDefaultFile(), secret);

        if (startError.isNotEmpty())
            return;
    }

    server = std::make_unique<KeywiseLibraryAgentServer> (*this, secret);

    // A port that is taken now may be freed later: the server stays, and the worker tries again.
    if (server->beginWaitingForSocket (configuredPort))
    {
        listeningPort = server->getBoundPort();

        if (listeningPort.load() <= 0)
        {
            startError = portUnknownText;
            listeningPort = -1;
            server.reset();
            return;
        }
    }
    else
    {
        startError = listenFailedText;
    }

    worker = std::thread ([this] { runWorker(); });
}

KeywiseLibraryAgent::~KeywiseLibraryAgent()
{
    // An owner that forgot to withdraw it: nothing may find a destroyed agent.
    KeywiseLibraryAgent* self = this;
    applicationAgent.compare_exchange_strong (self, nullptr);

    {
        // The worker may be opening the socket late: after this it never will.
        const std::lock_guard<std::mutex> lock (listenMutex);
        shutListening = true;

        if (server != nullptr)
            server->stop();
    }

    {
        const std::lock_guard<std::mutex> lock (agentMutex);
        stopping = true;
        requests.clear();
        latestRequestIds.clear();
    }

    workerWake.notify_all();

    // A snapshot being sent to a plug-in that stopped reading would hold the worker.
    if (server != nullptr)
        server->cancelAllSends();

    if (worker.joinable())
        worker.join();

    server.reset();
    onShowLibrary = nullptr;
    onClientConnectionChanged = nullptr;
    scanQueue.reset();
}

//==============================================================================
void KeywiseLibraryAgent::broadcastLibraryChanged()
{
    if (! isServing())
        return;

    {
        const std::lock_guard<std::mutex> lock (agentMutex);

        if (stopping)
            return;

        noticeRevision = ++revision;
    }

    workerWake.notify_all();
}

bool KeywiseLibraryAgent::hasConnectedClient() const
{
    return server != nullptr && server->hasConnectedConnection();
}

juce::String KeywiseLibraryAgent::getStartError() const
{
    const std::lock_guard<std::mutex> lock (listenMutex);
    return startError;
}

uint64_t KeywiseLibraryAgent::getRevision() const
{
    const std::lock_guard<std::mutex> lock (agentMutex);
    return revision;
}

//==============================================================================
void KeywiseLibraryAgent::clientConnectionChanged()
{
    if (onClientConnectionChanged != nullptr)
        onClientConnectionChanged();
}

void KeywiseLibraryAgent::showLibraryRequested()
{
    if (onShowLibrary != nullptr)
        onShowLibrary();
}

void KeywiseLibraryAgent::queueSnapshotRequest (KeywiseLibraryAgentConnection::Endpoint& endpoint, const Protocol::Query& query)
{
    {
        const std::lock_guard<std::mutex> lock (agentMutex);

        if (stopping)
            return;

        latestRequestIds[endpoint.id] = query.requestId;
        bool replaced = false;

        // A request that waits is replaced where it stands: a plug-in never queues a second build.
        for (auto& request : requests)
        {
            if (request.endpointId == endpoint.id)
            {
                request.query = query;
                replaced = true;
                break;
            }
        }

        if (! replaced)
            requests.push_back ({ endpoint.id, query });
    }

    workerWake.notify_all();
}

void KeywiseLibraryAgent::dropRequests (KeywiseLibraryAgentConnection::Endpoint& endpoint)
{
    const std::lock_guard<std::mutex> lock (agentMutex);

    for (auto i = requests.begin(); i != requests.end();)
        i = i->endpointId == endpoint.id ? requests.erase (i) : i + 1;

    latestRequestIds.erase (endpoint.id);
}

bool KeywiseLibraryAgent::isRequestStale (uint64_t endpointId, uint64_t requestId) const
{
    const std::lock_guard<std::mutex> lock (agentMutex);

    if (stopping)
        return true;

    const auto latest = latestRequestIds.find (endpointId);
    return latest == latestRequestIds.end() || latest->second != requestId;
}

//==============================================================================
void KeywiseLibraryAgent::runWorker()
{
    // Other processes write the Library too (the scan tool, a second instance): the worker looks
    // before it serves a request and every second, and tells the plug-ins as for its own changes.
    KeywiseLibraryChangeWatch watch (databasePath);
    watch.hasChanged();
    auto nextWatch = std::chrono::steady_clock::now() + libraryWatchInterval;

    for (;;)
    {
        uint64_t notice = 0;
        bool serve = false;

        {
            std::unique_lock<std::mutex> lock (agentMutex);
            workerWake.wait_until (lock, nextWatch, [this] { return stopping || noticeRevision != 0 || ! requests.empty(); });

            if (stopping)
                return;

            notice = std::exchange (noticeRevision, 0);
            serve = notice == 0 && ! requests.empty();
        }

        // A notice goes before the next build: the plug-ins will ask again anyway. Whatever the
        // database holds now is what that notice announces.
        if (notice != 0)
        {
            watch.hasChanged();
            sendLibraryChanged (notice);
            continue;
        }

        if (! isServing())
            retryListening();

        const auto changed = watch.hasChanged();
        nextWatch = std::chrono::steady_clock::now() + libraryWatchInterval;

        if (changed)
        {
            const std::lock_guard<std::mutex> lock (agentMutex);

            if (! stopping)
                noticeRevision = ++revision;

            continue;
        }

        if (! serve)
            continue;

        SnapshotRequest request;
        uint64_t snapshotRevision = 0;

        {
            const std::lock_guard<std::mutex> lock (agentMutex);

            if (stopping || requests.empty())
                continue;

            request = requests.front();
            requests.pop_front();
            snapshotRevision = revision;
        }

        if (isRequestStale (request.endpointId, request.query.requestId))
            continue;

        const auto connection = server->findConnection (request.endpointId);

        if (connection == nullptr)
            continue;

        if (isRefused (request.query, snapshotRevision))
        {
            deliverRefusal (*connection, request.query, snapshotRevision, refusal.trackCount);
            continue;
        }

        auto snapshot = createSnapshot (request.endpointId, request.query, snapshotRevision);

        if (! isRequestStale (request.endpointId, request.query.requestId))
            deliverSnapshot (*connection, snapshot, request);

        // Freeing a large Library's records takes long enough to hold up the next request, or the
        // agent's destruction when it stopped this one.
        PluginBackgroundRelease::release (std::move (snapshot.tracks));
        PluginBackgroundRelease::release (std::move (snapshot));
    }
}

void KeywiseLibraryAgent::retryListening()
{
    const std::lock_guard<std::mutex> lock (listenMutex);

    if (shutListening || ! server->beginWaitingForSocket (configuredPort))
        return;

    listeningPort = server->getBoundPort();
    startError.clear();
}

Protocol::Snapshot KeywiseLibraryAgent::createSnapshot (uint64_t endpointId, const Protocol::Query& query, uint64_t snapshotRevision)
{
    Protocol::Snapshot snapshot;
    snapshot.requestId = query.requestId;
    snapshot.keyModel = query.keyModel;
    snapshot.keyProfile = query.keyProfile;
    snapshot.revision = snapshotRevision;

    const auto stale = [this, endpointId, requestId = query.requestId] { return isRequestStale (endpointId, requestId); };

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = databasePath;
    options.keyModel = (int) query.keyModel;
    options.keyProfile = query.keyProfile;
    options.isCancelled = stale;

    auto tracks = KeywiseLibrary::queryLibrary (options);
    snapshot.trackCount = tracks.count;
    snapshot.tracksError = tracks.error;

    if (tracks.succeeded())
        snapshot.tracks = std::move (tracks.tracks);

    if (stale())
        return snapshot;

    addGroupsAndGems (snapshot);

    // Each storage root is asked once per snapshot whether it is there.
    const KeywiseStorageProbe probe;
    std::unordered_map<std::string, bool> rootPresent;
    snapshot.availability.reserve (snapshot.tracks.size());

    for (auto& track : snapshot.tracks)
    {
        if (stale())
            return snapshot;

        if (track.isSharedCollectionTrack())
        {
            snapshot.availability.push_back (KeywiseTrackAvailability::available);
            continue;
        }

        const auto root = probe.getStorageRoot (track.path);
        const auto rootKey = pathKeyFor (root).toStdString();
        auto known = rootPresent.find (rootKey);

        if (known == rootPresent.end())
            known = rootPresent.emplace (rootKey, probe.isStorageAvailable (root)).first;

        if (! known->second)
        {
            snapshot.availability.push_back (KeywiseTrackAvailability::storageUnavailable);
            continue;
        }

        // A pipe or a device in the Library's place is no track file: opening it would block.
        const bool absolute = isAbsolutePathText (track.path);
        const bool present = absolute && statusOfPath (track.path).isRegularFile;
        snapshot.availability.push_back (present ? KeywiseTrackAvailability::available : KeywiseTrackAvailability::fileUnavailable);

        if (present)
            track.finderTags = readFinderTags (fileOfAbsolutePath (track.path));
    }

    return snapshot;
}

void KeywiseLibraryAgent::addGroupsAndGems (Protocol::Snapshot& snapshot) const
{
    auto groups = KeywiseLibrary::listGroupFilters (databasePath);
    snapshot.groupsError = groups.error;

    if (groups.error.isEmpty())
        snapshot.groups = std::move (groups.groups);

    auto gems = KeywiseLibrary::listSavedGems (databasePath);
    snapshot.gemsError = gems.error;

    if (gems.error.isEmpty())
        snapshot.gems = std::move (gems.gems);
}

juce::String KeywiseLibraryAgent::describeSnapshotTooLarge (int trackCount)
{
    return "The Keywise DJ Library snapshot is too large for a plug-in (" + juce::String (trackCount)
           + " tracks); browse the Library in the Velqo Keywise DJ application";
}

bool KeywiseLibraryAgent::isRefused (const Protocol::Query& query, uint64_t snapshotRevision) const
{
    // The revision rises with every change of the Library that the agent hears of or sees.
    if (! refusal.known || refusal.revision != snapshotRevision || refusal.context.keyModel != query.keyModel)
        return false;

    Protocol::Snapshot refused;
    refused.keyModel = refusal.context.keyModel;
    refused.keyProfile = refusal.context.keyProfile;
    return refused.matchesKeyContext (query.keyModel, query.keyProfile);
}

void KeywiseLibraryAgent::deliverSnapshot (KeywiseLibraryAgentConnection& connection, const Protocol::Snapshot& snapshot,
                                           const SnapshotRequest& request)
{
    const auto stale = [&] { return ! connection.isConnected() || isRequestStale (request.endpointId, request.query.requestId); };

    // Encoding a large Library takes a while: not for a request that was superseded meanwhile, nor
    // while the agent stops. The allowlist stays that of the last snapshot sent.
    if (stale())
        return;

    const auto payload = Protocol::encodeSnapshot (snapshot, stale);

    if (stale())
        return;

    // A plug-in drops a message longer than it takes, reconnects and asks again, for ever: it
    // gets the reason in place of the tracks, and the refusal stands until the Library changes.
    if (payload.getSize() > maximumSnapshotBytes)
    {
        refusal = { true, snapshot.revision, request.query, snapshot.trackCount };
        deliverRefusal (connection, request.query, snapshot.revision, snapshot.trackCount);
        return;
    }

    // A plug-in waiting for an answer that cannot come would wait for ever: tell it why instead.
    if (payload.getSize() == 0)
    {
        connection.sendMessage (Protocol::encodeError (0, snapshotNotEncodedText));
        return;
    }

    // Availability 1 was established just now, so each allowed path is a file of the Library. The
    // list is in place before the plug-in can ask for a track of this snapshot.
    KeywiseTrackAllowlist allowlist;

    if (snapshot.tracksError.isEmpty())
    {
        for (size_t i = 0; i < snapshot.tracks.size() && i < snapshot.availability.size(); ++i)
        {
            const auto& track = snapshot.tracks[i];

            if (snapshot.availability[i] == KeywiseTrackAvailability::available && track.portableId.isNotEmpty()
                && ! track.isSharedCollectionTrack() && track.path.isNotEmpty())
                allowlist.add (track.portableId, track.path);
        }
    }

    allowlist.seal();

    connection.replaceTrackAllowlist (std::move (allowlist));
    connection.sendMessage (payload);
}

void KeywiseLibraryAgent::deliverRefusal (KeywiseLibraryAgentConnection& connection, const Protocol::Query& query,
                                          uint64_t snapshotRevision, int32_t trackCount)
{
    Protocol::Snapshot refused;
    refused.requestId = query.requestId;
    refused.keyModel = query.keyModel;
    refused.keyProfile = query.keyProfile;
    refused.revision = snapshotRevision;
    refused.trackCount = trackCount;
    refused.tracksError = describeSnapshotTooLarge (trackCount);
    addGroupsAndGems (refused);

    auto payload = Protocol::encodeSnapshot (refused);

    // Groups and Gems alone past the limit: the reason is all that goes.
    if (payload.getSize() > maximumSnapshotBytes)
    {
        refused.groups.clear();
        refused.gems.clear();
        refused.groupsError = refused.gemsError = refused.tracksError;
        payload = Protocol::encodeSnapshot (refused);
    }

    // No track of the Library can be opened on this link until a snapshot with tracks is sent.
    KeywiseTrackAllowlist allowlist;
    allowlist.seal();
    connection.replaceTrackAllowlist (std::move (allowlist));

    if (payload.getSize() > 0 && ! isRequestStale (connection.getEndpoint().id, query.requestId))
        connection.sendMessage (payload);
}

void KeywiseLibraryAgent::sendLibraryChanged (uint64_t noticeValue)
{
    const auto payload = Protocol::encodeLibraryChanged (noticeValue);

    for (const auto& connection : server->getConnectedConnections())
        connection->sendMessage (payload);
}
