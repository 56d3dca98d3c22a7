/*
 * Checks that a processor's colours follow its parameters, and that it draws on the application's
 * published palette manager when there is one and on another when there is none. Tests without a
 * message loop run directly in the test process. The scenarios that need a loop or a window run
 * inside EXPECT_EXIT, in a child process that reports through its exit code: 0 for success, a
 * separate number for each failed check, and 91 when the watchdog ends a hang.
 */
#include "KeywiseAudioProcessor.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginLookAndFeel.h"
#include "PluginStandaloneFilterApp.h"
#include "PluginStandaloneFilterWindow.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// The standalone window's holder makes its processor through the factory that each deliverable
// carries; the developer suite carries this one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KeywiseAudioProcessor();
}

namespace
{
void startWatchdog()
{
    // The thread is detached and cannot be cancelled, so this belongs only in a process that is
    // meant to exit. std::_Exit ends it even while the main thread is blocked, and runs no
    // destructors.
    std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (60)); std::_Exit (91); }).detach();
}
} // namespace

TEST (KeywiseAudioProcessor, PaletteFollowsTheColourParametersAndDarkMode)
{
    KeywiseAudioProcessor processor;
    auto& manager = processor.getLookAndFeelManager();
    ASSERT_EQ (PluginLookAndFeelManager::getApplicationManager(), nullptr);

    EXPECT_EQ (manager.getBaseColour (0), juce::Colour (28, 116, 204)) << "palette applied at construction";
    EXPECT_NE (manager.getDerivedColour (1), manager.getBaseColour (1)) << "\"preferDark\" is on by default";

    // Red sits at firstPaletteColourId and green right after it, so this takes colour 0 from green
    // 116 to 60. No message loop runs here, so the new value must be in place when the call
    // returns.
    processor.getParams().setFloatValue (PluginParams::firstPaletteColourId + 1, 60.0f, false);
    EXPECT_EQ (manager.getBaseColour (0).getGreen(), 60);

    processor.getParams().setPreferDark (false);
    EXPECT_EQ (manager.getDerivedColour (1), manager.getBaseColour (1));

    const auto counter = manager.getLookAndFeel (1)->getChangeCounter();
    processor.getParams().setFloatValue (PluginParams::lastPaletteColourId + 1, 1.0f, false);
    EXPECT_EQ (manager.getLookAndFeel (1)->getChangeCounter(), counter) << "float 62 is no colour";
}

TEST (KeywiseAudioProcessor, UsesThePublishedApplicationManager)
{
    PluginLookAndFeelManager applicationManager;
    PluginLookAndFeelManager::publishApplicationManager (&applicationManager);

    {
        KeywiseAudioProcessor processor;
        EXPECT_EQ (&processor.getLookAndFeelManager(), &applicationManager);
        EXPECT_EQ (applicationManager.getBaseColour (3), juce::Colour (30, 34, 42));
    }

    // The published pointer must be withdrawn before applicationManager leaves scope, or later
    // processors would find a dangling one.
    PluginLookAndFeelManager::publishApplicationManager (nullptr);
    KeywiseAudioProcessor plugIn;
    EXPECT_NE (&plugIn.getLookAndFeelManager(), &applicationManager);
}

namespace
{
void changePaletteOnAnotherThread()
{
    startWatchdog();
    juce::ScopedJuceInitialiser_GUI gui;
    KeywiseAudioProcessor processor;
    auto& manager = processor.getLookAndFeelManager();

    // Joining ensures the change has been made before red is read. The loop has not started yet,
    // so red must still be 28.
    std::thread ([&] { processor.getParams().setFloatValue (PluginParams::firstPaletteColourId, 10.0f, false); }).join();

    if (manager.getBaseColour (0).getRed() != 28)
        std::_Exit (5); // the look-and-feels were rebuilt off the message thread

    static int red = -1;
    // Posted after the parameter change, so it reads red behind the update already queued. If red
    // is not 10 by then, the child exits with 6.
    juce::MessageManager::callAsync ([&] {
        red = manager.getBaseColour (0).getRed();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    std::_Exit (red == 10 ? 0 : 6);
}
} // namespace

TEST (KeywiseAudioProcessor, PaletteChangesFromOtherThreadsReachTheMessageThread)
{
    EXPECT_EXIT (changePaletteOnAnotherThread(), testing::ExitedWithCode (0), "");
}

namespace
{
// A host that makes and destroys processors on its own thread, while the message thread applies
// the palettes they post: a destruction must not overlap an application under way.
void destroyProcessorsOnAnotherThread()
{
    startWatchdog();
    juce::ScopedJuceInitialiser_GUI gui;

    std::thread host ([] {
        for (int round = 0; round < 40; ++round)
        {
            KeywiseAudioProcessor processor;
            processor.getParams().setPreferDark (round % 2 == 0);
            // Pauses of 0, 1, 2 and 3 ms in turn shift the moment of destruction against the
            // message thread's work.
            std::this_thread::sleep_for (std::chrono::milliseconds (round % 4));
        }

        // Posted after the last processor is gone, so the loop keeps dispatching through all 40
        // rounds.
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    host.join();
    std::_Exit (0);
}
} // namespace

TEST (KeywiseAudioProcessor, ADestructionOnAnotherThreadWaitsForThePaletteTheMessageThreadApplies)
{
    EXPECT_EXIT (destroyProcessorsOnAnotherThread(), testing::ExitedWithCode (0), "");
}

//==============================================================================
namespace
{
void openWindowAndShutDown (const juce::String& dataFolder)
{
    startWatchdog();
    // Must come before the app is created, so that data paths resolved from this variable lead to
    // the test's folder.
    setenv ("XDG_DATA_HOME", dataFolder.toRawUTF8(), 1);
    installDisplayErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;
    auto* juceDefault = &juce::LookAndFeel::getDefaultLookAndFeel();

    {
        PluginStandaloneFilterApp app;
        auto* variant3 = app.getLookAndFeelManager().getLookAndFeel (3);

        // An empty string means the window opened; other text counts as failure.
        if (app.openWindow (juce::ArgumentList ("app", juce::StringArray())).isNotEmpty())
            std::_Exit (10);

        if (&juce::LookAndFeel::getDefaultLookAndFeel() != variant3)
            std::_Exit (11);

        auto* windowProcessor = dynamic_cast<KeywiseAudioProcessor*> (app.getMainWindow()->getAudioProcessor());

        if (windowProcessor == nullptr || &windowProcessor->getLookAndFeelManager() != &app.getLookAndFeelManager())
            std::_Exit (12);

        // Declared after app, so it is destroyed first and does not outlive the manager it shares.
        KeywiseAudioProcessor processorMadeNow;

        if (&processorMadeNow.getLookAndFeelManager() != &app.getLookAndFeelManager())
            std::_Exit (13);

        app.shutdown();

        if (&juce::LookAndFeel::getDefaultLookAndFeel() != juceDefault)
            std::_Exit (14);
    }

    // Read once app's scope has closed, so its destructor has run as well as shutdown().
    std::_Exit (PluginLookAndFeelManager::getApplicationManager() == nullptr ? 0 : 15);
}
} // namespace

TEST (PluginStandaloneFilterApp, WindowDrawsWithVariant3OfTheApplicationsManagerOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseTestFolder data ("keywise-app-lookandfeel");
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (openWindowAndShutDown (data.folder.getFullPathName()), testing::ExitedWithCode (0), "");
}
