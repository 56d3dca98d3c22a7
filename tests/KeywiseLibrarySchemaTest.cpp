/*
 * Checks what a Library transaction does with the SQLite file it is given: create it, upgrade it,
 * accept it or refuse it. Most tests send a file through openAndCommit, which commits no rows of
 * its own, and then look at the result through a separate raw connection. makeLibrary builds a
 * current file first and changes it with plain SQL, so that the next openAndCommit meets an older
 * or incomplete schema. An empty error text means success, and a refusal is compared word for
 * word.
 */
#include "KeywiseLibrary.h"
#include "KeywiseLibraryBatch.h"
#include "PluginSQLiteDatabase.h"

#include "KeywiseAsNobody.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Expected when the version number is current but a table is gone. It is compared as a whole, so
// new wording has to be entered here too.
const char* const restoreMessage = "The Keywise DJ library database is incomplete or incompatible; restore a Library "
                                   "Metadata backup or delete the existing Keywise DJ database and analyze the "
                                   "library again.";
// Expected for a file that already holds tables while its user_version is still 0, SQLite's
// default and also the number of a new, empty file.
const char* const foreignFileMessage = "The file is an SQLite database but not a Keywise DJ library; it was left as it is";

// Opens the file the way every Library write does and commits nothing but the schema.
juce::String openAndCommit (const juce::File& file)
{
    // Declared before the transaction that works on it, so that it is destroyed after it and a
    // rollback still finds an open connection.
    PluginSQLiteDatabase database;
    juce::String error;
    KeywiseLibrary::Transaction transaction (database, file, error);

    // A refused opening leaves the transaction inactive with the reason in error. Skipping the
    // commit then keeps that first reason for the caller.
    if (transaction.isActive())
        transaction.commit (error);

    return error;
}

// A current Library whose tables are then changed by hand, as an older or damaged file would be.
juce::File makeLibrary (const KeywiseTestFolder& folder, const char* name, const juce::String& changes)
{
    const juce::File file (folder.path (name));
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion may only stand in a function
    // that returns void.
    EXPECT_EQ (openAndCommit (file), "");

    // Opened after the connection inside openAndCommit has gone out of scope. The changes pass by
    // the Library code, so nothing refuses them here.
    KeywiseLibraryTestDatabase raw (file);
    EXPECT_TRUE (raw.execute (changes)) << raw.lastError;
    return file;
}

// The ratings row is filled by position: reference_key, reference, rating 4 and updated_time_ms
// 40. The rating must lie between 1 and 5 or the table's check rejects the row.
const char* const oneTrackRow =
    "insert into tracks (path,portable_id,file_name,parent_path,extension,file_size,modified_time_ms,scanned_time_ms,"
    "status,identity_json) values ('/m/a.wav','id1','a.wav','/m','.wav',10,20,30,'ok','{}');"
    "insert into track_ratings values ('/m/a.wav','/m/a.wav',4,40);";
} // namespace

TEST (KeywiseLibrarySchemaTest, AFirstWriteCreatesTheFolderAndTheWholeSchemaInWalMode)
{
    KeywiseTestFolder folder;
    // Neither "missing" nor "deeper" exists yet. SQLite creates files but no folders, so the
    // transaction has to make both before it opens the file.
    const auto file = folder.folder.getChildFile ("missing/deeper/keywise-dj.sqlite");

    ASSERT_EQ (openAndCommit (file), "");

    KeywiseLibraryTestDatabase raw (file);
    EXPECT_EQ (raw.value ("pragma user_version"), "2");
    EXPECT_EQ (raw.value ("pragma journal_mode"), "wal");
    // SQLite keeps its own objects under names beginning with sqlite_, among them the automatic
    // index behind a text primary key. Leaving them out makes 16 and 15 the counts of the schema's
    // own tables and indexes. A new table changes the number here and in the two-thread test.
    EXPECT_EQ (raw.value ("select count(*) from sqlite_master where type='table' and name not like 'sqlite_%'"), "16");
    EXPECT_EQ (raw.value ("select count(*) from sqlite_master where type='index' and name not like 'sqlite_%'"), "15");
    // SQLite stores the text of a create statement almost as it was written, so a change of
    // spacing alone already fails this comparison.
    EXPECT_EQ (raw.value ("select sql from sqlite_master where name='track_ratings'"),
               "CREATE TABLE track_ratings (reference_key text primary key not null,reference text not null,"
               "rating integer not null,updated_time_ms integer not null,check(rating>=1 and rating<=5))");

    // Every later call finds the file current and leaves it so.
    EXPECT_EQ (openAndCommit (file), "");
    EXPECT_EQ (raw.value ("pragma user_version"), "2");
}

TEST (KeywiseLibrarySchemaTest, AVersionOneFileGainsTheCorrectionTableWithItsRowsUnchanged)
{
    KeywiseTestFolder folder;
    // Takes a current file back to version 1. The index is dropped before its table because
    // dropping the table would remove the index with it, and the drop index statement would then
    // fail.
    const auto file = makeLibrary (folder, "v1.sqlite",
                                   juce::String (oneTrackRow)
                                       + "drop index track_bpm_overrides_bpm_index; drop table track_bpm_overrides;"
                                         "pragma user_version = 1;");

    KeywiseLibraryTestDatabase raw (file);
    // Whole rows with every column, so a value the upgrade changes shows up as well as a row it
    // loses.
    const auto tracksBefore = raw.rows ("select * from tracks");
    const auto ratingsBefore = raw.rows ("select * from track_ratings");

    ASSERT_EQ (openAndCommit (file), "");

    EXPECT_EQ (raw.value ("pragma user_version"), "2");
    // One table and one index make 2; an upgrade that forgot the index would give 1.
    EXPECT_EQ (raw.value ("select count(*) from sqlite_master where name in ('track_bpm_overrides','track_bpm_overrides_bpm_index')"), "2");
    EXPECT_EQ (raw.rows ("select * from tracks"), tracksBefore);
    EXPECT_EQ (raw.rows ("select * from track_ratings"), ratingsBefore);
}

TEST (KeywiseLibrarySchemaTest, FilesOfAnotherSchemaOrLayoutAreRefusedAndLeftByteForByte)
{
    struct Case
    {
        const char* name;
        const char* setUp; // run on a plain SQLite file, outside the Library code
        const char* error;
    };

    // The first two files carry a version number above and below the current one. The others leave
    // user_version at 0, so what the file contains has to decide.
    const Case cases[] {
        { "version 3", "create table t (v integer); pragma user_version = 3;", "Keywise DJ library schema 3 is incompatible with schema 2" },
        { "version -1", "create table t (v integer); pragma user_version = -1;", "Keywise DJ library schema -1 is incompatible with schema 2" },
        // Only an empty file becomes a Library: another program's tables, whatever their names, are
        // refused in the words the listing tool uses.
        { "foreign tracks table", "create table tracks (path text primary key, title text);", foreignFileMessage },
        { "tracks without portable ids", "create table tracks (path text primary key, bpm real, content_hash text);", foreignFileMessage },
        { "another program's table and row", "create table notes (id integer primary key, text text); insert into notes (text) values ('kept');", foreignFileMessage },
        { "a foreign index alone", "create table t (v integer); create index t_v on t (v);", foreignFileMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeywiseTestFolder folder;
        const juce::File file (folder.path ("other.sqlite"));

        {
            // The inner block closes this connection before the bytes are read, so the comparison
            // starts from a file nobody has open.
            KeywiseLibraryTestDatabase raw (file);
            ASSERT_TRUE (raw.execute (c.setUp)) << raw.lastError;
        }

        // Comparing bytes catches more than comparing rows: SQLite records WAL mode in the file's
        // header, so a refusal that came after the switch to WAL would show here.
        const auto before = readFileBytes (file);

        // Refused the same way every time: nothing of the first attempt stays behind.
        EXPECT_EQ (openAndCommit (file), c.error);
        EXPECT_EQ (openAndCommit (file), c.error);
        EXPECT_TRUE (readFileBytes (file) == before);

        // WAL mode works with -wal and -shm, the rollback modes with -journal. One left behind
        // would mean that the refused attempt had got as far as changing the file.
        for (const char* side : { "-wal", "-shm", "-journal" })
            EXPECT_FALSE (juce::File (file.getFullPathName() + side).exists()) << side;
    }
}

namespace
{
// Which of the Library's side files are there, as "-wal -shm"; empty for none.
std::string sideFilesOf (const juce::File& file)
{
    std::string found;

    for (const char* suffix : { "-wal", "-shm", "-journal" })
        if (juce::File (file.getFullPathName() + suffix).exists())
            found += (found.empty() ? "" : " ") + std::string (suffix);

    return found;
}
} // namespace

TEST (KeywiseLibrarySchemaTest, ALibraryThisUserCannotWriteIsFoundBeforeItIsReadAndLeavesNoSideFiles)
{
    KeywiseNobodyFolder folder;
    const juce::File shut (folder.path ("shut.sqlite")), kept (folder.path ("kept.sqlite")), foreignSide (folder.path ("foreign.sqlite"));

    // A side file of another user's, left unwritable beside a Library that nobody may write.
    ASSERT_EQ (openAndCommit (foreignSide), "");
    // The order counts: the Library is made first, then the folder is given away, and only then is
    // the -wal file created, so that giving the folder away cannot change that file's owner.
    ASSERT_TRUE (giveToNobody (folder.folder));
    ASSERT_TRUE (juce::File (foreignSide.getFullPathName() + "-wal").create());
    ASSERT_EQ (::chmod ((foreignSide.getFullPathName() + "-wal").toRawUTF8(), 0444), 0);

    // Permission bits do not hold back a privileged account, so these steps go through
    // runAsNobody. Each call of line adds one line to the result, which is compared as a whole, so
    // a step added or moved here needs the same change in the expected text.
    const auto found = runAsNobody ([&] {
        std::string out;
        const auto line = [&out] (const juce::String& text) { out += text.toStdString() + "\n"; };

        // A Library (WAL, as every one the program makes) whose file this user cannot write.
        line (openAndCommit (shut));
        ::chmod (shut.getFullPathName().toRawUTF8(), 0444);
        const auto before = readFileBytes (shut);
        line (openAndCommit (shut));
        // Asks without opening a transaction and must give the same sentence as the refused write
        // before it.
        line (KeywiseLibrary::checkWritable (shut).error);
        line (sideFilesOf (shut));

        {
            // Reading it, as the listing tool does, leaves nothing beside it either.
            PluginSQLiteDatabase reader;
            juce::String error;
            // A successful opening adds the fixed word "read", a failed one its error, so the two
            // cannot be confused in the result.
            line (openExistingConnectionForReading (reader, shut, error) ? "read" : error);
        }

        line (sideFilesOf (shut));
        line (readFileBytes (shut) == before ? "unchanged" : "changed");

        // A writable Library with the side files an earlier run left unwritable beside it.
        line (openAndCommit (kept));

        for (const char* suffix : { "-wal", "-shm" })
        {
            const juce::File side (kept.getFullPathName() + suffix);
            // suffix[1] is the letter after the hyphen: 's' for -shm, which gets 32768 zero bytes,
            // and 'w' for -wal, which stays empty.
            side.replaceWithData (juce::HeapBlock<char> (32768, true).get(), suffix[1] == 's' ? 32768 : 0);
            ::chmod (side.getFullPathName().toRawUTF8(), 0444);
        }

        // Must succeed although both side files are read-only, since the user who opens the
        // Library made them too. The empty line from sideFilesOf shows that they are gone
        // afterwards.
        line (openAndCommit (kept));
        line (sideFilesOf (kept));
        // Here the file in the way belongs to another user, and the error names that -wal file and
        // not the Library itself.
        line (openAndCommit (foreignSide));
        return out;
    });

    // Eleven lines, one for each call of line. An empty one means success for an opening and no
    // side files for a listing; the three in a row are the creation of kept, its second opening
    // and its side files.
    EXPECT_EQ (found, "\n"
                      "The Library "
                          + shut.getFullPathName().toStdString() + " cannot be written by this user; give this user write access to it.\n"
                                                                   "The Library "
                          + shut.getFullPathName().toStdString() + " cannot be written by this user; give this user write access to it.\n"
                                                                   "\n"
                                                                   "read\n"
                                                                   "\n"
                                                                   "unchanged\n"
                                                                   "\n"
                                                                   "\n"
                                                                   "\n"
                                                                   "The Library's file "
                          + foreignSide.getFullPathName().toStdString() + "-wal cannot be written by this user, which keeps "
                                                                          "every change out of the Library; give this user write access to it.\n");
}

TEST (KeywiseLibrarySchemaTest, AVersionTwoFileMissingATableIsRefusedAndNotRepaired)
{
    KeywiseTestFolder folder;
    const auto file = makeLibrary (folder, "incomplete.sqlite",
                                   "drop index track_path_aliases_portable_id_index; drop table track_path_aliases;");

    // user_version is still 2, so the number alone would let the file pass; the refusal has to
    // come from looking at the tables.
    EXPECT_EQ (openAndCommit (file), restoreMessage);

    KeywiseLibraryTestDatabase raw (file);
    // A new, empty table in the old one's place would make the file look complete while its rows
    // are lost.
    EXPECT_EQ (raw.value ("select count(*) from sqlite_master where name='track_path_aliases'"), "0");
}

TEST (KeywiseLibrarySchemaTest, AStoredFileInAnotherJournalModeIsSwitchedToWal)
{
    KeywiseTestFolder folder;
    // SQLite stores the change between WAL and the rollback modes in the file, so the next
    // connection starts without WAL until something switches it back.
    const auto file = makeLibrary (folder, "delete-mode.sqlite", "pragma journal_mode = delete;");

    ASSERT_EQ (openAndCommit (file), "");

    KeywiseLibraryTestDatabase raw (file);
    EXPECT_EQ (raw.value ("pragma journal_mode"), "wal");
}

TEST (KeywiseLibrarySchemaTest, TwoThreadsCreatingOneNewFileBothSucceed)
{
    // The race (both switching the new file to WAL at once) is lost only now and then: try often.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        // A new folder for each attempt, so that both threads start without a file. A second run
        // on the same one would find it finished and test no race.
        KeywiseTestFolder folder;
        const juce::File file (folder.path ("shared.sqlite"));
        // One string for each thread, read only after both joins, so no lock is needed.
        juce::String first, second;

        std::thread a ([&] { first = openAndCommit (file); });
        std::thread b ([&] { second = openAndCommit (file); });
        a.join();
        b.join();

        EXPECT_EQ (first, "");
        EXPECT_EQ (second, "");

        KeywiseLibraryTestDatabase raw (file);
        EXPECT_EQ (raw.value ("pragma user_version"), "2");
        EXPECT_EQ (raw.value ("select count(*) from sqlite_master where type='table' and name not like 'sqlite_%'"), "16");
    }
}

TEST (KeywiseLibrarySchemaTest, TheTransactionGuardCommitsOnceAndRollsBackWhenLeftActive)
{
    KeywiseTestFolder folder;
    const juce::File file (folder.path ("guard.sqlite"));
    PluginSQLiteDatabase database;
    juce::String error;

    {
        // This form takes the file and opens the connection; the block after it uses the form
        // without a file, on the connection that is open by then.
        KeywiseLibrary::Transaction transaction (database, file, error);
        ASSERT_TRUE (transaction.isActive()) << error;
        ASSERT_TRUE (database.execute ("insert into library_groups values ('g1','One',0)", error)) << error;
        EXPECT_TRUE (transaction.commit (error));
        // The second commit returns false but leaves error empty, so the return value is the one
        // sign that nothing was committed.
        EXPECT_FALSE (transaction.commit (error));
        EXPECT_EQ (error, "");
    }

    {
        KeywiseLibrary::Transaction transaction (database, error);
        ASSERT_TRUE (transaction.isActive()) << error;
        // No commit follows. The closing brace destroys the active transaction, and that has to
        // undo this insert.
        ASSERT_TRUE (database.execute ("insert into library_groups values ('g2','Two',1)", error)) << error;
    }

    KeywiseLibraryTestDatabase raw (file);
    // Another connection sees only what was committed, so g1 is there and g2 is not.
    EXPECT_EQ (raw.rows ("select id from library_groups"), juce::StringArray ("g1"));
}
