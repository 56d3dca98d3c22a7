// Serves a generated Library (100,000 tracks by default, each with a real empty file on disk, so
// the availability probe asks the file system) to one plug-in over the loopback link, and prints
// where the time goes: the Library query, the availability probe, encoding, the transfer of the
// frame and decoding, each timed on its own, then the whole request through the real agent. Last,
// how long destroying the agent takes while a snapshot is being built (it must return within
// 100 ms). It also gives the encoded size per track and the largest Library whose snapshot fits
// in the one message a plug-in takes. With "analysed" every track carries the full analysis that
// a scan of a 6-minute music-like file stores (every key profile's results, the evidence and the
// level analysis) instead of a few fields. Prints figures only; it never fails by time.
//
//   LibraryAgentSnapshotBench [tracks] [runs] [plain|analysed]     (default 100000, 3, plain)

#include "KeywiseBenchAudio.h"
#include "KeywiseBenchClock.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLinkConnection.h"
#include "KeywiseScanner.h"
#include "KeywiseStorageProbe.h"
#include "KeywiseTestAgentPeer.h"
#include "KeywiseTestLibraryAgent.h"
#include "PluginBackgroundRelease.h"
#include "PluginTemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double millisecondsOf (Work&& work)
{
    const auto start = wallSeconds();
    work();
    return 1000.0 * (wallSeconds() - start);
}

// The record that a scan stores for a 6-minute music-like file (a typical dance track), read back
// as the agent reads it.
std::optional<KeywiseTrackRecord> makeAnalysedTemplate (const juce::File& folder)
{
    const auto audio = folder.getChildFile ("template.wav");
    const auto database = folder.getChildFile ("template.sqlite");

    if (! writeWavTrack (audio, makeMusicSignal (44100.0, 360.0), 44100.0))
        return std::nullopt;

    KeywiseScanner::Options options;
    options.databaseFile = database;
    options.inputPaths.add (audio.getFullPathName());

    if (KeywiseScanner::run (options).scannedCount != 1)
        return std::nullopt;

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    auto result = KeywiseLibrary::queryLibrary (query);

    if (result.tracks.size() != 1)
        return std::nullopt;

    return std::move (result.tracks.front());
}

KeywiseTrackRecord makeTrack (const juce::File& file, int index, const std::optional<KeywiseTrackRecord>& analysed)
{
    if (analysed.has_value())
    {
        auto track = *analysed;
        track.path = file.getFullPathName();
        track.fileName = file.getFileName();
        track.parentPath = file.getParentDirectory().getFullPathName();
        track.portableId = juce::Uuid().toDashedString();
        track.contentHash = juce::String::toHexString (index).paddedLeft ('0', 64);
        track.identity.artist = "Artist " + juce::String (index % 997);
        track.identity.title = "Title " + juce::String (index);
        return track;
    }

    KeywiseTrackRecord track;
    track.path = file.getFullPathName();
    track.fileName = file.getFileName();
    track.parentPath = file.getParentDirectory().getFullPathName();
    track.extension = ".wav";
    track.status = "ok";
    track.key = index % 2 == 0 ? "C ionian" : "a aeolian";
    track.keycode = index % 2 == 0 ? "08B" : "08A";
    track.bpm = 90.0 + index % 60;
    track.durationSeconds = 180.0 + index % 240;
    track.sampleRate = 44100.0;
    track.numChannels = 2;
    track.identity.artist = "Artist " + juce::String (index % 997);
    track.identity.title = "Title " + juce::String (index);
    return track;
}

bool buildLibrary (const juce::File& folder, const juce::File& database, int count, const std::optional<KeywiseTrackRecord>& analysed)
{
    std::vector<KeywiseTrackRecord> batch;

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("music/" + juce::String (i / 1000)).getChildFile ("track " + juce::String (i) + ".wav");

        if (i % 1000 == 0 && ! file.getParentDirectory().createDirectory())
            return false;

        if (! file.create())
            return false;

        batch.push_back (makeTrack (file, i, analysed));

        if (batch.size() == 10000 || i == count - 1)
        {
            if (! KeywiseLibrary::storeTracks (database, batch, {}).succeeded())
                return false;

            batch.clear();
        }
    }

    return true;
}
}

int main (int argc, char** argv)
{
    const int trackCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100000;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const bool analysedTracks = argc > 3 && juce::String (argv[3]) == "analysed";

    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-snapshot-bench-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    const auto database = folder.getChildFile ("bench-library.sqlite");
    folder.createDirectory();

    std::printf ("Library snapshot over the link, %s build, %u hardware threads, %d %s tracks, median of %d runs\n",
                 benchBuildType(), std::thread::hardware_concurrency(), trackCount, analysedTracks ? "analysed" : "plain", runs);

    const auto setupStart = wallSeconds();
    std::optional<KeywiseTrackRecord> analysed;

    if (analysedTracks && ! (analysed = makeAnalysedTemplate (folder)).has_value())
    {
        std::fprintf (stderr, "the template track could not be analysed in %s\n", folder.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

    if (! buildLibrary (folder, database, trackCount, analysed))
    {
        std::fprintf (stderr, "the Library could not be built in %s\n", folder.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

    std::printf ("  set-up: %d tracks stored and their files created in %.1f s\n", trackCount, wallSeconds() - setupStart);

    KeywiseLinkSecret secret;
    KeywiseLinkSecret::generate (secret);
    std::vector<double> query, probe, encode, transfer, decode, whole;
    size_t frameBytes = 0;

    // The parts one by one: the same calls the agent makes, timed apart.
    KeywiseTestLibraryAgent sender (secret);
    sender.start();
    KeywiseTestAgentPeer receiver;
    receiver.connect (sender.getPort(), secret);
    KeywiseTestLibraryAgent::waitFor ([&] { return sender.countConnections() == 1; });

    for (int run = 0; run < runs; ++run)
    {
        Protocol::Snapshot snapshot;
        snapshot.requestId = (uint64_t) run + 1;

        query.push_back (millisecondsOf ([&] {
            KeywiseLibrary::QueryOptions options;
            options.databaseFile = database;
            auto result = KeywiseLibrary::queryLibrary (options);
            snapshot.trackCount = result.count;
            snapshot.tracks = std::move (result.tracks);
        }));

        probe.push_back (millisecondsOf ([&] {
            const KeywiseStorageProbe storage;
            const auto root = storage.getStorageRoot (snapshot.tracks.front().path);
            const bool present = storage.isStorageAvailable (root);

            for (const auto& track : snapshot.tracks)
                snapshot.availability.push_back (present && juce::File (track.path).existsAsFile() ? 1u : 2u);
        }));

        juce::MemoryBlock payload;
        encode.push_back (millisecondsOf ([&] { payload = Protocol::encodeSnapshot (snapshot); }));
        frameBytes = payload.getSize();

        juce::WaitableEvent arrived;
        juce::MemoryBlock received;
        receiver.onPayload = [&] (const juce::MemoryBlock& block) { received = block; arrived.signal(); };
        transfer.push_back (millisecondsOf ([&] { sender.sendToAll (payload); arrived.wait (60000); }));
        receiver.onPayload = nullptr;

        Protocol::Message message;
        juce::String error;
        decode.push_back (millisecondsOf ([&] { Protocol::decodeMessage (received, message, error); }));

        if (message.snapshot.tracks.size() != (size_t) trackCount)
            std::fprintf (stderr, "the decoded snapshot holds %d tracks: %s\n", (int) message.snapshot.tracks.size(), error.toRawUTF8());
    }

    // The whole request through the real agent: query, probe, encoding, transfer and decoding.
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    options.port = 0;
    options.secret = secret;
    auto agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
    KeywiseTestAgentPeer peer;
    peer.connect (agent->getListeningPort(), secret);

    for (int run = 0; run < runs; ++run)
    {
        Protocol::Query request;
        request.requestId = (uint64_t) run + 1;
        std::optional<KeywiseTestAgentPeer::Message> answer;
        whole.push_back (millisecondsOf ([&] { answer = peer.exchange (Protocol::encodeSnapshotRequest (request), Protocol::snapshotKind, 120000); }));

        if (! answer.has_value() || answer->snapshot.tracks.size() != (size_t) trackCount)
            std::fprintf (stderr, "the agent's snapshot did not arrive whole\n");
    }

    const auto wire = median (encode) + median (transfer) + median (decode);
    // The message without any track is the fixed part; the rest grows with the tracks.
    Protocol::Snapshot empty;
    empty.requestId = 1;
    const auto fixedBytes = Protocol::encodeSnapshot (empty).getSize();
    const auto perTrack = (double) (frameBytes - fixedBytes) / trackCount;
    const auto limit = (double) KeywiseLinkConnection::maximumPayloadToClient;
    std::printf ("  frame: %.1f MB (%zu bytes), %.0f bytes per track\n", (double) frameBytes / 1.0e6, frameBytes, perTrack);
    std::printf ("  largest Library in one message of at most %.0f bytes: about %.0f tracks like these\n", limit,
                 std::floor ((limit - (double) fixedBytes) / perTrack));
    std::printf ("  Library query        %8.1f ms\n", median (query));
    std::printf ("  availability probe   %8.1f ms (one storage root, one stat per track)\n", median (probe));
    std::printf ("  encoding             %8.1f ms\n", median (encode));
    std::printf ("  transfer             %8.1f ms (%.0f MB/s over loopback)\n", median (transfer), (double) frameBytes / 1.0e3 / median (transfer));
    std::printf ("  decoding             %8.1f ms\n", median (decode));
    std::printf ("  encoding + transfer + decoding: %.1f ms (target: within 1000 ms)\n", wire);
    std::printf ("  whole request through the agent: %.1f ms\n", median (whole));
    std::printf ("  load average: %s\n", loadAverageText().c_str());

    // Destroying the agent while it builds: shortly after the request (in the Library query) and
    // later (in the availability probe or encoding).
    PluginBackgroundRelease::waitUntilReleased();

    for (const double delayFraction : { 0.1, 0.5, 0.8 })
    {
        const auto delay = (int) (delayFraction * median (whole));
        KeywiseLibraryAgent::Options again;
        again.queue.databaseFile = database;
        again.queue.workerCount = 1;
        again.port = 0;
        again.secret = secret;
        agent = std::make_unique<KeywiseLibraryAgent> (std::move (again));
        KeywiseTestAgentPeer building;
        building.connect (agent->getListeningPort(), secret);
        Protocol::Query request;
        request.requestId = 1;
        building.send (Protocol::encodeSnapshotRequest (request));
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));
        const auto destroyMs = millisecondsOf ([&] { agent.reset(); });
        // The records read so far are freed on the release thread meanwhile; how long that took.
        const auto releaseMs = millisecondsOf ([] { PluginBackgroundRelease::waitUntilReleased(); });
        std::printf ("  destroying the agent %4d ms into a snapshot: %6.1f ms (target: within 100 ms), snapshot sent: %s; "
                     "its records freed in the background %.1f ms later\n",
                     delay, destroyMs, building.received (Protocol::snapshotKind).empty() ? "no" : "yes", releaseMs);
    }

    std::printf ("  load average at the end: %s\n", loadAverageText().c_str());
    folder.deleteRecursively();
    return 0;
}
