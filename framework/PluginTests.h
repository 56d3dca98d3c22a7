#pragma once

// The framework's self-test runner: suites queue checks by category and name, the checks run on a
// fixed pool of worker threads, every start and end is reported as a line, and when the last check
// has ended a JUnit-style XML report and a summary are written and the process exit code is set.
// A per-thread crash context lets a fatal signal name the check that was running.

#include "PluginCommandLine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>

namespace boost
{
namespace asio
{
class thread_pool;
}
}

class PluginTests
{
public:
    struct Result
    {
        bool passed = false;
        int64_t elapsedMilliseconds = 0;
        juce::String message;
    };

    // Keys are UTF-8 bytes, so the report's order is byte order.
    using Results = std::map<std::string, std::map<std::string, Result>>;

    // Read by the fatal-signal handler, which may neither allocate nor lock; everything it needs
    // is copied in here at construction.
    struct CrashState
    {
        static constexpr int numFatalSignals = 5;

        char junitPath[4096];
        char logPath[4096];
        std::atomic<int> filterInstalled;
        std::mutex logLock;
        struct sigaction previousActions[numFatalSignals];
        std::atomic<int> crashReported;
        std::atomic<int> crashWritten;
    };

    // One per thread, filled by testStarted so that a crash can be reported from fixed buffers.
    struct ThreadCrashContext
    {
        bool active;
        char crashLine[1024];
        size_t crashLineLength;
        char crashReport[8192];
        size_t crashReportLength;
    };

    // Options are read from the given arguments: "--test-substr", "--test-thread-count",
    // "--test-auto-close" and "--test-junit-path".
    explicit PluginTests (const juce::ArgumentList& arguments = getProcessArguments());
    virtual ~PluginTests();

    virtual int testQueued (juce::String category, juce::String name);
    virtual void testStarted (const juce::String& category, const juce::String& name, int id);
    virtual void testFinished (const juce::String& category, const juce::String& name, int id,
                               bool passed, int64_t elapsedMilliseconds, const juce::String& message);
    // Runs with the runner lock held.
    virtual void allTestsFinished();

    // A runNow check runs at once on the calling thread and ignores the name filter; the others are
    // queued to the pool unless the name filter leaves them out.
    void queueTest (const juce::String& category, const juce::String& name,
                    std::function<void()> body, bool runNow);

    // A product check: a fresh Check is constructed on the worker for every run.
    template <typename Check>
    void queueTest (const juce::String& category, const juce::String& name, void (Check::*method)())
    {
        queueTest (
            category, name, [method] {
                Check check;
                (check.*method)();
            },
            false);
    }

    // A benchmark that takes a count.
    void queueTest (const juce::String& category, const juce::String& name, void (*function) (int), int count);

    void setTestsQueued();

    // Writes one report line whole: to the log file when there is one, else to the console.
    void writeLogLine (const juce::String& line);

    const juce::String& getNameFilter() const noexcept { return nameFilter; }
    int getThreadCount() const noexcept { return threadCount; }
    const juce::String& getJUnitPath() const noexcept { return junitPath; }
    const juce::String& getLogPath() const noexcept { return logPath; }

    // The exit code set when the run completed: 0 or 1, and -1 while the run is not complete.
    int getExitCode() const noexcept { return exitCode.load(); }

    static int getDefaultThreadCount();

protected:
    // Lets every queued check run to its end and joins the workers. A subclass calls it first in its
    // destructor, so that no check calls into a half-destroyed object.
    void waitForQueuedTests();

private:
    void runJob (const juce::String& category, const juce::String& name, int id, const std::function<void()>& body);
    void finishJob (int id);
    void requestAutoClose();
    std::string buildReportDocument() const;
    void installCrashHandlers();

    std::unique_ptr<CrashState> crashState;
    std::mutex lock;
    std::unique_ptr<boost::asio::thread_pool> workerPool;
    // A multiset, so that a runner that hands out the same id for every check still counts them all.
    std::multiset<int> pending;
    bool testsQueued = false;
    Results results;
    juce::String nameFilter;
    int threadCount = 1;
    bool autoClose = false;
    juce::String junitPath;
    juce::String logPath;
    std::atomic<int> exitCode { -1 };
    std::atomic<bool> closing { false };
};

// Returns when condition is true; otherwise fails the running check with message.
void expectTrue (bool condition, const juce::String& message);

// Escapes text for XML text and attributes: the five entities; control characters that XML 1.0 cannot
// hold become a visible "\xNN"; bytes that are not valid UTF-8 (and the non-characters U+FFFE and U+FFFF)
// become U+FFFD. Valid UTF-8 is otherwise copied unchanged.
std::string escapeXml (const std::string& utf8);
