/*
 * Checks how KeywiseLibrary reads tracks back: sort orders, search text, paging, cancelling, key
 * profiles and key models. Each test builds records, writes them through storeTracks to an SQLite
 * file in its own temporary folder, and then queries that file. Some tests also change tables over
 * a raw connection between the store and the query, for values that the records do not carry or to
 * damage a row. Results are compared either with a written list of file names or with a second
 * route to the same answer, such as a paged statement, the in-memory search filter or a key model
 * applied record by record. Tests of the second kind prove agreement between two routes, so the
 * written lists are what pins the order itself.
 */
#include "KeywiseLibrary.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace
{
class KeywiseLibraryQueryTest : public testing::Test
{
protected:
    // The name may contain subfolders. It is resolved inside the test folder, so the stored path
    // is absolute and differs from run to run; tests therefore compare file names or build paths
    // with the same folder. The default of 120 BPM matters to the tests that add a tempo clause to
    // the search.
    KeywiseTrackRecord track (const juce::String& name, double bpm = 120.0)
    {
        return KeywiseTest::makeAnalyzedTestTrack (folder.path (name.toRawUTF8()), bpm);
    }

    // A failed assertion leaves this helper but not the test that called it, so later expectations
    // still run, against whatever the database then holds.
    void store (const std::vector<KeywiseTrackRecord>& records)
    {
        const auto result = KeywiseLibrary::storeTracks (database, records, {});
        ASSERT_TRUE (result.succeeded()) << result.error;
    }

    // Everything but the database file stays at its default: no search text and no page. Tests
    // change single fields of the copy they get.
    KeywiseLibrary::QueryOptions options() const
    {
        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        return query;
    }

    // Keeps the order of the result, so joining the names checks the sort and the selection in one
    // comparison.
    static juce::StringArray fileNames (const KeywiseLibrary::TrackQueryResult& result)
    {
        juce::StringArray names;

        for (const auto& t : result.tracks)
            names.add (t.fileName);

        return names;
    }

    // The paths the query finds, and those of the tracks of all (listed in the query's order) that
    // its search finds, cut by its page; a failed query finds "failed: " and its error.
    static std::pair<std::string, std::string> foundAndCutByHand (const std::vector<KeywiseTrackRecord>& all,
                                                                  const KeywiseLibrary::QueryOptions& query)
    {
        std::vector<KeywiseTrackRecord> expected;
        // copy_if keeps the order of its input, which is why the caller must list all tracks in
        // the sort order of the query under test.
        std::copy_if (all.begin(), all.end(), std::back_inserter (expected),
                      [&] (const KeywiseTrackRecord& t) { return trackMatchesSearch (t, query.searchText); });
        // The cut has to follow the search: offset and limit count matching tracks, not stored
        // ones.
        KeywiseLibrary::applyOffsetAndLimit (expected, query);

        const auto result = KeywiseLibrary::queryTracks (query);
        juce::StringArray found, wanted;

        for (const auto& t : result.tracks)
            found.add (t.path);

        for (const auto& t : expected)
            wanted.add (t.path);

        // A failed query yields text that no list of paths can equal, so its error appears in the
        // mismatch instead of passing for an empty result.
        return { result.succeeded() ? found.joinIntoString (" | ").toStdString() : "failed: " + result.error.toStdString(),
                 wanted.joinIntoString (" | ").toStdString() };
    }

    // The folder must be declared before the database file, because members are initialised in
    // this order and the second takes its path from the first.
    KeywiseTestFolder folder;
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

// Ascending order goes by root, then by mode within the root, with an unknown mode after the known
// ones and keyless tracks at the very end. Descending reverses the roots and the known modes, but
// "weird" still follows the known modes of root 3 and the keyless track still comes last.
TEST_F (KeywiseLibraryQueryTest, KeySortPutsKeylessTracksLastAndOrdersTheModesOfARoot)
{
    // The modes are given in mixed case on purpose: "Dorian" must still be recognised and land
    // between ionian and locrian, not beside the unknown mode.
    auto keyed = [this] (const char* name, int root, const char* mode) {
        auto record = track (name);
        record.keyRootValue = root;
        record.keyMode = mode;
        return record;
    };

    // Only the key text and the keycode are cleared. The root value stays as the test record has
    // it, so a track counts as keyless by its missing text.
    auto keyless = track ("d.wav");
    keyless.key.clear();
    keyless.keycode.clear();
    store ({ keyed ("a.wav", 3, "Dorian"), keyed ("b.wav", 3, "ionian"), keyed ("c.wav", 0, "aeolian"), keyless,
             keyed ("e.wav", 3, "weird"), keyed ("f.wav", 3, "locrian") });

    auto query = options();
    query.sortColumn = KeywiseLibrary::SortColumn::key;
    // Root 0 gives c; root 3 gives b (ionian), a (Dorian), f (locrian) and then e (weird); d has
    // no key.
    EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (query)).joinIntoString (" "), "c.wav b.wav a.wav f.wav e.wav d.wav");

    query.descending = true;
    EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (query)).joinIntoString (" "), "f.wav a.wav b.wav e.wav c.wav d.wav");
}

// Unrated tracks follow the rated ones in both directions, in file name order among themselves:
// corrected before unrated. The tempo sort uses the manual value where there is one.
TEST_F (KeywiseLibraryQueryTest, RatingAndBpmSortsKeepUnratedTracksLastAndUseTheManualBpm)
{
    auto corrected = track ("corrected.wav", 200.0);
    // The manual tempo is stored by content hash and not by path, so this track needs a hash that
    // the override row below can name.
    corrected.contentHash = juce::String::repeatedString ("c", 64);
    store ({ track ("one.wav", 130.0), track ("five.wav", 110.0), track ("unrated.wav", 90.0), track ("three.wav", 100.0), corrected });
    {
        KeywiseLibraryTestDatabase raw (database);
        // Ratings are keyed by path, the tempo override by content hash. The inner block closes
        // this raw connection before the library opens the file again.
        ASSERT_TRUE (raw.execute ("insert into track_ratings values ('" + folder.path ("one.wav") + "','r',1,1);"
                                                                                                    "insert into track_ratings values ('"
                                  + folder.path ("five.wav") + "','r',5,1);"
                                                               "insert into track_ratings values ('"
                                  + folder.path ("three.wav") + "','r',3,1);"
                                                                "insert into track_bpm_overrides values ('"
                                  + corrected.contentHash + "',95,1);"));
    }

    auto query = options();
    query.sortColumn = KeywiseLibrary::SortColumn::rating;
    query.descending = true;
    const auto descending = KeywiseLibrary::queryTracks (query);
    EXPECT_EQ (fileNames (descending).joinIntoString (" "), "five.wav three.wav one.wav corrected.wav unrated.wav");
    EXPECT_EQ (descending.tracks.front().personalRating, 5);

    query.descending = false;
    EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (query)).joinIntoString (" "), "one.wav three.wav five.wav corrected.wav unrated.wav");

    query.sortColumn = KeywiseLibrary::SortColumn::bpm;
    // The manual 95 replaces the analysed 200, which puts corrected between unrated at 90 and
    // three at 100. By its analysed tempo it would come last.
    EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (query)).joinIntoString (" "), "unrated.wav corrected.wav three.wav five.wav one.wav");
}

// The 15 even-numbered tracks have 128 BPM. An offset of 5 skips t00 to t08 and a limit of 10 then
// takes t10 to t28. Cutting first would take t05 to t14 and leave just five matches on the page.
TEST_F (KeywiseLibraryQueryTest, ABpmClauseIsFilteredBeforeThePageIsCut)
{
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 30; ++i)
        records.push_back (track (juce::String::formatted ("t%02d.wav", i), i % 2 == 0 ? 128.0 : 90.0));

    store (records);

    auto query = options();
    query.searchText = "bpm:128";
    query.limit = 10;
    query.offset = 5;
    const auto page = KeywiseLibrary::queryTracks (query);
    ASSERT_TRUE (page.succeeded()) << page.error;
    // The count is the size of the page, not the 15 tracks that match the clause.
    EXPECT_EQ (page.count, 10);
    EXPECT_EQ (fileNames (page).joinIntoString (" "), "t10.wav t12.wav t14.wav t16.wav t18.wav t20.wav t22.wav t24.wav t26.wav t28.wav");

    // Limit 0 with an offset: everything after the first five, in SQL.
    query.searchText.clear();
    query.limit = 0;
    EXPECT_EQ (KeywiseLibrary::queryTracks (query).count, 25);
}

// The search looks at the values inside the stored identity JSON. "title" finds a.wav through the
// artist "Untitled Crew" and b.wav through its provider id, but not c.wav, which merely has a
// title; "artist" finds nothing although two tracks have one.
TEST_F (KeywiseLibraryQueryTest, SearchesMatchIdentityValuesNotItsMemberNames)
{
    auto untitled = track ("a.wav");
    untitled.identity.artist = "Untitled Crew";
    auto stored = track ("b.wav");
    stored.identity.providerIds["beatport"] = "TITLE-42";
    auto plain = track ("c.wav");
    plain.identity.artist = "Someone";
    plain.identity.title = "Song";
    store ({ untitled, stored, plain });

    auto query = options();
    query.searchText = "title";
    EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (query)).joinIntoString (" "), "a.wav b.wav");

    query.searchText = "artist";
    EXPECT_TRUE (KeywiseLibrary::queryTracks (query).tracks.empty());

    // A text that is not JSON does not make the search fail.
    {
        KeywiseLibraryTestDatabase raw (database);
        // The damaged row is the one whose title holds "Song", so the next search shows both that
        // the query succeeds and that the broken text no longer matches.
        ASSERT_TRUE (raw.execute ("update tracks set identity_json='{broken' where file_name='c.wav'"));
    }

    query.searchText = "song";
    const auto afterDamage = KeywiseLibrary::queryTracks (query);
    EXPECT_TRUE (afterDamage.succeeded()) << afterDamage.error;
    EXPECT_TRUE (afterDamage.tracks.empty());
}

// Both tracks are at 128 BPM. If a malformed clause were ignored, or read as far as its valid
// start, "bpm:128junk" would return both instead of none. Selecting nothing is not an error: the
// query still succeeds.
TEST_F (KeywiseLibraryQueryTest, MalformedBpmClausesSelectNothingAndTextAroundAClauseStillFilters)
{
    auto selected = track ("selected.wav", 128.0);
    selected.identity.artist = "Selected Artist";
    auto other = track ("bpm-other.wav", 128.0);
    other.identity.artist = "Another Artist";
    store ({ selected, other });

    const std::pair<const char*, const char*> cases[] {
        { "bpm:128junk", "" },
        { "bpm:128 -", "" },
        { "bpm:>120-130", "" },
        { "Selected bpm:128 Artist", "selected.wav" },
        { "bpm:128", "bpm-other.wav selected.wav" },
    };

    for (const auto& [text, expected] : cases)
    {
        auto query = options();
        query.searchText = text;
        const auto result = KeywiseLibrary::queryTracks (query);
        EXPECT_TRUE (result.succeeded()) << text;
        EXPECT_EQ (fileNames (result).joinIntoString (" "), expected) << text;
    }
}

// All records have the default 120 BPM, so "bpm:120" and "bpm:>=100" hold for each of them and
// adding a clause may not change what the words find. This guards against the two kinds of search
// comparing text differently.
TEST_F (KeywiseLibraryQueryTest, SearchWordsMeanTheSameWithOrWithoutABpmClause)
{
    const auto accented = juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9.wav"); // lower-case e acute, "t", e acute
    folder.folder.getChildFile ("Music/Sub").createDirectory();
    // The names a%tone, a_tone and abtone differ in one character, so a "%" or "_" taken as an SQL
    // wildcard would bring in extra rows. The track deep.wav can be found by "music\sub" only
    // through its folder path.
    store ({ track ("a%tone.wav"), track ("a_tone.wav"), track ("abtone.wav"), track ("Music/Sub/deep.wav"), track (accented) });

    // "%" and "_" are characters like any other, "\" stands for "/", and case is Unicode's.
    const std::pair<juce::String, juce::String> cases[] {
        { "a%tone", "a%tone.wav" },
        { "a_tone", "a_tone.wav" },
        { "%", "a%tone.wav" },
        { "music\\sub", "deep.wav" },
        { juce::String::fromUTF8 ("\xc3\x89T\xc3\x89"), accented },
        { "TONE.WAV", "a%tone.wav a_tone.wav abtone.wav" },
    };

    for (const auto& [words, expected] : cases)
    {
        // The clause is tried after the words and before them, since taking it out must leave the
        // same words either way.
        for (const auto& search : { words, words + " bpm:120", "bpm:>=100 " + words })
        {
            auto query = options();
            query.searchText = search;
            const auto result = KeywiseLibrary::queryTracks (query);
            EXPECT_TRUE (result.succeeded()) << search << ": " << result.error;
            EXPECT_EQ (fileNames (result).joinIntoString (" "), expected) << search;
        }
    }
}

// Tracks read before the cancel are thrown away: the caller gets an empty list, a zero count and
// the cancelled flag, with no error text to show.
TEST_F (KeywiseLibraryQueryTest, ACancelledQueryReturnsNoTracksAndNoError)
{
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 50; ++i)
        records.push_back (track ("t" + juce::String (i) + ".wav"));

    store (records);

    int asked = 0;
    auto query = options();
    // The answer turns to true at the 21st call and stays so. The test thus relies on the query
    // asking at least 21 times while it handles 50 tracks; polling much less often would let it
    // finish.
    query.isCancelled = [&asked] { return ++asked > 20; };
    const auto result = KeywiseLibrary::queryTracks (query);
    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (result.error, "");
    EXPECT_TRUE (result.tracks.empty());
    EXPECT_EQ (result.count, 0);
}

// Profiles come back in the order of their stored ids. An id that cannot be read back makes the
// whole query fail with no tracks, instead of quietly dropping that one profile.
TEST_F (KeywiseLibraryQueryTest, EveryStoredProfileIsAttachedAndABadProfileIdFailsTheQuery)
{
    auto record = track ("a.wav");
    // The second result is left at its defaults, whose contour is the ecma418 expected below.
    KeywiseKeyProfileResult none, ecma;
    none.profile = { KeyContourType::none, 83.0 };
    none.keyResult.keyText = "a aeolian";
    record.keyProfiles = { ecma, none };
    store ({ record });

    auto query = options();
    // Profiles are asked for explicitly here; the other queries in these tests leave this option
    // at its default.
    query.includeKeyProfileResults = true;
    const auto result = KeywiseLibrary::queryTracks (query);
    ASSERT_EQ (result.tracks.size(), 1u);
    ASSERT_EQ (result.tracks[0].keyProfiles.size(), 2u);
    EXPECT_EQ (result.tracks[0].keyProfiles[0].profile.contourType, KeyContourType::ecma418); // "ecma418" < "none"
    EXPECT_EQ (result.tracks[0].keyProfiles[1].keyResult.keyText, "a aeolian");

    {
        KeywiseLibraryTestDatabase raw (database);
        // Changes one of the two profiles of the only track, so a single bad row is enough to fail
        // the query.
        ASSERT_TRUE (raw.execute ("update track_key_profiles set profile_id='no-such-contour' where profile_id='none'"));
    }

    const auto broken = KeywiseLibrary::queryTracks (query);
    EXPECT_EQ (broken.error, "Keywise DJ library contains an invalid key profile");
    EXPECT_EQ (broken.count, 0);
}

// Without a page the rows are ordered in memory, with a page by SQL, and the two must agree on
// case, missing values and ties, or tracks would change places when a view is paged.
TEST_F (KeywiseLibraryQueryTest, AnUnpagedQuerySortsInMemoryAsTheStatementSortsAPage)
{
    std::vector<KeywiseTrackRecord> records;
    const char* const modes[] { "ionian", "Aeolian", "", "weird", "dorian" };
    const char* const keycodes[] { "10A", "2A", "", "08B", "8b" };

    for (int i = 0; i < 25; ++i)
    {
        // Mixed case and missing values in every column, unique file names so that ties are resolved.
        auto record = track ((i % 3 == 0 ? "Track " : "track ") + juce::String (100 - i) + ".wav", i % 4 == 0 ? 0.0 : 90.0 + (i * 7) % 40);
        // Each field has its own period, so missing values fall on different tracks: tempo is 0 at
        // every fourth, the root is -1 at every sixth and the duration is 0 at every fifth. Scan
        // times take 17 values over 25 tracks, so eight of them occur twice.
        record.keyRootValue = i % 6 == 0 ? -1 : (i * 5) % 12;
        record.key = record.keyRootValue < 0 ? juce::String() : juce::String ("x");
        record.keyMode = modes[i % 5];
        record.keycode = keycodes[i % 5];
        record.durationSeconds = i % 5 == 0 ? 0.0 : 200.0 + (i * 13) % 50;
        record.scannedTimeMs = 1000 + (i * 37) % 17;
        // One distinct hash per track, so that an override added by hash applies to a single
        // track.
        record.contentHash = juce::String::toHexString ((juce::int64) i + 1).paddedLeft ('0', 64);
        records.push_back (record);
    }

    store (records);
    {
        KeywiseLibraryTestDatabase raw (database);
        // Every third row gets a rating from 1 to 5, for example row 3 gets 1 + 3 % 5 = 4. Every
        // seventh row gets a manual tempo of 150, above the analysed maximum of 129, so a sort
        // that missed the override would put it elsewhere.
        ASSERT_TRUE (raw.execute ("insert into track_ratings select path, path, 1 + rowid % 5, 1 from tracks where rowid % 3 = 0;"
                                  "insert into track_bpm_overrides select content_hash, 150, 1 from tracks where rowid % 7 = 0;"));
    }

    // The columns are passed by number. The bound is written out, so a sort column numbered above
    // 7 would not be compared until it is raised.
    for (int column = 0; column <= 7; ++column)
    {
        for (const bool descending : { false, true })
        {
            auto unpaged = options();
            unpaged.sortColumn = column;
            unpaged.descending = descending;
            auto paged = unpaged;
            // A limit far above the 25 stored tracks selects the paged route without cutting
            // anything off.
            paged.limit = 1000;

            EXPECT_EQ (fileNames (KeywiseLibrary::queryTracks (unpaged)), fileNames (KeywiseLibrary::queryTracks (paged)))
                << "column " << column << (descending ? " descending" : " ascending");
        }
    }
}

TEST_F (KeywiseLibraryQueryTest, ALargeViewIsSortedInRunsAsTheStatementSortsIt)
{
    // More tracks than two of the view's sorted runs, with a short last run and many equal tempos,
    // so that every merge and the name tie-break take part.
    std::vector<KeywiseTrackRecord> records;

    // This gives 8292 tracks. 10007 is prime, so i * 7919 % 10007 never repeats below 10007 and
    // the names are unique yet stored out of order. The tempos take 50 values, so about 166 tracks
    // share each one and the name has to decide among them.
    for (int i = 0; i < 2 * 4096 + 100; ++i)
        records.push_back (track (juce::String::formatted ("t%05d.wav", (i * 7919) % 10007), 100.0 + (i * 31) % 50));

    store (records);

    for (const bool descending : { false, true })
    {
        auto view = options();
        view.sortColumn = KeywiseLibrary::SortColumn::bpm;
        view.descending = descending;
        auto statement = view;
        // Must stay above the number of records, or the statement would return a shortened list.
        statement.limit = 100000;

        const auto sorted = KeywiseLibrary::queryLibrary (view);
        ASSERT_TRUE (sorted.succeeded()) << sorted.error;
        ASSERT_EQ (sorted.tracks.size(), records.size());
        EXPECT_EQ (fileNames (sorted), fileNames (KeywiseLibrary::queryTracks (statement))) << (descending ? "descending" : "ascending");
    }
}

TEST_F (KeywiseLibraryQueryTest, AnotherKeyModelOfALargeViewIsDerivedAsTrackByTrack)
{
    // Enough tracks with evidence that the documents are decoded and the keys derived on helper
    // threads; each track must come out as selecting the model on its own record gives.
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 700; ++i)
    {
        auto record = track (juce::String::formatted ("k%04d.wav", i), 90.0 + i % 40);
        // Without key evidence in the record there would be nothing to derive another model's key
        // from.
        record.keyAnalysis = KeywiseTest::makeOctaveDistributedEvidence();
        records.push_back (record);
    }

    store (records);

    for (const int model : { (int) KeywiseKeyModel::benchmarkGuidedModal, (int) KeywiseKeyModel::benchmarkMajorMinor })
    {
        auto view = options();
        view.keyModel = model;
        const auto derived = KeywiseLibrary::queryLibrary (view);
        ASSERT_TRUE (derived.succeeded()) << derived.error;

        // The same view, read as a statement sorted by file name. The loop below pairs tracks by
        // position, so this order has to match the default order of queryLibrary; the zero-padded
        // names make it the order of i.
        auto statement = view;
        statement.sortColumn = KeywiseLibrary::SortColumn::fileName;
        auto expected = KeywiseLibrary::queryTracks (statement);
        ASSERT_EQ (derived.tracks.size(), expected.tracks.size());

        for (size_t i = 0; i < expected.tracks.size(); ++i)
        {
            auto& one = expected.tracks[i];
            // Guards the comparison: the evidence must have survived being stored and read, or
            // selecting a model on this record would prove nothing.
            ASSERT_TRUE (one.keyAnalysis.isValid());
            one.selectKeyModel (model);
            // Stops at the first pair that does not line up, because comparing the keys of two
            // different tracks would be meaningless.
            ASSERT_EQ (derived.tracks[i].fileName, one.fileName);
            EXPECT_EQ (derived.tracks[i].key + " " + derived.tracks[i].keycode, one.key + " " + one.keycode) << one.fileName;
            EXPECT_EQ (derived.tracks[i].keyModel, model);
        }
    }
}

// No expected names are written out. The SQL search is held to trackMatchesSearch applied to the
// decoded tracks, so a change to the matching rules has to be made on both sides.
TEST_F (KeywiseLibraryQueryTest, TheStatementsSearchFindsWhatTheFilterFindsInTheDecodedTracks)
{
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { { "g1", juce::String::fromUTF8 ("Cr\xc3\xa8me Crate"), 0, 0, {}, {} } }).succeeded());
    folder.folder.getChildFile ("Music/Sub").createDirectory();
    auto eclair = track (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9.wav")); // "été"
    // The literal is split because a hex escape takes in all hex digits that follow it: without
    // the break the C of CLAIR would become part of \x89. The same goes for the "e" after \x9f,
    // while a following T or m needs no break.
    eclair.identity.title = juce::String::fromUTF8 ("\xc3\x89"
                                                    "CLAIR de nuit");
    auto strasse = track (juce::String::fromUTF8 ("stra\xc3\x9f"
                                                  "e.wav")); // "straße"
    strasse.identity.artist = "STRASSE Band";
    auto grouped = track ("Music/Sub/deep.wav");
    grouped.groupId = "g1";
    auto provided = track ("store.wav");
    provided.identity.providerIds["beatport"] = "BP-100_x";
    store ({ track ("a%tone.wav"), track ("a_tone.wav"), track ("abtone.wav"), track ("back\\slash.wav"), eclair, strasse,
             grouped, provided });

    auto everything = options();
    // Paths are unique, so this order has no ties and the list to cut by hand is unambiguous.
    everything.sortColumn = KeywiseLibrary::SortColumn::path;
    const auto all = KeywiseLibrary::queryTracks (everything).tracks;
    ASSERT_EQ (all.size(), 8u);

    // The texts cover wildcard characters, both slashes, accented letters in either case, the
    // sharp s against "SS", the group name, a provider id and its name, a member name, key text,
    // blanks and words that occur nowhere.
    const juce::String searches[] {
        "a%tone", "a_tone", "%", "_", "%tone", "music\\sub", "MUSIC/SUB", "back\\slash", "back/slash", "\\",
        juce::String::fromUTF8 ("\xc3\x89"
                                "CLAIR"),
        juce::String::fromUTF8 ("\xc3\xa9"
                                "clair"),
        juce::String::fromUTF8 ("\xc3\x89T\xc3\x89"), "STRASSE", juce::String::fromUTF8 ("stra\xc3\x9f"
                                                                                         "e"),
        juce::String::fromUTF8 ("CR\xc3\x88ME"), "bp-100_X", "beatport", "title", all.front().key.toLowerCase(),
        "TONE.WAV", ".wav", "   ", "no such words"
    };

    // A page in the middle of the list, and the whole list, in path order.
    for (const auto [offset, limit] : { std::pair { 0, 0 }, std::pair { 1, 2 } })
    {
        for (const auto& search : searches)
        {
            SCOPED_TRACE (search + " offset " + juce::String (offset) + " limit " + juce::String (limit));
            // For ".wav", which all eight names contain, offset 1 and limit 2 leave the second and
            // third track in path order.
            auto query = everything;
            query.searchText = search;
            query.offset = offset;
            query.limit = limit;

            const auto [found, wanted] = foundAndCutByHand (all, query);
            EXPECT_EQ (found, wanted);
        }
    }
}

TEST_F (KeywiseLibraryQueryTest, PagesAndBpmSearchesAreTheWholeListingCutByHand)
{
    // Names, keys, BPMs and times repeat, so that every sort has ties, and many rows tie on every
    // key (the same name in another folder, or in another case): those keep table order.
    const char* const modes[] { "ionian", "Aeolian", "" };
    // Several tempos lie at or just above 120, the limit used in the searches, so that exact and
    // greater-than clauses have close values to tell apart.
    const double bpms[] { 0.0, 90.0, 120.0, 120.4, 121.0, 128.0 };
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 36; ++i)
    {
        const juce::String name (i % 3 == 0 ? "Same.wav" : (i % 3 == 1 ? "same.wav" : juce::String (i % 5) + "other.wav"));
        // Each record gets its own subfolder, so paths stay unique while twelve tracks are named
        // "Same.wav" and twelve "same.wav".
        auto record = track ("f" + juce::String (i) + "/" + name, bpms[i % 6]);
        record.keyRootValue = i % 4 == 0 ? -1 : i % 3;
        record.key = record.keyRootValue < 0 ? juce::String() : juce::String ("x");
        record.keyMode = modes[i % 3];
        record.keycode = i % 2 == 0 ? "8A" : "8a";
        record.durationSeconds = i % 5 == 0 ? 0.0 : 200.0 + i % 2;
        record.scannedTimeMs = 1000 + i % 3;
        record.contentHash = juce::String::toHexString ((juce::int64) i + 1).paddedLeft ('0', 64);
        records.push_back (record);
    }

    // Stored in an order unlike any sort.
    std::reverse (records.begin() + 10, records.end());
    // The list now runs from 0 to 9 and then from 35 down to 10.
    store (records);
    {
        KeywiseLibraryTestDatabase raw (database);
        // Ratings are 1 or 2 and the manual tempo of 121 is also an analysed one, which adds ties
        // instead of resolving them.
        ASSERT_TRUE (raw.execute ("insert into track_ratings select path, path, 1 + rowid % 2, 1 from tracks where rowid % 3 = 0;"
                                  "insert into track_bpm_overrides select content_hash, 121, 1 from tracks where rowid % 7 = 0;"));
    }

    const char* const searches[] { "", "bpm:>120", "bpm:120", "same bpm:>=90", "other", "bpm:<0" };
    // Offset and limit: the first page, one from the middle, the last six of 36 without a limit, a
    // limit reaching past the end, and an offset past the end, which must give an empty page. A
    // search leaves fewer matches, so the same pages also meet shorter lists.
    const std::pair<int, int> pages[] { { 0, 5 }, { 17, 6 }, { 30, 0 }, { 3, 100 }, { 40, 5 } };

    for (int column = 0; column <= 7; ++column)
    {
        for (const bool descending : { false, true })
        {
            auto whole = options();
            whole.sortColumn = column;
            whole.descending = descending;
            // Read once for each column and direction, unpaged and without a search, as the
            // reference for the 30 combinations below. A wrong order shared by this listing and
            // its pages would go unnoticed here.
            const auto all = KeywiseLibrary::queryTracks (whole).tracks;
            ASSERT_EQ (all.size(), records.size());

            for (const auto* search : searches)
            {
                for (const auto& [offset, limit] : pages)
                {
                    SCOPED_TRACE ("column " + juce::String (column) + (descending ? " descending" : "") + " search \"" + search
                                  + "\" offset " + juce::String (offset) + " limit " + juce::String (limit));
                    auto query = whole;
                    query.searchText = search;
                    query.offset = offset;
                    query.limit = limit;

                    const auto [found, wanted] = foundAndCutByHand (all, query);
                    // Stops at the first mismatch, as one fault could otherwise be reported for
                    // many of the 480 combinations.
                    ASSERT_EQ (found, wanted);
                }
            }
        }
    }
}
