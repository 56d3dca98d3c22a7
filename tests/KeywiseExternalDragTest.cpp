// Tracks dragged out of the product window drop into a Qt program as into a GTK one. The targets
// are small Python programs (tests/droptargets) that print the paths they receive; the pointer is
// moved and released as a user would, through XTest. Runs under xvfb-run as OnWideDisplay.

#include "KeywiseChildProcess.h"
#include "KeywiseEditorTestSupport.h"

#include "PluginX11DragAcceptance.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace keywiseeditortest;

namespace
{
// The pointer of the display, driven through a connection of the test's own.
class FakePointer
{
public:
    FakePointer() : display (XOpenDisplay (nullptr)) {}
    ~FakePointer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }

    void setButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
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

struct TargetCase
{
    const char* toolkit;
    const char* script;
};
} // namespace

class KeywiseExternalDrag : public EditorFixture
{
};

TEST_F (KeywiseExternalDrag, TracksDraggedOutOfTheWindowDropIntoQtAndGtkProgramsOnWideDisplay)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (runs under xvfb-run as OnWideDisplay)";

    FakePointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "the X server offers no XTest";

    const TargetCase cases[] {
        { "Qt", "qt-drop-target.py" }, // answers a drag of files with Move
        { "GTK", "gtk-drop-target.py" },
    };

    setRole (true);
    auto& e = makeEditor();
    EXPECT_TRUE (isX11DragAcceptanceInstalled());

    juce::DocumentWindow window ("Keywise", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setContentNonOwned (&e, true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    runMessagesFor (300);

    const auto folder = dataHome.scratch.folder.getChildFile ("drag");
    const auto track = folder.getChildFile ("Night Drive (Extended Mix).wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (track.replaceWithText ("RIFF"));
    const auto scripts = juce::File (KEYWISE_SOURCE_FOLDER).getChildFile ("tests/droptargets");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.toolkit);
        const auto output = folder.getChildFile (c.toolkit);
        ASSERT_TRUE (output.createDirectory());

        // Beside the window, clear of it.
        KeywiseChildProcess target ({ "/usr/bin/python3", scripts.getChildFile (c.script).getFullPathName(), "1250", "100", "300", "400" },
                                    {}, {}, output);
        const auto printed = [&output] {
            auto files = output.findChildFiles (juce::File::findFiles, false, "*.out");
            return files.isEmpty() ? juce::String() : files[0].loadFileAsString();
        };
        ASSERT_TRUE (runMessagesUntil ([&] { return printed().contains ("ready") || target.hasEnded(); }));
        ASSERT_TRUE (printed().contains ("ready")) << target.wait (0).describe();

        pointer.moveTo (600, 300);
        pointer.setButton (true);
        runMessagesFor (100);
        ASSERT_TRUE (juce::DragAndDropContainer::performExternalDragDropOfFiles ({ track.getFullPathName() }, false, &e));

        for (int x = 600; x <= 1400; x += 40)
        {
            pointer.moveTo (x, 300);
            runMessagesFor (20);
        }

        runMessagesFor (300);
        pointer.setButton (false);

        runMessagesUntil ([&] { return printed().contains ("dropped") || target.hasEnded(); }, 10000);
        const auto result = target.wait (5000);
        EXPECT_EQ (juce::StringArray::fromLines (result.out.trim()).joinIntoString ("|"), "ready|" + track.getFullPathName() + "|dropped")
            << result.describe();
    }

    window.clearContentComponent();
}
