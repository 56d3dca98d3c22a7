// Checks of what leaves the Library in files: the Library Metadata backup with what it carries and
// what it keeps private (saved Gems).

#include "KeywiseTest.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseLibrary.h"
#include "KeywiseTrackRows.h"
#include "PluginJson.h"
#include "PluginTests.h"

namespace
{
juce::File workingFile (const char* name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

// One-octave evidence of the unit-test algorithm, both halves flat over the given seconds.
KeywiseKeyAnalysisEvidence makeUnitTestEvidence (double halfSeconds)
{
    KeywiseKeyAnalysisEvidence evidence;
    evidence.algorithm = "unit-test";
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.version = 1;
    evidence.algorithmVersion = 1;
    evidence.octaveCount = 1;
    evidence.binFrequencies.assign (12, 440.0);
    evidence.firstHalf.octaveNoteValues.assign (12, 1.0 / 12.0);
    evidence.firstHalf.analyzedSeconds = halfSeconds;
    evidence.secondHalf = evidence.firstHalf;
    return evidence;
}

// Asks to stop right after the first item has been reported done.
struct CancelAfterFirstItem
{
    bool stop = false;

    KeywiseLibrary::Operation operation()
    {
        KeywiseLibrary::Operation result;
        result.isCancelled = [this] { return stop; };
        result.progress = [this] (int32_t done, int32_t) { stop = stop || done == 1; };
        return result;
    }
};

KeywiseLibrary::SavedGem makeTestSavedGem (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination, int rank,
                                           const juce::String& contextJson)
{
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = source.path;
    gem.destinationPath = destination.path;
    gem.sourceFileName = source.fileName;
    gem.destinationFileName = destination.fileName;
    gem.keyProfileId = "ecma-418";
    gem.transitionSummary = "Exact advanced key | 128 BPM";
    gem.contextJson = contextJson;
    gem.rank = rank;
    return gem;
}
} // namespace

void KeywiseTest::runSavedGemTransitionTest()
{
    const auto database = workingFile ("unit-tests-keywise-library-gems.sqlite");
    const auto backup = workingFile ("unit-tests-keywise-library-gems.json");
    const auto importDatabase = workingFile ("unit-tests-keywise-library-gems-import.sqlite");
    removeTestDatabase (database);

    auto makeGemTrack = [] (const char* fileName)
    {
        auto track = makeAnalyzedTestTrack (workingFile (fileName).getFullPathName(), 128.0);
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        return track;
    };

    const auto source = makeGemTrack ("gem-source.wav");
    const auto first = makeGemTrack ("z-gem-first.wav");
    const auto second = makeGemTrack ("gem-second.wav");

    const auto setUp = KeywiseLibrary::upsertTracks (database, { source, first, second }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "gem track setup failed: " + setUp.error);

    const auto unranked = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, first, 0, R"({"marker":"private-gem-context","revision":1})"));
    expectTrue (unranked.error.isEmpty() && unranked.count == 1, "unranked gem save failed: " + unranked.error);

    const auto ranked = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, second, 3, R"({"revision":1})"));
    expectTrue (ranked.error.isEmpty(), "ranked gem save failed: " + ranked.error);

    const auto reverse = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (first, source, 4, R"({"revision":1})"));
    expectTrue (reverse.error.isEmpty(), "reverse-direction gem save failed: " + reverse.error);

    const auto listed = KeywiseLibrary::listSavedGems (database);
    expectTrue (listed.error.isEmpty() && listed.count == 3, "gem query failed: " + listed.error);

    if (listed.gems.size() == 3)
    {
        const auto& gems = listed.gems;
        expectTrue (gems[0].sourcePath == source.path && gems[0].destinationPath == second.path && gems[0].rank == 3,
                    "expected ranked destinations to sort before unranked destinations for one source");
        expectTrue (gems[1].sourcePath == source.path && gems[1].destinationPath == first.path && gems[1].rank < 1,
                    "expected an unranked destination to remain grouped beneath its source");
        expectTrue (gems[2].sourcePath == first.path && gems[2].destinationPath == source.path,
                    "expected reverse direction to remain an independent saved gem");
    }

    backup.deleteFile();
    removeTestDatabase (importDatabase);

    const auto exported = KeywiseLibrary::exportLibraryMetadata (database, backup, {});
    expectTrue (exported.succeeded(), "gem privacy export failed: " + exported.error);
    expectTrue (! backup.loadFileAsString().contains ("private-gem-context"),
                "expected private gem context to remain outside library metadata export");

    const auto imported = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, {});
    expectTrue (imported.succeeded(), "gem privacy import failed: " + imported.error);

    const auto importedGems = KeywiseLibrary::listSavedGems (importDatabase);
    expectTrue (importedGems.error.isEmpty() && importedGems.gems.empty(),
                "expected library metadata import not to create local gem records");

    const auto rankUpdate = KeywiseLibrary::setSavedGemRank (database, source.path, first.path, 5);
    expectTrue (rankUpdate.error.isEmpty() && rankUpdate.count == 1, "gem rank update failed: " + rankUpdate.error);

    const auto refresh = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, first, 0, R"({"revision":2})"));
    expectTrue (refresh.error.isEmpty(), "gem evidence refresh failed: " + refresh.error);

    const auto refreshed = KeywiseLibrary::listSavedGems (database);
    const bool firstIsRefreshed = refreshed.error.isEmpty() && ! refreshed.gems.empty()
                               && refreshed.gems.front().destinationPath == first.path && refreshed.gems.front().rank == 5;
    expectTrue (firstIsRefreshed, "expected refreshing a saved gem to preserve its personal rank and reorder it within the source group");
    expectTrue (refreshed.gems.front().contextJson.contains ("\"revision\":2"),
                "expected saving an existing gem to refresh its automatic evidence snapshot");

    const auto removal = KeywiseLibrary::removeSavedGem (database, source.path, second.path);
    expectTrue (removal.error.isEmpty() && removal.count == 1, "gem removal failed: " + removal.error);

    expectTrue (KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, source, 0, {})).error.isNotEmpty(),
                "expected a self-transition gem to be rejected");
    expectTrue (KeywiseLibrary::setSavedGemRank (database, source.path, first.path, 6).error.isNotEmpty(),
                "expected an out-of-range personal rank to be rejected");

    const auto trackRemoval = KeywiseLibrary::removeTracks (database, { source.path, first.path, second.path }, {});
    expectTrue (trackRemoval.succeeded(), "gem source-track removal failed: " + trackRemoval.error);

    const auto survivors = KeywiseLibrary::listSavedGems (database);
    expectTrue (survivors.error.isEmpty() && survivors.count == 2,
                "expected saved gems to survive track removal for later relinking or reimport");

    const auto cleared = KeywiseLibrary::clearSavedGems (database);
    expectTrue (cleared.error.isEmpty() && cleared.count == 2, "gem collection clear failed: " + cleared.error);

    const auto afterClear = KeywiseLibrary::listSavedGems (database);
    expectTrue (afterClear.error.isEmpty() && afterClear.gems.empty(),
                "expected clearing saved gems to remove the entire local gem collection");

    backup.deleteFile();
    removeTestDatabase (importDatabase);
    removeTestDatabase (database);
}

void KeywiseTest::runLibraryTransferTest()
{
    const auto exportDatabase = workingFile ("unit-tests-keywise-library-export.sqlite");
    const auto importDatabase = workingFile ("unit-tests-keywise-library-import.sqlite");
    const auto backup = workingFile ("unit-tests-keywise-library.json");
    const auto incompleteBackup = workingFile ("unit-tests-keywise-library-incomplete.json");
    const auto cancelledBackup = workingFile ("unit-tests-keywise-library-cancelled.json");

    auto cleanUp = [&]
    {
        removeTestDatabase (exportDatabase);
        removeTestDatabase (importDatabase);

        for (const auto& file : { backup, incompleteBackup, cancelledBackup })
            file.deleteFile();
    };

    cleanUp();

    KeywiseLibrary::Group group;
    group.id = "metadata-house";
    group.name = "Metadata House";

    const auto path = workingFile ("metadata-only-track.wav");
    KeywiseTrackRecord track;
    track.path = path.getFullPathName();
    track.fileName = "metadata-only-track.wav";
    track.parentPath = path.getParentDirectory().getFullPathName();
    track.extension = ".wav";
    track.fileSize = 123456;
    track.modifiedTimeMs = 234567;
    track.contentHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    track.scannedTimeMs = 345678;
    track.status = "ok";
    track.sampleRate = 48000.0;
    track.numChannels = 2;
    track.lengthInSamples = 480000;
    track.durationSeconds = 10.0;
    track.identity.artist = "Metadata Artist";
    track.identity.title = "Metadata Track";
    track.key = "Gm phrygian";
    track.keycode = "05P";
    track.keyRoot = "G";
    track.keyMode = "phrygian";
    track.keyRootValue = 7;
    track.keyAccuracyPercent = 72;
    track.startKey = track.key;
    track.startKeycode = track.keycode;
    track.endKey = "C lydian";
    track.endKeycode = "08D";
    track.keyAnalysis = makeUnitTestEvidence (30.0);
    track.bpm = 124.5;
    track.bpmAccuracyPercent = 81;

    const auto groupSetUp = KeywiseLibrary::saveGroups (exportDatabase, { group });
    expectTrue (groupSetUp.error.isEmpty(), "metadata group setup failed: " + groupSetUp.error);

    track.groupId = group.id;
    const auto setUp = KeywiseLibrary::upsertTracks (exportDatabase, { track }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "metadata export setup failed: " + setUp.error);

    const auto rating = KeywiseLibrary::setPersonalRatings (exportDatabase, { track.path }, 5, {});
    expectTrue (rating.succeeded(), "metadata rating setup failed: " + rating.error);

    const auto correction = KeywiseLibrary::setBpmOverride (exportDatabase, track.contentHash, 62.25);
    expectTrue (correction.succeeded(), "metadata BPM correction setup failed: " + correction.error);

    CancelAfterFirstItem exportCancel;
    const auto cancelledExport = KeywiseLibrary::exportLibraryMetadata (exportDatabase, cancelledBackup, exportCancel.operation());
    expectTrue (cancelledExport.cancelled && ! cancelledExport.succeeded() && cancelledExport.error.isEmpty(),
                "expected a canceled metadata export to stop without reporting an infrastructure error");
    expectTrue (! cancelledBackup.existsAsFile(), "expected a canceled metadata export not to replace the destination file");

    const auto exported = KeywiseLibrary::exportLibraryMetadata (exportDatabase, backup, {});
    expectTrue (exported.succeeded(), "metadata export failed: " + exported.error);
    expectTrue (exported.trackCount == 1, "expected one exported metadata track");
    expectTrue (backup.existsAsFile(), "expected metadata export file to exist");

    juce::var document;
    const bool parsed = PluginJson::parse (backup.loadFileAsString(), document).wasOk();
    expectTrue (parsed && document.getDynamicObject() != nullptr && document["format"].toString() == "velqo-keywise-dj-library",
                "expected metadata export format marker");
    expectTrue ((int) document["version"] == 1, "expected metadata library format version 1");

    const auto* tracks = document["tracks"].getArray();
    const auto firstTrack = tracks != nullptr && ! tracks->isEmpty() ? tracks->getFirst() : juce::var();
    expectTrue (firstTrack.getDynamicObject() != nullptr && firstTrack["personalRating"].isInt()
                    && (int) firstTrack["personalRating"] == 5 && firstTrack["contentHash"].toString() == track.contentHash
                    && firstTrack["bpmOverride"].isDouble() && (double) firstTrack["bpmOverride"] == 62.25,
                "expected private metadata backup to include personal rating, content identity, and the manual BPM correction");

    CancelAfterFirstItem importCancel;
    const auto cancelledImport = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, importCancel.operation());
    expectTrue (cancelledImport.cancelled && ! cancelledImport.succeeded() && cancelledImport.error.isEmpty(),
                "expected a canceled metadata import to stop before committing tracks");

    const auto imported = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, {});
    expectTrue (imported.succeeded(), "metadata import failed: " + imported.error);
    expectTrue (imported.trackCount == 1, "expected one imported metadata track");

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = importDatabase;
    const auto query = KeywiseLibrary::queryTracks (options);
    expectTrue (query.succeeded(), "metadata import query failed: " + query.error);
    expectTrue (query.count == 1, "expected imported metadata database to contain one track");

    const auto& restored = query.tracks.front();
    expectTrue (restored.path == track.path, "expected metadata import to preserve path");
    expectTrue (restored.contentHash == track.contentHash, "expected metadata import to preserve content identity");
    expectTrue (restored.keycode == "05P", "expected metadata import to preserve keycode");
    expectTrue (restored.keyAnalysis.isValid() && restored.keyAnalysis.algorithm == "unit-test",
                "expected metadata import to preserve transition evidence and provenance");
    expectTrue (restored.portableId.isNotEmpty(), "expected metadata import to preserve a stable portable track identifier");
    expectTrue (restored.identity.artist == "Metadata Artist" && restored.identity.title == "Metadata Track",
                "expected metadata import to preserve structured track identity");
    expectTrue (std::abs (restored.bpm - 124.5) <= 0.0001, "expected metadata import to preserve BPM");
    expectTrue (restored.bpmAccuracyPercent == 81, "expected metadata import to preserve BPM confidence");
    expectTrue (restored.bpmOverride.has_value() && *restored.bpmOverride == 62.25 && restored.getEffectiveBpm() == 62.25,
                "expected metadata import to restore the manual BPM correction separately from detection evidence");
    expectTrue (restored.groupName == "Metadata House" && restored.groupId.isNotEmpty(),
                "expected metadata import to preserve a group by user-facing name");
    expectTrue (restored.personalRating == 5, "expected metadata import to restore a personal track rating");

    const auto groups = KeywiseLibrary::listGroups (importDatabase);
    expectTrue (groups.error.isEmpty() && groups.count == 1 && groups.groups.front().name == "Metadata House",
                "expected metadata import to recreate exported library groups");

    {
        juce::var incomplete;
        const bool reparsed = PluginJson::parse (backup.loadFileAsString(), incomplete).wasOk();
        const auto* incompleteTracks = incomplete["tracks"].getArray();
        auto* trackObject = incompleteTracks != nullptr && ! incompleteTracks->isEmpty()
                                ? incompleteTracks->getFirst().getDynamicObject() : nullptr;

        if (trackObject != nullptr)
            trackObject->removeProperty ("personalRating");

        const bool written = reparsed && incomplete.getDynamicObject() != nullptr && trackObject != nullptr
                          && writeJsonDocument (incompleteBackup, incomplete).wasOk();
        expectTrue (written, "expected an incomplete metadata fixture");
    }

    const auto refused = KeywiseLibrary::importLibraryMetadata (importDatabase, incompleteBackup, {});
    expectTrue (! refused.succeeded() && refused.error.contains ("personal rating field"),
                "expected incomplete private metadata to be rejected instead of treated as an older format");

    auto search = options;
    search.searchText = track.endKeycode;
    const auto byEndKeycode = KeywiseLibrary::queryTracks (search);
    expectTrue (byEndKeycode.succeeded(), "end keycode search failed: " + byEndKeycode.error);
    expectTrue (byEndKeycode.count == 1, "expected library search to include ending keycodes");

    search.searchText = "Metadata Artist";
    const auto byArtist = KeywiseLibrary::queryTracks (search);
    expectTrue (byArtist.succeeded(), "identity search failed: " + byArtist.error);
    expectTrue (byArtist.count == 1, "expected library search to include structured identity metadata");

    cleanUp();
}
