#pragma once

// The agent's listening end: accepts plug-ins on 127.0.0.1 and keeps one connection object per
// accepted socket under its list mutex. A connection whose link has ended leaves the list when the
// next plug-in is accepted, so a long-running application does not collect dead connections;
// everything that walks the list skips connections that are not connected. Connections are held
// by shared pointer, so that the snapshot worker can keep one alive while it sends to it.

#include "KeywiseLibraryAgentConnection.h"
#include "KeywiseLinkServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KeywiseLibraryAgentServer : public KeywiseLinkServer
{
public:
    KeywiseLibraryAgentServer (KeywiseLibraryAgentConnection::Host& host, const KeywiseLinkSecret& secret);

    /** Stops accepting, then deletes every connection (each disconnects and ends its thread). */
    ~KeywiseLibraryAgentServer() override;

    /** The connected connection of the endpoint, or nullptr. */
    std::shared_ptr<KeywiseLibraryAgentConnection> findConnection (uint64_t endpointId) const;

    /** The connections that are connected now. */
    std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> getConnectedConnections() const;

    bool hasConnectedConnection() const;

    /** Wakes every send that blocks, so that shutdown never waits for a plug-in that stopped reading. */
    void cancelAllSends();

    /** How many connection objects the list holds (ended ones included until they are reaped). */
    size_t getConnectionCount() const;

private:
    KeywiseLinkConnection* createConnectionObject() override;

    KeywiseLibraryAgentConnection::Host& host;

    mutable std::mutex listMutex;
    std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> connections;
    uint64_t endpointCounter = 0;
};
