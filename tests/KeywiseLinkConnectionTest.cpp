// The authenticated, framed loopback connection: the handshake on both ends, what a frame must be
// to be delivered, and sends from many threads.

#include "KeywiseLinkConnection.h"
#include "KeywiseLinkServer.h"
#include "KeywiseLibraryAgentProtocol.h"

#include "KeywiseAllocationCounter.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{
using Bytes = std::vector<uint8_t>;
namespace Protocol = KeywiseLibraryAgentProtocol;

// The handshake limit of an end whose giving up is the event under test.
constexpr int testHandshakeTimeoutMs = 300;

// Every call generates afresh, so two calls give ends that must refuse each other. A failed
// generate is recorded against the test without stopping it.
KeywiseLinkSecret makeSecret()
{
    KeywiseLinkSecret secret;
    EXPECT_TRUE (KeywiseLinkSecret::generate (secret));
    return secret;
}

// Builds the eight bytes before a payload: the magic, then the length, each with its lowest byte
// first whatever the host's byte order. A length of 1000 (0x3E8) becomes E8 03 00 00. Nothing ties
// the length to a payload, so a test can declare bytes that it never sends.
Bytes frameHeader (uint32_t length, uint32_t magic = KeywiseLinkConnection::frameMagic)
{
    Bytes header (8);
    for (int i = 0; i < 4; ++i)
    {
        header[(size_t) i] = (uint8_t) (magic >> (8 * i));
        header[(size_t) i + 4] = (uint8_t) (length >> (8 * i));
    }
    return header;
}

// Header and payload are joined in one buffer, so a single send carries the whole frame.
Bytes frame (const void* payload, size_t size)
{
    auto bytes = frameHeader ((uint32_t) size);
    bytes.insert (bytes.end(), static_cast<const uint8_t*> (payload), static_cast<const uint8_t*> (payload) + size);
    return bytes;
}

Bytes frame (const juce::MemoryBlock& payload) { return frame (payload.getData(), payload.getSize()); }

// A plain TCP socket, for playing the other end byte by byte.
struct RawSocket
{
    explicit RawSocket (int h = -1) : handle (h) {}
    ~RawSocket() { close(); }
    // The source is left with -1, so exactly one object closes the descriptor.
    RawSocket (RawSocket&& other) noexcept : handle (std::exchange (other.handle, -1)) {}
    RawSocket& operator= (RawSocket&& other) noexcept
    {
        // The descriptor held so far is closed before the new one is taken, so assigning over a
        // connected socket also hangs up on its peer.
        close();
        handle = std::exchange (other.handle, -1);
        return *this;
    }

    static RawSocket connectTo (int port)
    {
        RawSocket raw (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        EXPECT_EQ (::connect (raw.handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        return raw;
    }

    void close()
    {
        // Zero is a valid descriptor; only negative values mean that there is none. Setting -1
        // afterwards makes a second close, or the destructor after an explicit close, do nothing.
        if (handle >= 0)
            ::close (handle);
        handle = -1;
    }

    bool send (const Bytes& bytes) const
    {
        // A partial write counts as failure. MSG_NOSIGNAL turns a write to a closed peer into an
        // error result instead of a SIGPIPE that would end the test process.
        return ::send (handle, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size();
    }

    // Fills the destination completely or returns false. TCP may hand over a message in pieces,
    // hence the loop, and one deadline covers all the pieces together. After a failure the
    // destination may be partly written, and those bytes are gone from the socket.
    bool receive (void* destination, size_t size, int timeoutMs = keywiseWaitLimitMs) const
    {
        auto* bytes = static_cast<uint8_t*> (destination);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (size > 0)
        {
            pollfd waiting { handle, POLLIN, 0 };
            const auto left = (int) deadline - (int) juce::Time::getMillisecondCounter();

            if (left <= 0 || ::poll (&waiting, 1, left) <= 0)
                return false;

            // No more than the missing bytes are asked for, so the start of a following frame
            // stays in the socket for the next call.
            const auto got = ::recv (handle, bytes, size, 0);

            if (got <= 0)
                return false;

            bytes += got;
            size -= (size_t) got;
        }

        return true;
    }

    // Every byte that arrives until the peer closes; closed is false when it did not within the time.
    Bytes receiveUntilClosed (bool& closed, int timeoutMs = keywiseWaitLimitMs) const
    {
        Bytes bytes;
        closed = false;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            pollfd waiting { handle, POLLIN, 0 };
            const auto left = (int) deadline - (int) juce::Time::getMillisecondCounter();

            if (left <= 0 || ::poll (&waiting, 1, left) <= 0)
                return bytes;

            uint8_t buffer[4096];
            const auto got = ::recv (handle, buffer, sizeof (buffer), 0);

            // An error counts as closed as well as an end of stream: a peer that closes with
            // unread input may reset the connection, and recv then returns -1 rather than 0.
            if (got <= 0)
            {
                closed = true;
                return bytes;
            }

            bytes.insert (bytes.end(), buffer, buffer + got);
        }
    }

    int handle;
};

// The challenge frame that the agent sends first.
KeywiseLinkHandshake::Challenge receiveChallenge (const RawSocket& raw)
{
    uint8_t bytes[8 + KeywiseLinkHandshake::challengeSize] {};
    EXPECT_TRUE (raw.receive (bytes, sizeof (bytes)));
    // The whole header is compared, so a wrong magic fails here as well as a length other than 32.
    EXPECT_EQ (Bytes (bytes, bytes + 8), frameHeader (32));
    KeywiseLinkHandshake::Challenge challenge {};
    std::memcpy (challenge.data(), bytes + 8, challenge.size());
    return challenge;
}

// Fills the caller's nonce with new random bytes and sends it ahead of the proof. The caller needs
// the same nonce afterwards to work out which answer the agent must give.
Bytes proofFrame (const KeywiseLinkSecret& secret, const KeywiseLinkHandshake::Challenge& challenge, KeywiseLinkHandshake::Nonce& nonce)
{
    EXPECT_TRUE (fillWithRandomBytes (nonce.data(), nonce.size()));
    const auto proof = KeywiseLinkHandshake::makeClientProof (secret, challenge, nonce);
    Bytes payload (nonce.begin(), nonce.end());
    payload.insert (payload.end(), proof.begin(), proof.end());
    return frame (payload.data(), payload.size());
}

// The client's side of the handshake done by hand; true when the agent's answer is right.
bool authenticate (const RawSocket& raw, const KeywiseLinkSecret& secret)
{
    const auto challenge = receiveChallenge (raw);
    KeywiseLinkHandshake::Nonce nonce {};
    raw.send (proofFrame (secret, challenge, nonce));

    uint8_t answer[8 + 32];

    if (! raw.receive (answer, sizeof (answer)))
        return false;

    // The answer depends on the secret, this challenge and this nonce, so the expected value can
    // only be computed once both random parts are known.
    const auto expected = KeywiseLinkHandshake::makeAgentProof (secret, challenge, nonce);
    return Bytes (answer, answer + 8) == frameHeader (32) && std::memcmp (answer + 8, expected.data(), 32) == 0;
}

// Polls on the calling thread. The condition is tested before the deadline, so it runs at least
// once even with a limit of zero, and it must do its own locking for what other threads write.
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs = keywiseWaitLimitMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        // Unsigned subtraction followed by the cast stays right when the millisecond counter
        // wraps: a deadline of 5 seen from 0xFFFFFFFB leaves 10 ms.
        if ((int) (deadline - juce::Time::getMillisecondCounter()) <= 0)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

// An end that records what happens to it and answers a hello with a hello reply.
class RecordingConnection : public KeywiseLinkConnection
{
public:
    RecordingConnection (uint32_t limit, int handshakeTimeoutMs) : KeywiseLinkConnection (limit, handshakeTimeoutMs) {}
    // The callbacks below use the mutex, the list and the handler. Disconnecting here takes the
    // link down while those members still exist; the base destructor runs only after they are
    // gone.
    ~RecordingConnection() override { disconnect(); }

    // Returns a copy taken under the lock, because messages may be appended while the test looks
    // at the result.
    std::vector<juce::MemoryBlock> getReceived()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    // Counters rather than flags, so that a test can tell one callback from two. They are atomic
    // because the callbacks and the test may run on different threads.
    std::atomic<int> made { 0 }, lost { 0 };
    // Replaces the default hello reply when set. It is read without a lock, so it has to be in
    // place before the first message can arrive.
    std::function<void (RecordingConnection&, const juce::MemoryBlock&)> onMessage;

protected:
    void connectionMade() override { ++made; }
    void connectionLost() override { ++lost; }

    void messageReceived (const juce::MemoryBlock& payload) override
    {
        {
            // The lock ends before the handler or the reply runs. A handler that called
            // getReceived on this connection would otherwise block on a mutex its own thread
            // holds. Recording first also means that whoever sees the reply can already find the
            // message.
            const std::lock_guard<std::mutex> lock (mutex);
            received.push_back (payload);
        }

        if (onMessage)
        {
            onMessage (*this, payload);
            return;
        }

        Protocol::Message message;
        juce::String error;

        // Everything but a hello is recorded without an answer, so two of these ends do not keep
        // answering each other's replies.
        if (Protocol::decodeMessage (payload, message, error) && message.kind == Protocol::hello)
            sendMessage (Protocol::encodeHeaderOnly (Protocol::helloReply));
    }

private:
    std::mutex mutex;
    std::vector<juce::MemoryBlock> received;
};

class RecordingServer : public KeywiseLinkServer
{
public:
    explicit RecordingServer (const KeywiseLinkSecret& secret, int handshakeTimeoutToUse = keywiseWaitLimitMs)
        : KeywiseLinkServer (secret), handshakeTimeoutMs (handshakeTimeoutToUse)
    {
        // Port 0 lets the system pick a free port, which the tests then read with getBoundPort.
        EXPECT_TRUE (beginWaitingForSocket (0));
    }

    ~RecordingServer() override
    {
        // Stopping comes before clearing: the server was given plain pointers to objects owned by
        // this list, and the clear itself takes no lock.
        stop();
        connections.clear();
    }

    // Gives the earliest connection, so it suits tests with a single client. The reference stays
    // valid as the list grows, because growth moves the owning pointers and not the connections,
    // and entries are removed only by the destructor.
    RecordingConnection& waitForConnection()
    {
        EXPECT_TRUE (waitFor ([this] { const std::lock_guard<std::mutex> lock (mutex); return ! connections.empty(); }));
        const std::lock_guard<std::mutex> lock (mutex);
        return *connections.front();
    }

    // Sums over every connection object created so far, including those that failed the handshake
    // or have since closed.
    int countMade()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int made = 0;
        for (auto& connection : connections)
            made += connection->made.load();
        return made;
    }

    std::function<void (RecordingConnection&, const juce::MemoryBlock&)> onMessage;

protected:
    KeywiseLinkConnection* createConnectionObject() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        connections.push_back (std::make_unique<RecordingConnection> (KeywiseLinkConnection::maximumPayloadToAgent, handshakeTimeoutMs));
        // The handler is copied when the connection object is created. A test must set the
        // server's handler before its client connects, since a later change does not reach
        // existing connections.
        connections.back()->onMessage = onMessage;
        return connections.back().get();
    }

private:
    const int handshakeTimeoutMs;
    std::mutex mutex;
    std::vector<std::unique_ptr<RecordingConnection>> connections;
};

// A listening socket that plays the agent's side by hand, for testing the client's checks.
struct FakeAgent
{
    FakeAgent()
    {
        listener = RawSocket (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);
        EXPECT_EQ (::bind (listener.handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        // Listening starts in the constructor, so a client can connect before serve has reached
        // accept; the connection waits in the backlog.
        EXPECT_EQ (::listen (listener.handle, 4), 0);
        // The bind asked for port 0, and this call writes the port actually chosen back into the
        // address.
        EXPECT_EQ (::getsockname (listener.handle, reinterpret_cast<sockaddr*> (&address), &size), 0);
        port = ntohs (address.sin_port);
    }

    // Accepts one client and runs the script on it on a thread of its own.
    void serve (std::function<void (const RawSocket&)> script)
    {
        // The script is copied into the thread, and the accepted socket closes when the script
        // returns. Accept has no time limit, so a test that calls serve must also connect a
        // client, or the join would never end.
        thread = std::thread ([this, script] {
            RawSocket accepted (::accept (listener.handle, nullptr, nullptr));
            script (accepted);
        });
    }

    ~FakeAgent()
    {
        // A test may have joined already to read the script's results, or never called serve.
        // Joining in the destructor body keeps the listener alive until the thread is done with
        // it.
        if (thread.joinable())
            thread.join();
    }

    RawSocket listener;
    int port = 0;
    std::thread thread;
};

// The agent's side by hand: challenge, the client's frame, then the answer under answerSecret.
void answerHandshake (const RawSocket& accepted, const KeywiseLinkSecret& answerSecret)
{
    KeywiseLinkHandshake::Challenge challenge {};
    fillWithRandomBytes (challenge.data(), challenge.size());
    accepted.send (frame (challenge.data(), challenge.size()));

    uint8_t reply[8 + 64];
    // A failed assertion leaves only this function; the calling script carries on with its next
    // step.
    ASSERT_TRUE (accepted.receive (reply, sizeof (reply)));
    KeywiseLinkHandshake::Nonce nonce {};
    // The nonce is the first part of the 64-byte payload. The client's proof behind it is not
    // checked, since only the client's judgement is under test.
    std::memcpy (nonce.data(), reply + 8, nonce.size());
    // Under another secret the answer still has the right size, magic and freshness, so the client
    // can refuse it only by comparing the proof.
    const auto answer = KeywiseLinkHandshake::makeAgentProof (answerSecret, challenge, nonce);
    accepted.send (frame (answer.data(), answer.size()));
}
}

// Each case reads a genuine challenge and varies only the first frame sent back. The right proof
// must lead to a working connection; all the others end in the shared checks at the bottom, where
// the agent has closed without sending a byte or reporting a connection.
TEST (KeywiseLinkConnection, AgentAnswersOnlyAClientThatProvesTheSecret)
{
    const auto secret = makeSecret();
    const auto otherSecret = makeSecret();

    enum class FirstFrame
    {
        rightProof,
        wrongSecret,
        helloInstead,
        lateProof,
        declaresTwoGigabytes,
        cutShort
    };
    struct Case
    {
        const char* name;
        FirstFrame first;
    };
    const Case cases[] = {
        { "the right secret", FirstFrame::rightProof },
        { "a wrong secret", FirstFrame::wrongSecret },
        { "a protocol message in place of the proof", FirstFrame::helloInstead },
        { "a late proof", FirstFrame::lateProof },
        { "a first frame declaring 2 GB", FirstFrame::declaresTwoGigabytes },
        { "a proof cut short by the client", FirstFrame::cutShort },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the late proof needs the agent to give up soon. The other cases get the long limit,
        // so a slow machine does not turn them into timeouts.
        RecordingServer server (secret, c.first == FirstFrame::lateProof ? testHandshakeTimeoutMs : keywiseWaitLimitMs);
        auto raw = RawSocket::connectTo (server.getBoundPort());
        const auto challenge = receiveChallenge (raw);
        KeywiseLinkHandshake::Nonce nonce {};
        // Declared outside the switch because the allocations are read only after the agent has
        // closed.
        std::unique_ptr<KeywiseAllocationCounter> counter;

        switch (c.first)
        {
            case FirstFrame::rightProof:
            {
                raw.send (proofFrame (secret, challenge, nonce));
                uint8_t answer[8 + 32];
                ASSERT_TRUE (raw.receive (answer, sizeof (answer)));
                const auto expected = KeywiseLinkHandshake::makeAgentProof (secret, challenge, nonce);
                EXPECT_EQ (0, std::memcmp (answer + 8, expected.data(), expected.size()));

                raw.send (frame (Protocol::encodeHeaderOnly (Protocol::hello)));
                uint8_t reply[8 + 12];
                ASSERT_TRUE (raw.receive (reply, sizeof (reply)));
                Protocol::Message message;
                juce::String error;
                ASSERT_TRUE (Protocol::decodeMessage (juce::MemoryBlock (reply + 8, 12), message, error)) << error;
                EXPECT_EQ (message.kind, (uint32_t) Protocol::helloReply);
                EXPECT_EQ (server.waitForConnection().made.load(), 1);
                // Continues with the next case, passing over the checks below, which expect a
                // refusal.
                continue;
            }
            case FirstFrame::wrongSecret: raw.send (proofFrame (otherSecret, challenge, nonce)); break;
            // A well-formed frame, but with 12 bytes of payload where the proof has 64. The socket
            // stays open, so the refusal cannot come from a disconnect.
            case FirstFrame::helloInstead: raw.send (frame (Protocol::encodeHeaderOnly (Protocol::hello))); break;
            case FirstFrame::lateProof:
            {
                // The proof goes once the agent has given up waiting for it.
                bool closedBeforeProof = false;
                const auto early = raw.receiveUntilClosed (closedBeforeProof);
                EXPECT_TRUE (closedBeforeProof && early.empty());
                // The proof is right in everything but time. The send may fail on a closed
                // connection, so its result is not checked.
                raw.send (proofFrame (secret, challenge, nonce));
                break;
            }
            case FirstFrame::declaresTwoGigabytes:
                counter = std::make_unique<KeywiseAllocationCounter>();
                // Eight bytes go out, declaring 2147483648 more, a length that would be negative
                // as a signed 32-bit number. The agent has to refuse on the header alone.
                raw.send (frameHeader (0x80000000u));
                break;
            case FirstFrame::cutShort:
            {
                auto bytes = proofFrame (secret, challenge, nonce);
                // Sends 71 of the 72 bytes. The shutdown that follows ends only the sending
                // direction, so the client could still read an answer if one came.
                bytes.resize (bytes.size() - 1);
                raw.send (bytes);
                ::shutdown (raw.handle, SHUT_WR);
                break;
            }
        }

        bool closed = false;
        const auto answered = raw.receiveUntilClosed (closed);
        EXPECT_TRUE (closed);
        EXPECT_TRUE (answered.empty()) << answered.size() << " bytes answered";
        EXPECT_EQ (server.countMade(), 0);

        if (counter != nullptr && KeywiseAllocationCounter::isAvailable())
            EXPECT_LT (counter->getLargestAllocation(), (size_t) 64 * 1024);
    }
}

TEST (KeywiseLinkConnection, SilentSocketsBeyondTheHandshakeCapGiveWayToNewcomersSoAClientIsAlwaysServed)
{
    const auto secret = makeSecret();
    // Long enough that no silent socket gives up its place by its own deadline during the test.
    RecordingServer server (secret, 120000);
    const auto port = server.getBoundPort();
    constexpr int cap = KeywiseLinkServer::maximumAwaitingHandshake;
    constexpr int rounds = 4;
    std::vector<RawSocket> silent (cap + 16);
    std::vector<RawSocket> clients;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // A neighbour renews sockets that never answer, to keep every place taken; each is challenged.
        for (auto& socket : silent)
        {
            // The new socket connects before the assignment closes the old one, so from the second
            // round on the arrivals meet places that are still taken.
            socket = RawSocket::connectTo (port);
            // Waiting for each challenge settles the order of arrival and empties the socket, so
            // anything readable later is new.
            receiveChallenge (socket);
        }

        // The oldest gave way, each closed with nothing after its challenge; the newest still wait.
        for (size_t i = 0; i < silent.size(); ++i)
        {
            // The difference is 16, so indexes 0 to 15 are the oldest. The check comes before the
            // real client connects, because that newcomer would push out one more.
            if (i < silent.size() - cap)
            {
                bool closed = false;
                const auto answered = silent[i].receiveUntilClosed (closed, 20000);
                EXPECT_TRUE (closed) << "socket " << i << " kept its place beyond the cap";
                EXPECT_TRUE (answered.empty()) << answered.size() << " bytes answered";
            }
            else
            {
                pollfd state { silent[i].handle, POLLIN, 0 };
                // A closed socket also polls as readable, so a result of 0 without waiting means
                // both still open and nothing sent.
                EXPECT_EQ (::poll (&state, 1, 0), 0) << "socket " << i << " within the cap was closed";
            }
        }

        // A real client is challenged at once and served; once proved it holds no place to lose.
        clients.push_back (RawSocket::connectTo (port));
        ASSERT_TRUE (authenticate (clients.back(), secret));
    }

    // The hellos wait until all rounds are over, which shows that clients proved in early rounds
    // survived the later floods.
    for (auto& client : clients)
    {
        client.send (frame (Protocol::encodeHeaderOnly (Protocol::hello)));
        uint8_t reply[8 + 12];
        EXPECT_TRUE (client.receive (reply, sizeof (reply), 20000));
    }

    EXPECT_EQ (server.countMade(), rounds);
}

TEST (KeywiseLinkConnection, ClientConnectsOnlyToAnAgentThatProvesTheSecret)
{
    const auto secret = makeSecret();

    {
        SCOPED_TRACE ("an agent with the same secret");
        RecordingServer server (secret);
        RecordingConnection client (KeywiseLinkConnection::maximumPayloadToClient, keywiseWaitLimitMs);
        ASSERT_TRUE (client.connectToSocket (server.getBoundPort(), keywiseWaitLimitMs, secret));
        EXPECT_TRUE (client.isConnected());
        // Checked without waiting: connectionMade has to have run by the time connectToSocket
        // returns.
        EXPECT_EQ (client.made.load(), 1);
        EXPECT_TRUE (client.sendMessage (Protocol::encodeHeaderOnly (Protocol::hello)));
        ASSERT_TRUE (waitFor ([&] { return client.getReceived().size() == 1; }));
        EXPECT_EQ (client.getReceived()[0], Protocol::encodeHeaderOnly (Protocol::helloReply));
        client.disconnect();
        EXPECT_EQ (client.lost.load(), 1);
        EXPECT_FALSE (client.isConnected());
    }

    {
        SCOPED_TRACE ("a real agent with another secret");
        RecordingServer server (makeSecret());
        RecordingConnection client (KeywiseLinkConnection::maximumPayloadToClient, keywiseWaitLimitMs);
        // Here the agent refuses first, since the client's proof fails its check. The hand-played
        // agents below go on to test what the client itself refuses.
        EXPECT_FALSE (client.connectToSocket (server.getBoundPort(), keywiseWaitLimitMs, secret));
        EXPECT_EQ (client.made.load(), 0);
        EXPECT_EQ (server.countMade(), 0);
    }

    struct Case
    {
        const char* name;
        bool sendsChallenge;
        bool answersWithSameSecret;
    };
    const Case cases[] = {
        { "an agent that answers with another secret", true, false },
        { "an agent that never sends its challenge", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeAgent agent;
        Bytes afterProof;
        bool closed = false;
        const auto answerSecret = c.answersWithSameSecret ? secret : makeSecret();

        // The script writes the captured results on the agent's thread; the test reads them only
        // after the join below.
        agent.serve ([&] (const RawSocket& accepted) {
            if (c.sendsChallenge)
                answerHandshake (accepted, answerSecret);

            afterProof = accepted.receiveUntilClosed (closed);
        });

        // The client gives up on an agent that never sends its challenge: that is the limit's event.
        RecordingConnection client (KeywiseLinkConnection::maximumPayloadToClient, c.sendsChallenge ? keywiseWaitLimitMs : testHandshakeTimeoutMs);
        // The TCP connection itself succeeds, so the false result comes from the handshake.
        EXPECT_FALSE (client.connectToSocket (agent.port, keywiseWaitLimitMs, secret));
        EXPECT_EQ (client.made.load(), 0);
        EXPECT_FALSE (client.sendMessage (Protocol::encodeHeaderOnly (Protocol::hello)));
        agent.thread.join();
        EXPECT_TRUE (closed);
        EXPECT_TRUE (afterProof.empty()) << "the client sent " << afterProof.size() << " bytes after its proof";
    }
}

TEST (KeywiseLinkConnection, DeliversOnlyCompleteFramesWithinTheLimit)
{
    const auto secret = makeSecret();
    const juce::MemoryBlock hello = Protocol::encodeHeaderOnly (Protocol::hello);

    Bytes largest = frameHeader (KeywiseLinkConnection::maximumPayloadToAgent);
    largest.resize (largest.size() + KeywiseLinkConnection::maximumPayloadToAgent, 0x5a);
    // All the declared bytes follow this header, so the refusal is due to the length and not to
    // missing data.
    Bytes tooLarge = frameHeader (KeywiseLinkConnection::maximumPayloadToAgent + 1);
    tooLarge.resize (tooLarge.size() + KeywiseLinkConnection::maximumPayloadToAgent + 1, 0x5a);
    Bytes cutShort = frameHeader (1000);
    cutShort.resize (cutShort.size() + 500, 1);
    Bytes empty = frameHeader (0);
    Bytes emptyThenHello = empty;
    const auto helloFrame = frame (hello);
    emptyThenHello.insert (emptyThenHello.end(), helloFrame.begin(), helloFrame.end());
    // The length and the hello inside are right, leaving the magic as the only reason to refuse.
    Bytes wrongMagic = frameHeader (12, 0x4B575842);
    wrongMagic.insert (wrongMagic.end(), static_cast<const uint8_t*> (hello.getData()), static_cast<const uint8_t*> (hello.getData()) + 12);

    struct Case
    {
        const char* name;
        Bytes bytes;
        // Lists what the case's own bytes deliver, without the closing hello that the test adds.
        // An empty list with agentCloses false means that the test closes the connection itself.
        std::vector<size_t> deliveredSizes;
        bool agentCloses;
    };
    const Case cases[] = {
        { "an empty frame is skipped", emptyThenHello, { 12 }, false },
        { "a frame of exactly the limit", largest, { KeywiseLinkConnection::maximumPayloadToAgent }, false },
        { "a frame one byte above the limit", tooLarge, {}, true },
        { "a frame with another magic", wrongMagic, {}, true },
        { "a frame cut short by a disconnect", cutShort, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingServer server (secret);
        // An empty handler suppresses the default hello reply, so the agent only records.
        server.onMessage = [] (RecordingConnection&, const juce::MemoryBlock&) {};
        auto raw = RawSocket::connectTo (server.getBoundPort());
        ASSERT_TRUE (authenticate (raw, secret));
        auto& connection = server.waitForConnection();
        raw.send (c.bytes);

        if (c.agentCloses)
        {
            bool closed = false;
            raw.receiveUntilClosed (closed);
            EXPECT_TRUE (closed);
        }
        else if (c.deliveredSizes.empty())
        {
            raw.close();
        }
        else
        {
            // Frames arrive in order: once a last hello has arrived, so has all that came before it.
            raw.send (helloFrame);
        }

        auto expectedSizes = c.deliveredSizes;

        // For the skipped empty frame, { 12 } becomes { 12, 12 }: the case's own hello and the
        // closing one, with no entry of size 0.
        if (! expectedSizes.empty())
            expectedSizes.push_back (hello.getSize());

        // With nothing expected the size condition holds from the start, so the wait also asks for
        // the lost connection; otherwise the checks could run before the agent had handled the
        // bytes.
        EXPECT_TRUE (waitFor ([&] { return connection.getReceived().size() >= expectedSizes.size()
                                           && (! expectedSizes.empty() || connection.lost.load() == 1); }));
        const auto received = connection.getReceived();
        ASSERT_EQ (received.size(), expectedSizes.size());

        for (size_t i = 0; i < received.size(); ++i)
            EXPECT_EQ (received[i].getSize(), expectedSizes[i]);

        EXPECT_EQ (connection.isConnected(), ! c.deliveredSizes.empty());
    }
}

TEST (KeywiseLinkConnection, ClientRefusesAFrameAboveItsLimitBeforeAllocatingIt)
{
    const auto secret = makeSecret();
    FakeAgent agent;
    agent.serve ([&] (const RawSocket& accepted) {
        answerHandshake (accepted, secret);
        accepted.send (frameHeader (KeywiseLinkConnection::maximumPayloadToClient + 1));
        // The agent sends only the header and then holds its socket open, so the loss seen by the
        // client is the client's own doing.
        bool closed = false;
        accepted.receiveUntilClosed (closed);
    });

    // Counting starts before the client exists, so the bound covers the handshake and the refusal
    // together.
    KeywiseAllocationCounter counter;
    RecordingConnection client (KeywiseLinkConnection::maximumPayloadToClient, keywiseWaitLimitMs);
    ASSERT_TRUE (client.connectToSocket (agent.port, keywiseWaitLimitMs, secret));
    EXPECT_TRUE (waitFor ([&] { return client.lost.load() == 1; }));
    EXPECT_TRUE (client.getReceived().empty());

    if (KeywiseAllocationCounter::isAvailable())
        EXPECT_LT (counter.getLargestAllocation(), (size_t) 1024 * 1024);
}

TEST (KeywiseLinkConnection, SendsFromManyThreadsNeverInterleave)
{
    const auto secret = makeSecret();
    RecordingServer server (secret);
    server.onMessage = [] (RecordingConnection&, const juce::MemoryBlock&) {};
    RecordingConnection client (KeywiseLinkConnection::maximumPayloadToClient, keywiseWaitLimitMs);
    ASSERT_TRUE (client.connectToSocket (server.getBoundPort(), keywiseWaitLimitMs, secret));

    constexpr int threadCount = 4, messagesPerThread = 40;
    std::vector<std::thread> senders;

    for (int t = 0; t < threadCount; ++t)
        senders.emplace_back ([&client, t] {
            // Sizes run from 1 to 65535 and are never 0, because an empty frame is skipped and
            // would leave the count short. Thread 1's first message has 104729 % 65535 + 1 = 39195
            // bytes.
            for (int m = 0; m < messagesPerThread; ++m)
            {
                // Sizes up to the agent's limit, so that sends take several writes.
                juce::MemoryBlock payload ((size_t) (1 + (m * 7919 + t * 104729) % 65535));
                // The fill value names the sender and the message: thread 2's message 5 is 85,
                // which the receiver splits into 85 / 40 = 2 and 85 % 40 = 5. The highest value is
                // 159, so all 160 fit in a byte without repeats.
                payload.fillWith ((uint8_t) (t * messagesPerThread + m));
                EXPECT_TRUE (client.sendMessage (payload));
            }
        });

    for (auto& sender : senders)
        sender.join();

    auto& connection = server.waitForConnection();
    ASSERT_TRUE (waitFor ([&] { return connection.getReceived().size() == (size_t) (threadCount * messagesPerThread); }));
    // Order is promised within a thread only; messages of different threads may arrive in any
    // mixture, so each thread has its own counter.
    std::vector<int> nextMessage (threadCount, 0);

    for (const auto& payload : connection.getReceived())
    {
        const auto* bytes = static_cast<const uint8_t*> (payload.getData());
        const int id = bytes[0], t = id / messagesPerThread, m = id % messagesPerThread;
        // Has to stop the test before the index below is used: a stray byte of 255 would give
        // thread 6 of 4.
        ASSERT_LT (t, threadCount);
        EXPECT_EQ (m, nextMessage[(size_t) t]++) << "each thread's messages arrive in its order";
        EXPECT_EQ (payload.getSize(), (size_t) (1 + (m * 7919 + t * 104729) % 65535));
        // Values are unique to a message, so a single byte from another send breaks the match.
        EXPECT_TRUE (std::all_of (bytes, bytes + payload.getSize(), [id] (uint8_t b) { return b == id; }));
    }
}

TEST (KeywiseLinkConnection, SendingToAClosedPeerFailsWithoutSignal)
{
    // SIGPIPE keeps its default action here, as in a host that does not ignore it: a write without
    // MSG_NOSIGNAL would end the test process.
    const auto secret = makeSecret();
    RecordingServer server (secret);
    juce::WaitableEvent peerClosed, replied;
    // Starts as true, so the test passes only if the handler has recorded a failed send.
    std::atomic<bool> replySent { true };

    server.onMessage = [&] (RecordingConnection& connection, const juce::MemoryBlock&) {
        // Holds the reply back until the client has closed, so that the sends meet a closed peer.
        peerClosed.wait (keywiseWaitLimitMs);
        juce::MemoryBlock large ((size_t) 8 * 1024 * 1024, true);
        bool sent = true;

        // A send to a closed peer can still succeed while the kernel buffers it and no reset has
        // come back. Up to four blocks of 8 MiB are therefore tried, stopping at the first
        // failure.
        for (int i = 0; i < 4 && sent; ++i)
            sent = connection.sendMessage (large);

        // Stored before the signal, since the test reads it as soon as it wakes.
        replySent = sent;
        replied.signal();
    };

    auto raw = RawSocket::connectTo (server.getBoundPort());
    ASSERT_TRUE (authenticate (raw, secret));
    raw.send (frame (Protocol::encodeHeaderOnly (Protocol::hello)));
    raw.close();
    peerClosed.signal();

    ASSERT_TRUE (replied.wait (keywiseWaitLimitMs));
    EXPECT_FALSE (replySent.load());
    // The failed send must also end in one connectionLost, not in none or in several.
    EXPECT_TRUE (waitFor ([&] { return server.waitForConnection().lost.load() == 1; }));
}
