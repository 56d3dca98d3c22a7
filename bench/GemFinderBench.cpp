// Speed of the Mix page's two single-position questions on a generated Library, on one core: the
// Gem Finder's candidates (limit 201) and the same-key alternatives of a position.
//
//   GemFinderBench [tracks]   default 10000
//
// The Library is that of the planner benchmark (72 keys, 120-130 BPM, eight-octave key evidence on
// every track); the Mix holds its first 30 tracks in open slots and both questions are asked of
// the first inner position whose track keeps its key, so that same-key alternatives exist. Each
// figure is the fastest and the median of 21 calls. Settings: the request's defaults (General
// Purpose, split-track keys, rounded-match, allowances 0), then allowances of 5 BPM from the Mix
// BPM and between tracks (every tempo of the Library fits), then the same in whole-track scope.
// Targets: the exact target of the key the position's track ends in, and the same root opened to
// one note (every mode of the root). The process pins itself to the first core it may use.

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibrary.h"
#include "KeywiseGemFinder.h"
#include "KeywiseTrackAlternatives.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;
using Planner = KeywiseMixPlanner;

struct Figure
{
    double fastest = 0.0, median = 0.0;
    size_t results = 0;
};

Figure timeCalls (const std::function<size_t()>& call)
{
    std::vector<double> seconds;
    size_t results = 0;

    for (int repeat = 0; repeat < 21; ++repeat)
    {
        const auto start = Clock::now();
        results = call();
        seconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    std::sort (seconds.begin(), seconds.end());
    return { seconds.front(), seconds[seconds.size() / 2], results };
}

void printFigure (const char* label, const Figure& figure)
{
    std::printf ("  %-52s %8.2f ms fastest %8.2f ms median  %5zu results\n", label, figure.fastest * 1000.0, figure.median * 1000.0,
                 figure.results);
}
} // namespace

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (31, std::atoi (argv[1])) : 10000;
    const auto cpu = pinToFirstAllowedCore();

    std::printf ("Gem Finder and alternatives benchmark: %s build, pinned to CPU %d\n", benchBuildType(), cpu);

    const auto library = makeBenchLibrary (trackCount, 1, 120, 130);
    // The first inner slot whose track keeps its key, so that same-key alternatives exist.
    int position = 1;

    while (position < 28 && ! library[(size_t) position].hasStableKey())
        ++position;

    Planner::Request request (&library);

    for (int i = 0; i < 30; ++i)
    {
        Planner::Slot slot;
        slot.path = library[(size_t) i].path;
        request.slots.push_back (slot);
    }

    std::printf ("%d generated tracks (72 keys, 120-130 BPM, key evidence), a Mix of 30 open slots, position %d\n\n",
                 trackCount, position);
    const auto& source = library[(size_t) position];
    const auto exact = KeywiseTarget::fromKey (source.getEndKey());
    auto oneNote = exact;

    while (oneNote.broaden())
    {
    }

    struct Setting
    {
        const char* name;
        int allowance;
        int scope;
    };

    const Setting settings[] {
        { "defaults", 0, KeywiseKeyMatchingScope::splitTrack },
        { "allowances 5 and 5", 5, KeywiseKeyMatchingScope::splitTrack },
        { "allowances 5 and 5, whole-track", 5, KeywiseKeyMatchingScope::wholeTrack },
    };

    for (const auto& setting : settings)
    {
        auto asked = request;
        asked.matchSettings.maximumBpmAdjustment = asked.matchSettings.maximumBpmDifference = setting.allowance;
        asked.matchSettings.keyMatchingScope = setting.scope;
        std::printf ("%s (source %s -> %s, %.2f BPM)\n", setting.name, source.startKey.toRawUTF8(), source.endKey.toRawUTF8(), source.bpm);

        printFigure ("findGemCandidates, exact target, limit 201",
                     timeCalls ([&] { return findGemCandidates (asked, position, exact, 201).size(); }));
        printFigure ("findGemCandidates, one-note target, limit 201",
                     timeCalls ([&] { return findGemCandidates (asked, position, oneNote, 201).size(); }));
        printFigure ("findTrackAlternatives", timeCalls ([&] { return findTrackAlternatives (asked, position).size(); }));
    }

    return 0;
}
