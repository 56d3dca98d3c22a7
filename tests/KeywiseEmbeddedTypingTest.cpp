// Typing into the plug-in's text fields when a host embeds its window: a GTK window holds the
// editor's window in a socket, as a host holds a plug-in's, and forwards the keys that reach it.
// The pointer and the keys come through XTest, as a user's would, first without a window manager,
// then under openbox. Runs under xvfb-run as OnWideDisplay.

#include "KeywiseChildProcess.h"
#include "KeywiseEditorTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace keywiseeditortest;

namespace
{
// The keyboard and pointer of the display, driven through a connection of the test's own.
class FakeInput
{
public:
    FakeInput() : display (XOpenDisplay (nullptr)) {}
    ~FakeInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void click (juce::Point<int> at)
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    void type (const char* letters)
    {
        for (auto* c = letters; *c != 0; ++c)
        {
            const auto code = XKeysymToKeycode (display, (KeySym) *c);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
        }

        XFlush (display);
    }

private:
    ::Display* display;
};

void runMessagesFor (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    runMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; }, milliseconds + 1000);
}

juce::String printedBy (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.out");
    return files.isEmpty() ? juce::String() : files[0].loadFileAsString();
}
} // namespace

class KeywiseEmbeddedTyping : public EditorFixture
{
};

TEST_F (KeywiseEmbeddedTyping, KeysReachTheSearchFieldOfAnEmbeddedEditorWithAndWithoutAWindowManagerOnWideDisplay)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (runs under xvfb-run as OnWideDisplay)";

    FakeInput input;
    ASSERT_TRUE (input.isAvailable()) << "the X server offers no XTest";
    const auto scripts = juce::File (KEYWISE_SOURCE_FOLDER).getChildFile ("tests/droptargets");
    const juce::File openboxPath ("/usr/bin/openbox");
    std::unique_ptr<KeywiseChildProcess> windowManager;

    setRole (true);

    for (const auto withWindowManager : { false, true })
    {
        SCOPED_TRACE (withWindowManager ? "openbox" : "no window manager");

        if (withWindowManager)
        {
            if (! openboxPath.existsAsFile())
            {
                ADD_FAILURE() << "openbox is not installed";
                break;
            }

            windowManager = std::make_unique<KeywiseChildProcess> (juce::StringArray (openboxPath.getFullPathName()), juce::StringPairArray(),
                                                                   juce::StringArray(), dataHome.scratch.folder);
            runMessagesFor (1000);
        }

        const auto output = dataHome.scratch.folder.getChildFile (withWindowManager ? "host-wm" : "host");
        ASSERT_TRUE (output.createDirectory());
        KeywiseChildProcess host ({ "/usr/bin/python3", scripts.getChildFile ("gtk-socket-host.py").getFullPathName(), "20", "20", "1200", "720" },
                                  {}, {}, output);
        ASSERT_TRUE (runMessagesUntil ([&] { return printedBy (output).contains ("socket ") || host.hasEnded(); }));
        const auto socket = printedBy (output).fromFirstOccurrenceOf ("socket ", false, false).getLargeIntValue();
        ASSERT_NE (socket, 0) << host.wait (0).describe();

        auto& e = makeEditor();
        e.showPage (KeywiseEditorPage::library);
        e.setSize (1152, 648);
        e.addToDesktop (0, (void*) (juce::pointer_sized_int) socket);
        e.setVisible (true);
        runMessagesFor (800);

        click (e.getSearchButton());
        auto& field = e.getSearchEditor();
        ASSERT_TRUE (field.isShowing());
        input.click (field.getScreenBounds().getCentre());
        runMessagesFor (400);
        input.type ("deep");
        runMessagesFor (600);

        EXPECT_EQ (field.getText(), "deep") << "focused: " << (juce::Component::getCurrentlyFocusedComponent() == &field);
        EXPECT_FALSE (printedBy (output).contains ("host ")) << "the keys reached the host's own field";

        closeEditor();
        host.wait (0);
    }
}
