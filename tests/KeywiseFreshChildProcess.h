#pragma once

// For the scope, gtest's death tests start their child as a fresh run of the test program for the
// one test ("threadsafe") instead of forking this process. A forked child inherits the display
// connection that windows of earlier tests opened here, but not the threads that served it, and dies
// of it ("XIO: fatal IO error"); a fresh one depends on nothing that ran before it.

#include <gtest/gtest.h>

#include <string>

struct KeywiseFreshChildProcess
{
    KeywiseFreshChildProcess() : previous (GTEST_FLAG_GET (death_test_style)) { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
    ~KeywiseFreshChildProcess() { GTEST_FLAG_SET (death_test_style, previous); }

    KeywiseFreshChildProcess (const KeywiseFreshChildProcess&) = delete;
    KeywiseFreshChildProcess& operator= (const KeywiseFreshChildProcess&) = delete;

    const std::string previous;
};
