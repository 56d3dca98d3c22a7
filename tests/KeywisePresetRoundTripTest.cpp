// The application's state files from the command line, as a user writes them at a terminal: a
// state saved, loaded and saved again comes out byte for byte the same, and the start leaves its
// settings in the application-data folder only. Needs a display (the suite's own, as for ...OnDisplay).

#include "KeywiseChildProcess.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"

#include <gtest/gtest.h>

TEST (KeywisePresetRoundTrip, SavedLoadedAndSavedAgainIsTheSameFileOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // Short names: the application's instance socket lives in the data folder, and a Unix-domain
    // socket's path holds at most 107 bytes.
    KeywiseTestFolder folder ("kw-preset");
    const auto home = folder.folder.getChildFile ("h");
    const auto dataHome = folder.folder.getChildFile ("d");
    home.createDirectory();
    dataHome.createDirectory();
    const auto first = folder.folder.getChildFile ("a.state");
    const auto second = folder.folder.getChildFile ("b.state");

    juce::StringPairArray environment;
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_DATA_HOME", dataHome.getFullPathName());

    const auto run = [&] (const juce::StringArray& arguments) {
        juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
        commandLine.addArray (arguments);
        KeywiseChildProcess child (commandLine, environment, { "WAYLAND_DISPLAY" }, folder.folder);
        return child.wait (30000);
    };

    const auto saved = run ({ "--savePreset=" + first.getFullPathName() });
    ASSERT_TRUE (saved.exited && saved.exitCode == 0) << saved.describe();
    const auto resaved = run ({ "--loadPreset=" + first.getFullPathName(), "--savePreset=" + second.getFullPathName() });
    ASSERT_TRUE (resaved.exited && resaved.exitCode == 0) << resaved.describe();

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_GT (a.getSize(), 8u);
    EXPECT_EQ (a, b);

    // The desktop's own caches may appear under the home folder (JUCE asks gsettings for the theme);
    // no settings file of the product may.
    const auto appData = dataHome.getChildFile ("Velqo Keywise DJ");
    juce::Array<juce::File> files;
    folder.folder.findChildFiles (files, juce::File::findFiles, true);

    for (auto& file : files)
        if (file.getParentDirectory() != folder.folder && ! file.isAChildOf (home.getChildFile (".cache")))
            EXPECT_TRUE (file.isAChildOf (appData)) << file.getFullPathName();

    EXPECT_TRUE (appData.getChildFile ("Velqo Keywise DJ.settings").existsAsFile());
}
