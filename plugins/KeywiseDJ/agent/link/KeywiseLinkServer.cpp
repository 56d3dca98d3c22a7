/*
 * Listens on the loopback address and hands each accepted socket to a connection object.
 * beginWaitingForSocket opens the listening socket and an eventfd, then starts a thread that polls
 * both in runAcceptLoop. stop writes to the eventfd, joins the thread and only then closes the
 * descriptors, so the thread does not use a closed one. The same stop also clears up after a start
 * that failed half-way.
 */
#include "KeywiseLinkServer.h"

#include "KeywiseLinkConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

KeywiseLinkServer::KeywiseLinkServer (const KeywiseLinkSecret& serverSecret)
    : secret (serverSecret), awaitingHandshake (std::make_shared<KeywiseLinkAwaitingHandshakes>())
{
}

KeywiseLinkServer::~KeywiseLinkServer()
{
    // By now the derived part is gone, although the accept thread calls its
    // createConnectionObject. The derived destructor therefore has to stop the thread first, which
    // leaves this call nothing to join.
    stop();
}

bool KeywiseLinkServer::beginWaitingForSocket (int port)
{
    // A second call replaces the first listener; assigning to acceptThread while it is still
    // joinable would end the process.
    stop();

    // Checked before the cast to 16 bits, which would turn 65536 into 0 and so into a port of the
    // system's choice.
    if (port < 0 || port > 65535)
        return false;

    listenHandle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeHandle = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    // Address reuse only lets a restarted application bind while old connections linger in
    // TIME_WAIT; Linux still refuses a port that another socket listens on.
    int one = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t addressSize = sizeof (address);

    // The steps run in order and stop at the first failure. getsockname overwrites address with
    // the real one, which is how port 0 becomes the number stored in boundPort.
    const bool listening = listenHandle >= 0 && wakeHandle >= 0
                           && ::setsockopt (listenHandle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one)) == 0
                           && ::bind (listenHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0
                           && ::listen (listenHandle, SOMAXCONN) == 0
                           && ::getsockname (listenHandle, reinterpret_cast<sockaddr*> (&address), &addressSize) == 0;

    if (listening)
    {
        // std::thread throws system_error when no thread can be started; the failure then takes
        // the same way out as a failed bind.
        try
        {
            acceptThread = std::thread ([this] { runAcceptLoop(); });
            boundPort = (int) ntohs (address.sin_port);
            return true;
        }
        catch (const std::system_error&)
        {
        }
    }

    stop();
    return false;
}

void KeywiseLinkServer::stop()
{
    if (acceptThread.joinable())
    {
        const uint64_t wake = 1;
        [[maybe_unused]] const auto written = ::write (wakeHandle, &wake, sizeof (wake));
        acceptThread.join();
    }

    if (listenHandle >= 0)
        ::close (listenHandle);

    if (wakeHandle >= 0)
        ::close (wakeHandle);

    listenHandle = -1;
    wakeHandle = -1;
    boundPort = -1;
}

void KeywiseLinkServer::runAcceptLoop()
{
    for (;;)
    {
        pollfd waiting[2] { { listenHandle, POLLIN, 0 }, { wakeHandle, POLLIN, 0 } };
        const auto ready = ::poll (waiting, 2, -1);

        if (ready < 0 && errno == EINTR)
            continue;

        // The wake descriptor is looked at before the listening one, so stop() wins even when
        // sockets are still waiting to be accepted.
        if (ready < 0 || (waiting[1].revents & POLLIN) != 0)
            return;

        if ((waiting[0].revents & POLLIN) == 0)
            continue;

        const auto accepted = ::accept4 (listenHandle, nullptr, nullptr, SOCK_CLOEXEC);

        if (accepted < 0)
        {
            // Out of descriptors or memory: the pending socket stays readable, so pause instead of
            // spinning until resources come back or stop() is called.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                ::poll (waiting + 1, 1, 100);

            continue;
        }

        auto* connection = createConnectionObject();

        if (connection == nullptr)
        {
            ::close (accepted);
        }
        else
        {
            // Added before the reader thread starts: a handshake that failed at once would
            // otherwise try to leave the list before it was in it, and its entry would stay
            // behind.
            awaitingHandshake->add (*connection, maximumAwaitingHandshake);
            connection->startAccepted (accepted, secret, awaitingHandshake);
        }
    }
}
