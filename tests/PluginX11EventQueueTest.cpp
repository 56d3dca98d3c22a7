#include "KeywiseEditorTestSupport.h"
#include "KeywiseFakeInput.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginX11EventQueue.h"

#include <gtest/gtest.h>

using PluginX11EventQueue = keywiseeditortest::EditorFixture;

TEST_F (PluginX11EventQueue, AWheelNotchThatXlibHasAlreadyReadIsHandledWithoutAnotherEventOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    makeEditor(); // the editor starts the watch
    KeywiseFakeInput pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "the X server offers no XTest";

    struct Wheeled : juce::Component
    {
        int notches = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++notches; }
    } target;

    // Without a window manager the server knows none of its atoms, and JUCE names them anyway,
    // also as the window goes at the test's end.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    target.setSize (300, 200);
    juce::DocumentWindow window ("queue", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setContentNonOwned (&target, true);
    window.setTopLeftPosition (100, 100);
    window.setVisible (true);
    pointer.moveTo (target.localPointToGlobal (target.getLocalBounds().getCentre()));
    ASSERT_TRUE (runMessagesUntil ([&target] { return target.isMouseOver(); }, 5000));

    for (int notch = 1; notch <= 3; ++notch)
    {
        SCOPED_TRACE (notch);
        pointer.wheel (true);
        pointer.waitUntilMade();

        // Asking where the pointer is waits for the server's reply, and Xlib reads the notch that
        // came before it into its queue, as every look at the pointer (a tooltip's) may.
        juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        ASSERT_GT (countX11EventsWaitingInQueue(), 0);
        EXPECT_TRUE (runMessagesUntil ([&] { return target.notches == notch; }, 5000)) << "the notch waits unseen";
    }

    window.clearContentComponent();
}
