// Opening the Mix browser over a catalogue of 200 Mixes, as the Mix page does: the browser's items
// and footer actions are built from the catalogue entries and handed to a catalogue browser of
// 720 x 480 that shows them (sorting, filtering and the list models), on the calling thread, with
// no window on the screen. The figure is the median and the slowest of the repetitions.
//
//   MixBrowserBench [repetitions]

#include "KeywiseBenchClock.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixFileActions.h"

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 50;

    std::vector<KeywiseMixCatalogEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back ({ juce::String::toHexString (i).paddedLeft ('0', 32), "Saved Mix " + juce::String (i + 1) });

    const auto activeId = entries[100].id;
    PluginCatalogBrowser browser;
    browser.setBounds (0, 0, 720, 480);

    const double processorStart = processorSeconds();
    const auto figure = KeywiseBenchMix::measure (
        repetitions, [&] { browser.closeBrowser(); }, [&] { browser.showCatalog (
                                                                KeywiseMixFileActions::getMixBrowserOptions(), KeywiseMixFileActions::makeMixBrowserItems (entries, activeId),
                                                                activeId, [] (const juce::String&) {},
                                                                [&] (const juce::String& id) { return KeywiseMixFileActions::makeMixBrowserActions (id, activeId); },
                                                                [] (const juce::String&, const juce::String&) {}, {}); });

    std::printf ("Mix browser, 200 Mixes, %d repetitions\n", repetitions);
    KeywiseBenchMix::print ("open the Mix browser", figure);
    std::printf ("processor time of the run: %.3f s\n", processorSeconds() - processorStart);
    return browser.getFilteredEntryIds().size() == 200 ? 0 : 1;
}
