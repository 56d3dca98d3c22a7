// Portable collections, judged on real database files read with SQLite's own calls and on the
// exported files read back as JSON.

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// The one key profile all exports here are made with, so two exported documents can differ through
// name, group filter or library content but not through the profile.
const KeywiseKeyProfile defaultProfile { KeyContourType::ecma418, 83.0 };

// Property names that no exported track may carry. They are looked up by presence, so one of these
// keys with a null value counts as a leak too.
const char* const privateKeys[] { "path", "parentPath", "finderTags", "group", "personalRating", "fileSize",
                                  "modifiedTimeMs", "contentHash", "scannedTimeMs", "status", "error", "bpmOverride" };

// GoogleTest builds a new fixture for each test, so each starts with its own folder and without
// either database file. Data runs one way: fillSource writes the source database, exportTo turns
// it into a collection file, and importCollection reads that file, or a copy changed by
// writeEdited, into the target.
class KeywiseLibraryCollectionTransferTest : public testing::Test
{
protected:
    // Opens the file afresh for each query, so what is compared is what the library has written to
    // disk. Each row comes back as one string with its columns joined by "|".
    juce::StringArray rows (const juce::File& file, const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (file);
        return raw.rows (sql);
    }

    // Ten tracks in a private folder: house (3), techno (3), an empty group between them, four
    // ungrouped; the first rated and corrected.
    void fillSource()
    {
        // The empty group takes place 1 on purpose: an export that leaves it out has to renumber
        // techno from 2 to 1, which a later test checks.
        const std::vector<KeywiseLibrary::Group> groups { { "g-house", "House", 0, 0, {}, {} },
                                                          { "g-empty", "Empty", 1, 0, {}, {} },
                                                          { "g-techno", "Techno", 2, 0, {}, {} } };
        // A failed ASSERT leaves this helper but not the test that called it, and it compiles only
        // because the helper returns void.
        ASSERT_TRUE (KeywiseLibrary::saveGroups (source, groups).succeeded());

        std::vector<KeywiseTrackRecord> tracks;

        for (int i = 0; i < 10; ++i)
        {
            auto track = KeywiseTest::makeAnalyzedTestTrack (privateFolder.getChildFile ("track-" + juce::String (i) + ".wav").getFullPathName(), 120.0 + i);
            // Tracks 0 to 2 go to house, 3 to 5 to techno, and 6 to 9 keep an empty group id,
            // which means ungrouped: 3 + 3 + 4 = 10.
            track.groupId = i < 3 ? "g-house" : i < 6 ? "g-techno"
                                                      : "";
            // One digit repeated 64 times gives each track a hash of its own. The tempo correction
            // below is addressed by hash, so distinct hashes tie it to the first track alone.
            track.contentHash = juce::String::repeatedString (juce::String (i), 64);
            // Set on all ten tracks, the corrected one included, so its absence from that track's
            // export can be put down to the correction.
            track.bpmAccuracyPercent = 80;
            track.fileSize = 1000 + i;
            tracks.push_back (track);
        }

        ASSERT_TRUE (KeywiseLibrary::storeTracks (source, tracks, {}).succeeded());
        // The rating finds its track by path and the correction by content hash. Track 0 goes from
        // 120.0 to 125.5 BPM, a value no other track has.
        ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (source, { tracks[0].path }, 5, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::setBpmOverride (source, tracks[0].contentHash, 125.5).succeeded());
    }

    // Returns the result unchecked, since some callers expect a refusal. Without group filters the
    // whole Library is exported, and the empty operation neither reports progress nor cancels.
    KeywiseLibrary::CollectionTransferResult exportTo (const juce::File& file, const juce::String& name,
                                                       const juce::StringArray& groupFilters = {})
    {
        return KeywiseLibrary::exportCollection (source, file, name, defaultProfile, groupFilters, {});
    }

    static juce::var readJson (const juce::File& file)
    {
        juce::var document;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A
        // parse failure marks the test as failed but does not stop it.
        EXPECT_TRUE (juce::JSON::parse (file.loadFileAsString(), document).wasOk()) << file.getFullPathName();
        return document;
    }

    // The whole-Library export, changed by edit and written as a new file.
    juce::File writeEdited (const char* name, std::function<void (juce::var&)> edit)
    {
        // The full export must exist before this is called. It is read again each time, so edits
        // of earlier calls do not pile up, and a repeated name overwrites the earlier edited file.
        auto document = readJson (full);
        edit (document);
        const auto file = folder.folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (document, true)));
        return file;
    }

    // Declared first because the members below build their paths from it, and C++ initialises
    // members in the order of declaration.
    KeywiseTestFolder folder;
    juce::File privateFolder { folder.folder.getChildFile ("private-sender-folder") };
    juce::File source { folder.path ("source.sqlite") };
    juce::File target { folder.path ("target.sqlite") };
    juce::File full { folder.path ("full.kwxcollection") };
};

// Keeps the order of the document, so comparing two of these lists compares the track order as
// well. The document must have a "tracks" array, as the pointer is used without a check.
juce::StringArray trackIds (const juce::var& document)
{
    juce::StringArray ids;

    for (const auto& track : *document["tracks"].getArray())
        ids.add (track["id"].toString());

    return ids;
}

// Says yes at the n-th question and at each one after it: with n = 3 the answers are no, no, yes.
// An operation that asks fewer than n times runs to its end, which is what stops the loops that
// use this. The counter is held by reference and must outlive the operation.
KeywiseLibrary::Operation cancelAtCheck (int n, int& asked)
{
    KeywiseLibrary::Operation operation;
    operation.isCancelled = [n, &asked] { return ++asked >= n; };
    return operation;
}
} // namespace

// The id belongs to a key made by trimming the name and folding its case, and the source database
// remembers the pair. Exporting again under the same name therefore gives the same id, by which an
// import recognises its earlier copy.
TEST_F (KeywiseLibraryCollectionTransferTest, ANameKeepsItsCollectionIdInAnySpelling)
{
    fillSource();
    const auto first = folder.folder.getChildFile ("first.kwxcollection");
    const auto second = folder.folder.getChildFile ("second.kwxcollection");

    const auto a = exportTo (first, "Set");
    const auto b = exportTo (second, " set ");
    ASSERT_TRUE (a.succeeded() && b.succeeded()) << a.error << b.error;
    // The spaces go but the letters stay as typed, so the name follows the latest spelling.
    EXPECT_EQ (b.collection.name, "set");

    const auto firstDocument = readJson (first);
    const auto secondDocument = readJson (second);
    EXPECT_EQ (firstDocument["collectionId"].toString().length(), 32);
    EXPECT_EQ (firstDocument["collectionId"].toString(), secondDocument["collectionId"].toString());
    EXPECT_EQ (trackIds (firstDocument), trackIds (secondDocument));
    EXPECT_EQ (trackIds (firstDocument).size(), 10);
    // One row for two exports: the second found the key "set" and updated the name from "Set" to
    // "set" instead of adding a row.
    EXPECT_EQ (rows (source, "select id, name_key, name from local_collection_exports"),
               juce::StringArray (a.collection.id + "|set|set"));

    // Letters beyond ASCII fold too, whatever locale the process runs in.
    const juce::String summer (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9"));
    // The two names differ in the case of their accented letters, bytes C3 A9 against C3 89.
    // CharPointer_UTF8 is needed because a juce::String made from a plain char pointer expects
    // ASCII.
    const juce::String shouted (juce::CharPointer_UTF8 ("\xc3\x89T\xc3\x89"));
    // Both exports go to files that already exist, so this also covers replacing an earlier
    // export.
    const auto c = exportTo (first, summer);
    const auto d = exportTo (second, shouted);
    ASSERT_TRUE (c.succeeded() && d.succeeded());
    EXPECT_EQ (c.collection.id, d.collection.id);
    EXPECT_NE (c.collection.id, a.collection.id);
    // The count of 1 shows that both spellings share a row: the key is all lower case, the name is
    // the one exported last.
    EXPECT_EQ (rows (source, "select count(*), name_key, name from local_collection_exports where id = '" + c.collection.id + "'"),
               juce::StringArray ("1|" + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")) + "|" + shouted));
}

TEST_F (KeywiseLibraryCollectionTransferTest, RefusalsAndCancelsOfTheExportLeaveNoFile)
{
    const auto file = folder.folder.getChildFile ("blank.kwxcollection");

    EXPECT_EQ (exportTo (file, "   ").error, "A Keywise DJ collection requires a name.");
    EXPECT_EQ (exportTo (juce::File(), "Set").error, "No Keywise DJ collection export path was provided.");
    // Checked before fillSource creates the database, since only then does a missing file prove
    // that both refusals came before the source was touched.
    EXPECT_FALSE (source.exists());
    EXPECT_FALSE (file.exists());

    fillSource();
    int cancelled = 0;

    // Cancels at the first check, then at the second, and so on, until an export finishes before
    // its n-th check. Each point at which the export can be cancelled is thus tried once.
    for (int n = 1;; ++n)
    {
        int asked = 0;
        const auto result = KeywiseLibrary::exportCollection (source, file, "Set", defaultProfile, {}, cancelAtCheck (n, asked));

        if (! result.cancelled)
        {
            EXPECT_TRUE (result.succeeded()) << result.error;
            break;
        }

        ++cancelled;
        // A cancel is reported by its flag alone and carries no error text.
        EXPECT_EQ (result.error, "") << n;
        EXPECT_FALSE (file.exists()) << n;
        // The trailing star also finds a working file left beside the target under the same name
        // with something appended.
        EXPECT_EQ (folder.folder.findChildFiles (juce::File::findFiles, false, "*.kwxcollection*").size(), 0) << n;
        // Ends the loop if the export should keep being cancelled however large n grows.
        ASSERT_LT (n, 100);
    }

    // Without this an export that never asked would pass, finishing at n = 1 with nothing
    // cancelled.
    EXPECT_GE (cancelled, 13);
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (KeywiseLibraryCollectionTransferTest, TheFileCarriesNothingPrivateAndOnlyTheGroupsItUses)
{
    fillSource();
    ASSERT_TRUE (exportTo (full, "Full").succeeded());

    const auto text = full.loadFileAsString();
    EXPECT_FALSE (text.contains (privateFolder.getFullPathName()));
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // The first line break in the text is the closing pair, so the whole document stands on one
    // line.
    EXPECT_EQ (text.indexOfAnyOf ("\r\n"), text.length() - 2);

    const auto document = readJson (full);
    EXPECT_EQ (document["trackCount"].toString(), "10");
    EXPECT_EQ (document["ungroupedTrackCount"].toString(), "4");
    // The empty group is gone and techno has moved up from 2 to 1. Comparing the text also fixes
    // the set of properties and their order.
    EXPECT_EQ (juce::JSON::toString (document["groups"], true),
               R"([{"id": "g-house", "name": "House", "sortOrder": 0, "trackCount": 3}, )"
               R"({"id": "g-techno", "name": "Techno", "sortOrder": 1, "trackCount": 3}])");

    for (const auto& track : *document["tracks"].getArray())
        for (const auto* key : privateKeys)
            EXPECT_FALSE (track.hasProperty (key)) << key;

    // The corrected track gives its correction as the tempo in use, without the detector's confidence.
    const auto corrected = document["tracks"][0];
    EXPECT_EQ (corrected["fileName"].toString(), "track-0.wav");
    EXPECT_EQ ((double) corrected["bpm"], 125.5);
    // The detector's 80 percent described its own 120.0, not the 125.5 entered by hand; the
    // uncorrected track 1 keeps it.
    EXPECT_FALSE (corrected.hasProperty ("bpmAccuracyPercent"));
    EXPECT_EQ ((int) document["tracks"][1]["bpmAccuracyPercent"], 80);

    const auto techno = folder.folder.getChildFile ("techno.kwxcollection");
    ASSERT_TRUE (exportTo (techno, "Techno", { "g-techno" }).succeeded());
    const auto selected = readJson (techno);
    // Places are counted within the export: techno is 2 in the Library, 1 in the full export and 0
    // when exported alone.
    EXPECT_EQ (juce::JSON::toString (selected["groups"], true), R"([{"id": "g-techno", "name": "Techno", "sortOrder": 0, "trackCount": 3}])");
    // Compared as text because a missing property would also convert to the number 0, while its
    // text is empty.
    EXPECT_EQ (selected["ungroupedTrackCount"].toString(), "0");
    EXPECT_EQ (selected["tracks"].size(), 3);
}

TEST_F (KeywiseLibraryCollectionTransferTest, AnImportIsRefusedWholeWithItsSentence)
{
    fillSource();
    ASSERT_TRUE (exportTo (full, "Full").succeeded());
    // A good copy goes in first. The edits below keep its collection id, so an import that wrote
    // anything before refusing would show in these rows.
    ASSERT_TRUE (KeywiseLibrary::importCollection (target, full, {}).succeeded());
    const auto stored = rows (target, "select * from remote_collection_tracks order by track_order");
    ASSERT_EQ (stored.size(), 10);

    using Edit = std::function<void (juce::var&)>;
    // Captures by value, because the returned edit runs long after this call has ended. The index
    // counts from 0 and the messages from 1, so index 6 is reported as track 7.
    auto setOnTrack = [] (int index, const char* key, juce::var value) -> Edit {
        return [=] (juce::var& document) { document["tracks"][index].getDynamicObject()->setProperty (key, value); };
    };
    auto setOnGroup = [] (int index, const char* key, juce::var value) -> Edit {
        return [=] (juce::var& document) { document["groups"][index].getDynamicObject()->setProperty (key, value); };
    };
    auto remove = [] (const char* key) -> Edit {
        return [=] (juce::var& document) { document.getDynamicObject()->removeProperty (key); };
    };

    struct Case
    {
        const char* name;
        Edit edit;
        const char* error;
    };

    // Each case does one kind of damage to an otherwise valid document, so the sentence shows
    // which check refused it. A null private value is refused like a real one, and the reserved
    // name Ungrouped is matched in any case. For "header counts", house says 4 instead of 3, and 4
    // + 3 + 4 = 11 no longer equals 10.
    const Case cases[] {
        { "rating", setOnTrack (0, "personalRating", 3), "Keywise DJ collection track 1 contains private local-library metadata." },
        { "path", setOnTrack (6, "path", "/music/a.wav"), "Keywise DJ collection track 7 contains private local-library metadata." },
        { "null status", setOnTrack (2, "status", juce::var()), "Keywise DJ collection track 3 contains private local-library metadata." },
        { "Ungrouped", setOnGroup (1, "name", "uNGROUPED"), "Keywise DJ collection contains invalid or duplicate group metadata." },
        { "sentinel id", setOnGroup (0, "id", "__ungrouped__"), "Keywise DJ collection contains invalid or duplicate group metadata." },
        { "same sort order", setOnGroup (1, "sortOrder", 0), "Keywise DJ collection contains invalid or duplicate group metadata." },
        { "no track count", remove ("trackCount"), "Keywise DJ collection track count does not match its tracks array." },
        { "no ungrouped count", remove ("ungroupedTrackCount"), "Keywise DJ collection grouping metadata is incomplete." },
        { "library backup", [] (juce::var& d) { d.getDynamicObject()->setProperty ("format", "velqo-keywise-dj-library"); },
          "This is not a Keywise DJ portable collection file." },
        { "version 2", [] (juce::var& d) { d.getDynamicObject()->setProperty ("version", 2); },
          "This Keywise DJ collection version is not supported." },
        { "no name", [] (juce::var& d) { d.getDynamicObject()->setProperty ("name", "  "); }, "Keywise DJ collection identity is incomplete." },
        { "group incomplete", [] (juce::var& d) { d["groups"][0].getDynamicObject()->removeProperty ("sortOrder"); },
          "Keywise DJ collection group 1 is incomplete." },
        { "header counts", setOnGroup (0, "trackCount", 4), "Keywise DJ collection group counts do not match its tracks array." },
        // Counts that add up in the header but not in the entries: a house track counted for techno.
        { "entry counts", [] (juce::var& d) { d["groups"][0].getDynamicObject()->setProperty ("trackCount", 2);
                                              // The sum stays 2 + 4 + 4 = 10, so the header agrees
                                              // with itself; counting the entries gives 3 and 3.
                                              d["groups"][1].getDynamicObject()->setProperty ("trackCount", 4); },
          "Keywise DJ collection group track count does not match its tracks array." },
        { "unknown group", setOnTrack (0, "groupId", "g-elsewhere"), "Keywise DJ collection track 1 references an unknown group." },
        { "duplicate id", [] (juce::var& d) { d["tracks"][1].getDynamicObject()->setProperty ("id", d["tracks"][0]["id"]); },
          "Keywise DJ collection contains a duplicate track identifier." },
    };

    for (const auto& c : cases)
    {
        const auto result = KeywiseLibrary::importCollection (target, writeEdited ("edited.kwxcollection", c.edit), {});
        EXPECT_EQ (result.error, c.error) << c.name;
        EXPECT_FALSE (result.cancelled) << c.name;
        // Compared after each case rather than once at the end, so a failure names the edit that
        // changed the stored copy.
        EXPECT_EQ (rows (target, "select * from remote_collection_tracks order by track_order"), stored) << c.name;
    }

    // Shared tracks have tables of their own and do not enter the local tracks table.
    EXPECT_EQ (rows (target, "select count(*) from tracks")[0], "0");
    // A folder exists on disk but is not a file, and gets the same sentence as a missing path.
    EXPECT_EQ (KeywiseLibrary::importCollection (target, folder.folder, {}).error,
               "Keywise DJ collection file does not exist: " + folder.folder.getFullPathName());

    // A file cut off in a text reads in a DJ's words and names the file, not the parser's terms.
    const auto damaged = folder.folder.getChildFile ("Friday Crate.kwxcollection");
    // The text stops inside a string on its second line. The quote and "name" fill columns 1 to 5,
    // so the end is met at column 6.
    ASSERT_TRUE (damaged.replaceWithText ("{\"format\": \"velqo-keywise-dj-collection\",\n\"name"));
    EXPECT_EQ (KeywiseLibrary::importCollection (target, damaged, {}).error,
               "Friday Crate.kwxcollection could not be parsed: the file is damaged or is not a Keywise DJ document (line 2, column 6: "
               "Unexpected EOF in string constant)");
    EXPECT_EQ (rows (target, "select * from remote_collection_tracks order by track_order"), stored);
}

TEST_F (KeywiseLibraryCollectionTransferTest, AnImportReplacesItsEarlierCopyAndReportsBothHalvesOfItsProgress)
{
    fillSource();
    ASSERT_TRUE (exportTo (full, "Full").succeeded());

    // Groups given out of order are stored in their sort order.
    const auto reordered = writeEdited ("reordered.kwxcollection", [] (juce::var& document) {
        auto& groups = *document["groups"].getArray();
        groups[0].getDynamicObject()->setProperty ("sortOrder", 2);
        groups[1].getDynamicObject()->setProperty ("sortOrder", 0);
        // Cloned because copying a juce::var shares its object: the new id and name would
        // otherwise be written into techno as well.
        auto third = groups[1].clone();
        third.getDynamicObject()->setProperty ("id", "g-none");
        third.getDynamicObject()->setProperty ("name", "None");
        third.getDynamicObject()->setProperty ("sortOrder", 1);
        // A count of 0 keeps the total at 3 + 3 + 0 + 4 = 10. An export leaves empty groups out,
        // but an import accepts and stores them.
        third.getDynamicObject()->setProperty ("trackCount", 0);
        groups.add (third);
    });

    std::vector<std::pair<int, int>> progress;
    KeywiseLibrary::Operation watched;
    watched.progress = [&progress] (int done, int total) { progress.emplace_back (done, total); };

    const auto imported = KeywiseLibrary::importCollection (target, reordered, watched);
    ASSERT_TRUE (imported.succeeded()) << imported.error;
    EXPECT_EQ (rows (target, "select group_id, sort_order from remote_collection_groups order by sort_order").joinIntoString (" "),
               "g-techno|0 g-none|1 g-house|2");
    EXPECT_EQ (imported.collection.groups.front().id, "g-techno");

    std::vector<std::pair<int, int>> expected;

    // Progress comes in two runs of eleven calls: 0 to 10 of 10, then 10 to 20 of 20. The total
    // doubles when the second run starts, so (10, 10) is followed by (10, 20).
    for (int i = 0; i <= 10; ++i)
        expected.emplace_back (i, 10);

    for (int i = 0; i <= 10; ++i)
        expected.emplace_back (10 + i, 20);

    EXPECT_EQ (progress, expected);

    // A cancelled store of a later copy leaves the earlier one; so does a cancel at any point.
    const auto earlier = rows (target, "select * from remote_collection_tracks order by track_order");
    // Made from the full export, so it has the same collection id as the stored copy. One change
    // is in the collection row and one in a track row, so a partial replacement would show in
    // either table.
    const auto later = writeEdited ("later.kwxcollection", [] (juce::var& document) {
        document.getDynamicObject()->setProperty ("name", "Later");
        document["tracks"][0].getDynamicObject()->setProperty ("fileName", "renamed.wav");
    });

    // As with the export, n grows until the import finishes before its n-th check. All the earlier
    // rounds must leave the stored copy as it was.
    for (int n = 1;; ++n)
    {
        int asked = 0;
        const auto result = KeywiseLibrary::importCollection (target, later, cancelAtCheck (n, asked));

        if (! result.cancelled)
        {
            ASSERT_TRUE (result.succeeded()) << result.error;
            break;
        }

        EXPECT_EQ (result.error, "") << n;
        EXPECT_EQ (rows (target, "select * from remote_collection_tracks order by track_order"), earlier) << n;
        EXPECT_EQ (rows (target, "select name from remote_collections"), juce::StringArray ("Full")) << n;
        ASSERT_LT (n, 100);
    }

    // One row under the id of the first import: the later copy took its place, name included, and
    // the ten tracks below are not twenty.
    EXPECT_EQ (rows (target, "select id, name from remote_collections"), juce::StringArray (imported.collection.id + "|Later"));
    EXPECT_EQ (rows (target, "select count(*) from remote_collection_tracks")[0], "10");
    EXPECT_EQ (rows (target, "select count(*) from tracks")[0], "0");
}
