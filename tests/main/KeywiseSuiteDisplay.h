#pragma once

// The X display that a test process's own windows reach, chosen by the process before any test
// runs. JUCE connects once, on first use, and with DISPLAY unset or empty it tries ":0.0": in a
// desktop session or beside other programs' servers that is someone else's screen, which a test
// would draw on and point at, and which can end under it. So the caller's DISPLAY is never used:
// a run whose every test needs a display (their names say OnDisplay, OnWideDisplay or
// OnManagedDisplay, as when CTest runs one of them) gets an X server of its own; any other run
// gets none, and a display test in it skips.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>

class KeywiseVirtualDisplay;

class KeywiseSuiteDisplay : public ::testing::EmptyTestEventListener
{
public:
    // A DISPLAY that names no server: Xlib opens no socket for it, and the application reads it as
    // unset. An empty or unset DISPLAY would mean ":0.0" to JUCE.
    static constexpr const char* noDisplay = " ";

    // Names the server this process started, for the children it starts as fresh runs of itself.
    static constexpr const char* ownDisplayVariable = "KEYWISE_SUITE_DISPLAY";

    // Points DISPLAY at none and drops WAYLAND_DISPLAY, before anything can reach a display.
    KeywiseSuiteDisplay();
    ~KeywiseSuiteDisplay() override;

    // The screen a test needs, as Xvfb's -screen option gives it, or empty when it needs no display.
    static juce::String getScreenFor (const ::testing::TestInfo& test);

    // Called once the filter has chosen the tests: starts the private server when every chosen
    // test needs one.
    void OnTestProgramStart (const ::testing::UnitTest& unitTest) override;
    void OnTestProgramEnd (const ::testing::UnitTest& unitTest) override;

private:
    std::unique_ptr<KeywiseVirtualDisplay> server;
};
