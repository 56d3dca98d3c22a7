// JUCE's internal X11 declarations are needed here, so this file is compiled without the shared
// precompiled header (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PluginX11EventQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

namespace juce
{
extern ::Window juce_messageWindowHandle;
}

namespace
{
::Display* currentDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Deleted with JUCE's other shutdown objects, while the message thread's timers still run.
class QueueWatch final : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    QueueWatch() { startTimer (intervalMs); }
    ~QueueWatch() override { instance = nullptr; }

    static void start()
    {
        if (instance == nullptr)
            instance = new QueueWatch();
    }

private:
    static inline QueueWatch* instance = nullptr;

    static constexpr int intervalMs = 20;

    ::Display* wakeDisplay = nullptr;
    Atom wakeAtom = None;

    void timerCallback() override
    {
        auto* display = currentDisplay();

        if (display == nullptr || juce::juce_messageWindowHandle == 0 || countX11EventsWaitingInQueue() == 0)
            return;

        auto* symbols = juce::X11Symbols::getInstance();

        // JUCE makes a new connection (with new atoms) when the last one went.
        if (display != wakeDisplay)
        {
            wakeAtom = symbols->xInternAtom (display, "KEYWISE_EVENT_QUEUE_WAKE", False);
            wakeDisplay = display;
        }

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = juce::juce_messageWindowHandle;
        wake.xclient.message_type = wakeAtom;
        wake.xclient.format = 32;

        juce::XWindowSystemUtilities::ScopedXLock lock;
        symbols->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
        symbols->xFlush (display);
    }
};
} // namespace

void installX11EventQueueWatch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    QueueWatch::start();
}

int countX11EventsWaitingInQueue()
{
    auto* display = currentDisplay();

    if (display == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

#else

void installX11EventQueueWatch() {}
int countX11EventsWaitingInQueue() { return 0; }

#endif
