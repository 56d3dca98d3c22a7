#include "KeywiseSuiteDisplay.h"

#include "KeywiseTestFolder.h"
#include "KeywiseVirtualDisplay.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The screens the display tests were written for: xvfb-run's default, and a wide true-colour one
// for window placement and drags out of the window.
constexpr const char* plainScreen = "1280x1024x24";
constexpr const char* wideScreen = "1600x1000x24";
} // namespace

KeywiseSuiteDisplay::KeywiseSuiteDisplay()
{
    // A death test's child is a fresh run of this program, in which GoogleTest forwards no events
    // to listeners: it takes the server its parent started, which the parent names here.
    const auto* inherited = std::getenv (ownDisplayVariable);
    ::setenv ("DISPLAY", inherited != nullptr && *inherited == ':' ? inherited : noDisplay, 1);
    ::unsetenv ("WAYLAND_DISPLAY");
}

KeywiseSuiteDisplay::~KeywiseSuiteDisplay() = default;

juce::String KeywiseSuiteDisplay::getScreenFor (const ::testing::TestInfo& test)
{
    const juce::String name (test.name());

    if (name.contains ("OnWideDisplay") || name.contains ("OnManagedDisplay"))
        return wideScreen;

    if (name.contains ("OnDisplay"))
        return plainScreen;

    return {};
}

void KeywiseSuiteDisplay::OnTestProgramStart (const ::testing::UnitTest& unitTest)
{
    juce::String screen;
    int chosen = 0;

    for (int suite = 0; suite < unitTest.total_test_suite_count(); ++suite)
    {
        const auto& tests = *unitTest.GetTestSuite (suite);

        for (int index = 0; index < tests.total_test_count(); ++index)
        {
            const auto& test = *tests.GetTestInfo (index);

            if (! test.should_run())
                continue;

            const auto needed = getScreenFor (test);

            // A test that needs no display runs without one, so the whole process does.
            if (needed.isEmpty())
                return;

            ++chosen;

            if (screen.isEmpty() || needed == wideScreen)
                screen = needed;
        }
    }

    if (chosen == 0)
        return;

    // The server's helper ignores X errors for its own questions; the tests keep Xlib's handler.
    // Its log goes with the folder once it has started: a death test's child ends without the
    // program's end, and would leave the folder behind; the server itself ends with the process.
    {
        const KeywiseTestFolder logFolder ("kw-display");
        auto* const previousHandler = XSetErrorHandler (nullptr);
        server = std::make_unique<KeywiseVirtualDisplay> (logFolder.folder, screen);
        XSetErrorHandler (previousHandler);
    }

    if (server->isRunning())
    {
        ::setenv ("DISPLAY", server->getName().toRawUTF8(), 1);
        ::setenv (ownDisplayVariable, server->getName().toRawUTF8(), 1);
        return;
    }

    std::fprintf (stderr, "No private X server could be started (is Xvfb installed?): the tests that need a display skip.\n");
    server.reset();
}

void KeywiseSuiteDisplay::OnTestProgramEnd (const ::testing::UnitTest&)
{
    // Every test and its JUCE session has ended by now, so no connection outlives the server.
    server.reset();
    ::setenv ("DISPLAY", noDisplay, 1);
    ::unsetenv (ownDisplayVariable);
}
