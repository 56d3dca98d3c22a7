// The Mix tracklist table in the plug-in role, no window on the screen, pinned to one core:
//  - painting the rows visible at 1440x900 (row height 56: 15 rows, every column) of a 200-slot
//    Mix whose tracks are in a 10,000-track Library, into an image;
//  - the tooltip of a row's gain column (the loudness plan included);
//  - a "library" refresh of a 30-slot Mix over the 10,000 tracks: both row caches rebuilt (one
//    planner request for the same-key choices).
// Figures are the median and the slowest of the repetitions.
//
//   MixTableBench [repetitions]

#include "KeywiseBenchLibrary.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 30;
    const auto core = pinToFirstAllowedCore();
    const juce::TemporaryFile dataHome;
    dataHome.getFile().createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);

    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseQuietMixPageHost host;
    KeywiseGlobals globals;
    KeywiseMixPageParameters parameters;
    KeywiseMixSession session (true);
    KeywiseMixComponent page (host, parameters.level, parameters.follow, session, globals);
    page.setBounds (0, 0, 1440, 900);

    auto library = makeBenchLibrary (10000, 7, 118, 132);
    session.getDocument().settings.targetBpm = 125.0;
    session.getDocument().slots = benchSlotsOver (library, 200);
    page.setLibrary (library, {});

    std::printf ("Mix table, plug-in page, core %d, 10000-track Library\n", core);

    // Visible rows at 1440x900: the table shows about 15 rows of 56 px under its header.
    const int columnWidths[] { 36, 58, 296, 180, 66, 88, 64 };
    juce::Image image (juce::Image::ARGB, 1440, 56, true);
    const auto paint = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] {
        juce::Graphics g (image);

        for (int row = 0; row < 15; ++row)
        {
            page.paintRowBackground (g, row, 1440, 56, row == 3);
            int x = 0;

            for (int column = 1; column <= 7; ++column)
            {
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (x, 0);
                g.reduceClipRegion (0, 0, columnWidths[column - 1], 56);
                page.paintCell (g, row, column, columnWidths[column - 1], 56, row == 3);
                x += columnWidths[column - 1];
            }
        } });
    KeywiseBenchMix::print ("200 slots: paint 15 visible rows, 7 columns", paint);

    int row = 0;
    const auto tooltip = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { juce::ignoreUnused (page.getCellTooltip (row++ % 200, KeywiseMixComponent::gainColumn)); });
    KeywiseBenchMix::print ("200 slots: gain column tooltip", tooltip);

    session.getDocument().slots = benchSlotsOver (library, 30);
    page.refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    const auto refresh = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { page.refreshKind (KeywiseMixComponent::ChangeKind::library); });
    KeywiseBenchMix::print ("30 slots: library refresh, both row caches", refresh);
    KeywiseBenchMix::print ("30 slots:   of it, the transition explanations",
                            KeywiseBenchMix::measure (
                                repetitions, [] {}, [&] { page.refreshTransitionExplanations(); }));
    KeywiseBenchMix::print ("30 slots:   of it, the same-key choices",
                            KeywiseBenchMix::measure (
                                repetitions, [] {}, [&] { page.refreshSameKeyAlternatives(); }));

    auto choices = 0;

    for (const auto& list : page.getSameKeyChoices())
        choices += list.size();

    std::printf ("30 slots: %d same-key choices in all, %d explanations\n", choices, (int) page.getTransitionExplanations().size());
    return 0;
}
