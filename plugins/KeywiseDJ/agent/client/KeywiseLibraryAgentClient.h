#pragma once

// A plug-in's link to the application's Library. Its own thread connects to the application's
// agent on 127.0.0.1, proves the user's secret, greets it and sends one snapshot request per wanted
// key context; it starts the application headless when a snapshot is wanted and nothing answers,
// and keeps a status sentence that the editor polls. Track bytes come through synchronous
// exchanges, one in flight at a time, which TrackInputStream wraps as a seekable stream.
//
// It comes back by itself: after a message it could not read it makes the link anew and asks
// again, after pauses that grow while the fault recurs; a port held by another program is tried
// ever less often. Either pause ends at once on a DJ's action (retryNow), on a library change, and
// when the application comes up (its "app-path" file rewritten, or another socket listening on
// the port).
//
// Threads: the client thread (the connection loop, connectionMade), the connection's reader thread
// (every message), the message thread (requestSnapshot, getStatus, takeSnapshot, showLibraryInApp)
// and any thread reading a track stream. One mutex guards the state; a second lets one track
// exchange at a time be in flight and is always taken before the first.

#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLinkConnection.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KeywiseLibraryAgentClient : private juce::Thread,
                                  private KeywiseLinkConnection
{
public:
    struct Options
    {
        int port = 49847;
        int launchGraceMs = 5000; // how long to wait for the application before starting it
        bool autoLaunch = true;
        juce::String applicationPath; // the application's executable, or empty to search for it
        KeywiseLinkSecret secret;     // when set, used instead of the secret file of the application-data folder
    };

    enum StatusCode
    {
        waiting = 0,
        starting = 1,
        connected = 2,
        unavailable = 3,
        protocolError = 4
    };

    struct Status
    {
        int code = waiting;
        uint64_t snapshotRequestId = 0;
        uint32_t snapshotKeyModel = KeywiseKeyModel::velqoModal;
        KeywiseKeyProfile snapshotKeyProfile { KeyContourType::ecma418, 83.0 };
        juce::String text;
        uint64_t revision = 0;
        uint64_t changeCounter = 1; // +1 with every change of status, text or snapshot state
        bool snapshotReady = false;
        bool loading = false;
    };

    /** One open track session read through the client's exchanges. It must not outlive the client;
        one thread at a time uses it. */
    class TrackInputStream : public juce::InputStream
    {
    public:
        TrackInputStream (KeywiseLibraryAgentClient& client, uint64_t sessionId, int64_t length);
        ~TrackInputStream() override;

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return failed || position >= length; }
        int read (void* destination, int maximumBytes) override;
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override;

    private:
        KeywiseLibraryAgentClient& client;
        const uint64_t sessionId;
        const int64_t length;
        int64_t position = 0;
        bool failed = false; // never cleared: a stream that lost its data ends for good
    };

    /** Starts the client thread at once. */
    explicit KeywiseLibraryAgentClient (const Options& options);
    ~KeywiseLibraryAgentClient() override;

    Status getStatus() const;

    /** Asks for a snapshot of the key context; false when nothing new was requested (the same
        context is already wanted and force is off). */
    bool requestSnapshot (uint32_t keyModel, const KeywiseKeyProfile& keyProfile, bool force);

    /** The snapshot for the current request, handed out once. */
    std::optional<KeywiseLibraryAgentProtocol::Snapshot> takeSnapshot();

    /** Asks the running application to bring its window forward, or starts it with "--show-library"
        and tries to connect at once. */
    bool showLibraryInApp();

    /** A DJ's action (a window opened again, "Manage in App"): a pause before the next try, after a
        port held by another program or a message that could not be read, ends now. */
    void retryNow();

    /** A 262144-byte buffered stream over the track's bytes, or nothing with the error set. */
    std::unique_ptr<juce::InputStream> openTrackStream (const juce::String& trackId, juce::String& error);

    /** One open-track exchange; the reply carries the session id and the length. */
    bool requestTrackOpen (const juce::String& trackId, KeywiseLibraryAgentProtocol::Message& reply, juce::String& error);

    /** One read exchange of at most 262144 bytes. */
    bool requestTrackRead (uint64_t sessionId, uint64_t position, uint32_t size,
                           KeywiseLibraryAgentProtocol::Message& reply, juce::String& error);

    /** The application's executable: the configured path, else VELQO_KEYWISE_DJ_APP_PATH, else the
        path in the application-data folder's "app-path" file (which the application rewrites at
        each start). A file that is not an absolute path to an executable file is no application. */
    static juce::File findApplication (const juce::String& configuredPath);

    /** How long a track exchange waits for its reply. */
    static constexpr int trackReplyTimeoutMs = 5000;

    // The status sentences.
    static constexpr const char* connectedText = "Connected to Velqo Keywise DJ";
    static constexpr const char* reconnectWaitText = "Waiting for Velqo Keywise DJ to reconnect...";
    static constexpr const char* startingText = "Starting Velqo Keywise DJ...";
    static constexpr const char* notRunningText = "Velqo Keywise DJ is not running";
    static constexpr const char* openToConnectText = "Open Velqo Keywise DJ to connect its Library";
    static constexpr const char* openToReconnectText = "Open Velqo Keywise DJ to reconnect its Library";
    static constexpr const char* negotiationFailedText = "Could not negotiate with Velqo Keywise DJ";
    static constexpr const char* requestFailedText = "Could not request the Keywise DJ Library";
    static constexpr const char* unexpectedMessageText = "The running Velqo Keywise DJ application returned an unexpected message";
    static constexpr const char* loadingText = "Loading Library from Velqo Keywise DJ...";
    static constexpr const char* refreshingText = "Refreshing Library from Velqo Keywise DJ...";

    // The track exchanges' sentences.
    static constexpr const char* notConnectedText = "Velqo Keywise DJ is not connected";
    static constexpr const char* trackRequestFailedText = "Could not request track data from Velqo Keywise DJ";
    static constexpr const char* trackTimeoutText = "Velqo Keywise DJ did not respond to the track request";
    static constexpr const char* invalidTrackResponseText = "Velqo Keywise DJ returned an invalid track response";
    static constexpr const char* unexpectedTrackResponseText = "Velqo Keywise DJ returned an unexpected track response";
    static constexpr const char* stoppingText = "The Keywise DJ Library agent client is stopping";

private:
    using Message = KeywiseLibraryAgentProtocol::Message;

    struct PendingTrackRequest
    {
        uint64_t requestId = 0;
        uint32_t expectedKind = 0;
        std::optional<Message> reply;
        juce::String error;
    };

    enum class ConnectOutcome
    {
        connected,
        nothingAnswered,
        notAuthenticated,
        secretUnusable
    };

    void run() override;
    ConnectOutcome tryToConnect (juce::String& secretError);
    struct ApplicationSigns; // what tells that the application came up
    void waitBeforeRetry (int pauseMs, bool whileConnected, const ApplicationSigns& signs);
    void failProtocol (const juce::String& text);
    void sendWantedQuery();
    bool launchApplication (const char* argument);

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& payload) override;

    void handleSnapshot (KeywiseLibraryAgentProtocol::Snapshot& snapshot);
    void handleLibraryChanged (uint64_t revision);
    bool handToPendingTrackRequest (Message& message);

    /** Applies a status that differs from the current one; call with stateMutex held. */
    void setStatusLocked (int code, const juce::String& text);
    void setStatus (int code, const juce::String& text);

    bool exchangeTrackMessage (uint32_t expectedKind, const std::function<juce::MemoryBlock (uint64_t requestId)>& encode,
                               Message& reply, juce::String& error);
    void closeTrackSession (uint64_t sessionId);

    const Options options;

    mutable std::mutex stateMutex;
    std::condition_variable trackReplyCondition; // waits on stateMutex
    std::mutex trackRequestMutex;                // taken before stateMutex, never after

    // Guarded by stateMutex.
    int statusCode = waiting;
    juce::String statusText;
    KeywiseLibraryAgentProtocol::Query heldContext;
    uint64_t revision = 0;
    uint64_t changeCounter = 1;
    bool snapshotReady = false;
    bool loading = false;
    bool wanted = false;
    bool everConnected = false; // a hello reply came once: there is a Library to reconnect
    KeywiseLibraryAgentProtocol::Query currentQuery;
    uint64_t lastSentRequestId = 0;
    std::optional<KeywiseLibraryAgentProtocol::Snapshot> heldSnapshot;
    uint64_t requestCounter = 0;
    PendingTrackRequest pendingTrack;
    bool stopping = false;
    bool linkUnreadable = false;  // this connection delivered a message that could not be read
    int protocolErrorsInARow = 0; // since the last snapshot that could be read

    std::atomic<bool> retryRequested { false };
    juce::WaitableEvent wakeEvent;
};
