// The moved-track relinking check: a file moved while the Library was closed and queued again at
// its new path is recognised by its content and keeps its track; a copy whose source still exists
// becomes a track of its own. The queue's steps are called by hand, without its threads.

#include "KeywiseTest.h"

#include "KeywiseLibrary.h"
#include "KeywisePathKeys.h"
#include "KeywiseTrackRows.h"
#include "KeywiseTrackRecordBuilders.h"
#include "PluginTests.h"

#include <cmath>

namespace
{
// Returns a pointer into the given result, so the result must outlive it, or null when no row
// matches. Paths are compared through samePathKey and not as plain text, and the first match wins.
const KeywiseTrackRecord* findTrackByPathKey (const KeywiseLibrary::TrackQueryResult& result, const juce::String& path)
{
    for (const auto& track : result.tracks)
        if (samePathKey (track.path, path))
            return &track;

    return nullptr;
}

// The results of queueing one file as the scan queue would: request, discovered job, begun job.
struct QueuedFile
{
    // Each step's answer is kept, errors included, so that the check itself can say which of them
    // failed.
    KeywiseLibrary::ScanQueueContents request;
    KeywiseLibrary::ScanQueueContents enqueued;
    KeywiseLibrary::WriteResult begun;
    // The hashed record given to beginScanJob. The check later fills in its analysis fields and
    // stores it under the same job.
    KeywiseTrackRecord analysing;

    // Answers 0 when no job was enqueued, so the helper can run to its end and leave the error to
    // its caller.
    juce::int64 getJobId() const { return enqueued.jobs.empty() ? 0 : enqueued.jobs.front().id; }
};

// Each step takes the id produced by the one before it: the request's id goes to
// enqueueDiscoveredFiles, the job's id to beginScanJob. Nothing is checked here; a failed step
// hands on id 0, and the caller must inspect the stored results.
QueuedFile queueAsTheScanQueueWould (const juce::File& database, const juce::File& file)
{
    QueuedFile queued;
    // The first record is built without asking for a hash; the content is hashed only for the
    // record that begins the job, a few lines below.
    const auto record = makeTrackRecordForFile (file, queuedStatusText());
    queued.request = KeywiseLibrary::addScanRequest (database, { file.getFullPathName() }, {});
    const auto requestId = queued.request.requests.empty() ? (juce::int64) 0 : queued.request.requests.front().id;
    queued.enqueued = KeywiseLibrary::enqueueDiscoveredFiles (database, requestId, { record });
    // The record must be hashed before the job begins, because the content hash is what can tie a
    // file at an unknown path to a track already in the Library.
    queued.analysing = makeHashedTrackRecordForFile (file, analyzingStatusText());
    queued.begun = KeywiseLibrary::beginScanJob (database, queued.getJobId(), queued.analysing);
    return queued;
}
} // namespace

// Stores two finished tracks, attaches a group, a rating and a Gem to one of them, moves its file
// on disk and queues the new path. It then looks at the Library three times: after the job has
// begun, after its analysis is stored, and after a copy of the file has been queued as well.
void KeywiseTest::runMovedTrackRelinkingTest()
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto database = workingDirectory.getChildFile ("unit-tests-keywise-library-moved.sqlite");
    const auto folder = workingDirectory.getChildFile ("unit-tests-keywise-library-moved");
    const auto original = folder.getChildFile ("original.wav");
    const auto companion = folder.getChildFile ("companion.wav");
    const auto moved = folder.getChildFile ("relocated").getChildFile ("moved.wav");
    const auto copy = folder.getChildFile ("copied.wav");

    // The names are fixed, so a run that ended early can leave its files behind. Old rows would
    // upset the track counts below, and an old moved file would spoil the move.
    removeTestDatabase (database);
    folder.deleteRecursively();

    expectTrue (folder.createDirectory().wasOk() && moved.getParentDirectory().createDirectory().wasOk(),
                "expected moved-track test directories to be created");
    // The two fixtures hold different text and so differ in content hash; only the original can be
    // taken for the moved file.
    expectTrue (original.replaceWithText ("byte-identical Keywise DJ moved-track fixture"),
                "expected the original moved-track fixture to be created");
    expectTrue (companion.replaceWithText ("different Keywise DJ companion fixture"),
                "expected the moved-track companion fixture to be created");

    KeywiseLibrary::Group group;
    group.id = "moved-track-group";
    group.name = "Moved Tracks";
    const auto groups = KeywiseLibrary::saveGroups (database, { group });

    if (groups.error.isNotEmpty())
        failCheck ("moved-track group setup failed: " + groups.error);

    // The fixtures are plain text, which no detector could analyse, so status, key and BPM are
    // written by hand to stand for a finished analysis.
    auto originalTrack = makeHashedTrackRecordForFile (original, "ok");
    originalTrack.groupId = group.id;
    originalTrack.key = "C ionian";
    originalTrack.keycode = "08B";
    originalTrack.bpm = 128.0;
    auto companionTrack = makeHashedTrackRecordForFile (companion, "ok");
    companionTrack.key = "G ionian";
    companionTrack.keycode = "09B";
    companionTrack.bpm = 128.0;

    const auto setup = KeywiseLibrary::upsertTracks (database, { originalTrack, companionTrack }, buildTrackUpsertSql(), {}, 0);

    if (! setup.succeeded())
        failCheck ("moved-track setup failed: " + setup.error);

    // No search text is set, and the same options serve each later query, so the counts can be
    // compared from step to step.
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto stored = KeywiseLibrary::queryTracks (query);
    const auto* storedOriginal = findTrackByPathKey (stored, original.getFullPathName());

    if (! stored.succeeded() || storedOriginal == nullptr)
        failCheck ("moved-track setup query failed: " + stored.error);

    // These two values are the baseline for the rest of the check: the path changes, they must
    // not.
    const auto portableId = storedOriginal->portableId;
    const auto contentHash = storedOriginal->contentHash;
    // Without this check two empty ids would compare equal after the move, and the identity
    // comparison would prove nothing.
    expectTrue (portableId.isNotEmpty() && contentHash.length() == 64,
                "expected the original track to have stable and content identities");

    // The rating and the Gem are both saved by file path, the very thing about to change. The
    // rating is 5 and the Gem's rank 4, so one cannot pass for the other.
    const auto rating = KeywiseLibrary::setPersonalRatings (database, { original.getFullPathName() }, 5, {});
    // The Gem leads from the original to the companion. After the move its source path must have
    // changed and its destination path must not.
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = original.getFullPathName();
    gem.sourceFileName = original.getFileName();
    gem.destinationPath = companion.getFullPathName();
    gem.destinationFileName = companion.getFileName();
    gem.rank = 4;
    const auto savedGem = KeywiseLibrary::saveSavedGem (database, gem);
    expectTrue (rating.succeeded() && savedGem.error.isEmpty(), "expected moved-track rating and Gem fixtures to be saved");

    // From here on no file exists at the old path. That is the difference from the copy made
    // later, whose source stays in place.
    expectTrue (original.moveFileTo (moved), "expected the fixture file to move while the Library database was closed");

    const auto queued = queueAsTheScanQueueWould (database, moved);

    if (queued.request.error.isNotEmpty() || queued.request.requests.empty() || queued.request.requests.front().id < 1)
        failCheck ("moved-track scan request failed: " + queued.request.error);

    if (queued.enqueued.error.isNotEmpty() || queued.enqueued.jobs.size() != 1)
        failCheck ("moved-track scan job failed: " + queued.enqueued.error);

    if (! queued.begun.succeeded() || queued.begun.count != 1)
        failCheck ("moved-track scan preparation failed: " + queued.begun.error);

    // Two rows are expected, the companion and the relinked track. A third would mean that the
    // moved file had been added as a new track beside its old row.
    const auto relinked = KeywiseLibrary::queryTracks (query);
    const auto* movedTrack = findTrackByPathKey (relinked, moved.getFullPathName());

    if (! relinked.succeeded() || relinked.count != 2 || movedTrack == nullptr)
        failCheck ("moved-track relink query failed: " + relinked.error);

    expectTrue (movedTrack->portableId == portableId && movedTrack->contentHash == contentHash,
                "expected the moved path to preserve stable and content identities");
    expectTrue (movedTrack->groupId == group.id && movedTrack->personalRating == 5,
                "expected a moved track to preserve its Library group and personal rating");
    expectTrue (movedTrack->pathAliases.contains (original.getFullPathName()),
                "expected the old path to remain available as a moved-track alias");
    // The job has begun but no result is stored yet, so the row must still show the 08B and 128.0
    // written during setup.
    expectTrue (movedTrack->keycode == "08B" && std::abs (movedTrack->bpm - 128.0) < 0.001,
                "expected queued reanalysis to preserve the earlier analysis until completion");

    const auto gems = KeywiseLibrary::listSavedGems (database);
    expectTrue (gems.error.isEmpty() && gems.gems.size() == 1 && gems.gems[0].sourcePath == moved.getFullPathName()
                    && gems.gems[0].destinationPath == companion.getFullPathName() && gems.gems[0].rank == 4,
                "expected directed Gem paths and ratings to follow a moved track");

    // Completion starts from the record the job was begun with, so path and hash stay the same.
    // The new values differ from the setup, 10D against 08B and 129.0 against 128.0, so that an
    // update that never arrived would show.
    auto completed = queued.analysing;
    completed.status = "ok";
    completed.key = "D dorian";
    completed.keycode = "10D";
    completed.bpm = 129.0;
    const auto stores = KeywiseLibrary::storeAnalyzedTrack (database, queued.getJobId(), completed);

    if (! stores.succeeded())
        failCheck ("moved-track analysis completion failed: " + stores.error);

    // Storing a result writes to the row a second time, so the id and the alias are checked again:
    // the update must not undo the relinking.
    const auto reanalysed = KeywiseLibrary::queryTracks (query);
    const auto* reanalysedTrack = findTrackByPathKey (reanalysed, moved.getFullPathName());
    expectTrue (reanalysedTrack != nullptr && reanalysedTrack->portableId == portableId
                    && reanalysedTrack->pathAliases.contains (original.getFullPathName()) && reanalysedTrack->keycode == "10D",
                "expected completed reanalysis to retain the relinked identity and old-path alias");

    // The copy has the same content hash as the moved track, but this time the file it was made
    // from still exists.
    expectTrue (moved.copyFileTo (copy), "expected a byte-identical copy fixture to be created");

    const auto copied = queueAsTheScanQueueWould (database, copy);
    const auto withCopy = KeywiseLibrary::queryTracks (query);
    const auto* copyTrack = findTrackByPathKey (withCopy, copy.getFullPathName());
    // Three rows are expected: the companion, the moved track and the copy. The null test here
    // also guards the use of copyTrack in the next check.
    expectTrue (copied.enqueued.error.isEmpty() && copied.begun.succeeded() && copyTrack != nullptr && withCopy.count == 3,
                "expected a byte-identical file at a second live path to remain a separate Library track");
    expectTrue (copyTrack->portableId != portableId && copyTrack->pathAliases.isEmpty(),
                "expected an intentional copy not to inherit the original track identity or aliases");

    folder.deleteRecursively();
    removeTestDatabase (database);
}
