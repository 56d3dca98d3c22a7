// The batch scanner: what collection finds and in which order, progress and cancellation, what is
// stored, and the record builders.

#include "KeywiseScanner.h"
#include "KeywiseStreamingScan.h"
#include "KeywiseTrackRecordBuilders.h"

#include "KeywiseAsNobody.h"
#include "KeywiseClaimingAudio.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseScopedWorkingDirectory.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <functional>
#include <mutex>

namespace
{
// Text behind an audio extension: collected like audio, refused by the detector at once.
juce::File placeholder (const juce::File& file)
{
    // Nested names such as ".hidden/deep.flac" need their parent folders made first, or the text
    // has nowhere to be written.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("Keywise DJ scanner placeholder");
    return file;
}

juce::StringArray collect (const KeywiseScanner::Options& options)
{
    juce::StringArray paths;
    // EXPECT rather than ASSERT, because a fatal assertion returns nothing and so can't be used in
    // a function that returns a value. After a failure the caller still gets whatever paths were
    // gathered.
    EXPECT_TRUE (KeywiseScanner::collectInputFiles (options, paths));
    return paths;
}

KeywiseScanner::Options optionsFor (const juce::StringArray& inputs)
{
    KeywiseScanner::Options options;
    options.inputPaths = inputs;
    return options;
}
} // namespace

TEST (KeywiseScanner, RelativeInputsComeBackSortedWithoutRegardToCase)
{
    KeywiseTestFolder folder ("keywise-scanner-order");
    // The bare names passed below have no folder of their own, so they are resolved against this
    // working directory. Declared after the folder, it is destroyed first.
    const KeywiseScopedWorkingDirectory cwd (folder.folder);
    placeholder (folder.folder.getChildFile ("B.mp3"));
    placeholder (folder.folder.getChildFile ("a.wav"));
    placeholder (folder.folder.getChildFile ("notes.txt"));

    // In byte order "B.mp3" would come before "a.wav", so this order holds only if case is
    // ignored. The text file and the absent one drop out without making collection fail.
    EXPECT_EQ (collect (optionsFor ({ "B.mp3", "a.wav", "notes.txt", "absent.wav" })),
               juce::StringArray (folder.path ("a.wav"), folder.path ("B.mp3")));
}

TEST (KeywiseScanner, EveryFolderAndFileIsCollectedOnce)
{
    KeywiseTestFolder folder ("keywise-scanner-once");
    const auto crate = folder.folder.getChildFile ("crate");
    const auto top = placeholder (crate.getChildFile ("top.wav"));
    const auto hidden = placeholder (crate.getChildFile (".hidden/deep.flac"));
    placeholder (crate.getChildFile ("readme.txt"));

    // A link back to the folder itself, and a second way into a sub-folder.
    ASSERT_TRUE (crate.createSymbolicLink (crate.getChildFile ("loop"), true));
    // The receiver is the link's target and the argument is the link itself: "shortcut", outside
    // the crate, leads to the crate's ".hidden".
    ASSERT_TRUE (crate.getChildFile (".hidden").createSymbolicLink (folder.folder.getChildFile ("shortcut"), true));

    // top.wav can be reached three ways, twice by name and once through the crate, and deep.flac
    // two ways, through the crate and through "shortcut". Each must come back once, deep.flac
    // under its path in the crate.
    const auto found = collect (optionsFor ({ top.getFullPathName(), crate.getFullPathName(), top.getFullPathName(),
                                              folder.path ("shortcut") }));

    EXPECT_EQ (found, juce::StringArray (hidden.getFullPathName(), top.getFullPathName()));

    auto flat = optionsFor ({ crate.getFullPathName() });
    // Without recursion only the crate's direct files count, so deep.flac goes while top.wav
    // stays.
    flat.recursive = false;
    EXPECT_EQ (collect (flat), juce::StringArray (top.getFullPathName()));
}

namespace
{
// What collection found: the files, then each line for what it could not enter or read.
std::string collectWithLines (const juce::StringArray& inputs, const juce::File& below)
{
    juce::StringArray files;
    std::vector<KeywiseScanner::TrackResult> lines;
    std::string found;

    // With a vector passed as the third argument, collection also reports the paths it could not
    // use. A false return becomes the word "cancelled", which matches none of the expected texts.
    if (! KeywiseScanner::collectInputFiles (optionsFor (inputs), files, &lines))
        return "cancelled";

    // Paths are made relative to the test folder so that the expected text can be written as a
    // constant.
    for (const auto& file : files)
        found += juce::File (file).getRelativePathFrom (below).toStdString() + "\n";

    for (const auto& line : lines)
        found += juce::File (line.path).getRelativePathFrom (below).toStdString() + "|" + line.detection.statusText.toStdString() + "|"
                 + line.error.toStdString() + "\n";

    return found;
}
} // namespace

TEST (KeywiseScanner, WhatAWalkCannotEnterOrReadHasItsLineWithTheSystemsReason)
{
    KeywiseNobodyFolder folder;
    placeholder (folder.folder.getChildFile ("crate/open/a.wav"));
    placeholder (folder.folder.getChildFile ("crate/shut/b.wav"));
    ASSERT_TRUE (giveToNobody (folder.folder));
    // Closed only now, after b.wav has been written inside. Mode 0 takes away both listing and
    // passing through, but it would not stop root, hence the checks under runAsNobody.
    ASSERT_EQ (::chmod (folder.path ("crate/shut").toRawUTF8(), 0), 0);

    struct Case
    {
        juce::StringArray inputs;
        std::string found;
    };

    // Naming b.wav directly puts the line on the file, since the closed folder above it blocks the
    // lookup. Walking the crate puts it on the folder, whose contents stay unknown. A name that is
    // simply absent reads "file not found" instead.
    const Case cases[] {
        { { folder.path ("crate") }, "crate/open/a.wav\ncrate/shut|permission denied|permission denied\n" },
        // Named and met in the walk: one line.
        { { folder.path ("crate/shut"), folder.path ("crate") }, "crate/open/a.wav\ncrate/shut|permission denied|permission denied\n" },
        { { folder.path ("crate/shut/b.wav") }, "crate/shut/b.wav|permission denied|permission denied\n" },
        { { folder.path ("crate/none.wav") }, "crate/none.wav|file not found|file not found\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (runAsNobody ([&] { return collectWithLines (c.inputs, folder.folder); }), c.found) << c.inputs.joinIntoString (" ");
}

TEST (KeywiseScanner, AFolderDeeperThanAPathCanNameHasItsLine)
{
    KeywiseTestFolder folder ("keywise-scanner-deep");
    placeholder (folder.folder.getChildFile ("crate/top.wav"));

    // Made one level at a time from its parent's descriptor: no full path could name the bottom.
    const std::string level (200, 'd');
    // Enough levels for the folder names alone to pass the limit. With a PATH_MAX of 4096, 4096 /
    // 200 is 20, plus 2 makes 22 levels, or 4400 bytes before any slash. Each single name stays
    // short enough for a file system that allows 255 bytes.
    const int levels = PATH_MAX / (int) level.size() + 2;
    // Holds the one open descriptor, that of the deepest folder so far. Each turn opens the child
    // before closing the parent, and a failed step leaves -1, which ends the loop and trips the
    // assertion after it.
    int at = ::open (folder.path ("crate").toRawUTF8(), O_DIRECTORY | O_RDONLY);

    for (int i = 0; i < levels && at >= 0; ++i)
    {
        const int made = ::mkdirat (at, level.c_str(), 0755);
        const int next = made == 0 ? ::openat (at, level.c_str(), O_DIRECTORY | O_RDONLY) : -1;
        ::close (at);
        at = next;
    }

    ASSERT_GE (at, 0);
    const int deep = ::openat (at, "deep.wav", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE (deep, 0);
    ::close (deep);
    ::close (at);

    juce::StringArray files;
    std::vector<KeywiseScanner::TrackResult> lines;
    // A folder too deep to name does not make collection fail: it still returns true and finds the
    // file at the top.
    ASSERT_TRUE (KeywiseScanner::collectInputFiles (optionsFor ({ folder.path ("crate") }), files, &lines));
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (displayFileNameOfPath (files[0]), "top.wav");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].detection.statusText, "file name too long");
    // PATH_MAX counts the terminating null, so the longest usable path has PATH_MAX - 1 bytes. The
    // reported path must be longer than that, which also shows it was not cut to fit.
    EXPECT_GT (lines[0].path.getNumBytesAsUTF8(), PATH_MAX - 1);

    // Taken down the way it was made, so the folder's own clean-up finds paths it can name.
    const std::function<void (int)> removeBelow = [&] (int parent) {
        const int child = ::openat (parent, level.c_str(), O_DIRECTORY | O_RDONLY);

        // Reached at the bottom, where there is no further level to open; this ends the recursion.
        if (child < 0)
            return;

        // Deeper levels go first, since AT_REMOVEDIR removes only an empty directory. The unlink
        // of deep.wav is tried at every level and simply fails where there is no such file.
        removeBelow (child);
        ::unlinkat (child, "deep.wav", 0);
        ::close (child);
        ::unlinkat (parent, level.c_str(), AT_REMOVEDIR);
    };

    const int crate = ::open (folder.path ("crate").toRawUTF8(), O_DIRECTORY | O_RDONLY);
    removeBelow (crate);
    ::close (crate);
}

TEST (KeywiseScanner, ThreeFilesOnEightThreadsReportSerialisedProgressAndStoreTheirFailures)
{
    KeywiseTestFolder folder ("keywise-scanner-progress");
    const auto database = folder.folder.getChildFile ("library.sqlite");

    KeywiseScanner::Options options;
    options.databaseFile = database;
    // More threads than files, so the surplus threads must neither add progress calls nor change
    // the counts.
    options.threadCount = 8;

    for (const auto* name : { "x.wav", "y.wav", "z.wav" })
        options.inputPaths.add (placeholder (folder.folder.getChildFile (name)).getFullPathName());

    std::mutex lock;
    std::vector<std::pair<int, int>> progress;
    // The guard keeps the vector intact even if two calls were to overlap, so a lapse in the
    // scanner's ordering would show as a wrong sequence and not as corrupted memory.
    options.onProgress = [&] (int32_t completed, int32_t total) {
        const std::lock_guard<std::mutex> guard (lock);
        progress.emplace_back (completed, total);
    };

    const auto result = KeywiseScanner::run (options);

    EXPECT_EQ (result.error, "");
    EXPECT_FALSE (result.cancelled);
    EXPECT_EQ (result.fileCount, 3);
    // Files the detector refuses count as errors of their own, while the run as a whole still
    // reports no error.
    EXPECT_EQ (result.errorCount, 3);
    EXPECT_EQ (result.scannedCount, 0);
    // The first call comes with nothing completed, then one call follows for each file, in rising
    // order whichever thread finishes first.
    const std::vector<std::pair<int, int>> expected { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } };
    EXPECT_EQ (progress, expected);

    ASSERT_EQ (result.tracks.size(), 3u);
    EXPECT_EQ (result.tracks[0].error, "unsupported audio format");
    // The content hash is filled in even though the analysis failed.
    EXPECT_EQ (result.tracks[0].contentHash, computeContentHash (folder.folder.getChildFile ("x.wav")));

    KeywiseLibraryTestDatabase raw (database);
    EXPECT_EQ (raw.rows ("select file_name, status, error from tracks order by path"),
               juce::StringArray ("x.wav|unsupported audio format|unsupported audio format",
                                  "y.wav|unsupported audio format|unsupported audio format",
                                  "z.wav|unsupported audio format|unsupported audio format"));
}

TEST (KeywiseScanner, AStreamingScanHandsOverItsEntriesInFileOrderAndHoldsTheLibraryOnlyForItsWriteAtTheEnd)
{
    KeywiseTestFolder folder ("keywise-scanner-stream");
    const auto database = folder.folder.getChildFile ("library.sqlite");

    {
        // Opening the library once beforehand gives the mid-scan connection a tracks table to
        // count. The block ends this connection's life before the scan starts.
        PluginSQLiteDatabase existing;
        juce::String error;
        ASSERT_TRUE (KeywiseLibrary::openConnection (existing, database, error)) << error;
    }

    KeywiseScanner::Options options;
    options.databaseFile = database;
    options.threadCount = 8;

    for (const auto* name : { "f.wav", "d.wav", "B.wav", "a.wav", "C.wav", "e.wav" })
        options.inputPaths.add (placeholder (folder.folder.getChildFile (name)).getFullPathName());

    // A missing file keeps its place in the order. Ignoring case, "c-missing.wav" precedes "C.wav"
    // because '-' sorts before '.'.
    options.inputPaths.add (folder.path ("c-missing.wav"));

    // The progress and entry callbacks are serialised by the scanner.
    KeywiseTestRows handed, midway;
    juce::String midwayError;
    bool midwayWritten = false;
    // Acts once, at the third of seven files, when analyses are still outstanding.
    options.onProgress = [&] (int32_t completed, int32_t) {
        if (completed != 3)
            return;

        // Another connection finds none of the batch yet, and writes at once: it does not wait
        // for the scan's analyses.
        KeywiseLibraryTestDatabase other (database);
        midway = other.textRows ("select count(*) from tracks");
        // With a busy timeout of 0, a held write lock would make "begin immediate" fail at once
        // instead of waiting. Success therefore shows that the scan holds no such lock at this
        // point.
        midwayWritten = other.execute ("pragma busy_timeout = 0; begin immediate;"
                                       "insert into track_ratings values ('/elsewhere.wav','/elsewhere.wav',5,1); commit");
        // Copied out because the connection ends with this callback, while the message is needed
        // for the assertion after the scan.
        midwayError = other.lastError;
    };

    const auto result = runStreamingScan (options, [&] (const KeywiseScanner::TrackResult& track) {
        handed.push_back ((displayFileNameOfPath (track.path) + "|" + track.detection.statusText).toStdString());
    });

    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.errorCount, 7);
    // Entries go to the callback alone, so the result's own list stays empty; the missing input
    // likewise arrives as an entry and not in missingInputs.
    EXPECT_TRUE (result.tracks.empty());
    EXPECT_TRUE (result.missingInputs.empty());
    EXPECT_EQ (handed, testRows ({ "a.wav|unsupported audio format", "B.wav|unsupported audio format", "c-missing.wav|file not found",
                                   "C.wav|unsupported audio format", "d.wav|unsupported audio format", "e.wav|unsupported audio format",
                                   "f.wav|unsupported audio format" }));
    EXPECT_EQ (midway, testRows ({ "0" }));
    EXPECT_TRUE (midwayWritten) << midwayError;

    KeywiseLibraryTestDatabase raw (database);
    // Seven entries were handed over but six are stored: the missing file gets no row. The rating
    // written by the other connection must survive the scan's final write.
    EXPECT_EQ (raw.textRows ("select count(*) from tracks"), testRows ({ "6" }));
    EXPECT_EQ (raw.textRows ("select rating from track_ratings"), testRows ({ "5" }));
}

TEST (KeywiseScanner, FilesThatClaimMoreAudioThanTheyHoldAreStoredWithWhatTheyHold)
{
    KeywiseTestFolder folder ("keywise-scanner-claims");
    const auto database = folder.folder.getChildFile ("library.sqlite");
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes) {
        const auto file = folder.folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file.getFullPathName();
    };

    KeywiseScanner::Options options;
    options.databaseFile = database;
    // The header claims 600 seconds of 16-bit stereo, but the file is cut to 4096 bytes. After a
    // 44-byte header, 4052 bytes remain, and at 4 bytes per frame that is the 1013 samples
    // expected below.
    options.inputPaths.add (write ("a-cut.wav", KeywiseClaimingAudio::makeWav (2, 16, 600 * 44100, 4096)));
    // Only the 44 header bytes are kept, so there is no frame to read: the row gets length 0 and a
    // null duration.
    options.inputPaths.add (write ("b-header.wav", KeywiseClaimingAudio::makeWav (2, 16, 600 * 44100, 44)));
    options.detectorOptions.analyzeBpm = false;

    const auto result = KeywiseScanner::run (options);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.scannedCount, 1);
    EXPECT_EQ (result.errorCount, 1);

    KeywiseLibraryTestDatabase raw (database);
    // Multiplying the stored seconds by 44100 shows that the duration follows the samples held,
    // not the 600 seconds claimed.
    EXPECT_EQ (toTestRows (raw.rows ("select file_name, status, error, length_in_samples, round (duration_seconds * 44100) from tracks order by path")),
               testRows ({ "a-cut.wav|ok|NULL|1013|1013.0", "b-header.wav|audio read failed|audio read failed|0|NULL" }));
}

TEST (KeywiseScanner, ACancelThatAnswersAtOnceStoresNothing)
{
    KeywiseTestFolder folder ("keywise-scanner-cancel");
    KeywiseScanner::Options options;
    options.databaseFile = folder.folder.getChildFile ("library.sqlite");
    options.inputPaths.add (placeholder (folder.folder.getChildFile ("x.wav")).getFullPathName());
    // Answers true from the very first call, so the run ends with a file count of 0 despite one
    // valid input, and the database file is never created. Cancelling is reported by its flag, not
    // as an error.
    options.isCancelled = [] { return true; };

    const auto result = KeywiseScanner::run (options);

    EXPECT_TRUE (result.cancelled);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.fileCount, 0);
    EXPECT_TRUE (result.tracks.empty());
    EXPECT_FALSE (options.databaseFile.exists());
}

TEST (KeywiseScanner, RunRefusesAMissingDatabaseAndAnEmptyBatch)
{
    KeywiseTestFolder folder ("keywise-scanner-errors");
    auto options = optionsFor ({ folder.path ("absent.wav") });
    // Both the database and the input are missing here; the database is the one reported.
    EXPECT_EQ (KeywiseScanner::run (options).error, "No keywise scanner database path was provided.");

    options.databaseFile = folder.folder.getChildFile ("library.sqlite");
    const auto empty = KeywiseScanner::run (options);
    EXPECT_EQ (empty.error, "No keywise scanner audio files were found.");
    // inputCount counts what was asked for, even though no file was found. The refusal must also
    // leave no new database file behind.
    EXPECT_EQ (empty.inputCount, 1);
    EXPECT_FALSE (options.databaseFile.exists());
}

TEST (KeywiseScanner, ContentHashIsTheSha256OfTheWholeFile)
{
    KeywiseTestFolder folder ("keywise-scanner-hash");
    const auto empty = folder.folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create().wasOk());
    const auto abc = folder.folder.getChildFile ("abc.wav");
    ASSERT_TRUE (abc.replaceWithText ("abc"));

    EXPECT_EQ (computeContentHash (empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (computeContentHash (abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // What cannot be read as a file, missing or a folder, yields an empty string. An empty file
    // has a real digest, so the two cases stay distinct.
    EXPECT_EQ (computeContentHash (folder.folder.getChildFile ("missing.wav")), "");
    EXPECT_EQ (computeContentHash (folder.folder), "");
}

TEST (KeywiseScanner, RecordForFileSplitsThePathAtTheLastSlash)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* extension;
    };

    // The dot in "Set.One" belongs to a folder, so README has no extension. The extension is
    // lower-cased while the file name keeps its case, and a name that starts with its only dot is
    // all extension.
    for (const auto& c : { Case { "/music/Set.One/Track.MP3", "Track.MP3", ".mp3" },
                           Case { "/music/Set.One/README", "README", "" },
                           Case { "/music/.hidden", ".hidden", ".hidden" } })
    {
        const auto record = makeTrackRecordForFile (juce::File (c.path), "Queued");
        EXPECT_EQ (record.path, c.path);
        EXPECT_EQ (record.fileName, c.fileName) << c.path;
        EXPECT_EQ (record.extension, c.extension) << c.path;
        EXPECT_EQ (record.parentPath, juce::File (c.path).getParentDirectory().getFullPathName());
        EXPECT_EQ (record.status, "Queued");
        // Size, modification time and hash keep their empty values: the builder fills in only the
        // path's parts, the status and an id.
        EXPECT_EQ (record.fileSize, 0);
        EXPECT_EQ (record.modifiedTimeMs, 0);
        EXPECT_EQ (record.portableId.length(), 32);
        EXPECT_EQ (record.contentHash, "");
    }

    // Two calls with the same path give different ids, so a portable id cannot be recomputed from
    // the path.
    EXPECT_NE (makeTrackRecordForFile (juce::File ("/a.wav"), {}).portableId, makeTrackRecordForFile (juce::File ("/a.wav"), {}).portableId);
}
