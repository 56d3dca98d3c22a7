// The "--keywise-library" tool, run as the application a script would start, over a Library built
// in process; and its sort words and track objects.

#include "KeywiseLibraryCommand.h"
#include "KeywiseTest.h"
#include "KeywiseTrackQuery.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
// Sixty-four hex digits, the length of a SHA-256 digest. makeLibrary gives it to a.wav as its
// content hash and uses it again in the override row, and that shared value is what ties the
// manual BPM to the track.
const juce::String correctedHash = juce::String::repeatedString ("ab", 32);

// Gives each test a fresh folder with a Library path "D" in it and runs the real tool as a child
// process there, so a relative "--keywise-library-db=D" means the same file as the database
// member. Tests that list tracks call makeLibrary first. listedNames goes through runApp and the
// JSON report, while dump reads the tables directly, so the tool's output and its effect on the
// file are checked apart.
class KeywiseLibraryCommandTest : public testing::Test
{
protected:
    // Three tracks whose file-name, path and BPM orders all differ; one with a manual 128 over 127.5.
    void makeLibrary()
    {
        // By name the order is a, b, C; by path it is b (a-folder), C (m-folder), a (z-folder); by
        // BPM it is C, b, a. The capital C would come first in a plain byte order, so the name
        // order also shows that case is ignored.
        auto a = KeywiseTest::makeAnalyzedTestTrack ("/music/z-folder/a.wav", 127.5);
        a.contentHash = correctedHash;
        auto b = KeywiseTest::makeAnalyzedTestTrack ("/music/a-folder/b.wav", 90.0);
        auto c = KeywiseTest::makeAnalyzedTestTrack ("/music/m-folder/C.wav", 0.0);
        ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { a, b, c }, {}).succeeded());

        // The override goes in by plain SQL after storeTracks, which has made the tables by then.
        // It is keyed by content hash, not by path.
        KeywiseLibraryTestDatabase raw (database);
        ASSERT_TRUE (raw.execute ("insert into track_bpm_overrides values ('" + correctedHash + "',128.0,1)")) << raw.lastError;
    }

    KeywiseChildProcess::Result runApp (juce::StringArray arguments)
    {
        arguments.insert (0, "--keywise-library");
        return runApplicationTool (folder.folder, arguments);
    }

    // The listed file names in order, from a run that must succeed.
    KeywiseTestRows listedNames (const juce::StringArray& arguments)
    {
        // The checks here are EXPECT, not ASSERT, because a fatal assertion returns without a
        // value and this function must return its rows.
        const auto run = runApp (arguments);
        EXPECT_TRUE (run.exited && run.exitCode == 0) << run.describe();
        juce::var report;
        EXPECT_TRUE (juce::JSON::parse (run.out, report).wasOk()) << run.out;
        // trackCount counts the tracks in this report, not those in the Library: with a limit of 1
        // over three stored tracks it is 1.
        EXPECT_EQ ((int) report["trackCount"], report["tracks"].size());
        KeywiseTestRows names;

        // getArray gives null when "tracks" is no array, so a broken report yields an empty list,
        // and the caller's comparison fails instead of crashing.
        if (const auto* tracks = report["tracks"].getArray())
            for (const auto& track : *tracks)
                names.push_back (track["fileName"].toString().toStdString());

        return names;
    }

    juce::String dump()
    {
        // Ordering by path makes the text comparable between two calls. It covers the tracks and
        // their key profiles, not the overrides.
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows ("select * from tracks order by path").joinIntoString ("\n")
               + raw.rows ("select * from track_key_profiles order by path").joinIntoString ("\n");
    }

    // Must be declared before database, whose initialiser asks this folder for its path.
    KeywiseTestFolder folder { "keywise-library-command" };
    juce::File database { folder.path ("D") };
};
} // namespace

TEST_F (KeywiseLibraryCommandTest, ListsInTheChosenOrderWithoutChangingTheLibrary)
{
    makeLibrary();
    // Taken after the Library is filled and compared after the last listing, so a write by any run
    // in between would show.
    const auto before = dump();
    const KeywiseTestRows byPath { "b.wav", "C.wav", "a.wav" };

    EXPECT_EQ (listedNames ({ "--keywise-library-db=D" }), (KeywiseTestRows { "a.wav", "b.wav", "C.wav" }));
    // The spaces around the word and its capital letter make no difference to the sort chosen.
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort= Path " }), byPath);
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=folder" }), byPath);
    // "size" is no sort word, so the listing falls back to the file-name order instead of failing.
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=size" }), (KeywiseTestRows { "a.wav", "b.wav", "C.wav" }));
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=folder", "--keywise-library-desc" }),
               (KeywiseTestRows { "a.wav", "C.wav", "b.wav" }));
    // A limit that is not a number must not be read as zero tracks: all three are listed.
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-limit=abc" }).size(), 3u);
    // The offset applies to the sorted list: of a, b, C it skips a.wav, and the limit then keeps
    // b.wav alone.
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-limit=1", "--keywise-library-offset=1" }),
               (KeywiseTestRows { "b.wav" }));
    EXPECT_EQ (dump(), before);
}

TEST_F (KeywiseLibraryCommandTest, AManualBpmIsTheBpmAndTheDetectedOneComesLast)
{
    makeLibrary();
    // The full path is given because the report repeats it, and the search words match only the
    // track whose path ends in a.wav.
    const auto run = runApp ({ "--keywise-library-db=" + database.getFullPathName(), "--keywise-library-search=a.wav" });

    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    // The raw text is compared, not parsed JSON, since parsing would hide the order of the
    // properties and the way 128.0 is written.
    EXPECT_TRUE (run.out.contains ("\"bpm\": 128.0"));
    EXPECT_TRUE (run.out.endsWith ("\"detectedBpm\": 127.5}]}\n")) << run.out;
    EXPECT_TRUE (run.out.startsWith ("{\"database\": \"" + database.getFullPathName() + "\", \"trackCount\": 1, \"error\": \"\""));
}

TEST_F (KeywiseLibraryCommandTest, TheSearchFindsTheSameWithOrWithoutABpmClause)
{
    makeLibrary();
    // The first search shows that case is ignored and a backslash matches a slash. "_" and "%" are
    // wildcards in SQL LIKE, where they would match every path here; finding nothing shows they
    // are taken literally. Each clause alone would match a track, such as 128 for a.wav, so an
    // empty result comes from the words.
    const std::tuple<const char*, const char*, KeywiseTestRows> cases[] {
        { "MUSIC\\A-FOLDER", "bpm:90", { "b.wav" } },
        { "_", "bpm:>=90", {} },
        { "%.wav", "bpm:128", {} },
    };

    for (const auto& [words, clause, expected] : cases)
    {
        // Each pair is searched twice, first the words alone and then with the clause, and both
        // must give the same list.
        for (const auto& search : { juce::String (words), juce::String (words) + " " + clause })
        {
            SCOPED_TRACE (search);
            EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-search=" + search }), expected);
        }
    }
}

TEST_F (KeywiseLibraryCommandTest, TheReportWrittenAsItIsReadHasTheBytesOfTheWholeReport)
{
    // More tracks than the tool reads at a time, names and BPMs repeating so that sorts tie.
    std::vector<KeywiseTrackRecord> records;

    for (int i = 0; i < 1100; ++i)
    {
        // Every fourth track is named same.wav and every third has no tempo. The others repeat
        // their BPM every 40 tracks: 1 and 41 both get 101.0. Ties like these would show any
        // difference in row order between reading in parts and reading at once.
        auto record = KeywiseTest::makeAnalyzedTestTrack ("/music/" + juce::String (i % 7) + "/" + (i % 4 == 0 ? "same.wav" : juce::String (i) + ".wav"),
                                                          i % 3 == 0 ? 0.0 : 100.0 + i % 40);
        // The number plus one in hex, padded to 64 digits, gives each record its own hash: record
        // 255 ends in 100, and record 0 ends in 1.
        record.contentHash = juce::String::toHexString ((juce::int64) i + 1).paddedLeft ('0', 64);
        records.push_back (record);
    }

    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, records, {}).succeeded());

    // The three cases cover a sort full of ties, words combined with a BPM clause, and a page that
    // starts well inside the filtered list.
    const juce::StringArray cases[] {
        { "--keywise-library-sort=bpm" },
        { "--keywise-library-search=same bpm:>110" },
        { "--keywise-library-search=bpm:>110", "--keywise-library-limit=7", "--keywise-library-offset=300" },
    };

    for (const auto& options : cases)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        auto arguments = options;
        arguments.insert (0, "--keywise-library-db=" + database.getFullPathName());
        const auto run = runApp (arguments);
        ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();

        // Added only now, because runApp adds the switch itself; from here the in-process parser
        // sees the same command line as the child did.
        arguments.insert (0, "--keywise-library");
        // The reference report: the same options queried in this process and held in memory as one
        // result. The database path has to be absolute, since this process does not run in the
        // test folder.
        const auto whole = queryTracksReadOnly (parseLibraryOptions (juce::ArgumentList ("app", arguments)));
        ASSERT_TRUE (whole.succeeded()) << whole.error;
        // Two empty reports would also be equal, so each case has to find something.
        ASSERT_GT (whole.tracks.size(), 0u);
        // Compared with == inside EXPECT_TRUE so that a failure prints 300 characters and not two
        // reports of hundreds of tracks.
        EXPECT_TRUE (run.out == libraryResultToJson (whole)) << run.out.substring (0, 300);
    }
}

TEST_F (KeywiseLibraryCommandTest, AMissingLibraryIsEmptyAndStaysMissing)
{
    const auto run = runApp ({ "--keywise-library-db=missing/D" });

    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    // The relative path comes back as a full one, resolved against the folder the tool ran in.
    EXPECT_EQ (run.out, "{\"database\": \"" + folder.path ("missing/D") + "\", \"trackCount\": 0, \"error\": \"\", \"tracks\": []}\n");
    EXPECT_FALSE (folder.folder.getChildFile ("missing").exists());
}

TEST_F (KeywiseLibraryCommandTest, FailuresAreSaidInTheReportAndOnStandardError)
{
    {
        // The inner block closes this connection before the tool opens the file. Setting the
        // version writes a database that has no tables, only a schema number above the supported
        // 2.
        KeywiseLibraryTestDatabase raw (database);
        ASSERT_TRUE (raw.execute ("pragma user_version = 3"));
    }

    struct Case
    {
        juce::String argument;
        juce::String error;
    };

    // An empty path and one of spaces only are both refused as no path, without falling back to
    // the default Library.
    for (const auto& c : { Case { "--keywise-library-db=D", "Keywise DJ library schema 3 is incompatible with schema 2" },
                           Case { "--keywise-library-db=", "No keywise library database path was provided." },
                           Case { "--keywise-library-db=   ", "No keywise library database path was provided." } })
    {
        const auto run = runApp ({ c.argument });
        ASSERT_TRUE (run.exited) << run.describe();
        EXPECT_EQ (run.exitCode, 1) << c.argument;
        EXPECT_EQ (run.err, c.error + "\n") << c.argument;
        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (run.out, report).wasOk()) << run.out;
        EXPECT_EQ (report["error"].toString(), c.error);
        EXPECT_EQ ((int) report["trackCount"], 0);
    }

    // A plain file named "blocked" makes the folder for blocked/out.json impossible. The missing
    // Library is no error in itself, so the exit code 1 comes from the output alone.
    folder.folder.getChildFile ("blocked").replaceWithText ("a file where the folder would go");
    const auto refused = runApp ({ "--keywise-library-db=missing", "--keywise-library-output=blocked/out.json" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.err, "Failed to write keywise library output: " + folder.path ("blocked/out.json") + "\n");
}

namespace
{
// The file's bytes, the side files beside it, and every row SQLite reads in it, schema and version
// included: looked at from outside the Library code, as an unchanging file, which leaves no side
// files behind.
std::string fingerprintOf (const juce::File& file)
{
    std::string text = juce::SHA256 (file).toHexString().toStdString();

    for (const char* side : { "-wal", "-shm", "-journal" })
        if (juce::File (file.getFullPathName() + side).exists())
            text.append (" ").append (side);

    // immutable=1 makes SQLite skip locking and ignore any write-ahead log. It works only as a URI
    // parameter, hence SQLITE_OPEN_URI below.
    const auto uri = "file:" + file.getFullPathName() + "?immutable=1";
    sqlite3* handle = nullptr;

    if (sqlite3_open_v2 (uri.toRawUTF8(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
    {
        auto append = [&] (const std::string& sql) {
            // Stays null when the SQL cannot be prepared, as with a file that is no database. The
            // loop is then skipped and finalizing null does nothing, so such a file is still
            // fingerprinted by its hash and side files.
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2 (handle, sql.c_str(), -1, &statement, nullptr);

            while (statement != nullptr && sqlite3_step (statement) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count (statement); ++i)
                    if (const auto* value = sqlite3_column_text (statement, i))
                        text.append ("|").append (reinterpret_cast<const char*> (value));

            sqlite3_finalize (statement);
            text += "\n";
        };

        append ("pragma user_version");
        append ("pragma journal_mode");
        std::vector<std::string> tables;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2 (handle, "select name,sql from sqlite_master order by name", -1, &statement, nullptr);

        while (statement != nullptr && sqlite3_step (statement) == SQLITE_ROW)
        {
            text.append (reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)));

            // Every schema name goes into the text, but only tables are read for rows. SQLite's
            // automatic indexes have a null sql, and rfind at position 0 tests whether the
            // statement starts with CREATE TABLE.
            if (const auto* sql = sqlite3_column_text (statement, 1); sql != nullptr && std::string (reinterpret_cast<const char*> (sql)).rfind ("CREATE TABLE", 0) == 0)
                tables.push_back (reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)));
        }

        sqlite3_finalize (statement);

        for (const auto& table : tables)
            append ("select * from \"" + table + "\"");
    }

    sqlite3_close (handle);
    return text;
}

struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

// The tool run by a user who may read the Library's folder but not write it. Root writes
// everywhere, so as root the tool runs in a child shut into the test folder as an unprivileged user.
ToolRun runInReadOnlyFolder (const juce::File& root, const juce::String& relativeDatabase)
{
    // Only the folder that holds the database is locked. The two output files lie in the root
    // above it.
    const auto locked = root.getChildFile (relativeDatabase).getParentDirectory();
    const auto outFile = root.getChildFile ("reader.out"), errFile = root.getChildFile ("reader.err");
    // Both files are opened before the fork, so the child writes through inherited descriptors and
    // needs no right to create files once it has given up root.
    const int out = ::open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0555);
    const bool asRoot = ::geteuid() == 0;
    const auto child = ::fork();

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::dup2 (out, 1);
        ::dup2 (err, 2);
        auto database = root.getChildFile (relativeDatabase).getFullPathName();

        if (asRoot)
        {
            // The order matters: chroot needs root, chdir moves the working directory inside the
            // new root, and the group has to change before the user, because an unprivileged user
            // can no longer change it. Exit code 99 keeps a failed setup apart from the tool's own
            // 0 and 1.
            if (::chroot (root.getFullPathName().toRawUTF8()) != 0 || ::chdir ("/") != 0 || ::setgid (65534) != 0
                || ::setuid (65534) != 0)
                ::_exit (99);

            // Inside the new root the test folder is "/", so "locked/L" becomes "/locked/L".
            database = "/" + relativeDatabase;
        }

        const juce::StringArray arguments { juce::String ("--keywise-library"), "--keywise-library-db=" + database };
        // Called directly in the forked process, since the application's program file cannot be
        // reached from inside the test folder.
        const auto code = runLibraryCommand (juce::ArgumentList ("app", arguments));
        // _exit does not flush stdio buffers, so without these two calls the report could be lost.
        std::fflush (stdout);
        std::fflush (stderr);
        ::_exit (code);
    }

    int status = -1;
    ::waitpid (child, &status, 0);
    ::close (out);
    ::close (err);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    // Read after the child has ended, so both texts are complete. A child killed by a signal gives
    // -1, which matches no expected code.
    return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, outFile.loadFileAsString(), errFile.loadFileAsString() };
}
} // namespace

TEST_F (KeywiseLibraryCommandTest, OnlyReadsWhateverTheFileHoldsAndSaysWhatItFound)
{
    // A current Library whose folder the reader cannot write: a WAL file's reader can make no
    // index beside it, and is not to fail for that.
    const juce::String lockedPath ("locked/L");
    ASSERT_TRUE (folder.folder.getChildFile ("locked").createDirectory());
    const auto a = KeywiseTest::makeAnalyzedTestTrack ("/music/a.wav", 120.0);
    const auto b = KeywiseTest::makeAnalyzedTestTrack ("/music/b.wav", 121.0);
    ASSERT_TRUE (KeywiseLibrary::storeTracks (folder.folder.getChildFile (lockedPath), { a, b }, {}).succeeded());

    ASSERT_TRUE (juce::File (folder.path ("empty")).create().wasOk());
    {
        // A valid SQLite database with a table of its own, to tell "not a Library" apart from "not
        // a database".
        KeywiseLibraryTestDatabase raw (juce::File (folder.path ("foreign")));
        ASSERT_TRUE (raw.execute ("create table notes (id integer primary key, text text); insert into notes values (1,'x');"));
    }
    ASSERT_TRUE (KeywiseLibrary::storeTracks (juce::File (folder.path ("v1")), { a }, {}).succeeded());
    {
        KeywiseLibraryTestDatabase raw (juce::File (folder.path ("v1")));
        // Turns a current Library into one of schema 1 by removing the override table and its
        // index and lowering the version. Leaving WAL mode puts everything into the one file.
        ASSERT_TRUE (raw.execute ("drop index track_bpm_overrides_bpm_index; drop table track_bpm_overrides; pragma user_version = 1; pragma journal_mode = delete;"));
    }

    struct Case
    {
        juce::String database;
        int exitCode;
        juce::String error;
        int trackCount;
    };

    const Case cases[] {
        { "empty", 1, "The file is empty: it holds no Keywise DJ library, and reading it does not create one", 0 },
        { "foreign", 1, "The file is an SQLite database but not a Keywise DJ library; it was left as it is", 0 },
        { "v1", 1, "Keywise DJ library schema 1 needs an upgrade to schema 2, which reading it does not make; open the "
                   "Library in Keywise DJ once to upgrade it",
          0 },
        { lockedPath, 0, "", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.database);
        const auto file = folder.folder.getChildFile (c.database);
        // The fingerprint is taken before the run and compared after it, so a created side file, a
        // changed journal mode or a silent upgrade fails the case even when the report is right.
        const auto before = fingerprintOf (file);

        ToolRun run;

        // Only the locked case needs the forked reader; the others run the application itself with
        // a path relative to the test folder.
        if (c.database == lockedPath)
            run = runInReadOnlyFolder (folder.folder, c.database);
        else
        {
            const auto child = runApp ({ "--keywise-library-db=" + c.database });
            ASSERT_TRUE (child.exited) << child.describe();
            run = { child.exitCode, child.out, child.err };
        }

        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ (run.err, c.error.isEmpty() ? juce::String() : c.error + "\n");
        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (run.out, report).wasOk()) << run.out;
        EXPECT_EQ (report["error"].toString(), c.error);
        EXPECT_EQ ((int) report["trackCount"], c.trackCount);
        EXPECT_EQ (fingerprintOf (file), before);
    }
}

TEST (KeywiseLibraryCommand, SortWordsSelectTheirColumns)
{
    struct Case
    {
        const char* word;
        int column;
    };

    // Words match in any case, and two columns have a second name: folder for path, scannedtime
    // for scanned. Unknown and empty words give column 0, the file name.
    for (const auto& c : { Case { "Path", 1 }, Case { "folder", 1 }, Case { "KEY", 2 }, Case { "keycode", 3 }, Case { "bpm", 4 },
                           Case { "rating", 5 }, Case { "duration", 6 }, Case { "scanned", 7 }, Case { "scannedtime", 7 },
                           Case { "size", 0 }, Case { "", 0 } })
        EXPECT_EQ (parseLibrarySortOption (juce::ArgumentList ("app", juce::StringArray ("--keywise-library-sort=" + juce::String (c.word)))),
                   c.column)
            << c.word;

    // The switch alone, with no options, shows the defaults.
    const auto options = parseLibraryOptions (juce::ArgumentList ("app", juce::StringArray ("--keywise-library")));
    EXPECT_EQ (options.databaseFile, getDefaultLibraryDatabaseFile());
    EXPECT_EQ (options.keyModel, 2);
    EXPECT_EQ (options.sortColumn, 0);
    EXPECT_FALSE (options.descending);
}

TEST (KeywiseLibraryCommand, ATrackWithoutTempoHasBothBpmsNull)
{
    // A stored tempo of 0.0 means none was found and must appear as null, not as 0. Both
    // properties are still present, with detectedBpm last.
    const auto json = libraryTrackToJson (KeywiseTest::makeAnalyzedTestTrack ("/music/a.wav", 0.0));
    EXPECT_TRUE (json["bpm"].isVoid());
    EXPECT_TRUE (json["detectedBpm"].isVoid());
    EXPECT_EQ (json.getDynamicObject()->getProperties().getName (json.getDynamicObject()->getProperties().size() - 1).toString(),
               "detectedBpm");
}

// Each fault of a Library through both tools, as a DJ meets it: the sentence names the Library and
// the cause and says what to do, on standard error and in the report, with exit code 1; the
// Library is left as it was. A listing needs no write, so a busy Library and a read-only folder
// are listed.
TEST (KeywiseLibraryTools, EachFaultOfTheLibraryIsSaidInADjsWordsByBothTools)
{
    KeywiseNobodyFolder nobody;
    const auto& root = nobody.folder;
    ASSERT_TRUE (root.getChildFile ("f").createDirectory());
    ASSERT_TRUE (root.getChildFile ("f/x.wav").replaceWithText ("not audio"));

    std::vector<KeywiseTrackRecord> tracks;

    // Two hundred tracks make the file big enough to lose half of itself and still look like a
    // database at its start.
    for (int i = 0; i < 200; ++i)
        tracks.push_back (KeywiseTest::makeAnalyzedTestTrack ("/music/track-" + juce::String (i) + ".wav", 120.0 + i % 10));

    const auto makeLibrary = [&] (const juce::String& relative) {
        const auto file = root.getChildFile (relative);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (KeywiseLibrary::storeTracks (file, tracks, {}).succeeded());
        // The log folded in, so that the file alone holds the Library.
        KeywiseLibraryTestDatabase raw (file);
        // A truncating checkpoint moves the log's pages into the main file and empties the log.
        // Without it, cutting or comparing the main file alone would miss whatever was still in
        // the log.
        EXPECT_TRUE (raw.execute ("pragma wal_checkpoint(truncate)")) << raw.lastError;
        return file;
    };

    makeLibrary ("busy/L.sqlite");
    ASSERT_TRUE (root.getChildFile ("text.sqlite").replaceWithText ("My crate notes: warm-up, peak time, closing.\n"));
    const auto cut = makeLibrary ("cut/L.sqlite");
    ASSERT_GT (cut.getSize(), 8 * 4096);
    // The extra 1000 bytes make the cut fall inside a page: a file of 409600 bytes keeps 205800,
    // which is 50 pages of 4096 and part of the next.
    ASSERT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), cut.getSize() / 2 + 1000), 0);
    makeLibrary ("shut/L.sqlite");
    ASSERT_TRUE (root.getChildFile ("crate").createDirectory());
    // Run once all the files exist, so that the unprivileged user owns them, and before the folder
    // is made read-only. What is then refused comes from the mode set on "shut" alone.
    ASSERT_TRUE (giveToNobody (root));
    ASSERT_EQ (::chmod (nobody.path ("shut").toRawUTF8(), 0555), 0);

    // Another program holds the Library's write lock for the whole run, past the tools' busy timeout.
    KeywiseLibraryTestDatabase holder (root.getChildFile ("busy/L.sqlite"));
    // In WAL mode this shuts out other writers but not readers, which is why the busy Library
    // fails the scan and is still listed.
    ASSERT_TRUE (holder.execute ("begin exclusive transaction")) << holder.lastError;

    // The holder's connection makes these files after the ownership was handed over, so they are
    // handed over separately; a reader needs access to them too.
    for (const char* side : { "busy/L.sqlite-wal", "busy/L.sqlite-shm" })
        ::lchown (nobody.path (side).toRawUTF8(), keywiseNobodyId, keywiseNobodyId);

    struct Case
    {
        const char* library;
        // "%L" stands for the Library's path, "%S" for what the fault keeps from happening.
        const char* sentence;
        bool listed; // a listing that needs no write lists the Library's tracks
    };

    const Case cases[] {
        { "busy/L.sqlite", "The Library %L is busy with another program's write, so %S; try again once that program is done.", true },
        { "text.sqlite",
          "The file %L is not a Keywise DJ Library, so %S and the file was left as it is; name a Library's file, or move this file "
          "away so that a new Library can be made there.",
          false },
        { "cut/L.sqlite",
          "The Library %L is damaged (part of its file is missing or was overwritten), so %S; restore it from a backup, or move it "
          "away and scan the music again into a new Library.",
          false },
        { "shut/L.sqlite",
          "The Library %L is in a folder this user cannot write, so %S; give this user write access to %F, or name a Library in a "
          "folder this user can write.",
          true },
        { "crate", "The Library %L is a folder, not a Library file, so %S; name the Library's file itself, such as %L/keywise-dj.sqlite.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.library);
        const auto library = root.getChildFile (c.library);
        // A folder has no bytes to compare, so that case keeps an empty block and the check at the
        // end of the loop passes it by.
        const auto before = library.isDirectory() ? juce::MemoryBlock() : readFileBytes (library);
        // Fills the template for one tool: the scan says "nothing was stored" and the listing "its
        // tracks could not be listed". Every occurrence is replaced, as the folder case, which
        // names its path twice, needs.
        const auto sentence = [&] (const char* consequence) {
            return juce::String (c.sentence)
                .replace ("%L", library.getFullPathName())
                .replace ("%F", library.getParentDirectory().getFullPathName())
                .replace ("%S", consequence);
        };

        // The scanned folder holds one file that is not audio; the error expected is still the
        // Library's, not one about that file.
        const auto scan = runToolAsNobody ([&] {
            return runApplicationTool (root, { "--keywise-scan", "--keywise-scan-db=" + library.getFullPathName(), "--keywise-scan-path=f" });
        });
        ASSERT_TRUE (scan.exited) << scan.describe();
        EXPECT_EQ (scan.exitCode, 1);
        EXPECT_EQ (scan.err, sentence ("nothing was stored") + "\n");
        juce::var scanReport;
        ASSERT_TRUE (juce::JSON::parse (scan.out, scanReport).wasOk()) << scan.out;
        EXPECT_EQ (scanReport["error"].toString(), sentence ("nothing was stored"));

        const auto list = runToolAsNobody ([&] {
            return runApplicationTool (root, { "--keywise-library", "--keywise-library-db=" + library.getFullPathName() });
        });
        ASSERT_TRUE (list.exited) << list.describe();
        juce::var listReport;
        ASSERT_TRUE (juce::JSON::parse (list.out, listReport).wasOk()) << list.out;

        // A listed Library must give all 200 tracks, so a partial read would fail here as well.
        if (c.listed)
        {
            EXPECT_EQ (list.exitCode, 0) << list.err;
            EXPECT_EQ ((int) listReport["trackCount"], (int) tracks.size());
        }
        else
        {
            EXPECT_EQ (list.exitCode, 1);
            EXPECT_EQ (list.err, sentence ("its tracks could not be listed") + "\n");
            EXPECT_EQ (listReport["error"].toString(), sentence ("its tracks could not be listed"));
            EXPECT_EQ ((int) listReport["trackCount"], 0);
        }

        if (! library.isDirectory())
            EXPECT_TRUE (readFileBytes (library) == before);
    }

    // Released only after the last case, so the lock was held through both tools' runs on the busy
    // Library.
    EXPECT_TRUE (holder.execute ("rollback")) << holder.lastError;
    ::chmod (nobody.path ("shut").toRawUTF8(), 0755);
}
