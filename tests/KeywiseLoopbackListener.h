#pragma once

// A TCP socket listening on 127.0.0.1 at a port the system chooses, as another program holding a
// port has: what the link's tests connect to when nothing should answer as the application.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/** The listening descriptor, or -1; port is set to the port it is bound to. */
inline int listenOnLoopback (int& port, int backlog = 4)
{
    const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t size = sizeof (address);

    if (handle < 0 || ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (handle, backlog) != 0 || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &size) != 0)
    {
        if (handle >= 0)
            ::close (handle);

        return -1;
    }

    port = ntohs (address.sin_port);
    return handle;
}
