// Speed and quality of Mix generation on generated Libraries, on one core.
//
//   PlannerBench [tracks] [positions]   default 10000 tracks, 30 positions
//   PlannerBench tracks positions beams only the beam passes and the result, for profiling
//
// 1. A Mix of `positions` tracks from `tracks` analysed tracks (start and end keys spread over all
//    72 relation keys, BPMs 120 to 130, key evidence on every track, General Purpose, the request's
//    other defaults): the beam passes and the result alone (expansion budget 0, deadline 0 ms);
//    the run to 250,000 expansions (deadline 0 ms); the run at the request defaults (250,000
//    expansions, then 3,000 ms); the last two again with progress and cancel callbacks as the
//    window's generator gives them (the expansions in the 3,000 ms show what the callbacks cost).
// 2. On small generated pools (40 tracks, 8 positions) the beam passes' route against the proven
//    optimum: the gap of the weakest transition and of the total transition score, worst pool.
//
// The process pins itself to the first core it may use and says which.

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibrary.h"
#include "KeywiseBuiltInRelationRules.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Planner = KeywiseMixPlanner;

struct Timed
{
    Planner::Result result;
    double seconds = 0.0;
};

Timed timedRun (const Planner::Request& request)
{
    const auto start = Clock::now();
    Timed timed;
    timed.result = Planner::generate (request);
    timed.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return timed;
}

// FNV-1a over the tracklist's paths: two builds that plan alike print the same value.
uint64_t tracklistDigest (const Planner::Result& result)
{
    uint64_t hash = 1469598103934665603ull;

    for (const auto& slot : result.slots)
        for (auto c : slot.path.toStdString() + "\n")
            hash = (hash ^ (unsigned char) c) * 1099511628211ull;

    return hash;
}

void printRun (const char* label, const Timed& run)
{
    const auto& r = run.result;
    std::printf ("  %-44s %8.3f s  tracks %3d  weakest %7.1f  expansions %8llu  tracklist %016llx  %s%s%s\n", label, run.seconds,
                 (int) r.slots.size(), r.routeScore, (unsigned long long) r.expandedNodes, (unsigned long long) tracklistDigest (r),
                 r.isComplete() ? "complete" : "incomplete", r.provenOptimal ? ", proven optimal" : "",
                 r.searchBudgetReached ? ", budget reached" : "");

    if (r.error.isNotEmpty())
        std::printf ("    error: %s\n", r.error.toRawUTF8());
}

double totalScore (const Planner::Result& result)
{
    double total = 0.0;

    for (const auto& transition : result.transitions)
        total += transition.score;

    return total;
}

double gapPercent (double found, double optimum)
{
    return optimum > 0.0 ? std::max (0.0, (optimum - found) / optimum * 100.0) : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10000;
    const int positions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 30;
    const auto cpu = pinToFirstAllowedCore();

    std::printf ("Planner benchmark: %s build, pinned to CPU %d\n\n", benchBuildType(), cpu);

    const auto library = makeBenchLibrary (trackCount, 1, 120, 130);
    Planner::Request request (&library);
    request.targetTrackCount = positions;

    std::printf ("%d-track Mix from %d generated tracks (72 keys, 120-130 BPM, key evidence), General Purpose, beam width %d\n",
                 positions, trackCount, request.beamWidth);

    // A count above the Library stops after the pool is built, with "exceeds the available" tracks.
    auto poolOnly = request;
    poolOnly.targetTrackCount = trackCount + 1;
    auto pool = timedRun (poolOnly);

    auto beamsOnly = request;
    beamsOnly.expansionBudget = 0;
    beamsOnly.autoDeadlineMilliseconds = 0;
    // The fastest of three runs: the machine may be shared.
    auto beams = timedRun (beamsOnly);

    for (int repeat = 0; repeat < 2; ++repeat)
    {
        const auto again = timedRun (beamsOnly);
        beams.seconds = std::min (beams.seconds, again.seconds);
        pool.seconds = std::min (pool.seconds, timedRun (poolOnly).seconds);
    }

    printRun ("beam passes and result (budget 0, 0 ms), best of 3", beams);
    std::printf ("  %-44s %8.3f s\n", "  of which the candidate pool, best of 3", pool.seconds);

    if (argc > 3 && juce::String (argv[3]) == "beams")
        return 0;

    // Both runs take the same path up to the 250,000th expansion; the fastest of three of each.
    const auto budgetAndDefaults = [] (const Planner::Request& defaultsRequest) {
        auto toBudget = defaultsRequest;
        toBudget.autoDeadlineMilliseconds = 0;
        std::pair<Timed, Timed> runs { timedRun (toBudget), timedRun (defaultsRequest) };

        for (int repeat = 0; repeat < 2; ++repeat)
        {
            runs.first.seconds = std::min (runs.first.seconds, timedRun (toBudget).seconds);
            runs.second.seconds = std::min (runs.second.seconds, timedRun (defaultsRequest).seconds);
        }

        return runs;
    };

    const auto [budgetRun, defaults] = budgetAndDefaults (request);
    printRun ("to 250,000 expansions (0 ms after), best of 3", budgetRun);
    printRun ("request defaults (then 3,000 ms), best of 3", defaults);
    std::printf ("  defaults minus the run to 250,000 expansions: %.3f s (allowed 3.200 s)\n", defaults.seconds - budgetRun.seconds);

    // The window's generator asks for progress and a cancel check, and keeps the progress in an
    // atomic: the same runs with both, as the window makes them.
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> cancel { false };
    auto watched = request;
    watched.onProgress = [&progress] (double fraction) { progress = fraction; };
    watched.shouldCancel = [&cancel] { return cancel.load(); };
    const auto [watchedBudgetRun, watchedDefaults] = budgetAndDefaults (watched);
    printRun ("with progress: to 250,000 expansions, best of 3", watchedBudgetRun);
    printRun ("with progress: request defaults, best of 3", watchedDefaults);
    std::printf ("\n");

    const int pools = 20, smallTracks = 40, smallPositions = 8;
    double worstWeakest = 0.0, worstTotal = 0.0, slowestOptimal = 0.0;
    int optimalFound = 0, beamFound = 0;

    for (int seed = 0; seed < pools; ++seed)
    {
        const auto small = makeBenchLibrary (smallTracks, 100 + (uint32_t) seed, 128, 128);
        Planner::Request smallRequest (&small);
        smallRequest.targetTrackCount = smallPositions;

        auto fast = smallRequest;
        fast.expansionBudget = 0;
        fast.autoDeadlineMilliseconds = 0;
        const auto beam = timedRun (fast);

        auto exact = smallRequest;
        exact.searchMode = KeywiseSearchMode::optimal;
        const auto optimal = timedRun (exact);
        slowestOptimal = std::max (slowestOptimal, optimal.seconds);

        if (! optimal.result.isComplete() || ! optimal.result.provenOptimal)
            continue;

        ++optimalFound;

        if (! beam.result.isComplete())
        {
            worstWeakest = worstTotal = 100.0;
            continue;
        }

        ++beamFound;
        worstWeakest = std::max (worstWeakest, gapPercent (beam.result.routeScore, optimal.result.routeScore));
        worstTotal = std::max (worstTotal, gapPercent (totalScore (beam.result), totalScore (optimal.result)));
    }

    std::printf ("Beam passes against the proven optimum: %d pools of %d tracks (128 BPM), %d positions, General Purpose, beam width 256\n",
                 pools, smallTracks, smallPositions);
    std::printf ("  pools with a proven optimum %d, beam routes complete %d, slowest optimal run %.3f s\n", optimalFound, beamFound, slowestOptimal);
    std::printf ("  worst gap: weakest transition %.2f %%, total transition score %.2f %% (allowed 1 %%)\n", worstWeakest, worstTotal);
    return 0;
}
