#pragma once

// A stand-in for the application's Library agent, for testing the plug-in's client before and
// beside the real one: on the real link server and codec it answers hello, answers snapshot
// requests with the tracks it is given (none at first) for the asked key context, or with a
// snapshot cut short that no plug-in can read, serves open, read and close of tracks
// held in memory, records every message it receives, and can go away and come back on its port.
// Its track answers can be made to misbehave. Test code only.

#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLinkConnection.h"
#include "KeywiseLinkServer.h"
#include "KeywiseStorageProbe.h"

#include "../KeywiseWaitLimit.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KeywiseTestLibraryAgent
{
public:
    using Message = KeywiseLibraryAgentProtocol::Message;

    enum class TrackAnswers
    {
        normal,
        silent,          // never answers an open or a read
        wrongKind,       // answers an open with track data
        orphanThenError, // opens a session under another request id, then refuses the request
        wrongPosition    // answers a read with data for another position
    };

    explicit KeywiseTestLibraryAgent (const KeywiseLinkSecret& agentSecret)
        : secret (agentSecret)
    {
    }

    ~KeywiseTestLibraryAgent() { stop(); }

    /** Listens: the first time on the given port, or one that the system chooses, later on the
        same port. */
    bool start (int portToUse = 0)
    {
        if (port == 0)
            port = portToUse;

        server = std::make_unique<Server> (*this);

        if (! server->beginWaitingForSocket (port))
            return false;

        port = server->getBoundPort();
        return true;
    }

    /** Stops listening and drops every connection, as a quitting application does. */
    void stop()
    {
        if (server != nullptr)
            server->stop();

        std::vector<std::unique_ptr<Connection>> dropped;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            dropped.swap (connections);
            sessions.clear();
        }

        dropped.clear(); // each disconnects and joins its reader
        server.reset();
    }

    int getPort() const { return port; }

    void addTrack (const juce::String& trackId, juce::MemoryBlock bytes)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        tracks[trackId] = std::make_shared<juce::MemoryBlock> (std::move (bytes));
    }

    /** The tracks of every later snapshot, each available. */
    void setSnapshotTracks (std::vector<KeywiseTrackRecord> newTracks)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        snapshotTracks = std::move (newTracks);
    }

    /** While set, every snapshot goes out cut short, as a broken one would. */
    void breakSnapshots (bool broken)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        snapshotsBroken = broken;
    }

    /** When each socket was accepted (ms of the high-resolution counter), also those whose peer
        failed the handshake. */
    std::vector<double> getAcceptTimes() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return acceptTimes;
    }

    void setTrackAnswers (TrackAnswers answers)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        trackAnswers = answers;
    }

    /** While held, snapshots are kept back; releasing sends them in the order they were asked for. */
    void holdSnapshots (bool hold)
    {
        std::vector<std::pair<Connection*, juce::MemoryBlock>> release;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            holding = hold;

            if (! hold)
                release.swap (heldSnapshots);

            for (auto& [connection, payload] : release)
                connection->sendMessage (payload);
        }
    }

    /** While held, the answers to track opens are kept back; releaseHeldOpens sends those kept so
        far and keeps holding, holdOpens (false) sends them and stops holding. */
    void holdOpens (bool hold)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holdingOpens = hold;
        sendHeldOpens();
    }

    void releaseHeldOpens()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        sendHeldOpens();
    }

    /** The number of track opens whose answer is kept back. */
    size_t countHeldOpens() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return heldOpens.size();
    }

    /** Sends the payload on every connection: a library-changed notice, or anything a test makes up. */
    void sendToAll (const juce::MemoryBlock& payload)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (auto& connection : connections)
            connection->sendMessage (payload);
    }

    void setRevision (uint64_t newRevision)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        revision = newRevision;
    }

    std::vector<Message> getReceived (uint32_t kind = 0) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Message> matching;

        for (const auto& message : received)
            if (kind == 0 || message.kind == kind)
                matching.push_back (message);

        return matching;
    }

    size_t countReceived (uint32_t kind) const { return getReceived (kind).size(); }

    int countConnections() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) std::count_if (connections.begin(), connections.end(), [] (auto& c) { return c->isConnected(); });
    }

    template <typename Condition>
    static bool waitFor (Condition condition, int timeoutMs = keywiseWaitLimitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }

private:
    class Connection : public KeywiseLinkConnection
    {
    public:
        explicit Connection (KeywiseTestLibraryAgent& fixture)
            : KeywiseLinkConnection (KeywiseLinkConnection::maximumPayloadToAgent), agent (fixture) {}
        ~Connection() override { disconnect(); }

    private:
        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock& payload) override { agent.handle (*this, payload); }

        KeywiseTestLibraryAgent& agent;
    };

    class Server : public KeywiseLinkServer
    {
    public:
        explicit Server (KeywiseTestLibraryAgent& fixture) : KeywiseLinkServer (fixture.secret), agent (fixture) {}
        ~Server() override { stop(); }

    private:
        KeywiseLinkConnection* createConnectionObject() override
        {
            const std::lock_guard<std::mutex> lock (agent.mutex);
            agent.acceptTimes.push_back (juce::Time::getMillisecondCounterHiRes());
            agent.connections.push_back (std::make_unique<Connection> (agent));
            return agent.connections.back().get();
        }

        KeywiseTestLibraryAgent& agent;
    };

    void handle (Connection& connection, const juce::MemoryBlock& payload)
    {
        namespace Protocol = KeywiseLibraryAgentProtocol;
        Message message;
        juce::String error;

        if (! Protocol::decodeMessage (payload, message, error))
        {
            connection.sendMessage (Protocol::encodeError (0, error));
            return;
        }

        const std::lock_guard<std::mutex> lock (mutex);
        received.push_back (message);

        switch (message.kind)
        {
            case Protocol::hello:
                connection.sendMessage (Protocol::encodeHeaderOnly (Protocol::helloReply));
                break;

            case Protocol::snapshotRequest:
            {
                Protocol::Snapshot snapshot;
                snapshot.requestId = message.query.requestId;
                snapshot.keyModel = message.query.keyModel;
                snapshot.keyProfile = message.query.keyProfile;
                snapshot.revision = revision;
                snapshot.tracks = snapshotTracks;
                snapshot.trackCount = (int32_t) snapshotTracks.size();
                snapshot.availability.assign (snapshotTracks.size(), KeywiseTrackAvailability::available);
                auto reply = Protocol::encodeSnapshot (snapshot);

                if (snapshotsBroken)
                    reply.setSize (reply.getSize() / 2);

                if (holding)
                    heldSnapshots.emplace_back (&connection, std::move (reply));
                else
                    connection.sendMessage (reply);

                break;
            }

            case Protocol::openTrack:
                if (holdingOpens)
                    heldOpens.emplace_back (&connection, message);
                else
                    openTrack (connection, message);

                break;

            case Protocol::readTrack: readTrack (connection, message); break;
            case Protocol::closeTrack: sessions.erase (message.sessionId); break;
            default: break;
        }
    }

    void openTrack (Connection& connection, const Message& message)
    {
        namespace Protocol = KeywiseLibraryAgentProtocol;
        const auto track = tracks.find (message.trackId);

        if (trackAnswers == TrackAnswers::silent)
            return;

        if (trackAnswers == TrackAnswers::wrongKind)
        {
            connection.sendMessage (Protocol::encodeTrackData (message.requestId, 1, 0, {}));
            return;
        }

        if (track == tracks.end() || trackAnswers == TrackAnswers::orphanThenError)
        {
            if (trackAnswers == TrackAnswers::orphanThenError && track != tracks.end())
            {
                sessions[++sessionCounter] = track->second;
                connection.sendMessage (Protocol::encodeTrackOpened (message.requestId + 1000, sessionCounter, track->second->getSize()));
            }

            connection.sendMessage (Protocol::encodeError (message.requestId, "The requested Keywise DJ track is not available"));
            return;
        }

        sessions[++sessionCounter] = track->second;
        connection.sendMessage (Protocol::encodeTrackOpened (message.requestId, sessionCounter, track->second->getSize()));
    }

    void sendHeldOpens()
    {
        std::vector<std::pair<Connection*, Message>> release;
        release.swap (heldOpens);

        for (auto& [connection, message] : release)
            openTrack (*connection, message);
    }

    void readTrack (Connection& connection, const Message& message)
    {
        namespace Protocol = KeywiseLibraryAgentProtocol;
        const auto session = sessions.find (message.sessionId);

        if (trackAnswers == TrackAnswers::silent)
            return;

        if (session == sessions.end())
        {
            connection.sendMessage (Protocol::encodeError (message.requestId, "The Keywise DJ track session has ended"));
            return;
        }

        const auto& bytes = *session->second;

        if (message.position > bytes.getSize())
        {
            connection.sendMessage (Protocol::encodeError (message.requestId, "The Keywise DJ track read position is invalid"));
            return;
        }

        const auto count = std::min<uint64_t> (message.size, bytes.getSize() - message.position);
        const juce::MemoryBlock chunk (static_cast<const char*> (bytes.getData()) + message.position, (size_t) count);
        const auto position = trackAnswers == TrackAnswers::wrongPosition ? message.position + 1 : message.position;
        connection.sendMessage (Protocol::encodeTrackData (message.requestId, message.sessionId, position, chunk));
    }

    const KeywiseLinkSecret secret;
    int port = 0;
    std::unique_ptr<Server> server;

    mutable std::mutex mutex; // everything below
    std::vector<std::unique_ptr<Connection>> connections;
    std::map<juce::String, std::shared_ptr<juce::MemoryBlock>> tracks;
    std::map<uint64_t, std::shared_ptr<juce::MemoryBlock>> sessions;
    uint64_t sessionCounter = 0x7000;
    uint64_t revision = 1;
    TrackAnswers trackAnswers = TrackAnswers::normal;
    bool holding = false;
    std::vector<KeywiseTrackRecord> snapshotTracks;
    bool snapshotsBroken = false;
    std::vector<double> acceptTimes;
    std::vector<std::pair<Connection*, juce::MemoryBlock>> heldSnapshots;
    bool holdingOpens = false;
    std::vector<std::pair<Connection*, Message>> heldOpens;
    std::vector<Message> received;
};
