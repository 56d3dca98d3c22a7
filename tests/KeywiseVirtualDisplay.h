#pragma once

// A private X server (Xvfb) for tests and benchmarks that start the application with a window,
// and the few questions they ask of its windows: which top-level window belongs to a process,
// whether it is mapped, and whether it lies above another.

#include "KeywiseChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

class KeywiseVirtualDisplay
{
public:
    // The screen as Xvfb's -screen option gives it: width x height x depth.
    explicit KeywiseVirtualDisplay (const juce::File& logFolder, const juce::String& screen = "1280x800x24")
    {
        // Left to choose, Xvfb takes the lowest free number, usually :0, which is where JUCE connects
        // when DISPLAY is unset: a test running beside this one without a display would then reach
        // this server. So the number is chosen here, away from the low ones, and the next is tried
        // while a number is taken.
        const auto first = 400 + (int) (::getpid() % 4000);

        // The windows asked about belong to other processes and can go at any moment; Xlib's default
        // handler would end the test process on the BadWindow that follows.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        for (int attempt = 0; attempt < 20 && connection == nullptr; ++attempt)
            start (logFolder, first + attempt * 7, screen);
    }

    ~KeywiseVirtualDisplay()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);

        if (server != nullptr)
        {
            // Asked to end, Xvfb removes its lock and socket files.
            server->sendSignal (SIGTERM);
            server->wait (5000);
        }
    }

    bool isRunning() const noexcept { return connection != nullptr; }

    // Whether a window manager has announced itself on the display (_NET_SUPPORTING_WM_CHECK).
    static bool isManaged (Display* display)
    {
        const auto property = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const auto found = XGetWindowProperty (display, DefaultRootWindow (display), property, 0, 1, False, XA_WINDOW, &type, &format,
                                               &count, &remaining, &data)
                               == Success
                           && count == 1;

        if (data != nullptr)
            XFree (data);

        return found;
    }
    const juce::String& getName() const noexcept { return name; }

    // The top-level window that a process marked as its own (JUCE sets _NET_WM_PID), or 0.
    Window findWindowOf (pid_t process) const
    {
        for (auto window : getStackingOrder())
            if (getProcessOf (window) == process)
                return window;

        return 0;
    }

    bool isViewable (Window window) const
    {
        XWindowAttributes attributes {};
        return window != 0 && XGetWindowAttributes (connection, window, &attributes) != 0
               && attributes.map_state == IsViewable;
    }

    // Top-level windows from the bottom of the stack to the top.
    std::vector<Window> getStackingOrder() const
    {
        std::vector<Window> order;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        XSync (connection, False);

        if (XQueryTree (connection, DefaultRootWindow (connection), &root, &parent, &children, &count) != 0)
        {
            order.assign (children, children + count);
            XFree (children);
        }

        return order;
    }

    bool isAbove (Window upper, Window lower) const
    {
        const auto order = getStackingOrder();
        const auto upperAt = std::find (order.begin(), order.end(), upper);
        const auto lowerAt = std::find (order.begin(), order.end(), lower);
        return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
    }

    // A plain window of the test's own over the whole screen, on top of everything else.
    Window createCoveringWindow() const
    {
        const auto screen = DefaultScreen (connection);
        const auto window = XCreateSimpleWindow (connection, RootWindow (connection, screen), 0, 0,
                                                 (unsigned) DisplayWidth (connection, screen),
                                                 (unsigned) DisplayHeight (connection, screen), 0, 0, 0);
        XMapRaised (connection, window);
        XSync (connection, False);
        return window;
    }

    // Takes the window manager's part, which an application asks to bring its window forward
    // (JUCE sends _NET_ACTIVE_WINDOW to the root window rather than raising the window itself).
    // False when another client already manages the windows.
    bool startManagingWindows()
    {
        static bool refused;
        refused = false;
        XSync (connection, False);
        auto* previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { refused = true; return 0; });
        XSelectInput (connection, DefaultRootWindow (connection), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync (connection, False);
        XSetErrorHandler (previous);
        return ! refused;
    }

    // Serves the window requests, as a window manager would, until the window asks to be made the
    // active one; raises it then. False when no such request comes within the limit.
    bool waitForActivationRequest (Window window, int limitMilliseconds)
    {
        const auto activate = XInternAtom (connection, "_NET_ACTIVE_WINDOW", False);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            if (XPending (connection) == 0)
            {
                pollfd ready { ConnectionNumber (connection), POLLIN, 0 };
                ::poll (&ready, 1, 10);
                continue;
            }

            XEvent event;
            XNextEvent (connection, &event);

            if (event.type == MapRequest)
                XMapWindow (connection, event.xmaprequest.window);
            else if (event.type == ConfigureRequest)
            {
                XWindowChanges changes {};
                changes.x = event.xconfigurerequest.x;
                changes.y = event.xconfigurerequest.y;
                changes.width = event.xconfigurerequest.width;
                changes.height = event.xconfigurerequest.height;
                XConfigureWindow (connection, event.xconfigurerequest.window,
                                  (unsigned) event.xconfigurerequest.value_mask & (CWX | CWY | CWWidth | CWHeight), &changes);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == activate && event.xclient.window == window)
            {
                XRaiseWindow (connection, window);
                XSync (connection, False);
                return true;
            }
        }

        return false;
    }

    // What a window manager sends when the user clicks a window's close button.
    void sendCloseRequest (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (connection, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (connection, window, False, NoEventMask, &event);
        XSync (connection, False);
    }

private:
    void start (const juce::File& logFolder, int displayNumber, const juce::String& screen)
    {
        const juce::File xvfb ("/usr/bin/Xvfb");
        int pipe[2] = { -1, -1 };

        if (! xvfb.existsAsFile() || ::pipe2 (pipe, O_CLOEXEC) != 0)
            return;

        server = std::make_unique<KeywiseChildProcess> (
            juce::StringArray { xvfb.getFullPathName(), ":" + juce::String (displayNumber), "-displayfd", "3",
                                "-nolisten", "tcp", "-audit", "2", "-screen", "0", screen },
            juce::StringPairArray(), juce::StringArray(), logFolder, pipe[1]);
        ::close (pipe[1]);

        // Xvfb writes the number once it accepts connections; a taken number ends it at once. Its
        // log (the .err file) names every process that connects, so a test can tell who reached it.
        juce::String number;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + keywiseWaitLimitMs;

        while (! number.endsWithChar ('\n') && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            pollfd ready { pipe[0], POLLIN, 0 };
            char byte = 0;

            if (::poll (&ready, 1, 100) == 1 && ::read (pipe[0], &byte, 1) == 1)
                number << juce::String::charToString (byte);
            else if (ready.revents & POLLHUP)
                break;
        }

        ::close (pipe[0]);

        if (number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
        {
            name = ":" + number.trim();
            connection = XOpenDisplay (name.toRawUTF8());

            // A desktop's window manager has made these before any application starts; JUCE looks
            // them up only if they exist, so without them it could never hear a close request.
            if (connection != nullptr)
            {
                XInternAtom (connection, "WM_PROTOCOLS", False);
                XInternAtom (connection, "WM_DELETE_WINDOW", False);
                XSync (connection, False);
            }
        }

        if (connection == nullptr)
        {
            server->sendSignal (SIGTERM);
            server->wait (5000);
            server.reset();
            name.clear();
        }
    }

    pid_t getProcessOf (Window window) const
    {
        const auto property = XInternAtom (connection, "_NET_WM_PID", True);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t process = 0;

        if (property != None
            && XGetWindowProperty (connection, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            if (format == 32 && count == 1)
                process = (pid_t) * reinterpret_cast<unsigned long*> (data);

            XFree (data);
        }

        return process;
    }

    std::unique_ptr<KeywiseChildProcess> server;
    juce::String name;
    Display* connection = nullptr;
};

// Xlib's macros are done with once the class above is read; left defined they would rewrite JUCE
// names such as juce::KeyPress in the test code that follows.
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success
#undef Always
