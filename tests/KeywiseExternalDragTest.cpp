// Tracks dragged out of the product window drop into a Qt program as into a GTK one. The targets
// are small Python programs (tests/droptargets) that print the paths they receive; the pointer is
// moved and released as a user would, through XTest. Runs on the suite's wide screen (OnWideDisplay).

#include "KeywiseChildProcess.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseFakeInput.h"
#include "LookAndFeelReferenceCases.h"

#include "PluginX11DragAcceptance.h"

using namespace keywiseeditortest;

namespace
{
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
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseFakeInput pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "the X server offers no XTest";

    const TargetCase cases[] {
        { "Qt", "qt-drop-target.py" }, // answers a drag of files with Move
        { "GTK", "gtk-drop-target.py" },
    };

    setRole (true);
    auto& e = makeEditor();
    EXPECT_TRUE (isX11DragAcceptanceInstalled());

    // Each attempt drags out of a window of its own: JUCE keeps one drag per native window, and a
    // drag whose drop was lost on the way never ends.
    std::vector<std::unique_ptr<juce::DocumentWindow>> windows;
    const auto openWindow = [&windows, &e] {
        if (! windows.empty())
        {
            windows.back()->clearContentComponent();
            windows.back()->setVisible (false);
        }

        windows.push_back (std::make_unique<juce::DocumentWindow> ("Keywise", juce::Colours::black, juce::DocumentWindow::closeButton, true));
        windows.back()->setContentNonOwned (&e, true);
        windows.back()->setTopLeftPosition (0, 0);
        windows.back()->setVisible (true);
        runMessagesFor (300);
    };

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
        const auto printed = [&output] { return printedInto (output); };
        ASSERT_TRUE (runMessagesUntil ([&] { return printed().contains ("ready") || target.hasEnded(); }));
        ASSERT_TRUE (printed().contains ("ready")) << target.wait (0).describe();

        // A drag through a loaded X server now and then loses its drop between the two programs;
        // the DJ's gesture is repeated, up to three times. A target that never accepts never drops.
        for (int attempt = 0; attempt < 3 && ! printed().contains ("dropped"); ++attempt)
        {
            openWindow();
            pointer.moveTo ({ 600, 300 });
            pointer.setButton (true);
            runMessagesFor (100);
            ASSERT_TRUE (juce::DragAndDropContainer::performExternalDragDropOfFiles ({ track.getFullPathName() }, false, &e));

            for (int x = 600; x <= 1400; x += 40)
            {
                pointer.moveTo ({ x, 300 });
                runMessagesFor (20);
            }

            // Over the target the source asks again on every move that follows an answer.
            for (int step = 0; step < 10; ++step)
            {
                pointer.moveTo ({ 1400 + step % 2, 300 + step % 2 });
                runMessagesFor (100);
            }

            pointer.setButton (false);
            runMessagesUntil ([&] { return printed().contains ("dropped") || target.hasEnded(); }, 5000);
        }

        const auto result = target.wait (5000);
        EXPECT_EQ (juce::StringArray::fromLines (result.out.trim()).joinIntoString ("|"), "ready|" + track.getFullPathName() + "|dropped")
            << result.describe() << "\n"
            << result.err;
    }

    windows.back()->clearContentComponent();
}
