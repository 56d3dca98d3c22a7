// The application started twice on a private X server: the second start hands its command line to
// the first and ends, the first brings its window forward; starts that do their own work (the
// tools, the usage text) run beside the instance.

#include "KeywiseChildProcess.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "KeywiseVirtualDisplay.h"
#include "KeywiseWaitLimit.h"

namespace
{
// Gives each test its own data folder and X server. Processes started through launch() share both,
// which is how a second start can find the first one's socket, while an instance outside the test
// is not reached.
class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dataHome = folder.folder.getChildFile ("d");
        ASSERT_TRUE (dataHome.createDirectory());
        display = std::make_unique<KeywiseVirtualDisplay> (folder.folder);
        ASSERT_TRUE (display->isRunning()) << "these tests need Xvfb (package xvfb)";
    }

    void TearDown() override
    {
        // Runs after a failed assertion too, so no instance outlives its test. The display and the
        // folder still exist here, which lets the instances shut down in order; the wait is
        // limited to 10 seconds each.
        for (auto& instance : instances)
        {
            instance->sendSignal (SIGINT);
            instance->wait (10000);
        }
    }

    std::unique_ptr<KeywiseChildProcess> launch (const juce::StringArray& arguments)
    {
        juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
        commandLine.addArray (arguments);

        juce::StringPairArray set;
        set.set ("XDG_DATA_HOME", dataHome.getFullPathName());
        set.set ("DISPLAY", display->getName());
        return std::make_unique<KeywiseChildProcess> (commandLine, set, juce::StringArray { "WAYLAND_DISPLAY" }, folder.folder);
    }

    KeywiseChildProcess::Result run (const juce::StringArray& arguments)
    {
        // The temporary process object lives until wait() has returned, and the result is handed
        // back by value.
        return launch (arguments)->wait (keywiseWaitLimitMs);
    }

    // Starts the instance and waits until its window is on screen.
    KeywiseChildProcess& startInstance()
    {
        // Stored before the wait, so that TearDown ends the process even if its window does not
        // appear. The returned reference stays valid when more instances are added, as the vector
        // moves the pointers and not the processes.
        instances.push_back (launch ({}));
        auto& instance = *instances.back();
        // The window is looked up again at each poll, since it does not exist when the process
        // starts.
        const auto shown = waitFor ([&] { return display->isViewable (display->findWindowOf (instance.getProcessId())); });
        EXPECT_TRUE (shown) << "no window: " << instance.wait (0).describe();
        return instance;
    }

    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of 0. With a limit of 50 and a quick condition, the tests fall at about 0, 20, 40 and
    // 60 ms, and the last one gives up.
    static bool waitFor (std::function<bool()> condition, int limitMilliseconds = keywiseWaitLimitMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    juce::File socketFile() const { return dataHome.getChildFile ("Velqo Keywise DJ/instance.sock"); }

    KeywiseTestFolder folder { "kw-instance" }; // short: the socket path must fit an address
    juce::File dataHome;
    std::unique_ptr<KeywiseVirtualDisplay> display;
    // Declared last and so destroyed first, while the display and the folder the processes use are
    // still there.
    std::vector<std::unique_ptr<KeywiseChildProcess>> instances;
};

TEST_F (SingleInstance, ASecondStartBringsTheWindowForwardAndEnds)
{
    auto& first = startInstance();
    const auto window = display->findWindowOf (first.getProcessId());
    ASSERT_TRUE (display->isViewable (window));

    struct stat status
    {
    };
    ASSERT_EQ (::stat (socketFile().getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISSOCK (status.st_mode));
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ (status.st_mode & 0777, 0600u);

    const auto cover = display->createCoveringWindow();
    // The window has to be covered before the second start, or finding it on top at the end would
    // prove nothing.
    ASSERT_TRUE (display->isAbove (cover, window));
    ASSERT_TRUE (display->startManagingWindows());

    // Kept out of the instances list because this process is expected to end by itself.
    auto second = launch ({ "--show-library" });
    EXPECT_TRUE (display->waitForActivationRequest (window, keywiseWaitLimitMs))
        << "the running instance did not ask for its window to be brought forward";
    const auto ended = second->wait (keywiseWaitLimitMs);
    EXPECT_TRUE (ended.exited) << ended.describe();
    EXPECT_EQ (ended.exitCode, 0) << ended.describe();
    EXPECT_TRUE (first.isRunning());

    EXPECT_TRUE (display->isAbove (window, cover));
    EXPECT_TRUE (display->isViewable (window));
    // The same window as before: the request raised it and did not open another.
    EXPECT_EQ (display->findWindowOf (first.getProcessId()), window);
}

TEST_F (SingleInstance, ToolsAndTheUsageTextRunBesideTheInstance)
{
    auto& first = startInstance();
    ASSERT_TRUE (first.isRunning());

    const auto fixture = getSourceTreeFile ("test/keywise-dj/re3-e-phrygian.flac");
    const auto report = folder.folder.getChildFile ("report.json");
    // Uses the same data folder and display as the running instance, so the two would meet if the
    // tool took the path of an ordinary start.
    const auto detect = run ({ "--keywise-detect", "--keywise-detect-path=" + fixture.getFullPathName(),
                               "--keywise-detect-output=" + report.getFullPathName() });
    EXPECT_EQ (detect.exitCode, 0) << detect.describe();
    EXPECT_TRUE (report.loadFileAsString().contains ("re3-e-phrygian.flac"));

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0) << help.describe();
    EXPECT_TRUE (help.out.startsWith ("Velqo Keywise DJ standalone CLI\n"));

    const auto traits = folder.folder.getChildFile ("traits.json");
    const auto dump = run ({ "--dump-param-traits", "--dump-param-traits-path=" + traits.getFullPathName() });
    EXPECT_EQ (dump.exitCode, 0) << dump.describe();
    EXPECT_TRUE (traits.existsAsFile());

    EXPECT_TRUE (first.isRunning());
}

TEST_F (SingleInstance, AnInstanceThatEndsLeavesTheWayFree)
{
    {
        auto& first = startInstance();
        first.sendSignal (SIGINT);
        const auto ended = first.wait (keywiseWaitLimitMs);
        EXPECT_EQ (ended.exitCode, 0) << ended.describe();
        // An orderly end removes the socket, in contrast to the kill below.
        EXPECT_FALSE (socketFile().exists());
    }

    // A killed instance cannot remove its socket; the next start takes its place all the same.
    auto& killed = startInstance();
    killed.sendSignal (SIGKILL);
    killed.wait (10000);
    // Confirms that the stale socket is really there; without it the next start would meet no
    // obstacle.
    ASSERT_TRUE (socketFile().exists());

    auto& next = startInstance();
    EXPECT_TRUE (next.isRunning());
    EXPECT_TRUE (display->isViewable (display->findWindowOf (next.getProcessId())));
}
} // namespace
