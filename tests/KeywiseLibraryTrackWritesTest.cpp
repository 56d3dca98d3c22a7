/*
 * Runs the Library's store, remove and unchanged-file calls on a real SQLite file and judges the
 * result by what the tables then hold. Each test builds records with track(), passes them to a
 * KeywiseLibrary call, then reads the tables through rows(), which uses a connection of its own.
 * Tests that insert rows by hand do so in an inner block, so that connection closes before the
 * Library is called again. GoogleTest builds a new fixture for each test, so tests share no
 * records or connection.
 */
#include "KeywiseLibrary.h"
#include "KeywiseTest.h"
#include "KeywiseTrackRows.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// 64 equal characters. It lets a test see whether a stored content hash survives a later store
// that brings none.
const juce::String hashA = juce::String::repeatedString ("a", 64);

class KeywiseLibraryTrackWritesTest : public testing::Test
{
protected:
    // The name is resolved in the test's folder, so the same name gives the same path and
    // addresses the same stored track.
    KeywiseTrackRecord track (const char* name, double bpm = 120.0)
    {
        return KeywiseTest::makeAnalyzedTestTrack (folder.path (name), bpm);
    }

    // Opens and closes a connection for each query. Opening creates a missing file, so a test that
    // expects no Library must check exists() without calling this first.
    juce::StringArray rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows (sql);
    }

    // Must stay above database, whose initialiser calls folder.path(): members are initialised in
    // the order they are declared.
    KeywiseTestFolder folder;
    // Only a path at first. The file appears with the first call that creates it.
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

TEST_F (KeywiseLibraryTrackWritesTest, AFailedOrCancelledListStoresNothingOfItself)
{
    // A row stored beforehand shows that a rollback removes the failed list only, not what was
    // there before.
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track ("kept.wav") }, {}).succeeded());

    struct Case
    {
        const char* name;
        // Changes the records or the operation just before the call, so one loop can run both
        // kinds of stop.
        std::function<void (std::vector<KeywiseTrackRecord>&, KeywiseLibrary::Operation&)> prepare;
        bool cancelled;
        const char* error;
    };

    // Lives outside the cases because the callbacks hold it by reference. It is reset for each
    // case, or an old value would cancel the next operation at once.
    int reported = 0;
    // The bad group sits on the second record, so the valid first one must be undone as well.
    const Case cases[] {
        { "unknown group", [] (auto& records, auto&) { records[1].groupId = "no-such-group"; }, false, "FOREIGN KEY constraint failed" },
        { "cancel at the second record",
          [&reported] (auto&, auto& operation) {
        // Once one record is reported done, isCancelled answers true, so the list stops with one
        // of its two records handled.
        operation.progress = [&reported] (int done, int) { reported = done; };
        operation.isCancelled = [&reported] { return reported >= 1; };
         },
          true, "" },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reported = 0;
        std::vector<KeywiseTrackRecord> records { track ("first.wav"), track ("second.wav") };
        KeywiseLibrary::Operation operation;
        c.prepare (records, operation);

        const auto result = KeywiseLibrary::storeTracks (database, records, operation);
        EXPECT_EQ (result.cancelled, c.cancelled);
        EXPECT_EQ (result.error, c.error);
        // Nothing was kept, so the count is 0 even though the first record had been handled.
        EXPECT_EQ (result.count, 0);
        EXPECT_EQ (rows ("select file_name from tracks"), juce::StringArray ("kept.wav"));
        // The one profile belongs to kept.wav. A higher count would mean profiles left behind by a
        // list that was undone.
        EXPECT_EQ (rows ("select count(*) from track_key_profiles"), juce::StringArray ("1"));
    }
}

TEST_F (KeywiseLibraryTrackWritesTest, StoringAPathAgainKeepsItsIdentityAndReplacesItsAnalysis)
{
    auto record = track ("a.wav");
    record.contentHash = hashA;

    // Two profiles go in first and only one comes back in the second store, so a merge instead of
    // a replacement would leave two rows.
    KeywiseKeyProfileResult ecma, none;
    none.profile = { KeyContourType::none, 83.0 };
    record.keyProfiles = { ecma, none };
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { record }, {}).succeeded());
    // Taken from the table, so the later comparison is with the identity that was really stored.
    const auto id = rows ("select portable_id from tracks")[0];

    // An empty hash must not wipe the stored one and a different portable id must not replace it,
    // while the new BPM and profiles must win.
    record.contentHash.clear();
    record.portableId = "ignored";
    record.bpm = 124.0;
    record.keyProfiles = { none };
    const auto again = KeywiseLibrary::storeTracks (database, { record }, {});
    ASSERT_TRUE (again.succeeded()) << again.error;
    EXPECT_EQ (again.count, 1);

    // SQLite writes a floating-point value as text with its decimal part, hence 124.0 and not 124.
    EXPECT_EQ (rows ("select portable_id, content_hash, bpm from tracks"), juce::StringArray (id + "|" + hashA + "|124.0"));
    EXPECT_EQ (rows ("select profile_id from track_key_profiles"), juce::StringArray ("none"));
}

TEST_F (KeywiseLibraryTrackWritesTest, AnAnalysisWhoseJobIsGoneIsNotStored)
{
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track ("queued.wav", 0.0) }, {}).succeeded());
    {
        KeywiseLibraryTestDatabase raw (database);
        // The job is inserted directly with id 7, the id both calls below pass.
        ASSERT_TRUE (raw.execute ("insert into scan_jobs (id,path_key,path,state,had_track,created_time_ms) values "
                                  "(7,'k','"
                                  + folder.path ("queued.wav") + "','Analyzing',0,1)"))
            << raw.lastError;
    }

    // Storing the analysis also uses up the job, which leaves the queue empty and makes the next
    // call a late one.
    const auto stored = KeywiseLibrary::storeAnalyzedTrack (database, 7, track ("queued.wav", 128.0));
    ASSERT_TRUE (stored.succeeded()) << stored.error;
    EXPECT_EQ (rows ("select count(*) from scan_jobs"), juce::StringArray ("0"));

    const auto late = KeywiseLibrary::storeAnalyzedTrack (database, 7, track ("queued.wav", 140.0));
    EXPECT_EQ (late.error, "The analysis queue item no longer exists");
    // The late result carried 140, so 128 proves that it was refused before it touched the track.
    EXPECT_EQ (rows ("select bpm from tracks"), juce::StringArray ("128.0"));
}

TEST_F (KeywiseLibraryTrackWritesTest, ReadsAndRemovalsNeverCreateAMissingLibrary)
{
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;

    EXPECT_TRUE (KeywiseLibrary::queryTracks (options).succeeded());
    EXPECT_TRUE (KeywiseLibrary::removeTracks (database, { folder.path ("a.wav") }, {}).succeeded());
    EXPECT_TRUE (KeywiseLibrary::removeMissingTracks (database, {}).succeeded());
    EXPECT_TRUE (KeywiseLibrary::listUnchangedTracks (database, { folder.path ("a.wav") }).error.isEmpty());
    // An empty list has nothing to write, so even storing must not create the file.
    EXPECT_TRUE (KeywiseLibrary::storeTracks (database, {}, {}).succeeded());
    EXPECT_TRUE (KeywiseLibrary::listGroups (database).succeeded());
    EXPECT_FALSE (database.exists());
}

TEST_F (KeywiseLibraryTrackWritesTest, RemovalsCountDistinctStoredPathsAndKeepRatings)
{
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track ("a.wav"), track ("b.wav") }, {}).succeeded());
    {
        KeywiseLibraryTestDatabase raw (database);
        // The rating is keyed by the path of a track about to be removed, and has to outlive it.
        ASSERT_TRUE (raw.execute ("insert into track_ratings values ('" + folder.path ("a.wav") + "','x',4,1)"));
    }

    // Four entries, but one stored track: a repeat, a path never stored and an empty one add
    // nothing to the count.
    const auto removed = KeywiseLibrary::removeTracks (database, { folder.path ("a.wav"), folder.path ("a.wav"), folder.path ("never.wav"), "" }, {});
    ASSERT_TRUE (removed.succeeded()) << removed.error;
    EXPECT_EQ (removed.count, 1);
    EXPECT_EQ (rows ("select file_name from tracks"), juce::StringArray ("b.wav"));
    EXPECT_EQ (rows ("select path from track_key_profiles"), juce::StringArray (folder.path ("b.wav")));
    EXPECT_EQ (rows ("select rating from track_ratings"), juce::StringArray ("4"));
}

TEST_F (KeywiseLibraryTrackWritesTest, ALongRemovalWithRepeatsRemovesEachExactPathOnce)
{
    // Paths differing in case only are two tracks; every path comes three times, in turns.
    std::vector<KeywiseTrackRecord> records;
    juce::StringArray paths;

    for (int i = 0; i < 300; ++i)
        records.push_back (track (("Track " + juce::String (i) + (i % 2 == 0 ? ".wav" : ".WAV")).toRawUTF8()));

    // Differs from "Track 0.wav" in the case of one letter only, which brings the distinct paths
    // to 301.
    records.push_back (track ("track 0.wav"));
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, records, {}).succeeded());

    // Going through the whole list three times gives 903 paths and keeps the repeats far apart, so
    // dropping only neighbouring duplicates would not be enough.
    for (int turn = 0; turn < 3; ++turn)
        for (const auto& record : records)
            paths.add (record.path);

    KeywiseLibrary::Operation operation;
    // Starts at -1, so a progress callback that never runs fails the check below. The total must
    // be 301, the distinct paths, and not 903.
    int total = -1;
    operation.progress = [&total] (int, int all) { total = all; };
    const auto removed = KeywiseLibrary::removeTracks (database, paths, operation);

    ASSERT_TRUE (removed.succeeded()) << removed.error;
    EXPECT_EQ (removed.count, 301);
    EXPECT_EQ (total, 301);
    EXPECT_EQ (rows ("select count(*) from tracks"), juce::StringArray ("0"));
}

TEST_F (KeywiseLibraryTrackWritesTest, UnchangedTracksAreTheCompleteAnalysesOfUntouchedFiles)
{
    struct Case
    {
        const char* name;
        const char* status;
        const char* error;
        bool touch;
        bool listed;
    };

    // The last case has status "ok" with an error text: the status alone does not make an analysis
    // complete.
    const Case cases[] {
        { "unchanged.wav", "ok", "", false, true },
        { "touched.wav", "ok", "", true, false },
        { "queued.wav", "Queued", "", false, false },
        { "failed.wav", "ok", "unsupported audio format", false, false },
    };

    std::vector<KeywiseTrackRecord> records;
    juce::StringArray asked;

    for (const auto& c : cases)
    {
        const juce::File file (folder.path (c.name));
        // The files must really exist here, because their size and modification time on disk are
        // compared with the stored ones.
        ASSERT_TRUE (file.replaceWithText ("audio"));
        auto record = track (c.name);
        record.status = c.status;
        record.error = c.error;
        record.fileSize = file.getSize();
        record.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
        records.push_back (record);
        asked.add (file.getFullPathName());
    }

    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, records, {}).succeeded());

    // Done after storing, so the record holds the old time. The size stays the same, and five
    // seconds is a gap that a coarse file clock still shows.
    for (const auto& c : cases)
        if (c.touch)
            ASSERT_TRUE (juce::File (folder.path (c.name)).setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));

    // One spelling that normalises to a stored path, one path not stored at all.
    asked.set (0, folder.folder.getFullPathName() + "//./unchanged.wav");
    asked.add (folder.path ("not-stored.wav"));

    const auto unchanged = KeywiseLibrary::listUnchangedTracks (database, asked);
    EXPECT_EQ (unchanged.error, "");
    // The answer is the stored path, not the spelling that was asked for.
    EXPECT_EQ (unchanged.paths, juce::StringArray (folder.path ("unchanged.wav")));
}

TEST_F (KeywiseLibraryTrackWritesTest, UnchangedTracksOfALongListComeInTheAskedOrder)
{
    // More files than one thread checks on its own, asked against the index's order and twice.
    std::vector<KeywiseTrackRecord> records;
    juce::StringArray asked, expected;

    for (int i = 0; i < 1500; ++i)
    {
        // Padding to four digits makes the order of names match the order of numbers, so asking
        // from 1499 down to 0 really runs against it.
        const auto name = "track " + juce::String (i).paddedLeft ('0', 4) + ".wav";
        const juce::File file (folder.path (name.toRawUTF8()));
        ASSERT_TRUE (file.replaceWithText ("audio " + juce::String (i)));
        auto record = track (name.toRawUTF8());
        record.fileSize = file.getSize();
        record.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
        records.push_back (record);
    }

    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, records, {}).succeeded());
    // The text grows from 7 to 13 bytes, so the size gives the change away even if the file time
    // does not move.
    ASSERT_TRUE (juce::File (records[7].path).replaceWithText ("changed audio"));

    for (int i = (int) records.size(); --i >= 0;)
    {
        asked.add (records[(size_t) i].path);

        if (i != 7)
            expected.add (records[(size_t) i].path);
    }

    // Asked a second time at the end but not added to expected: of 1501 asked paths 1499 come
    // back, a repeat only at its first place.
    asked.add (records[3].path);

    const auto unchanged = KeywiseLibrary::listUnchangedTracks (database, asked);
    EXPECT_EQ (unchanged.error, "");
    EXPECT_EQ (unchanged.paths, expected);
}
