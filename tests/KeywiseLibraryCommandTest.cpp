// The "--keywise-library" tool, run as the application a script would start, over a Library built
// in process; and its sort words and track objects.

#include "KeywiseLibraryCommand.h"
#include "KeywiseTest.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"

#include <gtest/gtest.h>

namespace
{
const juce::String correctedHash = juce::String::repeatedString ("ab", 32);

class KeywiseLibraryCommandTest : public testing::Test
{
protected:
    // Three tracks whose file-name, path and BPM orders all differ; one with a manual 128 over 127.5.
    void makeLibrary()
    {
        auto a = KeywiseTest::makeAnalyzedTestTrack ("/music/z-folder/a.wav", 127.5);
        a.contentHash = correctedHash;
        auto b = KeywiseTest::makeAnalyzedTestTrack ("/music/a-folder/b.wav", 90.0);
        auto c = KeywiseTest::makeAnalyzedTestTrack ("/music/m-folder/C.wav", 0.0);
        ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { a, b, c }, {}).succeeded());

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
        const auto run = runApp (arguments);
        EXPECT_TRUE (run.exited && run.exitCode == 0) << run.describe();
        juce::var report;
        EXPECT_TRUE (juce::JSON::parse (run.out, report).wasOk()) << run.out;
        EXPECT_EQ ((int) report["trackCount"], report["tracks"].size());
        KeywiseTestRows names;

        if (const auto* tracks = report["tracks"].getArray())
            for (const auto& track : *tracks)
                names.push_back (track["fileName"].toString().toStdString());

        return names;
    }

    juce::String dump()
    {
        KeywiseLibraryTestDatabase raw (database);
        return raw.rows ("select * from tracks order by path").joinIntoString ("\n")
               + raw.rows ("select * from track_key_profiles order by path").joinIntoString ("\n");
    }

    KeywiseTestFolder folder { "keywise-library-command" };
    juce::File database { folder.path ("D") };
};
} // namespace

TEST_F (KeywiseLibraryCommandTest, ListsInTheChosenOrderWithoutChangingTheLibrary)
{
    makeLibrary();
    const auto before = dump();
    const KeywiseTestRows byPath { "b.wav", "C.wav", "a.wav" };

    EXPECT_EQ (listedNames ({ "--keywise-library-db=D" }), (KeywiseTestRows { "a.wav", "b.wav", "C.wav" }));
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort= Path " }), byPath);
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=folder" }), byPath);
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=size" }), (KeywiseTestRows { "a.wav", "b.wav", "C.wav" }));
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-sort=folder", "--keywise-library-desc" }),
               (KeywiseTestRows { "a.wav", "C.wav", "b.wav" }));
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-limit=abc" }).size(), 3u);
    EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-limit=1", "--keywise-library-offset=1" }),
               (KeywiseTestRows { "b.wav" }));
    EXPECT_EQ (dump(), before);
}

TEST_F (KeywiseLibraryCommandTest, AManualBpmIsTheBpmAndTheDetectedOneComesLast)
{
    makeLibrary();
    const auto run = runApp ({ "--keywise-library-db=" + database.getFullPathName(), "--keywise-library-search=a.wav" });

    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    EXPECT_TRUE (run.out.contains ("\"bpm\": 128.0"));
    EXPECT_TRUE (run.out.endsWith ("\"detectedBpm\": 127.5}]}\n")) << run.out;
    EXPECT_TRUE (run.out.startsWith ("{\"database\": \"" + database.getFullPathName() + "\", \"trackCount\": 1, \"error\": \"\""));
}

TEST_F (KeywiseLibraryCommandTest, TheSearchFindsTheSameWithOrWithoutABpmClause)
{
    makeLibrary();
    const std::tuple<const char*, const char*, KeywiseTestRows> cases[] {
        { "MUSIC\\A-FOLDER", "bpm:90", { "b.wav" } },
        { "_", "bpm:>=90", {} },
        { "%.wav", "bpm:128", {} },
    };

    for (const auto& [words, clause, expected] : cases)
    {
        for (const auto& search : { juce::String (words), juce::String (words) + " " + clause })
        {
            SCOPED_TRACE (search);
            EXPECT_EQ (listedNames ({ "--keywise-library-db=D", "--keywise-library-search=" + search }), expected);
        }
    }
}

TEST_F (KeywiseLibraryCommandTest, AMissingLibraryIsEmptyAndStaysMissing)
{
    const auto run = runApp ({ "--keywise-library-db=missing/D" });

    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    EXPECT_EQ (run.out, "{\"database\": \"" + folder.path ("missing/D") + "\", \"trackCount\": 0, \"error\": \"\", \"tracks\": []}\n");
    EXPECT_FALSE (folder.folder.getChildFile ("missing").exists());
}

TEST_F (KeywiseLibraryCommandTest, FailuresAreSaidInTheReportAndOnStandardError)
{
    {
        KeywiseLibraryTestDatabase raw (database);
        ASSERT_TRUE (raw.execute ("pragma user_version = 3"));
    }

    struct Case
    {
        juce::String argument;
        juce::String error;
    };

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

    folder.folder.getChildFile ("blocked").replaceWithText ("a file where the folder would go");
    const auto refused = runApp ({ "--keywise-library-db=missing", "--keywise-library-output=blocked/out.json" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.err, "Failed to write keywise library output: " + folder.path ("blocked/out.json") + "\n");
}

TEST (KeywiseLibraryCommand, SortWordsSelectTheirColumns)
{
    struct Case
    {
        const char* word;
        int column;
    };

    for (const auto& c : { Case { "Path", 1 }, Case { "folder", 1 }, Case { "KEY", 2 }, Case { "keycode", 3 }, Case { "bpm", 4 },
                           Case { "rating", 5 }, Case { "duration", 6 }, Case { "scanned", 7 }, Case { "scannedtime", 7 },
                           Case { "size", 0 }, Case { "", 0 } })
        EXPECT_EQ (parseLibrarySortOption (juce::ArgumentList ("app", juce::StringArray ("--keywise-library-sort=" + juce::String (c.word)))),
                   c.column)
            << c.word;

    const auto options = parseLibraryOptions (juce::ArgumentList ("app", juce::StringArray ("--keywise-library")));
    EXPECT_EQ (options.databaseFile, getDefaultLibraryDatabaseFile());
    EXPECT_EQ (options.keyModel, 2);
    EXPECT_EQ (options.sortColumn, 0);
    EXPECT_FALSE (options.descending);
}

TEST (KeywiseLibraryCommand, ATrackWithoutTempoHasBothBpmsNull)
{
    const auto json = libraryTrackToJson (KeywiseTest::makeAnalyzedTestTrack ("/music/a.wav", 0.0));
    EXPECT_TRUE (json["bpm"].isVoid());
    EXPECT_TRUE (json["detectedBpm"].isVoid());
    EXPECT_EQ (json.getDynamicObject()->getProperties().getName (json.getDynamicObject()->getProperties().size() - 1).toString(),
               "detectedBpm");
}
