// What scrolling a track table costs per visible row in its Key column: one setKey of a two-key
// cell (a key change, "Bbm dorian -> Cm dorian" with its key codes) and one paint of it into an
// image, as the software renderer draws a row. Rows alternate between two key texts, so that each
// setKey lays out new links, as when a row is reused for another track. Prints figures only; it
// never fails by time.
//
//   KeyLinkCellBench [rows]     (default 20000)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLookAndFeel.h"
#include "KeywiseBenchStatistics.h"
#include "KeywiseKeyLinkComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using State = KeywiseModeRelation::State;

struct Row
{
    juce::String keyText, codeText;
    std::vector<State> keys;
};
} // namespace

int main (int argc, char** argv)
{
    const int rowCount = argc > 1 ? juce::jmax (100, std::atoi (argv[1])) : 20000;
    pinToOneCore();

    KeywiseBenchLookAndFeel lookAndFeel;
    auto& manager = lookAndFeel.manager;

    constexpr int width = 180, height = 40;
    KeywiseKeyLinkComponent cell (manager);
    manager.applyToComponent (1, &cell);
    cell.setBounds (0, 0, width, height);

    const auto arrow = " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " ";
    const Row rows[] {
        { "Bbm dorian" + arrow + "Cm dorian", "04D" + arrow + "06D", { { 1, 4 }, { 3, 4 } } },
        { "Gb Lydian" + arrow + "Eb Mixolydian", "03L" + arrow + "04M", { { 9, 2 }, { 6, 3 } } },
    };

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    std::vector<double> setKeyTimes, paintTimes;
    setKeyTimes.reserve ((size_t) rowCount);
    paintTimes.reserve ((size_t) rowCount);

    const auto setRow = [&cell] (const Row& row) {
        cell.setKey (
            row.keyText, row.codeText, std::nullopt, row.keys, [] {}, [] {}, [] (State, KeywiseKeyGuideView) {},
            KeywiseKeyGuideView::advancedModes, false);
    };

    // Warm the glyph caches, as a table that has drawn its first screen has.
    for (int i = 0; i < 200; ++i)
    {
        setRow (rows[i % 2]);
        cell.paintEntireComponent (g, false);
    }

    for (int i = 0; i < rowCount; ++i)
    {
        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        setRow (rows[i % 2]);
        const auto set = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        image.clear (image.getBounds());
        cell.paintEntireComponent (g, false);
        const auto painted = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

        setKeyTimes.push_back ((set - start) * 1.0e6);
        paintTimes.push_back ((painted - set) * 1.0e6);
    }

    std::vector<double> totals (setKeyTimes.size());

    for (size_t i = 0; i < totals.size(); ++i)
        totals[i] = setKeyTimes[i] + paintTimes[i];

    std::printf ("Key link cell, %s build, one core of %u hardware threads, software renderer\n", benchBuildType(),
                 std::thread::hardware_concurrency());
    std::printf ("  %d rows, a two-key cell of %d x %d px, two key texts alternating, thread CPU time\n", rowCount, width, height);
    std::printf ("  setKey:          mean %7.1f us, median %7.1f us, 99th percentile %7.1f us\n", mean (setKeyTimes),
                 percentile (setKeyTimes, 0.5), percentile (setKeyTimes, 0.99));
    std::printf ("  paint:           mean %7.1f us, median %7.1f us, 99th percentile %7.1f us\n", mean (paintTimes),
                 percentile (paintTimes, 0.5), percentile (paintTimes, 0.99));
    std::printf ("  setKey + paint:  mean %7.1f us, median %7.1f us, 99th percentile %7.1f us (target 200 us)\n", mean (totals),
                 percentile (totals, 0.5), percentile (totals, 0.99));
    return 0;
}
