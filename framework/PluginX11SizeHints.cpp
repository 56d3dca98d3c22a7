// JUCE's internal X11 declarations are needed here, so this file is compiled without the shared
// precompiled header (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginX11SizeHints.h"

#if JUCE_LINUX || JUCE_BSD

#include <map>

namespace
{
juce::X11Symbols::XSetWMNormalHints juceSetHints = nullptr;

// The minimum of each window told, in the screen's pixels; JUCE writes the hints on the message
// thread, where the minimum is told too.
std::map<::Window, juce::Point<int>>& minimumSizes()
{
    static std::map<::Window, juce::Point<int>> sizes;
    return sizes;
}

// JUCE's every write of a told window's hints keeps its minimum.
void setHintsKeepingMinimum (::Display* display, ::Window window, XSizeHints* hints)
{
    if (auto found = minimumSizes().find (window); found != minimumSizes().end() && hints != nullptr)
    {
        hints->flags |= PMinSize;
        hints->min_width = found->second.x;
        hints->min_height = found->second.y;
    }

    juceSetHints (display, window, hints);
}
} // namespace

void setX11MinimumWindowSize (juce::Component& window, int minimumWidth, int minimumHeight)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr || peer->getNativeHandle() == nullptr)
        return;

    // JUCE makes its symbols anew with each connection to the display.
    auto* symbols = juce::X11Symbols::getInstance();

    if (symbols->xSetWMNormalHints != &setHintsKeepingMinimum)
    {
        juceSetHints = symbols->xSetWMNormalHints;
        symbols->xSetWMNormalHints = &setHintsKeepingMinimum;
    }

    // The peer's bounds are the window's scaled by the desktop's factor; the displays turn them
    // into the screen's pixels, the hints' measure. The minimum is rounded up, never below.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto scale = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto bounds = peer->getBounds();
    const auto physical = displays.logicalToPhysical (bounds);
    const auto ratio = bounds.getWidth() > 0 ? (double) physical.getWidth() / bounds.getWidth() : 1.0;
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    if (minimumWidth <= 0 || minimumHeight <= 0)
    {
        minimumSizes().erase (handle);
        return;
    }

    minimumSizes()[handle] = { juce::jmax (1, (int) std::ceil (minimumWidth * scale * ratio - 0.001)),
                               juce::jmax (1, (int) std::ceil (minimumHeight * scale * ratio - 0.001)) };

    if (auto* hints = symbols->xAllocSizeHints())
    {
        // The position and size as JUCE writes them, so that the window manager still keeps the
        // window where the program put it.
        hints->flags = USSize | USPosition;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = physical.getWidth();
        hints->height = physical.getHeight();

        juce::XWindowSystemUtilities::ScopedXLock lock;
        symbols->xSetWMNormalHints (display, handle, hints);
        symbols->xFree (hints);
    }
}

#else

void setX11MinimumWindowSize (juce::Component&, int, int) {}

#endif
