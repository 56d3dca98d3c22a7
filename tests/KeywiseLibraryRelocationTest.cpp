/*
 * Checks how storing an analysed track decides whether it is a known track that moved. Each test
 * stores a track, changes where its file is and stores a record with the same content hash at
 * another path, then reads the tables directly. A move must keep one row with its portable id,
 * turn the old path into an alias and carry group, rating and gem transitions along. A source that
 * still exists, one on a drive that is not mounted, or two missing candidates must give a new
 * track instead. The files are real because their presence on disk takes part in the decision.
 */
#include "KeywiseLibrary.h"
#include "KeywiseStorageProbe.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// 64 characters, shared by the tracks that writeTrack makes. Equal content therefore never settles
// a case by itself: what differs is which files exist and where.
const juce::String audioHash = juce::String::repeatedString ("5e", 32);

class KeywiseLibraryRelocationTest : public testing::Test
{
protected:
    // A real file and its analysed record; the content hash is given, as the scanner would compute it.
    KeywiseTrackRecord writeTrack (const juce::File& file)
    {
        // EXPECT and not ASSERT, because a function that returns a value cannot use the asserting
        // form.
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText ("the same audio"));
        auto record = KeywiseTest::makeAnalyzedTestTrack (file.getFullPathName(), 126.0);
        record.contentHash = audioHash;
        record.fileSize = file.getSize();
        return record;
    }

    void store (const KeywiseTrackRecord& record)
    {
        const auto result = KeywiseLibrary::storeTracks (database, { record }, {});
        ASSERT_TRUE (result.succeeded()) << result.error;
    }

    // Opens its own connection for each read. A row comes back as one string with its columns
    // joined by "|".
    juce::StringArray rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows (sql);
    }

    KeywiseTestFolder folder;
    juce::File database { folder.path ("library.sqlite") };
    // The two places differ in folder and in file name, so a move has to update stored file names
    // as well as paths.
    juce::File original { folder.folder.getChildFile ("Old Crate/track.wav") };
    juce::File moved { folder.folder.getChildFile ("New Crate/renamed.wav") };
};
} // namespace

// After the move no table but the alias table may still hold the old path, and the portable id
// must be the one assigned before it.
TEST_F (KeywiseLibraryRelocationTest, AMovedFileKeepsItsIdentityGroupRatingAndGems)
{
    auto record = writeTrack (original);
    record.groupId = "crate";
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "crate", "Crate" } }).succeeded());
    store (record);

    const auto oldPath = original.getFullPathName();
    const auto other = folder.path ("other.wav");
    {
        KeywiseLibraryTestDatabase raw (database);
        // Adds a rating of 4 and two gem transitions, one with the track as source and one with it
        // as destination, so both ends have to be rewritten.
        ASSERT_TRUE (raw.execute ("insert into track_ratings values ('" + oldPath + "','" + oldPath + "',4,1);"
                                                                                                      "insert into gem_transitions (source_path_key,destination_path_key,source_path,"
                                                                                                      "destination_path,source_file_name,destination_file_name,created_time_ms,"
                                                                                                      "updated_time_ms) values ('"
                                  + oldPath + "','" + other + "','" + oldPath + "','" + other
                                  + "','track.wav','other.wav',1,1),('" + other + "','" + oldPath + "','" + other + "','"
                                  + oldPath + "','other.wav','track.wav',1,1);"))
            << raw.lastError;
    }

    // Read before the move, as the value that the later rows are compared with.
    const auto id = rows ("select portable_id from tracks")[0];

    // Moved while the program was closed, then analysed at its new place.
    ASSERT_TRUE (moved.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (original.moveFileTo (moved));
    // A fresh record that carries nothing over from the old one but the hash set below. Its tempo
    // is 127 instead of 126, which shows that the new analysis replaces the old values on the kept
    // row.
    auto arrived = KeywiseTest::makeAnalyzedTestTrack (moved.getFullPathName(), 127.0);
    arrived.contentHash = audioHash;
    store (arrived);

    const auto newPath = moved.getFullPathName();
    // Comparing with a single string also proves that there is just one row: no second track was
    // added.
    EXPECT_EQ (rows ("select path, portable_id, bpm from tracks"), juce::StringArray (newPath + "|" + id + "|127.0"));
    EXPECT_EQ (rows ("select path, portable_id from track_path_aliases"), juce::StringArray (oldPath + "|" + id));
    EXPECT_EQ (rows ("select path, group_id from track_group_membership"), juce::StringArray (newPath + "|crate"));
    EXPECT_EQ (rows ("select reference_key, reference, rating from track_ratings"), juce::StringArray (newPath + "|" + newPath + "|4"));
    EXPECT_EQ (rows ("select source_path_key, source_file_name, destination_path_key, destination_file_name from "
                     "gem_transitions order by source_file_name")
                   .joinIntoString ("\n"),
               other + "|other.wav|" + newPath + "|renamed.wav\n" + newPath + "|renamed.wav|" + other + "|other.wav");

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto tracks = KeywiseLibrary::queryTracks (query).tracks;
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].pathAliases, juce::StringArray (oldPath));
    EXPECT_EQ (tracks[0].groupName, "Crate");

    // Analysed again later: still one track, alias and identity kept.
    store (arrived);
    EXPECT_EQ (rows ("select portable_id from tracks"), juce::StringArray (id));
    EXPECT_EQ (rows ("select path from track_path_aliases"), juce::StringArray (oldPath));
}

// In both cases the old row has to stay, because its file exists or may come back with its drive.
// The result is two tracks with different portable ids and no alias.
TEST_F (KeywiseLibraryRelocationTest, CopiesAndTracksOnStorageThatIsAwayAreNotMoves)
{
    struct Case
    {
        const char* name;
        bool deleteOriginal;
        bool originalOnUnmountedDrive;
    };

    const Case cases[] {
        { "a copy whose source still exists", false, false },
        { "a source on a drive that is not mounted", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one database path, so each starts by removing what the one before it
        // stored.
        KeywiseTest::removeTestDatabase (database);
        store (writeTrack (original));

        if (c.deleteOriginal)
            ASSERT_TRUE (original.deleteFile());

        auto table = KeywiseStorageProbe::readSystemMountTable();

        if (c.originalOnUnmountedDrive)
            table.configured.add (original.getParentDirectory().getFullPathName());

        // Must be in force before the second store, which is where the decision is made, and lasts
        // to the end of this round.
        const KeywiseStorageProbe::ScopedMountTable mounts (table);
        store (writeTrack (moved));

        const auto tracks = rows ("select path from tracks order by path");
        EXPECT_EQ (tracks.joinIntoString ("\n"), moved.getFullPathName() + "\n" + original.getFullPathName());
        EXPECT_EQ (rows ("select count(distinct portable_id) from tracks"), juce::StringArray ("2"));
        EXPECT_EQ (rows ("select count(*) from track_path_aliases"), juce::StringArray ("0"));
    }
}

// Both earlier tracks have the hash of the new one and both files are gone, so either could be its
// origin. Guessing would give the new track the wrong history.
TEST_F (KeywiseLibraryRelocationTest, TwoMissingCandidatesOrAnAliasPathReceivingALiveTrack)
{
    store (writeTrack (original));
    auto second = writeTrack (folder.folder.getChildFile ("second.wav"));
    store (second);
    ASSERT_TRUE (original.deleteFile());
    ASSERT_TRUE (juce::File (second.path).deleteFile());

    // Which of the two moved cannot be told: a new track.
    store (writeTrack (moved));
    // Two old rows and the new one: neither candidate was moved or removed.
    EXPECT_EQ (rows ("select count(*) from tracks"), juce::StringArray ("3"));

    // An alias path that receives a live track is no longer an alias.
    {
        KeywiseLibraryTestDatabase raw (database);
        const auto id = raw.value ("select portable_id from tracks where path='" + moved.getFullPathName() + "'");
        // The alias is added by hand, since the ambiguous store above made none, and it belongs to
        // the track at the moved path.
        ASSERT_TRUE (raw.execute ("insert into track_path_aliases values ('" + folder.path ("alias.wav") + "','"
                                  + folder.path ("alias.wav") + "','" + id + "',1)"))
            << raw.lastError;
    }

    auto alias = writeTrack (folder.folder.getChildFile ("alias.wav"));
    // A hash unlike the others keeps relocation out of it: the alias must go because a track now
    // lives at its path.
    alias.contentHash = juce::String::repeatedString ("0", 64);
    store (alias);
    EXPECT_EQ (rows ("select count(*) from track_path_aliases"), juce::StringArray ("0"));
}
