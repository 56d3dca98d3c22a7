// Speed and peak memory of the Library store over a generated Library: N tracks (100,000 by
// default), each with the 14 key-profile rows, key evidence, level analysis and identity of a
// real detection (a 20 s chord file analysed once and varied per track), a unique content hash and
// its own tempo; four tracks in five sit in one of 24 groups, one in three is rated and one in ten
// has a manual BPM correction. It prints the time of storing the Library with storeTracks in lists of 256, a full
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

#include "KeywiseDetector.h"
#include "KeywiseLibrary.h"
#include "KeywiseTest.h"
#include "PluginTemporaryFolder.h"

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
using Clock = std::chrono::steady_clock;

constexpr int batchSize = 256;
constexpr int groupCount = 24;

std::vector<KeywiseLibrary::Group> makeGroups()
{
    std::vector<KeywiseLibrary::Group> groups;

    for (int i = 0; i < groupCount; ++i)
        groups.push_back ({ "bench-group-" + juce::String (i), "Crate " + juce::String (i + 1), i, 0, {}, {} });

    return groups;
}

// Four tracks in five belong to a group, spread over all of them.
juce::String groupIdFor (int index)
{
    return index % 5 == 4 ? juce::String() : "bench-group-" + juce::String ((index / 5 * 4 + index % 5) % groupCount);
}

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The process's processor time, to tell the work from the waiting on a machine that is not idle.
double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}

// A few seconds of a major triad is enough for the detector to fill every field a track carries.
KeywiseDetectionResult detectTemplateTrack (const juce::File& folder)
{
    const auto file = folder.getChildFile ("template.wav");
    constexpr double rate = 44100.0;
    constexpr int seconds = 20;

    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> buffer (1, (int) rate);

        for (int second = 0; second < seconds; ++second)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = second + i / rate;
                buffer.setSample (0, i, (float) (0.1 * (std::sin (2 * juce::MathConstants<double>::pi * 261.63 * t)
                                                        + std::sin (2 * juce::MathConstants<double>::pi * 329.63 * t)
                                                        + std::sin (2 * juce::MathConstants<double>::pi * 392.00 * t))));
            }

            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    }

    return KeywiseDetector::detectFile (file, KeywiseDetector::Options());
}

KeywiseTrackRecord makeTrack (const KeywiseDetectionResult& analysis, int index)
{
    KeywiseTrackRecord track;
    const auto folder = "/bench-library/Artist " + juce::String (index % 997).paddedLeft ('0', 3);
    track.fileName = "Track " + juce::String (index).paddedLeft ('0', 6) + ".wav";
    track.path = folder + "/" + track.fileName;
    track.parentPath = folder;
    track.extension = ".wav";
    track.contentHash = juce::String::toHexString ((juce::int64) index + 1).paddedLeft ('0', 64);
    track.fileSize = 3500000 + index;
    track.modifiedTimeMs = 1700000000000LL + index;
    track.scannedTimeMs = 1700000500000LL + index;
    track.status = "ok";
    track.sampleRate = analysis.sampleRate;
    track.numChannels = analysis.numChannels;
    track.lengthInSamples = analysis.lengthInSamples;
    track.durationSeconds = 180.0 + index % 240;
    track.identity = analysis.identity;
    track.identity.artist = "Artist " + juce::String (index % 997);
    track.identity.title = (index % 10 == 0 ? "Warehouse Nights " : "Sunrise ") + juce::String (index);
    track.keyProfiles = analysis.keyProfiles;
    track.keyAnalysis = analysis.keyAnalysis;
    track.levelAnalysis = analysis.levelAnalysis;
    track.bpm = 90.0 + (index % 800) * 0.1;
    track.bpmAccuracyPercent = 80;

    if (const auto* active = analysis.findProfileResult (KeywiseKeyProfile()))
        track.setActiveKeyResult (*active);

    return track;
}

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

// One track in three rated 1..5, one in ten with a manual BPM.
bool storeUserData (const juce::File& database, const KeywiseDetectionResult& analysis, int trackCount)
{
    const auto start = Clock::now();
    juce::StringArray rated[5];
    std::vector<KeywiseLibrary::BpmOverride> corrections;

    for (int i = 0; i < trackCount; ++i)
    {
        const auto track = makeTrack (analysis, i);

        if (i % 3 == 0)
            rated[i / 3 % 5].add (track.path);

        if (i % 10 == 0)
            corrections.push_back ({ track.contentHash, 60.0 + i % 100 });
    }

    for (int rating = 1; rating <= 5; ++rating)
    {
        if (const auto result = KeywiseLibrary::setPersonalRatings (database, rated[rating - 1], rating, {}); ! result.succeeded())
        {
            std::printf ("rating failed: %s\n", result.error.toRawUTF8());
            return false;
        }
    }

    if (const auto result = KeywiseLibrary::setBpmOverrides (database, corrections, {}); ! result.succeeded())
    {
        std::printf ("BPM corrections failed: %s\n", result.error.toRawUTF8());
        return false;
    }

    std::printf ("  %-48s %7.2f s\n", "groups, ratings and BPM corrections", secondsSince (start));
    return true;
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
    int trackCount = 100000;
    bool keep = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--keep")
            keep = true;
        else
            trackCount = juce::jmax (1, argument.getIntValue());
    }

    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-library-bench-"
                                                                  + (keep ? juce::String (trackCount) : juce::String ((int) getpid())));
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

    const auto storeStart = Clock::now();
    const auto storeCpuStart = cpuSeconds();

    if (! reuse && ! KeywiseLibrary::saveGroups (database, makeGroups()).succeeded())
    {
        std::printf ("storing the groups failed\n");
        return 1;
    }

    for (int first = 0; ! reuse && first < trackCount; first += batchSize)
    {
        std::vector<KeywiseTrackRecord> batch;

        for (int i = first; i < juce::jmin (trackCount, first + batchSize); ++i)
        {
            batch.push_back (makeTrack (analysis, i));
            batch.back().groupId = groupIdFor (i);
        }

        if (const auto result = KeywiseLibrary::storeTracks (database, batch, {}); ! result.succeeded())
        {
            std::printf ("storing failed: %s\n", result.error.toRawUTF8());
            return 1;
        }
    }

    if (! reuse)
        std::printf ("  %-48s %7.2f s (cpu %6.2f s)  %.1f MB on disk\n", "storeTracks in lists of 256",
                     secondsSince (storeStart), cpuSeconds() - storeCpuStart, (double) database.getSize() / 1.0e6);

    if (! reuse && ! storeUserData (database, analysis, trackCount))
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
