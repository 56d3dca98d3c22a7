#pragma once

// What the benchmarks of the product window share: the clock, the figures they print, the window
// painted whole as the screen gets it, the message loop run until a condition holds, and the
// settings of a start past the first-run welcome.

#include "KeywiseGlobals.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace KeywiseBenchWindow
{
inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// What gives the editor the application's role: a registered application factory.
inline juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

inline void printFigures (const char* what, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
    {
        std::printf ("%-46s no samples\n", what);
        return;
    }

    std::sort (milliseconds.begin(), milliseconds.end());
    const auto p95 = milliseconds[juce::jmin (milliseconds.size() - 1, (size_t) (0.95 * (double) milliseconds.size()))];
    std::printf ("%-46s median %8.3f ms   p95 %8.3f ms   worst %8.3f ms   (%d runs)\n", what, milliseconds[milliseconds.size() / 2],
                 p95, milliseconds.back(), (int) milliseconds.size());
}

inline void paintWhole (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
}

inline bool runUntil (const std::function<bool()>& condition, double limitMs)
{
    const auto deadline = nowMs() + limitMs;

    while (! condition() && nowMs() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    return condition();
}

// The application's look and feel for every window while it lives, as the application sets it.
struct ApplicationLookAndFeel
{
    ApplicationLookAndFeel()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        PluginLookAndFeelManager::publishApplicationManager (&manager);
        juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (3));
    }

    ~ApplicationLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        PluginLookAndFeelManager::publishApplicationManager (nullptr);
    }

    PluginLookAndFeelManager manager;
};

// Whether a display answers; the window benchmarks run under xvfb-run.
inline bool hasDisplay()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;

    std::printf ("needs a display: run under xvfb-run\n");
    return false;
}

// The stored appearance of a user past the welcome, so the window opens on the Library page.
inline void completeFirstRunSetup()
{
    KeywiseGlobals settings;
    settings.loadGlobalSettings();
    auto appearance = settings.getAppearance();
    KeywiseAppearance::completeSetup (appearance);
    settings.setAppearance (appearance);
    settings.save();
}
} // namespace KeywiseBenchWindow
