#pragma once

// The application's Library service for plug-ins. It owns the scan queue (and through it the open
// Library) and serves plug-ins on 127.0.0.1: each plug-in's messages are handled on its
// connection's thread, snapshots are built by one worker thread in arrival order, track files are
// streamed in sessions of at most 262144-byte chunks, and every plug-in hears when the Library
// changed. Only the application creates one, before any window exists.
//
// When the port is taken at its start (another program, or an instance of ours that is going away)
// the worker tries to listen again every second while the agent lives, so that plug-ins reach the
// application once the port is free.
//
// Threads: the link's accept thread, one reader thread per connection, the snapshot worker, and the
// callers of broadcastLibraryChanged and hasConnectedClient (the message thread). The agent mutex
// (requests, latest request ids, stopping, revision, a pending notice), the listen mutex, the
// server's list mutex and each endpoint's mutex are never held together; nothing is sent under any
// of them.

#include "KeywiseLibraryAgentConnection.h"
#include "KeywiseLibraryAgentServer.h"
#include "KeywiseScanQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class KeywiseLibraryAgent : public KeywiseLibraryAgentConnection::Host
{
public:
    struct Options
    {
        KeywiseScanQueue::Options queue;                 // its empty database file: the application-data folder's "keywise-dj.sqlite"
        std::function<void()> onShowLibrary;             // a plug-in asked for the window; on a connection's thread
        std::function<void()> onClientConnectionChanged; // a plug-in came or went; on a connection's thread
        int port = 49847;                                // 0: a port the system chooses
        bool serve = true;                               // run the loopback server and the snapshot worker
        KeywiseLinkSecret secret;                        // when set, used instead of the secret file
        // The largest message that a plug-in takes.
        size_t maximumSnapshotBytes = KeywiseLinkConnection::maximumPayloadToClient;
    };

    static constexpr const char* listenFailedText = "Could not listen for Keywise DJ plug-in clients on the local machine";
    static constexpr const char* portUnknownText = "Could not determine the Keywise DJ library agent port";
    static constexpr const char* snapshotNotEncodedText = "The Keywise DJ Library snapshot could not be encoded";

    /** The tracks error of a snapshot too large for a plug-in to take, for the Library's track count. */
    static juce::String describeSnapshotTooLarge (int trackCount);

    explicit KeywiseLibraryAgent (Options options);
    ~KeywiseLibraryAgent() override;

    /** Raises the revision and tells every connected plug-in; any thread. The notice goes out from
        the snapshot worker, so the caller never waits behind a snapshot being sent. */
    void broadcastLibraryChanged();

    bool hasConnectedClient() const;

    /** The queue that owns the open Library; the application's coordinator and editor use it. */
    KeywiseScanQueue& getScanQueue() noexcept { return *scanQueue; }

    /** The bound port, or -1 when not serving (yet). */
    int getListeningPort() const noexcept { return listeningPort.load(); }

    /** Why plug-ins cannot be served now; empty when they can (or when not asked to serve). */
    juce::String getStartError() const;

    const juce::File& getDatabaseFile() const noexcept { return databasePath; }

    /** The revision that the next snapshot will carry. */
    uint64_t getRevision() const;

    /** The application's agent while it lives, which its editor binds to; null in a plug-in. */
    static KeywiseLibraryAgent* getApplicationAgent() noexcept;
    static void setApplicationAgent (KeywiseLibraryAgent* agent) noexcept;

private:
    struct SnapshotRequest
    {
        uint64_t endpointId = 0;
        KeywiseLibraryAgentProtocol::Query query;
    };

    // Host
    void clientConnectionChanged() override;
    void showLibraryRequested() override;
    void queueSnapshotRequest (KeywiseLibraryAgentConnection::Endpoint& endpoint, const KeywiseLibraryAgentProtocol::Query& query) override;
    void dropRequests (KeywiseLibraryAgentConnection::Endpoint& endpoint) override;

    /** A snapshot refused as too large, remembered until the Library changes: asking again for the
        same key context is answered without building it again. Worker thread only. */
    struct Refusal
    {
        bool known = false;
        uint64_t revision = 0;
        KeywiseLibraryAgentProtocol::Query context;
        int32_t trackCount = 0;
    };

    void runWorker();
    /** One more try at the port that was taken; worker thread only. */
    void retryListening();
    bool isServing() const noexcept { return listeningPort.load() > 0; }
    KeywiseLibraryAgentProtocol::Snapshot createSnapshot (uint64_t endpointId, const KeywiseLibraryAgentProtocol::Query& query, uint64_t revision);
    void addGroupsAndGems (KeywiseLibraryAgentProtocol::Snapshot& snapshot) const;
    bool isRefused (const KeywiseLibraryAgentProtocol::Query& query, uint64_t revision) const;
    bool isRequestStale (uint64_t endpointId, uint64_t requestId) const;
    void deliverSnapshot (KeywiseLibraryAgentConnection& connection, const KeywiseLibraryAgentProtocol::Snapshot& snapshot,
                          const SnapshotRequest& request);
    void deliverRefusal (KeywiseLibraryAgentConnection& connection, const KeywiseLibraryAgentProtocol::Query& query,
                         uint64_t revision, int32_t trackCount);
    void sendLibraryChanged (uint64_t revision);

    juce::File databasePath;
    std::unique_ptr<KeywiseScanQueue> scanQueue;
    std::function<void()> onShowLibrary;
    std::function<void()> onClientConnectionChanged;
    std::unique_ptr<KeywiseLibraryAgentServer> server;

    mutable std::mutex agentMutex;
    std::condition_variable workerWake;
    std::deque<SnapshotRequest> requests;
    std::map<uint64_t, uint64_t> latestRequestIds; // endpoint id -> request id
    bool stopping = false;
    uint64_t revision = 1;
    uint64_t noticeRevision = 0; // a kind 6 with this revision is still to go out

    const size_t maximumSnapshotBytes;
    Refusal refusal; // worker thread only

    std::thread worker;
    const int configuredPort;
    std::atomic<int> listeningPort { -1 };

    // Guards startError and the server's listening socket, which the worker may open late while
    // the destructor closes it; shutListening tells the worker that it must not open it any more.
    mutable std::mutex listenMutex;
    juce::String startError;
    bool shutListening = false;

    JUCE_DECLARE_NON_COPYABLE (KeywiseLibraryAgent)
};
