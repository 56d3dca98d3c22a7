// What the key guide spends on a Library: rebuilding its key tracks from every track of a refresh
// (setLibraryTracks), and the refresh after a card click (the cards, the list and the layout for
// the new key). The tracks' start and end keys are spread over the 24 Major and minor keys, so a
// key lists about one track in twelve. Prints figures only; it never fails by time.
//
//   KeyGuideBench [tracks]     (default 50000)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLookAndFeel.h"
#include "KeywiseBenchStatistics.h"
#include "KeywiseKeyCharacterComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
void print (const char* what, const std::vector<double>& values, const char* target)
{
    std::printf ("  %-26s mean %8.3f ms, median %8.3f ms, 99th percentile %8.3f ms, worst %8.3f ms (target %s)\n", what,
                 mean (values), percentile (values, 0.5), percentile (values, 0.99), *std::max_element (values.begin(), values.end()),
                 target);
}
} // namespace

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? juce::jmax (100, std::atoi (argv[1])) : 50000;
    pinToOneCore();

    KeywiseBenchLookAndFeel lookAndFeel;
    auto& manager = lookAndFeel.manager;

    KeywiseKeyCharacterComponent page (manager);
    manager.applyToComponent (1, &page);
    page.setBounds (0, 0, 1120, 532);

    std::vector<KeywiseTrackRecord> tracks ((size_t) trackCount);

    for (int i = 0; i < trackCount; ++i)
    {
        auto& track = tracks[(size_t) i];
        track.path = "/music/Crate " + juce::String (i / 500) + "/Track " + juce::String (i) + ".flac";
        track.fileName = juce::File (track.path).getFileName();
        track.startKey = Re3Key ((i * 7) % 12, i % 2).toShortText (true);
        track.endKey = Re3Key ((i * 5) % 12, (i / 3) % 2).toShortText (true);
        track.bpm = 118.0 + (double) (i % 20);
        track.durationSeconds = 180.0 + (double) (i % 200);
    }

    std::vector<double> setTimes, clickTimes;

    for (int round = 0; round < 21; ++round)
    {
        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        page.setLibraryTracks (tracks);
        const auto end = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

        if (round > 0) // the first round fills the allocator and the caches
            setTimes.push_back ((end - start) * 1.0e3);
    }

    for (int click = 0; click < 480; ++click)
    {
        const KeywiseModeRelation::State key ((click * 5) % 12, (click / 12) % 2);
        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        page.selectKey (key);
        const auto end = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

        if (click >= 24)
            clickTimes.push_back ((end - start) * 1.0e3);
    }

    std::printf ("Key guide, %s build, one core of %u hardware threads, thread CPU time\n", benchBuildType(),
                 std::thread::hardware_concurrency());
    std::printf ("  %d Library tracks, %zu listed under the last key; page 1120 x 532 px, Major/minor view\n", trackCount,
                 (size_t) page.getNumRows());
    print ("setLibraryTracks:", setTimes, "30 ms");
    print ("refresh after a card click:", clickTimes, "5 ms");
    return 0;
}
