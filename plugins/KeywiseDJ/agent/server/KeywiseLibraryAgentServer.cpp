/*
 * Keeps one shared connection object per accepted plug-in and answers lookups over that list.
 * createConnectionObject adds the object for a new plug-in and, on the same pass, takes out the
 * ended ones. The lookups hand out shared pointers, so a caller can go on using a connection after
 * the list has dropped it. Each access to the list holds listMutex, while dropped connections are
 * released outside it.
 */
#include "KeywiseLibraryAgentServer.h"

KeywiseLibraryAgentServer::KeywiseLibraryAgentServer (KeywiseLibraryAgentConnection::Host& agentHost, const KeywiseLinkSecret& secret)
    : KeywiseLinkServer (secret), host (agentHost)
{
}

KeywiseLibraryAgentServer::~KeywiseLibraryAgentServer()
{
    // Accepting has to end first: createConnectionObject is this class's override and adds to the
    // list that is emptied next.
    stop();

    std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> closing;

    {
        const std::lock_guard<std::mutex> lock (listMutex);
        closing.swap (connections);
    }

    // Outside the mutex: a connection's last callbacks run while it is deleted.
    closing.clear();
}

KeywiseLinkConnection* KeywiseLibraryAgentServer::createConnectionObject()
{
    // Declared outside the locked block, so the ended connections are released on return, after
    // the mutex is free again.
    std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> ended;
    KeywiseLinkConnection* created = nullptr;

    {
        const std::lock_guard<std::mutex> lock (listMutex);

        for (auto i = connections.begin(); i != connections.end();)
        {
            if ((*i)->hasEnded())
            {
                ended.push_back (std::move (*i));
                i = connections.erase (i);
            }
            else
            {
                ++i;
            }
        }

        // Ids count up from 1, so a late request with an ended connection's id does not reach a
        // newer plug-in.
        connections.push_back (std::make_shared<KeywiseLibraryAgentConnection> (host, ++endpointCounter));
        created = connections.back().get();
    }

    // The list keeps ownership; the caller gets a plain pointer.
    return created;
}

std::shared_ptr<KeywiseLibraryAgentConnection> KeywiseLibraryAgentServer::findConnection (uint64_t endpointId) const
{
    const std::lock_guard<std::mutex> lock (listMutex);

    for (const auto& connection : connections)
        if (connection->getEndpoint().id == endpointId && connection->isConnected())
            return connection;

    return nullptr;
}

// Returns copies of the pointers, so the caller can work through them without holding listMutex.
std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> KeywiseLibraryAgentServer::getConnectedConnections() const
{
    const std::lock_guard<std::mutex> lock (listMutex);
    std::vector<std::shared_ptr<KeywiseLibraryAgentConnection>> connected;

    for (const auto& connection : connections)
        if (connection->isConnected())
            connected.push_back (connection);

    return connected;
}

bool KeywiseLibraryAgentServer::hasConnectedConnection() const
{
    const std::lock_guard<std::mutex> lock (listMutex);

    for (const auto& connection : connections)
        if (connection->isConnected())
            return true;

    return false;
}

void KeywiseLibraryAgentServer::cancelAllSends()
{
    const std::lock_guard<std::mutex> lock (listMutex);

    for (const auto& connection : connections)
        connection->cancelConnecting();
}

size_t KeywiseLibraryAgentServer::getConnectionCount() const
{
    const std::lock_guard<std::mutex> lock (listMutex);
    return connections.size();
}
