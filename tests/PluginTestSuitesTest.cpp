/*
 * Runs the framework's own suites through one runner with four threads and requires exactly the
 * expected checks to pass. RecordingRunner notes each start and finish as a line of text under a
 * lock, because the callbacks can come from several threads. The SQLite suite has finished by the
 * time its queue call returns; the rest go to the workers, and setTestsQueued has to follow the
 * last queue call before the exit code can settle. The runner lives in an inner block so that it
 * is gone before the report folder is deleted.
 */
#include "PluginTest.h"
#include "PluginTemporaryFolder.h"
#include "PluginTests.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace
{
// Records every finished check; the framework suites run here in the plug-in role (no
// application object), where the self-test mode runs them in the application role.
class RecordingRunner : public PluginTests
{
public:
    using PluginTests::PluginTests;
    // Waits here and not in the base destructor, since by then the lists, the lock and these
    // overrides would be gone while workers could still call them.
    ~RecordingRunner() override { waitForQueuedTests(); }

    void testStarted (const juce::String& category, const juce::String& name, int id) override
    {
        // The base goes first and outside the lock, so recordLock covers only the list.
        PluginTests::testStarted (category, name, id);
        std::lock_guard<std::mutex> lock (recordLock);
        started.add (category + " :: " + name);
    }

    void testFinished (const juce::String& category, const juce::String& name, int id,
                       bool passed, int64_t elapsedMilliseconds, const juce::String& message) override
    {
        PluginTests::testFinished (category, name, id, passed, elapsedMilliseconds, message);
        std::lock_guard<std::mutex> lock (recordLock);
        finished.add (category + " :: " + name + (passed ? juce::String (" passed") : " failed: " + message));
    }

    std::mutex recordLock;
    juce::StringArray started, finished;
};
} // namespace

TEST (PluginTestSuites, FrameworkSuitesPassOnAParallelRunner)
{
    auto folder = KeywiseTestFolder::makeUniqueFolder ("keywise-framework-suites");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    auto junitPath = folder.getChildFile ("report.xml").getFullPathName();

    {
        juce::StringArray arguments { "--test-thread-count=4" };
        arguments.add ("--test-junit-path=" + junitPath);
        RecordingRunner runner (juce::ArgumentList (juce::String(), arguments));
        PluginTest::queueSQLiteTests (&runner);

        {
            std::lock_guard<std::mutex> lock (runner.recordLock);
            EXPECT_EQ (runner.finished, juce::StringArray ({ "SQLite test :: SQLite passed" })) << "runs at once while queueing";
        }

        PluginTest::queueParameterTests (&runner);
        PluginTest::queueAudioProcessorStateTests (&runner);
        PluginTest::queueUpdateTests (&runner);
        runner.setTestsQueued();

        // A negative exit code means that the run is still going; 3000 waits of 10 ms allow it
        // about 30 s.
        for (int i = 0; i < 3000 && runner.getExitCode() < 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        ASSERT_EQ (runner.getExitCode(), 0) << runner.finished.joinIntoString ("\n");

        std::lock_guard<std::mutex> lock (runner.recordLock);
        EXPECT_EQ (runner.started[0], "SQLite test :: SQLite");
        // Four workers finish in no fixed order, so the list is sorted before it is compared. The
        // exact match then also catches a missing, extra or doubled check. Only the first start
        // has a fixed place, as it came before the others were queued.
        runner.finished.sort (false);
        EXPECT_EQ (runner.finished, juce::StringArray ({ "SQLite test :: SQLite passed",
                                                         "Velqo Common :: Common audio processor state passed",
                                                         "Velqo Common :: Common parameter reset exclusions passed",
                                                         "Velqo Common :: Common registered parameter reset coverage passed",
                                                         "Velqo Common :: Common update feed parsing passed" }));
    }

    folder.deleteRecursively();
}
