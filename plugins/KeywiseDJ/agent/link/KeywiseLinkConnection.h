#pragma once

// One end of the loopback link between the application and a plug-in: a TCP connection that first
// proves that both ends hold the same user's secret (KeywiseLinkHandshake) and then carries whole
// frames (u32 magic 0x4B575841, u32 payload length, payload, little-endian). One reader thread per
// connection reads frames and delivers each complete payload on that thread; a frame longer than
// the limit of this end, a wrong magic or a frame cut short by a disconnect ends the connection
// without delivering anything of it, and the length is checked before any memory is taken for the
// payload. Sends from any thread are serialised by one mutex and written in full with MSG_NOSIGNAL,
// because a plug-in cannot ignore SIGPIPE on behalf of its host.
//
// The application's end is created by KeywiseLinkServer for each accepted socket; a plug-in's end
// calls connectToSocket. As with JUCE's connection classes, a derived class must call disconnect()
// in its destructor, so that no callback reaches a half-destroyed object; connectToSocket and
// disconnect are called by the connection's owner, one call at a time (disconnect may also be
// called from a callback).

#include "KeywiseLinkHandshake.h"
#include "KeywiseLinkSecret.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class KeywiseLinkConnection;

/** The application's accepted connections that have not finished their handshake, oldest first,
    shared by a server and its connections. Silent sockets must never keep a real plug-in out, so
    one that comes beyond the limit takes the place of the oldest, whose socket is shut down: its
    handshake fails at once, as at its deadline.
*/
class KeywiseLinkAwaitingHandshakes
{
public:
    /** Adds the connection last; beyond the limit, shuts down and drops the oldest. */
    void add (KeywiseLinkConnection& connection, int limit);

    /** Takes the connection out, when its handshake has ended either way; false when it had been
        dropped to make room. */
    bool remove (KeywiseLinkConnection& connection);

private:
    std::mutex mutex;
    std::deque<KeywiseLinkConnection*> waiting;
};

class KeywiseLinkConnection
{
public:
    static constexpr uint32_t frameMagic = 0x4B575841;
    static constexpr size_t frameHeaderSize = 8;

    /** What an end accepts once authenticated: the application's largest incoming message is an
        open-track request; a plug-in receives whole Library snapshots. */
    static constexpr uint32_t maximumPayloadToAgent = 64u * 1024u;
    static constexpr uint32_t maximumPayloadToClient = 1024u * 1024u * 1024u;

    explicit KeywiseLinkConnection (uint32_t maximumIncomingPayload,
                                    int handshakeTimeoutMs = KeywiseLinkHandshake::defaultTimeoutMs);
    virtual ~KeywiseLinkConnection();

    KeywiseLinkConnection (const KeywiseLinkConnection&) = delete;
    KeywiseLinkConnection& operator= (const KeywiseLinkConnection&) = delete;

    /** Connects to 127.0.0.1 at the port and runs the client's side of the handshake on the calling
        thread. True once the other end proved that it holds the same secret; then connectionMade
        is called on this thread and the reader thread starts. Nothing but the proof is sent to an
        end that fails its proof. When handshakeFailed is given, it tells whether something
        accepted the connection but did not complete the handshake (as opposed to nothing
        listening). */
    bool connectToSocket (int port, int timeoutMs, const KeywiseLinkSecret& secret, bool* handshakeFailed = nullptr);

    /** From any thread: ends a connectToSocket that waits for the handshake, makes every later one
        fail at once, and wakes a send that blocks. For an owner whose own thread connects and that
        is being destroyed: the handshake's wait would otherwise hold that thread for seconds. */
    void cancelConnecting();

    /** Closes the connection and waits for the reader thread (unless called on it). With notify,
        connectionLost is called once if connectionMade was. */
    void disconnect (bool notify = true);

    /** True from the successful handshake until the connection ends. */
    bool isConnected() const noexcept { return connected.load(); }

    /** The application's end: true once its reader has finished for good (the handshake failed,
        or the connection was lost and connectionLost has returned), so that the owner may delete
        it without waiting. */
    bool hasEnded() const noexcept { return ended.load(); }

    /** Sends one frame with the payload, written in full or not at all as far as this end can
        tell; false when not connected or when writing failed (which ends the connection, since a
        frame cut short would corrupt every later one). An empty payload goes out as a frame of
        length 0, which the other end ignores. */
    bool sendMessage (const juce::MemoryBlock& payload);

protected:
    /** On the connecting thread (plug-in) or the reader thread (application), after the handshake. */
    virtual void connectionMade() = 0;
    /** On the reader thread, or on the thread that calls disconnect. */
    virtual void connectionLost() = 0;
    /** On the reader thread, once per complete frame with a non-empty payload. */
    virtual void messageReceived (const juce::MemoryBlock& payload) = 0;

private:
    friend class KeywiseLinkServer;
    friend class KeywiseLinkAwaitingHandshakes;
    using Clock = std::chrono::steady_clock;

    /** The application's end: takes the accepted socket and starts the reader thread, which runs
        the handshake with a deadline counted from now and, when it ends either way, takes itself
        out of the server's list of connections awaiting their handshake, in which the server put
        it before this call. */
    void startAccepted (int socketHandle, const KeywiseLinkSecret& secret, std::shared_ptr<KeywiseLinkAwaitingHandshakes> awaiting);

    void runReader (int socketHandle, bool runAgentHandshake, KeywiseLinkSecret secret, Clock::time_point deadline,
                    std::shared_ptr<KeywiseLinkAwaitingHandshakes> awaiting);
    bool runAgentHandshake (int socketHandle, const KeywiseLinkSecret& secret, Clock::time_point deadline);
    bool runClientHandshake (int socketHandle, const KeywiseLinkSecret& secret, Clock::time_point deadline);
    void readFrames (int socketHandle);
    bool sendFrame (const void* payload, size_t size);
    void shutdownSocket();
    void closeSocket();

    const uint32_t maximumIncomingPayload;
    const int handshakeTimeoutMs;

    // Lock order: sendMutex, then handleMutex. Closing takes both, so no send is in flight on a
    // descriptor that is closed; shutting down takes only handleMutex, which wakes a blocked send.
    std::mutex sendMutex;
    std::mutex handleMutex;
    int handle = -1;

    std::thread reader;
    std::atomic<bool> connected { false };
    std::atomic<bool> made { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> ended { false };
    bool connectingCancelled = false; // guarded by handleMutex
};
