#pragma once

// Starts another program and lets it run on after the caller: never through a shell (JUCE's
// File::startAsProcess runs "/bin/sh -c" and escapes only spaces, so a path holding ";" or "$(...)"
// would run as shell code), in a session of its own so that the caller's terminal and process group
// signals do not reach it, with none of the caller's descriptors but the standard three (a plug-in
// must not hand its host's sockets and files to another program), and with default signal handling.
// Started programs are reaped without waiting, so a long-lived host keeps no zombie.

#include <juce_core/juce_core.h>

struct PluginDetachedProcess
{
    /** Starts arguments[0], an absolute path, with the whole list as its argument vector and this
        process's environment. True when the program was started (posix_spawn returned 0). */
    static bool start (const juce::StringArray& arguments);

    /** Collects every program started here that has ended, without waiting for the others. Called
        by start; an owner that starts programs now and then calls it from a loop of its own. */
    static void reapFinished();
};
