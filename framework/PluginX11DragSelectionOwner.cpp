// Xlib's own declarations, without JUCE's (whose names they would clash with): compiled without
// the shared precompiled header (see CMakeLists.txt).
#include "PluginX11DragSelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

// Holds the display connection, the wake pipe and the thread that serves requests. start fills in
// every field before the thread begins, and from then on only that thread uses the display until
// the destructor has joined it, so no lock is needed.
struct PluginX11DragSelectionOwner::Connection
{
    ::Display* display = nullptr;
    ::Window owner = 0;
    Atom selection = 0, type = 0;
    std::string data;
    int wake[2] { -1, -1 }; // a byte written to wake[1] ends the thread
    std::thread thread;

    ~Connection()
    {
        // The thread has to end before the pipe and the display it waits on are closed. It is not
        // joinable when start gave up early.
        if (thread.joinable())
        {
            const char stop = 0;

            // A signal can interrupt the write; without the byte, join could wait forever on a
            // poll that has no timeout.
            while (::write (wake[1], &stop, 1) < 0 && errno == EINTR)
            {
            }

            thread.join();
        }

        for (const auto end : wake)
            if (end >= 0)
                ::close (end);

        // The server gives up the selection with the connection.
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void answer (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that it was refused, and it stays so unless both the selection
        // and the type match.
        reply.xselection.property = None;

        if (request.selection == selection && request.target == type)
        {
            // An old client names no property: the target's name is then used (ICCCM 2.2).
            const auto property = request.property != None ? request.property : request.target;
            // The data must be on the requestor's window before the notify is sent, because the
            // target reads it on that event. Format 8 makes the length a count of bytes.
            XChangeProperty (display, request.requestor, property, type, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
            reply.xselection.property = property;
        }

        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }

    void serve()
    {
        pollfd watched[] { { ConnectionNumber (display), POLLIN, 0 }, { wake[0], POLLIN, 0 } };

        for (;;)
        {
            // Xlib may already have read events into its own queue, where a poll of the socket
            // cannot see them, so the queue is emptied before each wait.
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == SelectionRequest)
                    answer (event.xselectionrequest);
            }

            // An interrupted wait goes round again; any other failure ends the thread.
            if (::poll (watched, 2, -1) < 0 && errno != EINTR)
                return;

            // A byte in the pipe is the destructor's stop signal; an error or hang-up on the
            // display socket means that no more requests can arrive.
            if ((watched[1].revents & POLLIN) != 0 || (watched[0].revents & (POLLERR | POLLHUP)) != 0)
                return;
        }
    }
};

std::unique_ptr<PluginX11DragSelectionOwner> PluginX11DragSelectionOwner::start (const std::string& displayName, unsigned long window,
                                                                                 const std::string& type, std::string data)
{
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay (displayName.c_str());

    // Each early return drops the connection, whose destructor closes whatever was opened so far.
    if (connection->display == nullptr || ::pipe2 (connection->wake, O_CLOEXEC) != 0)
        return {};

    auto* display = connection->display;
    connection->owner = (::Window) window;
    connection->selection = XInternAtom (display, "XdndSelection", False);
    connection->type = XInternAtom (display, type.c_str(), False);
    connection->data = std::move (data);

    // Synced, so that the server knows the owner before the source tells any target of the drag.
    XSetSelectionOwner (display, connection->selection, connection->owner, CurrentTime);
    XSync (display, False);

    // XSetSelectionOwner reports no result of its own, so the server is asked who the owner now
    // is.
    if (XGetSelectionOwner (display, connection->selection) != connection->owner)
        return {};

    // The raw pointer stays valid: moving the unique_ptr does not move the Connection, and its
    // destructor joins the thread before the fields go.
    connection->thread = std::thread ([raw = connection.get()] { raw->serve(); });
    return std::unique_ptr<PluginX11DragSelectionOwner> (new PluginX11DragSelectionOwner (std::move (connection)));
}

PluginX11DragSelectionOwner::PluginX11DragSelectionOwner (std::unique_ptr<Connection> c)
    : connection (std::move (c))
{
}

// Defined here because destroying the unique_ptr needs the complete Connection type, which the
// header only declares.
PluginX11DragSelectionOwner::~PluginX11DragSelectionOwner() = default;
