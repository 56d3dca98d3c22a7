// Checks of the Mix settings preset catalogue: complete snapshots without the Mix's own candidate
// selection, the catalogue's names and default, and what a damaged or unwritable file does.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixDocument.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywisePathKeys.h"
#include "KeywiseTransitionPreset.h"
#include "PluginCommandLine.h"
#include "PluginFileReplacement.h"
#include "PluginTemporaryFolder.h"
#include "PluginTests.h"

namespace
{
using Catalog = KeywiseMixSettingsPresetCatalog;

// A fresh file name in the per-user temporary folder; whatever the check leaves there goes with it.
struct ScratchFile
{
    juce::TemporaryFile name { getUserTemporaryDirectory().getChildFile ("mix-settings-presets") };

    const juce::File& getFile() const { return name.getFile(); }
};

// Replaces the file through a temporary sibling, every line ending written as CR LF.
bool replaceFileText (const juce::File& file, const juce::String& text)
{
    return replaceFileWithText (file, withCrLfLineEnds (text));
}

KeywiseMixSettings withTargetBpm (double bpm)
{
    KeywiseMixSettings settings;
    settings.targetBpm = bpm;
    return settings;
}
} // namespace

void KeywiseTest::runMixSettingsPresetSnapshotTest()
{
    const ScratchFile scratch;
    const auto& file = scratch.getFile();

    KeywiseMixSettings snapshot;
    snapshot.keyModel = KeywiseKeyModel::benchmarkMajorMinor;
    snapshot.keyProfile = { KeyContourType::iso226_2023, 79.0 };
    auto& match = snapshot.match;
    match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::parallelProgression,
                                                                KeywiseRelationRuleKind::steadyHarmony });
    KeywiseRelationRule matrix;
    matrix.id = "preset-matrix";
    matrix.name = "Dorian to Aeolian";
    matrix.enabled = false;
    matrix.addTestPairs();
    match.transitionProfile.rules.push_back (matrix);
    match.transitionProfile.rebuildPairTable();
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
    snapshot.transitionPresetId = makeUserTransitionPresetId ("12345678-1234-1234-1234-123456789abc");
    snapshot.transitionPresetName = "My Transitions";
    snapshot.groupIds = { "source-group" };
    snapshot.useSourcePlaylist = false;
    snapshot.targetLufs = -16.0;
    snapshot.targetBpm = 128.5;
    snapshot.keyChangePolicy = KeywiseKeyChangePolicy::requireChanging;
    snapshot.searchMode = KeywiseSearchMode::optimal;

    auto stored = snapshot;
    stored.groupIds.clear();
    stored.useSourcePlaylist = true;

    Catalog first (file);
    expectTrue (first.open().error.isEmpty(), "expected a fresh Mix settings preset catalog to load");
    const auto saved = first.saveAs ("Evening", "Complete planning snapshot", snapshot);
    expectTrue (saved.error.isEmpty(), "expected complete settings to save: " + saved.error);
    const auto presetId = saved.presetId;

    Catalog second (file);
    expectTrue (second.open().error.isEmpty(), "expected settings presets to survive a restart");
    const auto* reopened = second.find (presetId);
    expectTrue (reopened != nullptr && reopened->settings == stored,
                "expected every planning setting and the complete transition snapshot to round trip");

    const auto storedSettings = juce::JSON::parse (file.loadFileAsString())["presets"][0]["settings"];
    expectTrue (storedSettings.isObject() && ! storedSettings.hasProperty ("groupIds") && ! storedSettings.hasProperty ("useSourcePlaylist"),
                "expected presets to omit Mix-specific candidate selection");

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

    auto expected = document;
    expected.settings = stored;
    expected.settings.groupIds = document.settings.groupIds;
    expected.settings.useSourcePlaylist = document.settings.useSourcePlaylist;

    auto applied = reopened->settings;
    applied.groupIds = document.settings.groupIds;
    applied.useSourcePlaylist = document.settings.useSourcePlaylist;
    document.settings = applied;
    expectTrue (document == expected,
                "expected applying a planning snapshot to retain the Mix's identity, candidates, locks, exclusions, and sharing");

    const auto savedText = mixDocumentToJsonText (document);
    auto automatic = snapshot;
    automatic.targetBpm.reset();
    automatic.match.transitionProfile = factoryTransitionProfile (2);
    automatic.transitionPresetId = "factory/" + factoryTransitionPresetKey (2);
    automatic.transitionPresetName = factoryTransitionPresetName (2);
    expectTrue (second.update (presetId, automatic).error.isEmpty(), "expected a preset snapshot to update");
    expectTrue (document == expected, "expected updating a preset to leave an applied Mix snapshot unchanged");

    const auto* updated = second.find (presetId);
    expectTrue (updated != nullptr && ! updated->settings.targetBpm.has_value(), "expected automatic BPM to remain distinct from a fixed BPM target");
    expectTrue (second.remove (presetId).error.isEmpty(), "expected a settings preset to delete");

    const auto restored = parseMixProjectState (savedText);
    expectTrue (restored.error.isEmpty() && restored.document == expected,
                "expected a saved Mix to retain its complete settings after the preset was updated and deleted: " + restored.error);
}

void KeywiseTest::runMixSettingsPresetCatalogTest()
{
    const ScratchFile scratch;
    const auto& file = scratch.getFile();
    const KeywiseMixSettings factory;
    auto evening = withTargetBpm (128.0);
    KeywiseMixSettings warmup;
    warmup.targetLufs = -18.0;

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
    expectTrue (z.saveAs ("evening", {}, warmup).error.isNotEmpty() && z.saveAs (" ", {}, warmup).error.isNotEmpty(),
                "expected nonempty case-insensitive unique preset names");
    expectTrue (z.uniqueName ("Evening", {}) == "Evening 2" && z.uniqueName ("Evening", eveningId) == "Evening",
                "expected Save As and rename suggestions to avoid duplicate names");
    expectTrue (z.setDefault (eveningId).error.isEmpty(), "expected a user preset to become the default");
    expectTrue (z.editDetails (eveningId, "WARMUP", {}).error.isNotEmpty(), "expected renaming a preset to preserve name uniqueness");
    expectTrue (z.editDetails (eveningId, "Evening Renamed", "Updated details").error.isEmpty(), "expected preset metadata to update");

    Catalog y (file);
    expectTrue (y.open().error.isEmpty() && y.getPresets().size() == 2 && y.getDefaultPresetId() == eveningId
                    && y.defaultSettings() == evening,
                "expected default selection and settings to survive renaming and restart");
    const auto* renamed = y.find (eveningId);
    expectTrue (renamed != nullptr && renamed->name == "Evening Renamed", "expected renaming to keep the same preset identity");

    evening.match.bpmStrategy = KeywiseBpmStrategy::keylock;
    evening.targetBpm = 136.0;
    expectTrue (y.update (eveningId, evening).error.isEmpty() && y.defaultSettings() == evening,
                "expected an updated default preset to supply its new settings");

    auto copy = y.defaultSettings();
    copy.targetBpm = 90.0;
    expectTrue (copy.targetBpm == 90.0 && y.defaultSettings() == evening, "expected returned default settings to be an independent copy");
    expectTrue (y.setDefault ({}).error.isEmpty() && y.defaultSettings() == factory,
                "expected an empty default selection to explicitly restore factory settings");

    expectTrue (z.open().error.isEmpty() && z.getDefaultPresetId().isEmpty(), "expected an explicit factory default to survive restart");
    expectTrue (z.setDefault (eveningId).error.isEmpty(), "expected to reselect a user default");
    expectTrue (z.remove (warmupId).error.isEmpty() && z.getDefaultPresetId() == eveningId,
                "expected deleting another preset to retain the selected default");
    expectTrue (z.remove (eveningId).error.isEmpty() && z.getDefaultPresetId().isEmpty() && z.defaultSettings() == factory,
                "expected deleting the default preset to restore factory settings");
    expectTrue (y.open().error.isEmpty() && y.getPresets().empty() && y.getDefaultPresetId().isEmpty(),
                "expected deletion and factory fallback to persist together");
}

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
    const auto bytes0 = file.loadFileAsString();

    auto noKeys = factory;
    noKeys.match.allowedRoots = 0;
    expectTrue (y.saveAs ("Invalid keys", {}, noKeys).error.isNotEmpty(), "expected an empty allowed-key filter to be rejected");
    expectTrue (y.update (presetId, withTargetBpm (500.0)).error.isNotEmpty(), "expected an out-of-range BPM target to be rejected");
    expectTrue (y.setDefault ("missing").error.isNotEmpty() && y.remove ("missing").error.isNotEmpty()
                    && y.update ("missing", factory).error.isNotEmpty() && y.editDetails ("missing", "Missing", {}).error.isNotEmpty(),
                "expected mutations of missing presets to fail");
    expectTrue (file.loadFileAsString() == bytes0 && y.getPresets().size() == 1 && y.getDefaultPresetId().isEmpty(),
                "expected rejected mutations to preserve disk and memory state");

    const auto expectCatalogFixtureRejected = [&file] (const juce::var& fixture, const char* message)
    {
        const auto text = withCrLfLineEnds (juce::JSON::toString (fixture, false, 15));
        expectTrue (replaceFileText (file, text), "expected an isolated validation fixture to write");

        Catalog q (file);
        expectTrue (q.open().error.isNotEmpty(), message);
        expectTrue (q.saveAs ("Overwrite", {}, {}).error.isNotEmpty() && q.setDefault ({}).error.isNotEmpty(),
                    "expected an unreadable catalog to block writes");
        expectTrue (file.loadFileAsString() == text, "expected unreadable catalog bytes to remain intact");
    };

    const auto catalogue = juce::JSON::parse (bytes0);
    const auto presetsOf = [] (juce::var& document) { return document["presets"].getArray(); };

    auto futureVersion = catalogue.clone();
    futureVersion.getDynamicObject()->setProperty ("version", 2);
    auto danglingDefault = catalogue.clone();
    danglingDefault.getDynamicObject()->setProperty ("defaultPresetId", makeRandomIdentifier());
    auto defaultOfWrongType = catalogue.clone();
    defaultOfWrongType.getDynamicObject()->setProperty ("defaultPresetId", false);
    auto duplicateIds = catalogue.clone();
    presetsOf (duplicateIds)->add (presetsOf (duplicateIds)->getFirst().clone());
    auto duplicateNames = duplicateIds.clone();
    auto* second = presetsOf (duplicateNames)->getReference (1).getDynamicObject();
    second->setProperty ("id", makeRandomIdentifier());
    second->setProperty ("name", "valid");
    auto unknownOption = catalogue.clone();
    presetsOf (unknownOption)->getReference (0)["settings"].getDynamicObject()->setProperty ("keyModel", "unknown-model");

    expectCatalogFixtureRejected (futureVersion, "expected a future catalog version to be rejected");
    expectCatalogFixtureRejected (danglingDefault, "expected a dangling default preset reference to be rejected");
    expectCatalogFixtureRejected (defaultOfWrongType, "expected an invalid default selection type to be rejected");
    expectCatalogFixtureRejected (duplicateIds, "expected duplicate preset IDs to be rejected");
    expectCatalogFixtureRejected (duplicateNames, "expected duplicate preset names to be rejected without regard to case");
    expectCatalogFixtureRejected (unknownOption, "expected unknown planning options in a catalog to be rejected");

    expectTrue (replaceFileText (file, "{not valid JSON"), "expected a malformed isolated catalog fixture to write");
    expectTrue (y.open().error.isNotEmpty() && y.editDetails (presetId, "Overwrite", {}).error.isNotEmpty()
                    && y.update (presetId, factory).error.isNotEmpty() && y.remove (presetId).error.isNotEmpty(),
                "expected malformed catalogs to block all preset mutations");
    expectTrue (file.loadFileAsString() == "{not valid JSON", "expected failed catalog recovery to retain the original bytes");

    const ScratchFile blocking;
    const auto& notAFolder = blocking.getFile();
    expectTrue (replaceFileText (notAFolder, "Not a directory"), "expected an isolated blocked-parent fixture to write");

    Catalog x (notAFolder.getChildFile ("presets.json"));
    expectTrue (x.open().error.isEmpty() && x.saveAs ("Unwritable", {}, factory).error.isNotEmpty() && x.getPresets().empty()
                    && x.getDefaultPresetId().isEmpty(),
                "expected failed file writes to leave the in-memory catalog unchanged");
    expectTrue (notAFolder.loadFileAsString() == "Not a directory", "expected a failed write to preserve its parent path");
}
