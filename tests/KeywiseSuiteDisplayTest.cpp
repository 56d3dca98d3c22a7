// The suite's own program started as CTest starts one of its tests, from a shell that has a desktop
// session's environment: DISPLAY names another program's X server and XDG_RUNTIME_DIR a runtime
// folder. Tests that make components without asking for a display, a command-line tool's test and a
// test that moves the pointer on a display all pass, and none of them reaches that server.

#include "KeywiseChildProcess.h"
#include "KeywiseTestFolder.h"
#include "KeywiseVirtualDisplay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// The processes that connected to a server, from the audit lines of its log.
juce::StringArray findConnectedProcesses (const juce::File& logFolder)
{
    juce::StringArray processes;

    for (const auto& log : logFolder.findChildFiles (juce::File::findFiles, false, "*.err"))
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());

        for (const auto& line : lines)
            if (line.contains ("connected from"))
                processes.add (line.fromLastOccurrenceOf ("pid=", false, false).upToFirstOccurrenceOf (" ", false, false));
    }

    return processes;
}
} // namespace

TEST (KeywiseSuiteDisplay, ATestRunFromADesktopSessionNeverReachesTheSessionsDisplay)
{
    // The runtime folder's name is short, as a session's is: the tests below it put sockets there.
    KeywiseTestFolder folder ("kw-suite"), runtimeFolder ("kw-rt");
    const auto serverLogs = folder.folder.getChildFile ("server");
    const auto& runtime = runtimeFolder.folder;
    serverLogs.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

    const KeywiseVirtualDisplay session (serverLogs);
    ASSERT_TRUE (session.isRunning());
    ASSERT_EQ (findConnectedProcesses (serverLogs), juce::StringArray (juce::String ((int) ::getpid())))
        << "the server's log lists no connections";

    juce::StringPairArray environment;
    environment.set ("DISPLAY", session.getName());
    environment.set ("XDG_RUNTIME_DIR", runtime.getFullPathName());

    const juce::StringArray filters {
        "PluginMenuDrawing.ItemFontShrinksToShortItems",
        "KeywiseBrokenNamesScanTest.TheScanToolNamesALibraryThatIsNoUtf8AsShownAndKeepsItWhereItIs",
        "PluginX11EventQueue.AWheelNotchThatXlibHasAlreadyReadIsHandledWithoutAnotherEventOnDisplay",
    };

    const auto suite = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (const auto& filter : filters)
    {
        SCOPED_TRACE (filter);
        KeywiseChildProcess run ({ suite, "--gtest_filter=" + filter }, environment, {}, folder.folder);
        const auto result = run.wait (600000);
        ASSERT_TRUE (result.exited && result.exitCode == 0) << result.describe() + "\n" + result.out;
        EXPECT_TRUE (result.out.contains ("[  PASSED  ] 1 test.")) << result.out;
        EXPECT_FALSE (result.out.contains ("[  SKIPPED ]")) << result.out;
    }

    EXPECT_EQ (findConnectedProcesses (serverLogs), juce::StringArray (juce::String ((int) ::getpid())));
}
