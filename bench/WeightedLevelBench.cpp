// Speed of the weighted level analysis on one core, as times real time for a stereo 44.1 kHz
// signal fed in the key pass's 8192-frame blocks, with the share of its two halves (the contour
// weighted momentary levels and the K-weighted meter) measured alone.
//
// With "--measure file ..." it prints instead the analysis of each file (read in the same blocks):
// tools/compare-loudness-ffmpeg uses that to set the integrated loudness beside another meter's.

#include "KeywiseLevelAnalyzer.h"
#include "KeywiseLoudnessMeter.h"
#include "PluginJson.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <time.h>

namespace
{
constexpr int blockSize = 8192;

// The thread's own processor time, so that other work on a busy machine does not count.
double threadSeconds()
{
    // Only the difference between two readings has a meaning, and both must be taken on the same
    // thread.
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// Music-like test material: pink-ish noise under a few tones, with a slow level swell.
juce::AudioBuffer<float> makeSignal (int channels, double rate, double seconds)
{
    // The product is cut to whole frames: 120 s at 44100 Hz gives 5292000.
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> signal (channels, frames);
    // The fixed seed repeats the same signal on every start. The generator runs on from one
    // channel to the next, so their noise differs.
    std::mt19937 random (17);
    std::normal_distribution<double> noise (0.0, 0.05);

    for (int c = 0; c < channels; ++c)
    {
        double lowPassed = 0.0;
        auto* out = signal.getWritePointer (c);

        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            // A one-pole low-pass. Its settled deviation is 0.2 * 0.05 / sqrt (1 - 0.98 * 0.98),
            // about 0.05, so it is as strong as the white noise added below.
            lowPassed = 0.98 * lowPassed + 0.02 * noise (random) * 10.0;
            // The channel number acts as a phase in radians, so the 880 Hz tone is shifted between
            // channels while the 110 Hz tone is not.
            const double tones = 0.1 * std::sin (2.0 * M_PI * 110.0 * t) + 0.05 * std::sin (2.0 * M_PI * 880.0 * t + c);
            // The swell takes 20 s per cycle and moves the gain between 0.2 and 1.0, so 120 s hold
            // six cycles.
            out[i] = (float) ((0.6 + 0.4 * std::sin (2.0 * M_PI * 0.05 * t)) * (lowPassed + tones + noise (random)));
        }
    }

    return signal;
}

// Hands the signal to feed block by block and returns the processor seconds used. Copying into the
// block is inside the timing, for the whole analysis and its halves alike.
template <typename Feed>
double timeBlocks (const juce::AudioBuffer<float>& signal, Feed&& feed)
{
    juce::AudioBuffer<float> block (signal.getNumChannels(), blockSize);
    const double start = threadSeconds();

    for (int pos = 0; pos < signal.getNumSamples(); pos += blockSize)
    {
        // 5292000 frames make 645 full blocks and one of 8160. The buffer's last 32 frames then
        // still hold older samples, so feed has to keep to count.
        const int count = std::min (blockSize, signal.getNumSamples() - pos);

        for (int c = 0; c < signal.getNumChannels(); ++c)
            block.copyFrom (c, 0, signal, c, pos, count);

        feed (block, count);
    }

    return threadSeconds() - start;
}

// The best of several runs, as times real time.
template <typename Feed>
double measureSpeed (const juce::AudioBuffer<float>& signal, double rate, int runs, Feed&& makeAndFeed)
{
    // Larger than any real run, so the first one replaces it. makeAndFeed returns seconds, so the
    // smallest wins: 120 s of audio in 0.5 s gives 240.
    double best = 1.0e30;

    for (int run = 0; run < runs; ++run)
        best = std::min (best, makeAndFeed());

    return signal.getNumSamples() / rate / best;
}

int runBenchmark()
{
    const double rate = 44100.0;
    const double seconds = 120.0;
    const auto signal = makeSignal (2, rate, seconds);
    const auto settings = KeywiseLevelAnalysis::getDetectionSettings();
    KeywiseLevelAnalysis result;

    const double whole = measureSpeed (signal, rate, 5, [&] {
        // A new analyser for each run, so no state carries over. Preparing it and fetching the
        // result fall outside the seconds that timeBlocks returns.
        KeywiseLevelAnalyzer analyzer;
        analyzer.prepare (2, rate, settings);
        const double elapsed = timeBlocks (signal, [&] (const juce::AudioBuffer<float>& block, int count) { analyzer.process (block, count); });
        result = analyzer.getResult();
        return elapsed;
    });

    const double meterOnly = measureSpeed (signal, rate, 5, [&] {
        KeywiseLoudnessMeter meter;
        meter.prepare (2, rate);
        return timeBlocks (signal, [&] (const juce::AudioBuffer<float>& block, int count) {
            meter.processBlock (block.getArrayOfReadPointers(), count);
        });
    });

    const double contourOnly = measureSpeed (signal, rate, 5, [&] {
        KeywiseWeightingFilter filter;
        filter.prepare (2, rate, settings.contour);
        // Two values for each frame of a full block, 16384 in all, allocated before the timing
        // starts.
        std::vector<double> out (2 * (size_t) blockSize);
        return timeBlocks (signal, [&] (const juce::AudioBuffer<float>& block, int count) {
            filter.processChannelPairInterleaved (0, block.getReadPointer (0), block.getReadPointer (1), out.data(), count, 1.0);
        });
    });

#if defined(NDEBUG)
    const char* build = "optimised (NDEBUG)";
#else
    const char* build = "debug";
#endif

    std::printf ("Weighted level analysis, %s build, one thread (its processor time), %.0f s stereo at %.0f Hz\n"
                 "in %d-frame blocks, best of 5 runs:\n",
                 build, seconds, rate, blockSize);
    std::printf ("  whole analysis (ECMA-418 momentary levels + K-weighted meter): %.0f x real time\n", whole);
    std::printf ("  K-weighted meter alone:                                         %.0f x real time\n", meterOnly);
    std::printf ("  ECMA-418 contour filter alone:                                  %.0f x real time\n", contourOnly);
    std::printf ("  result: distribution %.2f dB, integrated %.2f LUFS, %d momentary levels\n",
                 result.distributionLevelDb, result.integratedLufs, (int) result.momentaryMeasurementCount);
    return 0;
}

int measureFiles (int argc, char** argv)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int failures = 0;

    // File names start after the program name and the option. A file that fails does not stop the
    // ones after it, but makes the exit code 1.
    for (int i = 2; i < argc; ++i)
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i])));
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            std::fprintf (stderr, "%s: cannot be read\n", argv[i]);
            ++failures;
            continue;
        }

        const int channels = (int) reader->numChannels;
        KeywiseLevelAnalyzer analyzer;
        analyzer.prepare (channels, reader->sampleRate, KeywiseLevelAnalysis::getDetectionSettings());
        juce::AudioBuffer<float> block (channels, blockSize);

        // The position has 64 bits because a long file can have more frames than an int holds;
        // only the count, at most 8192, is narrowed.
        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += blockSize)
        {
            const int count = (int) std::min<juce::int64> (blockSize, reader->lengthInSamples - pos);

            if (! reader->read (&block, 0, count, pos, true, true))
            {
                std::fprintf (stderr, "%s: read failed\n", argv[i]);
                ++failures;
                break;
            }

            analyzer.process (block, count);
        }

        const auto result = analyzer.getResult();
        std::printf ("%s\tintegratedLufs %.4f\tdistributionLevelDb %.4f\tchannels %d\trate %.0f\n", argv[i],
                     result.integratedLufs, result.distributionLevelDb, channels, reader->sampleRate);
    }

    return failures == 0 ? 0 : 1;
}
}

int main (int argc, char** argv)
{
    // The option counts only as the first argument; otherwise the benchmark runs and ignores what
    // was given.
    if (argc >= 2 && std::strcmp (argv[1], "--measure") == 0)
        return measureFiles (argc, argv);

    return runBenchmark();
}
