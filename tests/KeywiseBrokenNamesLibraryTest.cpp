// A Library of tracks whose paths are no UTF-8, at every name of the broken-name table and several
// folder lengths: the rows hold the paths' bytes, every record read back holds a path text (UTF-8,
// the file URI of those bytes), and everything keyed by a path (groups, ratings, aliases, the scan
// queue, moved files) keeps every track. Other text columns never bring such bytes in.

#include "KeywiseBrokenNames.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibraryOperation.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywisePathKeys.h"
#include "KeywiseScanQueue.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTrackJson.h"
#include "KeywiseTrackQuery.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransferDocument.h"
#include "KeywiseWaitLimit.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace
{
// Checks the string's own UTF-8 buffer; the byte count leaves out the closing null, so an embedded
// bad byte is seen but the terminator is not judged.
bool isUtf8 (const juce::String& text)
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
}

// The number is index + 1 in hex, padded to 64 digits, so index 0 ends in 1 and index 15 ends in
// 10. Tests call it again with the same index to name the content of a stored track, so the
// mapping has to stay the same within a run.
juce::String hashFor (size_t index)
{
    return juce::String::toHexString ((juce::int64) index + 1).paddedLeft ('0', 64);
}

// Opens the file by the POSIX call, so the bytes of the name reach the file system without passing
// through a juce::String. An existing file is emptied first, and a short write counts as failure.
bool writeFileAt (const std::string& bytes)
{
    const auto descriptor = ::open (bytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return descriptor >= 0 && ::write (descriptor, "RIFF", 4) == 4 && ::close (descriptor) == 0;
}

// Takes the text from the last dot on, the dot included: "t.wav" gives ".wav", a name without a
// dot gives an empty string. Callers pass the bare file name, as a dot in a folder's name would be
// taken too.
std::string extensionOf (const std::string& name)
{
    const auto dot = name.rfind ('.');
    return dot == std::string::npos ? std::string() : name.substr (dot);
}

// Rows read straight from the file by SQL: the bytes the Library holds.
std::vector<std::string> storedColumn (const juce::File& database, const char* sql)
{
    std::vector<std::string> values;
    sqlite3* handle = nullptr;

    // Opened read-only, so a missing database is not created by looking at it.
    if (sqlite3_open_v2 (database.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;

        // Only the first column is read, and as text: a count arrives as its decimal digits. The
        // length comes from SQLite, so the bytes are copied as stored, without any decoding.
        if (sqlite3_prepare_v2 (handle, sql, -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
                values.emplace_back (reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)),
                                     (size_t) sqlite3_column_bytes (statement, 0));

        // Also reached when the prepare failed; finalizing a null statement does nothing.
        sqlite3_finalize (statement);
    }

    // Outside the branch because SQLite may hand out a handle even when opening fails. The
    // statement must be finalized before this, or the close is refused as busy.
    sqlite3_close (handle);
    // A database that can't be opened or a statement that can't be prepared gives an empty list,
    // the same as no rows, so callers compare with an expected list or size.
    return values;
}

// Runs one statement with the texts bound to its question marks in order, by pointer and length,
// so bytes that are no UTF-8 go in unaltered. A statement that returns a row counts as failure,
// since only SQLITE_DONE is accepted.
bool executeRaw (const juce::File& database, const std::string& sql, std::initializer_list<std::string> texts)
{
    sqlite3* handle = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_open (database.getFullPathName().toRawUTF8(), &handle) == SQLITE_OK
              && sqlite3_prepare_v2 (handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    // SQLite numbers its parameters from 1.
    int index = 1;

    // Once something has failed, ok stops the later binds and the step, so a statement that was
    // never prepared is not used.
    for (const auto& text : texts)
        ok = ok && sqlite3_bind_text (statement, index++, text.data(), (int) text.size(), SQLITE_TRANSIENT) == SQLITE_OK;

    ok = ok && sqlite3_step (statement) == SQLITE_DONE;
    sqlite3_finalize (statement);
    sqlite3_close (handle);
    return ok;
}

// Gives every test its own folder and database, filled by SetUp. The position in paths is the link
// between the data: paths[i] was stored with hashFor (i), and pathTexts() keeps the same order, so
// tests may go from one to the other by index.
class KeywiseBrokenNamesLibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The root is taken as bytes, since the paths are put together as byte strings and turned
        // into path texts only where a call needs one.
        root = bytesOfPathText (pathTextOfFile (folder.folder));

        // Each broken name once as the file's own name (its bad byte last) and once as its folder's.
        for (int length = 0; length < keywiseBrokenNameLengths; ++length)
        {
            const auto music = keywiseBrokenNameFolder (root, length);
            ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (music)));

            for (const auto* name : keywiseBrokenNames)
            {
                // Even positions in paths are files that bear the broken name themselves, odd ones
                // are a plain t.wav inside a folder with that name.
                paths.push_back (music + "/" + name);
                // The suffix keeps the folder apart from the file of the same name, which lies in
                // the same parent folder.
                ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (music + "/" + name + ".d")));
                paths.push_back (music + "/" + name + ".d/t.wav");
            }
        }

        std::vector<KeywiseTrackRecord> records;

        for (size_t i = 0; i < paths.size(); ++i)
        {
            // The file has to exist before its record is made, because recordFor reads the size
            // and the time from the disk.
            ASSERT_TRUE (writeFileAt (paths[i]));
            records.push_back (recordFor (paths[i], hashFor (i)));
        }

        const auto stored = KeywiseLibrary::storeTracks (database, records, {});
        ASSERT_TRUE (stored.succeeded()) << stored.error;
        ASSERT_EQ (stored.count, (int) paths.size());
    }

    // Builds a record from the path's bytes and the state of the file at that path. The hash is
    // given by the caller rather than computed, as the files hold the same four bytes and their
    // real hashes would not tell them apart.
    static KeywiseTrackRecord recordFor (const std::string& bytes, const juce::String& hash)
    {
        KeywiseTrackRecord record;
        record.path = pathTextOfBytes (bytes);
        // New at every call, so a second record for the same file has another id unless the caller
        // clears it.
        record.portableId = makeRandomIdentifier();
        record.fileName = displayFileNameOfPath (record.path);
        record.parentPath = parentOfPath (record.path);
        // The name is cut out after the last slash first, so that the dot of a folder such as
        // "name.d" is not taken for the start of an extension.
        record.extension = juce::String (extensionOf (bytes.substr (bytes.rfind ('/') + 1)));
        const auto status = statusOfPath (record.path);
        record.fileSize = status.size;
        record.modifiedTimeMs = status.modifiedMs / 1000 * 1000; // whole seconds, as a scan stores them
        record.scannedTimeMs = 2000;
        record.status = "ok";
        record.contentHash = hash;
        return record;
    }

    // Reads the Library back through the public query; a limit of 0 asks for the whole list. An
    // error is reported as a test failure, yet whatever tracks came back are still returned, so
    // the caller's own checks run too.
    std::vector<KeywiseTrackRecord> queryAll (int sortColumn = KeywiseLibrary::SortColumn::fileName, int limit = 0) const
    {
        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        query.sortColumn = sortColumn;
        query.limit = limit;
        const auto result = KeywiseLibrary::queryTracks (query);
        EXPECT_TRUE (result.succeeded()) << result.error;
        return result.tracks;
    }

    // Every record's path is UTF-8 and names exactly one of the expected byte paths, each once.
    static void expectEveryPath (const std::vector<KeywiseTrackRecord>& tracks, const std::vector<std::string>& expected)
    {
        // A multiset, because a track listed twice would vanish in a set. The order of the tracks
        // plays no part in the comparison, so any sort can be checked with it.
        std::multiset<std::string> read;

        for (const auto& track : tracks)
        {
            EXPECT_TRUE (isUtf8 (track.path) && isUtf8 (track.parentPath) && isUtf8 (track.fileName)) << displayTextOfPath (track.path);
            // Parents are compared by their bytes: two different bad bytes look the same once
            // shown as replacements.
            EXPECT_EQ (bytesOfPathText (track.parentPath), bytesOfPathText (parentOfPath (track.path)));
            read.insert (bytesOfPathText (track.path));
        }

        EXPECT_EQ (read, std::multiset<std::string> (expected.begin(), expected.end()));
    }

    juce::StringArray pathTexts() const
    {
        juce::StringArray texts;

        for (const auto& bytes : paths)
            texts.add (pathTextOfBytes (bytes));

        return texts;
    }

    KeywiseTestFolder folder { "keywise-broken-names-library" };
    // Initialized from folder, so it must stay declared after it.
    juce::File database { folder.folder.getChildFile ("library.sqlite") };
    std::string root;
    std::vector<std::string> paths;
};
} // namespace

TEST_F (KeywiseBrokenNamesLibraryTest, TheRowsHoldTheBytesAndEveryListingGivesPathTextsInByteOrder)
{
    auto sorted = paths;
    // std::string compares characters as unsigned bytes, so 0xff comes after the ASCII letters
    // here, as in a comparison of raw bytes by SQL.
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (storedColumn (database, "select path from tracks order by path"), sorted);

    // Ordered by path and not by parent_path, so that row i belongs to sorted[i]; the expected
    // parent is what stands before the last slash.
    auto folders = storedColumn (database, "select parent_path from tracks order by path");
    ASSERT_EQ (folders.size(), sorted.size());

    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_EQ (folders[i], sorted[i].substr (0, sorted[i].rfind ('/')));

    expectEveryPath (queryAll(), paths);

    // Sorted in memory (the whole list) and by SQL (a page): both in the stored bytes' order.
    for (const auto limit : { 0, (int) paths.size() })
    {
        // The limit equal to the number of tracks asks for a page, but one that still holds them
        // all, so both runs can be compared with the same list.
        const auto byPath = queryAll (KeywiseLibrary::SortColumn::path, limit);
        ASSERT_EQ (byPath.size(), sorted.size()) << limit;

        for (size_t i = 0; i < sorted.size(); ++i)
            EXPECT_EQ (bytesOfPathText (byPath[i].path), sorted[i]) << limit << " " << i;
    }

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    std::vector<KeywiseTrackRecord> streamed;
    // The streamed listing is a separate way of reading the rows, so its path texts are checked on
    // their own. The batch comes as a non-const reference, which lets the records be moved out
    // instead of copied.
    const auto result = streamTracksReadOnly (
        query, [] (const juce::File&, size_t) { return true; },
        [&streamed] (std::vector<KeywiseTrackRecord>& batch) {
        for (auto& track : batch)
            streamed.push_back (std::move (track));

        return true;
        });

    EXPECT_TRUE (result.succeeded()) << result.error;
    expectEveryPath (streamed, paths);

    // The unchanged-track check and the removal find every track by its path text.
    const auto unchanged = KeywiseLibrary::listUnchangedTracks (database, pathTexts());
    EXPECT_EQ (unchanged.error, juce::String());
    EXPECT_EQ (unchanged.paths.size(), (int) paths.size());

    // Comes last, as it empties the Library that the earlier checks read. The count would fall
    // short if a path text led to other bytes than those in its row.
    EXPECT_EQ (KeywiseLibrary::removeTracks (database, pathTexts(), {}).count, (int) paths.size());
    EXPECT_TRUE (queryAll().empty());
}

TEST_F (KeywiseBrokenNamesLibraryTest, GroupsRatingsAndManualTempoKeepEveryTrack)
{
    KeywiseLibrary::Group group;
    group.id = makeRandomIdentifier();
    group.name = "Crate";
    // The group is saved before tracks are assigned to it by its id.
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { group }).succeeded());

    const auto all = pathTexts();
    EXPECT_EQ (KeywiseLibrary::assignTracksToGroup (database, all, group.id, {}).count, all.size());
    EXPECT_TRUE (KeywiseLibrary::setPersonalRatings (database, all, 4, {}).succeeded());

    std::vector<KeywiseLibrary::BpmOverride> tempi;

    // Tempi are keyed by the content hash, not by the path, so hashFor (i) must match the one
    // given in SetUp. The values run from 100 to 199: index 7 gets 107, index 107 gets 107 again.
    for (size_t i = 0; i < paths.size(); ++i)
        tempi.push_back ({ hashFor (i), 100.0 + (double) (i % 100) });

    ASSERT_TRUE (KeywiseLibrary::setBpmOverrides (database, tempi, {}).succeeded());

    // The join matches on the stored path bytes, so a membership written under another form of a
    // path, its URI for instance, would be missing from the count.
    EXPECT_EQ (storedColumn (database, "select count(*) from track_group_membership m join tracks t on t.path=m.path").front(),
               std::to_string (paths.size()));

    const auto tracks = queryAll();
    expectEveryPath (tracks, paths);

    for (const auto& track : tracks)
    {
        EXPECT_EQ (track.groupId, group.id) << displayTextOfPath (track.path);
        EXPECT_EQ (track.personalRating, 4) << displayTextOfPath (track.path);
        EXPECT_TRUE (track.bpmOverride.has_value()) << displayTextOfPath (track.path);
    }

    // A group filter's listing holds them all too.
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    query.groupFilters.add (group.id);
    expectEveryPath (KeywiseLibrary::queryTracks (query).tracks, paths);
}

// Groups and rates some tracks under their old paths, renames the files, then stores records for
// the new paths with the old content hashes. The rows read afterwards must carry what was set
// before the move, although the new records bring none of it.
TEST_F (KeywiseBrokenNamesLibraryTest, AFileRenamedOnTheDiskIsRelocatedWithItsGroupRatingAndAlias)
{
    KeywiseLibrary::Group group;
    group.id = makeRandomIdentifier();
    group.name = "Moved";
    ASSERT_TRUE (KeywiseLibrary::saveGroups (database, { group }).succeeded());

    // Taken before any move, as the portable ids can be compared later only with a copy of the old
    // rows.
    const auto before = queryAll();
    std::vector<KeywiseTrackRecord> moved;
    std::vector<std::string> expected = paths;

    // One of each name, at alternating folder lengths; the new name is no UTF-8 either.
    for (size_t i = 0; i < paths.size(); i += 5)
    {
        // The step of 5 is odd, so the picks alternate between files that bear a broken name and
        // files in a folder that does: 0 is of the first kind, 5 of the second, 10 of the first
        // again.
        const auto oldPath = pathTextOfBytes (paths[i]);
        const auto newBytes = paths[i] + "\xfe-moved";
        ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { oldPath }, group.id, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (database, { oldPath }, 5, {}).succeeded());
        ASSERT_TRUE (renamePath (oldPath, pathTextOfBytes (newBytes)));
        // Made after the rename, since the file's state is read at the new path. The hash is that
        // of the old record, which marks it as the same content.
        moved.push_back (recordFor (newBytes, hashFor (i)));
        // The random id from recordFor is dropped; otherwise the new record would bring an id of
        // its own and the check for the kept one would mean nothing.
        moved.back().portableId.clear();
        // Replaces the old path in place, so the later comparison fails if the old row stays
        // beside the new one.
        expected[i] = newBytes;
    }

    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, moved, {}).succeeded());

    const auto after = queryAll();
    expectEveryPath (after, expected);

    for (const auto& record : moved)
    {
        const auto found = std::find_if (after.begin(), after.end(), [&] (const KeywiseTrackRecord& t) { return t.path == record.path; });
        ASSERT_NE (found, after.end());
        EXPECT_EQ (found->groupId, group.id);
        EXPECT_EQ (found->personalRating, 5);
        ASSERT_EQ (found->pathAliases.size(), 1);
        EXPECT_TRUE (isUtf8 (found->pathAliases[0]));

        const auto old = bytesOfPathText (found->pathAliases[0]);
        // The alias has to be the old path byte for byte: adding the suffix of the rename must
        // give exactly the new path.
        EXPECT_EQ (old + "\xfe-moved", bytesOfPathText (record.path));

        // The track kept its portable id.
        const auto previous = std::find_if (before.begin(), before.end(),
                                            [&] (const KeywiseTrackRecord& t) { return bytesOfPathText (t.path) == old; });
        ASSERT_NE (previous, before.end());
        EXPECT_EQ (found->portableId, previous->portableId);
    }
}

// Sends one request with the existing paths and one job per new path through the queue, then reads
// them back both by the Library's loader and by plain SQL, so the path texts and the stored bytes
// are checked apart.
TEST_F (KeywiseBrokenNamesLibraryTest, TheScanQueueKeepsEveryRequestAndJobPath)
{
    const auto all = pathTexts();
    const auto request = KeywiseLibrary::addScanRequest (database, all, {});
    ASSERT_EQ (request.error, juce::String());
    ASSERT_EQ (request.requests.size(), (size_t) 1);

    std::vector<KeywiseTrackRecord> discovered;

    for (size_t i = 0; i < paths.size(); ++i)
    {
        // No file is written for these names. The offset of 100000 keeps their hashes apart from
        // those of the tracks stored in SetUp, which start at index 0.
        auto record = recordFor (paths[i] + ".new", hashFor (100000 + i));
        record.status = "Queued";
        discovered.push_back (record);
    }

    const auto queued = KeywiseLibrary::enqueueDiscoveredFiles (database, request.requests.front().id, discovered);
    ASSERT_EQ (queued.error, juce::String());
    ASSERT_EQ (queued.jobs.size(), paths.size());

    const auto loaded = KeywiseLibrary::loadScanQueue (database, "Queued");
    ASSERT_EQ (loaded.error, juce::String());
    ASSERT_EQ (loaded.requests.size(), (size_t) 1);
    ASSERT_EQ (loaded.requests.front().paths.size(), (int) paths.size());

    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ (bytesOfPathText (loaded.requests.front().paths[i]), paths[(size_t) i]);

    // Stored by their bytes, as the rows of the tracks are.
    EXPECT_EQ (storedColumn (database, "select path from scan_request_paths order by path_order"), paths);
    const auto storedJobs = storedColumn (database, "select path from scan_jobs");
    const auto storedKeys = storedColumn (database, "select path_key from scan_jobs");
    // Neither select has an order, so the columns are compared as sets. They are equal because
    // these paths have nothing to normalise, which makes the key the path itself.
    EXPECT_EQ (std::set<std::string> (storedJobs.begin(), storedJobs.end()), std::set<std::string> (storedKeys.begin(), storedKeys.end()));

    // The size is checked before the jobs go into a set, which would hide a path queued twice.
    // With the sizes equal, finding each discovered path below means that none is lost or doubled.
    ASSERT_EQ (loaded.jobs.size(), paths.size());
    std::set<std::string> jobs;

    for (const auto& job : loaded.jobs)
    {
        EXPECT_TRUE (isUtf8 (job.path));
        jobs.insert (bytesOfPathText (job.path));
    }

    for (const auto& record : discovered)
    {
        EXPECT_EQ (jobs.count (bytesOfPathText (record.path)), (size_t) 1);
        EXPECT_NE (std::find (storedJobs.begin(), storedJobs.end(), bytesOfPathText (record.path)), storedJobs.end());
    }

    // Cancelling a job drops its placeholder track, found by its bytes.
    EXPECT_EQ (KeywiseLibrary::cancelScanJob (database, loaded.jobs.front().id).count, 1);
    // The stored tracks plus a placeholder for each queued file, less the cancelled one: 40 paths
    // would give 80 rows and then 79.
    EXPECT_EQ (queryAll().size(), paths.size() * 2 - 1);
}

TEST_F (KeywiseBrokenNamesLibraryTest, ARowAnOlderVersionWroteIsReadAsAPathTextAndOtherColumnsReadWithReplacements)
{
    // An older version stored the path's bytes with its own folder and file name bytes, and let a
    // status or an error text take whatever bytes it was given.
    const auto old = root + "/old\xf0/x\xc3";
    // Written by plain SQL so that the Library's own writing can't change the bytes. The six texts
    // fill path, portable_id, file_name, parent_path, status and error in that order; the other
    // columns are literals in the statement.
    ASSERT_TRUE (executeRaw (database,
                             "insert into tracks (path,portable_id,file_name,parent_path,extension,file_size,modified_time_ms,"
                             "scanned_time_ms,status,error,identity_json) values (?,?,?,?,'',1,1,1,?,?,'{}')",
                             { old, "0123456789abcdef0123456789abcdef", "x\xc3", root + "/old\xf0", "ok\xff", "broken\xc0\xaf" }));

    auto expected = paths;
    expected.push_back (old);
    const auto tracks = queryAll();
    expectEveryPath (tracks, expected);

    const auto found = std::find_if (tracks.begin(), tracks.end(), [&] (const KeywiseTrackRecord& t) { return bytesOfPathText (t.path) == old; });
    ASSERT_NE (found, tracks.end());
    EXPECT_TRUE (isFileUriText (found->path));
    EXPECT_EQ (found->fileName, juce::String::fromUTF8 ("x\xef\xbf\xbd"));
    EXPECT_EQ (found->status, juce::String::fromUTF8 ("ok\xef\xbf\xbd"));
    // The two bytes can't form a character, not even together, and each gets its own replacement.
    EXPECT_EQ (found->error, juce::String::fromUTF8 ("broken\xef\xbf\xbd\xef\xbf\xbd"));

    // A search matches the path as shown.
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    // The text runs across the slash and holds U+FFFD instead of the stored byte 0xf0, so neither
    // the file name alone nor the raw path bytes would match it.
    query.searchText = juce::String::fromUTF8 ("old\xef\xbf\xbd/x");
    const auto searched = KeywiseLibrary::queryTracks (query);
    ASSERT_EQ (searched.tracks.size(), (size_t) 1) << searched.error;
    EXPECT_EQ (bytesOfPathText (searched.tracks.front().path), old);
}

TEST (KeywiseBrokenNamesPathKeys, KeysOfPathTextsAreTheirNormalBytesAndOrderByThem)
{
    std::vector<juce::String> texts;

    // The first three folders are ways to write the same place, the third with a doubled slash
    // once the name is added; "/A" differs by case.
    for (const auto* name : keywiseBrokenNames)
        for (const auto* folder : { "/a", "/a/b/..", "/a/./", "/A" })
            texts.push_back (pathTextOfBytes (std::string (folder) + "/" + name));

    for (const auto& text : texts)
    {
        const auto key = pathKeyFor (text);
        EXPECT_TRUE (isUtf8 (key));
        // The key is compared with the normal form worked out directly on the bytes, so going
        // through a path text must neither lose nor alter any of them.
        EXPECT_EQ (bytesOfPathText (key), normaliseAbsolutePathBytes (bytesOfPathText (text)));
        EXPECT_TRUE (samePathKey (text, pathTextOfBytes (normaliseAbsolutePathBytes (bytesOfPathText (text)))));
    }

    auto sorted = texts;
    std::sort (sorted.begin(), sorted.end(), KeywisePathKeyLess());

    // Looks at the bytes of the texts themselves, not of their keys; equal neighbours are allowed.
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE (bytesOfPathText (sorted[i - 1]), bytesOfPathText (sorted[i]));
}

TEST (KeywiseBrokenNamesTrackJson, AMetadataBackupNamesTheFileByItsUriAndReadsBackToThePathText)
{
    for (const auto* name : keywiseBrokenNames)
    {
        KeywiseTrackRecord track;
        track.portableId = makeRandomIdentifier();
        // The broken name stands in both the folder and the file, so path, parent and file name
        // are each put to the test.
        track.path = pathTextOfBytes (std::string ("/music/") + name + "/t" + name + ".wav");
        track.fileName = displayFileNameOfPath (track.path);
        track.parentPath = parentOfPath (track.path);

        const auto json = writeMetadataTrackJson (track);
        // The shown path has lost the bad bytes to replacements and can't lead back to the file.
        // The URI beside it keeps them, which is why the path read back below can equal the
        // original.
        EXPECT_EQ (json["path"].toString(), displayTextOfPath (track.path));
        EXPECT_EQ (json["parentPath"].toString(), displayTextOfPath (track.parentPath));
        EXPECT_EQ (json["fileUri"].toString(), fileUriForPath (track.path));

        KeywiseTrackRecord read;
        juce::String error;
        ASSERT_TRUE (readMetadataTrackJson (json, 0, read, error)) << error;
        EXPECT_EQ (read.path, track.path);
        EXPECT_EQ (read.parentPath, track.parentPath);
        EXPECT_EQ (read.fileName, track.fileName);
        // The record written had no extension set, so this one has to be derived from the file's
        // name.
        EXPECT_EQ (read.extension, ".wav");
    }
}

TEST (KeywiseBrokenNamesTransfer, ADocumentHoldingBytesThatAreNoUtf8ReadsThemAsReplacements)
{
    KeywiseTestFolder folder { "keywise-broken-names-transfer" };
    const auto file = folder.folder.getChildFile ("backup.json");
    // 0xff can't occur in UTF-8, and 0xc3 announces a second byte but is followed by the closing
    // quote. That quote must not be swallowed with it, or the string would run on and the JSON
    // would not parse.
    const std::string bytes = "{\"name\":\"caf\xff\xc3\",\"n\":1}";
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    juce::var document;
    juce::String error;
    ASSERT_TRUE (readTransferDocument (file, "metadata", document, error, {})) << error;
    EXPECT_EQ (document["name"].toString(), juce::String::fromUTF8 ("caf\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_EQ ((int) document["n"], 1);
}

TEST (KeywiseBrokenNamesCoordinator, ABackupIsWrittenAndReadInAFolderThatIsNoUtf8AndANewFileSoNamedIsRefused)
{
    // Declared first so that it is destroyed last, after the queue and the coordinator that work
    // within it.
    KeywiseScopedDataHome home { "keywise-broken-names-coordinator" };
    const auto folder = bytesOfPathText (pathTextOfFile (home.scratch.folder)) + "/backups\xff\xc3";
    ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (folder)));

    const auto track = pathTextOfBytes (folder + "/t\xf0");
    ASSERT_TRUE (writeFileAt (bytesOfPathText (track)));
    KeywiseTrackRecord record;
    record.path = track;
    record.portableId = makeRandomIdentifier();
    record.fileName = displayFileNameOfPath (track);
    record.parentPath = parentOfPath (track);
    record.status = "ok";
    ASSERT_TRUE (KeywiseLibrary::storeTracks ({}, { record }, {}).succeeded());

    KeywiseScanQueue queue (KeywiseScanQueue::Options {});
    // Holds a pointer to the queue, so it is declared after it and is destroyed before it.
    KeywiseLibraryCoordinator coordinator (&queue);

    // Requests one operation and polls until its result arrives. If the wait runs out, the failure
    // is reported and an empty result returned, so the checks that follow still have something to
    // read.
    const auto run = [&coordinator] (int32_t kind, const std::string& file) {
        KeywiseLibraryCoordinator::OperationRequest request;
        request.kind = kind;
        request.metadataFile = pathTextOfBytes (file);
        EXPECT_TRUE (coordinator.requestOperation (request));
        std::optional<KeywiseLibraryCoordinator::OperationResult> result;
        // The result is assigned within the condition, so the one kept is from the very call that
        // delivered it and no second call is needed.
        EXPECT_TRUE (keywiseWaitUntil ([&] { return (result = coordinator.takeCompletedOperation()).has_value(); }));
        return result.value_or (KeywiseLibraryCoordinator::OperationResult());
    };

    using Kind = KeywiseLibraryCoordinator::OperationKind;
    EXPECT_EQ (run (Kind::exportMetadata, folder + "/backup.json").error, juce::String());
    EXPECT_TRUE (statusOfPath (pathTextOfBytes (folder + "/backup.json")).isRegularFile);

    // Reads the backup just written, so the export has to come first; the count of 1 is the single
    // track stored above.
    const auto restored = run (Kind::importMetadata, folder + "/backup.json");
    EXPECT_EQ (restored.error, juce::String());
    EXPECT_EQ (restored.count, 1);

    // The folder is the one that just took a backup, so the refusal comes from the new file's own
    // name.
    const auto refused = run (Kind::exportMetadata, folder + "/backup\xfe.json");
    EXPECT_TRUE (refused.error.contains ("not valid UTF-8")) << refused.error;
    EXPECT_FALSE (statusOfPath (pathTextOfBytes (folder + "/backup\xfe.json")).exists());
}
