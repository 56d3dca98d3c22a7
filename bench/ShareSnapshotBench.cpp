// What the share page pays per keystroke and the Mix map per frame: building the share snapshot
// of a 999-slot Mix over a 10,000-track Library, with its content hash and tracklist text; the
// share page's own reaction to a keystroke in its title field (the preview rebuilt through a
// Mix page that copies the document, as the real one does); and painting the trajectory of that
// snapshot at 720 x 452 with the software renderer: repaints, focus changes, and first paints of
// a snapshot with other keys (every shape made), with one track moved (most shapes kept), drawn
// alike (a retitled one) and in another palette. The process is not pinned to one core, as the
// view splits a frame's fills and new shapes over a few threads; processor times are those of all
// threads, so they show the work done where a busy machine stretches the wall time. Prints
// figures only; it never fails by time.
//
//   ShareSnapshotBench [repeats]     (default 20)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchClock.h"
#include "KeywiseBenchMemory.h"
#include "KeywiseMixShare.h"
#include "KeywiseMixSharePage.h"
#include "KeywiseMixTrajectoryComponent.h"
#include "KeywisePathKeys.h"
#include "KeywiseShareTestHost.h"
#include "KeywiseShareText.h"
#include "PluginParams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// The processor time of the last millisecondsOf, which a busy machine stretches less than the wall time.
double lastProcessorMilliseconds = 0.0;

double millisecondsOf (const std::function<void()>& work)
{
    const auto processorStart = processorSeconds();
    struct Stop
    {
        double start;
        ~Stop() { lastProcessorMilliseconds = (processorSeconds() - start) * 1000.0; }
    } stop { processorStart };

    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

KeywiseTrackRecord makeTrack (int index)
{
    KeywiseTrackRecord track;
    track.path = "/music/library/Artist " + juce::String (index % 700) + " - Title " + juce::String (index) + " (Club Mix).wav";
    track.fileName = track.path.fromLastOccurrenceOf ("/", false, false);
    const Re3Key start (index % 12, (int) supportedKeyModes[(size_t) (index / 12) % supportedKeyModes.size()]);
    const Re3Key end (index % 7 == 0 ? (index + 5) % 12 : start.root, start.mode);
    track.startKey = start.toShortText (true);
    track.endKey = end.toShortText (true);
    track.key = track.startKey;
    track.bpm = 118.0 + (double) (index % 17) * 0.5;
    track.durationSeconds = 300.0 + (double) (index % 120);

    auto& level = track.levelAnalysis;
    level.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    level.distributionLevelDb = -12.0 - (double) (index % 5);
    level.lowerPercentileLevelDb = level.distributionLevelDb - 5.0;
    level.upperPercentileLevelDb = level.distributionLevelDb + 4.0;
    level.integratedLufs = level.distributionLevelDb + 3.0;
    level.momentaryMeasurementCount = 100;
    return track;
}
} // namespace

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? juce::jmax (3, std::atoi (argv[1])) : 20;
    juce::ScopedJuceInitialiser_GUI gui;

    std::vector<KeywiseTrackRecord> library;
    std::map<juce::String, int> index;
    for (int i = 0; i < 10000; ++i)
    {
        library.push_back (makeTrack (i));
        index[pathKeyFor (library.back().getReference())] = i;
    }

    KeywiseMixDocument mix;
    mix.name = "Benchmark Mix";
    mix.sharing.title = "Public Benchmark Mix";
    mix.sharing.byline = "Bench DJ";
    for (int slot = 0; slot < 999; ++slot)
    {
        KeywiseMixPlanner::Slot s;
        s.path = library[(size_t) ((slot * 7919) % 10000)].getReference();
        mix.slots.push_back (s);
    }

    std::vector<double> buildTimes;
    KeywiseMixShare::Snapshot snapshot;
    juce::String hash;

    for (int r = 0; r < repeats; ++r)
    {
        buildTimes.push_back (millisecondsOf ([&] {
            auto built = KeywiseMixShare::buildSnapshot (mix, library, index, {});
            hash = shareSnapshotContentHash (built.snapshot);
            built.snapshot.tracklistText = shareTracklistText (built.snapshot, {});
            snapshot = std::move (built.snapshot);
        }));
    }

    PluginLookAndFeelManager manager;
    std::vector<double> keystrokeTimes;
    {
        KeywiseShareTestHost host (manager);
        host.document = mix;
        host.library = library;
        host.index = index;
        KeywiseMixSharePage page (host);
        page.setSize (1100, 720);
        page.refreshFromMix();
        auto& title = page.getTitleField();

        for (int r = 0; r < repeats; ++r)
        {
            title.setText ("Public Benchmark Mix " + juce::String (r), false);
            keystrokeTimes.push_back (millisecondsOf ([&] { title.onTextChange(); }));
        }
    }

    const auto residentBeforeView = readStatusKilobytes ("VmRSS");
    KeywiseMixTrajectoryComponent view (snapshot, manager);
    // Themed as the product window starts, so that a palette change reaches the view's colours.
    PluginParams params;
    params.resetToDefaults (true, true, true);
    manager.setPalette (params, false);
    manager.applyToComponent (1, &view);
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    std::map<const std::vector<double>*, std::vector<double>> processorTimes;
    const auto paintOnce = [&] (bool cached) {
        return millisecondsOf ([&] {
            juce::Graphics g (image);
            if (cached)
                view.paint (g);
            else
                view.paintUncached (g);
        });
    };

    const auto record = [&] (std::vector<double>& times, bool cached) {
        times.push_back (paintOnce (cached));
        processorTimes[&times].push_back (lastProcessorMilliseconds);
    };

    // The same Mix with every key a fifth on: no arc, marker or ring of one is drawn where the
    // other has one, so a frame of either after the other makes all its shapes afresh.
    auto otherKeys = snapshot;
    for (auto& track : otherKeys.tracks)
    {
        if (track.startKey.isValid())
            track.startKey.root = (track.startKey.root + 7) % 12;
        if (track.endKey.isValid())
            track.endKey.root = (track.endKey.root + 7) % 12;
    }

    // An edit: one track in the middle moves to another key, so that its arcs and the markers
    // around its old and new key points are made afresh.
    auto edited = snapshot;
    {
        auto& moved = edited.tracks[edited.tracks.size() / 2];
        moved.startKey.root = moved.endKey.root = (moved.startKey.root + 5) % 12;
    }

    // What the view keeps: its frames and the recorded fills of every shape of the layout.
    paintOnce (true);
    const auto residentWithView = readStatusKilobytes ("VmRSS");

    // A frame as the view paints it: the first after a new snapshot or palette draws everything, a
    // change of the focus track redraws around that track, an unchanged focus copies the last frame.
    std::vector<double> paintTimes, coldTimes, editTimes, sameKeyTimes, paletteTimes, focusTimes, directTimes, setTimes;
    for (int r = 0; r < repeats; ++r)
    {
        setTimes.push_back (millisecondsOf ([&] { view.setSnapshot (otherKeys); }));
        record (coldTimes, true);
        view.setSnapshot (snapshot);
        record (coldTimes, true);

        view.setSnapshot (edited);
        record (editTimes, true);
        view.setSnapshot (snapshot);
        record (editTimes, true);

        // What the share page does on a keystroke: a new snapshot of the same tracks.
        auto retitled = snapshot;
        retitled.title = "Public Benchmark Mix " + juce::String (r);
        view.setSnapshot (std::move (retitled));
        record (sameKeyTimes, true);

        manager.setPalette (params, r % 2 == 0);
        view.sendLookAndFeelChange();
        record (paletteTimes, true);

        view.selectTrack (1 + (r * 97) % 998);
        record (focusTimes, true);
        record (paintTimes, true);
        record (directTimes, false);
    }

    // Stepping through the Mix with Next, one focus change per frame.
    std::vector<double> stepTimes;
    view.setSnapshot (snapshot);
    paintOnce (true);
    for (int r = 0; r < 4 * repeats; ++r)
    {
        view.selectTrack (r + 1);
        record (stepTimes, true);
    }

    std::printf ("Share snapshot, %s build, %u hardware threads (not pinned), wall time, %d repeats, load %s\n", benchBuildType(),
                 std::thread::hardware_concurrency(), repeats, loadAverageText().c_str());
    std::printf ("  build + content hash + tracklist text, 999 slots over 10000 tracks: median %7.2f ms, worst %7.2f ms (target 50 ms)\n",
                 median (buildTimes), *std::max_element (buildTimes.begin(), buildTimes.end()));
    std::printf ("  share page keystroke (store the fields, rebuild the preview), 999 slots:      median %7.2f ms, worst %7.2f ms (target 50 ms)\n",
                 median (keystrokeTimes), *std::max_element (keystrokeTimes.begin(), keystrokeTimes.end()));
    const auto report = [&] (const char* what, const std::vector<double>& times) {
        const auto& processor = processorTimes[&times];
        std::printf ("  trajectory %-57s median %6.2f ms (processor %6.2f ms, best %6.2f ms), worst %6.2f ms (target 16 ms)\n", what,
                     median (times), median (processor), *std::min_element (processor.begin(), processor.end()),
                     *std::max_element (times.begin(), times.end()));
    };
    std::printf ("  trajectory of %d tracks at %d x %d, software renderer:\n", (int) snapshot.tracks.size(), view.getWidth(),
                 view.getHeight());
    report ("repaint, focus unchanged:", paintTimes);
    report ("repaint after a change of the focus track:", focusTimes);
    report ("repaints stepping with Next through the Mix:", stepTimes);
    report ("first paint, new snapshot of other keys (all shapes made):", coldTimes);
    report ("first paint, new snapshot with one track's key changed:", editTimes);
    report ("first paint, new snapshot drawn alike (keystroke in its title):", sameKeyTimes);
    report ("first paint after a palette change:", paletteTimes);
    report ("whole frame drawn straight, without the cache:", directTimes);
    std::printf ("  trajectory setSnapshot (work done before the paint): median %.3f ms\n", median (setTimes));
    std::printf ("  trajectory resident memory of the view after its first paint (frames and kept shapes): %.1f MB\n",
                 (double) (residentWithView - residentBeforeView) / 1024.0);
    // Where the frame goes: the wheel alone, and the markers without any transition.
    const auto medianPaint = [&] (KeywiseMixShare::Snapshot shown) {
        view.setSnapshot (std::move (shown));
        std::vector<double> times;
        for (int r = 0; r < repeats; ++r)
            record (times, false);
        return median (times);
    };
    auto markersOnly = snapshot;
    for (size_t i = 0; i < markersOnly.tracks.size(); ++i)
        if (i % 2 == 1)
            markersOnly.tracks[i].endKey = markersOnly.tracks[i].startKey = {};
    std::printf ("  of which: the wheel alone %.2f ms; every other track keyless (no transitions, %d markers) %.2f ms\n",
                 medianPaint ({}), (int) markersOnly.tracks.size() / 2, medianPaint (markersOnly));
    std::printf ("  hash %s\n", hash.toRawUTF8());
    return 0;
}
