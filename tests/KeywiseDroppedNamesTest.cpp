// Files whose names are no UTF-8 dropped on the application's window by another program, and
// text with such bytes pasted from the clipboard, through the real X server: the files reach the
// scan queue as their path texts, the pasted text holds U+FFFD where the bytes were.

#include "KeywiseBrokenNames.h"
#include "KeywiseLibraryCommandTestSupport.h"
#include "LookAndFeelReferenceCases.h"

#include "PluginPathText.h"
#include "PluginX11SelectionText.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

using namespace keywiselibrarycommandtest;

namespace
{
// Another program on the display, with a connection and a thread of its own: it owns the drag
// selection (a file list) and the clipboard (a text), answers requests for them, and drops on a
// window when asked.
class SelectionSource
{
public:
    SelectionSource (std::string fileList, std::string text) : files (std::move (fileList)), clipboardText (std::move (text))
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        const auto atom = [this] (const char* name) { return XInternAtom (display, name, False); };
        selectionAtom = atom ("XdndSelection");
        clipboardAtom = atom ("CLIPBOARD");
        uriListAtom = atom ("text/uri-list");
        utf8Atom = atom ("UTF8_STRING");
        enterAtom = atom ("XdndEnter");
        positionAtom = atom ("XdndPosition");
        dropAtom = atom ("XdndDrop");
        statusAtom = atom ("XdndStatus");
        finishedAtom = atom ("XdndFinished");
        copyAtom = atom ("XdndActionCopy");
        XSetSelectionOwner (display, selectionAtom, window, CurrentTime);
        XSetSelectionOwner (display, clipboardAtom, window, CurrentTime);
        XSync (display, False);
        thread = std::thread ([this] { serve(); });
    }

    ~SelectionSource()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();

        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool isAvailable() const { return display != nullptr; }

    // Enter, a position over the point, then the drop; finished() once the target has said so.
    void dropOn (Window target, juce::Point<int> at)
    {
        const std::lock_guard lock (mutex);
        dropTarget = target;
        dropPoint = at;
    }

    bool finished() const { return dropFinished; }

private:
    void send (Window target, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) window;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    }

    void answer (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        const auto& bytes = request.selection == selectionAtom ? files : clipboardText;

        if ((request.selection == selectionAtom && request.target == uriListAtom)
            || (request.selection == clipboardAtom && request.target == utf8Atom))
        {
            const auto property = request.property != None ? request.property : request.target;
            XChangeProperty (display, request.requestor, property, request.target, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (bytes.data()), (int) bytes.size());
            reply.xselection.property = property;
        }

        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }

    void serve()
    {
        Window target = None;
        int step = 0; // 1 entered, 2 position sent, 3 dropped

        while (! stopping)
        {
            {
                const std::lock_guard lock (mutex);

                if (dropTarget != None && target == None)
                {
                    target = dropTarget;
                    send (target, enterAtom, 3L << 24, (long) uriListAtom, None, None);
                    step = 1;
                }
            }

            if (step == 1)
            {
                send (target, positionAtom, 0, (dropPoint.x << 16) | dropPoint.y, CurrentTime, (long) copyAtom);
                step = 2;
            }

            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == SelectionRequest)
                    answer (event.xselectionrequest);
                else if (event.type == ClientMessage && event.xclient.message_type == statusAtom && step == 2)
                {
                    // The target has asked for the list by now; the drop comes after its answer.
                    send (target, dropAtom, 0, CurrentTime, None, None);
                    step = 3;
                }
                else if (event.type == ClientMessage && event.xclient.message_type == finishedAtom)
                    dropFinished = true;
            }

            pollfd ready { ConnectionNumber (display), POLLIN, 0 };
            ::poll (&ready, 1, 10);
        }
    }

    const std::string files, clipboardText;
    Display* display = nullptr;
    Window window = None;
    Atom selectionAtom = None, clipboardAtom = None, uriListAtom = None, utf8Atom = None, enterAtom = None, positionAtom = None,
         dropAtom = None, statusAtom = None, finishedAtom = None, copyAtom = None;
    std::mutex mutex;
    Window dropTarget = None;
    juce::Point<int> dropPoint;
    std::atomic<bool> stopping { false }, dropFinished { false };
    std::thread thread;
};

struct KeywiseDroppedNames : LibraryCommandFixture
{
    void SetUp() override
    {
        if (! isDisplayAvailable())
            GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

        // The queue hands each request to discovery as it was stored; nothing is analysed.
        discoveryHook = [this] (const KeywiseScanner::Options& scan, juce::StringArray&) {
            const std::lock_guard lock (discoveredMutex);
            discovered.addArray (scan.inputPaths);
            return true;
        };

        startApplication();
    }

    // A file of these bytes (an empty one: only its name and kind matter to a drop).
    static void makeFile (const std::string& path)
    {
        ::mkdir (path.substr (0, path.rfind ('/')).c_str(), 0700);
        const auto descriptor = ::open (path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE (descriptor, 0) << path;
        ::close (descriptor);
    }

    juce::StringArray discoveredPaths()
    {
        const std::lock_guard lock (discoveredMutex);
        return discovered;
    }

    std::mutex discoveredMutex;
    juce::StringArray discovered;
};
} // namespace

TEST_F (KeywiseDroppedNames, FilesWithNamesThatAreNoUtf8ArriveAsTheirPathTextsOnDisplay)
{
    const auto root = dataHome.scratch.folder.getChildFile ("dropped").getFullPathName().toStdString();
    ::mkdir (root.c_str(), 0700);
    std::string list;
    juce::StringArray expected;

    for (int i = 0; i < (int) std::size (keywiseBrokenNames); ++i)
    {
        const auto file = keywiseBrokenNameFolder (root, i % keywiseBrokenNameLengths) + "/" + keywiseBrokenNames[i] + ".wav";
        makeFile (file);
        list += fileUriOfBytes (file).toStdString() + "\r\n";
        expected.add (pathTextOfBytes (file));
    }

    // A line of raw bytes, as some programs write it, and a name that is UTF-8.
    const auto raw = root + "/raw\xf0\x9f.wav", utf8 = root + "/caf\xc3\xa9.wav";
    makeFile (raw);
    makeFile (utf8);
    list += raw + "\r\n" + fileUriOfBytes (utf8).toStdString() + "\r\n";
    expected.add (pathTextOfBytes (raw));
    expected.add (juce::String::fromUTF8 (utf8.c_str()));

    SelectionSource source (list, {});
    ASSERT_TRUE (source.isAvailable());

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (runMessagesUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    EXPECT_TRUE (isX11SelectionTextInstalled());

    replyGroup ("__ungrouped__");
    source.dropOn ((Window) (uintptr_t) editor->getPeer()->getNativeHandle(), editor->getScreenBounds().getCentre());
    ASSERT_TRUE (runMessagesUntil ([&] { return source.finished() && discoveredPaths().size() >= expected.size(); }))
        << discoveredPaths().size();

    auto arrived = discoveredPaths();

    for (const auto& path : arrived)
        EXPECT_TRUE (isUtf8Text (path)) << bytesOfText (path);

    arrived.sort (false);
    expected.sort (false);
    EXPECT_EQ (arrived.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (asked (AskedKind::groups).size(), 1u);
}

TEST_F (KeywiseDroppedNames, PastedBytesThatAreNoUtf8BecomeReplacementCharactersOnDisplay)
{
    SelectionSource source ({}, "caf\xc3\xa9 \xff-\xf0\x9f|\xc0\xaf");
    ASSERT_TRUE (source.isAvailable());

    // The filter lies in front of the connection JUCE made for the editor's window.
    ASSERT_TRUE (isX11SelectionTextInstalled());
    juce::TextEditor field;

    // JUCE waits a short while for the owner's answer; a loaded machine may need more than one ask.
    for (int attempt = 0; attempt < 20 && field.isEmpty(); ++attempt)
        field.paste();

    EXPECT_TRUE (isUtf8Text (field.getText())) << bytesOfText (field.getText());
    EXPECT_EQ (field.getText(), juce::String::fromUTF8 ("caf\xc3\xa9 \xef\xbf\xbd-\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd"));
}
