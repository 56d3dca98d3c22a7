// The Library Metadata backup, judged on real database files read with SQLite's own calls and on
// the backup's bytes.

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"
#include "KeywiseTrackRows.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// Two distinct content hashes of 64 characters. hashA goes to the track with the corrected tempo
// and hashB to one without a correction.
const juce::String hashA = juce::String::repeatedString ("a", 64);
const juce::String hashB = juce::String::repeatedString ("b", 64);

// What a round trip must carry, as the database holds it; the times of ratings and corrections
// are those of the write and are left out.
const char* const carriedTables[] {
    "select * from tracks order by path",
    "select * from track_key_profiles order by path, profile_id",
    "select reference_key, reference, rating from track_ratings order by reference_key",
    "select content_hash, bpm from track_bpm_overrides order by content_hash",
    "select m.path, g.name from track_group_membership m join library_groups g on g.id = m.group_id order by m.path",
    "select name, sort_order from library_groups order by sort_order",
};

// Holds two databases and a backup file in a folder of the test's own. fillSource() must run
// before exportSource(), which expects its three tracks; imports then go into target, so the two
// databases can be compared row by row.
class KeywiseLibraryMetadataTransferTest : public testing::Test
{
protected:
    juce::StringArray rows (const juce::File& file, const juce::String& sql)
    {
        // Opens the database anew for each query and closes it on return, so no connection of the
        // test's own stays open while the library works on the file. Columns of a row are joined
        // with "|".
        KeywiseLibraryTestDatabase raw (file);
        return raw.rows (sql);
    }

    // A track as a scan leaves it, with two profiles' results, evidence and level analysis.
    KeywiseTrackRecord makeTrack (const char* fileName, const juce::String& groupId, const juce::String& contentHash)
    {
        // Starts from the shared fixture record and replaces what ties it to a file, so that
        // tracks made here differ by path, name, group and hash.
        auto track = KeywiseTest::makeProtocolFixtureTrack();
        // Without a portable id of its own the track gets one when stored; tests that need the id
        // read it back from the database.
        track.portableId.clear();
        track.path = folder.path (fileName);
        track.fileName = fileName;
        track.parentPath = folder.folder.getFullPathName();
        track.extension = juce::File (track.path).getFileExtension();
        track.groupId = groupId;
        track.groupName.clear();
        track.pathAliases.clear();
        track.finderTags.clear();
        track.contentHash = contentHash;
        track.keyModel = KeywiseKeyModel::velqoModal;
        track.identity = makeTrackIdentityForFile (track.identity, fileName);

        // A copy of the first profile with another contour, level and keycode, so each track has
        // two rows in track_key_profiles and a backup that kept just one would be noticed.
        auto second = track.keyProfiles.front();
        second.profile = KeywiseKeyProfile { KeyContourType::iso226_2023, 73.0 };
        second.keyResult.keycode = "09B";
        track.keyProfiles.push_back (second);
        return track;
    }

    // Three tracks, stored out of file-name order: one grouped, rated and corrected, one in a
    // group with a non-ASCII name, one ungrouped without content hash; and a saved Gem.
    void fillSource()
    {
        // The escapes are the UTF-8 bytes of "Été". The plain "t" between them is not a
        // hexadecimal digit, so it ends the escape before it.
        const std::vector<KeywiseLibrary::Group> groups { { "g-house", "House", 0, 0, {}, {} },
                                                          { "g-ete", juce::String (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9")), 1, 0, {}, {} } };
        ASSERT_TRUE (KeywiseLibrary::saveGroups (source, groups).succeeded());

        // The order b, a, c differs from the order by name, so the sorting of the export can be
        // seen. Tests refer to the tracks by index: tracks[0] is b-track.wav, tracks[1]
        // a-track.flac and tracks[2] c-track.mp3.
        tracks = { makeTrack ("b-track.wav", "g-house", hashA), makeTrack ("a-track.flac", "g-ete", hashB),
                   makeTrack ("c-track.mp3", {}, {}) };
        ASSERT_TRUE (KeywiseLibrary::storeTracks (source, tracks, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (source, { tracks[0].path }, 4, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (source, { tracks[2].path }, 2, {}).succeeded());
        // A correction is stored by content hash and not by path, so it belongs to b-track.wav
        // through hashA.
        ASSERT_TRUE (KeywiseLibrary::setBpmOverride (source, hashA, 125.0).succeeded());

        KeywiseLibrary::SavedGem gem;
        gem.sourcePath = tracks[0].path;
        gem.destinationPath = tracks[1].path;
        gem.sourceFileName = tracks[0].fileName;
        gem.destinationFileName = tracks[1].fileName;
        // A marker that can be searched for in the backup's text, to show that Gems stay out of
        // it.
        gem.contextJson = R"({"marker":"secret-gem-context"})";
        ASSERT_TRUE (KeywiseLibrary::saveSavedGem (source, gem).error.isEmpty());
    }

    void exportSource()
    {
        // The ASSERTs leave just this helper, so after a failure here the calling test still goes
        // on and may report follow-up errors.
        const auto result = KeywiseLibrary::exportLibraryMetadata (source, backup, {});
        ASSERT_TRUE (result.succeeded()) << result.error;
        ASSERT_EQ (result.trackCount, 3);
    }

    // Must stay the first member: the three files below take their paths from it when they are
    // initialised.
    KeywiseTestFolder folder;
    juce::File source { folder.path ("source.sqlite") };
    juce::File target { folder.path ("target.sqlite") };
    juce::File backup { folder.path ("backup.json") };
    std::vector<KeywiseTrackRecord> tracks;
};

// Cancels at the n-th question of the cancel check.
struct CancelAtCheck
{
    // n counts from 1, so 1 cancels at the very first check.
    explicit CancelAtCheck (int n) : cancelAt (n) {}

    KeywiseLibrary::Operation operation()
    {
        KeywiseLibrary::Operation result;
        // Uses >=, so once the limit is reached every later check says cancelled too. The lambda
        // holds a pointer to this object, which must therefore outlive the operation it is given
        // to.
        result.isCancelled = [this] { return ++asked >= cancelAt; };
        return result;
    }

    int cancelAt;
    // Counts on across operations, so the tests make a new object for each attempt.
    int asked = 0;
};
} // namespace

TEST_F (KeywiseLibraryMetadataTransferTest, ARoundTripIntoANewDatabaseGivesTheSameRowsAndNoGems)
{
    fillSource();
    exportSource();

    // A copy that an editor saved with a UTF-8 byte-order mark reads the same.
    const auto marked = folder.folder.getChildFile ("marked.json");
    // The length is given explicitly: these are three raw bytes and not a text.
    juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
    bytes.append (readFileBytes (backup).getData(), readFileBytes (backup).getSize());
    ASSERT_TRUE (marked.replaceWithData (bytes.getData(), bytes.getSize()));

    // Imports the marked copy rather than the backup, so the row comparison below covers the
    // byte-order mark as well. The target does not exist yet.
    const auto imported = KeywiseLibrary::importLibraryMetadata (target, marked, {});
    ASSERT_TRUE (imported.succeeded()) << imported.error;
    EXPECT_EQ (imported.trackCount, 3);

    for (const auto* sql : carriedTables)
    {
        const auto before = rows (source, sql);
        // Two empty results would also be equal, so each query must first return something from
        // the source.
        EXPECT_FALSE (before.isEmpty()) << sql;
        EXPECT_EQ (rows (target, sql), before) << sql;
    }

    // The new Library makes its own group ids; the names and each track's group come across.
    EXPECT_NE (rows (target, "select id from library_groups where name = 'House'"), juce::StringArray ("g-house"));
    // The source holds one saved Gem, so 0 here shows that it was left behind.
    EXPECT_EQ (rows (target, "select count(*) from gem_transitions"), juce::StringArray ("0"));

    const auto text = backup.loadFileAsString();
    EXPECT_FALSE (text.contains ("secret-gem-context"));
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // The first line break of the text is the closing one, two characters from the end, so the
    // whole document is a single line.
    EXPECT_EQ (text.indexOfAnyOf ("\r\n"), text.length() - 2);

    juce::var document;
    ASSERT_TRUE (juce::JSON::parse (text, document).wasOk());
    juce::StringArray fileNames;

    for (const auto& track : *document["tracks"].getArray())
        fileNames.add (track["fileName"].toString());

    // Sorted by file name, although the tracks were stored in the order b, a, c.
    EXPECT_EQ (fileNames.joinIntoString (" "), "a-track.flac b-track.wav c-track.mp3");
    // Groups are written as plain names in their sort order. Both sides go through the same JSON
    // writer, so it does not matter whether "É" is escaped in the file.
    EXPECT_EQ (juce::JSON::toString (document["groups"], true), juce::JSON::toString (juce::JSON::parse (R"(["House", "\u00c9t\u00e9"])"), true));
}

TEST_F (KeywiseLibraryMetadataTransferTest, AnEmptyOrMissingLibraryExportsAnEmptyBackupAndIsNotCreated)
{
    // The source has not been filled, so there is no database file. Exporting must read that as an
    // empty library and must not create the file.
    const auto result = KeywiseLibrary::exportLibraryMetadata (source, backup, {});
    ASSERT_TRUE (result.succeeded()) << result.error;
    EXPECT_EQ (result.trackCount, 0);
    EXPECT_FALSE (source.exists());

    juce::var document;
    ASSERT_TRUE (juce::JSON::parse (backup.loadFileAsString(), document).wasOk());
    EXPECT_EQ (document["format"].toString(), "velqo-keywise-dj-library");
    // The two arrays are joined for one comparison: "[]" for the groups followed by "[]" for the
    // tracks.
    EXPECT_EQ (juce::JSON::toString (document["groups"]) + juce::JSON::toString (document["tracks"]), "[][]");

    EXPECT_EQ (KeywiseLibrary::exportLibraryMetadata (source, juce::File(), {}).error,
               "No Keywise DJ metadata export path was provided.");

    // A file standing where the folder should be.
    const auto blocked = folder.folder.getChildFile ("not-a-folder");
    // With a plain file in the place of the parent folder, the backup can be neither created there
    // nor have its folder made.
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_EQ (KeywiseLibrary::exportLibraryMetadata (source, blocked.getChildFile ("backup.json"), {}).error,
               "Failed to write Keywise DJ metadata to " + blocked.getChildFile ("backup.json").getFullPathName());
}

TEST_F (KeywiseLibraryMetadataTransferTest, ACancelAtAnyPointOfTheExportLeavesTheOldBackupAsItWas)
{
    fillSource();
    // Known content to compare with: a cancelled export must leave these bytes, and the completed
    // one must replace them.
    ASSERT_TRUE (backup.replaceWithText ("an earlier backup\r\n"));
    const auto before = readFileBytes (backup);
    int cancelled = 0;

    // Cancels one check later on each round until an export gets through uncancelled, so every
    // point at which the export asks is tried without the test knowing how many there are.
    for (int n = 1;; ++n)
    {
        CancelAtCheck cancel (n);
        const auto result = KeywiseLibrary::exportLibraryMetadata (source, backup, cancel.operation());

        if (! result.cancelled)
        {
            EXPECT_TRUE (result.succeeded()) << result.error;
            break;
        }

        ++cancelled;
        // A cancel is not reported as an error, and it gives no partial track count.
        EXPECT_EQ (result.error, "") << n;
        EXPECT_EQ (result.trackCount, 0) << n;
        EXPECT_EQ (readFileBytes (backup), before) << n;
        // Ends the loop with a failure should the export keep reporting a cancel.
        ASSERT_LT (n, 100);
    }

    // Before the work, in the query, before each of three tracks, after the last and before the write.
    EXPECT_GE (cancelled, 6);
    // Looks for names that begin with a dot: neither the cancelled exports nor the completed one
    // may leave such a file behind.
    EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    EXPECT_NE (readFileBytes (backup), before);
}

TEST_F (KeywiseLibraryMetadataTransferTest, ACancelBeforeTheTrackWriteCommitsLeavesNoneOfTheBackupsTracks)
{
    fillSource();
    exportSource();

    // Set once a cancel is seen before the tracks were stored. Without it the test would pass even
    // if every cancel came too late to try the rollback.
    bool sawTracksLeftOut = false;

    for (int n = 1;; ++n)
    {
        // Each round needs a new target, because a cancelled import may already have written
        // something that the next count would include.
        KeywiseTest::removeTestDatabase (target);
        CancelAtCheck cancel (n);
        const auto result = KeywiseLibrary::importLibraryMetadata (target, backup, cancel.operation());

        if (! result.cancelled)
        {
            EXPECT_TRUE (result.succeeded()) << result.error;
            break;
        }

        EXPECT_EQ (result.error, "") << n;
        ASSERT_LT (n, 100);

        // The track write is one transaction: all of the backup's tracks or none of them.
        const auto stored = rows (target, "select count(*) from tracks")[0];
        EXPECT_TRUE (stored == "0" || stored == "3" || stored.isEmpty()) << n << ": " << stored;

        // A cancel after the commit may leave all 3 tracks. In the other case ratings and
        // corrections must be missing too, as they would refer to tracks that are not there; an
        // empty result also reads as 0.
        if (stored != "3")
        {
            sawTracksLeftOut = true;
            EXPECT_EQ (rows (target, "select count(*) from track_ratings")[0].getIntValue(), 0) << n;
            EXPECT_EQ (rows (target, "select count(*) from track_bpm_overrides")[0].getIntValue(), 0) << n;
        }
    }

    EXPECT_TRUE (sawTracksLeftOut);
}

TEST_F (KeywiseLibraryMetadataTransferTest, RefusalsComeBeforeAnythingIsWritten)
{
    // Gives the target something to lose, so that the byte comparison at the end means more than
    // an absent file.
    ASSERT_TRUE (KeywiseLibrary::storeTracks (target, { makeTrack ("kept.wav", {}, hashA) }, {}).succeeded());
    // This test uses the source path for JSON text and not for a database.
    KeywiseTest::removeTestDatabase (source);
    const auto before = readFileBytes (target);

    // A minimal track from which the cases below are made, so that each refusal comes from the one
    // change made to it.
    const juce::String track = R"({"portableId": "p1", "path": "/music/a.wav", "personalRating": 0,
                                   "identity": {"version": 1, "providerIds": {}}, "keyProfiles": []})";
    // Supplies the valid header, so these cases get past the format and version checks and reach
    // the groups and tracks.
    const auto document = [] (const juce::String& groups, const juce::String& tracksJson) {
        return R"({"format": "velqo-keywise-dj-library", "version": 1, "exportedTimeMs": 1, "groups": )" + groups
               + R"(, "tracks": )" + tracksJson + "}";
    };

    struct Case
    {
        juce::String text;
        juce::String error;
    };

    // Group names are compared without regard to case, so "A" and "a" are duplicates; "ungrouped"
    // and a blank name are refused as well. Tracks are numbered from 1: with a good track first
    // and a Windows path second, the message names track 2. The raw string keeps both backslashes,
    // which JSON reads as one.
    const Case cases[] {
        { R"({"format": "velqo-keywise-dj-collection", "version": 1, "tracks": []})", "This is not a Keywise DJ metadata library file." },
        { R"({"format": "velqo-keywise-dj-library", "version": 2, "groups": [], "tracks": []})",
          "This Keywise DJ metadata library version is not supported." },
        { R"({"format": "velqo-keywise-dj-library", "groups": [], "tracks": []})", "This Keywise DJ metadata library version is not supported." },
        { "[]", "Keywise DJ metadata must contain a JSON object." },
        { "{\"format\": ", source.getFileName() + " could not be parsed: the file is damaged or is not a Keywise DJ document (line 1, column 12: " },
        { document (R"(["A", "a"])", "[]"), "Keywise DJ metadata contains an invalid or duplicate library group." },
        { document (R"(["ungrouped"])", "[]"), "Keywise DJ metadata contains an invalid or duplicate library group." },
        { document (R"(["  "])", "[]"), "Keywise DJ metadata contains an invalid or duplicate library group." },
        { document (R"({})", "[]"), "Keywise DJ metadata must contain a groups array." },
        { document ("[]", R"({})"), "Keywise DJ metadata must contain a tracks array." },
        { document ("[]", "[" + track.replace (R"("personalRating": 0,)", "") + "]"),
          "Keywise DJ metadata track 1 has no personal rating field." },
        // A backup carries Linux paths; a foreign or relative one is no file of this machine.
        { document ("[]", "[" + track + ", " + track.replace ("/music/a.wav", R"(C:\\Music\\b.wav)") + "]"),
          "Keywise DJ metadata track 2 has no file path." },
        { document ("[]", "[" + track.replace ("/music/a.wav", "music/a.wav") + "]"), "Keywise DJ metadata track 1 has no file path." },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (source.replaceWithText (c.text));
        const auto result = KeywiseLibrary::importLibraryMetadata (target, source, {});
        // Compares the beginning only, because a parse error goes on with details after its line
        // and column.
        EXPECT_TRUE (result.error.startsWith (c.error)) << c.text << "\n"
                                                        << result.error;
        EXPECT_EQ (result.trackCount, 0) << c.text;
        EXPECT_FALSE (result.cancelled) << c.text;
    }

    // A folder exists but is not a file, so it gets the same message as a missing path.
    EXPECT_EQ (KeywiseLibrary::importLibraryMetadata (target, folder.folder, {}).error,
               "Keywise DJ metadata file does not exist: " + folder.folder.getFullPathName());
    EXPECT_EQ (KeywiseLibrary::importLibraryMetadata (target, juce::File(), {}).error, "Keywise DJ metadata file does not exist: ");
    EXPECT_EQ (readFileBytes (target), before);
    // A write-ahead log beside the database could hold changes that the bytes of the main file do
    // not show.
    EXPECT_FALSE (target.getSiblingFile ("target.sqlite-wal").exists());
}

TEST_F (KeywiseLibraryMetadataTransferTest, AnImportMergesIntoAnExistingLibraryByPathAndGroupName)
{
    fillSource();
    exportSource();

    // The receiving Library: "HOUSE" in other letter case, the backup's ungrouped track in a group
    // there, and a track of its own with its group, rating and correction.
    const auto ownHash = juce::String::repeatedString ("c", 64);
    // These take the sort orders 0 and 1, so a group added by the import comes at 2.
    const std::vector<KeywiseLibrary::Group> groups { { "r-house", "HOUSE", 0, 0, {}, {} }, { "r-own", "Own", 1, 0, {}, {} } };
    ASSERT_TRUE (KeywiseLibrary::saveGroups (target, groups).succeeded());
    // Made in the same folder under the same file name, so its path equals that of the backup's
    // c-track.mp3 and the import must treat the two as one track.
    auto stale = makeTrack ("c-track.mp3", "r-own", {});
    auto own = makeTrack ("own.wav", "r-own", ownHash);
    ASSERT_TRUE (KeywiseLibrary::storeTracks (target, { stale, own }, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (target, { own.path }, 3, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (target, { stale.path }, 5, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::setBpmOverride (target, ownHash, 99.0).succeeded());
    // Read before the import, to be compared with the id the row has afterwards.
    const auto staleId = rows (target, "select portable_id from tracks where path = '" + stale.path + "'");

    const auto imported = KeywiseLibrary::importLibraryMetadata (target, backup, {});
    ASSERT_TRUE (imported.succeeded()) << imported.error;

    // "House" is the stored "HOUSE"; only the name the Library lacked is new, after its own groups.
    const auto ete = rows (target, "select id from library_groups where sort_order = 2")[0];
    EXPECT_EQ (ete.length(), 32);
    EXPECT_EQ (rows (target, "select id, name from library_groups order by sort_order").joinIntoString (" "),
               "r-house|HOUSE r-own|Own " + ete + juce::String (juce::CharPointer_UTF8 ("|\xc3\x89t\xc3\xa9")));

    // The backup's ungrouped c-track left the group its stored copy was in; own.wav kept its own.
    EXPECT_EQ (rows (target, "select path, group_id from track_group_membership order by path").joinIntoString (" "),
               tracks[1].path + "|" + ete + " " + tracks[0].path + "|r-house " + own.path + "|r-own");
    // The backup's rating of 2 replaces the 5 stored for c-track.mp3, while own.wav, which the
    // backup does not know, keeps its 3.
    EXPECT_EQ (rows (target, "select reference, rating from track_ratings order by reference").joinIntoString (" "),
               tracks[0].path + "|4 " + tracks[2].path + "|2 " + own.path + "|3");
    // hashB has no correction in the backup, so two rows remain: the imported one and the
    // Library's own.
    EXPECT_EQ (rows (target, "select content_hash, bpm from track_bpm_overrides order by content_hash").joinIntoString (" "),
               hashA + "|125.0 " + ownHash + "|99.0");

    // The stored track of a backed-up path took the backup's row and kept its own portable id.
    EXPECT_EQ (rows (target, "select portable_id from tracks where path = '" + stale.path + "'"), staleId);
    // Three tracks from the backup and own.wav make 4; c-track.mp3 was merged into its stored row
    // and not added again.
    EXPECT_EQ (rows (target, "select count(*) from tracks")[0], "4");
}

TEST_F (KeywiseLibraryMetadataTransferTest, ABackupTrackWhoseIdAnotherTrackHoldsIsWrittenUnderANewOne)
{
    // The backup was written before b-track.wav moved; the Library holds it at its new path with
    // the same portable id, and the backup's a-track carries that id too (edited by hand).
    fillSource();
    exportSource();
    const auto movedId = rows (source, "select portable_id from tracks where path = '" + tracks[0].path + "'")[0];
    // Has a path that the backup does not contain, so the portable id is the one thing it shares
    // with b-track.wav.
    auto moved = makeTrack ("moved.wav", {}, {});
    moved.portableId = movedId;
    ASSERT_TRUE (KeywiseLibrary::storeTracks (target, { moved }, {}).succeeded());

    juce::var document;
    ASSERT_TRUE (juce::JSON::parse (backup.loadFileAsString(), document).wasOk());
    // Index 0 is a-track.flac, as the export sorts by file name. The object is held by reference,
    // so setting the property changes the document that is written out below.
    document["tracks"][0].getDynamicObject()->setProperty ("portableId", movedId);
    const auto edited = folder.folder.getChildFile ("edited.json");
    ASSERT_TRUE (edited.replaceWithText (juce::JSON::toString (document)));

    // Both files go into the same target in turn. The first import meets the held id at
    // b-track.wav, a path that is new there; the second meets it at a-track.flac, which is stored
    // by then.
    for (const auto& file : { backup, edited })
    {
        const auto imported = KeywiseLibrary::importLibraryMetadata (target, file, {});
        ASSERT_TRUE (imported.succeeded()) << imported.error;
        EXPECT_EQ (imported.trackCount, 3);
    }

    // The track already in the Library keeps its id; it is the incoming one that has to take
    // another.
    EXPECT_EQ (rows (target, "select portable_id from tracks where path = '" + moved.path + "'"), juce::StringArray (movedId));
    // The moved track and the backup's three paths make 4, so the second import updated rows and
    // added none.
    EXPECT_EQ (rows (target, "select count(*) from tracks")[0], "4");
    EXPECT_EQ (rows (target, "select count(distinct portable_id) from tracks")[0], "4");

    // The backup's other tracks keep the ids they had.
    for (const auto& track : { tracks[1], tracks[2] })
        EXPECT_EQ (rows (target, "select portable_id from tracks where path = '" + track.path + "'"),
                   rows (source, "select portable_id from tracks where path = '" + track.path + "'"));
}
