#pragma once

// The application's end of one plug-in's link. Everything the plug-in sends is handled on this
// connection's reader thread, and only after the plug-in proved the user's secret (the link's
// handshake): snapshot requests go to the host's worker, track files are opened and read here in
// sessions, and only files of the last snapshot sent on this connection can be opened.

#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLinkConnection.h"
#include "KeywiseTrackAllowlist.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class KeywiseLibraryAgentConnection : public KeywiseLinkConnection
{
public:
    /** What a connection knows of its plug-in; the endpoint mutex guards the allowlist, the sessions and their counter. */
    struct Endpoint
    {
        Endpoint (KeywiseLibraryAgentConnection& owner, uint64_t endpointId);

        KeywiseLibraryAgentConnection& connection;
        const uint64_t id; // the host's key for this plug-in's requests

        std::mutex mutex;
        KeywiseTrackAllowlist trackAllowlist; // portable id -> full path
        std::map<uint64_t, std::unique_ptr<juce::FileInputStream>> sessions;
        uint64_t sessionCounter; // below 2^63
    };

    /** The agent, as a connection sees it. The callbacks run on the connection's thread. */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void clientConnectionChanged() = 0;
        virtual void showLibraryRequested() = 0;
        virtual void queueSnapshotRequest (Endpoint& endpoint, const KeywiseLibraryAgentProtocol::Query& query) = 0;
        virtual void dropRequests (Endpoint& endpoint) = 0;
    };

    // The session sentences.
    static constexpr const char* trackNotAvailableText = "The requested Keywise DJ track is not available";
    static constexpr const char* trackNotOpenedText = "The requested Keywise DJ track could not be opened";
    static constexpr const char* sessionEndedText = "The Keywise DJ track session has ended";
    static constexpr const char* trackNotReadText = "The Keywise DJ track could not be read";
    static constexpr const char* invalidPositionText = "The Keywise DJ track read position is invalid";
    static constexpr const char* unexpectedMessageText = "Keywise DJ Library agent received an unexpected message";

    KeywiseLibraryAgentConnection (Host& host, uint64_t endpointId);
    ~KeywiseLibraryAgentConnection() override;

    Endpoint& getEndpoint() noexcept { return endpoint; }

    /** Makes the files of a snapshot the only ones this plug-in can open; open sessions stay. */
    void replaceTrackAllowlist (KeywiseTrackAllowlist allowlist);

private:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& payload) override;

    juce::MemoryBlock openTrack (const KeywiseLibraryAgentProtocol::Message& message);
    juce::MemoryBlock readTrack (const KeywiseLibraryAgentProtocol::Message& message);

    Host& host;
    Endpoint endpoint;
};
