// Check of the candidate pool of a Mix made from an imported playlist: the pool outlives removed
// rows, a switch to the whole Library and a round trip, restricts generation and alternatives, and
// follows moved tracks.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixUndoStack.h"
#include "KeywisePathKeys.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseTrackAlternatives.h"
#include "PluginJson.h"
#include "PluginTests.h"

#include <algorithm>

// The steps build on each other: the import yields a document, its JSON yields the reopened copy
// that step 13 starts from, and one planner request is altered field by field from step 6 on. A
// check moved or inserted in between inherits whatever the previous one left in that request.
void KeywiseTest::runPlaylistCandidatePoolTest()
{
    // All three tracks carry the same keys, so leaving one out must come from the pool and not
    // from a key mismatch. Their order matters as well, since later checks use library index 1 for
    // b and 2 for the outside track.
    const std::vector<KeywiseTrackRecord> library { makeTempoTestTrack ("playlist-a.wav", "C ionian", "C ionian"),
                                                    makeTempoTestTrack ("playlist-b.wav", "C ionian", "C ionian"),
                                                    makeTempoTestTrack ("outside-playlist.wav", "C ionian", "C ionian") };
    const auto& a = library[0];
    const auto& b = library[1];
    const auto& outside = library[2];

    KeywisePlaylistImport playlist;
    playlist.name = "Imported source";
    // The playlist lists b before a, the reverse of the library, so rows laid out in library order
    // would be noticed.
    playlist.paths = { b.path, a.path };

    KeywiseMixSettings settings;
    settings.keyProfile = { KeyContourType::ecma418, 83.0 };
    settings.useSourcePlaylist = true;

    // 1. Creation keeps the source order, every slot open to refinement.
    auto document = makeMixDocumentFromPlaylist (playlist, settings);
    expectTrue (document.slots.size() == 2 && document.slots[0].path == b.path && document.slots[1].path == a.path,
                "expected playlist Mix creation to retain source order");
    expectTrue (! document.slots[0].locked && ! document.slots[1].locked, "expected imported tracks to remain refinable by generation");

    // 2. A removed row leaves the pool whole.
    document.removeSlots ({ 0 });
    const auto reopened = parseMixProjectState (mixDocumentToJsonText (document));
    // Equality alone would still hold if removing the row had also dropped its track from the
    // pool, because both copies would lack it. Comparing with the imported paths rules that out:
    // one row is left, but the pool still names b and a.
    expectTrue (reopened.error.isEmpty() && reopened.document == document && reopened.document.playlistSourcePaths() == playlist.paths,
                "expected removing a row and reopening a Mix to preserve its full source pool");

    // 3. The whole Library chosen: the pool is kept for later.
    KeywiseMixUndoStack history (document);
    // The history was started while the pool was in force and receives the document again after
    // this change, which gives undo an earlier state to return to.
    document.settings.useSourcePlaylist = false;
    history.push ("Use Library", document);
    // The accessor gives the pool in force, where empty means the whole Library, while the field
    // keeps the stored list. After the switch the two must differ.
    expectTrue (document.playlistSourcePaths().isEmpty() && document.sourcePlaylistPaths == playlist.paths,
                "expected Library selection to retain the imported source for later reuse");

    // 4. and 5.
    const auto saved = parseMixProjectState (PluginJson::toString (writeMixDocument (document), true, 15));
    expectTrue (saved.error.isEmpty() && saved.document == document, "expected the selected source to survive a round trip");
    // Undo rewrites the document it is given, so it works on a copy.
    auto undone = document;
    expectTrue (history.undo (undone).has_value() && undone.playlistSourcePaths() == playlist.paths,
                "expected undo to restore source selection");

    // 6. to 9. Generation.
    auto request = makeTestPlannerRequest (library, 2, transitionProfileFromRuleKinds ({ 3 }));
    // The planner gets the pool as a bare list of paths, without the settings flag. Two tracks are
    // expected and the pool holds exactly two, so both must be used.
    request.sourcePlaylistPaths = playlist.paths;
    auto result = KeywiseMixPlanner::generate (request);
    expectTrue (result.isComplete() && result.slots.size() == 2, "expected generation from the imported source: " + result.error);
    // This condition is also true for an empty result, so it relies on the size check before it.
    expectTrue (std::none_of (result.slots.begin(), result.slots.end(), [&] (const auto& slot) { return slot.path == outside.path; }),
                "expected generation never to pull an unselected Library track into the Mix");

    // With the pool cut to a and the outside track placed by hand, one of the two positions
    // remains to be filled, and only a may fill it.
    request.sourcePlaylistPaths = { a.path };
    request.slots = { makeTestSlot (outside.path) };
    result = KeywiseMixPlanner::generate (request);
    expectTrue (result.isComplete() && result.slots.size() == 2 && result.slots[0].path == outside.path && result.slots[1].path == a.path,
                "expected explicitly locked tracks outside the pool to be retained");

    request.slots.clear();
    // This list is not empty, yet it matches no library track. That must fail, unlike the empty
    // list in the next step, which lifts the restriction.
    request.sourcePlaylistPaths = { "unavailable-playlist-track.wav" };
    expectTrue (! KeywiseMixPlanner::generate (request).isComplete(), "expected an unavailable source pool never to fall back to the whole Library");

    request.sourcePlaylistPaths.clear();
    request.targetTrackCount = 3;
    expectTrue (KeywiseMixPlanner::generate (request).slots.size() == 3, "expected choosing the Library to broaden generation");

    // 10. Alternatives draw from the pool.
    KeywiseMixPlanner::Slot open;
    open.path = a.path;
    request.slots = { open };
    request.sourcePlaylistPaths = { a.path, b.path };
    const auto alternatives = findTrackAlternatives (request, 0);
    // Alternatives are returned as library indices, so 1 stands for b, which is in the pool, and 2
    // for the outside track, which is not.
    const auto offers = [&alternatives] (size_t index) { return std::find (alternatives.begin(), alternatives.end(), index) != alternatives.end(); };
    expectTrue (offers (1) && ! offers (2), "expected same-key alternatives to honor the source pool");

    // 11. and 12. Documents from before the pool, and a damaged pool.
    auto root = juce::JSON::parse (PluginJson::toString (writeMixDocument (KeywiseMixDocument()), true, 15));
    // These pointers refer to objects owned by root, so edits made through them show up when root
    // is written out again.
    auto* rootObject = root.getDynamicObject();
    auto* rootSettings = root["settings"].getDynamicObject();
    expectTrue (rootObject != nullptr && rootSettings != nullptr, "expected older Mix documents to retain unrestricted Library sourcing");
    // Removing the key imitates a document written before the setting existed, which must load
    // without an error and leave the pool off.
    rootSettings->removeProperty ("useSourcePlaylist");
    const auto older = parseMixProjectState (PluginJson::toString (root, true, 15));
    expectTrue (older.error.isEmpty() && older.document.playlistSourcePaths().isEmpty(),
                "expected older Mix documents to retain unrestricted Library sourcing");

    // The setting removed above is still absent here, so a malformed list has to be rejected even
    // when nothing selects it.
    rootObject->setProperty ("sourcePlaylistPaths", "not an array");
    expectTrue (parseMixDocument (PluginJson::toString (root, true, 15), "Mix project state").error.isNotEmpty(),
                "expected a malformed source pool to fail instead of broadening generation");

    // 13. A moved pooled track, no longer in the tracklist, is followed.
    document = reopened.document;
    // The library is copied so that b keeps referring to the old path while the copy receives the
    // new one.
    auto movedLibrary = library;
    movedLibrary[1].path = juce::File::getCurrentWorkingDirectory().getChildFile ("moved-playlist-b.wav").getFullPathName();
    movedLibrary[1].pathAliases = { b.path };
    // The map leads from the key of the old path to library index 1, whose record now holds the
    // new path. The row for b was removed in step 2, so only the pool still mentions it.
    document.updateMovedTrackReferences (movedLibrary, { { pathKeyFor (b.path), 1 } });
    expectTrue (document.sourcePlaylistPaths.contains (movedLibrary[1].path) && ! document.sourcePlaylistPaths.contains (b.path),
                "expected removed playlist candidates to follow moved-track relinking");
}
