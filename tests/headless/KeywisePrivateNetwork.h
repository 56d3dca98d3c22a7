#pragma once

// Moves the test process into a network namespace of its own, with only a loopback device, so
// that the application it starts may take port 49847 whatever else runs on the machine (other
// tests start the application too). Root may do so directly; another user through a user
// namespace that maps only its own ids. Must run before the process makes any thread.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KeywisePrivateNetwork
{
inline bool writeProcFile (const char* path, const char* text)
{
    const auto handle = ::open (path, O_WRONLY | O_CLOEXEC);

    if (handle < 0)
        return false;

    const auto length = std::strlen (text);
    const bool written = ::write (handle, text, length) == (ssize_t) length;
    ::close (handle);
    return written;
}

inline bool bringUpLoopback()
{
    const auto handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (handle < 0)
        return false;

    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl (handle, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = (short) (request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl (handle, SIOCSIFFLAGS, &request) == 0;
    ::close (handle);
    return up;
}

/** True when the process now has its own network. */
inline bool enter()
{
    if (::unshare (CLONE_NEWNET) == 0)
        return bringUpLoopback();

    const auto uid = ::geteuid();
    const auto gid = ::getegid();

    if (::unshare (CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;

    char map[64];
    std::snprintf (map, sizeof (map), "%u %u 1", (unsigned) uid, (unsigned) uid);

    if (! writeProcFile ("/proc/self/setgroups", "deny") || ! writeProcFile ("/proc/self/uid_map", map))
        return false;

    std::snprintf (map, sizeof (map), "%u %u 1", (unsigned) gid, (unsigned) gid);
    return writeProcFile ("/proc/self/gid_map", map) && bringUpLoopback();
}
}
