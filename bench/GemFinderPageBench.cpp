// What the Gem Finder page itself adds to a target click beyond the host's search: taking over a
// list of 200 candidates (re-selecting the selected track by path key) and repainting the candidate
// list into an image, as the software renderer draws it; the whole page's repaint is shown beside. Two fixed lists in opposite orders
// alternate, so each new list moves the selected track to another row. Prints figures only; it
// never fails by time.
//
//   GemFinderPageBench [lists]     (default 2000)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLookAndFeel.h"
#include "KeywiseBenchStatistics.h"
#include "KeywiseExplorerTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
using State = KeywiseModeRelation::State;
using Candidate = KeywiseExplorerComponent::Candidate;

std::vector<Candidate> makeRows (bool reversed)
{
    std::vector<Candidate> rows;

    for (int i = 0; i < 200; ++i)
    {
        const int n = reversed ? 199 - i : i;
        Candidate row;
        row.key = State (3, n % 3 == 0 ? 0 : 3);
        row.reference = "/music/crate " + juce::String (n / 50) + "/Track " + juce::String (n) + " (Extended Mix).flac";
        row.fileName = "Track " + juce::String (n) + " (Extended Mix).flac";
        row.keyText = Re3Key (row.key).toDisplayText();
        row.bpmText = juce::String (120.0 + n % 9, 1) + " BPM";
        row.durationText = "6:" + juce::String (10 + n % 50);
        row.rating = n % 6;
        row.chromaFit = 0.4 + (n % 50) / 100.0;
        row.playable = true;
        row.exactKey = n % 3 == 0;
        rows.push_back (row);
    }

    return rows;
}
} // namespace

int main (int argc, char** argv)
{
    const int listCount = argc > 1 ? juce::jmax (10, std::atoi (argv[1])) : 2000;
    pinToOneCore();

    KeywiseBenchLookAndFeel lookAndFeel;
    auto& manager = lookAndFeel.manager;

    KeywiseQuietExplorerHost host (manager);
    host.mixTrackCount = 12;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    constexpr int width = 1100, height = 680;
    KeywiseExplorerComponent page (host, level);
    manager.applyToComponent (1, &page);
    page.setBounds (0, 0, width, height);

    KeywiseTrackRecord track;
    track.path = "/music/reference.flac";
    track.fileName = "reference.flac";
    page.setReferenceTrack (3, track, State (3, 0));

    const std::vector<Candidate> lists[] { makeRows (false), makeRows (true) };
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    // Warm the glyph caches, as a page that has drawn its first screen has.
    for (int i = 0; i < 20; ++i)
    {
        auto rows = lists[i % 2];
        page.setCandidates (std::move (rows), true);
        page.paintEntireComponent (g, false);
    }

    page.getCandidateList().selectRow (37);
    std::vector<double> setTimes, paintTimes, totals, pageTimes;
    auto& list = page.getCandidateList();
    juce::Image listImage (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    juce::Graphics listGraphics (listImage);

    for (int i = 0; i < listCount; ++i)
    {
        auto rows = lists[i % 2]; // the host's copy, made outside the timing
        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        page.setCandidates (std::move (rows), true);
        const auto set = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        list.paintEntireComponent (listGraphics, false);
        const auto painted = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        page.paintEntireComponent (g, false);
        const auto pagePainted = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

        pageTimes.push_back ((pagePainted - painted) * 1.0e3);
        setTimes.push_back ((set - start) * 1.0e3);
        paintTimes.push_back ((painted - set) * 1.0e3);
        totals.push_back ((painted - start) * 1.0e3);
    }

    std::printf ("Gem Finder page, %s build, one core of %u hardware threads, software renderer\n", benchBuildType(),
                 std::thread::hardware_concurrency());
    std::printf ("  %d lists of 200 candidates (two orders alternating, selection kept by path key), page %d x %d px, thread CPU time\n",
                 listCount, width, height);
    std::printf ("  setCandidates:          mean %6.3f ms, median %6.3f ms, 99th percentile %6.3f ms\n", mean (setTimes),
                 percentile (setTimes, 0.5), percentile (setTimes, 0.99));
    std::printf ("  list repaint:           mean %6.3f ms, median %6.3f ms, 99th percentile %6.3f ms\n", mean (paintTimes),
                 percentile (paintTimes, 0.5), percentile (paintTimes, 0.99));
    std::printf ("  setCandidates + list:   mean %6.3f ms, median %6.3f ms, 99th percentile %6.3f ms (target 5 ms)\n", mean (totals),
                 percentile (totals, 0.5), percentile (totals, 0.99));
    std::printf ("  whole page repaint:     mean %6.3f ms, median %6.3f ms, 99th percentile %6.3f ms\n", mean (pageTimes),
                 percentile (pageTimes, 0.5), percentile (pageTimes, 0.99));
    std::printf ("  selected row after the last list: %d\n", page.getCandidateList().getSelectedRow());
    return 0;
}
