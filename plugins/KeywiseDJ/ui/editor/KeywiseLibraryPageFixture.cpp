/*
 * Fills a database through the Library's own store functions, stopping at the first error and
 * returning its text. The order is groups, silent audio with the track records, the BPM
 * correction, the ratings, and last the shared collection. The table below drives it all: the
 * index constants pick the rows that get a special state, and later steps rely on the records
 * having the table's order.
 */
#include "KeywiseLibraryPageFixture.h"

#include "KeywiseLibrary.h"
#include "KeywiseLibraryCollection.h"
#include "KeywiseLibraryGroup.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// One row of the table. A row without analysis results has empty key texts, a root of -1 and zeros
// for BPM and length, which makeRecord turns into unknown accuracies.
struct FixtureTrack
{
    const char* fileName;
    const char* key;
    const char* keycode;
    // In semitones, so C is 3, E is 7 and G is 10; -1 means no key, because 0 is already A.
    int root; // counted from A
    const char* mode;
    double bpm;
    double seconds;
    int rating;
    int group; // 0 ungrouped, 1 or 2
};

// Local tracks; the shared-collection track follows them.
const FixtureTrack localTracks[] = {
    { "Aurora Drive.wav", "A aeolian", "08A", 0, "aeolian", 124.0, 372.0, 5, 1 },
    { "Basalt Echoes.wav", "E aeolian", "09A", 7, "aeolian", 126.0, 401.0, 4, 1 },
    { "Cinder Path.wav", "C ionian", "08B", 3, "ionian", 127.6, 355.0, 3, 1 }, // manual BPM
    { "Delta Bloom.wav", "", "", -1, "", 0.0, 0.0, 0, 2 },                     // queued
    { "Ember Signal.wav", "D dorian", "07A", 5, "dorian", 128.0, 420.0, 2, 2 },
    { "Faultline.wav", "", "", -1, "", 0.0, 0.0, 0, 2 },                         // analysis failed
    { "Glass Harbour.wav", "F ionian", "07B", 8, "ionian", 123.0, 333.0, 1, 0 }, // file missing
    { "Halcyon Run.wav", "G ionian", "09B", 10, "ionian", 122.0, 298.0, 0, 0 },
    { "Ion Lanterns.wav", "B aeolian", "10A", 2, "aeolian", 125.0, 389.0, 4, 1 },
    { "Juniper Static.wav", "D ionian", "10B", 5, "ionian", 130.0, 314.0, 0, 0 },
    { "Kestrel Lines.wav", "B mixolydian", "11M", 2, "mixolydian", 121.0, 347.0, 3, 2 },
};

// These are positions in localTracks, counted from 0 (5 is "Faultline.wav"), so inserting or
// reordering rows means changing them too.
constexpr int failedIndex = 5;
constexpr int missingIndex = 6;
constexpr int queuedIndex = 3;
constexpr int correctedIndex = 2;

} // namespace

juce::String KeywiseLibraryPageFixture::writeSilence (const juce::File& file, int samples)
{
    // An output stream on an existing file appends to it, so the old file goes first; otherwise a
    // second run would write a new WAV after the old one.
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return "Could not write " + file.getFullPathName();

    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created. Until then the unique_ptr keeps
    // it, so the failure return below still deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return "Could not write " + file.getFullPathName();

    // From here the writer deletes the stream, and a second owner would delete it twice.
    stream.release();
    // A new AudioBuffer's samples are not initialised; without the clear the file would hold
    // noise.
    juce::AudioBuffer<float> silence (2, samples);
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()) ? juce::String()
                                                                                    : "Could not write " + file.getFullPathName();
}

namespace
{
// Gives a record the look of a successful analysis. Group, content hash and special states are
// left to the caller.
KeywiseTrackRecord makeRecord (const FixtureTrack& entry, const juce::File& file)
{
    KeywiseTrackRecord track;
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = ".wav";
    track.status = "ok";
    track.key = entry.key;
    track.keycode = entry.keycode;
    // "A aeolian" gives "A"; an empty key stays empty, because the whole text is returned when
    // there is no space.
    track.keyRoot = juce::String (entry.key).upToFirstOccurrenceOf (" ", false, false);
    track.keyMode = entry.mode;
    track.keyRootValue = entry.root;
    // The test includes 0, since a root of A is a known key.
    track.keyAccuracyPercent = entry.root >= 0 ? 82 : -1;
    track.bpm = entry.bpm;
    track.bpmAccuracyPercent = entry.bpm > 0.0 ? 91 : -1;
    track.durationSeconds = entry.seconds;
    track.sampleRate = 44100.0;
    track.numChannels = 2;
    // Derived from the table's length, not from the audio file: 372 seconds give 16405200 samples,
    // while the file written for the track holds only 4410.
    track.lengthInSamples = (juce::int64) (entry.seconds * 44100.0);
    track.personalRating = entry.rating;
    return track;
}
} // namespace

juce::String KeywiseLibraryPageFixture::write (const juce::File& folder, const juce::File& databaseFile)
{
    if (! folder.createDirectory())
        return "Could not create " + folder.getFullPathName();

    // The tracks refer to these ids, so the groups are saved before them.
    const std::vector<KeywiseLibrary::Group> groups { { "fixture-warmup", "Warm-up", 0, 0, {}, {} },
                                                      { "fixture-peak", "Peak Time", 1, 0, {}, {} } };

    if (auto saved = KeywiseLibrary::saveGroups (databaseFile, groups); saved.error.isNotEmpty())
        return saved.error;

    std::vector<KeywiseTrackRecord> records;
    const auto audio = folder.getChildFile ("audio");
    audio.createDirectory();

    for (int i = 0; i < (int) std::size (localTracks); ++i)
    {
        const auto& entry = localTracks[i];
        const auto file = audio.getChildFile (entry.fileName);

        // The missing track still gets a record with a full path, but no file is written for it.
        // The others get a tenth of a second of silence.
        if (i != missingIndex)
            if (auto error = writeSilence (file, 4410); error.isNotEmpty())
                return error;

        auto track = makeRecord (entry, file);

        // Group numbers start at 1 and the vector at 0, so 1 gives "fixture-warmup"; a 0 leaves
        // the track without a group.
        if (entry.group > 0)
            track.groupId = groups[(size_t) entry.group - 1].id;

        if (i == failedIndex)
        {
            track.status = "failed";
            track.error = "Unsupported sample format";
        }

        if (i == queuedIndex)
            track.status = "Queued";

        // The BPM correction is stored by content hash, so this track needs one before
        // setBpmOverride is called. Repeating the pair 32 times gives 64 characters.
        if (i == correctedIndex)
            track.contentHash = juce::String::repeatedString ("3c", 32);

        // One record is added per row, failed and missing ones included, so records[i] and
        // localTracks[i] stay the same track for the ratings below.
        records.push_back (std::move (track));
    }

    if (auto stored = KeywiseLibrary::storeTracks (databaseFile, records, {}); stored.error.isNotEmpty())
        return stored.error;

    // The record keeps its own 127.6 BPM; the correction to 128.0 is a separate call, made after
    // the track is stored.
    if (auto corrected = KeywiseLibrary::setBpmOverride (databaseFile, records[(size_t) correctedIndex].contentHash, 128.0);
        corrected.error.isNotEmpty())
        return corrected.error;

    // Ratings belong to references, kept apart from the track rows.
    for (int rating = 1; rating <= 5; ++rating)
    {
        // One call per rating, with the paths of all tracks that have it: 4 collects "Basalt
        // Echoes.wav" and "Ion Lanterns.wav". Unrated tracks, with 0, are not passed at all.
        juce::StringArray references;

        for (size_t i = 0; i < records.size(); ++i)
            if (localTracks[i].rating == rating)
                references.add (records[i].path);

        if (auto rated = KeywiseLibrary::setPersonalRatings (databaseFile, references, rating, {}); rated.error.isNotEmpty())
            return rated.error;
    }

    // The shared-collection track: planning metadata without local audio.
    KeywiseLibrary::CollectionInfo collection;
    collection.id = "fixture-collection";
    collection.name = "Friday Crate";
    collection.version = 1;
    collection.exportedTimeMs = 1765000000000;
    // The counts must agree with the single ungrouped track passed to storeSharedCollection.
    collection.trackCount = 1;
    collection.ungroupedTrackCount = 1;

    KeywiseLibrary::CollectionTrack shared;
    shared.id = "fixture-shared-1";
    // The file is never created; it only supplies the file name. Path and parent are cleared
    // afterwards so that the record points to no local audio.
    shared.track = makeRecord ({ "Lumen Tide.wav", "E ionian", "12B", 7, "ionian", 126.0, 366.0, 0, 0 }, juce::File ("/Lumen Tide.wav"));
    shared.track.path.clear();
    shared.track.parentPath.clear();

    if (auto written = KeywiseLibrary::storeSharedCollection (databaseFile, collection, { shared }, {}); written.error.isNotEmpty())
        return written.error;

    return {};
}
