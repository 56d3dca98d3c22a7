// The Gems page with a large list: setGems with 10,000 Gems (grouping into rows, the count and
// re-selecting the selected pair by path keys) and the auto-size of the relationship column, which
// measures both lines of every row. Gems come in groups of one to seven destinations per source,
// as the store lists them. Prints figures only; it never fails by time.
//
//   GemsPageBench [gems] [rounds]     (defaults 10000 and 30)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLookAndFeel.h"
#include "KeywiseBenchStatistics.h"
#include "KeywiseGemTestHost.h"
#include "KeywiseGlobals.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
std::vector<KeywiseLibrary::SavedGem> makeGems (int count)
{
    std::vector<KeywiseLibrary::SavedGem> gems;
    gems.reserve ((size_t) count);
    int source = 0;

    while ((int) gems.size() < count)
    {
        const auto folder = "/music/crate " + juce::String (source / 40);
        const auto sourceName = "Artist " + juce::String (source) + " - Track " + juce::String (source) + " (Extended Mix).flac";

        for (int d = 0; d < 1 + source % 7 && (int) gems.size() < count; ++d)
        {
            auto gem = makeTestGem (folder, sourceName, "Artist " + juce::String (source + d + 1) + " - Destination " + juce::String (d) + ".flac",
                                    (source + d) % 6, 1700000000000 + (juce::int64) gems.size() * 60000);
            gem.transitionSummary = "Relative major, +1 semitone pitch shift, 124.0 BPM match";
            gems.push_back (std::move (gem));
        }

        ++source;
    }

    return gems;
}
} // namespace

int main (int argc, char** argv)
{
    const int gemCount = argc > 1 ? juce::jmax (10, std::atoi (argv[1])) : 10000;
    const int rounds = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 30;
    pinToOneCore();

    KeywiseBenchLookAndFeel lookAndFeel;
    KeywiseGlobals globals;
    KeywiseRecordingGemHost host (lookAndFeel.manager);
    KeywiseGemComponent page (host, globals);
    page.setBounds (0, 0, 1100, 560);

    const auto gems = makeGems (gemCount);
    page.setGems (gems, {});
    const auto selectedRow = (int) page.getRows().size() / 2 | 1;
    page.getTable().selectRow (selectedRow);
    page.getColumnAutoSizeWidth (KeywiseGemComponent::relationshipColumn); // warms the glyph caches

    std::vector<double> setTimes, autoSizeTimes;
    int width = 0;

    for (int i = 0; i < rounds; ++i)
    {
        auto copy = gems; // the editor's copy from the Library load, made outside the timing
        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        page.setGems (std::move (copy), {});
        const auto set = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        width = page.getColumnAutoSizeWidth (KeywiseGemComponent::relationshipColumn);
        const auto sized = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

        setTimes.push_back ((set - start) * 1.0e3);
        autoSizeTimes.push_back ((sized - set) * 1.0e3);
    }

    std::printf ("Gems page, %s build, one core of %u hardware threads, thread CPU time\n", benchBuildType(),
                 std::thread::hardware_concurrency());
    std::printf ("  %d rounds of %d Gems from %d sources (%d rows), the selected pair re-selected\n", rounds, gemCount,
                 (int) page.getRows().size() - gemCount, (int) page.getRows().size());
    std::printf ("  setGems:            mean %7.3f ms, median %7.3f ms, 99th percentile %7.3f ms (target 30 ms)\n", mean (setTimes),
                 percentile (setTimes, 0.5), percentile (setTimes, 0.99));
    std::printf ("  auto-size column 2: mean %7.3f ms, median %7.3f ms, 99th percentile %7.3f ms (target 200 ms)\n",
                 mean (autoSizeTimes), percentile (autoSizeTimes, 0.5), percentile (autoSizeTimes, 0.99));
    std::printf ("  selected row %d before and %d after; column 2 auto-size width %d px\n", selectedRow, page.getTable().getSelectedRow(), width);
    return 0;
}
