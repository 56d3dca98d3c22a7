#pragma once

// The processor time of this process, so that a figure shows what the core itself spent when other
// work on a busy machine stretched the wall time; and how busy the machine was.

#include <sys/resource.h>

#include <fstream>
#include <string>

// User and system time of this process so far, in seconds.
inline double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
           + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}

// The machine's load average over 1, 5 and 15 minutes ("7.40 10.52 10.49"), the condition every
// wall-time figure of a shared machine is read against.
inline std::string loadAverageText()
{
    std::ifstream stream ("/proc/loadavg");
    std::string one, five, fifteen;
    stream >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
