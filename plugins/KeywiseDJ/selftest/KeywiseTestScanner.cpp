// The scanner checks: the fixture media scanned end to end into a Library, and cancellation during
// detection, during collection and right after it. Also the scan fixture that other checks share.
// Every scan runs the way the scan tool runs it (results spooled, then stored in one write).

#include "KeywiseTest.h"

#include "KeywiseKeyProfile.h"
#include "KeywiseLibrary.h"
#include "KeywiseScanner.h"
#include "KeywiseStreamingScan.h"
#include "PluginTests.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace
{
// Each check here gets its own database in the working folder, removes it before and after so that
// old rows cannot count, fills in scan options and passes them through runToolScan. The callbacks
// in those options steer the run: progress reports are recorded, and in three of the checks a flag
// or a call count tells the scanner to stop. The checks then judge the returned counts and, where
// something should have been stored, the database itself. The callbacks capture locals by
// reference, so those locals must outlive the scan call.
const juce::String re3FixturePath ("test/keywise-dj/re3-unit.json");

// The property names of the fixture object serve as the input paths, and the values are not read.
// A fixture that is not an object gives an empty list, which the count checks in the callers turn
// into a failure.
juce::StringArray fixtureInputs (const juce::var& fixture)
{
    juce::StringArray inputs;

    if (auto* object = fixture.getDynamicObject())
        for (const auto& property : object->getProperties())
            inputs.add (property.name.toString());

    return inputs;
}

// The whole file, or nothing: a failed write never leaves half a placeholder.
bool writePlaceholder (const juce::File& file, const juce::String& text)
{
    // The added line feed is written as CR LF, and the two false flags keep the text from being
    // written as UTF-16. The content is not audio, so the checks that use these files stop the
    // scan before detection.
    return file.replaceWithText (text + "\n", false, false, "\r\n");
}

// A Library file opened with SQLite's own calls, to judge what the scanner stored.
class RawDatabase
{
public:
    // The create flag means that a missing file opens as an empty database. A scan that stored
    // nothing therefore shows up later, when a select on its absent tables fails to prepare.
    explicit RawDatabase (const juce::File& file)
    {
        if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        {
            // SQLite can hand back a connection even when opening fails, and that connection still
            // has to be closed. Clearing the handle afterwards lets callers test for null and
            // keeps the destructor from closing it twice.
            sqlite3_close (handle);
            handle = nullptr;
        }
    }

    // SQLite refuses to close a connection that still has live statements, so every RawStatement
    // must be destroyed before its RawDatabase. Declaring the statement later, or in an inner
    // block, gives that order.
    ~RawDatabase() { sqlite3_close (handle); }

    sqlite3* handle = nullptr;
};

class RawStatement
{
public:
    // The statement borrows the connection and never closes it. A null connection is accepted and
    // leaves a null handle, so a failed open and a failed prepare look the same to the caller.
    RawStatement (sqlite3* database, const char* sql)
    {
        if (database == nullptr || sqlite3_prepare_v2 (database, sql, -1, &handle, nullptr) != SQLITE_OK)
            handle = nullptr;
    }

    ~RawStatement() { sqlite3_finalize (handle); }

    sqlite3_stmt* handle = nullptr;
};

// The scan tool's batch, with the report's entries gathered as the result's tracks.
KeywiseScanner::Result runToolScan (const KeywiseScanner::Options& options)
{
    std::vector<KeywiseScanner::TrackResult> entries;
    auto result = runStreamingScan (options, [&entries] (const KeywiseScanner::TrackResult& entry) { entries.push_back (entry); });
    // The entries were gathered one by one through the callback, so the vector is complete only
    // once the scan has returned. Moving it in replaces whatever the result held as tracks and
    // lets the checks count them there.
    result.tracks = std::move (entries);
    return result;
}
} // namespace

// No cancel callback is set, so the scan is meant to run to its end. The database is neither
// cleared beforehand nor removed afterwards; both are left to the caller.
KeywiseScanner::Result KeywiseTest::runTestScan (const juce::File& database, const juce::var& fixture,
                                                 std::function<void (int32_t, int32_t)> progress)
{
    KeywiseScanner::Options options;
    options.databaseFile = database;
    options.inputPaths = fixtureInputs (fixture);
    // With two threads, the progress callback should be ready for calls from different threads,
    // which is why runScannerFixtureTest takes a lock in its own.
    options.threadCount = 2;
    options.recursive = true;
    options.onProgress = std::move (progress);
    return runToolScan (options);
}

void KeywiseTest::runScannerFixtureTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);
    const auto count = fixtureInputs (fixture).size();

    // With no inputs, the comparisons with count below would hold for a scan that did nothing.
    if (count < 1)
        failCheck (re3FixturePath + " must contain at least one media result");

    const auto database = getWorkingFile ("unit-tests-keywise-scanner.sqlite");
    removeTestDatabase (database);

    std::mutex progressLock;
    std::vector<int32_t> completedCounts;
    // Minus one can never be a real total, so a callback that never ran cannot pass for one that
    // reported a count.
    int32_t lastTotal = -1;

    const auto scan = runTestScan (database, fixture, [&] (int32_t completed, int32_t total) {
        const std::lock_guard<std::mutex> lock (progressLock);
        completedCounts.push_back (completed);
        lastTotal = total;
    });

    if (scan.error.isNotEmpty())
        failCheck ("scanner failed: " + scan.error);

    expectTrue (scan.fileCount == count, "expected scanner to collect every fixture file");
    expectTrue (scan.scannedCount == count, "expected scanner to scan every fixture file");
    expectTrue (scan.errorCount == 0, "expected scanner fixture run to have no track errors");

    {
        const std::lock_guard<std::mutex> lock (progressLock);
        // One call reports zero before any track is done, and one follows each track. Three files
        // would give 0, 1, 2, 3, which is four calls.
        expectTrue ((int) completedCounts.size() == count + 1, "expected initial and per-track scanner progress callbacks");
        expectTrue (lastTotal == count, "expected scanner progress to report the collected track count");

        // Comparing each value with its own index catches gaps, repeats and calls out of order in
        // one test.
        for (size_t i = 0; i < completedCounts.size(); ++i)
            expectTrue (completedCounts[i] == (int32_t) i, "expected serialized monotonic scanner progress");
    }

    {
        // This block ends before the database is removed, so the connection is closed by the time
        // the file is deleted.
        RawDatabase raw (database);
        expectTrue (raw.handle != nullptr, "expected scanner SQLite database to open");

        {
            // A track has one row per key profile, so the filter on a single profile brings the
            // join down to one row per track. The inner join drops a track without that profile,
            // which then shows as a row count that is too low.
            RawStatement rows (raw.handle, "select t.path,k.keycode,t.bpm from tracks t join track_key_profiles k on k.path=t.path "
                                           "where k.profile_id='ecma418' order by t.path");
            expectTrue (rows.handle != nullptr, "expected scanner SQLite select statement to prepare");

            int rowCount = 0;
            // The last step code is kept outside the loop because the loop ends on errors as well
            // as on the last row. Only SQLITE_DONE means that every row was read.
            int step = SQLITE_ROW;

            while ((step = sqlite3_step (rows.handle)) == SQLITE_ROW)
            {
                expectTrue (sqlite3_column_type (rows.handle, 0) == SQLITE_TEXT, "expected scanner database path to be populated");
                expectTrue (sqlite3_column_type (rows.handle, 1) == SQLITE_TEXT, "expected scanner database keycode to be populated");
                expectTrue (sqlite3_column_double (rows.handle, 2) > 0.0, "expected scanner database bpm to be populated");
                ++rowCount;
            }

            expectTrue (step == SQLITE_DONE, "expected scanner database result set to be exhausted");
            expectTrue (rowCount == count, "expected scanner database to contain every fixture file");
        }

        RawStatement profiles (raw.handle, "select count(*) from track_key_profiles");
        expectTrue (profiles.handle != nullptr, "expected scanner profile count statement to prepare");
        // The cast applies to the list size before the multiplication, so the product is computed
        // in 64 bits. Five profiles and four tracks, for example, would require 20 rows.
        const auto expectedProfiles = (sqlite3_int64) makeKeyProfileList().size() * count;
        expectTrue (sqlite3_step (profiles.handle) == SQLITE_ROW && sqlite3_column_int64 (profiles.handle, 0) == expectedProfiles,
                    "expected every scanned track to persist every contour profile");
    }

    removeTestDatabase (database);
}

void KeywiseTest::runScannerCancellationTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);
    const auto count = fixtureInputs (fixture).size();

    // One track has to finish and at least one has to be left over, or there would be nothing to
    // cancel.
    if (count < 2)
        failCheck (re3FixturePath + " must contain at least two media results");

    const auto database = getWorkingFile ("unit-tests-keywise-scanner-cancel.sqlite");
    removeTestDatabase (database);

    KeywiseScanner::Options options;
    options.databaseFile = database;
    // A single worker keeps a second track from being under way when the first one completes, so
    // exactly one result can be expected.
    options.threadCount = 1;
    options.inputPaths = fixtureInputs (fixture);

    std::atomic<bool> cancel { false };
    std::atomic<int32_t> lastCompleted { -1 };
    std::atomic<int32_t> lastTotal { -1 };
    options.isCancelled = [&] { return cancel.load(); };
    options.onProgress = [&] (int32_t completed, int32_t total) {
        lastCompleted = completed;
        lastTotal = total;

        // The flag is raised inside the progress call for the first finished track, so the scanner
        // finds it set the next time it asks. The stopping point depends on progress and not on
        // timing.
        if (completed == 1)
            cancel = true;
    };

    const auto scan = runToolScan (options);

    // Cancellation is an ordinary outcome: it is reported by its own flag, and the error text
    // stays empty.
    if (scan.error.isNotEmpty())
        failCheck ("cancelled scanner failed: " + scan.error);

    expectTrue (scan.cancelled, "expected scanner cancellation to be reported");
    expectTrue (scan.fileCount == count, "expected detector cancellation after audio collection");
    expectTrue (scan.tracks.size() == 1, "expected detector cancellation after one completed track");
    expectTrue (scan.scannedCount == 1, "expected one successful track before detector cancellation");
    expectTrue (lastCompleted == 1, "expected cancellation progress to report one completed track");
    expectTrue (lastTotal == count, "expected cancellation progress to report the collected track count");

    // Reading back through the Library shows that the track finished before the stop was really
    // stored, and not just counted in the result.
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto stored = KeywiseLibrary::queryTracks (query);

    if (! stored.succeeded())
        failCheck ("cancelled scanner library query failed: " + stored.error);

    expectTrue (stored.count == 1, "expected the completed track to be saved after detector cancellation");
    removeTestDatabase (database);
}

void KeywiseTest::runScannerDiscoveryCancellationTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-scanner-discovery-cancel.sqlite");
    const auto input = getWorkingFile ("unit-tests-keywise-scanner-discovery-cancel");
    removeTestDatabase (database);
    // Files left by an interrupted run would change how many inputs there are to find.
    input.deleteRecursively();
    expectTrue (input.createDirectory().wasOk(), "expected discovery cancellation directory to be created");

    for (int i = 0; i < 32; ++i)
        expectTrue (writePlaceholder (input.getChildFile ("track-" + juce::String (i).paddedLeft ('0', 2) + ".wav"),
                                      "Keywise DJ discovery cancellation placeholder"),
                    "expected discovery cancellation input to be created");

    KeywiseScanner::Options options;
    options.databaseFile = database;
    options.threadCount = 0;
    options.recursive = true;
    options.inputPaths.add (input.getFullPathName());

    std::atomic<int> calls { 0 };
    // The first eight calls answer false, and the ninth and all later ones answer true. Counting
    // calls stops the scan at a fixed point of its work, whatever the speed of the machine.
    options.isCancelled = [&] { return ++calls > 8; };

    const auto scan = runToolScan (options);

    if (scan.error.isNotEmpty())
        failCheck ("discovery cancellation failed: " + scan.error);

    expectTrue (scan.cancelled, "expected discovery cancellation to be reported");
    // Together with the next check this demands between 1 and 31 files, so the stop must fall
    // inside collection and not before or after it.
    expectTrue (scan.fileCount > 0, "expected discovery cancellation after at least one audio file");
    expectTrue (scan.fileCount < 32, "expected discovery cancellation before every audio file was collected");
    expectTrue (scan.tracks.empty(), "expected discovery cancellation before detector work");
    expectTrue (! database.existsAsFile(), "expected discovery cancellation not to create a library database");

    input.deleteRecursively();
    removeTestDatabase (database);
}

void KeywiseTest::runScannerDirectoryDiscoveryTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-scanner-directory.sqlite");
    const auto input = getWorkingFile ("unit-tests-keywise-scanner-directory");
    removeTestDatabase (database);
    input.deleteRecursively();
    // Creating the nested folder creates its missing parent too, so the input folder needs no call
    // of its own.
    expectTrue (input.getChildFile ("nested").createDirectory().wasOk(), "expected nested scanner directory to be created");

    expectTrue (writePlaceholder (input.getChildFile ("top-level.wav"), "Keywise DJ directory discovery placeholder"),
                "expected top-level discovery input to be created");
    expectTrue (writePlaceholder (input.getChildFile ("nested/nested.wav"), "Keywise DJ directory discovery placeholder"),
                "expected nested discovery input to be created");
    expectTrue (writePlaceholder (input.getChildFile ("nested/ignored.txt"), "Keywise DJ unsupported discovery placeholder"),
                "expected unsupported discovery input to be created");

    // Without recursion only top-level.wav counts, giving 1. With it nested/nested.wav is added,
    // giving 2. The text file must be left out both times.
    for (const auto& [recursive, expected] : { std::pair<bool, int> { false, 1 }, std::pair<bool, int> { true, 2 } })
    {
        removeTestDatabase (database);
        std::atomic<bool> cancel { false };
        std::atomic<int32_t> reportedTotal { -1 };

        KeywiseScanner::Options options;
        options.databaseFile = database;
        options.threadCount = 0;
        options.recursive = recursive;
        options.inputPaths.add (input.getFullPathName());
        options.isCancelled = [&] { return cancel.load(); };
        options.onProgress = [&] (int32_t completed, int32_t total) {
            // The report with zero completed comes once collection has finished and the total is
            // known. Cancelling there keeps the placeholders away from the detector while still
            // giving the full file count.
            if (completed == 0)
            {
                reportedTotal = total;
                cancel = true;
            }
        };

        const auto scan = runToolScan (options);

        if (scan.error.isNotEmpty())
            failCheck ("directory discovery failed: " + scan.error);

        expectTrue (scan.cancelled, "expected detector cancellation after directory discovery");
        expectTrue (scan.fileCount == expected, "expected directory discovery to honor recursive mode");
        expectTrue (reportedTotal == expected, "expected discovery progress to report every collected file");
        expectTrue (scan.tracks.empty(), "expected directory discovery test to cancel before detector work");
        expectTrue (! database.existsAsFile(), "expected directory discovery test not to create a library database");
    }

    input.deleteRecursively();
    removeTestDatabase (database);
}
