// The application's first window on a small screen under a window manager (openbox), with an
// interface size stored from an earlier session: it opens whole on the screen, the window manager
// knows its smallest size, and a resize asked below that size stops at it. Each case runs in a
// fresh child process on an X server of its own with the screen's size.

#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseStandaloneFilterApp.h"
#include "PluginGlobals.h"
#include "PluginStandaloneFilterWindow.h"

#include "KeywiseChildProcess.h"
#include "KeywiseFreshChildProcess.h"
#include "KeywiseGlobals.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseTestFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "KeywiseVirtualDisplay.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
struct ScreenCase
{
    int percent;
    int width, height;
};

juce::ArgumentList noArguments() { return juce::ArgumentList (juce::String(), juce::StringArray()); }

void runMessagesFor (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    runMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; }, milliseconds + 1000);
}

// The window's frame on the screen, as the window manager shows it: the window's own area and the
// frame extents the manager puts around it.
juce::Rectangle<int> frameOnScreen (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

    long extents[4] = {};
    const auto property = XInternAtom (display, "_NET_FRAME_EXTENTS", 0);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, property, 0, 4, 0, XA_CARDINAL, &type, &format, &count, &remaining, &data) == 0
        && data != nullptr)
    {
        if (format == 32 && count == 4)
            std::copy_n (reinterpret_cast<long*> (data), 4, extents);

        XFree (data);
    }

    return { x - (int) extents[0], y - (int) extents[2], attributes.width + (int) (extents[0] + extents[1]),
             attributes.height + (int) (extents[2] + extents[3]) };
}

// Exit code: 0 when every check held; 1 the window lies off the screen, 2 the window manager's
// minimum is missing or not the expected one, 4 a smaller size was taken; 90 without a window, 91
// without the X server or the window manager. The server and openbox end with this process.
void firstWindowOnDisplay (ScreenCase c)
{
    KeywiseTestFolder folder ("kw-first-window");
    KeywiseVirtualDisplay server (folder.folder, juce::String (c.width) + "x" + juce::String (c.height) + "x24");
    const auto dataHome = folder.folder.getChildFile ("d");
    dataHome.createDirectory();

    if (! server.isRunning())
        std::_Exit (91);

    const auto displayName = server.getName();
    juce::StringPairArray environment;
    environment.set ("DISPLAY", displayName);
    const KeywiseChildProcess windowManager (juce::StringArray ("/usr/bin/openbox"), environment, {}, folder.folder);
    auto* display = XOpenDisplay (displayName.toRawUTF8());

    if (display == nullptr || ! keywiseWaitUntil ([display] { return KeywiseVirtualDisplay::isManaged (display); }))
        std::_Exit (91);

    ::setenv ("DISPLAY", displayName.toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    {
        // As an earlier session left it.
        KeywiseGlobals stored;
        stored.loadGlobalSettings();
        stored.setScaleFactor (juce::String (c.percent) + "%");
        stored.save();
    }

    // As in the application: JUCE sets up its X error handling only with an application factory.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI gui;
    installKeywiseEditorFactory();
    KeywiseStandaloneFilterApp app;

    if (app.openWindow (noArguments()).isNotEmpty())
        std::_Exit (90);

    app.showWindow (noArguments());
    auto* window = app.getMainWindow();

    if (window == nullptr || window->getPeer() == nullptr)
        std::_Exit (90);

    const auto handle = (::Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
    runMessagesUntil ([&] {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, handle, &attributes) != 0 && attributes.map_state == IsViewable;
    });
    runMessagesFor (1500);

    // JUCE keeps the work area in whole pixels of the scaled desktop (1600 / 1.5 is taken as 1067),
    // so a window that fills it may reach one screen pixel past the edge.
    const juce::Rectangle<int> screen (0, 0, c.width + 1, c.height + 1);
    const auto shown = frameOnScreen (display, handle);
    int code = screen.contains (shown) ? 0 : 1;

    // The smallest window: the editor's 1152 x 648 with the window's own frame, in the screen's
    // pixels at the scale, no larger than the screen.
    auto* editor = dynamic_cast<KeywiseAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor());

    if (editor == nullptr)
        std::_Exit (90);

    const auto scale = c.percent / 100.0;
    const juce::Point<int> frame (window->getWidth() - editor->getWidth(), window->getHeight() - editor->getHeight());
    const auto expectedWidth = juce::jmin ((int) std::ceil ((1152 + frame.x) * scale), c.width);
    const auto expectedHeight = juce::jmin ((int) std::ceil ((648 + frame.y) * scale), c.height);

    XSizeHints hints {};
    long supplied = 0;
    const auto hinted = XGetWMNormalHints (display, handle, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0;

    if (! hinted || std::abs (hints.min_width - expectedWidth) > 2 || std::abs (hints.min_height - expectedHeight) > 2)
        code += 2;

    std::cerr << "screen " << c.width << "x" << c.height << " at " << c.percent << " %: window " << shown.toString()
              << ", minimum " << (hinted ? juce::String (hints.min_width) + "x" + juce::String (hints.min_height) : juce::String ("none"))
              << " (expected " << expectedWidth << "x" << expectedHeight << ")\n";

    // A resize to 700 x 400, as a drag of the window's corner would ask for.
    XResizeWindow (display, handle, 700, 400);
    XSync (display, 0);
    runMessagesFor (1500);
    XWindowAttributes resized {};
    XGetWindowAttributes (display, handle, &resized);

    if (resized.width < expectedWidth - 2 || resized.height < expectedHeight - 2)
        code += 4;

    std::cerr << "asked 700x400, took " << resized.width << "x" << resized.height << "\n";

    XCloseDisplay (display);
    app.shutdown();
    std::_Exit (code);
}
} // namespace

TEST (KeywiseFirstWindow, AStoredInterfaceSizeOpensTheWindowWholeOnASmallScreenWithItsMinimumToldToTheWindowManager)
{
    ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is not installed";
    ASSERT_TRUE (juce::File ("/usr/bin/Xvfb").existsAsFile()) << "these tests need Xvfb (package xvfb)";
    const ScreenCase cases[] { { 120, 1366, 768 }, { 150, 1600, 1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " at " + juce::String (c.percent) + " %");
        const KeywiseFreshChildProcess freshChild;
        EXPECT_EXIT (firstWindowOnDisplay (c), testing::ExitedWithCode (0), "");
    }
}
