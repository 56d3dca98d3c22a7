// Encodes and decodes a generated Library snapshot as the application sends it to a plug-in, and
// prints the throughput, the bytes per track and the size of the frame. Each track is filled as a
// scan fills it: tags, every key profile's results, the key evidence of eight octaves, the level
// analysis and a detected tempo. Prints figures only; it never fails by time.
//
//   LibraryAgentCodecBench [track count]     (default 100000)

#include "KeywiseBenchMemory.h"
#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLinkConnection.h"
#include "KeywiseTest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// Derives the varying fields from the index alone, so two runs with the same count encode the same
// records. The profile list needs at least two entries, because the second one becomes the active
// result.
KeywiseTrackRecord makeScannedTrack (int index, const std::vector<KeywiseKeyProfile>& profiles, const KeywiseKeyAnalysisEvidence& evidence)
{
    static const char* const roots[] { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab" };
    const int root = index % 12;
    // The different remainders make artists and albums repeat at different rates while titles stay
    // unique: index 1000 gives "Artist 3", "Album 1" and "Title 1000".
    const auto artist = "Artist " + juce::String (index % 997);
    const auto album = "Album " + juce::String (index % 37);
    const auto title = "Title " + juce::String (index);

    KeywiseTrackRecord track;
    // The cast makes the product 64-bit, where even the largest int index does not overflow.
    // Padding gives each id the same length of 32 characters, so the size per track hardly depends
    // on the index.
    track.portableId = juce::String::toHexString ((juce::int64) index * 2654435761LL).paddedLeft ('0', 32);
    track.parentPath = "/home/dj/Music/Library/" + artist + "/" + album;
    // Track numbers run from 01 to 20 and then start again: index 25 gives "06 Artist 25 - Title
    // 25.flac".
    track.fileName = juce::String (index % 20 + 1).paddedLeft ('0', 2) + " " + artist + " - " + title + ".flac";
    track.path = track.parentPath + "/" + track.fileName;
    track.extension = ".flac";
    track.contentHash = juce::String::toHexString ((juce::int64) index).paddedLeft ('0', 64);
    track.fileSize = 30000000 + index;
    track.modifiedTimeMs = 1700000000000LL + index;
    track.scannedTimeMs = 1710000000000LL + index;
    track.status = "ok";
    track.sampleRate = 44100.0;
    track.numChannels = 2;
    // Lengths run from 180 to 419 seconds: index 250 gives 190 seconds, or 8379000 samples. The
    // duration below is computed from the samples, so the two fields agree.
    track.lengthInSamples = 44100LL * (180 + index % 240);
    track.durationSeconds = (double) track.lengthInSamples / 44100.0;
    track.identity.artist = artist;
    track.identity.title = title;
    track.identity.trackVersion = "Original Mix";
    track.identity.isrc = "USAAA26" + juce::String (index).paddedLeft ('0', 5);
    track.identity.providerIds["beatport"] = juce::String (4000000 + index);

    const auto keyText = juce::String (roots[root]) + "m aeolian";
    // Because 7 and 12 share no factor, the twelve roots map to twelve different codes from 01A to
    // 12A: root 0 gives 01A, root 1 gives 08A and root 2 gives 03A.
    const auto keycode = juce::String ((root * 7) % 12 + 1).paddedLeft ('0', 2) + "A";

    for (const auto& profile : profiles)
    {
        KeywiseKeyProfileResult result;
        result.profile = profile;
        // The last value varies from 60 to 99 with the index. The start and end results below are
        // copies, so each profile carries three complete key results into the frame.
        result.keyResult = { keyText, keycode, roots[root], "aeolian", root, 60 + index % 40 };
        result.keyStartResult = result.keyResult;
        result.keyEndResult = result.keyResult;
        result.conditionalModePercent = 55;
        result.startConditionalModePercent = 50;
        result.endConditionalModePercent = 60;
        track.keyProfiles.push_back (result);
    }

    // Has to follow the loop, which fills the list that this indexes.
    track.setActiveKeyResult (track.keyProfiles[1]);
    track.keyModel = KeywiseKeyModel::velqoModal;

    // Eight octaves of note bins for both halves, as detection keeps them.
    track.keyAnalysis = evidence;
    // The evidence is one shared template copied into each track, so the seconds of its halves are
    // set after the copy to add up to this track's own duration.
    track.keyAnalysis.firstHalf.analyzedSeconds = track.durationSeconds / 2;
    track.keyAnalysis.secondHalf.analyzedSeconds = track.durationSeconds / 2;

    track.levelAnalysis.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    track.levelAnalysis.distributionLevelDb = -11.0 - index % 7;
    track.levelAnalysis.lowerPercentileLevelDb = -20.0;
    track.levelAnalysis.upperPercentileLevelDb = -6.0;
    track.levelAnalysis.integratedLufs = -9.0 - index % 5;
    // Ten measurements per second of audio, so a track of 190 seconds gets 1900.
    track.levelAnalysis.momentaryMeasurementCount = (int) (track.durationSeconds * 10);
    track.bpm = 120.0 + index % 16;
    track.bpmAccuracyPercent = 90;
    return track;
}

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// figure.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
}

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, which also keeps the division for
    // the bytes per track valid.
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    const auto profiles = makeKeyProfileList();
    const auto evidence = KeywiseTest::makeOctaveDistributedEvidence();

    Protocol::Snapshot snapshot;
    snapshot.requestId = 1;
    snapshot.revision = 1;
    snapshot.trackCount = trackCount;
    // Reserving up front avoids regrowing the list, which would briefly hold two buffers and raise
    // the peak memory printed at the end.
    snapshot.tracks.reserve ((size_t) trackCount);

    for (int i = 0; i < trackCount; ++i)
        snapshot.tracks.push_back (makeScannedTrack (i, profiles, evidence));

    // Holds one entry per track, so its length must follow the track count.
    snapshot.availability.assign ((size_t) trackCount, 1);
    // Read before encoding, so that the figure covers the generated records but neither the
    // payload nor the decoded copy.
    const long generatedKb = readStatusKilobytes ("VmRSS");

    auto start = std::chrono::steady_clock::now();
    const auto payload = Protocol::encodeSnapshot (snapshot);
    const double encodeSeconds = secondsSince (start);

    // An empty block is how a failed encoding shows here; going on would time the decoding of
    // nothing.
    if (payload.isEmpty())
    {
        std::fprintf (stderr, "the snapshot could not be encoded\n");
        return 1;
    }

    Protocol::Message message;
    juce::String error;
    start = std::chrono::steady_clock::now();
    const bool decoded = Protocol::decodeMessage (payload, message, error);
    const double decodeSeconds = secondsSince (start);

    // The count is checked as well as the result, because a message with fewer tracks would make
    // the decode throughput meaningless.
    if (! decoded || message.snapshot.tracks.size() != (size_t) trackCount)
    {
        std::fprintf (stderr, "the snapshot could not be decoded: %s\n", error.toRawUTF8());
        return 1;
    }

#if defined(NDEBUG)
    const char* build = "optimised (NDEBUG)";
#else
    const char* build = "debug";
#endif

    const double megabytes = (double) payload.getSize() / 1e6;
    // The frame adds the link's header to the payload, while the throughput and the bytes per
    // track below use the payload alone.
    const auto frameBytes = (double) payload.getSize() + (double) KeywiseLinkConnection::frameHeaderSize;
    std::printf ("Library snapshot codec, %s build, one thread of %u hardware threads\n", build, std::thread::hardware_concurrency());
    std::printf ("  %d tracks, %zu key profile results each, key evidence of 8 octaves, level analysis\n", trackCount, profiles.size());
    // The limit is written out in this text but the percentage is computed from the constant, so
    // the two have to be kept in step.
    std::printf ("  frame:            %.0f bytes (%.1f MB, %.1f %% of the plug-in's 1 GiB frame limit)\n",
                 frameBytes, frameBytes / 1e6, 100.0 * frameBytes / KeywiseLinkConnection::maximumPayloadToClient);
    std::printf ("  bytes per track:  %.0f\n", (double) payload.getSize() / trackCount);
    std::printf ("  encode:           %.3f s, %.0f MB/s\n", encodeSeconds, megabytes / encodeSeconds);
    std::printf ("  decode:           %.3f s, %.0f MB/s\n", decodeSeconds, megabytes / decodeSeconds);
    // The peak is read last, while the generated snapshot, the payload and the decoded message are
    // all still alive, so it reflects the three together.
    std::printf ("  memory:           %ld MB resident after generating, %ld MB peak\n", generatedKb / 1024, readStatusKilobytes ("VmHWM") / 1024);
    return 0;
}
