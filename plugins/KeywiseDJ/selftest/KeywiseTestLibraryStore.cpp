// Checks of the Library store: the track record's attention texts and readiness, and the
// availability of a file by its storage.

#include "KeywiseTest.h"

#include "KeywiseLibrary.h"
#include "KeywiseStorageProbe.h"
#include "KeywisePathKeys.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"
#include "PluginTests.h"

// Checks the texts and readiness a track record reports, then the stored side of the Library:
// writing, removing, grouping and rating tracks. The first check works on records in memory and on
// a small folder for the storage probe. The others each use databases of their own, write through
// KeywiseLibrary and mostly judge the write by what a later query returns. Within a check the
// steps build on one another, since each expectation counts on the fields, rows, groups or ratings
// left by the steps before it, so reordering them changes the expected numbers.
void KeywiseTest::runAttentionDescriptionTest()
{
    // This record is changed step by step, and each expected text depends on all fields set so
    // far. The second record stays separate because it must never get a BPM.
    KeywiseTrackRecord a;
    KeywiseTrackRecord b;
    using Availability = KeywiseTrackAvailability;

    expectTrue (a.getStatusText (Availability::available) == "Key and BPM not detected",
                "expected absent analysis results to identify both missing fields");

    a.keycode = "08B";
    expectTrue (a.getStatusText (Availability::available) == "BPM not detected",
                "expected a missing BPM to be identified independently");

    // Has a start key and a duration but no BPM. The second argument of getReadiness says whether
    // a BPM is required, so the same record is refused with true and accepted with false.
    b.startKey = "C ionian";
    b.durationSeconds = 300.0;
    expectTrue (! b.getReadiness (Availability::notChecked, true) && b.getReadiness (Availability::notChecked, false),
                "expected a beatless track to become Mix-eligible only when BPM is not required, including while "
                "availability is checked");

    a.bpm = 128.0;
    expectTrue (a.getStatusText (Availability::available).isEmpty(), "expected a detected key and BPM not to need attention");

    a.keycode.clear();
    expectTrue (a.getStatusText (Availability::available) == "Key not detected",
                "expected a missing key to be identified independently");

    // The main keycode is still empty here, so the start keycode alone must be enough to clear the
    // message.
    a.startKeycode = "08B";
    expectTrue (a.getStatusText (Availability::available).isEmpty(),
                "expected a detected starting keycode to satisfy the existing ready-track rule");

    // Set while the BPM of 128 and the start keycode are still present, which shows that the error
    // outranks them. It also stays set for the two availability checks that follow, which must
    // outrank the error in turn.
    a.error = "unsupported format";
    expectTrue (a.getStatusText (Availability::available) == "Analysis failed: unsupported format",
                "expected an analysis failure to take precedence over detected fields");
    expectTrue (a.getStatusText (Availability::fileUnavailable) == "File unavailable",
                "expected an unavailable file to take precedence over its stored analysis state");
    expectTrue (a.getStatusText (Availability::storageUnavailable) == "Storage unavailable",
                "expected inaccessible storage to remain distinct from an unavailable file");

    // Picks a folder name not yet in use, so files from an interrupted run cannot make the missing
    // file appear to exist.
    const auto folder = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-keywise-availability", {}, true);
    const auto existing = folder.getChildFile ("available.wav");
    // Never created, while its folder is; this separates a missing file from missing storage.
    const auto missing = folder.getChildFile ("unavailable.wav");
    expectTrue (folder.createDirectory().wasOk() && existing.create().wasOk(), "expected the availability fixture to be created");

    const KeywiseStorageProbe probe;
    expectTrue (juce::File (probe.getStorageRoot (existing.getFullPathName())).isDirectory(),
                "expected an available fixture to resolve to its filesystem root");
    expectTrue (probe.getAvailability (existing.getFullPathName()) == Availability::available,
                "expected an existing file on available storage to be available");
    expectTrue (probe.getAvailability (missing.getFullPathName()) == Availability::fileUnavailable,
                "expected a missing file on available storage to be file-unavailable");

    // The fixture folder stands for a drive the system knows but has not mounted: the file found in
    // the folder left in its place is not the drive's.
    auto table = KeywiseStorageProbe::readSystemMountTable();
    // Only the configured list gains the folder; nothing in the table marks it as mounted. The
    // file is still on disk, so a probe that looked only at the file would answer available.
    table.configured.add (folder.getFullPathName());
    expectTrue (KeywiseStorageProbe (table).getAvailability (existing.getFullPathName()) == Availability::storageUnavailable,
                "expected an inaccessible filesystem root to take precedence over file existence");

    // Takes the created file with it.
    folder.deleteRecursively();
}

// Runs a cancelled write, a full write, an explicit removal and a prune over the same three
// tracks. Only one of them has a file on disk. Removal has to come before the prune: the removed
// track has no file either, so pruning first would take two tracks and leave nothing for the
// removal to count.
void KeywiseTest::runLibraryMutationTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-keywise-library-mutation.sqlite");
    const auto existing = folder.getChildFile ("unit-tests-keywise-library-existing.wav");
    const auto removed = folder.getChildFile ("unit-tests-keywise-library-removed.wav");
    const auto pruned = folder.getChildFile ("unit-tests-keywise-library-pruned.wav");

    removeTestDatabase (database);

    // A file left by an earlier run would keep its track from being pruned and break the expected
    // count.
    for (const auto& file : { existing, removed, pruned })
        file.deleteFile();

    // Plain text is enough, because the records come ready analysed and the prune only needs the
    // file to exist.
    expectTrue (existing.replaceWithText ("Keywise DJ library test placeholder", false, false, nullptr),
                "expected mutation test audio placeholder to be created");

    const std::vector<KeywiseTrackRecord> tracks { makeAnalyzedTestTrack (existing.getFullPathName(), 120.0),
                                                   makeAnalyzedTestTrack (removed.getFullPathName(), 120.0),
                                                   makeAnalyzedTestTrack (pruned.getFullPathName(), 120.0) };

    // Cancelled as soon as the first record has been reported.
    bool stop = false;
    KeywiseLibrary::Operation cancelAfterFirst;
    // The flag latches: once the first record is done it stays true, whatever numbers later
    // reports carry. Both callbacks share it by reference, so it has to outlive the write.
    cancelAfterFirst.progress = [&stop] (int done, int) { stop = stop || done == 1; };
    cancelAfterFirst.isCancelled = [&stop] { return stop; };

    // The count must be 0 although one record had already been reported as done, since the
    // rollback takes that record too.
    const auto cancelledWrite = KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), cancelAfterFirst, 0);
    expectTrue (cancelledWrite.cancelled && cancelledWrite.error.isEmpty() && cancelledWrite.count == 0,
                "expected a canceled library write to roll back without reporting an infrastructure error");

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    // An empty list without an error shows two things: the first record was undone, and the
    // database can still be queried after the cancelled write.
    const auto afterCancel = KeywiseLibrary::queryTracks (options);
    expectTrue (! afterCancel.cancelled && afterCancel.error.isEmpty() && afterCancel.tracks.empty(),
                "expected a canceled library write to leave no partially committed tracks");

    // Writes the same records again, this time with an empty operation that cannot cancel. It only
    // gives three tracks to work on because the cancelled write left none.
    const auto setUp = KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "library mutation setup failed: " + setUp.error);

    // Addresses the track by its path alone; the file was deleted at the start, so removal cannot
    // depend on it.
    const auto removal = KeywiseLibrary::removeTracks (database, { removed.getFullPathName() }, {});
    expectTrue (removal.succeeded(), "library remove failed: " + removal.error);
    expectTrue (removal.count == 1, "expected one explicitly removed library track");

    // Two tracks are left at this point. The one with the placeholder file stays and the one
    // without a file goes, hence a count of 1.
    const auto prune = KeywiseLibrary::removeMissingTracks (database, {});
    expectTrue (prune.succeeded(), "library prune failed: " + prune.error);
    expectTrue (prune.count == 1, "expected one missing library track to be pruned");

    const auto remaining = KeywiseLibrary::queryTracks (options);
    expectTrue (remaining.succeeded(), "library mutation query failed: " + remaining.error);
    expectTrue (remaining.count == 1, "expected only the available track to remain after remove and prune");
    // The test for an empty list keeps front() from being called on no elements; the count
    // expectation above already reports that case.
    expectTrue (remaining.tracks.empty() || remaining.tracks.front().path == existing.getFullPathName(),
                "expected mutation test to preserve the available track");

    existing.deleteFile();
    removeTestDatabase (database);
}

// Checks that an import can tell which files need no new analysis. A record is stored that matches
// its file, the file is listed as unchanged, then the file is altered and must drop out of the
// list.
void KeywiseTest::runPlaylistAnalysisReuseTest()
{
    // The random part of the name gives every run a folder of its own, so nothing has to be
    // deleted beforehand. The database lies inside it and goes with it at the end.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-playlist-reuse-"
                                                                               + juce::Uuid().toString());
    const auto database = folder.getChildFile ("library.sqlite");
    const auto existing = folder.getChildFile ("existing.wav");
    const auto fresh = folder.getChildFile ("new.wav");

    expectTrue (folder.createDirectory().wasOk() && existing.replaceWithText ("existing", false, false, nullptr)
                    && fresh.replaceWithText ("new", false, false, nullptr),
                "expected audio reuse fixtures");

    auto stored = makeAnalyzedTestTrack (existing.getFullPathName(), 128.0);
    // Size and modification time are copied from the file on disk, so that the stored record and
    // the file agree. Without them the file would not count as unchanged.
    stored.fileSize = existing.getSize();
    stored.modifiedTimeMs = existing.getLastModificationTime().toMilliseconds();
    stored.personalRating = 5;

    expectTrue (KeywiseLibrary::upsertTracks (database, { stored }, buildTrackUpsertSql(), {}, 0).succeeded(),
                "expected stored audio analysis");

    KeywiseLibrary::Group group;
    group.id = "playlist-existing";
    group.name = "Existing group";
    // The group has to be saved before a track can be assigned to its id.
    expectTrue (KeywiseLibrary::saveGroups (database, { group }).error.isEmpty(), "expected existing Library group");
    expectTrue (KeywiseLibrary::assignTracksToGroup (database, { stored.path }, group.id, {}).succeeded(),
                "expected existing group membership");

    // Asks about two files that both exist. Only the first has a stored record, so the new one
    // must be left out of the answer.
    const auto unchanged = KeywiseLibrary::listUnchangedTracks (database, { existing.getFullPathName(), fresh.getFullPathName() });
    expectTrue (unchanged.error.isEmpty() && unchanged.paths == juce::StringArray (existing.getFullPathName()),
                "expected playlist import to reuse only unchanged successful analysis");

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    // Runs after the listing to show that it added no row for the new file and left the group and
    // BPM of the stored track alone.
    const auto query = KeywiseLibrary::queryTracks (options);
    expectTrue (query.succeeded() && query.tracks.size() == 1 && query.tracks.front().groupId == group.id
                    && query.tracks.front().bpm == 128.0,
                "expected analysis reuse to preserve Library metadata and groups");

    // Adds eight bytes to a file of eight, so the size differs from the stored one even where the
    // clock of the file system is too coarse to show a new modification time.
    expectTrue (existing.appendText (" changed", false, false, nullptr), "expected a changed audio fixture");
    // The stored record still carries the old size and time, because nothing has written the track
    // again.
    expectTrue (KeywiseLibrary::listUnchangedTracks (database, { existing.getFullPathName() }).paths.isEmpty(),
                "expected changed audio to require analysis");

    expectTrue (folder.deleteRecursively(), "expected audio reuse fixture cleanup");
}

// Follows three tracks through their group changes. They start as one in House, one in Trance and
// one without a group; the assignment makes that two, one and none; deleting Trance leaves two in
// House and one ungrouped; the last step leaves one in House and two ungrouped.
void KeywiseTest::runLibraryGroupTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-keywise-library-groups.sqlite");
    removeTestDatabase (database);

    KeywiseLibrary::Group house { "house-group", "House", 0, 0, {}, {} };
    KeywiseLibrary::Group trance { "trance-group", "Trance", 1, 0, {}, {} };

    // This is the first call on the removed database file, so it also creates the database whose
    // schema version is read below.
    const auto setUp = KeywiseLibrary::saveGroups (database, { house, trance });
    expectTrue (setUp.error.isEmpty(), "library group setup failed: " + setUp.error);

    {
        // Opens the file directly, beside the Library functions. The block ends the life of
        // statement and connection before the Library is called again.
        PluginSQLiteDatabase connection;
        juce::String error;

        if (! connection.open (database, error))
            expectTrue (false, "expected fresh Keywise DJ database to open: " + error);

        PluginSQLiteStatement version (connection, "pragma user_version", error);
        expectTrue (stepStatement (version, error) == KeywiseStepResult::row && version.getColumnInt (0) == 2,
                    "expected fresh Keywise DJ database schema version 2: " + error);
    }

    // Builds a record for a path in the working directory without creating the file. An empty
    // group id means that the record names no group, which is different from the id of the
    // Ungrouped selection.
    auto makeGroupTestTrack = [&folder] (const char* fileName, const juce::String& groupId) {
        auto track = makeAnalyzedTestTrack (folder.getChildFile (fileName).getFullPathName(), 128.0);
        track.groupId = groupId;
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        return track;
    };

    const auto houseTrack = makeGroupTestTrack ("group-house.wav", house.id);
    const auto tranceTrack = makeGroupTestTrack ("group-trance.wav", trance.id);
    const auto ungroupedTrack = makeGroupTestTrack ("group-ungrouped.wav", {});

    // Membership is written together with the tracks, from the group id each record carries;
    // assignTracksToGroup is not needed for it.
    const auto stored = KeywiseLibrary::upsertTracks (database, { houseTrack, tranceTrack, ungroupedTrack }, buildTrackUpsertSql(), {}, 0);
    expectTrue (stored.succeeded(), "library group track setup failed: " + stored.error);

    // An empty filter list means no restriction, so it returns grouped and ungrouped tracks alike.
    auto query = [&database] (const juce::StringArray& groupFilters) {
        KeywiseLibrary::QueryOptions options;
        options.databaseFile = database;
        options.groupFilters = groupFilters;
        return KeywiseLibrary::queryTracks (options);
    };

    // Callers put this first in a && chain, so front() is reached only after the expected number
    // of tracks has been confirmed.
    auto gives = [] (const KeywiseLibrary::TrackQueryResult& result, int count) {
        return result.succeeded() && result.count == count;
    };

    const auto all = query ({});
    expectTrue (gives (all, 3), "all-groups query failed: " + all.error);

    const auto houseOnly = query ({ house.id });
    expectTrue (gives (houseOnly, 1) && houseOnly.tracks.front().groupName == "House",
                "expected a named group query to include only its member");
    expectTrue (houseOnly.tracks.front().portableId.isNotEmpty(), "expected local tracks to receive persistent portable IDs");
    // Kept to compare with the id after the rescan below.
    const auto portableId = houseOnly.tracks.front().portableId;

    // This id is never passed to saveGroups; as a filter it selects the tracks that belong to no
    // group.
    const auto ungrouped = query ({ ungroupedGroupId() });
    expectTrue (gives (ungrouped, 1) && ungrouped.tracks.front().path == ungroupedTrack.path,
                "expected the synthetic Ungrouped selection to find tracks without membership");

    // The filters add up: one track of House and one of Trance give 2, and the ungrouped track
    // stays out.
    expectTrue (gives (query ({ house.id, trance.id }), 2), "expected a multi-group query to combine its selected groups");

    auto rescan = houseTrack;
    // A record without a group id must leave the stored membership as it is. To take a track out
    // of its group, the record has to carry the Ungrouped id, as in the last step of this check.
    rescan.groupId.clear();
    const auto rescanned = KeywiseLibrary::upsertTracks (database, { rescan }, buildTrackUpsertSql(), {}, 0);
    expectTrue (rescanned.succeeded(), "group-preserving rescan write failed: " + rescanned.error);

    const auto afterRescan = query ({ house.id });
    expectTrue (gives (afterRescan, 1), "expected a rescan without a destination group to preserve existing membership");
    expectTrue (afterRescan.tracks.empty() || afterRescan.tracks.front().portableId == portableId,
                "expected rescanning a local path to preserve its portable track ID");

    // House now has two members and no track is ungrouped, which the later counts build on.
    const auto assigned = KeywiseLibrary::assignTracksToGroup (database, { ungroupedTrack.path }, house.id, {});
    expectTrue (assigned.succeeded() && assigned.count == 1, "library group assignment failed: " + assigned.error);

    auto renamedTrance = trance;
    renamedTrance.name = "Progressive Trance";
    // Renames and reorders in one call. The id identifies the group, so the new name replaces the
    // old one, and the order of the list becomes the order of the groups.
    const auto reordered = KeywiseLibrary::saveGroups (database, { renamedTrance, house });
    expectTrue (reordered.error.isEmpty(), "library group reorder failed: " + reordered.error);

    const auto listed = KeywiseLibrary::listGroups (database);
    expectTrue (listed.error.isEmpty() && listed.count == 2, "library group query failed: " + listed.error);

    // Guards the two index accesses below; a wrong number of groups is already reported by the
    // expectation above.
    if (listed.groups.size() == 2)
    {
        expectTrue (listed.groups[0].id == trance.id && listed.groups[0].name == "Progressive Trance",
                    "expected renamed groups to retain identity and move order");
        // The two are the original House track and the one assigned to it afterwards.
        expectTrue (listed.groups[1].id == house.id && listed.groups[1].trackCount == 2,
                    "expected group counts to include assigned tracks");
    }

    // The list passed in is the complete set of groups, so leaving Trance out deletes it.
    const auto deleted = KeywiseLibrary::saveGroups (database, { house });
    expectTrue (deleted.error.isEmpty(), "library group deletion failed: " + deleted.error);

    // Only the former Trance track can turn up here, since the track that began without a group
    // now belongs to House.
    const auto formerMembers = query ({ ungroupedGroupId() });
    expectTrue (gives (formerMembers, 1) && formerMembers.tracks.front().path == tranceTrack.path,
                "expected deleting a group to keep its tracks as Ungrouped");

    auto explicitlyUngrouped = houseTrack;
    // Here the id sits in the record itself and asks for the membership to be dropped, where an
    // empty id would have kept it.
    explicitlyUngrouped.groupId = ungroupedGroupId();
    const auto ungrouping = KeywiseLibrary::storeTracks (database, { explicitlyUngrouped }, {});
    expectTrue (ungrouping.succeeded(), "explicit ungrouping failed: " + ungrouping.error);

    // One track is left in House and two are ungrouped, so the combined filter must give 1 + 2 =
    // 3, each track once.
    expectTrue (gives (query ({ house.id, ungroupedGroupId() }), 3),
                "expected named and Ungrouped selections to compose without duplicates");

    removeTestDatabase (database);
}

// Shows that a rating belongs to the path of a track and not to its analysis: it has to outlast a
// rescan and even the removal of the track. A second database is damaged on purpose to check that
// an incomplete layout is refused and left alone.
void KeywiseTest::runPersonalRatingTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-keywise-library-ratings.sqlite");
    const auto incompleteDatabase = folder.getChildFile ("unit-tests-keywise-library-rating-incomplete.sqlite");
    removeTestDatabase (database);
    removeTestDatabase (incompleteDatabase);

    auto makeRatingTestTrack = [&folder] (const char* fileName) {
        auto track = makeAnalyzedTestTrack (folder.getChildFile (fileName).getFullPathName(), 128.0);
        track.keyRoot = "C";
        track.keyMode = "ionian";
        track.keyRootValue = 0;
        return track;
    };

    // Not const, because its BPM is changed later to imitate a rescan.
    auto favorite = makeRatingTestTrack ("rating-favorite.wav");
    const auto discouraged = makeRatingTestTrack ("rating-discouraged.wav");
    const auto unrated = makeRatingTestTrack ("rating-unrated.wav");

    // Writes one record to the given database; the check uses it on the intact database and on the
    // one it damages later.
    auto store = [] (const juce::File& file, const KeywiseTrackRecord& track) {
        return KeywiseLibrary::upsertTracks (file, { track }, buildTrackUpsertSql(), {}, 0);
    };

    const auto setUp = KeywiseLibrary::upsertTracks (database, { favorite, discouraged, unrated }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "rating setup failed: " + setUp.error);

    // The same path is given twice, and the count must be the number of tracks rated, 1, not the
    // number of references.
    const auto duplicate = KeywiseLibrary::setPersonalRatings (database, { favorite.path, favorite.path }, 5, {});
    expectTrue (duplicate.succeeded() && duplicate.count == 1, "expected duplicate rating references to update one durable preference");

    const auto low = KeywiseLibrary::setPersonalRatings (database, { discouraged.path }, 1, {});
    expectTrue (low.succeeded(), "low rating write failed: " + low.error);

    // One above the highest rating. The refused write must also leave nothing behind: the sorted
    // query below still expects 0 for this track.
    expectTrue (KeywiseLibrary::setPersonalRatings (database, { unrated.path }, 6, {}).error.isNotEmpty(),
                "expected ratings outside zero through five to be rejected");

    // Shared by all later queries of this check, which look tracks up by path and so do not mind
    // the sort order.
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    options.sortColumn = KeywiseLibrary::SortColumn::rating;
    options.descending = true;

    const auto sorted = KeywiseLibrary::queryTracks (options);
    expectTrue (sorted.succeeded(), "rating query failed: " + sorted.error);
    // The size is tested first so that the three index accesses cannot run past the end. The
    // ratings must come as 5, 1, 0, where 0 stands for unrated.
    expectTrue (sorted.tracks.size() == 3 && sorted.tracks[0].path == favorite.path && sorted.tracks[0].personalRating == 5
                    && sorted.tracks[1].path == discouraged.path && sorted.tracks[1].personalRating == 1
                    && sorted.tracks[2].path == unrated.path && sorted.tracks[2].personalRating == 0,
                "expected descending rating sort to place rated tracks first and leave unrated tracks last");

    // Returns a pointer into the result that was passed in, or null when no path matches. The
    // result has to outlive the pointer, which is why each caller keeps it in a named variable
    // first.
    auto findTrack = [] (const KeywiseLibrary::TrackQueryResult& result, const juce::String& path) -> const KeywiseTrackRecord* {
        for (const auto& track : result.tracks)
            if (samePathKey (track.path, path))
                return &track;

        return nullptr;
    };

    // The rating was set in the database and not in this record, so a 5 read back after the write
    // can only be the stored one. The changed BPM proves that the write itself took effect.
    favorite.bpm = 129.0;
    const auto rescan = store (database, favorite);
    expectTrue (rescan.succeeded(), "rated-track rescan failed: " + rescan.error);
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findTrack (result, favorite.path);
        expectTrue (track != nullptr && track->personalRating == 5 && std::abs (track->bpm - 129.0) < 0.0001,
                    "expected rescanning to update analysis without changing a personal rating");
    }

    // Writes the same record again after its removal. No rating is set in between, so the 5 must
    // have been kept apart from the removed track.
    const auto removal = KeywiseLibrary::removeTracks (database, { favorite.path }, {});
    const auto reimport = store (database, favorite);
    expectTrue (removal.succeeded() && reimport.succeeded(), "expected a rated track to be removable and reimportable");
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findTrack (result, favorite.path);
        expectTrue (track != nullptr && track->personalRating == 5, "expected a rating to survive removal and reimport of the same track path");
    }

    // Zero is accepted as a rating and takes the earlier one back, so the track reads as unrated
    // again.
    const auto cleared = KeywiseLibrary::setPersonalRatings (database, { discouraged.path }, 0, {});
    expectTrue (cleared.succeeded(), "rating clear failed: " + cleared.error);
    {
        // Uses the combined catalogue instead of the local query, to show that the cleared rating
        // gets through there as well.
        const auto view = KeywiseLibrary::queryLibrary (options);
        const auto* track = findTrack (view, discouraged.path);
        expectTrue (view.succeeded() && track != nullptr && track->personalRating == 0,
                    "expected catalog queries to apply cleared personal ratings");
    }

    const auto incomplete = makeRatingTestTrack ("rating-incomplete.wav");
    // The ordinary write creates a complete layout first, so that the damage below is the only
    // thing wrong with it.
    const auto incompleteSetUp = store (incompleteDatabase, incomplete);
    expectTrue (incompleteSetUp.succeeded(), "incomplete-layout setup failed: " + incompleteSetUp.error);

    {
        PluginSQLiteDatabase connection;
        juce::String error;
        // The index has to go first: SQLite drops the indexes of a table together with the table,
        // and dropping the index afterwards would fail. The chain stops at the first failing step,
        // whose message then appears in the expectation.
        const bool damaged = connection.open (incompleteDatabase, error)
                             && connection.execute ("drop index track_ratings_rating_index", error)
                             && connection.execute ("drop table track_ratings", error);
        expectTrue (damaged, "expected an incomplete pre-release layout fixture: " + error);
    }

    // Matches the wording and not merely the presence of an error, so that a failure for some
    // other reason does not pass as the intended refusal.
    expectTrue (KeywiseLibrary::setPersonalRatings (incompleteDatabase, { incomplete.path }, 4, {}).error.contains ("delete the existing Keywise DJ database"),
                "expected an incomplete pre-release layout to be rejected instead of repaired");

    {
        PluginSQLiteDatabase connection;
        juce::String error;
        // Starts as false, so a database that cannot be opened counts as a failure too.
        bool unchanged = false;

        if (connection.open (incompleteDatabase, error))
        {
            PluginSQLiteStatement count (connection, "select count(*) from sqlite_master where type='table' and name='track_ratings'", error);
            // A count query returns a row even when nothing matches, so a missing row means that
            // the query itself failed. The value 0 shows that the refused call did not create the
            // table again.
            unchanged = stepStatement (count, error) == KeywiseStepResult::row && count.getColumnInt (0) == 0;
        }

        expectTrue (unchanged, "expected rejected layouts to remain unchanged: " + error);
    }

    removeTestDatabase (database);
    removeTestDatabase (incompleteDatabase);
}
