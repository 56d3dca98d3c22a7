// The "--keywise-scan" tool, run as the application a script would start, and its option parsing
// and report in process.

#include "KeywiseScanCommand.h"

#include "KeywiseBrokenNames.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"
#include "PluginSQLiteDatabase.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace
{
// The program name goes in as ArgumentList's separate first parameter, so the first element of the
// array is already an option and is parsed like the rest.
juce::ArgumentList makeArguments (const juce::StringArray& arguments)
{
    return juce::ArgumentList ("Velqo Keywise DJ", arguments);
}

// Two real recordings of the fixture folder.
const char* const fixtureAudio[] = { "test/keywise-dj/re3-a-natural-minor.mp3", "test/keywise-dj/re3-e-phrygian.flac" };

// Gives each test a folder of its own with a subfolder f holding two real recordings and one file
// that only looks like audio. The test process starts the application on that folder, waits for
// the result, and then reads back the report text and the Library named D. Relative paths such as
// D or f/B.mp3 in the arguments land in this folder.
class KeywiseScanCommandTest : public testing::Test
{
protected:
    // The mixed case of B.mp3 and a.flac is deliberate input for the order checks: the report
    // lists a.flac first, while a plain byte comparison puts the capital B first.
    KeywiseScanCommandTest()
    {
        folder.folder.getChildFile ("f").createDirectory();
        getSourceTreeFile (fixtureAudio[0]).copyFileTo (folder.folder.getChildFile ("f/B.mp3"));
        getSourceTreeFile (fixtureAudio[1]).copyFileTo (folder.folder.getChildFile ("f/a.flac"));
        // The extension gets this file picked up by the scan, but its content cannot be decoded,
        // so it counts in fileCount and errorCount and not in scannedCount.
        folder.folder.getChildFile ("f/x.wav").replaceWithText ("not audio");
    }

    // Runs that must finish by themselves leave killAfterMs at -1; only the kill test passes a
    // delay. The result may therefore describe a process ended by a signal, so check exited before
    // relying on exitCode.
    KeywiseChildProcess::Result runApp (const juce::StringArray& arguments, int killAfterMs = -1)
    {
        return runApplicationTool (folder.folder, arguments, killAfterMs);
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT. After a parse failure
    // the test goes on with whatever the parser left in the report, and the failure message
    // carries the raw text.
    juce::var parseReport (const juce::String& text)
    {
        juce::var report;
        EXPECT_TRUE (juce::JSON::parse (text, report).wasOk()) << text;
        return report;
    }

    // Opens a fresh connection to D for each query and drops it on return, so the test holds no
    // lock on the Library while the next child process runs. Each row comes back as one string
    // with its columns joined by "|".
    KeywiseTestRows rows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (folder.folder.getChildFile ("D"));
        return raw.textRows (sql);
    }

    // Built before the constructor's body runs, which is why the body can already create files in
    // it.
    KeywiseTestFolder folder { "keywise-scan-command" };
};
} // namespace

// An empty scan is a failure with exit code 1, yet standard output still carries a whole report. A
// script can read the same sentence from standard error or from the report's error member.
TEST_F (KeywiseScanCommandTest, WithoutInputsItReportsTheSentenceAndFails)
{
    const auto run = runApp ({ "--keywise-scan" });

    ASSERT_TRUE (run.exited) << run.describe();
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.err, "No keywise scanner audio files were found.\n");
    EXPECT_TRUE (run.out.endsWith ("}\n"));
    // trimEnd takes off the closing line break, so a line break found after that would be inside
    // the report: the report must be a single line.
    EXPECT_FALSE (run.out.trimEnd().containsChar ('\n'));

    const auto report = parseReport (run.out);
    EXPECT_EQ ((int) report["inputCount"], 0);
    EXPECT_EQ (report["tracks"].size(), 0);
    EXPECT_EQ (report["error"].toString(), "No keywise scanner audio files were found.");
    // The default Library lands in the test folder's data subfolder, so this run does not touch
    // the Library of the user who runs the tests.
    EXPECT_EQ (report["database"].toString(), folder.path ("data") + "/Velqo Keywise DJ/keywise-dj.sqlite");
}

// B.mp3 is reached twice, once by its own path and once through the folder f. The two inputs would
// give four files if duplicates were kept; the report must count three.
TEST_F (KeywiseScanCommandTest, ScansEachFileOnceSortedAndStoresAWalLibrary)
{
    const auto run = runApp ({ "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=f/B.mp3", "--keywise-scan-path=f",
                               "--keywise-scan-threads=2" });

    // One file of the three cannot be decoded, and the exit code is still 0: a file that fails is
    // reported in its own line and does not fail the scan.
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    const auto report = parseReport (run.out);
    EXPECT_EQ (report["database"].toString(), folder.path ("D"));
    EXPECT_EQ ((int) report["inputCount"], 2);
    EXPECT_EQ ((int) report["fileCount"], 3);
    EXPECT_EQ ((int) report["scannedCount"], 2);
    EXPECT_EQ ((int) report["errorCount"], 1);

    const auto* tracks = report["tracks"].getArray();
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (tracks->size(), 3);
    // The report's order ignores case here, so a.flac comes before B.mp3. The SQL query further
    // down sorts by bytes, where "B" (66) comes before "a" (97), and so expects the opposite
    // order.
    EXPECT_EQ ((*tracks)[0]["path"].toString(), folder.path ("f/a.flac"));
    EXPECT_EQ ((*tracks)[1]["path"].toString(), folder.path ("f/B.mp3"));
    EXPECT_EQ ((*tracks)[2]["status"].toString(), "unsupported audio format");
    EXPECT_EQ ((*tracks)[2]["error"].toString(), "unsupported audio format");
    // A void value keeps a track without a result apart from one with a tempo of zero.
    EXPECT_TRUE ((*tracks)[2]["bpm"].isVoid());
    EXPECT_GT ((double) (*tracks)[0]["bpm"], 0.0);
    EXPECT_TRUE ((*tracks)[0].hasProperty ("keyAnalysis"));

    // The undecodable file gets a row too, with its status, so the Library remembers it was seen.
    EXPECT_EQ (rows ("select file_name, status from tracks order by path"),
               testRows ({ "B.mp3|ok", "a.flac|ok", "x.wav|unsupported audio format" }));
    // The join keeps only tracks with status ok. A change to the number of profiles stored for a
    // track has to change the 14 here as well.
    EXPECT_EQ (rows ("select t.file_name, count(*) from track_key_profiles k join tracks t on t.path=k.path "
                     "where t.status='ok' group by t.path order by t.path"),
               testRows ({ "B.mp3|14", "a.flac|14" }));
    // This is the same schema number that the refusal test below names when it opens a Library
    // marked with version 3.
    EXPECT_EQ (rows ("pragma user_version"), testRows ({ "2" }));
    // SQLite keeps WAL mode in the database file itself, so this new connection sees what the tool
    // set.
    EXPECT_EQ (rows ("pragma journal_mode"), testRows ({ "wal" }));
}

// Four rounds work on the same Library D, so a later round may start from an empty, a partly
// created or a complete one. The eight copies and the three files of the fixture make the 11 rows
// expected below.
TEST_F (KeywiseScanCommandTest, AScanKilledAtAnyMomentLeavesASoundLibraryThatTheSameScanCompletes)
{
    // Enough files that the kill lands before, during or after the one write at the end.
    for (int i = 0; i < 8; ++i)
        folder.folder.getChildFile ("f/B.mp3").copyFileTo (folder.folder.getChildFile ("f/copy-" + juce::String (i) + ".mp3"));

    // A single thread stretches the analysis, and the same list of arguments serves the killed
    // runs and the final one, so the last run is truly a repeat of the same scan.
    const juce::StringArray arguments { "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=f", "--keywise-scan-threads=1" };

    // A run of its own gives the span over which the kills are spread, the write at its end included.
    const auto timing = runApp ({ "--keywise-scan", "--keywise-scan-db=timing", "--keywise-scan-path=f", "--keywise-scan-threads=1" });
    ASSERT_TRUE (timing.exited && timing.exitCode == 0) << timing.describe();
    // The factor turns seconds into milliseconds and adds a fifth: a run of 5 s gives a span of
    // 6000 ms, so some kills fall after the normal end. A very quick run still gets 100 ms.
    const auto spanMs = juce::jmax (100, (int) (timing.seconds * 1200.0));
    // Seeded afresh, so each execution of the test tries other moments; a failure may not repeat
    // at the next run.
    std::mt19937 random (std::random_device {}());

    for (int round = 0; round < 4; ++round)
    {
        // With a delay near the end of the span the process may finish before the kill. Both
        // outcomes are accepted, and the checks on the Library below hold for both.
        const auto killed = runApp (arguments, std::uniform_int_distribution<int> (0, spanMs) (random));

        // A process that ended without exiting must have died of the test's own signal; a crash
        // would show another one.
        if (! killed.exited)
            EXPECT_EQ (killed.signal, SIGKILL);

        // Nothing of the scan's own stays beside the Library: only SQLite's side files may.
        for (const auto& entry : folder.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            const auto name = entry.getFileName();
            // The search returns hidden entries as well, so a temporary file with a leading dot
            // would be caught here.
            EXPECT_FALSE (name.startsWithChar ('.')) << name;

            if (name.startsWithChar ('D'))
                EXPECT_TRUE (juce::StringArray ({ "D", "D-wal", "D-shm", "D-journal" }).contains (name)) << name;
        }

        // The results enter the Library in one transaction at the end: a kill leaves none of them or all.
        if (folder.folder.getChildFile ("D").exists())
        {
            // The query opens the Library as the next program would, and SQLite first recovers
            // from a journal or WAL left by the kill. The check is thus made on the recovered
            // state.
            EXPECT_EQ (rows ("pragma integrity_check"), testRows ({ "ok" }));
            // A kill inside the new file's schema creation leaves no tracks table at all.
            if (rows ("select count(*) from sqlite_master where name='tracks'") == testRows ({ "1" }))
            {
                // A number between 0 and 11 would mean that a part of a scan was committed. After
                // a round that got through, 11 remains right for the later rounds, since a
                // repeated scan of the same paths adds no second rows.
                const auto stored = rows ("select count(*) from tracks");
                EXPECT_TRUE (stored == testRows ({ "0" }) || stored == testRows ({ "11" })) << stored[0];
            }
        }
    }

    const auto completed = runApp (arguments);
    ASSERT_TRUE (completed.exited && completed.exitCode == 0) << completed.describe();
    EXPECT_EQ (rows ("pragma integrity_check"), testRows ({ "ok" }));
    // Equal counts show that no path was stored twice, although several rounds may have written
    // the same files before.
    EXPECT_EQ (rows ("select count(*), count(distinct path) from tracks"), testRows ({ "11|11" }));
}

// Six Libraries that cannot be written each go through the same scan of f. The tool must find out
// before the analysis, name the reason in standard error and in the report, and leave the file
// byte for byte as it was.
TEST_F (KeywiseScanCommandTest, ALibraryThatCannotTakeTheWriteIsRefusedBeforeAnyFileIsAnalysed)
{
    // Goes through the product's own openConnection, so the file carries the real schema; the
    // newer and the locked case differ from a good Library in one point only. The connection goes
    // out of scope before the file is used.
    const auto makeLibrary = [this] (const char* name) {
        const auto file = folder.folder.getChildFile (name);
        PluginSQLiteDatabase database;
        juce::String error;
        EXPECT_TRUE (KeywiseLibrary::openConnection (database, file, error)) << error;
        return file;
    };

    // Returns the file it was given, so a case can be prepared right inside the table. It writes
    // raw SQL and bypasses the product's own checks, which is how a foreign table or a later
    // schema number gets in.
    const auto withStatements = [] (const juce::File& file, const char* sql) {
        KeywiseLibraryTestDatabase raw (file);
        EXPECT_TRUE (raw.execute (sql)) << raw.lastError;
        return file;
    };

    // The name only labels failures. The error is compared whole, so a change of wording in the
    // tool has to be made here too.
    struct Case
    {
        const char* name;
        juce::File library;
        juce::String error;
    };

    // A plain file takes the place of the parent folder in the case blocked/library.sqlite, so
    // creating that folder cannot succeed, not even for root.
    folder.folder.getChildFile ("blocked").replaceWithText ("a file where the Library's folder would go");
    folder.folder.getChildFile ("damaged.sqlite").replaceWithText ("no database at all");

    const std::vector<Case> cases {
        { "another program's tracks table",
          withStatements (folder.folder.getChildFile ("foreign.sqlite"), "create table tracks (id integer primary key, title text);"
                                                                         "insert into tracks (title) values ('kept')"),
          "The file is an SQLite database but not a Keywise DJ library; it was left as it is" },
        { "another program's table and row",
          withStatements (folder.folder.getChildFile ("notes.sqlite"), "create table notes (id integer primary key, text text);"
                                                                       "insert into notes (text) values ('kept')"),
          "The file is an SQLite database but not a Keywise DJ library; it was left as it is" },
        { "a newer schema", withStatements (makeLibrary ("newer.sqlite"), "pragma user_version = 3"),
          "Keywise DJ library schema 3 is incompatible with schema 2" },
        { "not a database", folder.folder.getChildFile ("damaged.sqlite"),
          "The file " + folder.path ("damaged.sqlite")
              + " is not a Keywise DJ Library, so nothing was stored and the file was left as it is; name a Library's file, or move "
                "this file away so that a new Library can be made there." },
        { "no folder can be made", folder.folder.getChildFile ("blocked/library.sqlite"),
          "The Library " + folder.path ("blocked/library.sqlite") + " cannot be made, because " + folder.path ("blocked")
              + " is a file, not a folder, so nothing was stored; name a Library in a folder." },
        { "locked by another writer", makeLibrary ("locked.sqlite"),
          "The Library " + folder.path ("locked.sqlite")
              + " is busy with another program's write, so nothing was stored; try again once that program is done." },
    };

    // Another writer holds the lock for the whole run, past the tool's busy timeout.
    KeywiseLibraryTestDatabase holder (folder.folder.getChildFile ("locked.sqlite"));
    // An immediate transaction takes SQLite's write lock at once without changing data. The lock
    // is in place while the file's bytes still equal those read before the run.
    ASSERT_TRUE (holder.execute ("begin immediate transaction")) << holder.lastError;

    for (const auto& c : cases)
    {
        // Read just before the run and compared after it, so that even a changed header or schema
        // number in a refused file would show.
        const auto before = readFileBytes (c.library);
        const auto run = runApp ({ "--keywise-scan", "--keywise-scan-db=" + c.library.getFullPathName(), "--keywise-scan-path=f" });

        ASSERT_TRUE (run.exited) << c.name << ": " << run.describe();
        EXPECT_EQ (run.exitCode, 1) << c.name;
        EXPECT_EQ (run.err, c.error + "\n") << c.name;

        // Found, but not one analysed: the report lists no track.
        const auto report = parseReport (run.out);
        EXPECT_EQ (report["error"].toString(), c.error) << c.name;
        // Three found files beside zero scanned and zero failed ones show where the run stopped:
        // after the search for files and before the first analysis.
        EXPECT_EQ ((int) report["fileCount"], 3) << c.name;
        EXPECT_EQ ((int) report["scannedCount"], 0) << c.name;
        EXPECT_EQ ((int) report["errorCount"], 0) << c.name;
        EXPECT_EQ (report["tracks"].size(), 0) << c.name;
        EXPECT_TRUE (readFileBytes (c.library) == before) << c.name;

        // The locked Library is left out because the test's own open connection may keep side
        // files beside it. In the other cases such a file could only come from the tool.
        for (const char* side : { "-wal", "-shm", "-journal" })
            if (c.library.getFileName() != "locked.sqlite")
                EXPECT_FALSE (juce::File (c.library.getFullPathName() + side).exists()) << c.name << side;
    }

    // Succeeds only if the holder's transaction was still open, which confirms that the lock
    // lasted through the loop.
    EXPECT_TRUE (holder.execute ("rollback")) << holder.lastError;
    // The tool must not have replaced the obstructing file with a folder to make room for the
    // Library.
    EXPECT_FALSE (folder.folder.getChildFile ("blocked").isDirectory());
}

// Runs the same scan twice against a nearly full disk, with the report going first to standard
// output and then to a file. The Library and the disk's list of files must be the same after each
// run.
TEST_F (KeywiseScanCommandTest, AFullDiskIsSaidWithTheLibrarysNameAndNoReportIsBegun)
{
    // A small disk of its own for the Library, nearly filled after the Library is made.
    const auto disk = folder.folder.getChildFile ("small");
    ASSERT_TRUE (disk.createDirectory());

    // Mounting needs privileges that a test machine may not grant, so the test is skipped then.
    // The skip returns before the unmount guard exists, and nothing was mounted that it would have
    // to undo.
    if (::mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror (errno);

    // Being a local, the guard runs at each return after this point, a failed ASSERT included, and
    // before the fixture's folder is destroyed. The lazy detach works even if something still has
    // a file open there.
    struct Unmount
    {
        juce::File disk;
        ~Unmount() { ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { disk };

    const auto library = disk.getChildFile ("L.sqlite");

    {
        // The block ends the connection before the free space is measured and the bytes are read.
        // With it still open, SQLite's side files would take space and appear in the listing at
        // the end.
        PluginSQLiteDatabase database;
        juce::String error;
        ASSERT_TRUE (KeywiseLibrary::openConnection (database, library, error)) << error;
    }

    struct statvfs space
    {
    };

    ASSERT_EQ (::statvfs (disk.getFullPathName().toRawUTF8(), &space), 0);
    // Leaves 16384 bytes free: 200 free blocks of 4096 bytes are 819200 bytes, of which 802816 get
    // filled. The sum is unsigned, so the disk must have more than that remainder free, which the
    // size given to mount has to allow for.
    const auto fill = (size_t) (space.f_bavail * space.f_frsize) - 16384;
    // The temporary block lives until the whole expression is done, so its pointer stays valid
    // during the write.
    ASSERT_TRUE (disk.getChildFile ("filler").replaceWithData (juce::HeapBlock<char> (fill, true).get(), fill));
    const auto before = readFileBytes (library);
    const auto sentence = "The disk of the Library " + library.getFullPathName() + " is full (No space left on device): nothing was "
                                                                                   "stored; free some space and scan again.\n";

    for (const bool toFile : { false, true })
    {
        juce::StringArray arguments { "--keywise-scan", "--keywise-scan-db=" + library.getFullPathName(), "--keywise-scan-path=f" };

        // The relative path puts the report in the test folder, on the ordinary disk. The full
        // disk is met only by the Library.
        if (toFile)
            arguments.add ("--keywise-scan-output=report.json");

        const auto run = runApp (arguments);
        ASSERT_TRUE (run.exited) << run.describe();
        EXPECT_EQ (run.exitCode, 1) << toFile;
        EXPECT_EQ (run.err, sentence) << toFile;

        // A report is whole, with the sentence, or not there at all.
        const auto report = folder.folder.getChildFile ("report.json");
        // A report file that does not exist becomes an empty text, which the check below accepts;
        // a file cut off in the middle fails in parseReport.
        const auto text = toFile ? (report.existsAsFile() ? report.loadFileAsString() : juce::String()) : run.out;

        if (text.isNotEmpty())
            EXPECT_EQ (parseReport (text)["error"].toString() + "\n", sentence) << toFile;

        report.deleteFile();
        EXPECT_TRUE (readFileBytes (library) == before) << toFile;

        // Catches a journal, WAL or temporary file left on the small disk, which would use up the
        // little space there is.
        for (const auto& entry : disk.findChildFiles (juce::File::findFilesAndDirectories, false))
            EXPECT_TRUE (entry.getFileName() == "L.sqlite" || entry.getFileName() == "filler") << entry.getFileName();
    }
}

// Five inputs lead to no file, each in a different way, and one leads to a real file. The real one
// keeps the run from ending as an empty scan, so the exit code is 0 although all six end in
// errors.
TEST_F (KeywiseScanCommandTest, AnInputThatNamesNothingHasItsLineInTheReportAndNoRow)
{
    // The link exists but its target does not. Its status is that of a missing file, and the
    // report must show the link's own path, not the target's.
    ASSERT_TRUE (folder.folder.getChildFile ("missing.wav").createSymbolicLink (folder.folder.getChildFile ("dangling.wav"), true));
    // Grown two characters at a time until it passes the limit: with a PATH_MAX of 4096 the loop
    // stops at 4098. Each component is one letter, so the total length is too long and not a
    // single name.
    juce::String beyondPathMax;

    while (beyondPathMax.length() <= PATH_MAX)
        beyondPathMax << "d/";

    struct Case
    {
        juce::String input;
        juce::String status;
    };

    // The third input uses a file as if it were a folder, and still counts as not found. The
    // fourth breaks the limit for one name: with a NAME_MAX of 255 it has 256 letters before the
    // extension.
    const std::vector<Case> cases {
        { "missing.wav", "file not found" },
        { "dangling.wav", "file not found" },
        { "f/x.wav/inside.wav", "file not found" },
        { juce::String::repeatedString ("n", NAME_MAX + 1) + ".wav", "file name too long" },
        { beyondPathMax + "deep.wav", "file name too long" },
    };

    juce::StringArray arguments { "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=f/x.wav" };
    std::vector<std::pair<juce::File, juce::String>> expected { { folder.folder.getChildFile ("f/x.wav"), "unsupported audio format" } };

    for (const auto& c : cases)
    {
        arguments.add ("--keywise-scan-path=" + c.input);
        expected.emplace_back (juce::File (folder.folder.getFullPathName() + "/" + c.input), c.status);
    }

    // Uses the scanner's own comparison, so the expected entries line up by index with the report
    // and a change of the order rule needs no change here.
    std::sort (expected.begin(), expected.end(),
               [] (const auto& a, const auto& b) { return KeywiseScanner::isBeforeInFileOrder (a.first.getFullPathName(), b.first.getFullPathName()); });

    const auto run = runApp (arguments);
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    const auto report = parseReport (run.out);
    EXPECT_EQ ((int) report["inputCount"], 6);
    // Only x.wav is a file that was found; the other five inputs add to inputCount and errorCount
    // but not to fileCount.
    EXPECT_EQ ((int) report["fileCount"], 1);
    EXPECT_EQ ((int) report["scannedCount"], 0);
    EXPECT_EQ ((int) report["errorCount"], 6);
    // Must stop the test on a mismatch, because the loop below pairs both lists by index.
    ASSERT_EQ (report["tracks"].size(), (int) expected.size()) << run.out;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& track = report["tracks"][(int) i];
        EXPECT_EQ (track["path"].toString(), expected[i].first.getFullPathName()) << i;
        EXPECT_EQ (track["status"].toString(), expected[i].second) << track["path"].toString();
        EXPECT_EQ (track["error"].toString(), expected[i].second) << track["path"].toString();
    }

    // Only a file that is there is stored.
    EXPECT_EQ (rows ("select file_name from tracks"), testRows ({ "x.wav" }));

    // With nothing else to scan, the line still says what became of the input.
    const auto alone = runApp ({ "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=missing.wav" });
    // The same missing input that was harmless among others now leaves nothing to scan, so the
    // exit code is 1. The track line and its count in errorCount remain.
    ASSERT_TRUE (alone.exited && alone.exitCode == 1) << alone.describe();
    const auto aloneReport = parseReport (alone.out);
    EXPECT_EQ (aloneReport["error"].toString(), "No keywise scanner audio files were found.");
    EXPECT_EQ ((int) aloneReport["errorCount"], 1);
    ASSERT_EQ (aloneReport["tracks"].size(), 1);
    EXPECT_EQ (aloneReport["tracks"][0]["path"].toString(), folder.path ("missing.wav"));
    EXPECT_EQ (aloneReport["tracks"][0]["status"].toString(), "file not found");
}

// Covers both ends of writing to a file: missing parent folders are created, and a parent that
// cannot be a folder turns an otherwise good scan into exit code 1.
TEST_F (KeywiseScanCommandTest, TheReportGoesToTheOutputFileWithCrLfOrTheFailureIsSaid)
{
    const auto written = runApp ({ "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=f/x.wav",
                                   "--keywise-scan-output=n/e/w.json" });

    ASSERT_TRUE (written.exited && written.exitCode == 0) << written.describe();
    // With an output file given, standard output stays empty, so a script gets the report in one
    // place only.
    EXPECT_EQ (written.out, "");
    const auto text = folder.folder.getChildFile ("n/e/w.json").loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n")) << text;
    // The sole line feed is the last character, so the file is one line like the report on
    // standard output, but closed with a carriage return and a line feed.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);

    folder.folder.getChildFile ("blocked").replaceWithText ("a file where the folder would go");
    const auto refused = runApp ({ "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-path=f/x.wav",
                                   "--keywise-scan-output=blocked/w.json" });

    ASSERT_TRUE (refused.exited) << refused.describe();
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.err, "Failed to write keywise scanner output: " + folder.path ("blocked/w.json") + "\n");
}

// Calls the parser directly, without starting the application, so odd values can be tried that
// would not show in a report.
TEST (KeywiseScanCommand, ParsesItsOptions)
{
    struct ThreadCase
    {
        const char* argument;
        int threads;
    };

    // The word auto is taken in either case and with spaces around it, and gives 0. Otherwise the
    // leading number counts: "3x" gives 3 and "x" gives 0. A negative value passes through
    // unchanged, so the code that uses threadCount must handle it.
    for (const auto& c : { ThreadCase { "--keywise-scan-threads=AUTO", 0 }, ThreadCase { "--keywise-scan-threads= auto ", 0 },
                           ThreadCase { "--keywise-scan-threads=3x", 3 }, ThreadCase { "--keywise-scan-threads=x", 0 },
                           ThreadCase { "--keywise-scan-threads=-2", -2 } })
        EXPECT_EQ (parseScanOptions (makeArguments ({ "--keywise-scan", c.argument })).threadCount, c.threads) << c.argument;

    const auto defaults = parseScanOptions (makeArguments ({ "--keywise-scan" }));
    EXPECT_TRUE (defaults.recursive);
    EXPECT_EQ (defaults.threadCount, 0);
    // Without the option the default comes from the same function the application uses, so the
    // test does not depend on the machine's data folder.
    EXPECT_EQ (defaults.databaseFile, getDefaultLibraryDatabaseFile());
    EXPECT_FALSE (parseScanOptions (makeArguments ({ "--keywise-scan-no-recursive" })).recursive);

    // The second a.wav and the empty path are both dropped, which leaves one input of the three.
    const auto repeated = parseScanOptions (makeArguments ({ "--keywise-scan-path=a.wav", "--keywise-scan-path=a.wav",
                                                             "--keywise-scan-path=", "--keywise-scan-no-level" }));
    EXPECT_EQ (toTestRows (repeated.inputPaths), testRows ({ "a.wav" }));
    EXPECT_FALSE (repeated.detectorOptions.analyzeLevel);

    // An empty database value names no database: the scanner says so instead of analysing first.
    EXPECT_EQ (parseScanOptions (makeArguments ({ "--keywise-scan-db=  " })).databaseFile, juce::File());
    EXPECT_EQ (parseScanOptions (makeArguments ({ "--keywise-scan-db=/srv/l.sqlite" })).databaseFile, juce::File ("/srv/l.sqlite"));
}

// Pins the order and the presence of the members for programs that read the JSON. A member added,
// renamed or moved has to be changed here on purpose.
TEST (KeywiseScanCommand, ATrackObjectCarriesItsMembersInOrder)
{
    KeywiseScanner::TrackResult track;
    track.path = "/music/one.wav";
    track.detection.status = 0;
    track.detection.statusText = "ok";
    track.detection.sampleRate = 48000.0;
    track.detection.identity.artist = "Artist";

    const auto json = trackResultToJson (track);
    juce::StringArray names;

    // A DynamicObject keeps its properties in the order they were set, so the joined names show
    // the order in which the track was written.
    for (const auto& property : json.getDynamicObject()->getProperties())
        names.add (property.name.toString());

    EXPECT_EQ (names.joinIntoString (","), "path,fileUri,status,error,sampleRate,numChannels,lengthInSamples,key,keycode,"
                                           "keyAccuracyPercent,bpm,bpmAccuracyPercent,identity");
    // The list above contains bpm, so the member is there with a void value and is not left out
    // when no tempo was found.
    EXPECT_TRUE (json["bpm"].isVoid());

    KeywiseScanner::Result result;
    result.database = juce::File ("/music/l.sqlite");
    result.tracks.push_back (track);
    // This function returns the finished text, so the spacing after colons and commas is fixed as
    // well. The counts stay 0 although one track was added: they come from the result's own fields
    // and not from the length of the list.
    const auto report = scanResultToJson (result);
    EXPECT_TRUE (report.startsWith ("{\"database\": \"/music/l.sqlite\", \"inputCount\": 0, \"fileCount\": 0, "));
    EXPECT_TRUE (report.endsWith ("]}\n"));
}

namespace
{
// A folder made by its own bytes (its name may be no UTF-8), the given user's.
bool makeFolderAtBytes (const std::string& path, uid_t owner)
{
    // mkdir fails if the folder already exists, and then chown is not tried. The same number
    // serves as user and group, and mode 0700 shuts out other ordinary users, so the owner must be
    // right for the tool to get in.
    return ::mkdir (path.c_str(), 0700) == 0 && ::chown (path.c_str(), owner, owner) == 0;
}

// Takes raw bytes because a juce::String path may not carry such names unchanged. lstat does not
// follow links, so a dangling link counts as existing; a failure of another kind counts as absent.
bool existsAtBytes (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0;
}
} // namespace

// A home and a runtime folder whose names are no UTF-8, as root and as a user. Without a data
// folder whose name is UTF-8 both tools refuse with the application's own sentence and make
// nothing, neither at the root of the disk nor in the home; a runtime folder whose name is no
// UTF-8 gives way to the data folder for the links to names that are no UTF-8, and when there is
// neither, the sentence says so.
TEST (KeywiseToolsInAHomeThatIsNoUtf8, TheyWorkOrRefuseWithTheReasonAndMakeNothingOutsideTheDataFolder)
{
    // A machine may already have a file of this name at its root. Comparing before and after tells
    // whether the tools made or removed it, without demanding a clean disk.
    const bool rootLibraryWasThere = existsAtBytes ("/keywise-dj.sqlite");

    for (const bool asNobody : { false, true })
    {
        SCOPED_TRACE (asNobody ? "as nobody" : "as root");
        const KeywiseNobodyFolder scratch;

        // JUCE's own removal cannot walk names that are no UTF-8.
        const struct Removal
        {
            juce::File folder;
            ~Removal() { KeywiseTestFolder::remove (folder); }
        } removal { scratch.folder };

        const auto root = scratch.folder.getFullPathName().toStdString();
        // The first pass uses whichever user runs the test, root being the expected one; the
        // second gives the folders to the user the tool will run as.
        const auto owner = asNobody ? keywiseNobodyId : ::geteuid();
        // The byte 0xFF cannot occur in UTF-8, so these two names are invalid whatever follows.
        // Only plainHome can be written as ordinary text.
        const auto broken = root + "/h\xff", home = broken + "/home", runtime = root + "/r\xff", plainHome = root + "/home";

        // Parents stand before their children, since mkdir makes one level at a time.
        for (const auto& folder : { root + "/out", broken, home, home + "/.local", home + "/.local/share", broken + "/music", runtime, plainHome })
            ASSERT_TRUE (makeFolderAtBytes (folder, owner)) << folder;

        const auto track = broken + "/music/x.wav";
        // JUCE writes the file under an ordinary name first, and the rename then moves it by its
        // bytes to the path that JUCE's text could not be relied on to name.
        ASSERT_TRUE (juce::File (juce::String::fromUTF8 (root.data(), (int) root.size()) + "/out/x.wav").replaceWithText ("not audio"));
        ASSERT_EQ (::rename ((root + "/out/x.wav").c_str(), track.c_str()), 0);
        // The file was made by the user running the test, so it is handed over for the pass as
        // nobody.
        ASSERT_EQ (::chown (track.c_str(), owner, owner), 0);

        const auto out = scratch.folder.getChildFile ("out");
        // Runs a tool in the out folder with some environment variables set and others removed.
        // Arguments arrive as bytes and are turned into text one by one, so a path with an invalid
        // byte can be passed on.
        const auto run = [&] (const juce::StringPairArray& set, const juce::StringArray& unset, const std::vector<std::string>& arguments) {
            juce::StringArray texts;

            for (const auto& argument : arguments)
                texts.add (textOfBytes (argument));

            // Wrapped in a lambda so that the very same call can be made directly or handed to
            // runToolAsNobody.
            const auto tool = [&] { return runApplicationToolWith (out, texts, set, unset); };
            return asNobody ? runToolAsNobody (tool) : tool();
        };

        // Turns a path's bytes into the text meant for display. The expected sentences are built
        // with it, so they do not fix how the invalid byte is shown.
        const auto shown = [] (const std::string& bytes) { return displayTextOfPath (pathTextOfBytes (bytes)); };
        juce::StringPairArray brokenHome;
        brokenHome.set ("HOME", textOfBytes (home));
        brokenHome.set ("XDG_DATA_HOME", textOfBytes (home + "/.local/share"));
        brokenHome.set ("XDG_RUNTIME_DIR", textOfBytes (runtime));
        const auto noDataFolder = "Velqo Keywise DJ cannot keep its Library and settings in " + shown (home + "/.local/share/Velqo Keywise DJ")
                                  + ", because the name of that folder, taken from XDG_DATA_HOME, is not UTF-8; set XDG_DATA_HOME to a "
                                    "folder whose name is UTF-8.";
        // The runtime folder is named first and the data folder second, and the closing part is
        // the whole sentence from above, so the user learns both ways out at once.
        const auto noLink = "The Library " + shown (broken + "/L.sqlite")
                            + " could not be reached, because its name is not UTF-8 and there is no folder to reach it from. The runtime "
                              "folder "
                            + shown (runtime) + " (XDG_RUNTIME_DIR) cannot be used, because its name is not UTF-8; set XDG_RUNTIME_DIR to a "
                                                "folder whose name is UTF-8. "
                            + noDataFolder;

        struct Refusal
        {
            std::vector<std::string> arguments;
            juce::String sentence;
        };

        // The first two name no Library and fail on the default data folder. The other two name
        // one whose path is not UTF-8, which needs a link, and fail because neither folder can
        // hold it.
        const Refusal refusals[] {
            { { "--keywise-scan", "--keywise-scan-path=" + broken + "/music" }, noDataFolder },
            { { "--keywise-library" }, noDataFolder },
            { { "--keywise-scan", "--keywise-scan-db=" + broken + "/L.sqlite", "--keywise-scan-path=" + broken + "/music" }, noLink },
            { { "--keywise-library", "--keywise-library-db=" + broken + "/L.sqlite" }, noLink },
        };

        for (const auto& refusal : refusals)
        {
            SCOPED_TRACE (refusal.arguments.back());
            const auto refused = run (brokenHome, {}, refusal.arguments);
            ASSERT_TRUE (refused.exited) << refused.describe();
            EXPECT_EQ (refused.exitCode, 1);
            EXPECT_EQ (refused.err, refusal.sentence + "\n");
            juce::var report;
            ASSERT_TRUE (juce::JSON::parse (refused.out, report).wasOk()) << refused.out;
            EXPECT_EQ (report["error"].toString(), refusal.sentence);
        }

        // These checks must come before the successful scan below, which does create L.sqlite at
        // this same path.
        EXPECT_FALSE (existsAtBytes (home + "/.local/share/Velqo Keywise DJ"));
        EXPECT_FALSE (existsAtBytes (broken + "/L.sqlite"));
        EXPECT_EQ (existsAtBytes ("/keywise-dj.sqlite"), rootLibraryWasThere);

        // A home whose name is UTF-8 gives the links a folder: the scan reaches the track and the
        // Library whose names are no UTF-8, and the listing lists what it stored.
        juce::StringPairArray plain;
        // The runtime folder is still the unusable one, so success can only come through the data
        // folder. XDG_DATA_HOME is removed in the runs below, which leaves HOME to decide where
        // that folder is.
        plain.set ("HOME", textOfBytes (plainHome));
        plain.set ("XDG_RUNTIME_DIR", textOfBytes (runtime));
        const auto scanned = run (plain, { "XDG_DATA_HOME" },
                                  { "--keywise-scan", "--keywise-scan-db=" + broken + "/L.sqlite", "--keywise-scan-path=" + broken + "/music" });
        ASSERT_TRUE (scanned.exited && scanned.exitCode == 0) << scanned.describe();
        juce::var scanReport;
        ASSERT_TRUE (juce::JSON::parse (scanned.out, scanReport).wasOk()) << scanned.out;
        ASSERT_EQ (scanReport["tracks"].size(), 1);
        EXPECT_EQ (scanReport["tracks"][0]["status"].toString(), "unsupported audio format");
        EXPECT_TRUE (existsAtBytes (broken + "/L.sqlite"));

        // A second process opens the Library by the same bytes, which shows that the scan stored
        // it at the real path and not merely behind a link of its own run.
        const auto listed = run (plain, { "XDG_DATA_HOME" }, { "--keywise-library", "--keywise-library-db=" + broken + "/L.sqlite" });
        ASSERT_TRUE (listed.exited && listed.exitCode == 0) << listed.describe();
        juce::var listReport;
        ASSERT_TRUE (juce::JSON::parse (listed.out, listReport).wasOk()) << listed.out;
        // The one track counts although its audio could not be decoded, since a file that exists
        // is stored along with its status.
        EXPECT_EQ ((int) listReport["trackCount"], 1);
    }
}
