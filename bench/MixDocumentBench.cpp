// Speed of the Mix document's committed-edit path on a 999-slot Mix with a provenance on every slot:
// document equality; push, undo and redo on a full undo stack of 100 revisions; and the document's
// JSON text written and parsed back, as a plug-in re-serialises its Mix after every committed edit.
// Each figure is the median and the slowest of the repetitions, on the calling thread (one core).
//
//   MixDocumentBench [repetitions]

#include "KeywiseBenchMix.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixUndoStack.h"
#include "PluginJson.h"

#include <algorithm>
#include <cstdio>

namespace
{
using namespace KeywiseBenchMix;

constexpr int slotCount = 999;
} // namespace

int main (int argc, char* argv[])
{
    const int repetitions = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 200;

    const auto mix = makeLargeMix();
    const auto independent = makeLargeMix(); // equal, sharing no text buffers with mix
    auto lastSlotChanged = independent;
    lastSlotChanged.slots.back().locked = ! lastSlotChanged.slots.back().locked;

    std::printf ("Mix document benchmark: %d slots, a provenance on slots 1..%d, %d repetitions, one thread\n",
                 slotCount, slotCount - 1, repetitions);

    bool equal = false;
    print ("equality, equal documents built apart", measure (
                                                        repetitions, [] {}, [&] { equal = mix == independent; }));
    print ("equality, documents differing in the last slot", measure (
                                                                 repetitions, [] {}, [&] { equal = mix == lastSlotChanged; }));
    print ("equality, a copy", measure (
                                   repetitions, [] {}, [&, copy = mix] { equal = mix == copy; }));

    // A full stack with the cursor on its last revision, as after a hundred edits.
    KeywiseMixUndoStack stack (mix);
    auto working = mix;

    for (int i = 0; i < KeywiseMixUndoStack::maximumRevisionCount - 1; ++i)
    {
        working.slots[(size_t) i].locked = ! working.slots[(size_t) i].locked;
        stack.push ("Edit", working);
    }

    KeywiseMixDocument pushed;
    int edit = 0;
    print ("push onto a full stack (the copy handed in made before)",
           measure (
               repetitions,
               [&] {
        // The commit differs from the current state in its last slot only: the
        // whole document is compared before the revision is recorded.
        pushed = stack.getCurrentDocument();
        pushed.slots.back().excludedPaths.set (0, "/music/library/edit " + juce::String (++edit) + ".wav");
               },
               [&] { stack.push ("Edit", std::move (pushed)); }));

    print ("undo on a full stack", measure (
                                       repetitions, [&] { if (! stack.canUndo()) stack.redo (working); },
                                       [&] { stack.undo (working); }));
    print ("redo on a full stack", measure (
                                       repetitions, [&] { if (! stack.canRedo()) stack.undo (working); },
                                       [&] { stack.redo (working); }));

    juce::String text;
    print ("write the Mix as its one-line JSON text",
           measure (
               repetitions, [] {}, [&] { text = PluginJson::toString (writeMixDocument (mix), true, 15); }));

    KeywiseMixDocumentReadResult read;
    print ("parse that text back into a document",
           measure (
               repetitions, [] {}, [&] { read = parseMixDocument (text, "Mix project state"); }));

    std::printf ("(stack holds %d revisions; last comparison %s; JSON %d bytes, read back %s)\n", (int) stack.getRevisions().size(),
                 equal ? "equal" : "different", (int) text.getNumBytesAsUTF8(),
                 read.succeeded() && read.document == mix ? "equal" : ("different: " + read.error).toRawUTF8());
    return 0;
}
