/*
 * Starts a program with posix_spawn and remembers its pid, so that a later call can collect its
 * exit status. The pids sit in one list for the whole process, guarded by a mutex because several
 * threads may start programs. Each start first collects what has ended, then spawns, then adds the
 * new pid.
 */
#include "PluginDetachedProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// Only the processes started here: waiting for any child would steal the host's own.
struct StartedProcesses
{
    std::mutex mutex;
    std::vector<pid_t> running;
};

StartedProcesses& getStartedProcesses()
{
    static StartedProcesses processes;
    return processes;
}
}

bool PluginDetachedProcess::start (const juce::StringArray& arguments)
{
    reapFinished();

    // posix_spawn does not search PATH, so a bare name would be looked up in the current folder.
    if (arguments.isEmpty() || ! juce::File::isAbsolutePath (arguments[0]))
        return false;

    // Filled completely before any pointer is taken: a growing vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle.
    std::vector<std::string> storage;

    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& argument : storage)
        argv.push_back (argument.data());

    // The argument vector must end with a null pointer.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;

    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return false;
    }

    // The calling thread's blocked signals and the host's ignored ones would otherwise pass to
    // the program; it starts as if from a terminal.
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);

    pid_t child = 0;
    // The mask and the default set take effect only with their flags. The chain stops at the first
    // failure, so nothing is started with half of the setup.
    const bool prepared = posix_spawn_file_actions_addclosefrom_np (&actions, 3) == 0
                          && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
                          && posix_spawnattr_setsigmask (&attributes, &noSignals) == 0
                          && posix_spawnattr_setsigdefault (&attributes, &allSignals) == 0;
    const bool started = prepared && posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ) == 0;

    // Needed on success and failure alike; the child no longer depends on either object.
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (started)
    {
        auto& processes = getStartedProcesses();
        const std::lock_guard<std::mutex> lock (processes.mutex);
        processes.running.push_back (child);
    }

    return started;
}

void PluginDetachedProcess::reapFinished()
{
    auto& processes = getStartedProcesses();
    const std::lock_guard<std::mutex> lock (processes.mutex);

    // With pids 410 and 415 listed and only 410 ended, waitpid returns 410 for the first, which
    // leaves the list, and 0 for the second, which stays. A collected pid must not stay, because
    // the system may reuse its number for a child of the host.
    processes.running.erase (std::remove_if (processes.running.begin(), processes.running.end(), [] (pid_t child) {
                                 int status = 0;
                                 pid_t result = 0;

                                 do
                                     result = ::waitpid (child, &status, WNOHANG);
                                 while (result < 0 && errno == EINTR);

                                 // Gone also when someone else reaped it (a host that waits for every child).
                                 return result == child || (result < 0 && errno == ECHILD);
                             }),
                             processes.running.end());
}
