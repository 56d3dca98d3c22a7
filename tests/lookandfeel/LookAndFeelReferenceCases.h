#pragma once

// The reference-image cases of the look-and-feel: one table, each case drawn in the light and in the
// dark form of the default palette into an image, compared with the PNG committed under
// tests/references/lookandfeel and shown on the gallery sheet. A case's name starts with the kind
// of widget it draws; probes check pixels at places the drawing rules fix, so no wrong reference
// can pass.

#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <functional>
#include <memory>
#include <vector>

struct LookAndFeelReferenceCase
{
    // Empty text when the probe holds, else what is wrong.
    using Probe = std::function<juce::String (const juce::Image&, PluginLookAndFeelManager&, bool dark)>;

    juce::String name;
    bool needsDisplay = false;
    std::function<juce::Image (PluginLookAndFeelManager&)> render;
    Probe probe;
};

const std::vector<LookAndFeelReferenceCase>& getLookAndFeelReferenceCases();

// The default palette's manager, light or dark.
std::unique_ptr<PluginLookAndFeelManager> makeDefaultPaletteManager (bool dark);

// Renders the case with a fresh manager of the default palette.
juce::Image renderReferenceCase (const LookAndFeelReferenceCase& referenceCase, bool dark);

juce::String getReferenceFileName (const LookAndFeelReferenceCase& referenceCase, bool dark);
juce::File getReferenceFolder();

// Empty when every channel is within 2 on all but 0.5 % of the pixels, else a description.
juce::String compareWithReference (const juce::Image& image, const juce::Image& reference);

// Whether DISPLAY names a display: unset, empty and blank do not.
bool isDisplayAvailable();

// Runs the messages already posted (asynchronous updates, posted clicks and text changes) on the
// calling thread, the message thread of the tests, which run no dispatch loop.
void dispatchPendingMessages();

// Dispatches messages until the condition holds or the time is up; true when it held.
bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

// JUCE installs its X error handlers only in a standalone application; without them Xlib's default
// handler ends the process when a window meets a display without a window manager (Xvfb). Call
// before the first window is made in a program that has no application object.
void installDisplayErrorHandling();

// What a child process that opens windows begins with: a watchdog that ends it with code 91 when it
// runs too long, the display error handling above, and JUCE's GUI.
struct DisplayChildProcess
{
    struct Watchdog
    {
        explicit Watchdog (int timeoutSeconds);
    };

    explicit DisplayChildProcess (int timeoutSeconds) : watchdog (timeoutSeconds) {}

    Watchdog watchdog;
    juce::ScopedJuceInitialiser_GUI gui;
};

// A plain window on the desktop at (40, 40), drawn with the manager's variant 1.
std::unique_ptr<juce::Component> makeDesktopWindow (PluginLookAndFeelManager& manager, int width, int height);
