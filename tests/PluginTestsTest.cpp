/*
 * Drives the PluginTests runner from outside and judges it by its exit code, its XML report and
 * the log next to the report. A run has a fixed order: queue the checks, call setTestsQueued, wait
 * until the exit code is no longer negative, then read the files. Crashes and the message loop
 * would end or block the test process, so those cases run in death-test children whose exit
 * status, and for the crashes the files left behind, are checked by the parent. The last test uses
 * the table window, itself a runner, and reads its cells while one check is held on an event.
 */
#include "PluginTestGuiStandard.h"
#include "PluginTests.h"
#include "PluginUnitTestRegistry.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{
// The runner puts this text in the root element and before each suite name, so the exact report
// comparisons depend on it.
const std::string product = "Velqo Keywise DJ v1.3.4";

struct TemporaryFolder : KeywiseTestFolder
{
    TemporaryFolder() : KeywiseTestFolder ("keywise-plugin-tests") {}
};

// Reads in binary so that the bytes can be compared exactly. A file that is missing and one that
// is empty both give an empty string.
std::string readBytes (const juce::String& path)
{
    std::ifstream stream (path.toStdString(), std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Times depend on the machine; everything else in a report is exact.
std::string withoutTimes (const std::string& text)
{
    // Only times with three decimals are masked, so time="0.012" becomes time="T", while a time in
    // another format stays and breaks the comparison.
    return std::regex_replace (text, std::regex (R"(time="[0-9]+\.[0-9]{3}\")"), "time=\"T\"");
}

// A line break at the end adds no empty entry, so the size equals the number of lines written.
std::vector<std::string> linesOf (const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream (text);

    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);

    return lines;
}

// Takes the extra options by value because the report path is appended to them. The folder has to
// outlive the runner, which writes its files there.
juce::ArgumentList runnerArguments (const TemporaryFolder& temporary, juce::StringArray extra = {})
{
    extra.add ("--test-junit-path=" + temporary.path ("report.xml"));
    return juce::ArgumentList (juce::String(), extra);
}

// Polls for at most 3000 times 10 ms. The ASSERT leaves only this helper, so the caller's own
// checks still run after a timeout.
void waitForRun (const PluginTests& runner)
{
    for (int i = 0; i < 3000 && runner.getExitCode() < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    ASSERT_GE (runner.getExitCode(), 0) << "the run did not complete within 30 s";
}

void pass() {}
// A check fails by throwing, and the text of the exception becomes the failure message in the
// report.
void failWith (const char* text) { throw std::runtime_error (text); }
} // namespace

//==============================================================================
TEST (PluginTests, EscapesXmlEntitiesControlCharactersAndInvalidUtf8)
{
    // Each rejected byte becomes one U+FFFD, written ef bf bd: the overlong c0 af gives two and
    // the surrogate ed a0 80 gives three. U+FFFF is well-formed UTF-8 but barred from XML, so its
    // three bytes give a single one. Tab, line feed and carriage return are allowed in XML and
    // stay, while other control characters turn into visible text such as \x1b.
    const struct
    {
        // The literal with the escape character is split below because the b of "bell" is a hex
        // digit and would be read as part of \x1b.
        std::string input, expected;
    } cases[] = {
        { "a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;" },
        { "tab\tlf\ncr\r", "tab\tlf\ncr\r" },
        { "esc\x1b"
          "bell\x07",
          "esc\\x1b"
          "bell\\x07" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "bad\xff", "bad\xef\xbf\xbd" },
        { "cut\xc3", "cut\xef\xbf\xbd" },
        { "overlong\xc0\xaf", "overlong\xef\xbf\xbd\xef\xbf\xbd" },
        { "surrogate\xed\xa0\x80", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "nonchar\xef\xbf\xbf", "nonchar\xef\xbf\xbd" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (escapeXml (c.input), c.expected) << c.input;
}

TEST (PluginTests, ReportsFailuresEscapedInTheReportOnly)
{
    TemporaryFolder temporary;
    PluginTests runner (runnerArguments (temporary));

    runner.queueTest (
        "Escaping", "hostile message", [] { failWith ("expected <a> & \"b\"\x1b\xff"); }, false);
    runner.setTestsQueued();
    waitForRun (runner);

    const auto report = readBytes (temporary.path ("report.xml"));
    EXPECT_NE (report.find ("<failure message=\"Test Failed\" type=\"ERROR\">expected &lt;a&gt; &amp; &quot;b&quot;\\x1b\xef\xbf\xbd</failure>"),
               std::string::npos)
        << report;

    // A search for a substring cannot show that the whole document is well formed, so a real XML
    // parser has to accept it as well.
    const auto document = juce::parseXML (juce::String::fromUTF8 (report.data(), (int) report.size()));
    ASSERT_NE (document, nullptr);

    const auto log = readBytes (temporary.path ("report.xml.log"));
    // The log carries names and outcomes; the text of the failure belongs to the report.
    EXPECT_EQ (log.find ("expected"), std::string::npos) << log;
}

TEST (PluginTests, NameFilterQueuesOnlyMatchingNamesButRunsRunNowChecks)
{
    TemporaryFolder temporary;
    PluginTests runner (runnerArguments (temporary, { "--test-substr=Common", "--test-thread-count=2" }));
    // Atomic because two workers and this thread may count at the same time.
    std::atomic<int> runs { 0 };
    const auto count = [&runs] { ++runs; };

    // The filter is a case-sensitive search in the check's name. The first two names contain
    // "Common", the third has it in lower case, and the fourth has it only in its category, so two
    // of these four are queued.
    runner.queueTest ("Suite", "Common parameters", count, false);
    runner.queueTest ("Suite", "xCommonx", count, false);
    runner.queueTest ("Suite", "common lower case", count, false);
    runner.queueTest ("Common", "category only", count, false);
    // A plain bool is enough, since the check that sets it runs on this thread.
    bool ranHere = false;
    runner.queueTest (
        "Suite", "run now", [&, caller = std::this_thread::get_id()] {
            ranHere = std::this_thread::get_id() == caller;
            ++runs;
        },
        true);
    EXPECT_TRUE (ranHere); // the runNow check ran on this thread before queueTest returned
    runner.setTestsQueued();
    waitForRun (runner);

    // Two checks passed the filter, and the third is the run-now check, whose name does not
    // contain "Common".
    EXPECT_EQ (runs.load(), 3);
    const auto report = readBytes (temporary.path ("report.xml"));
    EXPECT_NE (report.find ("name=\"Common parameters\""), std::string::npos);
    EXPECT_NE (report.find ("name=\"xCommonx\""), std::string::npos);
    EXPECT_NE (report.find ("name=\"run now\""), std::string::npos);
    EXPECT_EQ (report.find ("common lower case"), std::string::npos);
    EXPECT_EQ (report.find ("category only"), std::string::npos);
}

TEST (PluginTests, ReportNumbersSuitesAndCasesAcrossCategoriesInByteOrder)
{
    TemporaryFolder temporary;
    // Two workers may finish in any order, yet the report must come out sorted by category and
    // then by name. Queued as z, y, x, the checks appear as Alpha x, Alpha y, Beta z. Suite ids
    // count 0 and 1, while case ids run on across the suites, so Beta's only case has id 2.
    PluginTests runner (runnerArguments (temporary, { "--test-thread-count=2" }));

    runner.queueTest ("Beta", "z check", pass, false);
    runner.queueTest (
        "Alpha", "y check", [] { failWith ("expected y"); }, false);
    runner.queueTest ("Alpha", "x check", pass, false);
    runner.setTestsQueued();
    waitForRun (runner);

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\""
        + product + "\" name=\"" + product + "\" tests=\"3\" failures=\"1\" time=\"T\">\n"
                                             "  <testsuite id=\"0\" name=\""
        + product + " :: Alpha\" tests=\"2\" failures=\"1\" time=\"T\">\n"
                    "    <testcase id=\"0\" classname=\""
        + product + " :: Alpha\" name=\"x check\" time=\"T\">\n"
                    "    </testcase>\n"
                    "    <testcase id=\"1\" classname=\""
        + product + " :: Alpha\" name=\"y check\" time=\"T\">\n"
                    "      <failure message=\"Test Failed\" type=\"ERROR\">expected y</failure>\n"
                    "    </testcase>\n"
                    "  </testsuite>\n"
                    "  <testsuite id=\"1\" name=\""
        + product + " :: Beta\" tests=\"1\" failures=\"0\" time=\"T\">\n"
                    "    <testcase id=\"2\" classname=\""
        + product + " :: Beta\" name=\"z check\" time=\"T\">\n"
                    "    </testcase>\n"
                    "  </testsuite>\n"
                    "</testsuites>\n";
    EXPECT_EQ (withoutTimes (readBytes (temporary.path ("report.xml"))), expected);
    EXPECT_EQ (runner.getExitCode(), 1);

    const auto log = linesOf (readBytes (temporary.path ("report.xml.log")));
    // Three checks with a start and an end line each make six, followed by the report path and the
    // summary.
    ASSERT_EQ (log.size(), 8u);
    const std::regex start (R"(TEST START   \[thread=0x[0-9a-f]+\] (Alpha|Beta) :: [xyz] check)");
    const std::regex pass (R"(TEST PASS    \[thread=0x[0-9a-f]+\] (Alpha :: x|Beta :: z) check \([0-9]+\.[0-9]{3}s\))");
    const std::regex fail (R"(TEST FAIL    \[thread=0x[0-9a-f]+\] Alpha :: y check \([0-9]+\.[0-9]{3}s\))");
    int starts = 0, passes = 0, fails = 0;

    // The two workers mix their lines, so the first six are only counted by kind; the last two
    // have fixed places.
    for (size_t i = 0; i < 6; ++i)
    {
        starts += std::regex_match (log[i], start) ? 1 : 0;
        passes += std::regex_match (log[i], pass) ? 1 : 0;
        fails += std::regex_match (log[i], fail) ? 1 : 0;
    }

    EXPECT_EQ (starts, 3);
    EXPECT_EQ (passes, 2);
    EXPECT_EQ (fails, 1);
    EXPECT_EQ (log[6], "TEST JUNIT   " + temporary.path ("report.xml").toStdString());
    EXPECT_TRUE (std::regex_match (log[7], std::regex (R"(TEST SUMMARY tests=3 failures=1 time=[0-9]+\.[0-9]{3}s)"))) << log[7];
}

TEST (PluginTests, SameCategoryAndNameKeepsTheResultThatFinishedLast)
{
    const struct
    {
        bool firstPasses;
    } cases[] = { { true }, { false } };

    for (const auto& c : cases)
    {
        TemporaryFolder temporary;
        // A single worker makes the order of queueing the order of finishing.
        PluginTests runner (runnerArguments (temporary, { "--test-thread-count=1" }));
        // Both are held as std::function because the conditional expressions below need one common
        // type for a function and a lambda.
        const std::function<void()> passing = pass, failing = [] { failWith ("expected the last result"); };

        runner.queueTest ("Same", "twice", c.firstPasses ? passing : failing, false);
        runner.queueTest ("Same", "twice", c.firstPasses ? failing : passing, false);
        runner.setTestsQueued();
        waitForRun (runner);

        const auto report = readBytes (temporary.path ("report.xml"));
        // The second result replaces the first, so the report counts one test. A pass followed by
        // a failure gives failures="1" and exit code 1; the other order gives 0 for both.
        EXPECT_NE (report.find (c.firstPasses ? "tests=\"1\" failures=\"1\"" : "tests=\"1\" failures=\"0\""), std::string::npos) << report;
        EXPECT_EQ (runner.getExitCode(), c.firstPasses ? 1 : 0);
    }
}

TEST (PluginTests, EveryCheckFilteredOutGivesTheEmptyReportAtOnce)
{
    TemporaryFolder temporary;
    PluginTests runner (runnerArguments (temporary, { "--test-substr=nothing matches this" }));

    runner.queueTest ("Suite", "a check", pass, false);
    // No check is left that could end the run later, so this call has to finish it, and the test
    // does not wait.
    runner.setTestsQueued();

    EXPECT_EQ (runner.getExitCode(), 0); // the report was written inside setTestsQueued
    // Nothing ran, so the times are exactly 0.000 and need no masking.
    EXPECT_EQ (readBytes (temporary.path ("report.xml")),
               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<testsuites id=\""
                   + product + "\" name=\"" + product + "\" tests=\"0\" failures=\"0\" time=\"0.000\">\n"
                                                        "</testsuites>\n");
    const auto log = linesOf (readBytes (temporary.path ("report.xml.log")));
    ASSERT_FALSE (log.empty());
    EXPECT_EQ (log.back(), "TEST SUMMARY tests=0 failures=0 time=0.000s");
}

TEST (PluginTests, RunIsCompleteOnlyWhenEveryCheckWithTheSameIdHasEnded)
{
    // The plain runner gives every check the id -1.
    TemporaryFolder temporary;
    // With one worker the second check cannot start before the first has ended, so its start
    // signal proves that the first is done.
    PluginTests runner (runnerArguments (temporary, { "--test-thread-count=1" }));
    juce::WaitableEvent secondStarted, releaseSecond;

    runner.queueTest ("Suite", "first", pass, false);
    // The wait has a limit, so a test that stops early does not leave the worker hanging for good.
    runner.queueTest (
        "Suite", "second", [&] { secondStarted.signal(); releaseSecond.wait (30000); }, false);
    runner.setTestsQueued();

    ASSERT_TRUE (secondStarted.wait (30000));
    EXPECT_EQ (runner.getExitCode(), -1); // the first check has ended, the second still runs
    releaseSecond.signal();
    waitForRun (runner);
    EXPECT_NE (readBytes (temporary.path ("report.xml")).find ("tests=\"2\""), std::string::npos);
}

TEST (PluginTests, StaleReportIsRemovedAndLogStartsEmpty)
{
    TemporaryFolder temporary;
    temporary.folder.getChildFile ("report.xml").replaceWithText ("stale");
    temporary.folder.getChildFile ("report.xml.log").replaceWithText ("stale");

    // The files are replaced by the constructor alone; no check is queued and setTestsQueued is
    // not called.
    PluginTests runner (runnerArguments (temporary));

    EXPECT_FALSE (temporary.folder.getChildFile ("report.xml").exists());
    EXPECT_EQ (readBytes (temporary.path ("report.xml.log")), "");
}

TEST (PluginTests, UnwritableReportGoesToStandardOutput)
{
    TemporaryFolder temporary;
    // The folder does not exist, so neither the report nor the log beside it can be opened.
    const auto junit = temporary.path ("missing-folder/report.xml");
    PluginTests runner (juce::ArgumentList (juce::String(), juce::StringArray { "--test-junit-path=" + junit }));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Runs the check on this thread, so all output has been written by the time the captures end
    // and no wait is needed.
    runner.queueTest ("Suite", "a check", pass, true);
    runner.setTestsQueued();
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();

    EXPECT_EQ (err, "[PluginTests] Failed to write JUnit XML: " + junit.toStdString() + "\n");
    EXPECT_NE (out.find ("<testcase id=\"0\" classname=\"" + product + " :: Suite\" name=\"a check\""), std::string::npos) << out;
    EXPECT_NE (out.find ("TEST SUMMARY tests=1 failures=0"), std::string::npos) << out; // the log did not open either
    // The log line that gives the report path is left out when no report file was written.
    EXPECT_EQ (out.find ("TEST JUNIT"), std::string::npos) << out;
}

TEST (PluginTests, ThreadCountFallsBackToTheDefaultForUnusableValues)
{
    // Only a positive number is taken over. A missing option, zero, a negative number, an option
    // without a value and a word all lead to the default.
    const struct
    {
        const char* argument;
        int expected;
    } cases[] = {
        { nullptr, PluginTests::getDefaultThreadCount() },
        { "--test-thread-count=3", 3 },
        { "--test-thread-count=0", PluginTests::getDefaultThreadCount() },
        { "--test-thread-count=-2", PluginTests::getDefaultThreadCount() },
        { "--test-thread-count", PluginTests::getDefaultThreadCount() },
        { "--test-thread-count=many", PluginTests::getDefaultThreadCount() },
    };

    EXPECT_GE (PluginTests::getDefaultThreadCount(), 1);

    for (const auto& c : cases)
    {
        juce::StringArray arguments;

        // The null entry stands for a command line without the option.
        if (c.argument != nullptr)
            arguments.add (c.argument);

        PluginTests runner (juce::ArgumentList (juce::String(), arguments));
        EXPECT_EQ (runner.getThreadCount(), c.expected) << (c.argument != nullptr ? c.argument : "(none)");
    }
}

TEST (PluginTests, RegistryRunsEachRegistrarOnceOrThePlaceholderCheck)
{
    // Static because the lambda below captures nothing and can still reach it. It is set to zero
    // separately, so a repeated run of this test in one process counts afresh.
    static std::atomic<int> registrarCalls;
    registrarCalls = 0;
    const PluginUnitTestRegistry::Registrar registrar = [] (PluginTests* tests) {
        ++registrarCalls;
        tests->queueTest ("Registered", "one check", pass, false);
    };

    {
        TemporaryFolder temporary;
        PluginTests runner (runnerArguments (temporary));
        PluginUnitTestRegistry registry;
        // The same registrar is added twice on purpose; the count of one below shows that the
        // second entry is ignored.
        registry.addRegistrar (registrar);
        registry.addRegistrar (registrar);
        // startAllTests also has to mark the queue as complete, since nothing here calls
        // setTestsQueued and the wait would time out.
        registry.startAllTests (&runner);
        waitForRun (runner);

        EXPECT_EQ (registrarCalls.load(), 1);
        EXPECT_NE (readBytes (temporary.path ("report.xml")).find ("tests=\"1\""), std::string::npos);
    }

    {
        TemporaryFolder temporary;
        PluginTests runner (runnerArguments (temporary));
        PluginUnitTestRegistry().startAllTests (&runner);

        // Read without waiting, so the placeholder check must have run and been reported before
        // startAllTests returned.
        EXPECT_EQ (runner.getExitCode(), 0);
        const auto report = withoutTimes (readBytes (temporary.path ("report.xml")));
        EXPECT_NE (report.find ("tests=\"1\" failures=\"0\""), std::string::npos) << report;
        EXPECT_NE (report.find ("  <testsuite id=\"0\" name=\"" + product + " :: Keywise DJ\""), std::string::npos) << report;
        EXPECT_NE (report.find ("name=\"No unit test suites registered\""), std::string::npos) << report;
    }
}

//==============================================================================
namespace
{
// Deep frames that the optimiser can neither drop nor turn into a loop.
int overflowStack (volatile int depth)
{
    // Volatile, so the array really takes up stack in each call and the stack runs out quickly.
    volatile char frame[256];
    frame[0] = (char) depth;

    if (depth < 0)
        return 0;

    // The addition after the call uses this frame again, so the call is not a tail call that could
    // become a jump.
    return overflowStack (depth + 1) + frame[0];
}

enum class CrashKind
{
    nullWrite,
    abortCall,
    stackOverflow
};

// The null write is the fault under test: UndefinedBehaviorSanitizer must let it happen.
__attribute__ ((no_sanitize ("null"), noinline)) void crash (CrashKind kind)
{
    switch (kind)
    {
        case CrashKind::nullWrite:
        {
            // The pointer is volatile as well as its target, so the compiler can neither foresee
            // the null nor leave out the store.
            volatile int* volatile target = nullptr;
            *target = 1;
            break;
        }
        case CrashKind::abortCall: std::abort();
        // When the thread's own stack is used up, a signal handler can run only on a separate one,
        // so this case also tests where the handler runs.
        case CrashKind::stackOverflow: overflowStack (0); break;
    }
}

// Runs in the death-test child. The check crashes on a worker while this thread sleeps; if no
// crash comes, the function returns after 30 s and the death test fails because the child did not
// die.
void runCrashingCheck (const juce::String& junitPath, CrashKind kind)
{
    PluginTests runner (juce::ArgumentList (juce::String(), juce::StringArray { "--test-junit-path=" + junitPath }));
    runner.queueTest (
        "Crash & Co", "crashing <check>", [kind] { crash (kind); }, false);
    runner.setTestsQueued();
    std::this_thread::sleep_for (std::chrono::seconds (30));
}
} // namespace

TEST (PluginTestsCrash, ReportsTheCrashedCheckAndEndsBySignal)
{
    const struct
    {
        CrashKind kind;
        int signal;
        const char* what;
    } cases[] = {
        { CrashKind::nullWrite, SIGSEGV, "null write" },
        { CrashKind::abortCall, SIGABRT, "abort" },
        { CrashKind::stackOverflow, SIGSEGV, "stack overflow" },
    };

    for (const auto& c : cases)
    {
        TemporaryFolder temporary;
        const auto junit = temporary.path ("report.xml");

        // The child gets the path from the parent and leaves its files there, so the parent can
        // read them after the child's death.
        EXPECT_EXIT (runCrashingCheck (junit, c.kind), testing::KilledBySignal (c.signal), "") << c.what;

        const auto log = linesOf (readBytes (junit + ".log"));
        // One start line and one crash line: the process ends before any summary is written.
        ASSERT_EQ (log.size(), 2u) << c.what;
        const std::string startPrefix = "TEST START   ";
        ASSERT_EQ (log[0].rfind (startPrefix, 0), 0u) << log[0];
        // The crash line repeats the start line after its 13-character prefix, so it names the
        // same thread and the same check.
        EXPECT_EQ (log[1], "TEST CRASH   " + log[0].substr (startPrefix.size())) << c.what;
        EXPECT_TRUE (std::regex_match (log[1], std::regex (R"(TEST CRASH   \[thread=0x[0-9a-f]+\] Crash & Co :: crashing <check>)"))) << log[1];

        // The log shows the category as it is, while the report has to escape the ampersand.
        const auto suite = product + " :: Crash &amp; Co";
        // A crash report gives all times as 0.000, so the text is compared without masking.
        EXPECT_EQ (readBytes (junit),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<testsuites id=\""
                       + product + "\" name=\"" + product + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
                                                            "  <testsuite id=\"0\" name=\""
                       + suite + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
                                 "    <testcase id=\"0\" classname=\""
                       + suite + "\" name=\"crashing &lt;check&gt;\" time=\"0.000\">\n"
                                 "      <failure message=\"Crash\" type=\"CRASH\">Crash while running Crash &amp; Co :: crashing &lt;check&gt;</failure>\n"
                                 "    </testcase>\n"
                                 "  </testsuite>\n"
                                 "</testsuites>\n")
            << c.what;
    }
}

TEST (PluginTestsCrash, OnlyTheFirstOfTwoCrashingThreadsWrites)
{
    TemporaryFolder temporary;
    const auto junit = temporary.path ("report.xml");

    EXPECT_EXIT (
        {
            PluginTests runner (juce::ArgumentList (juce::String(), juce::StringArray { "--test-junit-path=" + junit, "--test-thread-count=2" }));
            std::atomic<int> arrived { 0 };
            const auto crashTogether = [&arrived] {
                // Each check waits until the other has arrived, which needs two workers; both then
                // raise the signal at nearly the same moment.
                ++arrived;

                while (arrived.load() < 2)
                    std::this_thread::yield();

                std::raise (SIGSEGV);
            };
            runner.queueTest ("Crash", "left", crashTogether, false);
            runner.queueTest ("Crash", "right", crashTogether, false);
            runner.setTestsQueued();
            std::this_thread::sleep_for (std::chrono::seconds (30));
        },
        testing::KilledBySignal (SIGSEGV), "");

    const auto log = readBytes (junit + ".log");
    std::smatch crashed;
    // Either thread may win, so the name is captured here and used for the checks that follow.
    ASSERT_TRUE (std::regex_search (log, crashed, std::regex (R"(TEST CRASH   \[thread=0x[0-9a-f]+\] Crash :: (left|right)\n)"))) << log;
    // The search begins right after the first crash line, so a second one anywhere behind it is
    // found.
    EXPECT_EQ (log.find ("TEST CRASH", (size_t) (crashed.position (0) + crashed.length (0))), std::string::npos) << log;
    EXPECT_NE (log.find ("] Crash :: " + crashed[1].str() + "\n"), std::string::npos);
    EXPECT_NE (readBytes (junit).find ("name=\"" + crashed[1].str() + "\""), std::string::npos);
}

TEST (PluginTestsCrash, CrashOutsideAnyCheckIsUnattributedAndKeepsTheReport)
{
    TemporaryFolder temporary;
    const auto junit = temporary.path ("report.xml");

    // The child waits for the run to complete and then raises the signal on its own thread, when
    // no check is running any more.
    EXPECT_EXIT (
        {
            PluginTests runner (juce::ArgumentList (juce::String(), juce::StringArray { "--test-junit-path=" + junit }));
            runner.queueTest ("Suite", "a check", pass, false);
            runner.setTestsQueued();
            waitForRun (runner);
            std::raise (SIGSEGV);
        },
        testing::KilledBySignal (SIGSEGV), "");

    const auto log = linesOf (readBytes (junit + ".log"));
    ASSERT_FALSE (log.empty());
    EXPECT_EQ (log.back(), "TEST CRASH   [unattributed]");
    // The report was already written, and the crash must not replace it.
    EXPECT_NE (readBytes (junit).find ("name=\"a check\""), std::string::npos);
}

//==============================================================================
namespace
{
// Ends the child with a code that tells the outcome: 7 when the loop stopped and the run passed, 4
// when it stopped with another result, and 3 when the 30 s guard thread had to end a loop that did
// not stop.
void runUntilAutoClose (const juce::String& junitPath, bool lastCheckOnWorker)
{
    std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (30)); std::_Exit (3); }).detach();

    juce::MessageManager::getInstance(); // this thread becomes the message thread
    PluginTests runner (juce::ArgumentList (juce::String(), juce::StringArray { "--test-junit-path=" + junitPath, "--test-auto-close" }));

    // The run ends either on a worker or on the message thread. In the second case it is complete
    // before the loop below has started, so the request to stop must still take effect once the
    // loop runs.
    if (lastCheckOnWorker)
        runner.queueTest ("Suite", "on a worker", pass, false);
    else
        runner.queueTest ("Suite", "run now", pass, true);

    runner.setTestsQueued();
    juce::MessageManager::getInstance()->runDispatchLoop();
    // Leaves at once, without running destructors or exit handlers while the guard thread is still
    // asleep.
    std::_Exit (runner.getExitCode() == 0 ? 7 : 4);
}
} // namespace

TEST (PluginTests, AutoCloseStopsTheMessageLoop)
{
    for (const bool lastCheckOnWorker : { true, false })
    {
        TemporaryFolder temporary;
        EXPECT_EXIT (runUntilAutoClose (temporary.path ("report.xml"), lastCheckOnWorker), testing::ExitedWithCode (7), "")
            << (lastCheckOnWorker ? "worker" : "message thread");
    }
}

//==============================================================================
TEST (PluginTestGuiStandard, StatusesReachTheirOwnRowsAfterSorting)
{
    // Declared first and so destroyed last; the table lives in an inner block and is gone before
    // the events and the GUI setup.
    const juce::ScopedJuceInitialiser_GUI guiInitialiser;
    TemporaryFolder temporary;
    juce::WaitableEvent firstStarted, releaseFirst;

    {
        // One worker keeps the rows predictable: while "b check" is held, the other two are still
        // queued.
        PluginTestGuiStandard table (runnerArguments (temporary, { "--test-thread-count=1" }));
        table.queueTest (
            "Suite", "b check", [&] { firstStarted.signal(); releaseFirst.wait (30000); }, false);
        table.queueTest (
            "Suite", "c check", [] { failWith ("expected c"); }, false);
        table.queueTest ("Suite", "a check", pass, false);
        table.setTestsQueued();

        ASSERT_TRUE (firstStarted.wait (30000));
        EXPECT_EQ (table.getCellText (0, 3), "Running...");
        EXPECT_EQ (table.getCellText (1, 3), "Queued");

        // Sorts by name while results are still to come. The checks b, c and a move from rows 0, 1
        // and 2 to rows 1, 2 and 0, so a status stored by the old row number would land on the
        // wrong check.
        table.sortOrderChanged (2, false);
        releaseFirst.signal();
        waitForRun (table);

        const struct
        {
            const char* subtest;
            const char* status;
        } expected[] = {
            { "a check", "Success" },
            { "b check", "Success" },
            { "c check", "Failure" },
        };

        ASSERT_EQ (table.getNumRows(), 3);

        // Column 1 holds the category, 2 the check's name and 3 its status; the failure has to be
        // found next to "c check" in its new row.
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_EQ (table.getCellText (row, 1), "Suite");
            EXPECT_EQ (table.getCellText (row, 2), expected[row].subtest);
            EXPECT_EQ (table.getCellText (row, 3), expected[row].status) << expected[row].subtest;
        }
    }
}
