// The product's capture run as a user starts it at a terminal: it fills an empty state folder with
// the demonstration Library and Mixes, plays the input through the editor's views and writes the
// processed audio, never touching the user's own data folder; a folder that is not empty or a view
// the editor does not know fail the run and leave the earlier output alone. Needs a display (the
// suite's own, as for every test named ...OnDisplay).

#include "KeywiseChildProcess.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{
// One private set of folders and files for a capture run, with helpers that read back what the run
// left. Make a new one for each run that should succeed, because the application refuses a state
// folder that already holds something.
struct CaptureRun : KeywiseTestFolder
{
    CaptureRun() : KeywiseTestFolder ("kw-capture")
    {
        home.createDirectory();
        dataHome.createDirectory();
        state.createDirectory();
        // Half a second, 22050 frames. A new buffer's contents are undefined, hence the clear.
        juce::AudioBuffer<float> silence (2, 44100 / 2);
        silence.clear();
        juce::WavAudioFormat wav;
        // The writer owns the stream. It is destroyed at the end of the constructor, which
        // completes the WAV header and closes the file before a run can read it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    // Runs the application to its end and returns how it ended. The views keep their order on the
    // command line, which matters when two of them set the window size.
    KeywiseChildProcess::Result run (const juce::StringArray& views, bool screenshot = false) const
    {
        juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath(), "--capture", "--novideo-write",
                                        "--captureState=" + state.getFullPathName(), "--inputPath=" + input.getFullPathName(),
                                        "--outputPath=" + output.getFullPathName() };

        // The screenshot lands in the folder the run starts in: the test's own folder.
        if (screenshot)
        {
            commandLine.add ("--screenshot");
            commandLine.insert (0, "--chdir=" + folder.getFullPathName());
            // Both inserts go to the front, so the later one comes first: env, its chdir option,
            // then the application. The full path is needed because the child is started without a
            // PATH search. Since env replaces itself with the application, the process id that is
            // waited for stays the same.
            commandLine.insert (0, "/usr/bin/env");
        }

        for (const auto& view : views)
            commandLine.add ("--captureView=" + view);

        // Points the home and data folders into the test's own folder, so a stray write shows up
        // there and not in the user's files.
        juce::StringPairArray environment;
        environment.set ("HOME", home.getFullPathName());
        environment.set ("XDG_DATA_HOME", dataHome.getFullPathName());
        // The child's output and error files go into the outer folder, not the state folder, which
        // has to be empty when the application starts.
        KeywiseChildProcess child (commandLine, environment, { "WAYLAND_DISPLAY", "VELQO_TEMP_RUN" }, folder);
        // After 60 seconds the child is killed and reported as not exited, so the tests check
        // exited together with the exit code.
        return child.wait (60000);
    }

    // Reads one integer from the database the run left. Failures give -2 when it cannot be opened
    // and -3 when there is no row; both are negative, so neither can pass for a COUNT.
    int count (const juce::String& sql) const
    {
        PluginSQLiteDatabase database;
        juce::String error;

        if (! database.open (state.getChildFile ("keywise-dj.sqlite"), error))
            return -2;

        PluginSQLiteStatement statement (database, sql, error);
        return sqlite3_step (statement.getHandle()) == SQLITE_ROW ? statement.getColumnInt (0) : -3;
    }

    // Finds the name of the entry whose id is the active one, or a void value when none matches.
    // The file must hold an entries array, so the tests call this after asserting that the run
    // succeeded.
    juce::var activeMix() const
    {
        const auto catalogue = juce::JSON::parse (state.getChildFile ("mixes.json"));

        for (const auto& entry : *catalogue["entries"].getArray())
            if (entry["id"] == catalogue["activeMixId"])
                return entry["name"];

        return {};
    }

    // Exists after a run with screenshot set, which makes the test folder the working directory.
    juce::File screenshot() const { return folder.getChildFile ("agents/KeywiseDJ.png"); }

    // These build on the base class's folder, which is constructed first. They are only paths: the
    // constructor creates the three folders and the input, and the output is left to the run.
    juce::File home = folder.getChildFile ("h"), dataHome = folder.getChildFile ("d"), state = folder.getChildFile ("s"),
               input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
};
} // namespace

TEST (KeywiseCapture, TheStateFolderHoldsTheDemonstrationLibraryAndMixesOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    CaptureRun capture;
    const auto result = capture.run ({ "library,0", "share,60" });
    // Stops on failure, since everything below reads files that a successful run leaves behind.
    ASSERT_TRUE (result.exited && result.exitCode == 0) << result.describe();

    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM tracks"), 10);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM library_groups"), 2);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM track_ratings"), 9);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM gem_transitions"), 4);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM track_bpm_overrides WHERE bpm = 124.0"), 1);
    // Each underscore stands for exactly one character, so all ten tracks need an id with two
    // characters after the last hyphen.
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM tracks WHERE portable_id LIKE 'capture-track-__'"), 10);

    KeywiseLibrary::QueryOptions query;
    // Reads the same database through the library's own query, so the demonstration rows must also
    // make sense to the code that lists tracks.
    query.databaseFile = capture.state.getChildFile ("keywise-dj.sqlite");
    const auto tracks = KeywiseLibrary::queryTracks (query);
    ASSERT_TRUE (tracks.succeeded()) << tracks.error;
    const auto violet = std::find_if (tracks.tracks.begin(), tracks.tracks.end(), [] (const auto& t) { return t.fileName == "Violet Circuit.wav"; });
    // Has to stop the test if the track is missing, because the iterator is read below.
    ASSERT_NE (violet, tracks.tracks.end());
    // The start and end codes differ, 08D against 09D, so a mix-up of the two would show.
    EXPECT_EQ (violet->startKeycode, "08D");
    EXPECT_EQ (violet->endKey, "A dorian");
    EXPECT_EQ (violet->endKeycode, "09D");
    EXPECT_EQ (violet->identity.artist, "Sable North");

    // The share view lies past the input's end: it only chose its demo Mix.
    EXPECT_EQ (capture.activeMix(), juce::var ("General Purpose Arc"));
    EXPECT_EQ (juce::JSON::parse (capture.state.getChildFile ("mixes.json"))["entries"].size(), 4);

    for (const auto* strategy : { "general-purpose", "parallel-intervals", "steady-harmony" })
    {
        EXPECT_TRUE (capture.state.getChildFile ("share-review").getChildFile (juce::String (strategy) + ".kwxshare").existsAsFile()) << strategy;
        EXPECT_TRUE (capture.state.getChildFile ("share-review").getChildFile (juce::String (strategy) + ".txt").existsAsFile()) << strategy;
    }

    juce::StringArray lines;
    lines.addLines (capture.state.getChildFile ("share-review/general-purpose.txt").loadFileAsString());
    // The heading is followed by track one, then track two, hence the 2. An index past the end
    // gives an empty string, so a short file fails the check below and does not crash.
    const auto second = lines[lines.indexOf ("Tracklist") + 2];
    EXPECT_TRUE (second.startsWith ("02. ") && second.endsWith (" - Share Edit")) << lines.joinIntoString ("\n");

    // Exactly as long as the input, in 32-bit float; the user's own folders untouched.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (capture.output));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100 / 2);
    // The input was written with 16 bits, so this depth is the capture's own choice and not copied
    // from the input.
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    // Searches subfolders and counts folders as well as files, so even an empty folder made there
    // fails the test.
    EXPECT_EQ (capture.dataHome.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The key guide view leaves Late Night Arc active, where the run with the share view above ended
// on General Purpose Arc.
TEST (KeywiseCapture, WithoutCaptureViewsLateNightArcIsActiveOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    CaptureRun capture;
    const auto result = capture.run ({ "key-guide,0" });
    ASSERT_TRUE (result.exited && result.exitCode == 0) << result.describe();
    EXPECT_EQ (capture.activeMix(), juce::var ("Late Night Arc"));
}

TEST (KeywiseCapture, LibraryViewsAloneSeedTheSameDemonstrationLibraryOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // A run of Library views shows the Library that the Mix, Gems and key guide views plan from.
    CaptureRun capture;
    // Both times fall inside the half second of input, so both views are reached.
    const auto result = capture.run ({ "library,0", "library.playback-gain-cue,0.2" });
    ASSERT_TRUE (result.exited && result.exitCode == 0) << result.describe();
    // The same counts as in the run with the share view: which views are asked for does not change
    // what is seeded.
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM tracks"), 10);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM library_groups"), 2);
    EXPECT_EQ (capture.count ("SELECT COUNT(*) FROM gem_transitions"), 4);
    EXPECT_EQ (juce::JSON::parse (capture.state.getChildFile ("mixes.json"))["entries"].size(), 4);
}

TEST (KeywiseCapture, AFolderThatIsNotEmptyOrAnUnknownViewFailsAndKeepsTheOutputOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    CaptureRun capture;
    // Stands in for the result of an earlier run. It is read back once, after both failures, so it
    // covers the two of them.
    ASSERT_TRUE (capture.output.replaceWithText ("earlier"));
    ASSERT_TRUE (capture.state.getChildFile ("notes.txt").replaceWithText ("mine"));

    const auto busy = capture.run ({ "library,0" });
    EXPECT_TRUE (busy.exited && busy.exitCode == 1) << busy.describe();
    // Compares the whole error output, so any extra line the application prints there fails the
    // test too.
    EXPECT_EQ (busy.err, "Could not prepare Keywise DJ capture state: Capture state directory must be empty: "
                             + capture.state.getFullPathName() + "\n");
    // Just notes.txt is left: the run refused the folder before seeding anything into it.
    EXPECT_EQ (capture.state.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Empties the folder again; otherwise the second run would fail for the same reason as the
    // first and never show the view error.
    capture.state.getChildFile ("notes.txt").deleteFile();
    const auto unknown = capture.run ({ "bogus,0" });
    EXPECT_TRUE (unknown.exited && unknown.exitCode == 1) << unknown.describe();
    EXPECT_EQ (unknown.err, "Unknown or unavailable Keywise DJ capture view: bogus\n");
    EXPECT_EQ (capture.output.loadFileAsString(), "earlier");
}

TEST (KeywiseCapture, AViewIsPicturedAtTheInterfaceSizeOrTheWindowSizeItNamesOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    struct ViewCase
    {
        juce::StringArray views;
        bool known;
        // Size in pixels, the window size times the scale: 1152 x 648 at 150 percent is 1728 x
        // 972, and 1440 x 900 at 70 percent is 1008 x 630. Unused when the view is not known.
        int width, height;
    };

    // The window opens at its minimum size, 1152 x 648; the wide one is 1440 x 900.
    const ViewCase cases[] {
        { { "library.scale-150,0" }, true, 1728, 972 },
        { { "library.wide.scale-70,0" }, true, 1008, 630 },
        { { "library.wide,0", "library.minimum-size,0" }, true, 1152, 648 },
        // Only the sizes the CONFIG page offers.
        { { "library.scale-160,0" }, false, 0, 0 },
        { { "library.scale-75,0" }, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // The last view decides the picture: after wide, minimum-size brings the window back to
        // 1152 x 648. The time after the comma is cut off because the error message names the view
        // without it.
        const auto last = c.views[c.views.size() - 1].upToLastOccurrenceOf (",", false, false);
        SCOPED_TRACE (last);
        // Made anew for each case, as the previous run has filled its state folder.
        CaptureRun capture;
        const auto result = capture.run (c.views, true);

        if (! c.known)
        {
            EXPECT_TRUE (result.exited && result.exitCode == 1) << result.describe();
            EXPECT_EQ (result.err, "Unknown or unavailable Keywise DJ capture view: " + last + "\n");
            continue;
        }

        ASSERT_TRUE (result.exited && result.exitCode == 0) << result.describe();
        const auto picture = juce::ImageFileFormat::loadFrom (capture.screenshot());
        // A missing or unreadable picture loads as a null image with empty bounds, so it fails
        // here too.
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (c.width, c.height));
    }
}
