// JUCE's internal X11 declarations are needed here, so this file is compiled without the shared
// precompiled header (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PluginX11DragSource.h"

#include "PluginX11DragSelectionOwner.h"
#include "PluginX11SelectionText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <utility>

#if JUCE_LINUX || JUCE_BSD

namespace
{
juce::X11Symbols::XChangeProperty juceChangeProperty = nullptr;
juce::X11Symbols::XSetSelectionOwner juceSetSelectionOwner = nullptr;
juce::X11Symbols::XNextEvent juceNextEvent = nullptr;
juce::X11Symbols::XSendEvent juceSendEvent = nullptr;
Atom actionListAtom = None, typeListAtom = None, selectionAtom = None, uriListAtom = None;
Atom enterAtom = None, statusAtom = None, leaveAtom = None, dropAtom = None, finishedAtom = None, privateAtom = None;
unsigned long copyAction = None;

// Whether each target's last answer since the drag entered it accepted a copy. JUCE takes only the
// first answer to each position it sends and ignores the rest, so a target that answers twice
// (GTK first with its default, then with the program's own choice, such as Move) would be sent a
// drop on the strength of an answer it took back.
std::map<::Window, bool> acceptsCopy;

// The entries offered for the next file drag, and the window whose drag is starting.
std::optional<juce::StringArray> offeredFiles;
::Window startingDragWindow = None;
::Time startingDragTime = CurrentTime;

// Deleted with JUCE's other shutdown objects, before the library that holds its code can go.
class DragSelectionService final : private juce::DeletedAtShutdown
{
public:
    ~DragSelectionService() override { instance = nullptr; }

    static void serve (std::unique_ptr<PluginX11DragSelectionOwner> owner)
    {
        if (instance == nullptr)
            instance = new DragSelectionService();

        // One drag at a time: the last one's owner gives up the selection first.
        instance->owner.reset();
        instance->owner = std::move (owner);
    }

private:
    static inline DragSelectionService* instance = nullptr;
    std::unique_ptr<PluginX11DragSelectionOwner> owner;
};

// The data of a file drag, as JUCE writes it: each entry a line, a bare path after "file://".
std::string uriListOf (const juce::StringArray& files)
{
    juce::StringArray lines;

    for (const auto& file : files)
        lines.add (file.matchesWildcard ("?*://*", false) ? file : "file://" + file);

    return lines.joinIntoString ("\r\n").toStdString();
}

// JUCE names the drag's owner first, then the data's types; only a file drag is served apart.
void ownStartingDrag (::Display* display, const unsigned char* types, int count)
{
    const auto window = std::exchange (startingDragWindow, None);
    const auto isFileDrag = count == 1 && reinterpret_cast<const unsigned long*> (types)[0] == uriListAtom;
    auto files = std::exchange (offeredFiles, std::nullopt);

    if (isFileDrag && files.has_value())
    {
        // JUCE loads Xlib itself; the owner's connection goes to the same display.
        const auto* name = XDisplayString (display);

        if (auto owner = PluginX11DragSelectionOwner::start (name != nullptr ? name : "", window, "text/uri-list", uriListOf (*files)))
        {
            DragSelectionService::serve (std::move (owner));
            return;
        }
    }

    juceSetSelectionOwner (display, selectionAtom, window, startingDragTime);
}

void changePropertyOfferingCopy (::Display* display, ::Window window, Atom property, Atom type, int format, int mode,
                                 const unsigned char* data, int count)
{
    if (property == actionListAtom)
    {
        juceChangeProperty (display, window, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&copyAction), 1);
        return;
    }

    juceChangeProperty (display, window, property, type, format, mode, data, count);

    // The type list is written when a window is made and when a drag starts: the window's offer
    // is set right again there, also on windows made before the filter was installed.
    if (property == typeListAtom)
    {
        juceChangeProperty (display, window, actionListAtom, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&copyAction), 1);

        if (startingDragWindow == window && format == 32)
            ownStartingDrag (display, data, count);
    }
}

void setSelectionOwnerServingDrags (::Display* display, Atom selection, ::Window owner, ::Time time)
{
    if (selection != selectionAtom || owner == None)
    {
        juceSetSelectionOwner (display, selection, owner, time);
        return;
    }

    // Decided when the drag's types follow.
    startingDragWindow = owner;
    startingDragTime = time;
}
int nextEventTrackingAnswers (::Display* display, XEvent* event)
{
    const auto result = juceNextEvent (display, event);
    const auto& message = event->xclient;

    if (event->type == ClientMessage && message.message_type == statusAtom && message.format == 32)
    {
        const auto action = static_cast<Atom> (message.data.l[4]);
        acceptsCopy[(::Window) message.data.l[0]] = (message.data.l[1] & 1) != 0 && (action == copyAction || action == privateAtom);
    }

    return result;
}

Status sendEventDroppingOnlyOnCopy (::Display* display, ::Window window, Bool propagate, long mask, XEvent* event)
{
    auto& message = event->xclient;

    if (event->type != ClientMessage || message.format != 32)
        return juceSendEvent (display, window, propagate, mask, event);

    if (message.message_type == enterAtom)
        acceptsCopy[window] = false;

    if (message.message_type != dropAtom || acceptsCopy[window])
        return juceSendEvent (display, window, propagate, mask, event);

    // The target took its acceptance back: it is left instead, and JUCE is told the drag is over
    // as a target's finish would, so that the window can start its next drag.
    const auto source = (::Window) message.data.l[0];
    message.message_type = leaveAtom;
    const auto sent = juceSendEvent (display, window, propagate, mask, event);

    XEvent finished {};
    finished.xclient.type = ClientMessage;
    finished.xclient.display = display;
    finished.xclient.window = source;
    finished.xclient.message_type = finishedAtom;
    finished.xclient.format = 32;
    finished.xclient.data.l[0] = (long) window;
    juceSendEvent (display, source, False, NoEventMask, &finished);
    return sent;
}
} // namespace

void installX11DragSource()
{
    JUCE_ASSERT_MESSAGE_THREAD

    installX11SelectionText();

    // JUCE makes its symbols anew with each connection to the display.
    if (isX11DragSourceInstalled())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    actionListAtom = symbols->xInternAtom (display, "XdndActionList", False);
    typeListAtom = symbols->xInternAtom (display, "XdndTypeList", False);
    selectionAtom = symbols->xInternAtom (display, "XdndSelection", False);
    uriListAtom = symbols->xInternAtom (display, "text/uri-list", False);
    copyAction = symbols->xInternAtom (display, "XdndActionCopy", False);
    privateAtom = symbols->xInternAtom (display, "XdndActionPrivate", False);
    enterAtom = symbols->xInternAtom (display, "XdndEnter", False);
    statusAtom = symbols->xInternAtom (display, "XdndStatus", False);
    leaveAtom = symbols->xInternAtom (display, "XdndLeave", False);
    dropAtom = symbols->xInternAtom (display, "XdndDrop", False);
    finishedAtom = symbols->xInternAtom (display, "XdndFinished", False);
    juceNextEvent = symbols->xNextEvent;
    symbols->xNextEvent = &nextEventTrackingAnswers;
    juceSendEvent = symbols->xSendEvent;
    symbols->xSendEvent = &sendEventDroppingOnlyOnCopy;
    juceChangeProperty = symbols->xChangeProperty;
    symbols->xChangeProperty = &changePropertyOfferingCopy;
    juceSetSelectionOwner = symbols->xSetSelectionOwner;
    symbols->xSetSelectionOwner = &setSelectionOwnerServingDrags;
}

bool isX11DragSourceInstalled()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    return symbols != nullptr && symbols->xChangeProperty == &changePropertyOfferingCopy;
}

void offerX11FileDrag (const juce::StringArray& files)
{
    JUCE_ASSERT_MESSAGE_THREAD
    offeredFiles = files;
}

#else

void installX11DragSource() {}

bool isX11DragSourceInstalled()
{
    return false;
}

void offerX11FileDrag (const juce::StringArray&) {}

#endif
