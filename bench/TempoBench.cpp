// Speed and peak memory of the tempo pass on 5- and 10-minute stereo files (and one short file), at 44100 Hz (no
// conversion) and 48000 Hz (converted to 44100 Hz). Each file is written as 16-bit WAV, block by
// block, into the per-user temporary folder (or the folder given as the only argument) and removed
// afterwards. Each pass runs in a child process pinned to one core, so its peak resident memory is
// its own: the figure is the child's peak minus its resident size just before the pass.
//
// Two kinds of material: a steady 128 BPM drum pattern, where the pass stops reading once the tempo
// has held for four windows (240 s), and 60 s sections alternating between 100 and 150 BPM, whose
// best tempo changes with every window, so the pass reads the whole file. "x real time" is the
// file's duration over the pass's wall time; "read" says how much of the file the pass decoded.

#include "KeywiseAudioFormats.h"
#include "KeywiseTempoOptions.h"
#include "KeywiseTempoAnalyzer.h"
#include "PluginTemporaryFolder.h"

#include "../tests/KeywiseTempoSignals.h"
#include "KeywiseBenchClock.h"
#include "KeywiseBenchMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Material
{
    const char* name;
    std::vector<double> sectionTempi; // one per 60 s section, repeated to the end
    std::vector<double> durations;
};

// The 1.5 s file has a hop of one sample: its window could hold 2646000 frames per band, of which
// it reserves only the ones the file gives.
const Material materials[] = {
    { "steady 128 BPM drums", { 128.0 }, { 1.5, 300.0, 600.0 } },
    { "60 s sections at 100, 150 BPM", { 100.0, 150.0 }, { 300.0, 600.0 } },
};

constexpr double sectionSeconds = 60.0;

// Counts the frames the pass asks for, so the figures say how much of the file it read.
class CountingReader : public juce::AudioFormatReader
{
public:
    explicit CountingReader (std::unique_ptr<juce::AudioFormatReader> inner)
        : juce::AudioFormatReader (nullptr, inner->getFormatName()), source (std::move (inner))
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        lengthInSamples = source->lengthInSamples;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        framesRead += numSamples;
        return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

    juce::int64 framesRead = 0;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
};

bool writeTrack (const juce::File& file, const Material& material, double rate, double seconds)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (2, block);
    const auto total = (juce::int64) std::llround (seconds * rate);
    const auto sectionFrames = (juce::int64) std::llround (sectionSeconds * rate);

    for (juce::int64 first = 0; first < total; first += block)
    {
        const auto count = (int) std::min ((juce::int64) block, total - first);

        // Each section starts its own pattern at its first frame; a block may span two sections.
        for (int done = 0; done < count;)
        {
            const auto frame = first + done;
            const auto section = frame / sectionFrames;
            const auto sectionStart = section * sectionFrames;
            const auto length = (int) std::min ((juce::int64) (count - done), sectionStart + sectionFrames - frame);
            const auto bpm = material.sectionTempi[(size_t) section % material.sectionTempi.size()];
            float* channels[] = { buffer.getWritePointer (0, done), buffer.getWritePointer (1, done) };
            KeywiseTempoSignals::renderDrums (channels, 2, frame - sectionStart, length,
                                              KeywiseTempoSignals::fourOnTheFloor, bpm, rate);
            done += length;
        }

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, count))
            return false;
    }

    return true;
}

// Runs in the child: one pass over the file, one line of figures.
int measurePass (const juce::File& file, const char* materialName)
{
    cpu_set_t oneCore;
    CPU_ZERO (&oneCore);
    CPU_SET (0, &oneCore);
    const auto pinned = sched_setaffinity (0, sizeof (oneCore), &oneCore) == 0;

    juce::AudioFormatManager formats;
    registerKeywiseAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> inner (formats.createReaderFor (file));

    if (inner == nullptr)
    {
        std::printf ("cannot open %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    CountingReader reader (std::move (inner));
    const KeywiseTempoOptions options;

    // Start the peak from here, so the figure is the pass's own and not the set-up's.
    {
        std::ofstream clearRefs ("/proc/self/clear_refs");
        clearRefs << "5";
    }

    const auto residentBefore = readStatusKilobytes ("VmRSS");
    const auto cpuBefore = processorSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();

    const auto result = KeywiseTempoAnalyzer::detectTempo (reader, options, {});

    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    const auto cpu = processorSeconds() - cpuBefore;
    const auto peak = readStatusKilobytes ("VmHWM");
    const auto duration = (double) reader.lengthInSamples / reader.sampleRate;

    std::printf ("%-31s %5.1f s %6.0f Hz | read %5.1f s | %6.1f BPM %3d %% | %6.2f s wall %6.2f s cpu | %6.0fx real time"
                 " | peak %6.1f MB, pass %5.1f MB%s\n",
                 materialName, duration, reader.sampleRate, (double) reader.framesRead / reader.sampleRate,
                 result.bpm, result.accuracyPercent, wall, cpu, duration / wall,
                 (double) peak / 1024.0, (double) (peak - residentBefore) / 1024.0, pinned ? "" : " (not pinned)");
    return 0;
}
}

int main (int argc, char** argv)
{
    auto folder = argc > 1 ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]))
                           : getUserTemporaryDirectory().getChildFile ("keywise-tempo-bench-" + juce::String (getpid()));

    if (folder == juce::File() || (! folder.isDirectory() && folder.createDirectory().failed()))
    {
        std::printf ("no folder for the bench files\n");
        return 1;
    }

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

#if defined(NDEBUG)
    const char* buildType = "optimised";
#else
    const char* buildType = "debug";
#endif
    std::printf ("Tempo pass, one core (child pinned to CPU 0), %s build, 16-bit stereo WAV, default options\n", buildType);
    int failures = 0;

    for (const auto& material : materials)
    {
        for (const auto seconds : material.durations)
        {
            for (const auto rate : { 44100.0, 48000.0 })
            {
                const auto file = folder.getChildFile ("tempo-bench.wav");

                if (! writeTrack (file, material, rate, seconds))
                {
                    std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
                    return 1;
                }

                std::fflush (stdout);
                const auto child = fork();

                if (child == 0)
                {
                    const auto code = measurePass (file, material.name);
                    std::fflush (stdout); // _exit does not flush
                    _exit (code);
                }

                int status = 0;

                if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                    ++failures;

                file.deleteFile();
            }
        }
    }

    if (argc <= 1)
        folder.deleteRecursively();

    return failures == 0 ? 0 : 1;
}
