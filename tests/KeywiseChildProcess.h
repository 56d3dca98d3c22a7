#pragma once

// Starts a program as a child process with an environment of the test's choosing (a display
// removed, a private data folder) and collects how it ended: exit code or signal, its standard
// output and error, and whether it had to be killed. The application is started through this to
// see what a user would see at a terminal.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

class KeywiseChildProcess
{
public:
    struct Result
    {
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
        bool hung = false;
        double seconds = 0.0;
        juce::String out, err;

        juce::String describe() const
        {
            if (hung)
                return "did not end and was killed";
            if (! exited)
                return "ended by signal " + juce::String (signal);
            return "exit code " + juce::String (exitCode) + ", stderr: " + err.quoted();
        }
    };

    // The environment is the test's own, with the names in `unset` removed and `set` applied.
    // A given descriptor reaches the child as its descriptor 3.
    KeywiseChildProcess (const juce::StringArray& commandLine,
                         const juce::StringPairArray& set,
                         const juce::StringArray& unset,
                         const juce::File& outputFolder,
                         int descriptorForChild = -1)
    {
        static std::atomic<int> counter { 0 };
        const auto stem = "child-" + juce::String (++counter);
        outFile = outputFolder.getChildFile (stem + ".out");
        errFile = outputFolder.getChildFile (stem + ".err");

        juce::StringArray environment;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const auto line = juce::String::fromUTF8 (*entry);
            const auto name = line.upToFirstOccurrenceOf ("=", false, false);

            if (! unset.contains (name) && ! set.containsKey (name))
                environment.add (line);
        }

        for (auto& name : set.getAllKeys())
            environment.add (name + "=" + set[name]);

        std::vector<std::string> argumentStorage, environmentStorage;

        for (auto& argument : commandLine)
            argumentStorage.push_back (argument.toStdString());
        for (auto& line : environment)
            environmentStorage.push_back (line.toStdString());

        std::vector<char*> argv, envp;

        for (auto& argument : argumentStorage)
            argv.push_back (argument.data());
        for (auto& line : environmentStorage)
            envp.push_back (line.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const auto outPath = outFile.getFullPathName().toStdString();
        const auto errPath = errFile.getFullPathName().toStdString();
        const auto parent = ::getpid();
        started = juce::Time::getMillisecondCounterHiRes();

        // fork and exec rather than posix_spawn: the child is to end with the test process, so a
        // test that crashes leaves no X server or application behind. Only async-signal-safe
        // calls between the two.
        pid = ::fork();

        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);

            if (::getppid() != parent)
                ::_exit (127);

            if (descriptorForChild >= 0)
                ::dup2 (descriptorForChild, 3);

            const int input = ::open ("/dev/null", O_RDONLY);
            const int output = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int error = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

            ::dup2 (input, 0);
            ::dup2 (output, 1);
            ::dup2 (error, 2);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
    }

    ~KeywiseChildProcess()
    {
        if (pid > 0 && ! reaped)
            wait (0);
    }

    bool isRunning() const noexcept { return pid > 0 && ! reaped; }

    // Whether the child has ended, without collecting it: wait still tells how it ended.
    bool hasEnded() const
    {
        if (! isRunning())
            return true;

        siginfo_t info {};
        return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    pid_t getProcessId() const noexcept { return pid; }

    // What the child wrote to its standard error so far, while it runs.
    juce::String readErrorOutput() const { return errFile.loadFileAsString(); }

    // Waits up to the limit, then kills the child; a limit of 0 kills a running child at once.
    Result wait (int limitMilliseconds)
    {
        Result result;

        if (pid <= 0)
        {
            result.err = "the program could not be started";
            return result;
        }

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;
        int status = 0;

        while (! reaped)
        {
            const auto ended = ::waitpid (pid, &status, WNOHANG);

            if (ended == pid || (ended < 0 && errno != EINTR))
            {
                reaped = true;
                break;
            }

            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            {
                result.hung = true;
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                reaped = true;
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        result.exited = ! result.hung && WIFEXITED (status);
        result.exitCode = result.exited ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        result.out = outFile.loadFileAsString();
        result.err = errFile.loadFileAsString();
        return result;
    }

    // SIGINT asks the application to end as a terminal's Ctrl+C would; SIGTERM ends a server.
    void sendSignal (int signalNumber) const
    {
        if (isRunning())
            ::kill (pid, signalNumber);
    }

    static juce::String getApplicationPath() { return KEYWISE_APP_PATH; }

private:
    pid_t pid = -1;
    bool reaped = false;
    double started = 0.0;
    juce::File outFile, errFile;

    JUCE_DECLARE_NON_COPYABLE (KeywiseChildProcess)
};
