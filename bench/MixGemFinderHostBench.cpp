// The Mix page's answer to a Gem Finder target change on a generated Library, on one core: the
// search for the reference position's candidates (limit 201) and the 200 rows the page builds
// from them and hands to the Gem Finder, as refreshCandidates does them. A plug-in page without a
// window; the Mix holds the Library's first 30 tracks, the Gem Finder is opened on the first
// inner position whose track keeps its key, with allowances of 5 BPM from the Mix BPM and between
// tracks (every tempo of the Library fits). Targets: the exact key the track ends in, then the
// same root opened to one note. Figures are the median and the slowest of the repetitions.
//
//   MixGemFinderHostBench [tracks] [repetitions]   defaults 10000 and 21

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibrary.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? juce::jmax (31, std::atoi (argv[1])) : 10000;
    const int repetitions = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 21;
    const auto cpu = pinToFirstAllowedCore();
    const juce::TemporaryFile dataHome;
    dataHome.getFile().createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);

    std::printf ("Mix page Gem Finder host benchmark: %s build, pinned to CPU %d\n", benchBuildType(), cpu);

    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseQuietMixPageHost host;
    KeywiseGlobals globals;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    juce::AudioParameterBool follow { juce::ParameterID { "hostBPM", 1 }, "Host BPM", false };
    KeywiseMixSession session (true);
    KeywiseMixComponent page (host, level, follow, session, globals);
    page.setBounds (0, 0, 1152, 560);

    auto library = makeBenchLibrary (trackCount, 1, 120, 130);
    int position = 1;

    while (position < 28 && ! library[(size_t) position].hasStableKey())
        ++position;

    auto& document = session.getDocument();

    for (int i = 0; i < 30; ++i)
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = library[(size_t) i].path;
        document.slots.push_back (slot);
    }

    document.settings.match.maximumBpmAdjustment = document.settings.match.maximumBpmDifference = 5;
    page.commitChange ("Fill");
    page.setLibrary (std::move (library), {});

    page.getMixTable().selectRow (position, false, true);
    page.openGemFinder();

    if (! page.getGemFinder().isVisible())
    {
        std::printf ("the Gem Finder did not open on position %d\n", position);
        return 1;
    }

    std::printf ("%d generated tracks (72 keys, 120-130 BPM, key evidence), a Mix of 30 open slots, position %d\n\n",
                 trackCount, position);

    auto exact = page.getGemFinder().getTarget();
    auto oneNote = exact;

    while (oneNote.broaden())
    {
    }

    for (const auto& [name, target] : { std::pair { "exact target", exact }, std::pair { "one-note target", oneNote } })
    {
        const auto figure = KeywiseBenchMix::measure (
            repetitions, [] {}, [&, &target = target] { page.refreshCandidates (target); });
        const auto rows = page.getGemFinder().getCandidates().size();
        KeywiseBenchMix::print ((juce::String (name) + ", " + juce::String ((int) rows) + " rows").toRawUTF8(), figure);
    }

    std::printf ("\ntarget: 200 rows within 100 ms, the search included\n");
    page.close();
    return 0;
}
