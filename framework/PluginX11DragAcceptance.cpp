// JUCE's internal X11 declarations are needed here, so this file is compiled without the shared
// precompiled header (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PluginX11DragAcceptance.h"

#include "PluginX11SelectionText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

namespace
{
juce::X11Symbols::XNextEvent juceNextEvent = nullptr;
Atom statusAtom = None, moveAtom = None, copyAtom = None;

int nextEventTakingMoveAsCopy (::Display* display, XEvent* event)
{
    const auto result = juceNextEvent (display, event);
    auto& message = event->xclient;

    // An XdndStatus: data.l[1] bit 0 is "accepted", data.l[4] the action the target will take.
    if (event->type == ClientMessage && message.message_type == statusAtom && message.format == 32
        && (message.data.l[1] & 1) != 0 && static_cast<Atom> (message.data.l[4]) == moveAtom)
        message.data.l[4] = static_cast<long> (copyAtom);

    return result;
}
} // namespace

void installX11DragAcceptance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The selection filter goes in first: this one then lies in front of it, where the check below
    // looks for it.
    installX11SelectionText();

    // JUCE makes its symbols anew with each connection to the display.
    if (isX11DragAcceptanceInstalled())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    statusAtom = symbols->xInternAtom (display, "XdndStatus", False);
    moveAtom = symbols->xInternAtom (display, "XdndActionMove", False);
    copyAtom = symbols->xInternAtom (display, "XdndActionCopy", False);
    juceNextEvent = symbols->xNextEvent;
    symbols->xNextEvent = &nextEventTakingMoveAsCopy;
}

bool isX11DragAcceptanceInstalled()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    return symbols != nullptr && symbols->xNextEvent == &nextEventTakingMoveAsCopy;
}

#else

void installX11DragAcceptance() {}

bool isX11DragAcceptanceInstalled()
{
    return false;
}

#endif
