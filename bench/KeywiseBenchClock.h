#pragma once

// The processor time of this process, so that a figure shows what the core itself spent when other
// work on a busy machine stretched the wall time.

#include <sys/resource.h>

// User and system time of this process so far, in seconds.
inline double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}
