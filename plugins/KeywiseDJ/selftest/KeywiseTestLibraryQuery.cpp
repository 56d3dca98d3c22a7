// The Library query checks: a real scan of the fixture media queried under other key profiles and
// key models, searched and cancelled; key and folder order of the local query and the combined
// catalogue; and the path-key set behind large selections.

#include "KeywiseTest.h"

#include "KeywiseKey.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseLibrary.h"
#include "KeywisePathKeys.h"
#include "KeywiseTrackRows.h"
#include "PluginTests.h"

#include <atomic>

namespace
{
// Exercises the read side of the Library on SQLite databases that are created in the working
// directory and removed again. One check scans the fixture media once and then asks the same
// stored rows for other profiles, models, a search and a cancellation, so its queries all depend
// on that first scan. The next writes handmade records without a scan and compares the returned
// name order with fixed lists, through queryTracks and queryLibrary alike. The last needs no
// database and times an in-memory set of path keys. Small helpers supply the shared options and
// reduce results to comparable values.
const juce::String re3FixturePath ("test/keywise-dj/re3-unit.json");

// The database checks start from these options and change only the fields under test, so a
// differing result points at those fields. Model and profile are set here so that the expectations
// do not hang on the defaults of QueryOptions.
KeywiseLibrary::QueryOptions baseOptions (const juce::File& database)
{
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    options.keyModel = KeywiseKeyModel::velqoModal;
    options.keyProfile = { KeyContourType::ecma418, 83.0 };
    return options;
}

// Keeps the returned order. StringArray equality compares position by position, so one comparison
// with an expected list covers order, missing rows and extra rows.
juce::StringArray fileNames (const KeywiseLibrary::TrackQueryResult& result)
{
    juce::StringArray names;

    for (const auto& track : result.tracks)
        names.add (track.fileName);

    return names;
}

// Fills only the path and key fields and leaves the rest at their defaults. The folder depends on
// the file name so that folder order differs from name order and key order: "a-ionian.wav" becomes
// "z-album/a-ionian.wav", first by key but last by path.
KeywiseTrackRecord makeKeySortTestTrack (const juce::String& fileName, const juce::String& key, int keyRootValue,
                                         const juce::String& keyMode)
{
    KeywiseTrackRecord track;
    track.fileName = fileName;
    track.parentPath = fileName == "a-ionian.wav" ? "z-album" : fileName == "unknown.wav" ? "m-album"
                                                                                          : "a-album";
    track.path = track.parentPath + "/" + fileName;
    track.key = key;
    track.keyRootValue = keyRootValue;
    track.keyMode = keyMode;
    return track;
}

// Tests the reported count, not the size of the track list; callers that need both compare the
// size themselves.
bool succeeded (const KeywiseLibrary::TrackQueryResult& result, int count)
{
    return result.succeeded() && result.count == count;
}
} // namespace

void KeywiseTest::runLibraryFixtureTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);
    auto* properties = fixture.getDynamicObject();
    // Each property name of the fixture object is a media path, so the number of properties is the
    // number of tracks the scan must store. JSON that is not an object gives a null pointer and
    // counts as 0, which the next test rejects together with an empty object.
    const auto count = properties != nullptr ? properties->getProperties().size() : 0;

    if (count < 1)
        failCheck (re3FixturePath + " must contain at least one media result");

    const auto database = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-library.sqlite");
    // Rows left by an interrupted run would be counted with the new ones.
    removeTestDatabase (database);

    const auto scan = runTestScan (database, fixture, {});

    if (scan.error.isNotEmpty())
        failCheck ("scanner failed: " + scan.error);

    const auto rows = KeywiseLibrary::queryTracks (baseOptions (database));

    if (! rows.succeeded())
        failCheck ("library query failed: " + rows.error);

    expectTrue (rows.count == count, "expected library query to return every fixture file");
    expectTrue ((int) rows.tracks.size() == count, "expected library result rows to match track count");

    for (const auto& track : rows.tracks)
    {
        expectTrue (track.path.isNotEmpty(), "expected library track path to be populated");
        expectTrue (track.fileName.isNotEmpty(), "expected library track file name to be populated");
        expectTrue (track.keycode.isNotEmpty(), "expected library track keycode to be populated");
        expectTrue (track.bpm > 0.0, "expected library track bpm to be populated");
    }

    const KeywiseKeyProfile iso2003 { KeyContourType::iso226_2003, 79.0 };
    auto isoOptions = baseOptions (database);
    // Differs from the base profile in both contour and level. No scan runs in between, so the
    // rows must come from what the first scan stored.
    isoOptions.keyProfile = iso2003;
    // Asks for the results of all profiles besides the selected one; the loop below compares their
    // number with makeKeyProfileList.
    isoOptions.includeKeyProfileResults = true;
    const auto iso = KeywiseLibrary::queryTracks (isoOptions);
    expectTrue (succeeded (iso, count), "expected a stored ISO profile to be queryable without rescanning");

    for (const auto& track : iso.tracks)
        expectTrue (track.activeKeyProfile.matches (iso2003) && track.keyProfiles.size() == makeKeyProfileList().size(),
                    "expected profile queries and full-profile loading to retain their selected and complete results");

    auto majorMinorOptions = baseOptions (database);
    majorMinorOptions.keyModel = KeywiseKeyModel::benchmarkMajorMinor;
    const auto majorMinor = KeywiseLibrary::queryLibrary (majorMinorOptions);
    expectTrue (succeeded (majorMinor, count), "expected Benchmark Major/minor to project the catalog without rescanning");

    auto guidedOptions = baseOptions (database);
    guidedOptions.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    const auto guided = KeywiseLibrary::queryLibrary (guidedOptions);
    expectTrue (succeeded (guided, count), "expected Benchmark-Guided Modal to project the catalog without rescanning");

    // Pairs the two projections by path, so the check does not rely on both queries returning rows
    // in the same order.
    for (const auto& track : majorMinor.tracks)
    {
        // Stays null when no guided row has this path; the expectation below tests for that before
        // it reads any field.
        const KeywiseTrackRecord* match = nullptr;

        for (const auto& candidate : guided.tracks)
        {
            if (samePathKey (candidate.path, track.path))
            {
                match = &candidate;
                break;
            }
        }

        expectTrue (track.keyModel == KeywiseKeyModel::benchmarkMajorMinor && (track.keyMode == "major" || track.keyMode == "minor")
                        && track.startKey.isNotEmpty() && track.endKey.isNotEmpty(),
                    "expected Benchmark Major/minor to expose whole, start, and end keys");
        // The two models may name different modes for a track but must agree on its root, and the
        // guided mode must be one that parseModeName resolves.
        expectTrue (match != nullptr && match->keyModel == KeywiseKeyModel::benchmarkGuidedModal
                        && match->keyRootValue == track.keyRootValue && parseModeName (match->keyMode) != -1,
                    "expected Benchmark-Guided Modal to preserve the benchmark root while supplying an Velqo mode");
    }

    auto searchOptions = baseOptions (database);
    // Uses the bare file name of the first fixture entry: a property "media/one.wav" would search
    // for "one.wav". The expected count of 1 holds only while no other fixture row matches that
    // text.
    searchOptions.searchText = juce::File::getCurrentWorkingDirectory().getChildFile (properties->getProperties().getName (0).toString()).getFileName();
    const auto search = KeywiseLibrary::queryTracks (searchOptions);

    if (! search.succeeded())
        failCheck ("library search failed: " + search.error);

    expectTrue (search.count == 1, "expected library search to find the requested fixture file");

    std::atomic<int> cancelChecks { 0 };
    auto cancelOptions = baseOptions (database);
    // Answers false on the first two calls and true from the third on, so the query has already
    // passed two checks when it is told to stop.
    cancelOptions.isCancelled = [&] { return ++cancelChecks >= 3; };
    const auto cancelled = KeywiseLibrary::queryTracks (cancelOptions);
    // The counter is tested as well, because a query that asked fewer than three times would never
    // have been cancelled.
    expectTrue (cancelChecks >= 3 && cancelled.cancelled && cancelled.error.isEmpty() && cancelled.tracks.empty(),
                "expected a cancelled library query to discard partial rows without reporting an infrastructure error");

    removeTestDatabase (database);
}

void KeywiseTest::runAdvancedKeySortTest()
{
    const auto database = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-advanced-key-sort.sqlite");
    removeTestDatabase (database);

    // The order of these records matches none of the expected lists, so a query that ignored its
    // sort column would fail.
    const std::vector<KeywiseTrackRecord> tracks {
        makeKeySortTestTrack ("a-phrygian.wav", "Am phrygian", 0, "phrygian"),
        makeKeySortTestTrack ("a-ionian.wav", "A ionian", 0, "ionian"),
        makeKeySortTestTrack ("a-aeolian.wav", "Am aeolian", 0, "aeolian"),
        makeKeySortTestTrack ("a-mixolydian.wav", "A mixolydian", 0, "mixolydian"),
        makeKeySortTestTrack ("a-dorian.wav", "Am dorian", 0, "dorian"),
        makeKeySortTestTrack ("a-lydian.wav", "A lydian", 0, "lydian"),
        makeKeySortTestTrack ("a-locrian.wav", "Am locrian", 0, "locrian"),
        makeKeySortTestTrack ("bb-lydian.wav", "Bb lydian", 1, "lydian"),
        makeKeySortTestTrack ("unknown.wav", {}, -1, {}),
    };

    const auto setup = KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0);

    if (! setup.succeeded())
        failCheck ("advanced key sort setup failed: " + setup.error);

    // Root value comes first, then mode in the order ionian, dorian, phrygian, lydian, mixolydian,
    // aeolian, locrian. Sorting the key text would instead put "A lydian" directly after "A
    // ionian". The unknown key stays last although its root value of -1 is the lowest number.
    const juce::StringArray ascendingOrder { "a-ionian.wav", "a-dorian.wav", "a-phrygian.wav", "a-lydian.wav", "a-mixolydian.wav",
                                             "a-aeolian.wav", "a-locrian.wav", "bb-lydian.wav", "unknown.wav" };
    // Not a plain reversal: the eight known keys turn round, while the unknown key remains at the
    // end.
    const juce::StringArray descendingOrder { "bb-lydian.wav", "a-locrian.wav", "a-aeolian.wav", "a-mixolydian.wav", "a-lydian.wav",
                                              "a-phrygian.wav", "a-dorian.wav", "a-ionian.wav", "unknown.wav" };

    auto keyOptions = baseOptions (database);
    keyOptions.sortColumn = KeywiseLibrary::SortColumn::key;
    const auto ascending = KeywiseLibrary::queryTracks (keyOptions);

    if (! ascending.succeeded())
        failCheck ("advanced key ascending query failed: " + ascending.error);

    expectTrue (ascending.tracks.size() == 9, "expected every advanced key sort track");
    expectTrue (fileNames (ascending) == ascendingOrder, "expected advanced key ascending order");

    const auto ascendingCatalog = KeywiseLibrary::queryLibrary (keyOptions);
    expectTrue (ascendingCatalog.succeeded() && ascendingCatalog.tracks.size() == 9,
                "expected the combined catalog to retain every ascending advanced-key track");
    expectTrue (fileNames (ascendingCatalog) == ascendingOrder, "expected combined-catalog advanced keys to use canonical ascending mode order");

    keyOptions.descending = true;
    const auto descending = KeywiseLibrary::queryTracks (keyOptions);

    if (! descending.succeeded())
        failCheck ("advanced key descending query failed: " + descending.error);

    expectTrue (descending.tracks.size() == 9, "expected every descending advanced key sort track");
    expectTrue (fileNames (descending) == descendingOrder, "expected advanced key descending order");

    const auto descendingCatalog = KeywiseLibrary::queryLibrary (keyOptions);
    expectTrue (descendingCatalog.succeeded() && descendingCatalog.tracks.size() == 9,
                "expected the combined catalog to retain every descending advanced-key track");
    expectTrue (fileNames (descendingCatalog) == descendingOrder,
                "expected combined-catalog advanced keys to use canonical descending mode order");

    // Starts from fresh options so that the descending flag set on keyOptions does not carry over.
    auto folderOptions = baseOptions (database);
    folderOptions.sortColumn = KeywiseLibrary::SortColumn::path;
    const auto local = KeywiseLibrary::queryTracks (folderOptions);
    const auto catalog = KeywiseLibrary::queryLibrary (folderOptions);
    expectTrue (local.succeeded() && catalog.succeeded(), "expected folder-path sorting to succeed for both local and combined catalogs");
    expectTrue (local.tracks.size() == 9 && catalog.tracks.size() == 9, "expected folder-path sorting to retain every track");

    // Seven files of a-album come first, by name, then m-album and z-album with one file each.
    // Sorting by file name alone would put "a-ionian.wav" third instead of last.
    const juce::StringArray folderOrder { "a-aeolian.wav", "a-dorian.wav", "a-locrian.wav", "a-lydian.wav", "a-mixolydian.wav",
                                          "a-phrygian.wav", "bb-lydian.wav", "unknown.wav", "a-ionian.wav" };
    expectTrue (fileNames (local) == folderOrder, "expected local folder-path sorting to keep album folders together");
    expectTrue (fileNames (catalog) == folderOrder, "expected combined-catalog folder-path sorting to keep album folders together");

    removeTestDatabase (database);
}

void KeywiseTest::runLargeSelectionLookupTest()
{
    constexpr int trackCount = 20000;
    const auto prefix = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-large-selection").getFullPathName() + "/";
    juce::StringArray paths;

    // Six padded digits keep the names distinct and equally long: index 42 gives
    // "track-000042.wav". No files are created, as only the text of the paths matters.
    for (int i = 0; i < trackCount; ++i)
        paths.add (prefix + "track-" + juce::String (i).paddedLeft ('0', 6) + ".wav");

    auto keys = makeEmptyPathKeySet (trackCount);
    // Starts after the paths and the empty set exist, so the time covers only the three passes
    // below, including their pathKeyFor calls.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool everyFirstInserted = true;
    bool everyDuplicateRefused = true;
    bool everyLookupFound = true;

    // The call stands left of the && so that it runs for every path even after a failure. With the
    // operands swapped, one refused insertion would skip all later ones and spoil the following
    // passes.
    for (const auto& path : paths)
        everyFirstInserted = insertPathKey (keys, pathKeyFor (path)) && everyFirstInserted;

    for (const auto& path : paths)
        everyDuplicateRefused = ! insertPathKey (keys, pathKeyFor (path)) && everyDuplicateRefused;

    for (const auto& path : paths)
        everyLookupFound = containsPathKey (keys, pathKeyFor (path)) && everyLookupFound;

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    expectTrue (everyFirstInserted, "expected every unique large-selection track reference to be inserted");
    expectTrue (everyDuplicateRefused, "expected duplicate large-selection track references to be rejected");
    expectTrue (everyLookupFound, "expected every large-selection track reference to be found");
    // Had the second pass stored its duplicates, the size would be 40000 instead of 20000.
    expectTrue (keys.size() == (size_t) trackCount, "expected the large-selection lookup to retain every unique track reference once");
    // Three passes of 20000 paths make 60000 operations, about 0.13 ms each at the limit. A set
    // searched entry by entry would need roughly 200 million comparisons per pass.
    expectTrue (elapsed < 8000.0, "expected large-selection membership checks to remain linear-time");

    // Goes into the set as it stands, without pathKeyFor, and only after the size has been
    // checked.
    const juce::String shared ("kwxcollection:1:10:collectionshared-track");
    expectTrue (insertPathKey (keys, shared) && containsPathKey (keys, shared),
                "expected shared track references to use the same selection lookup");
    expectTrue (! insertPathKey (keys, shared), "expected a duplicate shared track reference to be rejected");
}
