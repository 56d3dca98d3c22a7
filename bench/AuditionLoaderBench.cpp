// Time from KeywiseAuditionLoader::requestLoad to a loaded, prefilled track player (the read-ahead
// waits for its first 0.25 s, at most 500 ms), for a WAV, a FLAC and an MP3 track: read as local
// files, as in the application, and streamed from a local Library agent through the client, as in
// a plug-in. The MP3 is made with the ffmpeg program when it is installed. Prints figures only; it
// never fails by time.
//
//   AuditionLoaderBench [seconds of audio] [runs]     (default 300 and 5)

#include "KeywiseAudioProcessor.h"
#include "KeywiseAuditionLoader.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "PluginTemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
// The two rates differ, so each track has to be resampled for the device; the fill check further
// down counts in device samples, not file samples.
constexpr double fileRate = 44100.0;
constexpr double deviceRate = 48000.0;

// Through the ffmpeg program, run without a shell.
bool writeMp3Track (const juce::File& file, const juce::File& wav)
{
    juce::ChildProcess ffmpeg;

    // The arguments go as a list, so spaces in a path need no quoting, and the final 0 asks for no
    // output capture, so nobody has to drain a pipe. A successful start does not prove that a
    // track was made: the exit code and a non-empty file decide that.
    if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(),
                                            "-codec:a", "libmp3lame", "-b:a", "320k", file.getFullPathName() },
                        0))
        return false;

    ffmpeg.waitForProcessToFinish (120000);
    return ffmpeg.getExitCode() == 0 && file.getSize() > 0;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty. An even count gives
// the upper of the two middle values: 10, 20, 30, 40 yields index 2, which is 30.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main (int argc, char** argv)
{
    // Text that is not a number parses as 0 and is raised to 1, so a mistyped argument gives one
    // second or one run, not the default. At least one run also keeps the median's list from being
    // empty.
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 300.0;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;

    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-loader-bench-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    const auto music = makeMusicSignal (fileRate, seconds);
    juce::FlacAudioFormat flac;

    struct Track
    {
        const char* name;
        juce::File file;
        juce::String portableId;
    };
    // The order matters: the WAV at index 0 is the input for the MP3, and the MP3 stands last so
    // that pop_back can drop it alone.
    std::vector<Track> tracks { { "WAV", folder.getChildFile ("track.wav"), {} }, { "FLAC", folder.getChildFile ("track.flac"), {} }, { "MP3", folder.getChildFile ("track.mp3"), {} } };

    if (! writeWavTrack (tracks[0].file, music, fileRate) || ! writeAudioTrack (flac, tracks[1].file, music, fileRate))
    {
        std::fprintf (stderr, "the tracks could not be written in %s\n", folder.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

    if (! writeMp3Track (tracks[2].file, tracks[0].file))
    {
        std::printf ("  (MP3 left out: the ffmpeg program could not make one)\n");
        tracks.pop_back();
    }

    // A local agent serving a Library of these tracks, and a plug-in's client connected to it.
    const auto database = folder.getChildFile ("bench-library.sqlite");
    std::vector<KeywiseTrackRecord> records;

    for (auto& track : tracks)
    {
        KeywiseTrackRecord record;
        record.path = track.file.getFullPathName();
        record.fileName = track.file.getFileName();
        record.parentPath = folder.getFullPathName();
        record.status = "ok";
        records.push_back (record);
    }

    KeywiseLibrary::storeTracks (database, records, {});
    KeywiseLinkSecret secret;
    KeywiseLinkSecret::generate (secret);
    KeywiseLibraryAgent::Options agentOptions;
    agentOptions.queue.databaseFile = database;
    agentOptions.queue.workerCount = 1;
    // Port 0 lets the system pick a free port, so the client has to take its port from the agent
    // once that exists.
    agentOptions.port = 0;
    agentOptions.secret = secret;
    KeywiseLibraryAgent agent (std::move (agentOptions));

    KeywiseLibraryAgentClient::Options clientOptions;
    clientOptions.port = agent.getListeningPort();
    clientOptions.autoLaunch = false;
    // Both ends get the same freshly generated secret. The agent is declared before the client, so
    // it is destroyed after it.
    clientOptions.secret = secret;
    KeywiseLibraryAgentClient client (clientOptions);
    client.requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 }, true);
    std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot;

    // Polls for about 10 s at most: 1000 tries, 10 ms apart.
    for (int i = 0; i < 1000 && ! snapshot.has_value(); ++i)
    {
        snapshot = client.takeSnapshot();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    if (! snapshot.has_value())
    {
        std::fprintf (stderr, "no snapshot from the agent: %s\n", client.getStatus().text.toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

    // The records were stored without a portable ID, so it is taken from the snapshot, matched by
    // the exact full path; a streamed request needs it to name its track.
    for (auto& track : tracks)
        for (const auto& record : snapshot->tracks)
            if (record.path == track.file.getFullPathName())
                track.portableId = record.portableId;

    std::printf ("Audition loading, %s build, %u hardware threads, %.0f s stereo 16-bit tracks at 44.1 kHz, device %.0f Hz,\n"
                 "  read-ahead %.1f s, median and worst of %d runs, from requestLoad to a loaded, prefilled player\n",
                 benchBuildType(), std::thread::hardware_concurrency(), seconds, deviceRate, KeywiseAudioProcessor::readAheadSeconds, runs);

    KeywiseAuditionLoader loader;
    KeywiseTrackPlayer player (KeywiseAudioProcessor::readAheadSeconds);
    player.prepareToPlay (512, deviceRate, 2);

    for (const auto& track : tracks)
    {
        for (const bool streamed : { false, true })
        {
            std::vector<double> times;
            juce::String failure;

            // The first failure ends the runs for this track and route, and its text is then
            // printed in place of the figures.
            for (int run = 0; run < runs && failure.isEmpty(); ++run)
            {
                // Unloading comes before the clock starts, so releasing the previous run's track
                // is not counted.
                player.unload();
                const auto start = wallSeconds();
                // The client pointer picks the route: null reads the local file, otherwise the
                // track comes through the agent.
                loader.requestLoad ({ 0, track.file.getFullPathName(), track.portableId, streamed ? &client : nullptr, 1.0 });
                std::optional<KeywiseAuditionLoader::LoadResult> result;

                // The 200 microsecond pause sets how finely the end of a load is seen; it is small
                // beside the 500 ms target.
                while (! (result = loader.takeResult()).has_value())
                    std::this_thread::sleep_for (std::chrono::microseconds (200));

                // An empty string means that the player took the track. The time is read only
                // after this call, so it covers the prefill as well as the loader's work.
                failure = player.load (std::move (result->track), result->playbackRate);
                times.push_back (1000.0 * (wallSeconds() - start));

                const auto* readAhead = player.getReadAheadSource();

                // Checked after the time is taken, so it adds nothing to the figure. At 48000 Hz,
                // 0.25 s is 12000 samples; a load that came back with less would look faster than
                // it was, so it counts as failed.
                if (failure.isEmpty() && (readAhead == nullptr || readAhead->getFill() < (int) (0.25 * deviceRate)))
                    failure = "the read-ahead was not prefilled";
            }

            if (failure.isNotEmpty())
                std::printf ("  %-4s %-14s failed: %s\n", track.name, streamed ? "from the agent" : "local file", failure.toRawUTF8());
            else
                std::printf ("  %-4s %-14s %7.1f ms median, %7.1f ms worst (target: under 500 ms)\n", track.name,
                             streamed ? "from the agent" : "local file", median (times), *std::max_element (times.begin(), times.end()));
        }
    }

    // The player lets go of the last track before the folder holding it is deleted.
    player.unload();
    folder.deleteRecursively();
    return 0;
}
