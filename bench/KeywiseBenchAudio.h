#pragma once

// What the audio benchmarks share: processor-time clocks, pinning to one core, a music-like test
// signal and its WAV file.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <random>
#include <sched.h>
#include <time.h>

inline double processorSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

inline double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline const char* benchBuildType()
{
#if defined(NDEBUG)
    return "optimised (NDEBUG)";
#else
    return "debug";
#endif
}

// Pins the whole process to the core it runs on, so that every thread's time is one core's.
inline void pinToOneCore()
{
    cpu_set_t cores;
    CPU_ZERO (&cores);
    CPU_SET (sched_getcpu(), &cores);
    sched_setaffinity (0, sizeof (cores), &cores);
}

// Music-like material: noise under a few tones with a slow swell, peaking near full scale so that
// the limiter has work to do.
inline juce::AudioBuffer<float> makeMusicSignal (double rate, double seconds)
{
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> signal (2, frames);
    std::mt19937 random (17);
    std::normal_distribution<float> noise (0.0f, 0.1f);

    for (int c = 0; c < 2; ++c)
    {
        auto* out = signal.getWritePointer (c);

        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            const double tones = 0.3 * std::sin (2.0 * M_PI * 110.0 * t) + 0.2 * std::sin (2.0 * M_PI * 880.0 * t + c);
            out[i] = (float) ((0.7 + 0.3 * std::sin (2.0 * M_PI * 0.05 * t)) * (tones + noise (random)));
        }
    }

    return signal;
}

// A 16-bit stereo file of the signal in the format; false when it cannot be written.
inline bool writeAudioTrack (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& signal, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

// A 16-bit WAV file of the signal; false when it cannot be written.
inline bool writeWavTrack (const juce::File& file, const juce::AudioBuffer<float>& signal, double rate)
{
    juce::WavAudioFormat wav;
    return writeAudioTrack (wav, file, signal, rate);
}
