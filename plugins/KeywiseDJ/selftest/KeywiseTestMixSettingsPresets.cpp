// Checks of the Mix settings preset catalogue: complete snapshots without the Mix's own candidate
// selection, the catalogue's names and default, and what a damaged or unwritable file does.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixDocument.h"
#include "KeywiseMixDocumentWorker.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywisePathKeys.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseTransitionPreset.h"
#include "PluginCommandLine.h"
#include "PluginFileReplacement.h"
#include "PluginTemporaryFolder.h"
#include "PluginTests.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using Catalog = KeywiseMixSettingsPresetCatalog;

// A fresh file name in the per-user temporary folder; whatever the check leaves there goes with it.
struct ScratchFile
{
    // The name given here is only a pattern: juce::TemporaryFile derives a random sibling name
    // from it and creates nothing on disk, so a catalogue opened on getFile() starts from a
    // missing file.
    juce::TemporaryFile name { getUserTemporaryDirectory().getChildFile ("mix-settings-presets") };

    const juce::File& getFile() const { return name.getFile(); }
};

// Replaces the file through a temporary sibling, every line ending written as CR LF.
bool replaceFileText (const juce::File& file, const juce::String& text)
{
    return replaceFileWithText (file, withCrLfLineEnds (text));
}

// Changes one field of default settings and checks no range, which lets the validation check build
// the 500 BPM settings that the catalogue has to refuse.
KeywiseMixSettings withTargetBpm (double bpm)
{
    KeywiseMixSettings settings;
    settings.targetBpm = bpm;
    return settings;
}
} // namespace

// Follows one preset through saving, reopening, applying to a Mix, updating and deleting. The Mix
// is compared after the applying, the update and the deletion, which shows that a Mix holds a copy
// of the preset's settings and no link to it.
void KeywiseTest::runMixSettingsPresetSnapshotTest()
{
    const ScratchFile scratch;
    const auto& file = scratch.getFile();

    KeywiseMixSettings snapshot;
    // A field that the catalogue lost on the way to disk would come back with its default, so a
    // value here proves the round trip only where it differs from that default. A new planning
    // setting needs a line of its own here to be covered.
    snapshot.keyModel = KeywiseKeyModel::benchmarkMajorMinor;
    snapshot.keyProfile = { KeyContourType::iso226_2023, 79.0 };
    auto& match = snapshot.match;
    match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::parallelProgression,
                                                                KeywiseRelationRuleKind::steadyHarmony });
    // A rule built by hand beside the two made from rule kinds. It is switched off, so its enabled
    // flag has to survive the round trip together with its id, name and pairs.
    KeywiseRelationRule matrix;
    matrix.id = "preset-matrix";
    matrix.name = "Dorian to Aeolian";
    matrix.enabled = false;
    matrix.addTestPairs();
    match.transitionProfile.rules.push_back (matrix);
    // The rule was pushed straight into the vector, which cannot refresh the pair table, so the
    // rebuild has to come after the last change to the rules.
    match.transitionProfile.rebuildPairTable();
    // Both filters are bit masks: 0x840 sets bits 6 and 11, and 0x11 on the next line sets bits 0
    // and 4. The root mask must keep at least one bit, as the catalogue refuses settings that
    // allow no root.
    match.allowedRoots = 0x840;
    match.allowedModes = 0x11;
    match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    match.pitchShiftMaximumSemitones = 2;
    match.pitchShiftToleranceCents = 3.0;
    match.maximumBpmAdjustment = 1;
    match.maximumBpmDifference = 2;
    match.includeHalfDoubleTime = false;
    match.useChromaDetailRanking = false;
    // Nothing in this check creates a transition preset under this id. The id, the name and the
    // profile above travel inside the settings as plain data.
    snapshot.transitionPresetId = makeUserTransitionPresetId ("12345678-1234-1234-1234-123456789abc");
    snapshot.transitionPresetName = "My Transitions";
    // These two fields choose a Mix's candidates and do not belong in a preset. They get values
    // that would show up below if the catalogue stored them.
    snapshot.groupIds = { "source-group" };
    snapshot.useSourcePlaylist = false;
    snapshot.targetLufs = -16.0;
    snapshot.targetBpm = 128.5;
    snapshot.keyChangePolicy = KeywiseKeyChangePolicy::requireChanging;
    snapshot.searchMode = KeywiseSearchMode::optimal;

    // What the preset is expected to hold: the planning fields as given, and the two candidate
    // fields at the defaults they take on loading, because the file omits them.
    auto stored = snapshot;
    stored.groupIds.clear();
    stored.useSourcePlaylist = true;

    // Opening a catalogue whose file is missing counts as success and leaves it empty; the save
    // that follows creates the file.
    Catalog first (file);
    expectTrue (first.open().error.isEmpty(), "expected a fresh Mix settings preset catalog to load");
    const auto saved = first.saveAs ("Evening", "Complete planning snapshot", snapshot);
    expectTrue (saved.error.isEmpty(), "expected complete settings to save: " + saved.error);
    const auto presetId = saved.presetId;

    // A second catalogue on the same file plays the part of a restart: it shares no memory with
    // the first, so whatever it finds came from disk.
    Catalog second (file);
    expectTrue (second.open().error.isEmpty(), "expected settings presets to survive a restart");
    // The pointer leads into the catalogue and is used only up to the update further down. After
    // that change the preset is looked up again.
    const auto* reopened = second.find (presetId);
    expectTrue (reopened != nullptr && reopened->settings == stored,
                "expected every planning setting and the complete transition snapshot to round trip");

    // Looks at the raw JSON, since the comparison above could not tell an omitted field from one
    // stored with its default value. The isObject() test comes first because a missing settings
    // entry has no properties either and would pass the other two tests.
    const auto storedSettings = juce::JSON::parse (file.loadFileAsString())["presets"][0]["settings"];
    expectTrue (storedSettings.isObject() && ! storedSettings.hasProperty ("groupIds") && ! storedSettings.hasProperty ("useSourcePlaylist"),
                "expected presets to omit Mix-specific candidate selection");

    // A Mix with something in its name, candidates, exclusions, sharing and slots, so that a loss
    // in any of these parts would make the comparison below fail.
    KeywiseMixDocument document;
    document.name = "Independent Mix";
    document.targetTrackCount = 14;
    document.settings.groupIds = { "destination-group" };
    document.settings.useSourcePlaylist = false;
    document.sourcePlaylistPaths = { "candidate.wav" };
    document.excludedPaths = { "excluded.wav" };
    document.sharing.title = "Public Mix";
    KeywiseMixPlanner::Slot locked;
    locked.path = "locked.wav";
    locked.locked = locked.intro = true;
    document.slots = { locked };

    // Taken before the preset is applied: the planning fields come from the preset, the two
    // candidate fields stay those of the Mix.
    auto expected = document;
    expected.settings = stored;
    expected.settings.groupIds = document.settings.groupIds;
    expected.settings.useSourcePlaylist = document.settings.useSourcePlaylist;

    // The order matters: copy the whole preset, put the Mix's own candidate fields back, then
    // assign. Without the middle step the preset's empty group list would replace
    // "destination-group".
    auto applied = reopened->settings;
    applied.groupIds = document.settings.groupIds;
    applied.useSourcePlaylist = document.settings.useSourcePlaylist;
    document.settings = applied;
    expectTrue (document == expected,
                "expected applying a planning snapshot to retain the Mix's identity, candidates, locks, exclusions, and sharing");

    // Written while the preset is still unchanged, and parsed twice below: once after the update
    // and once after the deletion.
    const auto savedText = mixDocumentToJsonText (document);
    auto automatic = snapshot;
    // An empty optional stands for automatic BPM. It must not come back as a number, neither as
    // the old 128.5 nor as some default.
    automatic.targetBpm.reset();
    // Profile, id and name are all taken from factory index 2, so that the three describe the same
    // transition preset.
    automatic.match.transitionProfile = factoryTransitionProfile (2);
    automatic.transitionPresetId = "factory/" + factoryTransitionPresetKey (2);
    automatic.transitionPresetName = factoryTransitionPresetName (2);
    expectTrue (second.update (presetId, automatic).error.isEmpty(), "expected a preset snapshot to update");
    // The Mix as stored, not the document held here, which no update could reach.
    const auto storedMix = parseMixProjectState (savedText);
    expectTrue (storedMix.error.isEmpty() && storedMix.document == expected,
                "expected updating a preset to leave an applied Mix snapshot unchanged");

    const auto* updated = second.find (presetId);
    expectTrue (updated != nullptr && ! updated->settings.targetBpm.has_value(), "expected automatic BPM to remain distinct from a fixed BPM target");
    expectTrue (second.remove (presetId).error.isEmpty(), "expected a settings preset to delete");

    const auto restored = parseMixProjectState (savedText);
    expectTrue (restored.error.isEmpty() && restored.document == expected,
                "expected a saved Mix to retain its complete settings after the preset was updated and deleted: " + restored.error);
}

// Works with two catalogues, z and y, on one file. z saves, picks a default and renames; y then
// opens the file, updates and clears the default; z reopens before it deletes. Each catalogue
// reads the file again before it continues from the other's changes, so each open() also checks
// what was persisted.
void KeywiseTest::runMixSettingsPresetCatalogTest()
{
    const ScratchFile scratch;
    const auto& file = scratch.getFile();
    const KeywiseMixSettings factory;
    auto evening = withTargetBpm (128.0);
    KeywiseMixSettings warmup;
    warmup.targetLufs = -18.0;

    // With no default preset chosen, defaultSettings() falls back to default-constructed settings,
    // which is what "factory" means in these checks.
    Catalog z (file);
    expectTrue (z.open().error.isEmpty() && z.getPresets().empty() && z.getDefaultPresetId().isEmpty() && z.defaultSettings() == factory,
                "expected a missing catalog to use factory settings");

    const auto savedEvening = z.saveAs (" Evening ", " Description ", evening);
    const auto savedWarmup = z.saveAs ("Warmup", {}, warmup);
    const auto eveningId = savedEvening.presetId, warmupId = savedWarmup.presetId;
    expectTrue (savedEvening.error.isEmpty() && savedWarmup.error.isEmpty() && eveningId != warmupId,
                "expected multiple independent settings presets with stable IDs");

    const auto* trimmed = z.find (eveningId);
    expectTrue (trimmed != nullptr && trimmed->name == "Evening" && trimmed->description == "Description",
                "expected preset details to trim surrounding whitespace");
    // "evening" clashes with the stored "Evening" because names are compared without regard to
    // case, and " " is nothing once it has been trimmed.
    expectTrue (z.saveAs ("evening", {}, warmup).error.isNotEmpty() && z.saveAs (" ", {}, warmup).error.isNotEmpty(),
                "expected nonempty case-insensitive unique preset names");
    // The second argument exempts one preset from the comparison. With an empty id "Evening" is
    // taken and becomes "Evening 2"; with the id of the preset that bears the name, it may keep
    // it.
    expectTrue (z.uniqueName ("Evening", {}) == "Evening 2" && z.uniqueName ("Evening", eveningId) == "Evening",
                "expected Save As and rename suggestions to avoid duplicate names");
    // The default is remembered by preset id and not by name, which is why it can survive the
    // renaming two steps below.
    expectTrue (z.setDefault (eveningId).error.isEmpty(), "expected a user preset to become the default");
    // "WARMUP" belongs to the other preset, so the call fails and leaves the name "Evening" for
    // the next line to change.
    expectTrue (z.editDetails (eveningId, "WARMUP", {}).error.isNotEmpty(), "expected renaming a preset to preserve name uniqueness");
    expectTrue (z.editDetails (eveningId, "Evening Renamed", "Updated details").error.isEmpty(), "expected preset metadata to update");

    Catalog y (file);
    expectTrue (y.open().error.isEmpty() && y.getPresets().size() == 2 && y.getDefaultPresetId() == eveningId
                    && y.defaultSettings() == evening,
                "expected default selection and settings to survive renaming and restart");
    const auto* renamed = y.find (eveningId);
    expectTrue (renamed != nullptr && renamed->name == "Evening Renamed", "expected renaming to keep the same preset identity");

    // The local variable changes along with the preset and serves as the expected value from here
    // on. The default refers to the preset and holds no settings of its own, so the update shows
    // in defaultSettings() without another setDefault().
    evening.match.bpmStrategy = KeywiseBpmStrategy::keylock;
    evening.targetBpm = 136.0;
    expectTrue (y.update (eveningId, evening).error.isEmpty() && y.defaultSettings() == evening,
                "expected an updated default preset to supply its new settings");

    // The copy holds 90 and otherwise what the catalogue handed out; the catalogue keeps its own.
    auto copy = y.defaultSettings();
    copy.targetBpm = 90.0;
    auto eveningAt90 = evening;
    eveningAt90.targetBpm = 90.0;
    expectTrue (copy == eveningAt90 && y.defaultSettings() == evening, "expected returned default settings to be an independent copy");
    // An empty id is a valid choice and means factory settings. Both presets still exist at this
    // point; only the selection goes.
    expectTrue (y.setDefault ({}).error.isEmpty() && y.defaultSettings() == factory,
                "expected an empty default selection to explicitly restore factory settings");

    // Until this open() z still remembers the Evening preset as its default from before, so an
    // empty id can only have come from the file that y wrote.
    expectTrue (z.open().error.isEmpty() && z.getDefaultPresetId().isEmpty(), "expected an explicit factory default to survive restart");
    // The default goes back to Evening so that the two deletions differ: removing Warmup must
    // leave the selection alone, removing Evening must clear it.
    expectTrue (z.setDefault (eveningId).error.isEmpty(), "expected to reselect a user default");
    expectTrue (z.remove (warmupId).error.isEmpty() && z.getDefaultPresetId() == eveningId,
                "expected deleting another preset to retain the selected default");
    expectTrue (z.remove (eveningId).error.isEmpty() && z.getDefaultPresetId().isEmpty() && z.defaultSettings() == factory,
                "expected deleting the default preset to restore factory settings");
    // The preset and the selection have to leave the file in one write: a default id without its
    // preset makes a catalogue that open() refuses, as the validation check shows.
    expectTrue (y.open().error.isEmpty() && y.getPresets().empty() && y.getDefaultPresetId().isEmpty(),
                "expected deletion and factory fallback to persist together");
}

// Covers three kinds of failure in turn: a change the catalogue refuses, a file it cannot read and
// a file it cannot write. In each case the file has to keep its content, and after a refused
// change or a failed write the presets in memory must be as before.
void KeywiseTest::runMixSettingsPresetValidationTest()
{
    const ScratchFile scratch;
    const auto& file = scratch.getFile();
    const KeywiseMixSettings factory;

    Catalog y (file);
    expectTrue (y.open().error.isEmpty(), "expected an empty catalog to load before validation checks");
    const auto valid = y.saveAs ("Valid", {}, factory);
    expectTrue (valid.error.isEmpty(), "expected a valid settings preset to save before validation checks");
    const auto presetId = valid.presetId;
    // The text of a valid catalogue with one preset. It is the baseline for the refused changes
    // and the model from which the damaged fixtures are made.
    const auto bytes0 = file.loadFileAsString();

    auto noKeys = factory;
    noKeys.match.allowedRoots = 0;
    expectTrue (y.saveAs ("Invalid keys", {}, noKeys).error.isNotEmpty(), "expected an empty allowed-key filter to be rejected");
    expectTrue (y.update (presetId, withTargetBpm (500.0)).error.isNotEmpty(), "expected an out-of-range BPM target to be rejected");
    // A missing id must fail in each of the four calls that take one. An empty id is different:
    // for setDefault() it selects the factory settings.
    expectTrue (y.setDefault ("missing").error.isNotEmpty() && y.remove ("missing").error.isNotEmpty()
                    && y.update ("missing", factory).error.isNotEmpty() && y.editDetails ("missing", "Missing", {}).error.isNotEmpty(),
                "expected mutations of missing presets to fail");
    expectTrue (file.loadFileAsString() == bytes0 && y.getPresets().size() == 1 && y.getDefaultPresetId().isEmpty(),
                "expected rejected mutations to preserve disk and memory state");

    // Replaces the whole file with one fixture and opens it in a new catalogue, so the fixtures do
    // not build on each other and q holds no presets from an earlier load.
    const auto expectCatalogFixtureRejected = [&file] (const juce::var& fixture, const char* message) {
        // Converted to CR LF here although replaceFileText() converts as well: the last comparison
        // needs the exact text that ends up on disk, and converting a second time leaves it as it
        // is.
        const auto text = withCrLfLineEnds (juce::JSON::toString (fixture, false, 15));
        expectTrue (replaceFileText (file, text), "expected an isolated validation fixture to write");

        Catalog q (file);
        expectTrue (q.open().error.isNotEmpty(), message);
        // An opened catalogue accepts default settings under a new name as well as an empty
        // default, so the refusal here comes from the failed open() and not from the arguments.
        expectTrue (q.saveAs ("Overwrite", {}, {}).error.isNotEmpty() && q.setDefault ({}).error.isNotEmpty(),
                    "expected an unreadable catalog to block writes");
        expectTrue (file.loadFileAsString() == text, "expected unreadable catalog bytes to remain intact");
    };

    // Copying a juce::var that holds an object shares the object. Each fixture is therefore a
    // clone(), otherwise one edit would show in all the others.
    const auto catalogue = juce::JSON::parse (bytes0);
    // Returns a pointer to the array inside the given document, so adding to it or editing an
    // entry changes that document in place.
    const auto presetsOf = [] (juce::var& document) { return document["presets"].getArray(); };

    auto futureVersion = catalogue.clone();
    futureVersion.getDynamicObject()->setProperty ("version", 2);
    auto danglingDefault = catalogue.clone();
    // A fresh identifier that belongs to no preset in this catalogue.
    danglingDefault.getDynamicObject()->setProperty ("defaultPresetId", makeRandomIdentifier());
    auto defaultOfWrongType = catalogue.clone();
    defaultOfWrongType.getDynamicObject()->setProperty ("defaultPresetId", false);
    auto duplicateIds = catalogue.clone();
    presetsOf (duplicateIds)->add (presetsOf (duplicateIds)->getFirst().clone());
    // Starts from the doubled entry and gives the second one a new id, which leaves the name as
    // the only clash: "valid" against the stored "Valid".
    auto duplicateNames = duplicateIds.clone();
    auto* second = presetsOf (duplicateNames)->getReference (1).getDynamicObject();
    second->setProperty ("id", makeRandomIdentifier());
    second->setProperty ("name", "valid");
    auto unknownOption = catalogue.clone();
    // An option name the reader does not know has to fail the whole catalogue instead of turning
    // silently into a default.
    presetsOf (unknownOption)->getReference (0)["settings"].getDynamicObject()->setProperty ("keyModel", "unknown-model");

    expectCatalogFixtureRejected (futureVersion, "expected a future catalog version to be rejected");
    expectCatalogFixtureRejected (danglingDefault, "expected a dangling default preset reference to be rejected");
    expectCatalogFixtureRejected (defaultOfWrongType, "expected an invalid default selection type to be rejected");
    expectCatalogFixtureRejected (duplicateIds, "expected duplicate preset IDs to be rejected");
    expectCatalogFixtureRejected (duplicateNames, "expected duplicate preset names to be rejected without regard to case");
    expectCatalogFixtureRejected (unknownOption, "expected unknown planning options in a catalog to be rejected");

    // The text has no line break, so the CR LF conversion leaves it alone and the comparison below
    // can use the same literal.
    expectTrue (replaceFileText (file, "{not valid JSON"), "expected a malformed isolated catalog fixture to write");
    // Unlike the new catalogues in the fixtures, y had loaded this file successfully before and
    // presetId was valid in it. The failed open() must block its changes all the same, or a save
    // would overwrite the damaged file.
    expectTrue (y.open().error.isNotEmpty() && y.editDetails (presetId, "Overwrite", {}).error.isNotEmpty()
                    && y.update (presetId, factory).error.isNotEmpty() && y.remove (presetId).error.isNotEmpty(),
                "expected malformed catalogs to block all preset mutations");
    expectTrue (file.loadFileAsString() == "{not valid JSON", "expected failed catalog recovery to retain the original bytes");

    const ScratchFile blocking;
    const auto& notAFolder = blocking.getFile();
    expectTrue (replaceFileText (notAFolder, "Not a directory"), "expected an isolated blocked-parent fixture to write");

    // The parent of this path is a plain file, so presets.json can never be created below it.
    // Opening still succeeds because the file is merely missing. The save then fails on disk, and
    // the new preset must not stay behind in memory.
    Catalog x (notAFolder.getChildFile ("presets.json"));
    expectTrue (x.open().error.isEmpty() && x.saveAs ("Unwritable", {}, factory).error.isNotEmpty() && x.getPresets().empty()
                    && x.getDefaultPresetId().isEmpty(),
                "expected failed file writes to leave the in-memory catalog unchanged");
    expectTrue (notAFolder.loadFileAsString() == "Not a directory", "expected a failed write to preserve its parent path");
}

namespace
{
// A fresh temporary name used as a folder: a temporary file would only remove an empty one.
struct ScratchFolder
{
    ScratchFile name;

    // A destructor body runs before the members are destroyed, so the folder and its contents are
    // gone by the time the temporary file cleans up its name. This matters when a check ends early
    // and skips its own clean-up.
    ~ScratchFolder() { name.getFile().deleteRecursively(); }
    const juce::File& getFile() const { return name.getFile(); }
};

/** The snapshot of the worker's result with the sequence number, polled every millisecond for at
    most 5 s; results of other numbers are dropped. */
KeywiseMixCatalogSnapshot awaitDocumentOperation (KeywiseMixDocumentWorker& worker, uint64_t sequence)
{
    // A steady clock keeps the limit at five seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (std::chrono::steady_clock::now() < deadline)
    {
        // The results are handed over and not kept by the worker, so a skipped one cannot be
        // fetched later. Callers therefore await each operation before they request the next.
        for (auto& result : worker.takeResults())
        {
            if (result.sequence != sequence)
                continue;

            // Has to come before the snapshot is dereferenced, as a failed operation may not carry
            // one.
            expectTrue (result.error.isEmpty() && result.snapshot.has_value(),
                        "expected the default-preset document operation to succeed: " + result.error);
            return std::move (*result.snapshot);
        }

        std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::milliseconds (1));
    }

    expectTrue (false, "timed out awaiting the default-preset document operation");
    return {};
}
} // namespace

// Joins the preset catalogue to the worker that keeps Mixes in a folder. The worker never sees the
// catalogue: it gets the settings that e.defaultSettings() returns at the moment of a call. Each
// change of default is therefore made before the call that is meant to pick it up.
void KeywiseTest::runMixSettingsPresetCreationTest()
{
    // Declared before the worker, so that a failing step stops the worker before the folder goes.
    const ScratchFolder scratch;
    const auto& folder = scratch.getFile();
    std::unique_ptr<KeywiseMixDocumentWorker> worker;

    // 1. to 3.
    expectTrue (folder.createDirectory().wasOk(), "expected a temporary default-preset Mix repository");
    // The profiles lie in the same folder as the Mixes, so the worker has to regard the repository
    // as empty although this file is already there.
    Catalog e (folder.getChildFile ("profiles.json"));
    expectTrue (e.open().error.isEmpty(), "expected a fresh default-preset catalog");

    KeywiseMixSettings warmup;
    warmup.targetLufs = -18.0;
    warmup.targetBpm = 110.0;
    auto evening = withTargetBpm (128.0);
    evening.match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    // The catalogue drops these two fields on saving, and the playlist import further down has to
    // drop them too. That is why later comparisons use e.defaultSettings() and not this variable.
    evening.groupIds.add ("preset-source-group");
    evening.useSourcePlaylist = false;

    const auto savedWarmup = e.saveAs ("Warmup", {}, warmup);
    const auto savedEvening = e.saveAs ("Evening", {}, evening);
    const auto warmupId = savedWarmup.presetId;
    const auto eveningId = savedEvening.presetId;
    expectTrue (savedWarmup.error.isEmpty() && savedEvening.error.isEmpty() && e.setDefault (warmupId).error.isEmpty(),
                "expected two profiles and a selected startup default");

    // 4. The first blank Mix of an empty repository.
    worker = std::make_unique<KeywiseMixDocumentWorker> (folder);
    expectTrue (worker->start (e.defaultSettings()).wasOk(), "expected an empty catalog to create a blank Mix with the startup default");
    // The result of start() carries sequence number 0; later operations are awaited under the
    // number their request returned.
    auto snapshot = awaitDocumentOperation (*worker, 0);
    const auto blankId = snapshot.activeMixId;
    expectTrue (snapshot.document.settings == e.defaultSettings() && snapshot.document.slots.empty(),
                "expected an empty catalog to create a blank Mix with the startup default");

    // 5. and 6. New Mix.
    expectTrue (e.setDefault (eveningId).error.isEmpty(), "expected changing the default for the next creation");
    // Only name and settings are filled in, so anything carried over from the previous Mix would
    // make the comparison below fail.
    KeywiseMixDocument club;
    club.name = "Club Set";
    club.settings = e.defaultSettings();
    snapshot = awaitDocumentOperation (*worker, worker->requestNewMix (snapshot.activeMixId, snapshot.undoStack, club));
    const auto clubId = snapshot.activeMixId;
    expectTrue (snapshot.document == club, "expected New Mix creation to persist the chosen default without inheriting the previous Mix");

    // 7. to 9. A Mix from a playlist.
    KeywisePlaylistImport playlist;
    playlist.name = "Imported Set";
    playlist.paths = { "first.wav", "second.wav", "third.wav" };
    const auto fromPlaylist = makeMixDocumentFromPlaylist (playlist, evening);
    // The import is given evening with its group and candidate choice, yet must equal the stored
    // default, which has neither. The track count of 3 comes from the three paths.
    expectTrue (fromPlaylist.settings == e.defaultSettings() && fromPlaylist.playlistSourcePaths() == playlist.paths
                    && fromPlaylist.settings.groupIds.isEmpty() && fromPlaylist.targetTrackCount == 3,
                "expected playlist creation to copy the planning default while retaining its own ordered candidate pool and track count");
    expectTrue (std::none_of (fromPlaylist.slots.begin(), fromPlaylist.slots.end(), [] (const KeywiseMixPlanner::Slot& slot) { return slot.locked; }),
                "expected imported playlist tracks to stay unlocked");
    snapshot = awaitDocumentOperation (*worker, worker->requestImportDocument (snapshot.activeMixId, snapshot.undoStack, fromPlaylist));
    const auto playlistId = snapshot.activeMixId;
    expectTrue (snapshot.document == fromPlaylist, "expected playlist import to persist the chosen settings and complete playlist context");

    // 10. to 12. Deleting the others, then the last.
    awaitDocumentOperation (*worker, worker->requestDelete (blankId, e.defaultSettings()));
    snapshot = awaitDocumentOperation (*worker, worker->requestDelete (clubId, e.defaultSettings()));
    expectTrue (snapshot.document == fromPlaylist && snapshot.entries.size() == 1,
                "expected deleting other Mixes to retain the surviving Mix's settings and candidates");

    // Warmup asks for 110 BPM and the playlist Mix has 128, so the replacement cannot be mistaken
    // for settings left over from the deleted Mix.
    expectTrue (e.setDefault (warmupId).error.isEmpty(), "expected selecting a different replacement default");
    snapshot = awaitDocumentOperation (*worker, worker->requestDelete (playlistId, e.defaultSettings()));
    KeywiseMixDocument replacement;
    replacement.settings = e.defaultSettings();
    expectTrue (snapshot.document == replacement && snapshot.entries.size() == 1,
                "expected deleting the final Mix to create a blank replacement using the current default");

    // 13. and 14. A restart keeps the Mix's own settings.
    worker.reset();
    // The stored Mix has the Warmup settings, so start() is now given different ones, and their
    // absence afterwards shows that they serve only an empty repository.
    expectTrue (e.setDefault (eveningId).error.isEmpty(), "expected changing the startup default before restart");
    worker = std::make_unique<KeywiseMixDocumentWorker> (folder);
    expectTrue (worker->start (e.defaultSettings()).wasOk(), "expected restart to retain the existing Mix's settings instead of applying the new default");
    snapshot = awaitDocumentOperation (*worker, 0);
    expectTrue (snapshot.document == replacement, "expected restart to retain the existing Mix's settings instead of applying the new default");

    // 15. and 16. Without a default the factory settings make the next blank Mix.
    expectTrue (e.remove (eveningId).error.isEmpty() && e.getDefaultPresetId().isEmpty(),
                "expected deleting the default profile to restore the factory selection");
    // Warmup is still in the catalogue, but a preset that is not selected plays no part: the blank
    // Mix must equal a default-constructed document.
    snapshot = awaitDocumentOperation (*worker, worker->requestDelete (snapshot.activeMixId, e.defaultSettings()));
    expectTrue (snapshot.document == KeywiseMixDocument(), "expected factory fallback to supply the next blank Mix after default-profile deletion");

    // 17.
    worker.reset();
    expectTrue (folder.deleteRecursively(), "expected temporary default-preset Mix storage to clean up");
}
