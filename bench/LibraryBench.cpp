// Speed and peak memory of the Library store over a generated Library of N tracks (100,000 by
// default; KeywiseBenchLibraryStore.h says what each holds). It prints the time of storing the Library with storeTracks in lists of 256, a full
// queryTracks, the same with every profile's results attached, and one page of 200 tracks by file
// name with a search word; then the Library view (queryLibrary) under key models 2 and 0 (0
// re-derives every key from the stored evidence), with a search word, with a "bpm:" clause, and
// with one imported collection of 1,000 tracks beside the local ones; then the process's peak
// resident memory; then the Library Metadata export of the whole Library and its import into a new
// database, each with its own peak resident memory. The database lives in the
// per-user temporary folder and is removed at the end, unless --keep is given: then it is kept
// there (one per track count) and a later run with --keep queries it again without storing.
//
//   LibraryBench [tracks] [--keep]

#include "KeywiseLibrary.h"
#include "KeywiseTest.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseBenchLibraryStore.h"
#include "KeywiseBenchMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
using namespace KeywiseBenchLibraryStore;

KeywiseLibrary::CollectionInfo storeCollection (const juce::File& database, const KeywiseDetectionResult& analysis, int count)
{
    KeywiseLibrary::CollectionInfo collection;
    collection.id = "bench-collection";
    collection.name = "Bench Crate";
    collection.version = 1;
    collection.exportedTimeMs = 1700000000000LL;
    collection.trackCount = count;
    collection.ungroupedTrackCount = count;

    std::vector<KeywiseLibrary::CollectionTrack> tracks;

    for (int i = 0; i < count; ++i)
    {
        auto track = makeTrack (analysis, 1000000 + i);
        track.path.clear();
        track.parentPath.clear();
        tracks.push_back ({ "t" + juce::String (i), std::move (track) });
    }

    const auto start = Clock::now();
    const auto stored = KeywiseLibrary::storeSharedCollection (database, collection, tracks, {});
    std::printf ("  %-48s %7.2f s  %s\n", "storeSharedCollection, 1,000 tracks", secondsSince (start),
                 stored.error.isEmpty() ? "" : stored.error.toRawUTF8());
    return collection;
}

// The backup of the whole Library, then its import into a new database; the peak of each phase.
void printMetadataTransfer (const juce::File& database, const juce::File& folder)
{
    const auto backup = folder.getChildFile ("library-backup.json");
    const auto restored = folder.getChildFile ("restored.sqlite");
    restored.deleteFile();

    const bool peaksApart = resetPeakResident();
    auto start = Clock::now();
    auto cpuStart = cpuSeconds();
    const auto exported = KeywiseLibrary::exportLibraryMetadata (database, backup, {});
    std::printf ("  %-48s %7.2f s (cpu %6.2f s)  %7d tracks, %.1f MB file, peak %.1f MB%s%s\n", "exportLibraryMetadata",
                 secondsSince (start), cpuSeconds() - cpuStart, exported.trackCount, (double) backup.getSize() / 1.0e6,
                 (double) readStatusKilobytes ("VmHWM") / 1024.0, exported.error.isEmpty() ? "" : "  error: ",
                 exported.error.toRawUTF8());

    resetPeakResident();
    start = Clock::now();
    cpuStart = cpuSeconds();
    const auto imported = KeywiseLibrary::importLibraryMetadata (restored, backup, {});
    std::printf ("  %-48s %7.2f s (cpu %6.2f s)  %7d tracks, peak %.1f MB%s%s\n", "importLibraryMetadata, new database",
                 secondsSince (start), cpuSeconds() - cpuStart, imported.trackCount,
                 (double) readStatusKilobytes ("VmHWM") / 1024.0, imported.error.isEmpty() ? "" : "  error: ",
                 imported.error.toRawUTF8());

    if (! peaksApart)
        std::printf ("  (the peaks are the process's: this kernel does not reset them per phase)\n");

    backup.deleteFile();
    KeywiseTest::removeTestDatabase (restored);
}

void printQuery (const char* label, const KeywiseLibrary::QueryOptions& options, bool view = false)
{
    const auto start = Clock::now();
    const auto cpuStart = cpuSeconds();
    const auto result = view ? KeywiseLibrary::queryLibrary (options) : KeywiseLibrary::queryTracks (options);
    const auto seconds = secondsSince (start);

    std::printf ("  %-48s %7.2f s (cpu %6.2f s)  %7d tracks%s%s\n", label, seconds, cpuSeconds() - cpuStart, result.count,
                 result.error.isEmpty() ? "" : "  error: ", result.error.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = parseArguments (argc, argv, "keywise-library-bench-");
    const int trackCount = arguments.trackCount;
    const bool keep = arguments.keep;
    const auto& folder = arguments.folder;
    const auto database = folder.getChildFile ("library.sqlite");
    const bool reuse = keep && database.existsAsFile();

    if (! reuse)
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

#if defined(NDEBUG)
    const char* buildType = "optimised (NDEBUG)";
#else
    const char* buildType = "debug";
#endif

    const auto analysis = detectTemplateTrack (folder);

    if (analysis.status != KeywiseDetectionStatus::ok || ! analysis.keyAnalysis.isValid() || ! analysis.levelAnalysis.isValid())
    {
        std::printf ("template detection failed: %s\n", analysis.statusText.toRawUTF8());
        return 1;
    }

    std::printf ("Library store, %d tracks (%d key-profile rows, key evidence, level analysis, identity each), %s build,\n"
                 "SQLite %s, %d hardware threads, database in %s\n",
                 trackCount, (int) analysis.keyProfiles.size(), buildType, sqlite3_libversion(),
                 juce::SystemStats::getNumCpus(), folder.getFullPathName().toRawUTF8());

    if (! reuse && ! storeLibrary (database, analysis, trackCount))
        return 1;

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    printQuery ("queryTracks, everything", options);

    auto withProfiles = options;
    withProfiles.includeKeyProfileResults = true;
    printQuery ("queryTracks with every profile's results", withProfiles);

    auto page = options;
    page.searchText = "nights";
    page.limit = 200;
    page.sortColumn = KeywiseLibrary::SortColumn::fileName;
    printQuery ("queryTracks, 200 by file name, search \"nights\"", page);

    printQuery ("queryLibrary, key model 2", options, true);

    auto guided = options;
    guided.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    printQuery ("queryLibrary, key model 0", guided, true);

    auto searched = options;
    searched.searchText = "nights";
    printQuery ("queryLibrary, search \"nights\"", searched, true);

    auto clause = options;
    clause.searchText = "bpm:120-125";
    printQuery ("queryLibrary, \"bpm:120-125\"", clause, true);

    storeCollection (database, analysis, 1000);
    printQuery ("queryLibrary, key model 2, with the collection", options, true);

    std::printf ("  peak resident memory %.1f MB\n", (double) readStatusKilobytes ("VmHWM") / 1024.0);

    printMetadataTransfer (database, folder);

    if (! keep)
        folder.deleteRecursively();

    return 0;
}
