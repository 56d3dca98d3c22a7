// Speed and peak memory of the Library view as the Library page drives it, on the generated Library.
//
//   LibraryViewBench [tracks] [--keep]

#include "KeywiseLibrary.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseScanQueue.h"
#include "KeywiseTest.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseBenchClock.h"
#include "KeywiseBenchLibraryStore.h"
#include "KeywiseBenchMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace
{
using namespace KeywiseBenchLibraryStore;

// Every track's audio file exists (empty), so that the availability probes find what a real
// Library's would.
bool createAudioFiles (const juce::File& root, int trackCount)
{
    for (int i = 0; i < trackCount; ++i)
    {
        // Tracks are spread over 997 artist folders by remainder: track 1000 becomes "Artist
        // 003/Track 001000.wav", as 1000 % 997 is 3.
        const juce::File file (root.getFullPathName() + "/Artist " + juce::String (i % 997).paddedLeft ('0', 3) + "/Track "
                               + juce::String (i).paddedLeft ('0', 6) + ".wav");

        // A file already there counts as done, so repeated calls are harmless. create() also makes
        // the missing parent folders, and the first failure ends the whole run.
        if (! file.existsAsFile() && file.create().failed())
            return false;
    }

    return true;
}

using Coordinator = KeywiseLibraryCoordinator;

// Takes results until one has the ready library (a full refresh) or the availability is complete,
// noting when the track list arrived; every result must belong to the generation.
struct RefreshTiming
{
    // Negative means not yet noted. waitForRefresh tests for it, so a real time must never be
    // negative.
    double listSeconds = -1.0;
    double finalSeconds = -1.0;
    size_t tracks = 0;
    size_t readyTracks = 0;
};

// Polls the coordinator on the calling thread and has no time limit: it returns only once a
// closing result arrives. It doesn't check which request a result came from, so callers must let
// one refresh end before they request the next.
RefreshTiming waitForRefresh (Coordinator& coordinator, Clock::time_point start, bool fullRefresh)
{
    RefreshTiming timing;

    for (;;)
    {
        for (auto& result : coordinator.takeCompletedRefreshes())
        {
            // Only the first track list sets the time and the count; a later list in the same
            // refresh leaves both alone.
            if (result.hasTracks && timing.listSeconds < 0.0)
            {
                timing.listSeconds = secondsSince (start);
                timing.tracks = result.tracks.size();
            }

            // A search may end with the track list itself, if that already carries complete
            // availability, or with a later availability update. A list whose availability is
            // incomplete is noted above and the wait goes on.
            const bool last = fullRefresh ? result.hasReadyLibraryAndGems
                                          : (result.hasTracks || result.isAvailabilityUpdate) && result.availabilityComplete;

            if (last)
            {
                timing.finalSeconds = secondsSince (start);
                timing.readyTracks = result.readyTracks.size();
                return timing;
            }
        }

        // The pause keeps the polling from occupying a core, at the price of noting a result about
        // 0.2 ms late or more.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

// The values are taken by copy, so sorting them leaves the caller's vector in keystroke order. No
// values give 0.
double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    // The index is cut to a whole number and held to the last value. With 10 values, 0.5 picks
    // index 5, 0.95 picks index 9, and 1.0 would be index 10 but is held to 9.
    return values[(size_t) std::min ((double) values.size() - 1.0, fraction * (double) values.size())];
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = parseArguments (argc, argv, "keywise-library-view-bench-");
    const int trackCount = arguments.trackCount;
    const bool keep = arguments.keep;
    const auto& folder = arguments.folder;
    const auto database = folder.getChildFile ("library.sqlite");
    const auto audio = folder.getChildFile ("audio");
    const bool reuse = keep && database.existsAsFile();

    if (! reuse)
    {
        // Leftovers must go before the folder is handed to the steps that fill it.
        folder.deleteRecursively();
        folder.createDirectory();
    }

    const auto analysis = detectTemplateTrack (folder);

    // On a reused Library neither step runs. Otherwise both get the same audio folder, and the
    // files are made only once the database is stored.
    if (! reuse && (! storeLibrary (database, analysis, trackCount, audio.getFullPathName()) || ! createAudioFiles (audio, trackCount)))
        return 1;

    std::printf ("load average at the start: %s\n", loadAverageText().c_str());

    for (int model : { 2, 0 })
    {
        KeywiseLibrary::QueryOptions options;
        options.databaseFile = database;
        options.keyModel = model;
        options.sortColumn = -1;
        const auto start = Clock::now();
        const auto cpu = cpuSeconds();
        const auto result = KeywiseLibrary::queryLibrary (options);
        std::printf ("queryLibrary model %d: %.2f s (cpu %.2f s) %d tracks\n", model, secondsSince (start), cpuSeconds() - cpu, result.count);
    }

    {
        KeywiseScanQueue::Options queueOptions;
        queueOptions.databaseFile = database;
        queueOptions.workerCount = 1;
        KeywiseScanQueue queue (queueOptions);
        // The coordinator holds a pointer to the queue, so it is declared second and therefore
        // destroyed first.
        Coordinator coordinator (&queue);

        Coordinator::RefreshRequest request;
        request.query.databaseFile = database;
        request.query.keyModel = 0;

        // The page opens: a full refresh under key model 0.
        request.fullRefresh = true;
        // The clock starts before the request, so the time requestRefresh itself takes is counted.
        auto start = Clock::now();
        auto cpu = cpuSeconds();
        coordinator.requestRefresh (request, true);
        const auto first = waitForRefresh (coordinator, start, true);
        std::printf ("first full refresh (key model 0): track list %.2f s, ready library %.2f s (cpu %.2f s); %zu tracks, %zu ready\n",
                     first.listSeconds, first.finalSeconds, cpuSeconds() - cpu, first.tracks, first.readyTracks);

        // Then searches typed one character at a time; each keystroke waits for its refresh to end.
        request.fullRefresh = false;
        // Every prefix is a search of its own, so "bpm:128" also sends unfinished filters such as
        // "bpm" and "bpm:1" among its 7 keystrokes.
        const char* const searches[] = { "warehouse", "sunrise 4242", "zzqx", "bpm:128", "bpm:120-124", "artist 12 bpm:100" };
        std::vector<double> all, complete;

        for (const auto* search : searches)
        {
            const juce::String text (search);
            std::vector<double> typed;
            size_t lastTracks = 0;

            for (int length = 1; length <= text.length(); ++length)
            {
                request.query.searchText = text.substring (0, length);
                start = Clock::now();
                coordinator.requestRefresh (request, true);
                const auto timing = waitForRefresh (coordinator, start, false);
                typed.push_back (timing.listSeconds * 1000.0);
                complete.push_back (timing.finalSeconds * 1000.0);
                // Overwritten at each keystroke, so the count left is that of the full text.
                lastTracks = timing.tracks;
            }

            all.insert (all.end(), typed.begin(), typed.end());
            std::printf ("  \"%s\": %zu keystrokes, median %.1f ms, worst %.1f ms, %zu tracks at the end\n", search, typed.size(),
                         percentile (typed, 0.5), percentile (typed, 1.0), lastTracks);
        }

        // The six searches make 60 keystrokes in one pool, so a long text weighs more than a short
        // one: 17 values against 4 for "zzqx".
        std::printf ("search keystrokes: %zu, p50 %.1f ms, p95 %.1f ms, worst %.1f ms (requestRefresh to track list)\n", all.size(),
                     percentile (all, 0.5), percentile (all, 0.95), percentile (all, 1.0));
        std::printf ("  the same keystrokes to their availability codes: p50 %.1f ms, p95 %.1f ms, worst %.1f ms\n",
                     percentile (complete, 0.5), percentile (complete, 0.95), percentile (complete, 1.0));
        std::printf ("  %d tracks, %u hardware threads, %s build\n", trackCount, std::thread::hardware_concurrency(),
#if defined(NDEBUG)
                     "optimised"
#else
                     "debug"
#endif
        );
    }
    // VmHWM is the process's high-water mark, so ending the block above doesn't lower it. It
    // includes generating the Library when this run did so, which makes a reused run's figure not
    // directly comparable.
    std::printf ("  peak resident memory %.1f MB; load average at the end: %s\n", (double) readStatusKilobytes ("VmHWM") / 1024.0,
                 loadAverageText().c_str());

    if (! keep)
        folder.deleteRecursively();

    return 0;
}
