#include "PluginInstanceChannel.h"

#include "PluginUtf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr unsigned char acknowledgement = 0x06;

// How long a connected peer may take to deliver its message before the instance hangs up.
constexpr int messageTimeLimitMilliseconds = 2000;

double now() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String describeError (int error) { return juce::String (std::strerror (error)); }

bool makeAddress (const juce::File& file, sockaddr_un& address, socklen_t& length)
{
    const auto path = file.getFullPathName();
    const auto bytes = path.getNumBytesAsUTF8();

    // A path that does not fit must fail: a truncated one would name another file.
    if (bytes + 1 > sizeof (address.sun_path))
        return false;

    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.toRawUTF8(), bytes);
    length = (socklen_t) (offsetof (sockaddr_un, sun_path) + bytes + 1);
    return true;
}

bool peerIsThisUser (int connection)
{
    ucred credentials {};
    socklen_t size = sizeof (credentials);
    return ::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && credentials.uid == ::geteuid();
}

// Waits until the descriptor is ready or the deadline passes; a readable stop descriptor ends the
// wait as well. True when the descriptor is ready.
bool waitUntilReady (int descriptor, short events, double deadline, int stopDescriptor = -1)
{
    for (;;)
    {
        const auto remaining = (int) juce::jmax (0.0, deadline - now());
        pollfd descriptors[2] = { { descriptor, events, 0 }, { stopDescriptor, POLLIN, 0 } };
        const auto ready = ::poll (descriptors, stopDescriptor >= 0 ? 2 : 1, remaining);

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0 || (stopDescriptor >= 0 && descriptors[1].revents != 0))
            return false;

        return descriptors[0].revents != 0;
    }
}

// Moves the whole buffer through the socket, in or out, waiting at most until the deadline.
bool transferAll (int connection, bool receiving, void* buffer, size_t size, double deadline, int stopDescriptor = -1)
{
    auto* bytes = static_cast<char*> (buffer);

    while (size > 0)
    {
        if (! waitUntilReady (connection, receiving ? POLLIN : POLLOUT, deadline, stopDescriptor))
            return false;

        const auto moved = receiving ? ::recv (connection, bytes, size, MSG_DONTWAIT)
                                     : ::send (connection, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (moved < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        if (moved <= 0)
            return false;

        bytes += moved;
        size -= (size_t) moved;
    }

    return true;
}

void appendLength (juce::MemoryBlock& block, size_t length)
{
    const auto value = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
    block.append (&value, sizeof (value));
}

juce::uint32 readLength (const void* bytes)
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

// The message: the payload's length, then each argument as its length and its UTF-8 bytes, all
// lengths 32-bit little-endian. The vector travels as it is: no joining, no quoting.
juce::MemoryBlock encodeArguments (const juce::StringArray& arguments)
{
    juce::MemoryBlock payload;

    for (auto& argument : arguments)
    {
        appendLength (payload, argument.getNumBytesAsUTF8());
        payload.append (argument.toRawUTF8(), argument.getNumBytesAsUTF8());
    }

    juce::MemoryBlock message;
    appendLength (message, payload.getSize());
    message.append (payload.getData(), payload.getSize());
    return message;
}

bool decodeArguments (const juce::MemoryBlock& payload, juce::StringArray& arguments)
{
    const auto* bytes = static_cast<const char*> (payload.getData());
    size_t position = 0;

    while (position < payload.getSize())
    {
        if (payload.getSize() - position < 4)
            return false;

        const auto length = (size_t) readLength (bytes + position);
        position += 4;

        if (length > payload.getSize() - position)
            return false;

        const auto* text = bytes + position;

        // The program's own test, as every other door holds it: JUCE's lets overlong forms through.
        if (! isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (text), length))
            return false;

        arguments.add (juce::String::fromUTF8 (text, (int) length));
        position += length;
    }

    return true;
}
} // namespace

PluginInstanceChannel::PluginInstanceChannel (const juce::File& folder, ArgumentsHandler handlerToUse)
    : socketFile (folder.getChildFile ("instance.sock")),
      lockFile (folder.getChildFile ("instance.lock")),
      handler (std::move (handlerToUse))
{
}

PluginInstanceChannel::~PluginInstanceChannel()
{
    if (thread.joinable())
    {
        const char stop = 0;
        [[maybe_unused]] auto written = ::write (wakeWrite, &stop, 1);
        thread.join();
    }

    // The socket goes while the lock is still held, so it is never a later instance's.
    if (listener >= 0)
    {
        ::close (listener);
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

    for (auto descriptor : { wakeRead, wakeWrite, lock })
        if (descriptor >= 0)
            ::close (descriptor);
}

PluginInstanceChannel::Claim PluginInstanceChannel::claim (const juce::StringArray& arguments, int timeLimitMilliseconds)
{
    const auto path = socketFile.getFullPathName();
    sockaddr_un address {};
    socklen_t addressLength = 0;

    if (! makeAddress (socketFile, address, addressLength))
        return { Role::failed, "The instance socket path is " + juce::String (path.getNumBytesAsUTF8())
                                   + " bytes long, more than a Unix-domain socket address holds ("
                                   + juce::String (sizeof (address.sun_path) - 1) + "): " + path };

    if (lock < 0)
        lock = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lock < 0)
        return { Role::failed, "The instance lock file could not be opened (" + describeError (errno) + "): "
                                   + lockFile.getFullPathName() };

    const auto message = encodeArguments (arguments);
    const auto deadline = now() + timeLimitMilliseconds;

    for (;;)
    {
        // The lock decides who is the instance: the kernel drops it with its process, so an
        // instance that died leaves nothing that blocks the next start.
        if (::flock (lock, LOCK_EX | LOCK_NB) == 0)
            return listen();

        if (message.getSize() - 4 > maximumMessageBytes)
            return { Role::failed, "The command line is too long to hand to the running instance ("
                                       + juce::String (message.getSize() - 4) + " bytes, at most "
                                       + juce::String (maximumMessageBytes) + ")." };

        juce::String error;
        const auto delivery = forward (message, deadline, error);

        if (delivery == Delivery::delivered)
            return { Role::forwarded, {} };

        if (delivery == Delivery::refused)
            return { Role::failed, error };

        if (now() >= deadline)
            return { Role::failed, "Another instance is running but did not take the command line within "
                                       + juce::String (timeLimitMilliseconds / 1000.0, 1) + " s: " + path };

        juce::Thread::sleep (20);
    }
}

PluginInstanceChannel::Claim PluginInstanceChannel::listen()
{
    const auto path = socketFile.getFullPathName();
    sockaddr_un address {};
    socklen_t addressLength = 0;
    makeAddress (socketFile, address, addressLength);

    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int wake[2] = { -1, -1 };

    auto fail = [&] (const juce::String& step) {
        const auto error = describeError (errno);

        if (listener >= 0)
            ::close (listener);

        listener = -1;
        return Claim { Role::failed, "The instance socket could not be " + step + " (" + error + "): " + path };
    };

    if (listener < 0)
        return fail ("created");

    // Whatever lies there was left by an instance that died: the lock is ours.
    ::unlink (path.toRawUTF8());

    if (::bind (listener, (const sockaddr*) &address, addressLength) != 0)
        return fail ("bound");

    // Connections are refused until listen, so the socket is private before anyone can use it.
    if (::chmod (path.toRawUTF8(), 0600) != 0)
        return fail ("made private");

    if (::listen (listener, 16) != 0)
        return fail ("opened");

    if (::pipe2 (wake, O_CLOEXEC) != 0)
        return fail ("served");

    wakeRead = wake[0];
    wakeWrite = wake[1];
    thread = std::thread ([this] { serve(); });
    return { Role::owner, {} };
}

PluginInstanceChannel::Delivery PluginInstanceChannel::forward (const juce::MemoryBlock& message, double deadline, juce::String& error) const
{
    sockaddr_un address {};
    socklen_t addressLength = 0;
    makeAddress (socketFile, address, addressLength);

    // Non-blocking, so a full backlog of a stuck instance cannot hold this start forever.
    const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (connection < 0)
    {
        error = "No socket for the running instance (" + describeError (errno) + ").";
        return Delivery::refused;
    }

    const auto result = [&] {
        // Missing, refusing or full: the instance is still setting up its socket, or has just ended.
        if (::connect (connection, (const sockaddr*) &address, addressLength) != 0)
            return Delivery::tryAgain;

        if (! peerIsThisUser (connection))
        {
            error = "The instance socket is served by another user: " + socketFile.getFullPathName();
            return Delivery::refused;
        }

        if (! transferAll (connection, false, const_cast<void*> (message.getData()), message.getSize(), deadline))
            return Delivery::tryAgain;

        unsigned char answer = 0;

        if (! transferAll (connection, true, &answer, 1, deadline) || answer != acknowledgement)
            return Delivery::tryAgain;

        return Delivery::delivered;
    }();

    ::close (connection);
    return result;
}

void PluginInstanceChannel::serve()
{
    for (;;)
    {
        pollfd descriptors[2] = { { listener, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };

        if (::poll (descriptors, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        if (descriptors[1].revents != 0)
            return;

        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection >= 0)
        {
            serveConnection (connection);
            ::close (connection);
        }
    }
}

void PluginInstanceChannel::serveConnection (int connection) const
{
    if (! peerIsThisUser (connection))
        return;

    const auto deadline = now() + messageTimeLimitMilliseconds;
    char header[4];

    if (! transferAll (connection, true, header, sizeof (header), deadline, wakeRead))
        return;

    // Refused before anything is allocated for it.
    const auto length = (size_t) readLength (header);

    if (length > maximumMessageBytes)
        return;

    juce::MemoryBlock payload (length);
    juce::StringArray arguments;

    if (! transferAll (connection, true, payload.getData(), length, deadline, wakeRead) || ! decodeArguments (payload, arguments))
        return;

    auto answer = acknowledgement;

    if (handler != nullptr && handler (arguments))
        transferAll (connection, false, &answer, 1, deadline);
}
