/*
 * Runs named checks on a thread pool, logs their progress and writes a JUnit XML report, with a
 * crash record prepared in case a fatal signal ends the process. queueTest posts a job or runs it
 * at once; runJob then goes through testStarted, the body, testFinished and finishJob.
 * setTestsQueued belongs after the last queueTest, as the report is written once it has been
 * called and nothing is pending. The mutex named lock guards results and pending; the log's own
 * mutex is taken inside it, never the other way round. The signal handler instead reads a
 * per-thread context filled beforehand.
 */
#include "PluginTests.h"

#include <juce_events/juce_events.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <time.h>
#include <unistd.h>

namespace
{
// The signal handler's only way to the runner's paths and flags. The constructor sets it and the
// destructor clears it; while it is null the handler writes nothing and falls back to the default
// action.
std::atomic<PluginTests::CrashState*> processCrashState { nullptr };

// Plain data without a constructor, so that the signal handler reads it without any lazy set-up.
thread_local PluginTests::ThreadCrashContext threadCrashContext;

// The order matters: previousActions uses the same indices, and the handler looks up the earlier
// action by position in this array.
const int fatalSignals[PluginTests::CrashState::numFatalSignals] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };

const char unattributedCrashLine[] = "TEST CRASH   [unattributed]\n";

// A stack overflow can only be reported from a stack of its own; sigaltstack is per thread.
struct AlternateSignalStack
{
    static constexpr size_t size = 64 * 1024;

    std::unique_ptr<char[]> memory;

    void ensureInstalled()
    {
        stack_t current {};

        // Called at the start of each check, but acts at most once per thread. If SS_DISABLE is
        // not set, the thread already has an alternate stack from elsewhere, and that one is left
        // in place.
        if (memory != nullptr || sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;

        memory.reset (new char[size]);
        stack_t stack {};
        stack.ss_sp = memory.get();
        stack.ss_size = size;

        // Dropping the memory on failure also tells the destructor that there is nothing to switch
        // off.
        if (sigaltstack (&stack, nullptr) != 0)
            memory.reset();
    }

    ~AlternateSignalStack()
    {
        // Only a stack installed here is switched off. This happens before the memory member is
        // freed, so the kernel is never left pointing at released memory.
        if (memory == nullptr)
            return;

        stack_t disabled {};
        disabled.ss_flags = SS_DISABLE;
        sigaltstack (&disabled, nullptr);
    }
};

thread_local AlternateSignalStack alternateSignalStack;

int64_t monotonicMilliseconds()
{
    // A steady clock, so a change of the system time during a check cannot make its duration jump
    // or turn negative.
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Async-signal-safe: only write(2), retried on interruption and short writes.
bool writeAll (int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        const auto written = ::write (fd, data, length);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        // After a short write the rest is sent: if 60 of 100 bytes were taken, the next call
        // offers the remaining 40.
        data += written;
        length -= (size_t) written;
    }

    return true;
}

bool isValidDescriptor (int fd)
{
    // F_GETFD only reads the descriptor's flags, so it tests whether the descriptor is open
    // without disturbing it.
    return ::fcntl (fd, F_GETFD) != -1;
}

void writeToConsole (const char* data, size_t length)
{
    // A process may run with its standard output closed, so each descriptor is tested before use
    // and stderr stands in for stdout.
    if (isValidDescriptor (STDOUT_FILENO))
        writeAll (STDOUT_FILENO, data, length);
    else if (isValidDescriptor (STDERR_FILENO))
        writeAll (STDERR_FILENO, data, length);
    else
    {
        std::fwrite (data, 1, length, stdout);
        std::fflush (stdout);
    }
}

// Copies text cut to capacity - 1 bytes (never inside a UTF-8 sequence) and NUL-terminates it.
size_t copyCut (char* destination, size_t capacity, const std::string& text)
{
    // The capacity must be at least 1, or the subtraction would wrap round to a huge size.
    auto length = std::min (text.size(), capacity - 1);

    // text[length] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so it moves back. With capacity 4 and the four bytes of "abé", length starts at
    // 3, finds the second byte of é there and drops to 2, which leaves "ab".
    if (length < text.size())
        while (length > 0 && (((unsigned char) text[length]) & 0xc0) == 0x80)
            --length;

    std::memcpy (destination, text.data(), length);
    destination[length] = '\0';
    return length;
}

void clearThreadCrashContext()
{
    // Cleared first, so that a signal arriving between these lines finds the context inactive and
    // not half emptied.
    threadCrashContext.active = false;
    threadCrashContext.crashLineLength = 0;
    threadCrashContext.crashLine[0] = '\0';
    threadCrashContext.crashReportLength = 0;
    threadCrashContext.crashReport[0] = '\0';
}

// Length of the valid UTF-8 sequence at text[index], or 0 when the byte there does not start one.
size_t validUtf8SequenceLength (const std::string& text, size_t index)
{
    const auto byte = [&] (size_t offset) { return (unsigned char) text[index + offset]; };
    const auto remaining = text.size() - index;
    const auto lead = byte (0);

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    // The limits for the second byte. They are narrowed below for the four lead bytes where the
    // full range would admit invalid code points.
    unsigned char secondLow = 0x80, secondHigh = 0xbf;

    // The leads c0 and c1 are left out because they could only spell ASCII characters in an
    // overlong form.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead == 0xe0)
    {
        length = 3;
        // A smaller second byte would be an overlong form: e0 80 80 would spell U+0000, which fits
        // in one byte.
        secondLow = 0xa0;
    }
    else if (lead >= 0xe1 && lead <= 0xec)
        length = 3;
    else if (lead == 0xed)
    {
        length = 3;
        secondHigh = 0x9f;
    } // no UTF-16 surrogates
    else if (lead >= 0xee && lead <= 0xef)
        length = 3;
    else if (lead == 0xf0)
    {
        length = 4;
        // Below 0x90 the code point would be under U+10000 and fit in three bytes.
        secondLow = 0x90;
    }
    else if (lead >= 0xf1 && lead <= 0xf3)
        length = 4;
    else if (lead == 0xf4)
    {
        length = 4;
        secondHigh = 0x8f;
    } // nothing above U+10FFFF
    else
        return 0;

    // The length test must come first, since it keeps byte (1) and the loop below from reading
    // past the end of a cut sequence.
    if (remaining < length || byte (1) < secondLow || byte (1) > secondHigh)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((byte (i) & 0xc0) != 0x80)
            return 0;

    return length;
}

const char replacementCharacter[] = "\xef\xbf\xbd";

// An exception's text may hold any bytes; a juce::String must hold valid UTF-8.
juce::String textFromBytes (const char* bytes)
{
    const std::string text (bytes != nullptr ? bytes : "");
    std::string valid;
    valid.reserve (text.size());

    // Each bad byte becomes one replacement character, and scanning resumes at the next byte. A
    // three-byte character cut after two bytes therefore gives two replacements, and the valid
    // text that follows is kept.
    for (size_t i = 0; i < text.size();)
    {
        if (const auto length = validUtf8SequenceLength (text, i))
        {
            valid.append (text, i, length);
            i += length;
        }
        else
        {
            valid += replacementCharacter;
            ++i;
        }
    }

    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

std::string toUtf8 (const juce::String& text)
{
    return text.toStdString();
}

std::string formatSeconds (int64_t milliseconds)
{
    char buffer[64];
    // 1234 milliseconds become "1.234", and 5 become "0.005".
    std::snprintf (buffer, sizeof (buffer), "%.3f", (double) milliseconds / 1000.0);
    return buffer;
}

// The time is the sum of the single durations. With several workers it can therefore exceed the
// time the run really took.
struct Totals
{
    int tests = 0;
    int failures = 0;
    int64_t milliseconds = 0;

    void add (const PluginTests::Result& result)
    {
        ++tests;
        failures += result.passed ? 0 : 1;
        milliseconds += result.elapsedMilliseconds;
    }
};

Totals totalsOf (const PluginTests::Results& results)
{
    Totals totals;

    for (const auto& entry : results)
        for (const auto& item : entry.second)
            totals.add (item.second);

    return totals;
}

std::string makeLabel (const juce::String& category, const juce::String& name)
{
    return toUtf8 (category) + " :: " + toUtf8 (name);
}

// FNV-1a over the four bytes of the kernel's thread id, least significant first.
std::string makeThreadTag()
{
    // The tag belongs to the calling thread. runJob calls testStarted and testFinished on the same
    // thread, so a check's START line and its PASS or FAIL line carry the same tag.
    const auto threadId = (uint32_t)::gettid();
    uint64_t hash = 0xcbf29ce484222325ull;

    for (int i = 0; i < 4; ++i)
    {
        hash ^= (threadId >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }

    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "[thread=0x%llx]", (unsigned long long) hash);
    return buffer;
}

std::string productText()
{
    return toUtf8 (getProductNameAndVersion());
}

// Builds a complete report holding one failed check, in the same layout as buildReportDocument.
// testStarted prepares it in advance because the signal handler must not allocate; a change to one
// layout belongs in the other too.
std::string makeCrashReport (const juce::String& category, const juce::String& name)
{
    const auto product = escapeXml (productText());
    const auto suite = escapeXml (productText() + " :: " + toUtf8 (category));

    std::string report;
    report += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    report += "<testsuites id=\"" + product + "\" name=\"" + product + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n";
    report += "  <testsuite id=\"0\" name=\"" + suite + "\" tests=\"1\" failures=\"1\" time=\"0.000\">\n";
    report += "    <testcase id=\"0\" classname=\"" + suite + "\" name=\"" + escapeXml (toUtf8 (name)) + "\" time=\"0.000\">\n";
    report += "      <failure message=\"Crash\" type=\"CRASH\">" + escapeXml ("Crash while running " + makeLabel (category, name)) + "</failure>\n";
    report += "    </testcase>\n";
    report += "  </testsuite>\n";
    report += "</testsuites>\n";
    return report;
}

//==============================================================================
// The crash path: fixed buffers, raw file calls, no allocation and no locks.

void appendToLogOrConsole (const PluginTests::CrashState& state, const char* line, size_t length)
{
    if (state.logPath[0] != '\0')
    {
        // O_APPEND adds the line after those writeLogLine has already written. If the path is
        // empty or cannot be opened, the line goes to the console instead.
        const int fd = ::open (state.logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            writeAll (fd, line, length);
            ::fsync (fd);
            ::close (fd);
            return;
        }
    }

    writeToConsole (line, length);
}

void writeCrashRecord (const PluginTests::CrashState& state)
{
    const auto& context = threadCrashContext;
    // The context is thread-local, so this names the check running on the thread that received the
    // signal. Outside a check, the fixed unattributed line is written.
    const bool attributed = context.active && context.crashLineLength > 0;

    if (attributed)
        appendToLogOrConsole (state, context.crashLine, context.crashLineLength);
    else
        appendToLogOrConsole (state, unattributedCrashLine, sizeof (unattributedCrashLine) - 1);

    // The report is replaced only when a check was active. A crash after runJob has cleared the
    // context, for instance during the final report, leaves the file as it is.
    if (context.active && context.crashReportLength > 0 && state.junitPath[0] != '\0')
    {
        const int fd = ::open (state.junitPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            writeAll (fd, context.crashReport, context.crashReportLength);
            ::fsync (fd);
            ::close (fd);
        }
    }
}

void fatalSignalHandler (int signalNumber);

bool isThisHandler (const struct sigaction& action)
{
    // sa_handler and sa_sigaction may share storage, so the flag has to be checked before
    // sa_handler is compared.
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == fatalSignalHandler;
}

void fatalSignalHandler (int signalNumber)
{
    // Restored at the end, because the calls below may change errno under the interrupted code.
    const int savedErrno = errno;
    auto* state = processCrashState.load();

    if (state != nullptr)
    {
        int expected = 0;

        // Several threads may crash at the same time. The one that changes 0 to 1 writes the
        // record, and the others take the waiting branch.
        if (state->crashReported.compare_exchange_strong (expected, 1))
        {
            writeCrashRecord (*state);
            state->crashWritten.store (1);
        }
        else
        {
            // Only the first crash writes; give it time to finish before this thread ends the process.
            for (int i = 0; i < 500 && state->crashWritten.load() == 0; ++i)
            {
                // 500 pauses of 10 milliseconds limit the wait to about five seconds, so a writer
                // that hangs cannot keep the process alive for good.
                timespec pause { 0, 10 * 1000 * 1000 };
                ::nanosleep (&pause, nullptr);
            }
        }
    }

    // Hand the signal on to whatever handled it before, or to the default action, which ends the
    // process by this signal once the handler returns.
    struct sigaction next
    {
    };
    next.sa_handler = SIG_DFL;
    sigemptyset (&next.sa_mask);

    if (state != nullptr)
        for (int i = 0; i < PluginTests::CrashState::numFatalSignals; ++i)
            if (fatalSignals[i] == signalNumber)
            {
                const auto& previous = state->previousActions[i];
                // An earlier SIG_IGN does not count as a handler, so the default action is kept
                // and the process still ends.
                const bool previousIsHandler = (previous.sa_flags & SA_SIGINFO) != 0
                                               || (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);

                // When a second runner installs its handlers, the previous action it records can
                // be this very function. Handing the signal on to it would loop instead of ending
                // the process.
                if (previousIsHandler && ! isThisHandler (previous))
                    next = previous;
            }

    ::sigaction (signalNumber, &next, nullptr);
    ::raise (signalNumber);
    errno = savedErrno;
}
} // namespace

//==============================================================================
std::string escapeXml (const std::string& text)
{
    std::string escaped;
    escaped.reserve (text.size());

    // The loop has no increment of its own: each branch moves i by the bytes it used. The continue
    // statements inside the switch belong to this loop.
    for (size_t i = 0; i < text.size();)
    {
        const auto byte = (unsigned char) text[i];

        switch (byte)
        {
            case '"':
                escaped += "&quot;";
                ++i;
                continue;
            case '&':
                escaped += "&amp;";
                ++i;
                continue;
            case '\'':
                escaped += "&apos;";
                ++i;
                continue;
            case '<':
                escaped += "&lt;";
                ++i;
                continue;
            case '>':
                escaped += "&gt;";
                ++i;
                continue;
            default: break;
        }

        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
        {
            // XML 1.0 cannot hold these even as character references.
            char buffer[8];
            // Writes the byte as visible text: the byte 0x01 becomes the four characters \x01.
            std::snprintf (buffer, sizeof (buffer), "\\x%02x", (unsigned) byte);
            escaped += buffer;
            ++i;
            continue;
        }

        const auto length = validUtf8SequenceLength (text, i);
        // Matches U+FFFE and U+FFFF, which are valid UTF-8 but not allowed in XML 1.0.
        const bool nonCharacter = length == 3 && byte == 0xef && (unsigned char) text[i + 1] == 0xbf
                                  && (unsigned char) text[i + 2] >= 0xbe;

        if (length == 0 || nonCharacter)
        {
            escaped += replacementCharacter;
            // A forbidden character is skipped whole, 3 bytes for one replacement, while an
            // invalid byte has length 0 and is skipped alone.
            i += std::max<size_t> (length, 1);
            continue;
        }

        escaped.append (text, i, length);
        i += length;
    }

    return escaped;
}

// A failed expectation leaves the check's body as an exception, which runJob catches and records
// as the failure message. Nothing after it in the body runs.
void expectTrue (bool condition, const juce::String& message)
{
    if (! condition)
        throw std::runtime_error (message.toStdString());
}

//==============================================================================
int PluginTests::getDefaultThreadCount()
{
    const int physicalCores = juce::SystemStats::getNumPhysicalCpus();
    // Half the physical cores, rounded down, but at least one: 8 cores give 4 threads, 3 give 1,
    // and a reported 0 gives 1.
    return physicalCores < 2 ? 1 : physicalCores / 2;
}

PluginTests::PluginTests (const juce::ArgumentList& arguments)
{
    nameFilter = arguments.getValueForOption ("--test-substr");

    // A count that is missing, zero or negative would leave the pool without workers (the run never
    // completes) or make it refuse to start, so such values fall back to the default.
    threadCount = getDefaultThreadCount();

    if (arguments.containsOption ("--test-thread-count"))
    {
        const auto value = arguments.getValueForOption ("--test-thread-count");
        // Text without a leading number parses as 0, and a value beyond long long saturates above
        // INT_MAX. Both fail the range test below and keep the default, while "8x" counts as 8.
        const auto parsed = std::strtoll (value.toRawUTF8(), nullptr, 10);

        if (parsed > 0 && parsed <= INT_MAX)
            threadCount = (int) parsed;
    }

    autoClose = arguments.containsOption ("--test-auto-close");
    junitPath = arguments.getValueForOption ("--test-junit-path");

    if (junitPath.isNotEmpty())
        logPath = junitPath + ".log";

    crashState = std::make_unique<CrashState>(); // value-initialised, so every field starts zeroed
    copyCut (crashState->junitPath, sizeof (crashState->junitPath), toUtf8 (junitPath));
    copyCut (crashState->logPath, sizeof (crashState->logPath), toUtf8 (logPath));
    // Published only after both paths are copied, so the handler never sees a half-filled state.
    // The paths are held as plain character arrays because the handler must not touch
    // juce::String.
    processCrashState.store (crashState.get());

    workerPool = std::make_unique<boost::asio::thread_pool> ((size_t) threadCount);

    clearThreadCrashContext();

    // Empties the log once at the start, since writeLogLine only ever appends.
    if (logPath.isNotEmpty())
        if (auto* file = std::fopen (logPath.toRawUTF8(), "wb"))
            std::fclose (file);

    // A report left by an earlier run must not pass for this run's result if this run crashes
    // before it writes one.
    if (junitPath.isNotEmpty())
        std::remove (junitPath.toRawUTF8());

    installCrashHandlers();
}

PluginTests::~PluginTests()
{
    waitForQueuedTests();
    workerPool.reset();

    // The exchange clears the pointer only if it still refers to this runner's state, so a runner
    // created later keeps its own. It comes before crashState is freed, which happens after this
    // body.
    auto* own = crashState.get();
    processCrashState.compare_exchange_strong (own, nullptr);
}

void PluginTests::waitForQueuedTests()
{
    // Must be set before the join: a worker waiting in requestAutoClose for the message thread
    // gives up when it sees the flag. Without it, a message thread joining here and that worker
    // could wait for each other.
    closing.store (true);

    if (workerPool != nullptr)
        workerPool->join();
}

void PluginTests::installCrashHandlers()
{
    int expected = 0;

    // A second installation would record this handler as its own previous action and lose the real
    // one.
    if (! crashState->filterInstalled.compare_exchange_strong (expected, 1))
        return;

    for (int i = 0; i < CrashState::numFatalSignals; ++i)
    {
        struct sigaction action
        {
        };
        action.sa_handler = fatalSignalHandler;
        // Runs the handler on the thread's alternate stack if it has one, which is what allows a
        // stack overflow to be reported. SA_SIGINFO is not set, and isThisHandler relies on that.
        action.sa_flags = SA_ONSTACK;
        sigemptyset (&action.sa_mask);

        // While one fatal signal is reported, the others wait, so the handler never re-enters itself.
        for (const auto other : fatalSignals)
            sigaddset (&action.sa_mask, other);

        ::sigaction (fatalSignals[i], &action, &crashState->previousActions[i]);
    }
}

//==============================================================================
int PluginTests::testQueued (juce::String, juce::String)
{
    // The base runner has no rows to number, so its checks all share the id -1.
    return -1;
}

void PluginTests::testStarted (const juce::String& category, const juce::String& name, int)
{
    const auto tag = makeThreadTag();
    const auto label = makeLabel (category, name);

    writeLogLine (juce::String::fromUTF8 (("TEST START   " + tag + " " + label + "\n").c_str()));

    const auto crashLine = "TEST CRASH   " + tag + " " + label + "\n";
    // Without a report path the text stays empty, its stored length becomes 0, and
    // writeCrashRecord then skips the report.
    const auto crashReport = junitPath.isNotEmpty() ? makeCrashReport (category, name) : std::string();

    // Alternate stacks belong to single threads, so this has to run on the thread that will
    // execute the check.
    alternateSignalStack.ensureInstalled();

    // The signal handler may read the context at any moment: fill it while it is inactive.
    threadCrashContext.active = false;
    threadCrashContext.crashLineLength = copyCut (threadCrashContext.crashLine, sizeof (threadCrashContext.crashLine), crashLine);
    threadCrashContext.crashReportLength = copyCut (threadCrashContext.crashReport, sizeof (threadCrashContext.crashReport), crashReport);
    // Keeps the compiler from moving the activation ahead of the copies, which a signal on this
    // thread could otherwise observe.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    threadCrashContext.active = true;
}

void PluginTests::testFinished (const juce::String& category, const juce::String& name, int,
                                bool passed, int64_t elapsedMilliseconds, const juce::String& message)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Results are keyed by category and then name. A second check with the same pair overwrites
    // the first and is counted once in the totals.
    auto& result = results[toUtf8 (category)][toUtf8 (name)];
    result.passed = passed;
    result.elapsedMilliseconds = elapsedMilliseconds;
    result.message = message;

    // The padding puts the thread tag in the same column as in the START and CRASH lines.
    const auto line = std::string ("TEST ") + (passed ? "PASS    " : "FAIL    ") + makeThreadTag() + " "
                      + makeLabel (category, name) + " (" + formatSeconds (elapsedMilliseconds) + "s)\n";
    writeLogLine (juce::String::fromUTF8 (line.c_str()));
}

std::string PluginTests::buildReportDocument() const
{
    const auto product = escapeXml (productText());
    // Reads results without locking, so the caller must hold lock; allTestsFinished is reached
    // only with it held.
    const auto total = totalsOf (results);

    std::string document;
    document += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    document += "<testsuites id=\"" + product + "\" name=\"" + product + "\" tests=\"" + std::to_string (total.tests)
                + "\" failures=\"" + std::to_string (total.failures) + "\" time=\"" + formatSeconds (total.milliseconds) + "\">\n";

    // Case ids run on across suites: with two cases in the first suite and one in the second, they
    // are 0, 1 and 2.
    int suiteId = 0, caseId = 0;

    for (const auto& [category, cases] : results)
    {
        const auto suite = escapeXml (productText() + " :: " + category);
        Totals suiteTotal;

        for (const auto& entry : cases)
            suiteTotal.add (entry.second);

        document += "  <testsuite id=\"" + std::to_string (suiteId++) + "\" name=\"" + suite + "\" tests=\""
                    + std::to_string (suiteTotal.tests) + "\" failures=\"" + std::to_string (suiteTotal.failures)
                    + "\" time=\"" + formatSeconds (suiteTotal.milliseconds) + "\">\n";

        for (const auto& [name, result] : cases)
        {
            document += "    <testcase id=\"" + std::to_string (caseId++) + "\" classname=\"" + suite + "\" name=\""
                        + escapeXml (name) + "\" time=\"" + formatSeconds (result.elapsedMilliseconds) + "\">\n";

            if (! result.passed)
                document += "      <failure message=\"Test Failed\" type=\"ERROR\">" + escapeXml (toUtf8 (result.message)) + "</failure>\n";

            document += "    </testcase>\n";
        }

        document += "  </testsuite>\n";
    }

    document += "</testsuites>\n";
    return document;
}

// Called with lock held, from finishJob or setTestsQueued. It runs each time pending becomes empty
// once all checks are declared queued, so a check queued afterwards makes it write the whole
// report again.
void PluginTests::allTestsFinished()
{
    const auto total = totalsOf (results);
    const auto document = buildReportDocument();
    bool written = false;

    if (junitPath.isNotEmpty())
    {
        if (auto* file = std::fopen (junitPath.toRawUTF8(), "wb"))
        {
            // Output is buffered, so a full disk may show only when flushing or closing. All three
            // results have to be good before the report counts as written.
            const bool good = std::fwrite (document.data(), 1, document.size(), file) == document.size()
                              && std::fflush (file) == 0;
            // fclose stands on the left of the && so that the file is closed even after a failed
            // write.
            written = (std::fclose (file) == 0) && good;
        }

        if (written)
            writeLogLine ("TEST JUNIT   " + junitPath + "\n");
        else
            std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s\n", junitPath.toRawUTF8());
    }

    // The report also goes to standard output when no path was given, so the results are not lost.
    if (! written)
    {
        std::fwrite (document.data(), 1, document.size(), stdout);
        std::fflush (stdout);
    }

    const auto summary = "TEST SUMMARY tests=" + std::to_string (total.tests) + " failures=" + std::to_string (total.failures)
                         + " time=" + formatSeconds (total.milliseconds) + "s\n";
    writeLogLine (juce::String::fromUTF8 (summary.c_str()));

    exitCode.store (total.failures > 0 ? 1 : 0);

    // Passes the result on to the application, where there is one, so that the process's exit code
    // shows whether a check failed.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (exitCode.load());
}

void PluginTests::writeLogLine (const juce::String& line)
{
    // Keeps lines from different workers whole. Callers may already hold lock, so nothing in here
    // may take it.
    const std::lock_guard<std::mutex> guard (crashState->logLock);
    const auto* bytes = line.toRawUTF8();
    const auto length = std::strlen (bytes);

    if (logPath.isNotEmpty())
    {
        // Opened and closed for each line, so that every finished line has left the process's
        // buffers before a later crash.
        if (auto* file = std::fopen (logPath.toRawUTF8(), "ab"))
        {
            std::fwrite (bytes, 1, length, file);
            std::fflush (file);
            std::fclose (file);
            return;
        }
    }

    writeToConsole (bytes, length);
}

//==============================================================================
void PluginTests::queueTest (const juce::String& category, const juce::String& name,
                             std::function<void()> body, bool runNow)
{
    // The filter is case-sensitive and is not applied to checks run at once. A filtered check gets
    // no id and no row and appears in no total.
    if (! runNow && nameFilter.isNotEmpty() && ! name.contains (nameFilter))
        return;

    const int id = testQueued (category, name);

    std::unique_lock<std::mutex> guard (lock);
    // The id must be pending before the job can finish. If a quick worker reached finishJob first,
    // it would find nothing to erase, and the id added later would keep the report from being
    // written.
    pending.insert (id);

    if (! runNow)
    {
        // The strings and the body are captured by value, since the caller's arguments may be gone
        // when the job runs. The captured this stays valid because the pool is joined before the
        // runner is destroyed.
        boost::asio::post (*workerPool, [this, category, name, id, body = std::move (body)] {
            runJob (category, name, id, body);
        });
        return;
    }

    // The job runs on this thread and takes lock itself in testFinished and finishJob, so holding
    // it here would deadlock.
    guard.unlock();
    runJob (category, name, id, body);
}

void PluginTests::queueTest (const juce::String& category, const juce::String& name, void (*function) (int), int count)
{
    queueTest (
        category, name, [function, count] { function (count); }, false);
}

void PluginTests::runJob (const juce::String& category, const juce::String& name, int id, const std::function<void()>& body)
{
    testStarted (category, name, id);

    // The clock starts after testStarted and is read before testFinished is entered, so the
    // runner's own logging does not count as test time.
    const auto t0 = monotonicMilliseconds();
    bool passed = true;
    juce::String message;

    try
    {
        body();
    }
    catch (const std::exception& failure)
    {
        passed = false;
        message = textFromBytes (failure.what());
    }

    testFinished (category, name, id, passed, monotonicMilliseconds() - t0, message);
    // Cleared before finishJob, which may write the final report. A crash there is then not blamed
    // on this check.
    clearThreadCrashContext();
    finishJob (id);
}

void PluginTests::finishJob (int id)
{
    bool stopLoop = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Erasing through the iterator removes a single entry, which matters where ids repeat, as
        // they do with the base class's -1.
        const auto found = pending.find (id);

        if (found != pending.end())
            pending.erase (found);

        // Workers can empty pending between two queueTest calls. Without the testsQueued condition
        // the report would then be written after only some of the checks.
        if (testsQueued && pending.empty())
        {
            allTestsFinished();
            stopLoop = autoClose;
        }
    }

    // Done after lock is released, because requestAutoClose may wait for the message thread, which
    // may itself need lock.
    if (stopLoop)
        requestAutoClose();
}

void PluginTests::setTestsQueued()
{
    bool stopLoop = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        testsQueued = true;

        // Covers the case where no finishJob is left to write the report: the filter rejected
        // everything, or the workers had already finished.
        if (pending.empty())
        {
            allTestsFinished();
            stopLoop = autoClose;
        }
    }

    if (stopLoop)
        requestAutoClose();
}

void PluginTests::requestAutoClose()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Without a message manager there is no dispatch loop to stop.
    if (messageManager == nullptr)
        return;

    const auto stopDispatchLoop = [] {
        if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
            if (! manager->hasStopMessageBeenSent())
                manager->stopDispatchLoop();
    };

    // Waiting here for a posted call would never end, because this is the thread that would have
    // to run it.
    if (messageManager->isThisTheMessageThread())
    {
        stopDispatchLoop();
        return;
    }

    // Shared by the worker and the posted call, since the worker may stop waiting and return
    // before that call runs and signals.
    auto done = std::make_shared<juce::WaitableEvent>();

    if (! juce::MessageManager::callAsync ([done, stopDispatchLoop] {
            stopDispatchLoop();
            done->signal();
        }))
        return;

    // The message thread may be joining this pool while the application shuts down; once the loop
    // has been asked to stop, or the runner is closing, there is nothing left to wait for.
    while (! done->wait (20))
        if (messageManager->hasStopMessageBeenSent() || closing.load())
            return;
}
