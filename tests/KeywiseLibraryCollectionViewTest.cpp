// Shared collections in the Library database and the Library view built over them and the local tracks.

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// Builds a track that can be stored as it is: the path stays empty, because a collection with
// local paths is refused. By default it is ungrouped.
KeywiseLibrary::CollectionTrack collectionTrack (const char* id, const char* fileName, const char* groupId = "", double bpm = 120.0)
{
    KeywiseLibrary::CollectionTrack track;
    track.id = id;
    track.track.fileName = fileName;
    track.track.groupId = groupId;
    track.track.bpm = bpm;
    // A collection track's key comes from its per-profile results when it is loaded.
    KeywiseKeyProfileResult result;
    // Written to the profile result and not to the track's own key fields. The root value 0 places
    // this track before those with root 3 when the view is sorted by key.
    result.keyResult = { "a aeolian", "08A", "A", "aeolian", 0, 90 };
    track.track.keyProfiles = { result };
    return track;
}

// A consistent description for the tracks: counts per group and without a group.
KeywiseLibrary::CollectionInfo describe (const char* id, const char* name, std::vector<KeywiseLibrary::Group> groups,
                                         const std::vector<KeywiseLibrary::CollectionTrack>& tracks)
{
    // The counts must agree with the tracks or the store is refused. With t1 in g1 and t2 without
    // a group, the total is 2, g1 has 1 and one is ungrouped.
    KeywiseLibrary::CollectionInfo info;
    info.id = id;
    info.name = name;
    info.version = 1;
    // Any positive time will do here; an export time of 0 is refused as an incomplete identity.
    info.exportedTimeMs = 1700000000000LL;
    info.trackCount = (int) tracks.size();

    // Changes the parameter's own copy of the groups, which is moved into the description only
    // after counting. A track naming a group outside the list is counted neither here nor as
    // ungrouped.
    for (auto& group : groups)
        for (const auto& track : tracks)
            group.trackCount += track.track.groupId == group.id ? 1 : 0;

    for (const auto& track : tracks)
        info.ungroupedTrackCount += track.track.groupId.isEmpty() ? 1 : 0;

    info.groups = std::move (groups);
    return info;
}

// Each test gets a new folder and a database path without a file behind it. Several tests rely on
// that to show that a refusal or a read did not create the database.
class KeywiseLibraryCollectionViewTest : public testing::Test
{
protected:
    void storeCollection (const KeywiseLibrary::CollectionInfo& info, const std::vector<KeywiseLibrary::CollectionTrack>& tracks)
    {
        const auto result = KeywiseLibrary::storeSharedCollection (database, info, tracks, {});
        ASSERT_EQ (result.error, "");
        // The count is of collections, not tracks, so it is 1 however many tracks are stored.
        ASSERT_EQ (result.count, 1);
    }

    juce::StringArray rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows (sql);
    }

    // Called without arguments it shows everything, local and shared, in sort column 0 ascending.
    KeywiseLibrary::TrackQueryResult view (const juce::String& search = {}, int sortColumn = 0, bool descending = false,
                                           const juce::StringArray& groupFilters = {})
    {
        KeywiseLibrary::QueryOptions options;
        options.databaseFile = database;
        options.searchText = search;
        options.sortColumn = sortColumn;
        options.descending = descending;
        options.groupFilters = groupFilters;
        return KeywiseLibrary::queryLibrary (options);
    }

    // Turns the order of the view into one string to compare. The names used in these tests have
    // no spaces, so the joined text stays unambiguous.
    static juce::String fileNames (const KeywiseLibrary::TrackQueryResult& result)
    {
        juce::StringArray names;

        for (const auto& track : result.tracks)
            names.add (track.fileName);

        return names.joinIntoString (" ");
    }

    KeywiseTestFolder folder;
    juce::File database { folder.path ("library.sqlite") };
};
} // namespace

// The second store reuses the id c1 but shares no group or track with the first, so any g1, t1 or
// t2 left in the tables would show that the copies had been merged.
TEST_F (KeywiseLibraryCollectionViewTest, StoringACollectionAgainReplacesItWhole)
{
    const std::vector<KeywiseLibrary::CollectionTrack> first { collectionTrack ("t1", "one.wav", "g1"), collectionTrack ("t2", "two.wav") };
    storeCollection (describe ("c1", "First name", { { "g1", "Warmup" } }, first), first);

    const std::vector<KeywiseLibrary::CollectionTrack> second { collectionTrack ("t3", "three.wav", "g2") };
    // The spaces around the name are there to be trimmed; the stored name has none.
    storeCollection (describe ("c1", " Second name ", { { "g2", "Peak" } }, second), second);

    EXPECT_EQ (rows ("select id, name from remote_collections"), juce::StringArray ("c1|Second name"));
    EXPECT_EQ (rows ("select group_id, name, track_count from remote_collection_groups"), juce::StringArray ("g2|Peak|1"));
    // The order counts from 0 again for the new copy and does not continue after the two tracks it
    // replaces.
    EXPECT_EQ (rows ("select track_id, track_order from remote_collection_tracks"), juce::StringArray ("t3|0"));

    // The portable object, in the multi-line layout, without a local path.
    const auto stored = rows ("select metadata_json from remote_collection_tracks")[0];
    EXPECT_TRUE (stored.startsWith ("{\r\n  \"id\": \"t3\",\r\n  \"fileName\": \"three.wav\"")) << stored;
    EXPECT_FALSE (stored.contains ("\"path\""));

    const auto loaded = KeywiseLibrary::loadSharedCollection (database, "c1", {}, {});
    ASSERT_EQ (loaded.error, "");
    ASSERT_EQ (loaded.tracks.size(), 1u);
    // The name was not given with the track. Loading finds it through the group id g2.
    EXPECT_EQ (loaded.tracks[0].track.groupName, "Peak");
    // The reference ends in the collection id and the track id. It takes the place of a path when
    // a shared track is rated, as the sorting test does.
    EXPECT_EQ (loaded.tracks[0].track.getReference(), "kwxcollection:1:2:c1t3");
    EXPECT_EQ (loaded.collection.name, "Second name");
}

TEST_F (KeywiseLibraryCollectionViewTest, InvalidCollectionsAreRefusedBeforeAnythingIsWritten)
{
    const auto tracks = std::vector<KeywiseLibrary::CollectionTrack> { collectionTrack ("t1", "one.wav", "g1") };

    // Each damage function may change the description, the tracks or both, since some faults can
    // be isolated only by keeping the two in step.
    struct Case
    {
        const char* name;
        std::function<void (KeywiseLibrary::CollectionInfo&, std::vector<KeywiseLibrary::CollectionTrack>&)> damage;
        const char* error;
    };

    // Group names are compared without regard to case, so "WARMUP" clashes with "Warmup". The
    // repeated track also raises the total to 2; otherwise the wrong total would be a second fault
    // in that case.
    const Case cases[] {
        { "sentinel group id", [] (auto& info, auto&) { info.groups.push_back ({ "__ungrouped__", "Other" }); },
          "Keywise DJ collection groups must be valid and unique." },
        { "names differing in case", [] (auto& info, auto&) { info.groups.push_back ({ "g2", "WARMUP" }); },
          "Keywise DJ collection groups must be valid and unique." },
        { "negative sort order", [] (auto& info, auto&) { info.groups[0].sortOrder = -1; },
          "Keywise DJ collection groups must be valid and unique." },
        { "a local path", [] (auto&, auto& t) { t[0].track.path = "/music/one.wav"; },
          "Keywise DJ remote collections cannot store local file paths." },
        { "an unknown group", [] (auto&, auto& t) { t[0].track.groupId = "g9"; },
          "Keywise DJ collection track references an unknown group." },
        { "a repeated track id", [] (auto& info, auto& t) { t.push_back (t[0]); info.trackCount = 2; },
          "Keywise DJ collection track identifiers must be present and unique." },
        { "a wrong track count", [] (auto& info, auto&) { info.trackCount = 5; }, "Keywise DJ collection track count is inconsistent." },
        { "no export time", [] (auto& info, auto&) { info.exportedTimeMs = 0; }, "Keywise DJ collection identity is incomplete." },
    };

    for (const auto& c : cases)
    {
        auto info = describe ("c1", "Friday", { { "g1", "Warmup" } }, tracks);
        // A fresh copy and a fresh description for each case, so damage does not carry over to the
        // next one.
        auto damaged = tracks;
        c.damage (info, damaged);
        EXPECT_EQ (KeywiseLibrary::storeSharedCollection (database, info, damaged, {}).error, c.error) << c.name;
        // No case has stored anything, so a file here would mean that the database was opened
        // before the collection was checked.
        EXPECT_FALSE (database.exists()) << c.name;
    }
}

TEST_F (KeywiseLibraryCollectionViewTest, LoadsListsAndRemovalsOfWhatIsNotThere)
{
    // These calls all meet a database that does not exist. Listing and viewing count as success,
    // removing reports 0, and loading alone gives an error, because it was asked for one
    // particular collection.
    EXPECT_EQ (KeywiseLibrary::listSharedCollections (database).error, "");
    EXPECT_EQ (KeywiseLibrary::loadSharedCollection (database, "c1", {}, {}).error, "The Keywise DJ collection no longer exists.");
    EXPECT_EQ (KeywiseLibrary::removeSharedCollection (database, "c1").count, 0);
    EXPECT_TRUE (KeywiseLibrary::listGroupFilters (database).succeeded());
    EXPECT_TRUE (view().succeeded());
    // Must stand before the first store below, which creates the file.
    EXPECT_FALSE (database.exists());

    // A blank id is a mistake of the caller and gets its own sentence, unlike an unknown id, which
    // removes nothing and reports 0.
    EXPECT_EQ (KeywiseLibrary::removeSharedCollection (database, "  ").error, "No Keywise DJ collection identifier was provided.");
    EXPECT_EQ (KeywiseLibrary::loadSharedCollection (database, "", {}, {}).error, "No Keywise DJ collection identifier was provided.");

    const std::vector<KeywiseLibrary::CollectionTrack> tracks { collectionTrack ("t1", "one.wav") };
    storeCollection (describe ("c1", "Friday", {}, tracks), tracks);
    EXPECT_EQ (KeywiseLibrary::removeSharedCollection (database, "other").count, 0);
    EXPECT_EQ (KeywiseLibrary::removeSharedCollection (database, "c1").count, 1);
    // Removing the collection takes its tracks along.
    EXPECT_EQ (rows ("select count(*) from remote_collection_tracks"), juce::StringArray ("0"));
}

TEST_F (KeywiseLibraryCollectionViewTest, AFilterLoadsOnlyTheCollectionsItNamesAndAFailedLoadEmptiesTheView)
{
    const std::vector<KeywiseLibrary::CollectionTrack> friday { collectionTrack ("t1", "friday.wav", "g1") };
    // The same track id as in Friday: ids need to be unique within one collection only.
    const std::vector<KeywiseLibrary::CollectionTrack> broken { collectionTrack ("t1", "broken.wav") };
    storeCollection (describe ("c1", "Friday", { { "g1", "Warmup" } }, friday), friday);
    storeCollection (describe ("c2", "Broken", {}, broken), broken);
    {
        // The damaged JSON is written with a direct SQL update, past the library. The inner block
        // ends this connection's life before the library opens the database again.
        KeywiseLibraryTestDatabase raw (database);
        ASSERT_TRUE (raw.execute ("update remote_collection_tracks set metadata_json='{\"id\": ' where collection_id='c2'"));
    }

    // The filter names a group of c1, so c2 is not read and its damage does not matter.
    const auto friendsOnly = view ({}, 0, false, { "kwx-shared-group:c1:g1" });
    EXPECT_EQ (friendsOnly.error, "");
    EXPECT_EQ (fileNames (friendsOnly), "friday.wav");

    // Without a filter both collections are read. Friday's track is intact, yet it is not shown
    // alone: one failed load gives an error, no tracks and a count of 0.
    const auto everything = view();
    EXPECT_TRUE (everything.error.startsWith ("Stored Keywise DJ collection track 1 contains invalid JSON: 1:")) << everything.error;
    EXPECT_TRUE (everything.tracks.empty());
    EXPECT_EQ (everything.count, 0);

    // All of Friday's tracks have a group: no " / Ungrouped" entry for it; Broken's has one.
    const auto filters = KeywiseLibrary::listGroupFilters (database);
    juce::StringArray entries;

    for (const auto& group : filters.groups)
        entries.add (group.id + "=" + group.name + "#" + juce::String (group.sortOrder));

    // Sorted by name, so Broken comes first although it was stored second. Each collection is
    // followed by its groups, and the sort order runs from 0 to 3 across both. Listing needs no
    // track JSON to be readable.
    EXPECT_EQ (entries.joinIntoString (" "), "kwx-shared-collection:c2=Broken#0 kwx-shared-group:c2:__ungrouped__=Broken / Ungrouped#1 "
                                             "kwx-shared-collection:c1=Friday#2 kwx-shared-group:c1:g1=Friday / Warmup#3");
}

TEST_F (KeywiseLibraryCollectionViewTest, TheViewSortsRatedAndKeyedTracksFirstAndKeepsFileNameOrderForTies)
{
    // Builds a local track with a chosen root and mode. A root of -1 stands for no key, and the
    // key texts are then cleared as well so that the record does not contradict itself.
    auto local = [this] (const char* name, int root, const char* mode, double bpm) {
        auto track = KeywiseTest::makeAnalyzedTestTrack (folder.folder.getChildFile ("Music/House").getChildFile (name).getFullPathName(), bpm);
        track.keyRootValue = root;
        track.keyMode = mode;

        if (root < 0)
            track.key = track.keycode = {};

        return track;
    };

    // Stored out of file-name order, so an alphabetical result cannot come from the order of
    // storing. The tempos are equal and five tracks share root 3, which leaves mode and file name
    // to decide.
    const std::vector<KeywiseTrackRecord> tracks { local ("c.wav", 3, "aeolian", 120.0), local ("a.wav", 3, "ionian", 120.0),
                                                   local ("b.wav", 3, "dorian", 120.0), local ("d.wav", -1, "", 120.0),
                                                   local ("e.wav", 3, "locrian", 120.0), local ("f.wav", 3, "lydian", 120.0) };
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, tracks, {}).succeeded());

    const std::vector<KeywiseLibrary::CollectionTrack> shared { collectionTrack ("t1", "g.wav", "", 120.0) };
    storeCollection (describe ("c1", "Friday", {}, shared), shared);
    // One call rates a local track by path and a shared one by reference: c.wav and g.wav get 4,
    // and b.wav gets 2 below.
    ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (database, { tracks[0].path, "kwxcollection:1:2:c1t1" }, 4, {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (database, { tracks[2].path }, 2, {}).succeeded());

    // Root first, then mode: g.wav has root 0, and within root 3 the order is ionian, dorian,
    // lydian, aeolian, locrian. Descending turns this round, but d.wav has no key and stays last
    // both ways.
    EXPECT_EQ (fileNames (view ({}, KeywiseLibrary::SortColumn::key)), "g.wav a.wav b.wav f.wav c.wav e.wav d.wav");
    EXPECT_EQ (fileNames (view ({}, KeywiseLibrary::SortColumn::key, true)), "e.wav c.wav f.wav b.wav a.wav g.wav d.wav");
    // Unrated tracks follow the rated ones in both directions. The tie at 4 keeps c.wav before
    // g.wav even when descending, so reversing the ascending list would not give the right result.
    EXPECT_EQ (fileNames (view ({}, KeywiseLibrary::SortColumn::rating)), "b.wav c.wav g.wav a.wav d.wav e.wav f.wav");
    EXPECT_EQ (fileNames (view ({}, KeywiseLibrary::SortColumn::rating, true)), "c.wav g.wav b.wav a.wav d.wav e.wav f.wav");
    // Equal BPMs: file-name order, also when descending.
    EXPECT_EQ (fileNames (view ({}, KeywiseLibrary::SortColumn::bpm, true)), "a.wav b.wav c.wav d.wav e.wav f.wav g.wav");

    // The search also looks at the folder of a local track. The shared g.wav has no path to match
    // and is found below through its collection's name, whatever the case.
    EXPECT_EQ (fileNames (view ("Music/House")), "a.wav b.wav c.wav d.wav e.wav f.wav");
    EXPECT_EQ (fileNames (view ("friday")), "g.wav");

    KeywiseLibrary::QueryOptions page;
    page.databaseFile = database;
    // Six local tracks and one shared make 7, so this page starts just past the last one. It is
    // empty and no error, and the count still gives the full total.
    page.offset = 7;
    const auto pastTheEnd = KeywiseLibrary::queryLibrary (page);
    EXPECT_TRUE (pastTheEnd.tracks.empty());
    EXPECT_EQ (pastTheEnd.count, 7);
}
