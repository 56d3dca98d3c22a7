#pragma once

// The application's listening end of the loopback link: a TCP socket bound to 127.0.0.1 only and
// an accept thread that hands every accepted socket to a connection object of the derived class,
// which first runs the handshake (KeywiseLinkConnection) and is served only after it. Each socket
// that has not proved the secret yet keeps a thread for up to the handshake's time limit, so only
// so many may wait at once: a socket beyond them takes the place of the oldest, which is closed, so
// that sockets which never answer cannot keep a real plug-in out.
// A derived class owns the connections it creates and must call stop() in its destructor.

#include "KeywiseLinkSecret.h"

#include <atomic>
#include <memory>
#include <thread>

class KeywiseLinkConnection;
class KeywiseLinkAwaitingHandshakes;

class KeywiseLinkServer
{
public:
    /** Accepted sockets that may wait for their handshake at the same time. A real plug-in proves
        itself within milliseconds, so this is far beyond what a host's plug-ins need at once. */
    static constexpr int maximumAwaitingHandshake = 64;

    explicit KeywiseLinkServer (const KeywiseLinkSecret& secret);
    virtual ~KeywiseLinkServer();

    KeywiseLinkServer (const KeywiseLinkServer&) = delete;
    KeywiseLinkServer& operator= (const KeywiseLinkServer&) = delete;

    /** Binds 127.0.0.1 at the port (0 lets the system choose), listens with the system's largest
        backlog and starts accepting; false when the socket cannot be bound or listened on. */
    bool beginWaitingForSocket (int port);

    /** Closes the listening socket and ends the accept thread. Connections already made stay. */
    void stop();

    /** The port the socket is bound to, or -1 when not listening. */
    int getBoundPort() const noexcept { return boundPort.load(); }

protected:
    /** Called on the accept thread for every accepted socket; the derived class keeps the object.
        Returning nullptr refuses the socket. */
    virtual KeywiseLinkConnection* createConnectionObject() = 0;

private:
    void runAcceptLoop();

    const KeywiseLinkSecret secret;
    int listenHandle = -1;
    int wakeHandle = -1;
    std::atomic<int> boundPort { -1 };
    // Shared with the connections, which give their place back when their handshake ends.
    std::shared_ptr<KeywiseLinkAwaitingHandshakes> awaitingHandshake;
    std::thread acceptThread;
};
