// Speed of the named Mixes on disk, on the calling thread (one core), in a fresh folder of the
// user's temporary folder:
// - saving one committed edit of a 999-slot Mix whose history is full (100 revisions): one new
//   revision file, the manifest, the Mix file and the pruning of the revision that fell out;
// - opening a catalogue of 200 Mixes, as at start-up: once with a Mix of the other Mixes' size
//   active, once with the 999-slot Mix active; either way the active Mix's full history is read.
// Each figure is the median and the slowest of the repetitions; the processor time of the whole
// run is printed as well.
//
//   MixCatalogBench [repetitions] [slots of the other Mixes]

#include "KeywiseBenchClock.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixCatalog.h"
#include "PluginTemporaryFolder.h"

#include <unistd.h>

namespace
{
using namespace KeywiseBenchMix;

constexpr int catalogueSize = 200;

/** The stack with one more revision: the next slot's lock toggled. */
void pushEdit (KeywiseMixUndoStack& stack, int& edit)
{
    auto document = stack.getCurrentDocument();
    auto& slot = document.slots[(size_t) (edit++ % (int) document.slots.size())];
    slot.locked = ! slot.locked;
    stack.push ("Edit", std::move (document));
}

bool check (const juce::String& error, const char* what)
{
    if (error.isEmpty())
        return true;

    std::fprintf (stderr, "%s failed: %s\n", what, error.toRawUTF8());
    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    const int repetitions = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 20;
    const int otherSlots = argc > 2 ? std::max (0, juce::String (argv[2]).getIntValue()) : 30;
    const auto folder = getUserTemporaryDirectory().getChildFile ("mix-catalog-bench-" + juce::String ((int) ::getpid()));
    folder.deleteRecursively();

    // Removed however the run ends.
    struct RemovedAtExit
    {
        juce::File folder;
        ~RemovedAtExit() { folder.deleteRecursively(); }
    } const removal { folder };
    const auto processorStart = processorSeconds();

    KeywiseMixCatalog catalogue (folder);
    const auto opened = catalogue.open ({});

    if (! check (opened.error, "Opening the empty folder"))
        return 1;

    // The active Mix: 999 slots with a provenance on each, its history full.
    const auto activeId = opened.snapshot.activeMixId;
    auto stack = KeywiseMixUndoStack (makeLargeMix());
    int edit = 0;

    while ((int) stack.getRevisions().size() < KeywiseMixUndoStack::maximumRevisionCount)
        pushEdit (stack, edit);

    if (! check (catalogue.saveMix (activeId, stack).error, "Writing the full history"))
        return 1;

    juce::String saveError;
    const auto save = measure (
        repetitions, [&] { pushEdit (stack, edit); },
        [&] { saveError = catalogue.saveMix (activeId, stack).error; });

    if (! check (saveError, "Saving an edit"))
        return 1;

    // The other Mixes, then the active one selected again.
    for (int i = 2; i < catalogueSize; ++i)
    {
        auto document = makeLargeMix (otherSlots);
        document.name = "Mix " + juce::String (i);

        if (! check (catalogue.createMix (std::move (document)).error, "Creating a Mix"))
            return 1;
    }

    // A Mix of the others' size with a full history of its own, active.
    const auto typical = catalogue.createNamedMix ("Typical");
    auto typicalMix = makeLargeMix (otherSlots);
    typicalMix.name = "Typical";
    auto typicalStack = KeywiseMixUndoStack (std::move (typicalMix));

    while ((int) typicalStack.getRevisions().size() < KeywiseMixUndoStack::maximumRevisionCount)
        pushEdit (typicalStack, edit);

    if (! check (typical.error + catalogue.saveMix (typical.snapshot.activeMixId, typicalStack).error, "Writing the typical history"))
        return 1;

    KeywiseMixCatalogResult reopened;
    const auto measureOpen = [&] {
        return measure (
            repetitions, [] {}, [&] { reopened = KeywiseMixCatalog (folder).open ({}); });
    };
    const auto openTypical = measureOpen();

    if (! check (reopened.error + catalogue.switchToMix (activeId).error, "Reopening"))
        return 1;

    const auto openLarge = measureOpen();

    if (! check (reopened.error, "Reopening with the large Mix active"))
        return 1;

    std::printf ("Mix catalogue benchmark: %d repetitions, one thread, folder %s\n", repetitions, folder.getFullPathName().toRawUTF8());
    std::printf ("one Mix of %d slots and one of %d slots with %d revisions each; %d Mixes of %d slots besides them\n",
                 (int) stack.getCurrentDocument().slots.size(), otherSlots, (int) stack.getRevisions().size(), catalogueSize - 2, otherSlots);
    print ("save an edit of the 999-slot Mix (revision, manifest, Mix file)", save);
    print ("open the catalogue, the typical Mix active", openTypical);
    print ("open the catalogue, the 999-slot Mix active", openLarge);
    std::printf ("(reopened %d entries, notice \"%s\"; processor time of the run %.2f s)\n", (int) reopened.snapshot.entries.size(),
                 reopened.notice.toRawUTF8(), processorSeconds() - processorStart);
    return 0;
}
