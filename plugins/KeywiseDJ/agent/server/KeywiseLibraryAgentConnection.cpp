/*
 * Answers one plug-in's messages on the application's side of the link. Each payload is decoded
 * first; track messages are answered at once, while snapshot requests go to the host, whose worker
 * later installs the allowlist and sends the snapshot. That list decides which track ids can be
 * opened, and an opened track becomes a numbered session that reads and a close refer to. The
 * endpoint's mutex guards both list and sessions, since worker and connection thread meet there.
 */
#include "KeywiseLibraryAgentConnection.h"

#include "KeywiseTrackFileStream.h"
#include "PluginPathText.h"

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;
}

// Halving the random hash clears its top bit, so counting up from it has at least 2^63 steps
// before wrapping.
KeywiseLibraryAgentConnection::Endpoint::Endpoint (KeywiseLibraryAgentConnection& owner, uint64_t endpointId)
    : connection (owner), id (endpointId), sessionCounter (juce::Uuid().hash() >> 1)
{
}

KeywiseLibraryAgentConnection::KeywiseLibraryAgentConnection (Host& agentHost, uint64_t endpointId)
    : KeywiseLinkConnection (KeywiseLinkConnection::maximumPayloadToAgent),
      host (agentHost),
      endpoint (*this, endpointId)
{
}

KeywiseLibraryAgentConnection::~KeywiseLibraryAgentConnection()
{
    // Left to the base destructor, this would come after endpoint and these overrides are gone,
    // though callbacks still need them.
    disconnect();
}

void KeywiseLibraryAgentConnection::replaceTrackAllowlist (KeywiseTrackAllowlist allowlist)
{
    const std::lock_guard<std::mutex> lock (endpoint.mutex);
    // The swap leaves the old list in the parameter, which outlives the lock, so it is freed
    // outside the mutex. Sessions opened under the old list stay readable.
    endpoint.trackAllowlist.swap (allowlist);
}

void KeywiseLibraryAgentConnection::connectionMade()
{
    host.clientConnectionChanged();
}

void KeywiseLibraryAgentConnection::connectionLost()
{
    // The files close outside the mutex; nothing else waits for them.
    std::map<uint64_t, std::unique_ptr<juce::FileInputStream>> closing;

    {
        const std::lock_guard<std::mutex> lock (endpoint.mutex);
        endpoint.trackAllowlist.clear();
        closing.swap (endpoint.sessions);
    }

    closing.clear();
    // This also forgets the latest request id, which makes a snapshot being built for this
    // endpoint stale. It takes the agent mutex, so the endpoint's must be released by now.
    host.dropRequests (endpoint);
    host.clientConnectionChanged();
}

void KeywiseLibraryAgentConnection::messageReceived (const juce::MemoryBlock& payload)
{
    Protocol::Message message;
    juce::String error;

    if (! Protocol::decodeMessage (payload, message, error))
    {
        // Request id 0, because a payload that failed to decode has no id to rely on.
        sendMessage (Protocol::encodeError (0, error));
        return;
    }

    switch (message.kind)
    {
        case Protocol::hello:
            sendMessage (Protocol::encodeHeaderOnly (Protocol::helloReply));
            break;

        case Protocol::showApplication:
            host.showLibraryRequested();
            break;

        case Protocol::snapshotRequest:
            host.queueSnapshotRequest (endpoint, message.query);
            break;

        case Protocol::openTrack:
            sendMessage (openTrack (message));
            break;

        case Protocol::readTrack:
            sendMessage (readTrack (message));
            break;

        case Protocol::closeTrack:
        {
            // Declared before the lock and so destroyed after it: the file closes once the mutex
            // is free. An unknown session id is ignored without an answer.
            std::unique_ptr<juce::FileInputStream> closing;
            const std::lock_guard<std::mutex> lock (endpoint.mutex);
            const auto session = endpoint.sessions.find (message.sessionId);

            if (session != endpoint.sessions.end())
            {
                closing = std::move (session->second);
                endpoint.sessions.erase (session);
            }

            break;
        }

        default:
            sendMessage (Protocol::encodeError (message.requestId, unexpectedMessageText));
            break;
    }
}

// The plug-in names a track by id only; the path comes from the allowlist, so nothing opens before
// a snapshot with tracks was delivered.
juce::MemoryBlock KeywiseLibraryAgentConnection::openTrack (const Protocol::Message& message)
{
    uint64_t sessionId = 0;
    int64_t length = 0;
    const char* failure = nullptr;

    {
        const std::lock_guard<std::mutex> lock (endpoint.mutex);
        const auto allowedPath = endpoint.trackAllowlist.findPath (message.trackId);

        if (allowedPath.isEmpty())
        {
            failure = trackNotAvailableText;
        }
        else if (! statusOfPath (allowedPath).isRegularFile)
        {
            // Replaced by a pipe or a device since the snapshot: opening it would block this thread.
            failure = trackNotOpenedText;
        }
        else
        {
            auto stream = std::make_unique<KeywiseTrackFileStream> (allowedPath);

            if (stream->failedToOpen())
            {
                failure = trackNotOpenedText;
            }
            else
            {
                // Numbered only after the file opened, so a failed try uses up no id.
                sessionId = ++endpoint.sessionCounter;
                length = (int64_t) stream->getTotalLength();
                endpoint.sessions[sessionId] = std::move (stream);
            }
        }
    }

    if (failure != nullptr)
        return Protocol::encodeError (message.requestId, failure);

    // A negative length becomes 0; cast directly, -1 would be announced as 18446744073709551615.
    return Protocol::encodeTrackOpened (message.requestId, sessionId, (uint64_t) juce::jmax ((int64_t) 0, length));
}

juce::MemoryBlock KeywiseLibraryAgentConnection::readTrack (const Protocol::Message& message)
{
    juce::MemoryBlock block;
    const char* failure = nullptr;

    {
        // Held during the whole read, so the stream can be neither closed nor repositioned
        // meanwhile; a new allowlist waits too.
        const std::lock_guard<std::mutex> lock (endpoint.mutex);
        const auto session = endpoint.sessions.find (message.sessionId);

        if (session == endpoint.sessions.end())
        {
            failure = sessionEndedText;
        }
        else
        {
            auto& stream = *session->second;
            const auto length = (int64_t) stream.getTotalLength();

            // Compared unsigned before the signed cast, so a huge position cannot turn negative. A
            // position equal to the length passes and yields an empty block.
            if (message.position > (uint64_t) juce::jmax ((int64_t) 0, length) || ! stream.setPosition ((juce::int64) message.position))
            {
                failure = invalidPositionText;
            }
            else
            {
                // The decoder has refused any size above the chunk limit.
                const auto wanted = (size_t) juce::jmin<uint64_t> (message.size, (uint64_t) length - message.position);
                // With 1000000 bytes in the file, position 900000 and size 262144, wanted is
                // 100000.
                block.setSize (wanted, false);
                size_t got = 0;

                while (got < wanted)
                {
                    const auto count = stream.read (static_cast<char*> (block.getData()) + got, (int) (wanted - got));

                    if (count <= 0)
                        break;

                    got += (size_t) count;
                }

                // A short read without a failed status, as when the file shrank, still sends the
                // bytes it got.
                if (got < wanted && stream.getStatus().failed())
                    failure = trackNotReadText;
                else
                    block.setSize (got);
            }
        }
    }

    if (failure != nullptr)
        return Protocol::encodeError (message.requestId, failure);

    return Protocol::encodeTrackData (message.requestId, message.sessionId, message.position, block);
}
