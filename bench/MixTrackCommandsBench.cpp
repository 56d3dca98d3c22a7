// The Mix page's track commands in a plug-in over a Library of 10,000 tracks and a 30-slot Mix:
// a lock, a removal without exclusion and an exclusion from the Mix, each followed by its undo;
// every figure includes the page's refresh and the rebuilt row caches.
// Figures are the median and the slowest of the repetitions.
//
//   MixTrackCommandsBench [repetitions]

#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

// Builds a synthetic Library and a Mix drawn from it, hands both to a page that is never put on a
// window, then times three commands through one shared helper. Each command works on the row
// selected just before it, and its undo puts the Mix back for the next repetition. The setup order
// matters: the slot paths are read from the track list before that list is moved into the page.
int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so the timing lists are never empty
    // when the median is taken.
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 50;
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseQuietMixPageHost host;
    KeywiseGlobals globals;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    juce::AudioParameterBool follow { juce::ParameterID { "hostBPM", 1 }, "Host BPM", false };
    KeywiseMixSession session (true);
    KeywiseMixComponent page (host, level, follow, session, globals);
    page.setBounds (0, 0, 1152, 560);

    const char* keys[] = { "A aeolian", "E aeolian", "C ionian", "G ionian", "D dorian", "F ionian" };
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 10000; ++i)
    {
        KeywiseTrackRecord track;
        track.path = "/music/library/track " + juce::String (i).paddedLeft ('0', 5) + ".wav";
        track.fileName = juce::File (track.path).getFileName();
        track.key = track.startKey = track.endKey = keys[i % 6];
        track.bpm = 120.0 + i % 12;
        track.status = "ok";
        tracks.push_back (std::move (track));
    }

    auto mix = KeywiseBenchMix::makeLargeMix (30);

    // A stride of 300 spreads the slots over the Library: slot 29 takes track 8700. As 300 is a
    // multiple of both 6 and 12, each slot's track is "A aeolian" at 120 BPM.
    for (size_t i = 0; i < mix.slots.size(); ++i)
        mix.slots[i].path = tracks[i * 300].path;

    mix.normalise();
    page.setLibrary (std::move (tracks), {});
    session.getDocument() = mix;
    page.commitChange ("Start");
    page.refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    // Each repetition: select the row, time the command, then time its undo.
    const auto timeWithUndo = [&] (int row, const std::function<void()>& command) {
        std::vector<double> commandTimes, undoTimes;
        const auto since = [] (KeywiseBenchMix::Clock::time_point start) { return std::chrono::duration<double, std::milli> (KeywiseBenchMix::Clock::now() - start).count(); };

        for (int i = 0; i < repetitions; ++i)
        {
            // Selected again in each repetition and outside the timing, because the commands take
            // no row argument.
            page.getMixTable().selectRow (row, false, true);
            auto start = KeywiseBenchMix::Clock::now();
            command();
            commandTimes.push_back (since (start));
            start = KeywiseBenchMix::Clock::now();
            // Without this undo, 50 removals would run through a 30-slot Mix.
            page.undoOrRedo (false);
            undoTimes.push_back (since (start));
        }

        // Sorts the caller's list in place. For an even count the median is the upper middle
        // value: with 50 times, the 26th smallest.
        const auto figure = [] (std::vector<double>& times) {
            std::sort (times.begin(), times.end());
            return KeywiseBenchMix::Figure { times[times.size() / 2], times.back() };
        };
        return std::make_pair (figure (commandTimes), figure (undoTimes));
    };

    const auto [lock, lockUndo] = timeWithUndo (1, [&] { page.setLocks(); });
    const auto [remove, removeUndo] = timeWithUndo (5, [&] { page.removeSelectedTracks(); });
    const auto [exclude, excludeUndo] = timeWithUndo (7, [&] { page.excludeFromMix(); });

    std::printf ("Mix page, plug-in role, 30-slot Mix over 10,000 Library tracks, %d repetitions\n", repetitions);
    KeywiseBenchMix::print ("lock one track", lock);
    KeywiseBenchMix::print ("undo the lock", lockUndo);
    KeywiseBenchMix::print ("remove one track without excluding it", remove);
    KeywiseBenchMix::print ("undo the removal", removeUndo);
    KeywiseBenchMix::print ("exclude one track from the Mix", exclude);
    KeywiseBenchMix::print ("undo the exclusion", excludeUndo);
    // Exits with 1 if the undos did not bring the Mix back to its 30 slots.
    return page.getDocument().slots.size() == 30 ? 0 : 1;
}
