// Throughput of the persistent scan queue: the queue, as the application runs it (no hooks), over a
// folder of audio files with 1, 2, 4 and 8 workers, each time into a fresh Library. It prints files
// per second, times real time, the speed-up over one worker and the time spent inside SQLite by the
// queue's own Library writes (every statement of every connection of the process, commits
// included, summed from SQLite's profile callback; the queue is the only user of the database
// here). bench/scan generates the folder and runs this with --queue. With --synchronous-normal
// every connection runs with "pragma synchronous = normal" (the Library keeps SQLite's default,
// full): a commit then waits for no flush to the disk, which shows how much of the write time the
// flushes are.
//
//   ScanQueueBench <folder> [seconds per track] [--synchronous-normal]

#include "KeywiseLibrary.h"
#include "KeywiseScanQueue.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseBenchAudio.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>

namespace
{
std::atomic<long long> sqliteNanoseconds { 0 };
bool synchronousNormal = false;

int profileStatement (unsigned int, void*, void*, void* elapsed)
{
    sqliteNanoseconds += (long long) *static_cast<sqlite3_int64*> (elapsed);
    return 0;
}

// Runs for every connection the process opens, the Library's own included.
int installProfiler (sqlite3* database, const char**, const sqlite3_api_routines*)
{
    sqlite3_trace_v2 (database, SQLITE_TRACE_PROFILE, &profileStatement, nullptr);

    if (synchronousNormal)
        sqlite3_exec (database, "pragma synchronous = normal", nullptr, nullptr, nullptr);

    return SQLITE_OK;
}

double loadAverage()
{
    std::ifstream stream ("/proc/loadavg");
    double load = 0.0;
    stream >> load;
    return load;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: ScanQueueBench <folder> [seconds per track]\n");
        return 1;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double trackSeconds = argc > 2 ? std::atof (argv[2]) : 30.0;
    synchronousNormal = argc > 3 && juce::String (argv[3]) == "--synchronous-normal";
    const auto files = folder.getNumberOfChildFiles (juce::File::findFiles, "*");
    sqlite3_auto_extension ((void (*)()) & installProfiler);

    const auto scratch = getUserTemporaryDirectory().getChildFile ("keywise-scan-queue-bench-" + juce::String (juce::Random().nextInt64() & 0xffffff));
    scratch.createDirectory();
    const auto database = scratch.getChildFile ("library.sqlite");

    std::printf ("  %d files of %.0f s; %u hardware threads, %s build%s\n", files, trackSeconds, std::thread::hardware_concurrency(),
                 benchBuildType(), synchronousNormal ? ", synchronous = normal" : "");
    double baseRate = 0.0;

    for (const int workers : { 1, 2, 4, 8 })
    {
        for (const auto* suffix : { "", "-wal", "-shm" })
            scratch.getChildFile (juce::String ("library.sqlite") + suffix).deleteFile();

        KeywiseScanQueue::Options options;
        options.databaseFile = database;
        options.workerCount = workers;
        sqliteNanoseconds = 0;

        const auto started = std::chrono::steady_clock::now();
        KeywiseScanQueue::Status status;
        {
            KeywiseScanQueue queue (std::move (options));
            queue.enqueue ({ folder.getFullPathName() }, {});
            queue.waitUntilIdle (std::numeric_limits<int32_t>::max());
            status = queue.getStatus();
        }
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        const auto sqliteSeconds = (double) sqliteNanoseconds.load() * 1.0e-9;

        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        int ok = 0;

        for (const auto& track : KeywiseLibrary::queryTracks (query).tracks)
            ok += track.status == "ok" ? 1 : 0;

        const auto rate = status.completed / wall;

        if (baseRate == 0.0)
            baseRate = rate;

        std::printf ("  %d worker(s): %7.2f s, %6.2f files/s, %6.1fx real time, speed-up %.2f; Library writes %.2f s (%.1f ms a file); "
                     "%d completed, %d failed, %d ok rows, load %.1f\n",
                     workers, wall, rate, status.completed * trackSeconds / wall, rate / baseRate, sqliteSeconds,
                     status.completed > 0 ? sqliteSeconds * 1000.0 / status.completed : 0.0, status.completed, status.failed, ok,
                     loadAverage());
        std::fflush (stdout);
    }

    scratch.deleteRecursively();
    return 0;
}
