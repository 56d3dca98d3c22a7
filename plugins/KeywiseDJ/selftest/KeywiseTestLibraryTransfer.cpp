// Checks of what leaves the Library in files: the Library Metadata backup with what it carries and
// what it keeps private (saved Gems), and portable collections from export to a planned Mix.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFolderSelector.h"
#include "KeywiseJsonDocument.h"
#include "KeywiseLibrary.h"
#include "KeywiseOnlineSearch.h"
#include "KeywisePathKeys.h"
#include "KeywiseTrackRows.h"
#include "PluginJson.h"
#include "PluginTests.h"

namespace
{
// Resolves a fixture name against the process's current working directory, so databases and JSON
// files land wherever the tests are run from. It only builds the path and creates nothing, which
// is why tracks can be given paths of files that do not exist.
juce::File workingFile (const char* name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

// Databases go through removeTestDatabase, while portable and backup files are deleted directly.
// The result of deleteFile is ignored, so the same call serves before a run, when the files may be
// absent, and after it.
void removeCheckFiles (std::initializer_list<juce::File> databases, std::initializer_list<juce::File> files)
{
    for (const auto& database : databases)
        KeywiseTest::removeTestDatabase (database);

    for (const auto& file : files)
        file.deleteFile();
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
    // One octave means twelve bins here, in step with octaveCount and the twelve note values
    // below. Each note gets 1/12, so a half sums to 1.0 and favours no key; the keys of a fixture
    // come from its explicit key fields.
    evidence.binFrequencies.assign (12, 440.0);
    evidence.firstHalf.octaveNoteValues.assign (12, 1.0 / 12.0);
    evidence.firstHalf.analyzedSeconds = halfSeconds;
    // Copied last so that the second half takes over both the note values and the seconds.
    // Anything changed on firstHalf after this line would make the halves differ.
    evidence.secondHalf = evidence.firstHalf;
    return evidence;
}

// Asks to stop right after the first item has been reported done.
struct CancelAfterFirstItem
{
    // Never set back to false, so one instance serves one operation; each cancelled run in the
    // tests declares its own.
    bool stop = false;

    // Both callbacks capture this object's address, so the object has to stay in place until the
    // operation has returned. The tests keep it as a local variable around the call.
    KeywiseLibrary::Operation operation()
    {
        KeywiseLibrary::Operation result;
        result.isCancelled = [this] { return stop; };
        // Latches on the report with done equal to 1: a report of 0 leaves the flag false, and a
        // later report of 2 cannot clear it. The operation sees the request the next time it asks
        // isCancelled, so work has already begun by then.
        result.progress = [this] (int32_t done, int32_t) { stop = stop || done == 1; };
        return result;
    }
};

// What the transfer checks' analysed tracks share: a 48 kHz stereo file analysed in Gm phrygian
// ending in C lydian, with unit-test evidence over the given half length. No file is made for it.
KeywiseTrackRecord makeTransferTestTrack (const juce::File& file, juce::int64 fileSize, const juce::String& contentHash,
                                          double durationSeconds, double evidenceHalfSeconds, double bpm)
{
    KeywiseTrackRecord track;
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = file.getFileExtension();
    track.fileSize = fileSize;
    track.modifiedTimeMs = 234567;
    track.contentHash = contentHash;
    track.scannedTimeMs = 345678;
    track.status = "ok";
    track.sampleRate = 48000.0;
    track.numChannels = 2;
    // Derived from the duration so that both lengths agree at 48 kHz: 120 s gives 5,760,000
    // samples and 10 s gives 480,000.
    track.lengthInSamples = (juce::int64) (durationSeconds * 48000.0);
    track.durationSeconds = durationSeconds;
    track.key = "Gm phrygian";
    track.keycode = "05P";
    track.keyRoot = "G";
    track.keyMode = "phrygian";
    track.keyRootValue = 7;
    track.keyAccuracyPercent = 72;
    // Start key and keycode repeat the main key, so these copies must follow the assignments
    // above. The end key is deliberately different, which lets a search for 08D match through the
    // end keycode and not through the main or start keycode.
    track.startKey = track.key;
    track.startKeycode = track.keycode;
    track.endKey = "C lydian";
    track.endKeycode = "08D";
    track.keyAnalysis = makeUnitTestEvidence (evidenceHalfSeconds);
    track.bpm = bpm;
    track.bpmAccuracyPercent = 81;
    return track;
}

// The sender's track A of the collection check, with a store id and level analysis.
KeywiseTrackRecord makeSharedHouseTrack()
{
    // The parent folder has a distinctive name because the collection check later searches the
    // whole exported file for this path. The detected 62.25 BPM is half of the 124.5 that the
    // check sets as a correction, so the two values can be told apart after export.
    auto track = makeTransferTestTrack (workingFile ("private-sender-folder").getChildFile ("Shared House Track.wav"), 987654,
                                        juce::String::repeatedString ("4", 64), 120.0, 60.0, 62.25);
    track.identity.artist = "Fixture Artist";
    track.identity.title = "Shared House Track";
    track.identity.trackVersion = "Original Mix";
    track.identity.isrc = "USAAA2600001";
    // This id has to survive export and import, yet must not show up in the Beatport search
    // address; the collection check looks for it in both places.
    track.identity.setProviderId ("beatport", "4674726");

    // Measured as detection measures: ECMA-418, 0.4 s windows every 0.1 s, percentiles 0.1 and 0.95, gate -70 dB.
    auto& level = track.levelAnalysis;
    level.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    // The levels are ordered as percentiles must be: -12.0 below -9.5 below -7.0. The -9.5 and the
    // -7.5 LUFS are different numbers, so the import check would notice if one were stored in
    // place of the other.
    level.distributionLevelDb = -9.5;
    level.lowerPercentileLevelDb = -12.0;
    level.upperPercentileLevelDb = -7.0;
    level.integratedLufs = -7.5;
    level.momentaryMeasurementCount = 50;
    return track;
}

// Track B: a copy of A in the same folder without a group, in the other key, at 124.5 BPM.
KeywiseTrackRecord makeOtherTrack (const KeywiseTrackRecord& a)
{
    // Whatever is not overwritten below stays shared with A, including the duration, the level
    // analysis, the key evidence and the parent folder.
    auto track = a;
    track.path = juce::File (a.parentPath).getChildFile ("Other Track.flac").getFullPathName();
    track.fileName = "Other Track.flac";
    track.extension = ".flac";
    // Replaces the identity as a whole, so A's artist, ISRC and store id do not carry over to B.
    track.identity = makeTrackIdentityForFile ({}, "3077173_Other_Track_Original_Mix.flac");
    // BPM corrections are addressed by content hash, so B needs a hash of its own or the
    // correction made for A could not be told apart from one for B.
    track.contentHash = juce::String::repeatedString ("5", 64);
    // Overrides the group copied from A, which already belongs to the sender's group when this is
    // called. The difference is what makes a group export hold one track and a full export two.
    track.groupId = ungroupedGroupId();
    // The keys mirror A's: A runs from Gm phrygian to C lydian and B from C lydian to Gm phrygian.
    // The end of either track therefore meets the start of the other in the same key, whichever
    // order a two-track Mix takes.
    track.key = "C lydian";
    track.keycode = "08D";
    track.keyRoot = "C";
    track.keyMode = "lydian";
    track.keyRootValue = 0;
    track.startKey = "C lydian";
    track.startKeycode = "08D";
    track.endKey = "Gm phrygian";
    track.endKeycode = "05P";
    track.bpm = 124.5;
    return track;
}

// Returns the first match, or null if there is none. The pointer leads into the caller's vector,
// so it is valid only while that vector lives unchanged; the callers keep the query result in a
// named constant for this reason.
const KeywiseTrackRecord* findTrack (const std::vector<KeywiseTrackRecord>& tracks, std::function<bool (const KeywiseTrackRecord&)> matches)
{
    for (const auto& track : tracks)
        if (matches (track))
            return &track;

    return nullptr;
}

// Looks up by exact id, so the checks do not depend on the order in which filters are listed. The
// pointer leads into the passed result and is null when the id is missing.
const KeywiseLibrary::Group* findFilter (const KeywiseLibrary::GroupListResult& filters, const juce::String& id)
{
    for (const auto& group : filters.groups)
        if (group.id == id)
            return &group;

    return nullptr;
}

// Turns a parse failure into a void var instead of an error. Indexing a void var yields void
// again, so a caller can go on to firstTrackOf and test only the final value.
juce::var parseJsonFile (const juce::File& file)
{
    juce::var document;
    return PluginJson::parse (file.loadFileAsString(), document).wasOk() ? document : juce::var();
}

// Gives void when the document has no tracks array or an empty one, so callers test the returned
// value with getDynamicObject before they rely on it.
juce::var firstTrackOf (const juce::var& document)
{
    const auto* tracks = document["tracks"].getArray();
    return tracks != nullptr && ! tracks->isEmpty() ? tracks->getFirst() : juce::var();
}

// Source and destination are not interchangeable: the pair is directed, and swapping the arguments
// describes another Gem. Rank 0 stands for unranked. Only the tracks, the rank and the context
// vary between calls, so a difference seen in a check comes from one of them.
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

// Runs one database through the life of saved Gems, each step building on the one before: three
// are saved, one is re-ranked and refreshed, one is removed, two outlive their tracks, and
// clearing leaves none. Moving or adding a step shifts the counts expected further down.
void KeywiseTest::runSavedGemTransitionTest()
{
    const auto database = workingFile ("unit-tests-keywise-library-gems.sqlite");
    const auto backup = workingFile ("unit-tests-keywise-library-gems.json");
    const auto importDatabase = workingFile ("unit-tests-keywise-library-gems-import.sqlite");
    // A database left by an interrupted run would add its Gems to the count of three expected
    // below. The import database and the backup are cleared later, just before their first use.
    removeTestDatabase (database);

    // The Gem tracks differ in file name alone, so neither tempo nor length can influence the
    // order in which their Gems are listed.
    auto makeGemTrack = [] (const char* fileName) {
        auto track = makeAnalyzedTestTrack (workingFile (fileName).getFullPathName(), 128.0);
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        return track;
    };

    const auto source = makeGemTrack ("gem-source.wav");
    // The leading z puts this destination after gem-second.wav by name. When it later comes first
    // with rank 5, that can only be due to its rank, not to an alphabetical order.
    const auto first = makeGemTrack ("z-gem-first.wav");
    const auto second = makeGemTrack ("gem-second.wav");

    // The tracks are stored as well as the Gems so that the export has Library content to write
    // and the later track removal has something to remove.
    const auto setUp = KeywiseLibrary::upsertTracks (database, { source, first, second }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "gem track setup failed: " + setUp.error);

    // The marker is a string found nowhere else in the fixtures, so its presence in the backup
    // text would prove that Gem context had been written out. Saved first and without a rank, this
    // Gem must still be listed after the ranked one.
    const auto unranked = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, first, 0, R"({"marker":"private-gem-context","revision":1})"));
    expectTrue (unranked.error.isEmpty() && unranked.count == 1, "unranked gem save failed: " + unranked.error);

    const auto ranked = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, second, 3, R"({"revision":1})"));
    expectTrue (ranked.error.isEmpty(), "ranked gem save failed: " + ranked.error);

    // Swaps the tracks of the first Gem. If the direction were ignored, this save would update
    // that Gem and the total would stay at two instead of reaching three.
    const auto reverse = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (first, source, 4, R"({"revision":1})"));
    expectTrue (reverse.error.isEmpty(), "reverse-direction gem save failed: " + reverse.error);

    const auto listed = KeywiseLibrary::listSavedGems (database);
    expectTrue (listed.error.isEmpty() && listed.count == 3, "gem query failed: " + listed.error);

    // The entries are read by fixed index, so they are only looked at when all three are present.
    if (listed.gems.size() == 3)
    {
        const auto& gems = listed.gems;
        // The expected order is source to second with rank 3, source to first with rank 0, then
        // first to source with rank 4. Since 4 is the highest rank and still comes last, Gems are
        // grouped by source before rank counts within a group.
        expectTrue (gems[0].sourcePath == source.path && gems[0].destinationPath == second.path && gems[0].rank == 3,
                    "expected ranked destinations to sort before unranked destinations for one source");
        expectTrue (gems[1].sourcePath == source.path && gems[1].destinationPath == first.path && gems[1].rank < 1,
                    "expected an unranked destination to remain grouped beneath its source");
        expectTrue (gems[2].sourcePath == first.path && gems[2].destinationPath == source.path,
                    "expected reverse direction to remain an independent saved gem");
    }

    // Clears only what the export and import are about to write; the database with the three Gems
    // has to stay for the steps after them.
    removeCheckFiles ({ importDatabase }, { backup });

    const auto exported = KeywiseLibrary::exportLibraryMetadata (database, backup, {});
    expectTrue (exported.succeeded(), "gem privacy export failed: " + exported.error);
    // Searches the raw text rather than a certain property, so the context would be found wherever
    // in the backup it had been placed.
    expectTrue (! backup.loadFileAsString().contains ("private-gem-context"),
                "expected private gem context to remain outside library metadata export");

    // Goes into a separate, empty database, so a Gem listed there afterwards could only have come
    // from the backup.
    const auto imported = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, {});
    expectTrue (imported.succeeded(), "gem privacy import failed: " + imported.error);

    const auto importedGems = KeywiseLibrary::listSavedGems (importDatabase);
    expectTrue (importedGems.error.isEmpty() && importedGems.gems.empty(),
                "expected library metadata import not to create local gem records");

    // The rank is set through its own call, addressed by the directed pair, and the count reports
    // the one Gem changed. It has to happen before the refresh below, which must find a rank to
    // keep.
    const auto rankUpdate = KeywiseLibrary::setSavedGemRank (database, source.path, first.path, 5);
    expectTrue (rankUpdate.error.isEmpty() && rankUpdate.count == 1, "gem rank update failed: " + rankUpdate.error);

    // Saves a pair that already exists, with rank 0 and new context. The save must replace the
    // context but leave the stored 5 alone: a rank is the user's own, while the context is
    // automatic evidence that may be renewed at any time.
    const auto refresh = KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, first, 0, R"({"revision":2})"));
    expectTrue (refresh.error.isEmpty(), "gem evidence refresh failed: " + refresh.error);

    const auto refreshed = KeywiseLibrary::listSavedGems (database);
    // The order of the conditions matters, as front() may only be called on a list that is not
    // empty. Rank 5 now beats the 3 of the other destination, so the refreshed Gem moves from
    // second place to first in its group.
    const bool firstIsRefreshed = refreshed.error.isEmpty() && ! refreshed.gems.empty()
                                  && refreshed.gems.front().destinationPath == first.path && refreshed.gems.front().rank == 5;
    expectTrue (firstIsRefreshed, "expected refreshing a saved gem to preserve its personal rank and reorder it within the source group");
    expectTrue (refreshed.gems.front().contextJson.contains ("\"revision\":2"),
                "expected saving an existing gem to refresh its automatic evidence snapshot");

    const auto removal = KeywiseLibrary::removeSavedGem (database, source.path, second.path);
    expectTrue (removal.error.isEmpty() && removal.count == 1, "gem removal failed: " + removal.error);

    // Two refusals that must leave the stored Gems as they are: a track paired with itself, and
    // rank 6, one above the 5 accepted earlier. The count of two after the track removal would
    // also reveal a self-transition that had been stored after all.
    expectTrue (KeywiseLibrary::saveSavedGem (database, makeTestSavedGem (source, source, 0, {})).error.isNotEmpty(),
                "expected a self-transition gem to be rejected");
    expectTrue (KeywiseLibrary::setSavedGemRank (database, source.path, first.path, 6).error.isNotEmpty(),
                "expected an out-of-range personal rank to be rejected");

    // Removes every track that the remaining Gems refer to. With source to second already gone,
    // source to first and its reverse are left, and both must stay although neither end is in the
    // Library any more.
    const auto trackRemoval = KeywiseLibrary::removeTracks (database, { source.path, first.path, second.path }, {});
    expectTrue (trackRemoval.succeeded(), "gem source-track removal failed: " + trackRemoval.error);

    const auto survivors = KeywiseLibrary::listSavedGems (database);
    expectTrue (survivors.error.isEmpty() && survivors.count == 2,
                "expected saved gems to survive track removal for later relinking or reimport");

    // The count reports how many Gems were deleted, so it has to match the two survivors; the
    // listing after it confirms that the collection is really empty.
    const auto cleared = KeywiseLibrary::clearSavedGems (database);
    expectTrue (cleared.error.isEmpty() && cleared.count == 2, "gem collection clear failed: " + cleared.error);

    const auto afterClear = KeywiseLibrary::listSavedGems (database);
    expectTrue (afterClear.error.isEmpty() && afterClear.gems.empty(),
                "expected clearing saved gems to remove the entire local gem collection");

    removeCheckFiles ({ importDatabase, database }, { backup });
}

// Sends one track with its group, rating and BPM correction through a backup file into a second
// database and compares what arrives. The cancelled runs come before the complete ones, so they
// also show that an aborted attempt does not stand in the way of the next.
void KeywiseTest::runLibraryTransferTest()
{
    const auto exportDatabase = workingFile ("unit-tests-keywise-library-export.sqlite");
    const auto importDatabase = workingFile ("unit-tests-keywise-library-import.sqlite");
    const auto backup = workingFile ("unit-tests-keywise-library.json");
    const auto incompleteBackup = workingFile ("unit-tests-keywise-library-incomplete.json");
    const auto cancelledBackup = workingFile ("unit-tests-keywise-library-cancelled.json");

    // Used at both ends of the test, so files from an interrupted run cannot satisfy an existence
    // check. The incomplete and the cancelled backup have names of their own, which keeps the good
    // backup intact while they are tested.
    auto cleanUp = [&] { removeCheckFiles ({ exportDatabase, importDatabase }, { backup, incompleteBackup, cancelledBackup }); };

    cleanUp();

    KeywiseLibrary::Group group;
    // The id and the name differ on purpose. After the import the name must match exactly, while
    // of the id only its presence is checked, so the receiving Library may use another one.
    group.id = "metadata-house";
    group.name = "Metadata House";

    auto track = makeTransferTestTrack (workingFile ("metadata-only-track.wav"), 123456,
                                        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 10.0, 30.0, 124.5);
    track.identity.artist = "Metadata Artist";
    track.identity.title = "Metadata Track";

    // The group is saved before the track that refers to it, so the track's group id already names
    // an existing group when the track is stored.
    const auto groupSetUp = KeywiseLibrary::saveGroups (exportDatabase, { group });
    expectTrue (groupSetUp.error.isEmpty(), "metadata group setup failed: " + groupSetUp.error);

    track.groupId = group.id;
    const auto setUp = KeywiseLibrary::upsertTracks (exportDatabase, { track }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "metadata export setup failed: " + setUp.error);

    // Rating and BPM correction are not part of the track upsert; they have calls of their own and
    // need the stored track first. The rating is addressed by path, the correction by content
    // hash.
    const auto rating = KeywiseLibrary::setPersonalRatings (exportDatabase, { track.path }, 5, {});
    expectTrue (rating.succeeded(), "metadata rating setup failed: " + rating.error);

    // Half of the detected 124.5, so detection and correction cannot be confused after the import.
    // As 62.25 is exactly representable in binary, the checks below may compare it with ==.
    const auto correction = KeywiseLibrary::setBpmOverride (exportDatabase, track.contentHash, 62.25);
    expectTrue (correction.succeeded(), "metadata BPM correction setup failed: " + correction.error);

    // A cancel is a result of its own: cancelled is set, succeeded() is false and the error stays
    // empty. A caller can thus tell a user's stop from a failure, and the destination must not
    // appear even though the export had already begun.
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
    // Types are checked as well as values, because a juce::var converts on a cast: a rating
    // written as the text "5" would still compare equal to 5. The correction must be a number of
    // its own beside the detected BPM.
    expectTrue (firstTrack.getDynamicObject() != nullptr && firstTrack["personalRating"].isInt()
                    && (int) firstTrack["personalRating"] == 5 && firstTrack["contentHash"].toString() == track.contentHash
                    && firstTrack["bpmOverride"].isDouble() && (double) firstTrack["bpmOverride"] == 62.25,
                "expected private metadata backup to include personal rating, content identity, and the manual BPM correction");

    // Uses the same database as the complete import after it. Finding no track here means that the
    // one counted later was written by the second import and is not a remnant of the first.
    CancelAfterFirstItem importCancel;
    const auto cancelledImport = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, importCancel.operation());
    KeywiseLibrary::QueryOptions afterCancel;
    afterCancel.databaseFile = importDatabase;
    const auto leftByCancel = KeywiseLibrary::queryTracks (afterCancel);
    expectTrue (cancelledImport.cancelled && ! cancelledImport.succeeded() && cancelledImport.error.isEmpty()
                    && leftByCancel.count == 0,
                "expected a canceled metadata import to stop before committing tracks");

    const auto imported = KeywiseLibrary::importLibraryMetadata (importDatabase, backup, {});
    expectTrue (imported.succeeded(), "metadata import failed: " + imported.error);
    expectTrue (imported.trackCount == 1, "expected one imported metadata track");

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = importDatabase;
    const auto query = KeywiseLibrary::queryTracks (options);
    expectTrue (query.succeeded(), "metadata import query failed: " + query.error);
    expectTrue (query.count == 1, "expected imported metadata database to contain one track");

    // Refers into the query result, which stays unchanged to the end of the test. The count of one
    // checked above is what makes front() the right track.
    const auto& restored = query.tracks.front();
    expectTrue (restored.path == track.path, "expected metadata import to preserve path");
    expectTrue (restored.contentHash == track.contentHash, "expected metadata import to preserve content identity");
    expectTrue (restored.keycode == "05P", "expected metadata import to preserve keycode");
    expectTrue (restored.keyAnalysis.isValid() && restored.keyAnalysis.algorithm == "unit-test",
                "expected metadata import to preserve transition evidence and provenance");
    // Only its presence can be checked, since the fixture never sets a portable id and there is no
    // earlier value to compare with.
    expectTrue (restored.portableId.isNotEmpty(), "expected metadata import to preserve a stable portable track identifier");
    expectTrue (restored.identity.artist == "Metadata Artist" && restored.identity.title == "Metadata Track",
                "expected metadata import to preserve structured track identity");
    // Detection and correction must arrive as separate values: bpm stays at 124.5 with its 81
    // percent confidence, while the override of 62.25 decides what getEffectiveBpm returns.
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
        // Parses the backup a second time because juce::var shares its objects by reference:
        // removing a property from the document read above would have changed that document too.
        juce::var incomplete;
        const bool reparsed = PluginJson::parse (backup.loadFileAsString(), incomplete).wasOk();
        const auto* incompleteTracks = incomplete["tracks"].getArray();
        // getFirst returns a copy of the var, but the copy points to the same object as the array
        // element. The pointer stays valid through the array, and removing the property through it
        // changes the incomplete document itself.
        auto* trackObject = incompleteTracks != nullptr && ! incompleteTracks->isEmpty()
                                ? incompleteTracks->getFirst().getDynamicObject()
                                : nullptr;

        if (trackObject != nullptr)
            trackObject->removeProperty ("personalRating");

        // Every stage of preparing the fixture is included, so a failed parse or a missing track
        // shows up here and not as a puzzling result of the import below.
        const bool written = reparsed && incomplete.getDynamicObject() != nullptr && trackObject != nullptr
                             && writeJsonDocument (incompleteBackup, incomplete).wasOk();
        expectTrue (written, "expected an incomplete metadata fixture");
    }

    // Apart from the one missing property this is the backup that was just imported successfully,
    // so the refusal can only concern the rating. The message is checked too, because a refusal
    // for some other reason would prove nothing about this rule.
    const auto refused = KeywiseLibrary::importLibraryMetadata (importDatabase, incompleteBackup, {});
    expectTrue (! refused.succeeded() && refused.error.contains ("personal rating field"),
                "expected incomplete private metadata to be rejected instead of treated as an older format");

    // Starts from the options of the import database, so these searches also show that the track
    // is still there once after the refused import.
    auto search = options;
    search.searchText = track.endKeycode;
    const auto byEndKeycode = KeywiseLibrary::queryTracks (search);
    expectTrue (byEndKeycode.succeeded(), "end keycode search failed: " + byEndKeycode.error);
    expectTrue (byEndKeycode.count == 1, "expected library search to include ending keycodes");

    // This phrase appears in neither the file name nor the group name of the fixture, so the hit
    // has to come from the artist in the track's identity.
    search.searchText = "Metadata Artist";
    const auto byArtist = KeywiseLibrary::queryTracks (search);
    expectTrue (byArtist.succeeded(), "identity search failed: " + byArtist.error);
    expectTrue (byArtist.count == 1, "expected library search to include structured identity metadata");

    cleanUp();
}

// Plays a sender and three recipients, each with a database of its own: one that holds nothing but
// the full collection, one that already owns a track, and one whose import is cancelled. The
// separate databases let each count be traced to a single import. Later sections reuse ids and
// snapshots taken earlier, so their order matters.
void KeywiseTest::runCollectionTransferTest()
{
    const auto source = workingFile ("unit-tests-keywise-collection-source.sqlite");
    const auto recipient = workingFile ("unit-tests-keywise-collection-import.sqlite");
    const auto roundTrip = workingFile ("unit-tests-keywise-collection-round-trip.sqlite");
    const auto cancelRecipient = workingFile ("unit-tests-keywise-collection-cancel.sqlite");
    const auto groupFile = workingFile ("unit-tests-keywise-group.kwxcollection");
    const auto refreshedFile = workingFile ("unit-tests-keywise-group-refreshed.kwxcollection");
    const auto fullFile = workingFile ("unit-tests-keywise-full.kwxcollection");
    const auto cancelledFile = workingFile ("unit-tests-keywise-cancelled.kwxcollection");
    const auto invalidFile = workingFile ("unit-tests-keywise-invalid.kwxcollection");

    auto cleanUp = [&] {
        removeCheckFiles ({ source, recipient, roundTrip, cancelRecipient },
                          { groupFile, refreshedFile, fullFile, cancelledFile, invalidFile });
    };

    cleanUp();

    // The sender's Library.
    auto trackA = makeSharedHouseTrack();
    // Initialised by position, so a change in the order of Group's members would alter this
    // fixture without any change here.
    const KeywiseLibrary::Group senderGroup { "shared-house", "Shared House", 0, 0, {}, {} };
    const auto groupSetUp = KeywiseLibrary::saveGroups (source, { senderGroup });
    expectTrue (groupSetUp.error.isEmpty(), "collection group setup failed: " + groupSetUp.error);

    // Set before B is made from A; makeOtherTrack then takes B out of the group explicitly.
    trackA.groupId = senderGroup.id;
    const auto trackB = makeOtherTrack (trackA);
    const auto setUp = KeywiseLibrary::storeTracks (source, { trackA, trackB }, {});
    expectTrue (setUp.succeeded(), "collection export setup failed: " + setUp.error);

    // Neither this rating nor the fact that a correction exists may reach a recipient. Both are
    // stored so that the checks on the exported file and the imported tracks have something to
    // miss.
    const auto rating = KeywiseLibrary::setPersonalRatings (source, { trackA.path }, 5, {});
    expectTrue (rating.succeeded(), "collection private-rating setup failed: " + rating.error);

    // Lifts A from its detected 62.25 to 124.5. The export has to publish the 124.5 as plain BPM,
    // without an override, and drop the 81 percent confidence, since that described the 62.25.
    const auto correction = KeywiseLibrary::setBpmOverride (source, trackA.contentHash, 124.5);
    expectTrue (correction.succeeded(), "collection BPM correction setup failed: " + correction.error);

    // Exports.
    const KeywiseKeyProfile profile { KeyContourType::ecma418, 83.0 };
    // The same cancel rule as for the backup, here on an export with an empty group list, which
    // means the whole Library.
    CancelAfterFirstItem exportCancel;
    const auto cancelledExport = KeywiseLibrary::exportCollection (source, cancelledFile, "Cancelled", profile, {}, exportCancel.operation());
    expectTrue (cancelledExport.cancelled && ! cancelledExport.succeeded() && cancelledExport.error.isEmpty(),
                "expected a canceled collection export to stop cleanly");
    expectTrue (! cancelledFile.exists(), "expected a canceled collection export not to create its destination");

    // Naming the group leaves B out, so the result holds one of the two tracks. This is the file
    // whose content is inspected further down.
    const auto groupExport = KeywiseLibrary::exportCollection (source, groupFile, "Shared House", profile, { senderGroup.id }, {});
    expectTrue (groupExport.succeeded(), "group collection export failed: " + groupExport.error);
    expectTrue (groupExport.collection.trackCount == 1 && groupExport.collection.name == "Shared House",
                "expected selected-group export to contain one named collection track");

    // Only the destination file differs from the export before, so equal ids show that a
    // collection's identity does not depend on where it is written. Recipients need this to
    // recognise an update as the collection they already have.
    const auto refreshedExport = KeywiseLibrary::exportCollection (source, refreshedFile, "Shared House", profile, { senderGroup.id }, {});
    expectTrue (refreshedExport.succeeded(), "refreshed group collection export failed: " + refreshedExport.error);
    expectTrue (refreshedExport.collection.id == groupExport.collection.id,
                "expected re-exporting the same named collection to preserve its persistent collection ID");

    const auto fullExport = KeywiseLibrary::exportCollection (source, fullFile, "Full Library", profile, {}, {});
    expectTrue (fullExport.succeeded(), "full collection export failed: " + fullExport.error);
    expectTrue (fullExport.collection.trackCount == 2, "expected full collection export to contain the entire local library");
    // Kept for building the selector ids below, which are all scoped by the collection they belong
    // to.
    const auto fullId = fullExport.collection.id;

    // Round trip into a Library that holds nothing else.
    const auto roundTripImport = KeywiseLibrary::importCollection (roundTrip, fullFile, {});
    expectTrue (roundTripImport.succeeded(), "round-trip collection import failed: " + roundTripImport.error);

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = roundTrip;
    // The two queries share their options but not their reach: queryTracks covers locally owned
    // tracks only and finds none, while queryLibrary also includes the imported collection and
    // finds both.
    const auto local = KeywiseLibrary::queryTracks (options);
    expectTrue (local.succeeded() && local.tracks.empty(), "expected a collection-only recipient to have no locally owned tracks");

    const auto catalog = KeywiseLibrary::queryLibrary (options);
    expectTrue (catalog.succeeded() && catalog.count == 2 && catalog.tracks.size() == 2,
                "expected imported tracks in the browsable catalog: " + catalog.error);

    const auto* shared = findTrack (catalog.tracks, [] (const auto& t) { return t.fileName == "Shared House Track.wav"; });
    // A was detected at 62.25 with 81 percent and corrected to 124.5. The recipient sees 124.5
    // with a negative accuracy, meaning unknown, because no detector result stands behind the
    // corrected number.
    expectTrue (shared != nullptr && shared->bpm == 124.5 && ! shared->bpmOverride.has_value() && shared->bpmAccuracyPercent < 0,
                "expected a shared collection to publish the used BPM without leaking private correction state or stale detector confidence");

    for (const auto& track : catalog.tracks)
    {
        // Without a path, a shared track is identified by its kwxcollection reference. Rating it
        // and planning with it, both done below, depend on this reference being present.
        expectTrue (track.isSharedCollectionTrack() && track.path.isEmpty() && track.getReference().startsWith ("kwxcollection:"),
                    "expected a shared catalog track to use a stable metadata reference without acquiring a local path");
        expectTrue (track.sharedCollectionName == "Full Library", "expected shared catalog provenance to retain the portable collection name");
        expectTrue (track.personalRating == 0, "expected a sender's private rating not to travel in a shared collection");
    }

    // The reference goes in where a local track would be named by its path. A rating of 4 rather
    // than the sender's 5 shows whose value is read back, and a new query is needed because the
    // catalog is a snapshot from before the rating.
    const auto reference = catalog.tracks.front().getReference();
    const auto recipientRating = KeywiseLibrary::setPersonalRatings (roundTrip, { reference }, 4, {});
    const auto rated = KeywiseLibrary::queryLibrary (options);
    const auto* ratedTrack = findTrack (rated.tracks, [&reference] (const auto& t) { return samePathKey (t.getReference(), reference); });
    expectTrue (recipientRating.succeeded() && rated.succeeded() && ratedTrack != nullptr && ratedTrack->personalRating == 4,
                "expected recipients to assign private ratings to shared collection tracks");

    // The three are the collection root, the sender's group with A, and the collection's own
    // Ungrouped with B.
    const auto filters = KeywiseLibrary::listGroupFilters (roundTrip);
    expectTrue (filters.error.isEmpty() && filters.count == 3,
                "expected collection root, sender group, and collection-scoped Ungrouped selectors: " + filters.error);

    // Built from the exported ids with the Library's own helpers, so each selector is looked up by
    // identity and not by its place in the list.
    const auto rootId = makeSharedCollectionFilterId (fullId);
    const auto senderGroupId = makeSharedGroupFilterId (fullId, senderGroup.id);
    const auto ungroupedId = makeSharedGroupFilterId (fullId, ungroupedGroupId());

    // The root counts both tracks, the sum of the one in the group and the one without, so its
    // count overlaps with those of the two selectors below.
    const auto* root = findFilter (filters, rootId);
    expectTrue (root != nullptr && root->sharedCollectionId == fullId && KeywiseFolderSelector::FolderItem::isCollectionRoot (*root)
                    && root->trackCount == 2,
                "expected imported collection root selector");

    const auto* senderFilter = findFilter (filters, senderGroupId);
    expectTrue (senderFilter != nullptr && senderFilter->sharedCollectionId == fullId && senderFilter->sharedGroupId == senderGroup.id
                    && senderFilter->trackCount == 1,
                "expected imported sender-group selector");

    // Carries the same group id as the local Ungrouped but is tied to the collection. Without that
    // scope, the recipient's own ungrouped tracks and the sender's would fall under one selector.
    const auto* ungroupedFilter = findFilter (filters, ungroupedId);
    expectTrue (ungroupedFilter != nullptr && ungroupedFilter->sharedCollectionId == fullId
                    && ungroupedFilter->sharedGroupId == ungroupedGroupId() && ungroupedFilter->trackCount == 1,
                "expected collection-scoped Ungrouped selector");

    // Copies the options for each selection, so one filter cannot linger into the next, and the
    // shared options stay unfiltered.
    auto select = [&options] (const juce::String& filterId) {
        auto selection = options;
        selection.groupFilters = { filterId };
        return KeywiseLibrary::queryLibrary (selection);
    };

    const auto rootSelection = select (rootId);
    expectTrue (rootSelection.succeeded() && rootSelection.count == 2,
                "expected collection-root selector to include every track in the collection");

    const auto groupSelection = select (senderGroupId);
    expectTrue (groupSelection.succeeded() && groupSelection.count == 1 && groupSelection.tracks.front().groupName == "Shared House",
                "expected sender-group selector to retain and filter its group membership");

    // B comes back with an empty group id, although its selector is addressed by the ungrouped id;
    // code that reads imported tracks has to expect the empty form.
    const auto ungroupedSelection = select (ungroupedId);
    expectTrue (ungroupedSelection.succeeded() && ungroupedSelection.count == 1 && ungroupedSelection.tracks.front().groupId.isEmpty(),
                "expected collection-scoped Ungrouped selector to include only sender-unassigned tracks");

    // This database owns no tracks, so any hit would be B slipping out of its collection into the
    // local selection.
    const auto localUngrouped = select (ungroupedGroupId());
    expectTrue (localUngrouped.succeeded() && localUngrouped.count == 0,
                "expected local Ungrouped selection not to absorb shared tracks");

    // A Mix of two slots needs both tracks, hence the guard. No audio file exists behind either of
    // them, so the plan has to come from the imported analysis alone, and each slot must name its
    // track by reference.
    if (catalog.tracks.size() == 2)
    {
        const auto request = makeTestPlannerRequest (catalog.tracks, 2, transitionProfileFromRuleKinds ({ 3 }));
        const auto plan = KeywiseMixPlanner::generate (request);
        expectTrue (plan.isComplete() && plan.slots.size() == 2, "expected mix generation from path-free imported analysis: " + plan.error);

        for (const auto& slot : plan.slots)
            expectTrue (slot.path.startsWith ("kwxcollection:"), "expected generated shared-track slots to retain metadata references");
    }

    // The portable file.
    const auto document = parseJsonFile (groupFile);
    expectTrue (! document.isVoid(), "expected exported collection to contain valid JSON");
    expectTrue (document.getDynamicObject() != nullptr && document["format"].toString() == "velqo-keywise-dj-collection",
                "expected portable collection format marker");
    expectTrue ((int) document["version"] == 1, "expected portable collection format version 1");

    // hasProperty is asked first because a missing property also casts to 0 and would pass for a
    // true count of zero.
    const auto* groups = document["groups"].getArray();
    expectTrue (groups != nullptr && groups->size() == 1 && document.hasProperty ("ungroupedTrackCount")
                    && (int) document["ungroupedTrackCount"] == 0,
                "expected selected-group export to preserve sender group metadata");

    const auto* tracks = document["tracks"].getArray();
    expectTrue (tracks != nullptr && tracks->size() == 1, "expected portable group file to contain one track object");

    // A var that shares its object with the document, so the change made through it further down
    // ends up in the file written from that document.
    const auto track = tracks->getFirst();
    expectTrue (track.getDynamicObject() != nullptr, "expected portable track JSON object");

    // Tests for the property itself, not its value, so even an empty or null entry fails. The
    // absent group is the sender's local form; the portable track refers to its group through
    // groupId, checked next.
    for (const auto* key : { "path", "parentPath", "group", "personalRating", "fileSize", "modifiedTimeMs", "scannedTimeMs", "status", "error" })
        expectTrue (! track.hasProperty (key), "portable collection must not contain private property " + juce::String (key));

    expectTrue (track["groupId"].toString() == "shared-house", "expected portable track to reference its collection-scoped sender group");
    expectTrue (track["id"].toString().isNotEmpty(), "expected portable tracks to contain persistent sender-side IDs");
    expectTrue (track["identity"].getDynamicObject() != nullptr, "expected portable tracks to contain structured identity metadata");
    expectTrue (! track["identity"].hasProperty ("provenance"), "expected portable identity to omit internal collection provenance");
    expectTrue (! track.hasProperty ("bpmAnalysis"), "expected portable tracks to omit internal BPM detector configuration");

    // Stable track ids matter as much as the stable collection id: they are what ties a track in a
    // newer file to the one a recipient has already imported.
    const auto refreshedTrack = firstTrackOf (parseJsonFile (refreshedFile));
    expectTrue (refreshedTrack.getDynamicObject() != nullptr && refreshedTrack["id"].toString() == track["id"].toString(),
                "expected re-exporting a named collection to preserve its track IDs");
    // The path must not be empty for the search to mean anything. Searching the whole text also
    // covers names, identity and group data, beyond the properties listed above.
    expectTrue (trackA.parentPath.isNotEmpty() && ! groupFile.loadFileAsString().contains (trackA.parentPath),
                "expected portable collection file not to reveal the sender's local path");

    // A recipient with a Library of its own.
    auto ownTrack = trackA;
    // Only the location and the group change, so the recipient owns the very content that the
    // collection shares, with the same hash and identity. This is the hard case: the import must
    // neither merge the two nor replace the owned one.
    ownTrack.path = workingFile ("recipient-owned.wav").getFullPathName();
    ownTrack.fileName = "recipient-owned.wav";
    ownTrack.parentPath = workingFile ("recipient-owned.wav").getParentDirectory().getFullPathName();
    // The sender's group does not exist in this Library, so the copied id is dropped.
    ownTrack.groupId.clear();
    const auto ownSetUp = KeywiseLibrary::upsertTracks (recipient, { ownTrack }, buildTrackUpsertSql(), {}, 0);
    expectTrue (ownSetUp.succeeded(), "recipient local-library setup failed: " + ownSetUp.error);

    const auto groupImport = KeywiseLibrary::importCollection (recipient, groupFile, {});
    expectTrue (groupImport.succeeded(), "collection import failed: " + groupImport.error);
    expectTrue (groupImport.collection.id == groupExport.collection.id && groupImport.collection.trackCount == 1,
                "expected collection import to preserve collection identity and count");
    // Copied because every later step on this recipient, from loading to removal, addresses the
    // collection by this id.
    const auto collectionId = groupImport.collection.id;

    KeywiseLibrary::QueryOptions recipientOptions;
    recipientOptions.databaseFile = recipient;
    // The profile used for the exports, so the recipient asks for keys under the same profile they
    // were published with.
    recipientOptions.keyProfile = profile;
    const auto recipientLocal = KeywiseLibrary::queryTracks (recipientOptions);
    // Still one track although the shared one has the same content hash, and it must be the
    // recipient's own path, not one taken from the collection.
    expectTrue (recipientLocal.succeeded() && recipientLocal.count == 1, "expected collection import not to add remote tracks to the local library");
    expectTrue (recipientLocal.tracks.front().path == ownTrack.path, "expected collection import to preserve the recipient's local library");

    // Assigned anew after each later step, so its content always belongs to the most recent
    // listing.
    auto collections = KeywiseLibrary::listSharedCollections (recipient);
    expectTrue (collections.error.isEmpty() && collections.count == 1, "expected one imported remote collection summary");
    expectTrue (collections.collections.front().name == "Shared House" && collections.collections.front().trackCount == 1,
                "expected imported collection summary to preserve name and track count");

    const auto loaded = KeywiseLibrary::loadSharedCollection (recipient, collectionId, profile, {});
    expectTrue (! loaded.cancelled && loaded.error.isEmpty() && countCollectionTracks (loaded.tracks) == 1,
                "remote collection track query failed: " + loaded.error);

    // Both names refer into the loaded snapshot, which later imports do not touch. That is why the
    // id can still be compared after the collection has been replaced.
    const auto& collectionTrack = loaded.tracks.front();
    const auto& record = collectionTrack.track;
    expectTrue (record.path.isEmpty() && record.parentPath.isEmpty(), "expected imported collection track to have no local ownership path");
    expectTrue (record.portableId == collectionTrack.id, "expected imported collection tracks to expose their persistent portable IDs");
    expectTrue (record.fileName == "Shared House Track.wav", "expected imported collection track to preserve its display filename");
    // One export profile yields one key profile on the track, and the keycode is A's 05P from it.
    expectTrue (record.keyProfiles.size() == 1 && record.keycode == "05P",
                "expected imported collection track to preserve contour-specific key profiles");
    expectTrue (record.keyAnalysis.isValid() && record.keyAnalysis.algorithm == "unit-test",
                "expected imported collection track to preserve key evidence provenance");
    // The levels are negative, so adding their magnitude measures the difference: a restored -9.5
    // gives 0.
    expectTrue (record.levelAnalysis.isValid() && std::abs (record.levelAnalysis.distributionLevelDb + 9.5) <= 0.0001
                    && std::abs (record.levelAnalysis.integratedLufs + 7.5) <= 0.0001,
                "expected imported collection track to preserve ECMA level and integrated loudness analysis");
    expectTrue (std::abs (record.bpm - 124.5) <= 0.0001 && record.bpmAccuracyPercent < 0 && ! record.bpmOverride.has_value(),
                "expected imported collection track to preserve the used BPM without private correction provenance");
    expectTrue (record.identity.artist == "Fixture Artist" && record.identity.getProviderId ("beatport") == "4674726",
                "expected imported collection track to preserve embedded and provider identity metadata");

    // toString (true) includes the query parameters, where the search words are. The store id is
    // present in the identity, so its absence from the address shows that it was left out of the
    // query, not that it was lost.
    const auto beatport = beatportSearchUrl (record.identity, record.fileName).toString (true);
    expectTrue (beatport.contains ("Fixture") && beatport.contains ("Shared") && ! beatport.contains ("4674726"),
                "expected Beatport lookup to search descriptive identity rather than an unsupported provider-ID query");

    auto sharedSearch = recipientOptions;
    sharedSearch.searchText = "Fixture Artist";
    // The recipient's own track has the same artist, so the search is limited to the collection;
    // the single hit is then certain to be the shared track.
    sharedSearch.groupFilters = { makeSharedCollectionFilterId (collectionId) };
    const auto searched = KeywiseLibrary::queryLibrary (sharedSearch);
    expectTrue (! searched.cancelled && searched.error.isEmpty() && searched.count == 1,
                "expected shared collection search to include structured identity metadata");

    // Repeated, invalid and cancelled imports.
    const auto repeated = KeywiseLibrary::importCollection (recipient, refreshedFile, {});
    // The refreshed file carries the same collection id as the one imported before, so it must
    // take that collection's place.
    expectTrue (repeated.succeeded(), "repeated collection import failed: " + repeated.error);

    collections = KeywiseLibrary::listSharedCollections (recipient);
    expectTrue (collections.error.isEmpty() && collections.count == 1,
                "expected repeated import of one collection ID to replace rather than duplicate it");

    const auto repeatedFilters = KeywiseLibrary::listGroupFilters (recipient);
    // Two instead of the three seen with the full collection: the root and the sender's group.
    // This collection has no ungrouped tracks and so gets no Ungrouped selector, and doubled
    // groups would raise the count.
    expectTrue (repeatedFilters.error.isEmpty() && repeatedFilters.count == 2,
                "expected repeated import to replace collection groups without duplicating selectors");

    const auto reloaded = KeywiseLibrary::loadSharedCollection (recipient, collectionId, profile, {});
    expectTrue (! reloaded.cancelled && reloaded.error.isEmpty() && reloaded.tracks.size() == 1 && loaded.tracks.size() == 1
                    && reloaded.tracks.front().id == collectionTrack.id,
                "expected repeated import to preserve the shared track's stable ID");

    // Adds a single forbidden property to an otherwise valid document. The edit reaches the
    // document because both share the object; from here on the document no longer matches the
    // exported file, so checks on that file belong above this line.
    if (auto* trackObject = track.getDynamicObject())
        trackObject->setProperty ("path", trackA.path);

    expectTrue (writeJsonDocument (invalidFile, document).wasOk(), "expected invalid collection test file to be written");

    const auto invalid = KeywiseLibrary::importCollection (recipient, invalidFile, {});
    // The message has to mention private data, so a refusal for a malformed file would not count
    // as keeping this rule.
    expectTrue ((invalid.cancelled || invalid.error.isNotEmpty()) && invalid.error.contains ("private"),
                "expected collection import to reject embedded private local-library metadata");

    collections = KeywiseLibrary::listSharedCollections (recipient);
    expectTrue (collections.error.isEmpty() && collections.count == 1, "expected invalid reimport not to replace the stored collection");

    // Uses a database that has never held a collection, so anything listed afterwards would be a
    // partly committed import. The file is the valid one, which leaves the stop request as the
    // only reason to end early.
    CancelAfterFirstItem importCancel;
    const auto cancelledImport = KeywiseLibrary::importCollection (cancelRecipient, groupFile, importCancel.operation());
    expectTrue (cancelledImport.cancelled && ! cancelledImport.succeeded() && cancelledImport.error.isEmpty(),
                "expected a canceled collection import to stop cleanly");

    const auto afterCancel = KeywiseLibrary::listSharedCollections (cancelRecipient);
    expectTrue (afterCancel.error.isEmpty() && afterCancel.collections.empty(),
                "expected canceled collection import not to commit a partial collection");

    // Removal.
    const auto removal = KeywiseLibrary::removeSharedCollection (recipient, collectionId);
    // The count is of collections, not tracks: one was stored and one is removed.
    expectTrue (removal.error.isEmpty() && ! removal.cancelled && removal.count == 1, "collection removal failed: " + removal.error);

    collections = KeywiseLibrary::listSharedCollections (recipient);
    expectTrue (collections.error.isEmpty() && collections.collections.empty(), "expected collection removal to delete its imported snapshot");

    // Repeats the earlier local query with the same options. The owned track shares its content
    // with the removed one, so it would be the first to suffer if removal went by content instead
    // of by collection.
    const auto afterRemoval = KeywiseLibrary::queryTracks (recipientOptions);
    expectTrue (! afterRemoval.cancelled && afterRemoval.error.isEmpty() && afterRemoval.count == 1,
                "expected collection removal not to alter the local library");

    // Runs after the last query, since the databases have to exist until then.
    cleanUp();
}
