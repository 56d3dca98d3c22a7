// Speed and peak memory of the full detection of one file (identity, key under every key profile,
// tempo, weighted level) on a 5-minute stereo 44.1 kHz 16-bit WAV: a chord progression over a drum
// pattern. The file is written into the per-user temporary folder and removed afterwards. Run it
// pinned to one core (bench/detect does); the figures say which cores it was allowed.
//
//   DetectBench [runs]              the full detection `runs` times (default 5), then one run of
//                                   each pass alone, then the peak memory of one detection measured
//                                   in a child process
//   DetectBench --write FOLDER N [SECONDS]
//                                   writes N such files (each in its own key and tempo) of SECONDS
//                                   (default 300) for the folder runs of bench/detect, and exits
//
// "x real time" is the file's duration over the detection's wall time.

#include "KeywiseDetector.h"
#include "PluginTemporaryFolder.h"

#include "../tests/KeywiseTempoSignals.h"
#include "KeywiseBenchClock.h"
#include "KeywiseBenchMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double trackSeconds = 300.0;
constexpr double pi = 3.14159265358979323846;

using Clock = std::chrono::steady_clock;

// Four chords of two bars each in a major key, root, fifth and third voiced with a few harmonics.
void renderChords (float* const* channels, juce::int64 first, int count, int transpose, double bpm)
{
    static const double progression[4][4] { { 0, 4, 7, 12 }, { 5, 9, 12, 17 }, { 7, 11, 14, 19 }, { 0, 4, 7, 12 } };
    const double chordSeconds = 8.0 * 60.0 / bpm;
    const double tonic = 130.81 * std::pow (2.0, transpose / 12.0);

    for (int i = 0; i < count; ++i)
    {
        const double t = (double) (first + i) / rate;
        const auto& chord = progression[(int) (t / chordSeconds) % 4];
        double v = 0.0;

        for (auto semitones : chord)
        {
            const double f = tonic * std::pow (2.0, semitones / 12.0);
            v += std::sin (2.0 * pi * f * t) + 0.3 * std::sin (4.0 * pi * f * t);
        }

        const auto value = (float) (0.06 * v);
        channels[0][i] += value;
        channels[1][i] += value;
    }
}

bool writeTrack (const juce::File& file, int transpose, double bpm, double seconds = trackSeconds)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (2, block);
    const auto total = (juce::int64) (seconds * rate);

    for (juce::int64 first = 0; first < total; first += block)
    {
        const auto count = (int) std::min ((juce::int64) block, total - first);
        float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        KeywiseTempoSignals::renderDrums (channels, 2, first, count, KeywiseTempoSignals::backbeat, bpm, rate);
        renderChords (channels, first, count, transpose, bpm);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, count))
            return false;
    }

    return true;
}

juce::String describeAffinity()
{
    cpu_set_t set;
    CPU_ZERO (&set);

    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return "unknown cores";

    juce::StringArray cores;

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &set))
            cores.add (juce::String (cpu));

    return juce::String (cores.size()) + (cores.size() == 1 ? " core (CPU " : " cores (CPUs ") + cores.joinIntoString (",") + ")";
}

struct Timing
{
    double seconds = 0.0;
    double cpu = 0.0;
    KeywiseDetectionResult result;
};

Timing timeDetection (const juce::File& file, const KeywiseDetector::Options& options)
{
    const auto start = Clock::now();
    const auto cpuStart = processorSeconds();
    Timing timing;
    timing.result = KeywiseDetector::detectFile (file, options);
    timing.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    timing.cpu = processorSeconds() - cpuStart;
    return timing;
}

// The CPU time shows what the core itself spent when other work on the machine stretched the wall time.
void printLine (const char* label, const Timing& timing)
{
    std::printf ("  %-32s %7.3f s wall %7.1fx real time | %7.3f s cpu %7.1fx\n", label, timing.seconds,
                 trackSeconds / timing.seconds, timing.cpu, trackSeconds / timing.cpu);
}

// In a child process, so that the peak is one detection's and nothing the parent did before.
int measurePeakMemory (const juce::File& file)
{
    std::fflush (stdout);
    const auto child = fork();

    if (child == 0)
    {
        {
            std::ofstream clearRefs ("/proc/self/clear_refs");
            clearRefs << "5"; // restart the peak from the current resident size
        }

        const auto before = readStatusKilobytes ("VmRSS");
        const auto result = KeywiseDetector::detectFile (file, {});
        const auto peak = readStatusKilobytes ("VmHWM");
        std::printf ("  peak resident memory of one detection: %.1f MB (%.1f MB above the %.1f MB resident before it)\n",
                     peak / 1024.0, (peak - before) / 1024.0, before / 1024.0);
        std::fflush (stdout);
        _exit (result.status == 0 ? 0 : 1);
    }

    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 0 : 1;
}

int writeFolder (const juce::File& folder, int count, double seconds)
{
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return 1;

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("track-" + juce::String (i + 1).paddedLeft ('0', 2) + ".wav");

        if (! writeTrack (file, i % 12, 96.0 + 1.5 * i, seconds))
        {
            std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && juce::String (argv[1]) == "--write")
        return writeFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), juce::String (argv[3]).getIntValue(),
                            argc == 5 ? juce::String (argv[4]).getDoubleValue() : trackSeconds);

    const int runs = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 5;
    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-detect-bench-" + juce::String (getpid()));

    if (folder.createDirectory().failed())
    {
        std::printf ("no folder for the bench file\n");
        return 1;
    }

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    const auto file = folder.getChildFile ("Bench Artist - Bench Track.wav");

    if (! writeTrack (file, 0, 124.0))
    {
        std::printf ("cannot write %s\n", file.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

#if defined(NDEBUG)
    const char* buildType = "optimised";
#else
    const char* buildType = "debug";
#endif
    const KeywiseDetector::Options defaults;
    std::printf ("Full detection of a %.0f s stereo 44.1 kHz 16-bit WAV (chords over 124 BPM drums), %s build, %s,\n"
                 "default options: %d key profiles, tempo, weighted level, identity\n",
                 trackSeconds, buildType, describeAffinity().toRawUTF8(), (int) defaults.keyProfiles.size());

    std::vector<Timing> timings;

    for (int run = 1; run <= runs; ++run)
    {
        timings.push_back (timeDetection (file, defaults));
        printLine (("run " + std::to_string (run)).c_str(), timings.back());
    }

    const auto last = timings.back().result;
    std::sort (timings.begin(), timings.end(), [] (auto& a, auto& b) { return a.seconds < b.seconds; });
    printLine ("best", timings.front());
    printLine ("median", timings[timings.size() / 2]);
    std::printf ("  result: status %s, key %s (%s), %d profiles, %.1f BPM, level %.1f dB, %.1f LUFS\n",
                 last.statusText.toRawUTF8(), last.keyResult.keyText.toRawUTF8(), last.keyResult.keycode.toRawUTF8(),
                 (int) last.keyProfiles.size(), last.tempo.bpm, last.levelAnalysis.distributionLevelDb,
                 last.levelAnalysis.integratedLufs);

    std::printf ("One run of each share of the work:\n");
    auto keyAndLevel = defaults;
    keyAndLevel.analyzeBpm = false;
    printLine ("key pass with level (no tempo)", timeDetection (file, keyAndLevel));
    auto keyOnly = keyAndLevel;
    keyOnly.analyzeLevel = false;
    printLine ("key pass alone", timeDetection (file, keyOnly));
    auto levelOnly = keyAndLevel;
    levelOnly.analyzeKey = false;
    printLine ("level-only pass", timeDetection (file, levelOnly));
    auto tempoOnly = defaults;
    tempoOnly.analyzeKey = tempoOnly.analyzeLevel = false;
    printLine ("tempo pass alone", timeDetection (file, tempoOnly));
    auto nothing = tempoOnly;
    nothing.analyzeBpm = false;
    printLine ("open, identity, no analysis", timeDetection (file, nothing));

    const auto failed = measurePeakMemory (file);
    folder.deleteRecursively();
    return failed;
}
