// The drag-and-drop check: which dropped paths the window accepts, that the choosers' pattern and
// the extension test follow the registered formats, that a mixed drop of files and folders scans
// each audio file once, and the description of an external drag of Library rows.

#include "KeywiseTest.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseDroppedAudio.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseScanner.h"
#include "KeywiseTrackStaging.h"
#include "PluginTests.h"

// Prepares one loose audio file and a folder with a second file in a subfolder, then sends them
// through the drop filter, the scanner, the library query and the external drag encoding in turn.
// Each stage feeds the next: the scan fills the temporary database, the query reads its rows, and
// their paths make up the drag. The counts therefore depend on exactly two distinct audio files
// going in. Leftovers are deleted at the start as well as at the end, because a check that throws
// skips the final cleanup.
void KeywiseTest::runDragAndDropTest()
{
    const juce::String re3FixturePath ("test/keywise-dj/re3-unit.json");
    const auto fixtureObject = loadTestJsonObject (re3FixturePath);
    juce::StringArray fixture;

    // The property names of the JSON object are the audio paths, relative to the working
    // directory; the values are not used here.
    if (auto* object = fixtureObject.getDynamicObject())
        for (const auto& property : object->getProperties())
            fixture.add (property.name.toString());

    if (fixture.size() < 2)
        failCheck (re3FixturePath + " must contain at least two media results");

    const auto database = getWorkingFile ("unit-tests-keywise-drag-and-drop.sqlite");
    const auto dropFolder = getWorkingFile ("unit-tests-keywise-drag-and-drop");
    const auto nested = dropFolder.getChildFile ("nested");
    removeTestDatabase (database);
    dropFolder.deleteRecursively();
    expectTrue (nested.createDirectory().wasOk(), "expected drag-and-drop input directory to be created");

    const auto individual = getWorkingFile (fixture[0]);
    expectTrue (individual.existsAsFile(), "expected drag-and-drop individual fixture audio to exist");

    const auto folderSource = getWorkingFile (fixture[1]);
    // The copy sits one level below the dropped folder, so the scan finds it only by descending
    // into subfolders.
    expectTrue (folderSource.copyFileTo (nested.getChildFile (folderSource.getFileName())),
                "expected drag-and-drop folder fixture audio to be copied");

    const auto unsupported = dropFolder.getChildFile ("not-a-track.txt");
    const auto missing = dropFolder.getChildFile ("missing.wav");
    expectTrue (unsupported.replaceWithText ("Keywise DJ unsupported drag-and-drop fixture\n", false, false, "\r\n"),
                "expected unsupported drag-and-drop fixture to be created");

    // What the window accepts.
    expectTrue (! isInterestedInAudioPaths ({}), "expected an empty file drop to be rejected");
    // This file exists, so the rejection has to come from its type and not from its absence.
    expectTrue (! isInterestedInAudioPaths ({ unsupported.getFullPathName() }), "expected an unsupported file drop to be rejected");
    expectTrue (isInterestedInAudioPaths ({ individual.getFullPathName() }), "expected an individual audio file drop to be accepted");
    expectTrue (isInterestedInAudioPaths ({ dropFolder.getFullPathName() }), "expected a folder drop to be accepted");

    // The choosers' pattern and the extension test come from the same registered formats.
    juce::AudioFormatManager formats;
    registerKeywiseAudioFormats (formats);
    expectTrue (formats.getWildcardForAllFormats() == getSupportedAudioExtensions().wildcardPattern,
                "expected file selection patterns to match Keywise DJ's registered audio formats");

    // Each extension is appended to a bare name, so .wav would give supported.wav. No such file is
    // created, which means the test must work from the name alone.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& extension : formats.getKnownFormat (i)->getFileExtensions())
            if (! isSupportedAudioFile ("supported" + extension))
                failCheck ("expected registered audio extension to be accepted: " + extension);

    expectTrue (! isSupportedAudioFile (unsupported.getFullPathName()), "expected an unregistered audio extension to be rejected");

    // A mixed drop: a file, the folder holding another, and the file again.
    KeywiseScanner::Options options;
    options.databaseFile = database;
    options.threadCount = 2;
    // Three inputs lead to two files: the repeated path must collapse into one, and the text file
    // inside the folder must not be counted.
    options.inputPaths = { individual.getFullPathName(), dropFolder.getFullPathName(), individual.getFullPathName() };
    const auto scan = KeywiseScanner::run (options);

    if (scan.error.isNotEmpty())
        failCheck ("drag-and-drop scanner failed: " + scan.error);

    expectTrue (scan.fileCount == 2, "expected mixed file and folder ingestion to find two unique audio files");
    expectTrue (scan.scannedCount == 2, "expected mixed file and folder ingestion to analyze both audio files");
    expectTrue (scan.errorCount == 0, "expected mixed file and folder ingestion to have no track errors");

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto stored = KeywiseLibrary::queryTracks (query);

    if (stored.cancelled || stored.error.isNotEmpty())
        failCheck ("drag-and-drop library query failed: " + stored.error);

    expectTrue (stored.count == 2, "expected mixed file and folder ingestion to write both tracks to the database");

    // Dragging the rows out: every track, the first again, and a file that does not exist.
    juce::StringArray dragged;

    for (const auto& track : stored.tracks)
        dragged.add (track.path);

    // The guard keeps an empty result from adding an empty string, which is what StringArray
    // returns for an index out of range.
    if (! dragged.isEmpty())
        dragged.add (dragged[0]);

    dragged.add (missing.getFullPathName());

    juce::StringArray files;
    // Four paths go in, namely two rows, a repeat and a missing file, and two must come out.
    expectTrue (decodeFileDragDescription (encodeFileDragDescription (dragged), files),
                "expected existing result rows to create an external file drag");
    expectTrue (files.size() == 2, "expected the external drag to contain each existing selected file once");

    for (const auto& track : stored.tracks)
    {
        // Only membership is tested, so the order of the decoded files is free to differ from the
        // order of the rows.
        auto found = false;

        for (const auto& file : files)
            found = found || file == track.path;

        expectTrue (found, "expected the external drag to preserve each selected track path");
    }

    // The list starts with an entry so that finding it empty afterwards proves the failed decode
    // cleared it.
    juce::StringArray stale { getWorkingFile ("stale").getFullPathName() };
    expectTrue (! decodeFileDragDescription (juce::var ("not a file list"), stale),
                "expected a malformed external drag description to be rejected");
    expectTrue (stale.isEmpty(), "expected a rejected external drag description to clear stale files");

    expectTrue (encodeFileDragDescription ({ missing.getFullPathName() }).isVoid(),
                "expected missing result rows not to start an external drag");

    // The nested audio file was a copy, so deleting the folder leaves its source in place.
    dropFolder.deleteRecursively();
    removeTestDatabase (database);
}
