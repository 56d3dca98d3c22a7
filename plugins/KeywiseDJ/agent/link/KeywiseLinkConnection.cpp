/*
 * Carries length-prefixed frames over a loopback TCP socket, once both ends have proved that they
 * hold the same secret. The connecting end runs its handshake on the calling thread and then
 * starts a reader thread; the accepting end runs its handshake on the reader thread itself. From
 * then on the reader delivers messages while other threads may send. handleMutex guards the
 * descriptor and sendMutex keeps frames whole; where both are needed, sendMutex is taken first.
 * Stopping shuts the socket down to wake blocked calls and closes it afterwards, and the made flag
 * is exchanged so that one connectionMade gets at most one connectionLost.
 */
#include "KeywiseLinkConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>

namespace
{
using Clock = std::chrono::steady_clock;

// A deadline already past gives 0, so poll returns at once; a negative timeout would make it wait
// without end. The upper bound of one hour keeps the value within an int.
int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return (int) juce::jlimit<long long> (0, 60 * 60 * 1000, (long long) left);
}

// Reads exactly size bytes. With a deadline, waits for each piece at most until then; without
// one, blocks until the bytes come, the peer closes or the socket is shut down.
bool receiveExactly (int handle, void* destination, size_t size, std::optional<Clock::time_point> deadline)
{
    auto* bytes = static_cast<uint8_t*> (destination);

    while (size > 0)
    {
        if (deadline.has_value())
        {
            pollfd waiting { handle, POLLIN, 0 };
            const auto ready = ::poll (&waiting, 1, millisecondsUntil (*deadline));

            // Going round again recomputes the time left from the fixed deadline, so signals do
            // not lengthen the wait.
            if (ready < 0 && errno == EINTR)
                continue;

            if (ready <= 0)
                return false;
        }

        // With a deadline the read must not block even if poll reported data that is then not
        // there; EAGAIN leads back to the poll, which still honours the deadline.
        const auto got = ::recv (handle, bytes, size, deadline.has_value() ? MSG_DONTWAIT : 0);

        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;

        // Zero means the peer closed or the socket was shut down. Bytes already stored stay in
        // destination, so callers must discard it on false.
        if (got <= 0)
            return false;

        bytes += got;
        size -= (size_t) got;
    }

    return true;
}

// Lowest byte first whatever the host's order: 0x01020304 is written as 04 03 02 01.
void writeLittleEndian (uint8_t* destination, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        destination[i] = (uint8_t) (value >> (8 * i));
}

// Reads a frame header; false when the bytes do not come or the magic is wrong.
bool receiveFrameHeader (int handle, uint32_t& payloadSize, std::optional<Clock::time_point> deadline)
{
    uint8_t header[KeywiseLinkConnection::frameHeaderSize];

    if (! receiveExactly (handle, header, sizeof (header), deadline))
        return false;

    if (juce::ByteOrder::littleEndianInt (header) != KeywiseLinkConnection::frameMagic)
        return false;

    // This is only what the peer announced; callers compare it with their own limit before they
    // read or allocate.
    payloadSize = juce::ByteOrder::littleEndianInt (header + 4);
    return true;
}

// A handshake frame must have exactly its size: anything else, a protocol message included,
// ends the connection before a byte of it is kept.
bool receiveHandshakeFrame (int handle, uint8_t* destination, size_t size, Clock::time_point deadline)
{
    // The order of the tests matters: the size is compared before the payload is read, so
    // destination is never written beyond its size.
    uint32_t payloadSize = 0;
    return receiveFrameHeader (handle, payloadSize, deadline)
           && payloadSize == size
           && receiveExactly (handle, destination, size, deadline);
}

void setSocketOptions (int handle)
{
    // Requests and replies are small and answered at once; Nagle's delay would add up to 40 ms
    // to every track chunk.
    int one = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
}

// Returns a connected, blocking socket that the caller must close, or -1. It is opened
// non-blocking only so that the connect can be given a time limit.
int connectToLoopback (int port, int timeoutMs)
{
    // Without this test the cast to 16 bits would wrap, and 65537 would become port 1.
    if (port <= 0 || port > 65535)
        return -1;

    const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (handle < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    bool connected = ::connect (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    if (! connected && errno == EINPROGRESS)
    {
        pollfd waiting { handle, POLLOUT, 0 };
        int ready = 0;

        do
            ready = ::poll (&waiting, 1, juce::jmax (0, timeoutMs));
        while (ready < 0 && errno == EINTR);

        // poll also reports a refused connect as ready, so only SO_ERROR tells whether the
        // connection stands.
        int error = 0;
        socklen_t errorSize = sizeof (error);
        connected = ready > 0 && ::getsockopt (handle, SOL_SOCKET, SO_ERROR, &error, &errorSize) == 0 && error == 0;
    }

    // Back to blocking mode, which the code after the connect relies on: a read without a deadline
    // would otherwise spin on EAGAIN, and sendFrame would take a full send buffer for a failure
    // and end the link.
    const auto flags = ::fcntl (handle, F_GETFL);

    if (! connected || flags < 0 || ::fcntl (handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (handle);
        return -1;
    }

    setSocketOptions (handle);
    return handle;
}
}

KeywiseLinkConnection::KeywiseLinkConnection (uint32_t maximumIncoming, int handshakeTimeout)
    : maximumIncomingPayload (maximumIncoming), handshakeTimeoutMs (juce::jmax (0, handshakeTimeout))
{
}

KeywiseLinkConnection::~KeywiseLinkConnection()
{
    // A derived class must call disconnect() in its own destructor: a callback arriving now would
    // reach an object whose derived part is gone.
    jassert (! made.load() && ! reader.joinable());
    disconnect (false);

    // Still joinable here means that the destructor runs on the reader thread, which cannot join
    // itself; destroying a joinable std::thread would terminate the process.
    if (reader.joinable())
        reader.detach();
}

// handshakeFailed becomes true only when something accepted the connection but the handshake did
// not succeed and no stop was requested. An unset secret, a failed connect or a cancelled attempt
// returns false and leaves it false.
bool KeywiseLinkConnection::connectToSocket (int port, int timeoutMs, const KeywiseLinkSecret& secret, bool* handshakeFailed)
{
    if (handshakeFailed != nullptr)
        *handshakeFailed = false;

    // Ends any earlier connection first, including its reader and its connectionLost, so the
    // handle is free for the new socket.
    disconnect();

    if (! secret.isSet())
        return false;

    const auto socketHandle = connectToLoopback (port, timeoutMs);

    if (socketHandle < 0)
        return false;

    {
        const std::lock_guard<std::mutex> lock (handleMutex);

        // A cancel that came during the connect found no handle to shut down, so its flag is
        // checked here under the same mutex.
        if (connectingCancelled)
        {
            ::close (socketHandle);
            return false;
        }

        handle = socketHandle;
        // disconnect() above set this flag, and the new reader would stop at once if it stayed
        // set. Because it is cleared under the lock, a later cancel sets it again and is not lost.
        stopRequested = false;
    }

    // One deadline covers the whole handshake, so a peer that sends slowly cannot renew it with
    // each frame.
    const auto deadline = Clock::now() + std::chrono::milliseconds (handshakeTimeoutMs);

    if (! runClientHandshake (socketHandle, secret, deadline) || stopRequested.load())
    {
        if (handshakeFailed != nullptr)
            *handshakeFailed = ! stopRequested.load();

        closeSocket();
        return false;
    }

    connected = true;
    made = true;
    // Called before the reader exists, so it has returned before the first messageReceived;
    // connected is already true, so it may send.
    connectionMade();

    try
    {
        reader = std::thread ([this, socketHandle] { runReader (socketHandle, false, {}, {}, {}); });
    }
    catch (const std::system_error&)
    {
        connected = false;
        closeSocket();

        // Pairs the connectionMade above, unless a disconnect has already cleared made.
        if (made.exchange (false))
            connectionLost();

        return false;
    }

    return true;
}

// Drops the oldest entries beyond the limit: with a limit of 2, a third connection pushes out the
// first. A limit below 1 counts as 1, so the one just added stays. A dropped connection is only
// shut down here; its own reader then fails and closes it.
void KeywiseLinkAwaitingHandshakes::add (KeywiseLinkConnection& connection, int limit)
{
    const std::lock_guard<std::mutex> lock (mutex);
    waiting.push_back (&connection);

    // A connection in the list has not left its handshake, so it is alive and its socket open.
    while ((int) waiting.size() > std::max (1, limit))
    {
        waiting.front()->shutdownSocket();
        waiting.pop_front();
    }
}

// False tells the caller that add() has already dropped the connection. After either result the
// list holds no pointer to it.
bool KeywiseLinkAwaitingHandshakes::remove (KeywiseLinkConnection& connection)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = std::find (waiting.begin(), waiting.end(), &connection);

    if (found == waiting.end())
        return false;

    waiting.erase (found);
    return true;
}

//==============================================================================
void KeywiseLinkConnection::startAccepted (int socketHandle, const KeywiseLinkSecret& secret,
                                           std::shared_ptr<KeywiseLinkAwaitingHandshakes> awaiting)
{
    // The connection must be in awaiting before its handshake ends, because runReader takes an
    // absent entry for a dropped one. The deadline is fixed here, so the time the thread needs to
    // start counts too.
    const auto deadline = Clock::now() + std::chrono::milliseconds (handshakeTimeoutMs);
    setSocketOptions (socketHandle);

    {
        const std::lock_guard<std::mutex> lock (handleMutex);
        jassert (handle < 0 && ! reader.joinable());
        handle = socketHandle;
        stopRequested = false;
    }

    try
    {
        reader = std::thread ([this, socketHandle, secret, deadline, awaiting] {
            runReader (socketHandle, true, secret, deadline, awaiting);
        });
    }
    catch (const std::system_error&)
    {
        // No reader will run, so its final duties are done here; an entry left in the list would
        // outlive the connection.
        awaiting->remove (*this);
        closeSocket();
        ended = true;
    }
}

void KeywiseLinkConnection::cancelConnecting()
{
    const std::lock_guard<std::mutex> lock (handleMutex);
    connectingCancelled = true;
    stopRequested = true;

    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}

void KeywiseLinkConnection::disconnect (bool notify)
{
    stopRequested = true;

    // Cleared before the reader is woken, so that the reader's own exchange finds false and stays
    // silent as well.
    if (! notify)
        made = false;

    shutdownSocket();

    // A callback may call this on the reader thread, where a join would wait for itself.
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
        reader.join();

    // On its own thread the reader closes the socket when it ends; otherwise no reader is left.
    if (! reader.joinable())
        closeSocket();

    connected = false;

    if (notify && made.exchange (false))
        connectionLost();
}

// Refuses until the handshake is done; the handshake itself uses sendFrame directly. True means
// that the system took the bytes, not that the peer has read them.
bool KeywiseLinkConnection::sendMessage (const juce::MemoryBlock& payload)
{
    if (! connected.load())
        return false;

    return sendFrame (payload.getData(), payload.getSize());
}

bool KeywiseLinkConnection::sendFrame (const void* payload, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return false;

    // Held for the whole frame, so frames from two threads cannot interleave and closeSocket
    // cannot close the descriptor during a send.
    const std::lock_guard<std::mutex> sendLock (sendMutex);
    int socketHandle = -1;

    {
        // Held only for the copy: shutdownSocket needs this mutex to wake a send that blocks
        // below.
        const std::lock_guard<std::mutex> lock (handleMutex);
        socketHandle = handle;
    }

    if (socketHandle < 0)
        return false;

    uint8_t header[frameHeaderSize];
    writeLittleEndian (header, frameMagic);
    writeLittleEndian (header + 4, (uint32_t) size);

    iovec pieces[2] { { header, sizeof (header) }, { const_cast<void*> (payload), size } };
    int first = 0;
    const int count = size > 0 ? 2 : 1;

    while (first < count)
    {
        msghdr message {};
        message.msg_iov = pieces + first;
        message.msg_iovlen = (size_t) (count - first);

        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE,
        // which would by default end the whole process.
        const auto sent = ::sendmsg (socketHandle, &message, MSG_NOSIGNAL);

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent <= 0)
        {
            // Part of a frame may be out: the stream cannot be trusted any more, so end it.
            shutdownSocket();
            return false;
        }

        auto done = (size_t) sent;

        // A send may stop anywhere. With an 8-byte header and a 100-byte payload, 58 bytes sent
        // step past the header and leave done at 50, so the payload piece then starts 50 bytes
        // further on with 50 left.
        while (first < count && done >= pieces[first].iov_len)
            done -= pieces[first++].iov_len;

        if (first < count)
        {
            pieces[first].iov_base = static_cast<uint8_t*> (pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }

    return true;
}

// Wakes blocked calls but keeps the descriptor open, so its number cannot be given to another file
// while a thread still uses it.
void KeywiseLinkConnection::shutdownSocket()
{
    const std::lock_guard<std::mutex> lock (handleMutex);

    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}

void KeywiseLinkConnection::closeSocket()
{
    shutdownSocket(); // wakes a send that blocks while holding sendMutex

    const std::lock_guard<std::mutex> sendLock (sendMutex);
    const std::lock_guard<std::mutex> lock (handleMutex);

    if (handle >= 0)
        ::close (handle);

    // Makes a repeated close or a later send find no socket.
    handle = -1;
}

void KeywiseLinkConnection::runReader (int socketHandle, bool agentSide, KeywiseLinkSecret secret, Clock::time_point deadline,
                                       std::shared_ptr<KeywiseLinkAwaitingHandshakes> awaiting)
{
    if (! agentSide)
    {
        readFrames (socketHandle);
    }
    else
    {
        const bool proved = runAgentHandshake (socketHandle, secret, deadline);
        // One closed to make room just as it proved itself ends as a failed handshake.
        const bool kept = awaiting->remove (*this);

        if (proved && kept && ! stopRequested.load())
        {
            connected = true;
            made = true;
            connectionMade();
            readFrames (socketHandle);
        }
    }

    // Sending is refused first, then the socket is closed, and only then is the loss reported.
    connected = false;
    closeSocket();

    if (made.exchange (false))
        connectionLost();

    // Set last, after the final callback, so whoever sees it knows that the reader has no more to
    // deliver.
    ended = true;
}

// The agent sends a random challenge, receives the client's nonce and proof in one frame, and
// gives its own proof only when the client's is right.
bool KeywiseLinkConnection::runAgentHandshake (int socketHandle, const KeywiseLinkSecret& secret, Clock::time_point deadline)
{
    if (! secret.isSet())
        return false;

    KeywiseLinkHandshake::Challenge challenge {};

    if (! fillWithRandomBytes (challenge.data(), challenge.size()) || ! sendFrame (challenge.data(), challenge.size()))
        return false;

    uint8_t reply[KeywiseLinkHandshake::clientFrameSize];

    if (! receiveHandshakeFrame (socketHandle, reply, sizeof (reply), deadline))
        return false;

    KeywiseLinkHandshake::Nonce nonce {};
    std::memcpy (nonce.data(), reply, nonce.size());
    const auto expected = KeywiseLinkHandshake::makeClientProof (secret, challenge, nonce);

    // The time taken does not depend on how many leading bytes match.
    if (! KeywiseLinkHandshake::equalInConstantTime (expected.data(), reply + nonce.size(), expected.size()))
        return false;

    const auto answer = KeywiseLinkHandshake::makeAgentProof (secret, challenge, nonce);
    return sendFrame (answer.data(), answer.size());
}

// Mirrors runAgentHandshake: each side sends and awaits its frames in the opposite order, so a
// change to one must be made in both.
bool KeywiseLinkConnection::runClientHandshake (int socketHandle, const KeywiseLinkSecret& secret, Clock::time_point deadline)
{
    KeywiseLinkHandshake::Challenge challenge {};

    if (! receiveHandshakeFrame (socketHandle, challenge.data(), challenge.size(), deadline))
        return false;

    KeywiseLinkHandshake::Nonce nonce {};

    if (! fillWithRandomBytes (nonce.data(), nonce.size()))
        return false;

    const auto proof = KeywiseLinkHandshake::makeClientProof (secret, challenge, nonce);
    uint8_t frame[KeywiseLinkHandshake::clientFrameSize];
    std::memcpy (frame, nonce.data(), nonce.size());
    std::memcpy (frame + nonce.size(), proof.data(), proof.size());

    if (! sendFrame (frame, sizeof (frame)))
        return false;

    KeywiseLinkHandshake::Digest answer {};

    if (! receiveHandshakeFrame (socketHandle, answer.data(), answer.size(), deadline))
        return false;

    const auto expected = KeywiseLinkHandshake::makeAgentProof (secret, challenge, nonce);
    // The client checks the agent too, so another program that holds the port is not accepted as
    // the application.
    return KeywiseLinkHandshake::equalInConstantTime (expected.data(), answer.data(), expected.size());
}

void KeywiseLinkConnection::readFrames (int socketHandle)
{
    while (! stopRequested.load())
    {
        uint32_t payloadSize = 0;

        // An oversized frame ends the connection before memory is allocated for it; a payload of
        // exactly the maximum is accepted.
        if (! receiveFrameHeader (socketHandle, payloadSize, std::nullopt) || payloadSize > maximumIncomingPayload)
            return;

        // An empty frame is skipped without a callback.
        if (payloadSize == 0)
            continue;

        juce::MemoryBlock payload;

        try
        {
            payload.setSize (payloadSize, false);
        }
        catch (const std::bad_alloc&)
        {
            // Ends the link; an exception leaving the thread's function would terminate the
            // process.
            return;
        }

        if (! receiveExactly (socketHandle, payload.getData(), payloadSize, std::nullopt) || stopRequested.load())
            return;

        // Messages are handed over one at a time in the order of arrival, and the next frame is
        // not read until this returns. The payload lives only for this call.
        messageReceived (payload);
    }
}
