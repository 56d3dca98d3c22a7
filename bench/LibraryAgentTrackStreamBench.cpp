// Decodes a generated 5-minute stereo track as a plug-in auditions it: the WAV file and its FLAC
// copy are served over the loopback link by the stand-in agent of the client tests, read through
// KeywiseLibraryAgentClient::openTrackStream and decoded by JUCE's readers. Prints the link's
// throughput in MB/s of file bytes and the speed in times real time, beside the same decoding
// from memory. Prints figures only; it never fails by time.
//
//   LibraryAgentTrackStreamBench [seconds of audio] [runs]     (default 300 and 3)

#include "KeywiseBenchAudio.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseTestLibraryAgent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
// Shared by the generated signal and both encoded files; the heading that main prints spells the
// rate out as 44.1 kHz and must match it.
constexpr double sampleRate = 44100.0;

juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock bytes;
    // Held by a raw pointer because the writer takes ownership only when it is created; on failure
    // the stream still belongs to this function, which deletes it.
    auto* out = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, sampleRate, 2, 16, {}, 0));

    if (writer == nullptr)
    {
        delete out;
        return {};
    }

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Has to happen before the return: the writer owns the stream, which still refers to bytes and
    // settles the block's final size when it is destroyed.
    writer.reset(); // finishes the file
    return bytes;
}

// Decodes every sample; the frame count, or -1 when the stream could not be read.
juce::int64 decodeAll (juce::AudioFormat& format, std::unique_ptr<juce::InputStream> stream)
{
    // Ownership of the stream passes to the call, and the true argument has it deleted if no
    // reader can be made, so nothing is left to free here.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return -1;

    juce::AudioBuffer<float> block (2, 65536);
    juce::int64 position = 0;

    while (position < reader->lengthInSamples)
    {
        // Shortens the last block so that the position ends exactly on the length: 300 seconds are
        // 13230000 frames, which is 201 full blocks and one of 57264.
        const auto count = (int) std::min<juce::int64> (block.getNumSamples(), reader->lengthInSamples - position);

        // A failed read gives up at once with -1, a value that can never equal the frame count
        // main expects.
        if (! reader->read (&block, 0, count, position, true, true))
            return -1;

        position += count;
    }

    return position;
}

// Takes a copy because it sorts, and needs at least one value, which main ensures by running at
// least once.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double secondsOf (Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
}

int main (int argc, char** argv)
{
    // Unreadable text becomes 0 and is raised to one second, so the signal is never empty.
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 300.0;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto music = makeMusicSignal (sampleRate, seconds);

    // The format pointer does not own its target; wav and flac are declared earlier in main and so
    // outlive the tracks.
    struct Track
    {
        const char* name;
        juce::AudioFormat* format;
        juce::MemoryBlock bytes;
    };
    // Both files are encoded from the same samples, so one expected frame count serves for both.
    Track tracks[] { { "WAV", &wav, encode (wav, music) }, { "FLAC", &flac, encode (flac, music) } };

    KeywiseLinkSecret secret;
    KeywiseLinkSecret::generate (secret);
    KeywiseTestLibraryAgent agent (secret);

    if (! agent.start())
    {
        std::fprintf (stderr, "the stand-in agent could not listen\n");
        return 1;
    }

    for (auto& track : tracks)
        agent.addTrack (track.name, track.bytes);

    KeywiseLibraryAgentClient::Options options;
    options.port = agent.getPort();
    options.autoLaunch = false;
    options.secret = secret;
    KeywiseLibraryAgentClient client (options);

    // Waiting here keeps the time for connecting out of the first timed run.
    if (! KeywiseTestLibraryAgent::waitFor ([&] { return client.getStatus().code == KeywiseLibraryAgentClient::connected; }))
    {
        std::fprintf (stderr, "the client did not connect: %s\n", client.getStatus().text.toRawUTF8());
        return 1;
    }

    const char* build = benchBuildType();

    std::printf ("Track audio over the Library link, %s build, %u hardware threads\n", build, std::thread::hardware_concurrency());
    std::printf ("  %.0f s of stereo 16-bit audio at 44.1 kHz, decoded in blocks of 65536 frames, median of %d runs\n", seconds, runs);
    std::printf ("  loopback link with the stand-in agent of the client tests (files held in memory)\n");

    for (auto& track : tracks)
    {
        std::vector<double> linkSeconds, memorySeconds;
        bool complete = true;

        for (int run = 0; run < runs; ++run)
        {
            juce::String error;
            juce::int64 frames = 0;

            // The timed part covers opening the stream as well as reading and decoding it. If no
            // stream opens, frames stays 0 and the check below reports the failure.
            linkSeconds.push_back (secondsOf ([&] {
                if (auto stream = client.openTrackStream (track.name, error))
                    frames = decodeAll (*track.format, std::move (stream));
            }));

            // A partial decode would look faster than a full one, so a wrong frame count ends the
            // benchmark instead of entering the median.
            complete = complete && frames == music.getNumSamples();

            if (! complete)
            {
                std::fprintf (stderr, "%s over the link: %s\n", track.name, error.isNotEmpty() ? error.toRawUTF8() : "not every frame was decoded");
                return 1;
            }

            memorySeconds.push_back (secondsOf ([&] {
                // The false argument makes the stream read the block in place, so the baseline
                // includes no copy of the file.
                decodeAll (*track.format, std::make_unique<juce::MemoryInputStream> (track.bytes, false));
            }));
        }

        // Counts encoded bytes, so at equal decoding times the smaller file shows fewer MB/s. The
        // real-time factor divides the audio length instead: 300 seconds decoded in 0.5 seconds is
        // 600 times real time.
        const auto megabytes = (double) track.bytes.getSize() / 1e6;
        const auto overLink = median (linkSeconds);
        const auto fromMemory = median (memorySeconds);
        std::printf ("  %-4s  %6.1f MB  over the link: %.3f s, %6.0f MB/s, %5.0f x real time   from memory: %.3f s, %5.0f x real time\n",
                     track.name, megabytes, overLink, megabytes / overLink, seconds / overLink, fromMemory, seconds / fromMemory);
    }

    // A total over both formats and all their runs, so it grows with the run count.
    const auto reads = agent.countReceived (KeywiseLibraryAgentProtocol::readTrack);
    std::printf ("  %zu read requests in all (at most 262144 bytes each)\n", reads);
    return 0;
}
