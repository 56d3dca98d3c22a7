// The user's own data in the Library: manual BPM corrections, personal ratings, groups and saved Gems.

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// Three hashes that differ in every character. The tests also pass the second one in capitals or
// with a leading blank, to check that such forms count as the same audio.
const juce::String hashA = juce::String::repeatedString ("a", 64);
const juce::String hashB = juce::String::repeatedString ("b", 64);
const juce::String hashC = juce::String::repeatedString ("c", 64);

// Gives each test its own folder and Library path. What a test stored is read back through a
// separate connection.
class KeywiseLibraryUserDataTest : public testing::Test
{
protected:
    // The connection lasts for one query, so none is left open during the next Library call. It
    // would create a missing file, so it must not run before a check that no Library exists.
    juce::StringArray rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows (sql);
    }

    // Stores one analysed track per name, all at 120 BPM. A failed assertion in here leaves only
    // this helper, not the test that called it, and it requires the helper to return void.
    void storeTracks (std::initializer_list<const char*> names)
    {
        std::vector<KeywiseTrackRecord> records;

        for (auto* name : names)
            records.push_back (KeywiseTest::makeAnalyzedTestTrack (folder.path (name), 120.0));

        ASSERT_TRUE (KeywiseLibrary::storeTracks (database, records, {}).succeeded());
    }

    // Declared before database, which is built from it.
    KeywiseTestFolder folder;
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

TEST_F (KeywiseLibraryUserDataTest, ABpmBatchIsWrittenWholeOrNotAtAll)
{
    using Entries = std::vector<KeywiseLibrary::BpmOverride>;
    // A correction of 100 for the first hash is in place, so a batch written in part would show as
    // 128 in that row.
    ASSERT_TRUE (KeywiseLibrary::setBpmOverrides (database, { { hashA, 100.0 } }, {}).succeeded());
    const auto before = rows ("select content_hash, bpm from track_bpm_overrides");

    struct Case
    {
        const char* name;
        Entries entries;
        const char* error;
    };

    // The entry at fault comes last in each case, after entries that are valid on their own. The
    // two contradictions use the second hash in capitals and with a leading blank, and come in
    // both orders, so neither the spelling nor which value came first may decide.
    const Case cases[] {
        { "301", { { hashA, 128.0 }, { hashB, 128.0 }, { hashC, 301.0 } }, "A manual BPM correction must be between 40 and 300" },
        { "39.9", { { hashA, 128.0 }, { hashB, 128.0 }, { hashC, 39.9 } }, "A manual BPM correction must be between 40 and 300" },
        { "negative", { { hashA, 128.0 }, { hashB, 128.0 }, { hashC, -1.0 } }, "A manual BPM correction must be between 40 and 300" },
        { "empty hash", { { hashA, 128.0 }, { hashB, 128.0 }, { "", 128.0 } }, "A manual BPM correction has an invalid content hash" },
        { "120 then 121", { { hashA, 128.0 }, { hashB, 120.0 }, { hashB.toUpperCase(), 121.0 } }, "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value." },
        { "121 then 120", { { hashB, 121.0 }, { hashA, 128.0 }, { " " + hashB, 120.0 } }, "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value." },
    };

    for (const auto& c : cases)
    {
        const auto result = KeywiseLibrary::setBpmOverrides (database, c.entries, {});
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_EQ (result.count, 0) << c.name;
        // Compares whole rows with the snapshot, which catches an added row as well as a changed
        // value.
        EXPECT_EQ (rows ("select content_hash, bpm from track_bpm_overrides"), before) << c.name;
    }

    // Cancelled right after the first entry.
    int done = 0;
    KeywiseLibrary::Operation cancelAfterFirst;
    // Reporting the first entry sets done to 1, and isCancelled answers true from then on, so the
    // second entry is not reached.
    cancelAfterFirst.progress = [&done] (int completed, int) { done = completed; };
    cancelAfterFirst.isCancelled = [&done] { return done >= 1; };
    const auto cancelled = KeywiseLibrary::setBpmOverrides (database, { { hashA, 90.0 }, { hashB, 90.0 } }, cancelAfterFirst);
    EXPECT_TRUE (cancelled.cancelled);
    // The first hash would read 90 here if the cancelled batch had kept its first entry.
    EXPECT_EQ (rows ("select content_hash, bpm from track_bpm_overrides"), before);

    // Zero clears a correction, 40 and 300 are themselves allowed, and the same hash twice with
    // the same value is no contradiction.
    const auto limits = KeywiseLibrary::setBpmOverrides (database, { { hashA, 0.0 }, { hashB, 40.0 }, { hashC, 300.0 }, { hashC, 300.0 } }, {});
    ASSERT_TRUE (limits.succeeded()) << limits.error;
    // Counts the entries handled, including the one that clears and the repeated one, though only
    // two rows remain.
    EXPECT_EQ (limits.count, 4);
    EXPECT_EQ (rows ("select content_hash, bpm from track_bpm_overrides order by bpm").joinIntoString (" "),
               hashB + "|40.0 " + hashC + "|300.0");
}

TEST_F (KeywiseLibraryUserDataTest, AnEmptyBatchOpensNothingAndACorrectionFollowsTheAudio)
{
    const auto empty = KeywiseLibrary::setBpmOverrides (database, {}, {});
    EXPECT_TRUE (empty.succeeded());
    EXPECT_EQ (empty.count, 0);
    // The file is looked for directly, since a query through rows() would have created it.
    EXPECT_FALSE (database.exists());

    // The analysis says 64 and the correction 128, so the checks below can tell which of the two a
    // value came from.
    auto track = KeywiseTest::makeAnalyzedTestTrack (folder.path ("a.wav"), 64.0);
    track.contentHash = hashA;
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track }, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::setBpmOverride (database, hashA, 128.0).succeeded());
    // The correction belongs to the content hash, not to the track's row, so it must survive the
    // removal and apply again when the same audio is stored.
    ASSERT_TRUE (KeywiseLibrary::removeTracks (database, { track.path }, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track }, {}).succeeded());

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto tracks = KeywiseLibrary::queryTracks (query).tracks;
    ASSERT_EQ (tracks.size(), 1u);
    // The correction is kept beside the analysed BPM and does not overwrite it. Only the effective
    // BPM changes.
    EXPECT_EQ (tracks[0].bpm, 64.0);
    EXPECT_EQ (tracks[0].getEffectiveBpm(), 128.0);

    // Two records of one audio, one corrected and one not, contradict each other.
    auto corrected = track, plain = track;
    // Both records carry the same hash. One asks for 128 and the other for no correction, so the
    // missing value counts as a disagreement and is not skipped.
    corrected.bpmOverride = 128.0;
    EXPECT_EQ (KeywiseLibrary::restoreBpmOverrides (database, { corrected, plain }, {}).error,
               "Selected copies of the same audio have different BPMs. Use Correct BPM to set a shared value.");
}

TEST_F (KeywiseLibraryUserDataTest, RatingsAreKeptPerReferenceAcrossRemovalRescanAndCancellation)
{
    storeTracks ({ "A.wav", "b.wav" });
    const auto path = folder.path ("A.wav");

    // The first values outside the range on each side: zero is valid because it clears a rating.
    for (const int invalid : { 6, -1 })
        EXPECT_EQ (KeywiseLibrary::setPersonalRatings (database, { path }, invalid, {}).error,
                   "A personal track rating must be between 1 and 5, or zero to clear it");

    std::vector<std::pair<int, int>> progress;
    KeywiseLibrary::Operation recording;
    recording.progress = [&progress] (int done, int total) { progress.emplace_back (done, total); };
    // Blank paths are dropped before the list is counted, which leaves no track. Progress still
    // reports once, as 0 of 0, before the error is returned.
    EXPECT_EQ (KeywiseLibrary::setPersonalRatings (database, { " ", "" }, 3, recording).error, "Select at least one track to rate");
    EXPECT_EQ (progress, (std::vector<std::pair<int, int>> { { 0, 0 } }));

    // Spellings that normalise alike are one track, kept under the first; "a.wav" is another file.
    const auto rated = KeywiseLibrary::setPersonalRatings (database, { " " + folder.folder.getFullPathName() + "//A.wav", folder.folder.getFullPathName() + "/./A.wav" }, 4, {});
    ASSERT_TRUE (rated.succeeded()) << rated.error;
    // Two spellings were passed, but both normalise to A.wav, so one track was rated.
    EXPECT_EQ (rated.count, 1);
    // The key holds the normalised path, and the reference keeps the first spelling with its
    // double slash. Only the blank in front was trimmed.
    EXPECT_EQ (rows ("select reference_key, reference, rating from track_ratings"),
               juce::StringArray (path + "|" + folder.folder.getFullPathName() + "//A.wav|4"));

    int done = 0;
    KeywiseLibrary::Operation cancelAfterFirst;
    cancelAfterFirst.progress = [&done] (int completed, int) { done = completed; };
    cancelAfterFirst.isCancelled = [&done] { return done >= 1; };
    // b.wav comes first and is handled before the cancel, so a partial write would leave a second
    // row with rating 1.
    EXPECT_TRUE (KeywiseLibrary::setPersonalRatings (database, { folder.path ("b.wav"), path }, 1, cancelAfterFirst).cancelled);
    EXPECT_EQ (rows ("select rating from track_ratings"), juce::StringArray ("4"));

    // The track is removed, stored anew and then stored once more over itself. The rating has to
    // come through all three steps.
    ASSERT_TRUE (KeywiseLibrary::removeTracks (database, { path }, {}).succeeded());
    storeTracks ({ "A.wav" });
    storeTracks ({ "A.wav" });

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    auto tracks = KeywiseLibrary::queryTracks (query).tracks;
    juce::String error;
    // Fills the ratings into the records passed in, finding each by its reference.
    ASSERT_TRUE (KeywiseLibrary::applyPersonalRatings (database, tracks, error)) << error;
    ASSERT_EQ (tracks.size(), 2u);
    // Relies on the query returning A.wav before b.wav. The second was never rated, so it gets 0.
    EXPECT_EQ (tracks[0].personalRating, 4);
    EXPECT_EQ (tracks[1].personalRating, 0);
}

TEST_F (KeywiseLibraryUserDataTest, RestoredRatingsUseEachTracksReferenceAndAMissingLibraryRatesNothing)
{
    // Has no local path, so its rating can be keyed only by the collection and track ids.
    KeywiseTrackRecord shared;
    shared.sharedCollectionId = "c1";
    shared.collectionTrackId = "t1";
    shared.personalRating = 5;
    auto local = KeywiseTest::makeAnalyzedTestTrack (folder.path ("x.wav"), 120.0);
    local.personalRating = 2;

    // The vector holds copies, so clearing their ratings below leaves shared and local with 5 and
    // 2 for the restore.
    std::vector<KeywiseTrackRecord> tracks { shared, local };
    juce::String error;
    EXPECT_TRUE (KeywiseLibrary::applyPersonalRatings (database, tracks, error));
    // Without a Library the ratings 5 and 2 must be reset to 0, not left as they came in.
    EXPECT_EQ (tracks[0].personalRating + tracks[1].personalRating, 0);
    EXPECT_FALSE (database.exists());

    const auto restored = KeywiseLibrary::restorePersonalRatings (database, { shared, local }, {});
    ASSERT_TRUE (restored.succeeded()) << restored.error;
    EXPECT_EQ (restored.count, 2);
    // Ordering by rating puts the local track first. Its key is its path, while the collection
    // track's key is built from both ids.
    EXPECT_EQ (rows ("select reference_key, rating from track_ratings order by rating").joinIntoString (" "),
               folder.path ("x.wav") + "|2 kwxcollection:1:2:c1t1|5");

    // Restoring a rating of zero deletes the stored one, so only the collection track's row is
    // left.
    local.personalRating = 0;
    ASSERT_TRUE (KeywiseLibrary::restorePersonalRatings (database, { local }, {}).succeeded());
    EXPECT_EQ (rows ("select count(*) from track_ratings"), juce::StringArray ("1"));
}

TEST_F (KeywiseLibraryUserDataTest, GroupListsAreCheckedBeforeTheFileIsOpened)
{
    using Groups = std::vector<KeywiseLibrary::Group>;
    // Written as UTF-8 bytes so the result does not depend on the encoding of the source. The
    // names differ only in the case of an accented letter, which SQLite's built-in NOCASE does not
    // fold, as it handles ASCII alone.
    const juce::String upperE (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9")); // Été
    const juce::String lowerE (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")); // été

    struct Case
    {
        const char* name;
        Groups groups;
        const char* error;
    };

    // Names are trimmed and compared without case, so " ALL GROUPS " is reserved and "house "
    // repeats "House". The id "__ungrouped__" is refused because assigning tracks uses it to mean
    // no group.
    const Case cases[] {
        { "ungrouped", { { "g1", "ungrouped" } }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { "all groups", { { "g1", " ALL GROUPS " } }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { "blank name", { { "g1", "  " } }, "Library group names cannot be empty, All Groups, or Ungrouped" },
        { "blank id", { { " ", "House" } }, "Library groups must have a stable identifier" },
        { "sentinel id", { { "__ungrouped__", "House" } }, "Library groups must have a stable identifier" },
        { "duplicate id", { { "g1", "House" }, { "g1", "Techno" } }, "Library groups contain a duplicate identifier" },
        { "case of a name", { { "g1", "House" }, { "g2", "house " } }, "Library group names must be unique" },
        { "unicode case", { { "g1", upperE }, { "g2", lowerE } }, "Library group names must be unique" },
    };

    // The file must exist with a group in it, so there are bytes that a refused save could
    // disturb.
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "g0", "Kept" } }).succeeded());
    const auto before = readFileBytes (database);

    for (const auto& c : cases)
    {
        EXPECT_EQ (KeywiseLibrary::saveGroups (database, c.groups).error, c.error) << c.name;
        // Comparing the whole file is stricter than reading the groups back: it also notices a
        // write that leaves the same rows.
        EXPECT_TRUE (readFileBytes (database) == before) << c.name;
    }

    // Ids are case-sensitive: two that differ in case are two groups.
    EXPECT_TRUE (KeywiseLibrary::saveGroups (database, { { "g1", "One" }, { "G1", "Two" } }).succeeded());

    const juce::File missing (folder.path ("missing.sqlite"));
    // Listing groups from a missing file gives a success and does not create it.
    EXPECT_TRUE (KeywiseLibrary::listGroups (missing).succeeded());
    EXPECT_FALSE (missing.exists());
}

TEST_F (KeywiseLibraryUserDataTest, GroupsSwapNamesInOneSaveAndAssignmentsNeedTheirGroup)
{
    storeTracks ({ "a.wav", "b.wav" });
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "g1", "House" }, { "g2", "Techno" } }).succeeded());
    ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { folder.path ("a.wav") }, "g1", {}).succeeded());

    // When g1 takes "Techno", g2 still holds that name in the table, so saving the groups one
    // after another under a unique name could fail halfway. The list has to be judged as a whole.
    const auto swapped = KeywiseLibrary::saveGroups (database, { { "g1", "Techno" }, { "g2", "HOUSE" } });
    ASSERT_TRUE (swapped.succeeded()) << swapped.error;
    // The sort order is the position in the saved list, and the new capitals in "HOUSE" are kept
    // as given.
    EXPECT_EQ (rows ("select id, name, sort_order from library_groups order by id").joinIntoString (" "), "g1|Techno|0 g2|HOUSE|1");
    // Membership refers to the id, so a.wav stays in g1 although that group now has another name.
    EXPECT_EQ (rows ("select group_id from track_group_membership"), juce::StringArray ("g1"));

    // One path spelled two ways is one track.
    const auto assigned = KeywiseLibrary::assignTracksToGroup (database, { folder.path ("b.wav"), folder.folder.getFullPathName() + "//b.wav" },
                                                               "g2", {});
    ASSERT_TRUE (assigned.succeeded()) << assigned.error;
    EXPECT_EQ (assigned.count, 1);

    // The saved list replaces the stored one, so leaving out g2 deletes it.
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "g1", "Techno" } }).succeeded());
    const auto before = rows ("select * from track_group_membership");
    EXPECT_EQ (KeywiseLibrary::assignTracksToGroup (database, { folder.path ("a.wav") }, "g2", {}).error,
               "The selected library group no longer exists");
    // a.wav must still be in g1: a refused assignment may not drop the old membership first.
    EXPECT_EQ (rows ("select * from track_group_membership"), before);

    ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { folder.path ("a.wav") }, "__ungrouped__", {}).succeeded());
    // Zero rows also shows that b.wav lost its membership when g2 was deleted, since only a.wav
    // was ungrouped here.
    EXPECT_EQ (rows ("select count(*) from track_group_membership"), juce::StringArray ("0"));
}

TEST_F (KeywiseLibraryUserDataTest, SavedGemsListRankedDestinationsFirstAndKeepTheirRank)
{
    // Rank 0 means unranked. The summary is empty by default, so a later save with a text shows
    // whether it was refreshed.
    auto gem = [] (const char* source, const char* destination, int rank, const char* summary = "") {
        KeywiseLibrary::SavedGem saved;
        saved.sourcePath = source;
        saved.destinationPath = destination;
        saved.rank = rank;
        saved.transitionSummary = summary;
        return saved;
    };

    // Saved in an order that is neither by rank nor by name, so the expected order cannot come
    // from insertion alone.
    for (const auto& saved : { gem ("/m/src.wav", "/m/three.wav", 3), gem ("/m/src.wav", "/m/none.wav", 0),
                               gem ("/m/src.wav", "/m/five.wav", 5), gem ("/m/five.wav", "/m/src.wav", 0) })
        ASSERT_TRUE (KeywiseLibrary::saveSavedGem (database, saved).succeeded());

    auto list = KeywiseLibrary::listSavedGems (database);
    ASSERT_EQ (list.count, 4);
    // Index 0 is the pair that starts from five.wav. The other three share one source and come as
    // rank 5, rank 3, then unranked. Joining the names lets one failure show the whole order.
    EXPECT_EQ (list.gems[1].destinationFileName + " " + list.gems[2].destinationFileName + " " + list.gems[3].destinationFileName,
               "five.wav three.wav none.wav");
    // Index 2 is three.wav, the pair that is saved again below.
    const auto created = list.gems[2].createdTimeMs;

    // An unranked re-save refreshes the judgement and keeps the rank and the created time.
    auto resave = gem ("  /m/src.wav ", "/m/three.wav", 0, "new summary");
    resave.contextJson = "{\"slot\": 2}";
    ASSERT_TRUE (KeywiseLibrary::saveSavedGem (database, resave).succeeded());
    list = KeywiseLibrary::listSavedGems (database);
    // The new save carried rank 0, which must not erase the 3 given earlier.
    EXPECT_EQ (list.gems[2].rank, 3);
    EXPECT_EQ (list.gems[2].createdTimeMs, created);
    EXPECT_EQ (list.gems[2].transitionSummary, "new summary");
    EXPECT_EQ (list.gems[2].contextJson, "{\"slot\": 2}");
    // The second save had blanks around the source. They are trimmed, which is why it updated this
    // pair and did not add another.
    EXPECT_EQ (list.gems[2].sourcePath, "/m/src.wav");

    // The double slash normalises away, so both ends are the same track although the texts differ.
    EXPECT_EQ (KeywiseLibrary::saveSavedGem (database, gem ("/m/a.wav", "/m//a.wav", 0)).error, "A track cannot form a saved gem with itself");
    EXPECT_EQ (KeywiseLibrary::saveSavedGem (database, gem ("/m/a.wav", "/m/b.wav", 6)).error,
               "A saved gem rank must be between 1 and 5, or unranked");
    // This pair was never saved, yet the error is about the rank: the range is checked before the
    // pair is looked up.
    EXPECT_EQ (KeywiseLibrary::setSavedGemRank (database, "/m/a.wav", "/m/b.wav", -1).error,
               "A saved gem rank must be between 1 and 5, or unranked");
    EXPECT_EQ (KeywiseLibrary::saveSavedGem (database, gem ("", "/m/b.wav", 0)).error, "A saved gem requires both source and destination tracks");

    // The pair is found with the blanks it was saved with, as saving trims them too.
    const auto reranked = KeywiseLibrary::setSavedGemRank (database, " /m/src.wav ", "/m/none.wav ", 1);
    ASSERT_TRUE (reranked.succeeded()) << reranked.error;
    // One pair changed, and the blanks in both paths did not hide it.
    EXPECT_EQ (reranked.count, 1);

    // Sorted by both keys, so the two snapshots compare row by row whatever order SQLite would
    // choose.
    const auto before = rows ("select * from gem_transitions order by source_path_key, destination_path_key");
    EXPECT_EQ (KeywiseLibrary::setSavedGemRank (database, "/m/x.wav", "/m/y.wav", 2).error, "The saved gem no longer exists");
    // Removing a pair that is not there succeeds with a count of 0, while ranking one is an error.
    // Neither may change a row.
    const auto removed = KeywiseLibrary::removeSavedGem (database, "/m/x.wav", "/m/y.wav");
    EXPECT_TRUE (removed.succeeded());
    EXPECT_EQ (removed.count, 0);
    EXPECT_EQ (rows ("select * from gem_transitions order by source_path_key, destination_path_key"), before);

    EXPECT_EQ (KeywiseLibrary::removeSavedGem (database, " /m/five.wav", "/m/src.wav").count, 1);
    // Four pairs were saved and one was just removed, so clearing reports the remaining three.
    EXPECT_EQ (KeywiseLibrary::clearSavedGems (database).count, 3);
}

TEST_F (KeywiseLibraryUserDataTest, GemCallsOtherThanSavingNeverCreateALibrary)
{
    EXPECT_TRUE (KeywiseLibrary::listSavedGems (database).succeeded());
    // A missing file gives the same error as a missing pair, so a caller need not tell the two
    // apart.
    EXPECT_EQ (KeywiseLibrary::setSavedGemRank (database, "/m/a.wav", "/m/b.wav", 2).error, "The saved gem no longer exists");
    EXPECT_TRUE (KeywiseLibrary::removeSavedGem (database, "/m/a.wav", "/m/b.wav").succeeded());
    EXPECT_TRUE (KeywiseLibrary::clearSavedGems (database).succeeded());
    // Checked once after all four calls, and on the path itself, because opening the database to
    // look would create it.
    EXPECT_FALSE (database.exists());
}
