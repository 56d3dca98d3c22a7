/*
 * Renders look-and-feel cases in a light and a dark palette and compares each image with a
 * committed one. One routine does the checking and returns its findings as text, so it serves both
 * the cases drawn in the test process and those that need a display. The latter run in a child
 * process, which reports through stderr and its exit code. A last test matches case names and
 * image files.
 */
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <thread>

namespace
{
// Every case of the kind, light and dark: the probes and the comparison with the committed image.
juce::StringArray checkCases (bool displayCases)
{
    juce::StringArray failures;

    for (auto& referenceCase : getLookAndFeelReferenceCases())
    {
        if (referenceCase.needsDisplay != displayCases)
            continue;

        for (const bool dark : { false, true })
        {
            const auto fileName = getReferenceFileName (referenceCase, dark);
            auto manager = makeDefaultPaletteManager (dark);
            auto image = referenceCase.render (*manager);

            if (referenceCase.probe != nullptr)
                if (auto problem = referenceCase.probe (image, *manager, dark); problem.isNotEmpty())
                    failures.add (fileName + ": probe: " + problem);

            auto reference = juce::ImageFileFormat::loadFrom (getReferenceFolder().getChildFile (fileName));

            if (auto difference = compareWithReference (image, reference); difference.isNotEmpty())
                failures.add (fileName + ": " + difference + " (LookAndFeelGallery --write-references redraws them)");
        }
    }

    return failures;
}

void checkDisplayCasesAndExit()
{
    // A watchdog started before the display is touched, so a hang there ends the child after 120
    // seconds. Its code 91 lies above the cap on the failure count below, which keeps a timeout
    // apart from failed cases.
    std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (120)); std::_Exit (91); }).detach();
    installDisplayErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;
    auto failures = checkCases (true);

    for (auto& failure : failures)
        std::cerr << failure << "\n";

    // No failures give exit code 0, which the parent test expects; 3 give 3 and 200 give 90.
    // Without the cap, 256 failures could be cut to 0 where a status keeps eight bits.
    std::_Exit (juce::jmin (failures.size(), 90));
}
} // namespace

TEST (LookAndFeelReference, CasesMatchTheirReferences)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    for (auto& failure : checkCases (false))
        ADD_FAILURE() << failure;
}

TEST (LookAndFeelReference, DisplayCasesMatchTheirReferencesOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // In a child process: a window must not share the test runner's connection to the display.
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (checkDisplayCasesAndExit(), testing::ExitedWithCode (0), "");
}

TEST (LookAndFeelReference, EveryCaseHasAUniqueNameAndEveryReferenceACase)
{
    std::set<juce::String> names, files;

    for (auto& referenceCase : getLookAndFeelReferenceCases())
    {
        EXPECT_TRUE (names.insert (referenceCase.name).second) << "two cases named " << referenceCase.name;
        EXPECT_TRUE (files.insert (getReferenceFileName (referenceCase, false)).second) << referenceCase.name;
        files.insert (getReferenceFileName (referenceCase, true));
    }

    for (auto& file : getReferenceFolder().findChildFiles (juce::File::findFiles, false, "*.png"))
        EXPECT_EQ (files.count (file.getFileName()), 1u) << file.getFileName() << " belongs to no case";
}
