/*
 * Checks how track records travel to and from an SQLite library file. The fixture writes records
 * through the upsert and key profile statements inside one transaction, then reads them back over
 * a new connection with a query ordered by path. Where the reader would hide the stored form, a
 * raw connection to the same file inspects or alters the columns. The database file is the only
 * state the steps of a test share, so data must be committed before it can be read. The last test
 * needs no database and compares the generated SQL texts.
 */
#include "KeywiseLibrary.h"
#include "KeywiseRowTextCache.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// The BPM override is joined on the content hash, so the track and its override have to carry the
// same text.
const juce::String hashA = juce::String::repeatedString ("a", 64);

// The track query's row shape: the 20 tracks columns, the requested profile's 10 key columns,
// group id and name, rating and manual BPM.
juce::String rowQuery()
{
    // The list follows trackColumns(), so the result columns keep the order of that table. The
    // "t." prefix is needed because path and bpm also occur in the joined tables and would be
    // ambiguous without it.
    juce::StringArray columns;

    for (const auto& column : trackColumns())
        columns.add ("t." + juce::String (column.name));

    // Left joins keep a track that has no profile, group, rating or override; its missing columns
    // come back as null. The profile id belongs in the join condition: in a where clause it would
    // drop tracks that were never analysed with that profile. The order by path lets tests address
    // rows by index.
    return "select " + columns.joinIntoString (",")
           + ",k.key,k.keycode,k.key_root,k.key_mode,k.key_root_value,k.key_accuracy_percent,k.key_start,k.keycode_start,"
             "k.key_end,k.keycode_end,m.group_id,g.name,r.rating,b.bpm from tracks t left join track_key_profiles k on "
             "k.path=t.path and k.profile_id=? left join track_group_membership m on m.path=t.path left join "
             "library_groups g on g.id=m.group_id left join track_ratings r on r.reference_key=t.path left join "
             "track_bpm_overrides b on b.content_hash=t.content_hash order by t.path";
}

// Each test gets a new fixture and so its own database file. store() and read() open their own
// connections, which means a read sees what really reached the file.
class KeywiseTrackRowsTest : public testing::Test
{
protected:
    // Writes the records and their key profiles in one transaction. A failed ASSERT here leaves
    // only this function, not the test that called it.
    void store (const std::vector<KeywiseTrackRecord>& records)
    {
        // Declared before the transaction and the statements, so that it is destroyed after them.
        PluginSQLiteDatabase database;
        juce::String error;
        KeywiseLibrary::Transaction transaction (database, file, error);
        ASSERT_TRUE (transaction.isActive()) << error;

        PluginSQLiteStatement upsert (database, buildTrackUpsertSql(), error);
        // Fourteen columns and fourteen placeholders. This is a plain insert, unlike the track
        // upsert, so the test that writes the same path twice uses a record without key profiles.
        PluginSQLiteStatement profiles (database, "insert into track_key_profiles (path,profile_id,contour_type,"
                                                  "reference_spl,key,keycode,key_root,key_mode,key_root_value,"
                                                  "key_accuracy_percent,key_start,keycode_start,key_end,keycode_end) "
                                                  "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                        error);
        ASSERT_NE (upsert.getHandle(), nullptr) << error;

        for (const auto& record : records)
        {
            // No step is called here, so bindTrackRow has to run the statement as well as bind it.
            // The reset afterwards makes the statement ready for the next record's values.
            ASSERT_TRUE (bindTrackRow (upsert, record, error)) << error;
            upsert.reset();

            // The track row goes in before the profile rows that refer to it by path. One
            // statement serves row after row with no reset here, so bindKeyProfileRow has to take
            // care of that itself.
            for (const auto& result : record.keyProfiles)
                ASSERT_TRUE (bindKeyProfileRow (profiles, record.path, result, error)) << error;
        }

        // The new connection in read() sees only committed rows.
        ASSERT_TRUE (transaction.commit (error)) << error;
    }

    // Reads the tracks as seen by one key profile; without arguments that is the default profile,
    // stored as ecma418. With a null cache the texts are read without sharing. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<KeywiseTrackRecord> read (const KeywiseKeyProfile& profile = {}, KeywiseRowTextCache* texts = nullptr)
    {
        PluginSQLiteDatabase database;
        juce::String error;
        // The order matters: openDatabase works on the connection that open() has made, and is
        // skipped if that fails.
        EXPECT_TRUE (database.open (file, error) && KeywiseLibrary::openDatabase (database, error)) << error;

        PluginSQLiteStatement query (database, rowQuery(), error);
        // Key profile rows are stored under the id of the normalised profile, so the lookup has to
        // normalise too or it would find no match.
        EXPECT_TRUE (query.bindText (1, profile.normalised().toId(), error)) << error;

        std::vector<KeywiseTrackRecord> records;

        // The loop ends at the first result that is not a row, so a failed step shows as missing
        // records. Tests therefore check the size before they use an index.
        while (stepStatement (query, error) == KeywiseStepResult::row)
            readTrackRow (records.emplace_back(), query, profile, texts);

        return records;
    }

    // Must stay above file, whose initialiser uses it.
    KeywiseTestFolder folder;
    juce::File file { folder.path ("rows.sqlite") };
};
} // namespace

TEST_F (KeywiseTrackRowsTest, EmptyTextsAndAbsentNumbersAreStoredAsNullAndReadBackEmpty)
{
    // A record with little more than a path. The -1 channels and the untouched sample rate and BPM
    // are the values that count as absent.
    KeywiseTrackRecord record;
    record.path = "/m/plain.wav";
    record.fileName = "plain.wav";
    record.status = "ok";
    record.numChannels = -1;
    store ({ record });

    KeywiseLibraryTestDatabase raw (file);
    // quote() turns a null into the word NULL and an empty text into '', so the two can be told
    // apart. Joining the bare columns would give null as soon as one of them was null. Eight
    // columns make eight NULLs.
    EXPECT_EQ (raw.value ("select quote(content_hash)||quote(error)||quote(key_analysis)||quote(level_analysis)||"
                          "quote(sample_rate)||quote(num_channels)||quote(bpm)||quote(bpm_accuracy_percent) from tracks"),
               "NULLNULLNULLNULLNULLNULLNULLNULL");
    // The record had no identifier, so the write made one of 32 characters.
    EXPECT_EQ (raw.value ("select length(portable_id) from tracks"), "32");

    const auto back = read();
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (back[0].contentHash, "");
    EXPECT_EQ (back[0].error, "");
    // Absent numbers do not share one value on reading: channels return as -1, sample rate and BPM
    // as 0.
    EXPECT_EQ (back[0].numChannels, -1);
    EXPECT_EQ (back[0].sampleRate, 0.0);
    EXPECT_EQ (back[0].bpm, 0.0);
    EXPECT_FALSE (back[0].keyAnalysis.isValid());
    EXPECT_FALSE (back[0].levelAnalysis.isValid());
    // The stored identity carries at least what the file name tells.
    EXPECT_EQ (back[0].identity.title, "plain");
}

TEST_F (KeywiseTrackRowsTest, SharedTextsReadAsTheRowsHoldThem)
{
    // More distinct texts than the cache has slots, so that texts meet in a slot; repeated ones,
    // empty ones and non-ASCII ones between them.
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 6000; ++i)
    {
        // The reference is good only until the next emplace_back may move the vector's contents,
        // so it is taken anew in each round.
        auto& record = records.emplace_back();
        // Seven files share a folder: 0 to 6 lie in /m/0, 7 to 13 in /m/1. Parent paths thus
        // repeat while paths stay distinct.
        record.path = "/m/" + juce::String (i / 7) + "/" + juce::String (i) + ".wav";
        record.fileName = juce::String (i) + ".wav";
        record.parentPath = "/m/" + juce::String (i / 7);
        record.extension = i % 3 == 0 ? ".flac" : ".wav";
        record.status = i % 5 == 0 ? juce::String ("Analyzing") : "ok";
        // Track 11 gets "Fehler ä 3", since 11 % 4 is 3; track 12 gets an empty text, which is
        // stored as null.
        record.error = i % 11 == 0 ? juce::String (juce::CharPointer_UTF8 ("Fehler \xc3\xa4 ")) + juce::String (i % 4) : juce::String();
        record.key = i % 2 == 0 ? "C ionian" : juce::String (i);
        record.keycode = i % 13 == 0 ? juce::String() : "8B";
        // The tracks table has no key columns, so the key texts that come back are those of the
        // profile row. It uses the default profile, the one read() asks for.
        record.keyProfiles.push_back ({});
        record.keyProfiles.back().keyResult.keyText = record.key;
        record.keyProfiles.back().keyResult.keycode = record.keycode;
    }

    store (records);
    KeywiseRowTextCache texts;
    // The same rows are read without and with the cache. A text taken from the wrong slot would
    // make the two differ.
    const auto plain = read();
    const auto shared = read ({}, &texts);
    ASSERT_EQ (plain.size(), records.size());
    ASSERT_EQ (shared.size(), plain.size());

    // Both reads are in path order, so an index means the same track in each. It does not match
    // the index in records, as "/m/10/..." sorts before "/m/2/...".
    for (size_t i = 0; i < plain.size(); ++i)
    {
        const auto& a = plain[i];
        const auto& b = shared[i];
        const juce::StringArray left { a.path, a.fileName, a.parentPath, a.extension, a.status, a.error, a.key, a.keycode,
                                       a.keyRoot, a.keyMode, a.startKey, a.endKey, a.groupId, a.groupName };
        const juce::StringArray right { b.path, b.fileName, b.parentPath, b.extension, b.status, b.error, b.key, b.keycode,
                                        b.keyRoot, b.keyMode, b.startKey, b.endKey, b.groupId, b.groupName };
        ASSERT_EQ (left, right) << a.path;
    }

    // Fixed values, in case both reads are wrong in the same way. The first two paths are
    // /m/0/0.wav and /m/0/1.wav, an even and an odd track.
    EXPECT_EQ (shared[1].key, "1");
    EXPECT_EQ (shared[0].key, "C ionian");
}

TEST_F (KeywiseTrackRowsTest, AnotherWriteOfAPathKeepsItsIdentifierAndItsKnownHash)
{
    KeywiseTrackRecord record;
    record.path = "/m/a.wav";
    record.status = "ok";
    record.contentHash = hashA;
    record.bpm = 120.0;
    store ({ record });
    const auto firstId = read()[0].portableId;

    // The second write brings a different identifier, no hash and a new BPM. The update leaves
    // portable_id alone, and the empty hash is bound as null, so coalesce falls back to the stored
    // one. Only the BPM changes.
    record.portableId = "another";
    record.contentHash.clear();
    record.bpm = 121.0;
    store ({ record });

    const auto back = read();
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (back[0].portableId, firstId);
    EXPECT_EQ (back[0].contentHash, hashA);
    EXPECT_EQ (back[0].bpm, 121.0);
}

TEST_F (KeywiseTrackRowsTest, HandWrittenValuesOutsideTheirRangesAreNotTakenAsTheUsersData)
{
    KeywiseTrackRecord record;
    record.path = "/m/a.wav";
    record.status = "ok";
    record.contentHash = hashA;
    store ({ record });

    {
        // The inner block closes this connection before read() opens its own.
        KeywiseLibraryTestDatabase raw (file);
        ASSERT_TRUE (raw.execute ("pragma ignore_check_constraints = on;"
                                  "insert into track_ratings values ('/m/a.wav','/m/a.wav',7,1);"
                                  "insert into track_bpm_overrides values ('"
                                  + hashA + "',30,1);"))
            << raw.lastError;
    }

    const auto back = read();
    // The two cases differ: a rating of 7 is brought down to 5, while a BPM of 30 is dropped as if
    // there were no override.
    EXPECT_EQ (back[0].personalRating, 5);
    EXPECT_FALSE (back[0].bpmOverride.has_value());

    {
        KeywiseLibraryTestDatabase raw (file);
        // Values within range come back unchanged, which shows that the earlier results were due
        // to the numbers and not to the joins.
        ASSERT_TRUE (raw.execute ("update track_bpm_overrides set bpm=128.5; update track_ratings set rating=3;")) << raw.lastError;
    }

    EXPECT_EQ (read()[0].bpmOverride, std::optional<double> (128.5));
    EXPECT_EQ (read()[0].personalRating, 3);
}

TEST_F (KeywiseTrackRowsTest, KeyProfileRowsCarryTheirContourCodeAndReadAsTheRequestedProfile)
{
    KeywiseTrackRecord record;
    record.path = "/m/keys.wav";
    record.status = "ok";

    // Three profiles of one track, one for each case: no contour, the default profile, and one
    // whose result holds no key text.
    KeywiseKeyProfileResult none;
    none.profile = { KeyContourType::none, 83.0 };
    none.keyResult = { "a aeolian", "08A", "A", "aeolian", 0, 70 };

    KeywiseKeyProfileResult ecma;
    ecma.keyResult = { "c ionian", "08B", "C", "ionian", 3, 80 };
    ecma.keyStartResult.keyText = "c ionian";
    ecma.keyEndResult.keyText = "g ionian";

    KeywiseKeyProfileResult iso;
    iso.profile = { KeyContourType::iso226_2023, 73.0 };
    // Numbers without a key: leftovers that must read as none.
    iso.keyResult.rootValue = 5;
    iso.keyResult.accuracyPercent = 60;

    record.keyProfiles = { none, ecma, iso };
    store ({ record });

    KeywiseLibraryTestDatabase raw (file);
    // Sorted by contour code, so the expected text follows 0, 2, 4 and not the order of insertion.
    // The id "none" does not mention the level of 83.
    EXPECT_EQ (raw.rows ("select profile_id, contour_type from track_key_profiles order by contour_type").joinIntoString (","),
               "none|0,ecma418|2," + iso.profile.normalised().toId() + "|4");

    // Three profile rows exist, but the join picks the requested one, so the track still appears
    // once.
    const auto ecmaTrack = read()[0];
    EXPECT_EQ (ecmaTrack.key, "c ionian");
    EXPECT_EQ (ecmaTrack.keyRootValue, 3);
    EXPECT_EQ (ecmaTrack.endKey, "g ionian");

    // This profile has a row, yet without a key text its root of 5 and accuracy of 60 are both
    // read as -1.
    const auto isoTrack = read (iso.profile)[0];
    EXPECT_EQ (isoTrack.key, "");
    EXPECT_EQ (isoTrack.keyRootValue, -1);
    EXPECT_EQ (isoTrack.keyAccuracyPercent, -1);
    EXPECT_TRUE (isoTrack.activeKeyProfile.matches (iso.profile));

    // Here there is no profile row at all. The track still comes back, with no key but marked with
    // the profile that was asked for.
    const KeywiseKeyProfile neverAnalysed { KeyContourType::iso226_2003, 60.0 };
    const auto unknownTrack = read (neverAnalysed)[0];
    EXPECT_EQ (unknownTrack.key, "");
    EXPECT_EQ (unknownTrack.keyRootValue, -1);
    EXPECT_TRUE (unknownTrack.activeKeyProfile.matches (neverAnalysed));
}

TEST_F (KeywiseTrackRowsTest, IdentityJsonKeepsNonAsciiTextSearchableAndBadJsonReadsEmpty)
{
    KeywiseTrackRecord record;
    record.path = "/m/x.wav";
    record.status = "ok";
    // CharPointer_UTF8 is needed because a plain char pointer is taken as ASCII. The escape ends
    // before the "s", which is not a hex digit.
    record.identity.artist = juce::String (juce::CharPointer_UTF8 ("Sigur R\xc3\xb3s"));
    store ({ record });

    KeywiseLibraryTestDatabase raw (file);
    EXPECT_EQ (raw.value (juce::String (juce::CharPointer_UTF8 ("select count(*) from tracks where identity_json like '%R\xc3\xb3s%'"))), "1");

    // Text that does not parse costs only the identity; the row itself is still read.
    ASSERT_TRUE (raw.execute ("update tracks set identity_json='{not json'")) << raw.lastError;
    const auto back = read();
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (back[0].identity.artist, "");
}

TEST (KeywiseTrackRowsStatementsTest, StatementsAreBuiltFromTheColumnTable)
{
    EXPECT_TRUE (buildTrackColumnList (TrackColumnListForm::columnNames).startsWith ("path,portable_id,file_name,"));
    // Nineteen times "?," and a last "?" make 20 placeholders, one for each track column.
    EXPECT_EQ (buildTrackColumnList (TrackColumnListForm::columnPlaceholders), juce::String::repeatedString ("?,", 19) + "?");
    // The assignments begin after path and portable_id: path finds the existing row, and the
    // identifier must survive a second write.
    EXPECT_TRUE (buildTrackColumnList (TrackColumnListForm::updateAssignments)
                     .startsWith ("file_name=excluded.file_name,parent_path=excluded.parent_path,"));
    EXPECT_TRUE (buildTrackColumnList (TrackColumnListForm::updateAssignments)
                     .contains (",content_hash=coalesce(excluded.content_hash,content_hash),"));
    EXPECT_TRUE (buildTrackCopySql().startsWith ("insert into tracks (path,portable_id,"));
    // The first two placeholders give the copy its own path and identifier, the third names the
    // source row. The other 18 columns are copied inside the database.
    EXPECT_TRUE (buildTrackCopySql().endsWith (") select ?,?,file_name,parent_path,extension,file_size,modified_time_ms,"
                                               "content_hash,scanned_time_ms,status,error,sample_rate,num_channels,"
                                               "length_in_samples,duration_seconds,identity_json,key_analysis,"
                                               "level_analysis,bpm,bpm_accuracy_percent from tracks where path=?"));
}
