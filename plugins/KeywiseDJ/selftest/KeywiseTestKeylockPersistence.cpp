// Check of the "keylock" BPM strategy in a Mix document: its settings and the original tempos
// recorded with a placed transition survive saving, tighter allowances keep the authored
// explanation, and damaged or older documents are read by the strict rules.

#include "KeywiseTest.h"

#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixUndoStack.h"
#include "KeywiseTransitionExplanation.h"
#include "KeywiseTransitionProvenance.h"
#include "PluginJson.h"
#include "PluginTests.h"

// Carries one two-slot document through seven dependent steps. The first writes it to JSON and
// reads it back, and that copy becomes the baseline for the undo comparison and for the JSON tree
// that steps 4 to 6 edit in place. Those edits accumulate: step 5 relies on the tempos step 4 has
// removed, and step 6 relies on them still being absent. The live document takes a separate path
// through the allowance change, undo, redo and reset.
void KeywiseTest::runKeylockPersistenceTest()
{
    KeywiseMixDocument document;
    // This is a reference into the document, so the later write to the allowance in step 2 changes
    // the live document itself.
    auto& match = document.settings.match;
    match.bpmStrategy = KeywiseBpmStrategy::keylock;
    // Both limits sit exactly at the fixture's distances: 120 is 8 away from the 128 target, and
    // 123 and 120 are 3 apart.
    match.maximumBpmAdjustment = 8;
    match.maximumBpmDifference = 3;
    match.useChromaDetailRanking = false;
    document.settings.targetBpm = 128.0;

    const auto source = makeTestTrack ("keylock-provenance-source.wav", "C ionian", "C ionian", 123.0);
    const auto destination = makeTestTrack ("keylock-provenance-destination.wav", "C ionian", "C ionian", 120.0);

    // 1. Authoring and round trip.
    auto evaluation = evaluateTransition (source, destination, match, 128.0, KeywiseTransitionOrigin::generated, {});
    // Copied now because the evaluation is moved into the provenance below, and step 2 still needs
    // the authored wording.
    const auto authoredSummary = evaluation.summary;

    KeywiseMixPlanner::Slot first;
    first.path = source.path;
    KeywiseMixPlanner::Slot second;
    second.path = destination.path;
    // A slot describes the transition coming into it, so the path recorded here is that of the
    // slot before. The approval stays at none, which shows that provenance is stored without one.
    second.incomingApproval.approvedIncomingPath = source.path;
    second.incomingApproval.approval = KeywiseIncomingApproval::none;
    second.incomingApproval.transitionProvenance = makeTransitionProvenance (source, destination, document.settings, "General Purpose", 128.0,
                                                                             KeywiseTransitionOrigin::generated, std::move (evaluation), 0);
    document.slots = { first, second };

    const auto firstRead = parseMixProjectState (PluginJson::toString (writeMixDocument (document), true, 15));
    // The conditional yields a temporary optional, whose life the const reference extends. A wrong
    // slot count therefore gives an empty value and a failed check instead of an index out of
    // range.
    const auto& readProvenance = firstRead.document.slots.size() == 2 ? firstRead.document.slots[1].incomingApproval.transitionProvenance
                                                                      : std::optional<KeywiseTransitionProvenance>();
    expectTrue (firstRead.error.isEmpty() && firstRead.document == document && readProvenance.has_value()
                    && readProvenance->sourceEffectiveBpm == 123.0 && readProvenance->destinationEffectiveBpm == 120.0,
                "expected keylock mode, allowances, and original BPM context to round trip");
    const auto roundTrip = firstRead.document;

    // 2. A tighter allowance: 120 now lies 8 from 128.
    KeywiseMixUndoStack history (document);
    // The undo stack was built from the document before this write, so it still holds 8. At 7 the
    // destination's distance of 8 is too large, while the source at 123 is only 5 away.
    match.maximumBpmAdjustment = 7;
    const auto explanation = explainTransition (source, destination, document.slots[0], document.slots[1], document.settings,
                                                "General Purpose", 128.0, false);
    expectTrue (! explanation.current.accepted && explanation.stale && explanation.summary == authoredSummary
                    && explanation.details.contains ("Original BPM exceeds"),
                "expected a tighter original-tempo limit to preserve its authored explanation and flag the changed context");

    // 3. One undoable revision.
    const bool pushed = history.push ("Change BPM Allowance", document);
    // Undo writes into the document, so it has to run before the comparison; the && fixes that
    // order.
    const bool undone = history.undo (document).has_value() && document == roundTrip;
    const bool redone = history.redo (document).has_value() && document.settings.match.maximumBpmAdjustment == 7;
    expectTrue (pushed && undone && redone, "expected keylock allowance changes to survive undo and redo");

    // 4. Malformed recorded tempos fail the whole load.
    auto root = juce::JSON::parse (PluginJson::toString (writeMixDocument (roundTrip), true, 15));
    // These raw pointers refer to objects owned by the JSON tree, so edits made through them
    // appear in the next text that is written from it.
    auto* settings = root["settings"].getDynamicObject();
    auto* slots = root["slots"].getArray();
    auto* provenance = slots != nullptr && slots->size() == 2 ? (*slots)[1]["transitionProvenance"].getDynamicObject() : nullptr;
    expectTrue (settings != nullptr && provenance != nullptr, "expected malformed authored effective BPM to fail loading");

    const auto text = [&root] { return PluginJson::toString (root, true, 15); };
    // The last value is an empty var: the property is present but holds nothing. That must be
    // refused, whereas a property that is absent altogether is accepted in step 5.
    const juce::var malformed[] { 0, 501, "128", true, juce::var() };

    // One field is damaged at a time. While the source tempo is bad the destination is still 120;
    // by the time the destination is bad the source has been removed.
    for (const auto* key : { "sourceEffectiveBpm", "destinationEffectiveBpm" })
    {
        for (const auto& value : malformed)
        {
            provenance->setProperty (key, value);
            const auto read = parseMixDocument (text(), "Mix project state");
            expectTrue (read.error.isNotEmpty() && read.error.contains ("effective BPM provenance"),
                        "expected malformed authored effective BPM to fail loading");
        }

        // Leaves the field absent once its bad values are done, so after both rounds the tree has
        // the shape of an older document.
        provenance->removeProperty (key);
    }

    // 5. Documents from before the tempos were recorded.
    const auto older = parseMixProjectState (text());
    const auto& olderProvenance = older.document.slots.size() == 2 ? older.document.slots[1].incomingApproval.transitionProvenance
                                                                   : std::optional<KeywiseTransitionProvenance>();
    expectTrue (older.error.isEmpty() && olderProvenance.has_value() && ! olderProvenance->sourceEffectiveBpm.has_value()
                    && ! olderProvenance->destinationEffectiveBpm.has_value(),
                "expected keylock documents authored before BPM evidence was stored to remain loadable");

    // 6. The earlier strategy ids keep their meaning.
    const std::pair<const char*, int32_t> strategies[] { { "none", 0 }, { "rounded-match", 1 }, { "pitch-shift", 2 } };

    for (const auto& [id, number] : strategies)
    {
        // The id is stored twice, in the settings and in the recorded transition, and both copies
        // are changed and checked.
        settings->setProperty ("bpmStrategy", id);
        provenance->setProperty ("bpmStrategy", id);
        const auto read = parseMixDocument (text(), "Mix project state");
        const auto& p = read.document.slots.size() == 2 ? read.document.slots[1].incomingApproval.transitionProvenance
                                                        : std::optional<KeywiseTransitionProvenance>();
        expectTrue (read.error.isEmpty() && read.document.settings.match.bpmStrategy == number && p.has_value()
                        && p->bpmStrategy == number && ! p->destinationEffectiveBpm.has_value(),
                    "expected every existing mode ID to retain its meaning without the new provenance fields");
    }

    // 7. Reset Mix Settings.
    const auto authoredSlots = document.slots;
    expectTrue (document.resetSettings() && document.settings.match.bpmStrategy == KeywiseBpmStrategy::roundedMatch
                    && document.slots == authoredSlots,
                "expected reset to restore ordinary BPM matching without changing authored tracks");
}
