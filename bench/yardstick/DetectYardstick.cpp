// The yardstick of bench/detect: what a DJ could run instead of the product's detection, built from
// free analysers that Debian ships. For every file it decodes the audio with the product's own
// readers (so that decoding costs both sides the same), then runs
//   - the key detector of the QM DSP library (GetKeyMode: tuning 440 Hz, chroma and median averaging
//     over 10 frames, the settings of its own key plug-in) over the channel average;
//   - its tempo detector: the complex spectral-difference onset function (1024-sample frames, hop
//     512), TempoTrackV2's beat-period estimate, whose median tempo is the file's, and the beats
//     that the tracker derives from it;
//   - libebur128's integrated loudness over all channels;
// all in one decoding of the file, block by block.
//
//   DetectYardstick [--decode-only] FILE...
//
// One line per file (key index 1..24 as GetKeyMode counts, tempo, beats, loudness), then a summary line
// "yardstick: N files, A s of audio, W s wall, C s cpu" that bench/detect reads. --decode-only
// decodes and mixes the channels down but analyses nothing: the share of decoding.

#include "KeywiseAudioFormats.h"

#include "../KeywiseBenchClock.h"

#include <dsp/keydetection/GetKeyMode.h>
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>
#include <ebur128.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Calls analyse (frame) for every frame of frameLength values, one every hop values, of a stream
// fed in blocks of any size.
class Framer
{
public:
    Framer (size_t frameLengthToUse, size_t hopToUse) : frameLength (frameLengthToUse), hop (hopToUse) {}

    template <typename Analyse>
    void push (const double* values, size_t count, Analyse&& analyse)
    {
        pending.insert (pending.end(), values, values + count);
        size_t start = 0;

        for (; start + frameLength <= pending.size(); start += hop)
            analyse (pending.data() + start);

        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) std::min (start, pending.size()));
    }

private:
    size_t frameLength, hop;
    std::vector<double> pending;
};

struct Outcome
{
    bool ok = false;
    int key = 0;
    double bpm = 0.0;
    double loudness = 0.0;
    double seconds = 0.0;
    int beats = 0;
};

Outcome analyse (juce::AudioFormatManager& formats, const juce::File& file, bool decodeOnly)
{
    Outcome outcome;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1)
        return outcome;

    const auto rate = (int) reader->sampleRate;
    const auto channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;

    GetKeyMode keyMode (rate, 440.0f, 10.0, 10.0);
    Framer keyFrames (keyMode.getBlockSize(), keyMode.getHopSize());

    constexpr unsigned int tempoHop = 512, tempoFrame = 1024;
    DFConfig config {};
    config.stepSize = tempoHop;
    config.frameLength = tempoFrame;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3.0;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1.0;
    config.whiteningFloor = -1.0;
    DetectionFunction onsets (config);
    Framer tempoFrames (tempoFrame, tempoHop);
    std::vector<double> onsetCurve;

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned int) channels, (unsigned long) rate, EBUR128_MODE_I),
        [] (ebur128_state* state) { ebur128_destroy (&state); });

    if (meter == nullptr)
        return outcome;

    constexpr int block = 8192;
    juce::AudioBuffer<float> buffer (channels, block);
    std::vector<double> mono ((size_t) block);
    std::vector<float> interleaved ((size_t) block * (size_t) channels);

    for (juce::int64 position = 0; position < length; position += block)
    {
        const auto count = (int) std::min ((juce::int64) block, length - position);

        if (! reader->read (&buffer, 0, count, position, true, true))
            return outcome;

        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;

            for (int c = 0; c < channels; ++c)
                sum += buffer.getSample (c, i);

            mono[(size_t) i] = sum / channels;
        }

        if (decodeOnly)
            continue;

        keyFrames.push (mono.data(), (size_t) count, [&] (const double* frame) {
            // GetKeyMode decimates its input in place.
            std::vector<double> copy (frame, frame + keyMode.getBlockSize());
            outcome.key = keyMode.process (copy.data());
        });

        tempoFrames.push (mono.data(), (size_t) count, [&] (const double* frame) {
            onsetCurve.push_back (onsets.processTimeDomain (frame));
        });

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, i);

        ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) count);
    }

    if (! decodeOnly)
    {
        // The first values see the frames' start-up and are left out, as the tracker's own tools do.
        std::vector<double> curve (onsetCurve.begin() + (std::ptrdiff_t) std::min<size_t> (2, onsetCurve.size()), onsetCurve.end());
        std::vector<double> beatPeriod, tempi;

        if (! curve.empty())
        {
            beatPeriod.resize (curve.size());
            TempoTrackV2 tracker ((float) rate, tempoHop);
            tracker.calculateBeatPeriod (curve, beatPeriod, tempi);

            // The tracker's beats, as its own tempo-tracking tools run them with the tempo.
            std::vector<double> beats;
            tracker.calculateBeats (curve, beatPeriod, beats);
            outcome.beats = (int) beats.size();
        }

        if (! tempi.empty())
        {
            std::nth_element (tempi.begin(), tempi.begin() + (std::ptrdiff_t) tempi.size() / 2, tempi.end());
            outcome.bpm = tempi[tempi.size() / 2];
        }

        ebur128_loudness_global (meter.get(), &outcome.loudness);
    }

    outcome.seconds = (double) length / reader->sampleRate;
    outcome.ok = true;
    return outcome;
}
} // namespace

int main (int argc, char** argv)
{
    bool decodeOnly = false;
    std::vector<juce::File> files;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--decode-only")
            decodeOnly = true;
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
    }

    if (files.empty())
    {
        std::fprintf (stderr, "usage: DetectYardstick [--decode-only] FILE...\n");
        return 1;
    }

    juce::AudioFormatManager formats;
    registerKeywiseAudioFormats (formats);

    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = processorSeconds();
    double audioSeconds = 0.0;
    int failed = 0;

    for (const auto& file : files)
    {
        const auto outcome = analyse (formats, file, decodeOnly);
        audioSeconds += outcome.seconds;
        failed += outcome.ok ? 0 : 1;
        std::printf ("  %s: %s key %d, %.1f BPM, %d beats, %.1f LUFS\n", file.getFileName().toRawUTF8(), outcome.ok ? "ok" : "failed",
                     outcome.key, outcome.bpm, outcome.beats, outcome.loudness);
    }

    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    std::printf ("yardstick: %d files, %.1f s of audio, %.3f s wall, %.3f s cpu\n", (int) files.size(), audioSeconds,
                 wall, processorSeconds() - cpuStart);
    return failed == 0 ? 0 : 1;
}
