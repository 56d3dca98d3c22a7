#pragma once

// The real-time render shared by the render checks: a callback thread that pulls 512-sample blocks at
// 48 kHz at the pace of a device and counts its heap calls, while control code runs on the calling
// thread; and the track files they play.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>

namespace KeywiseRealtimeRender
{
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;

struct RenderFigures
{
    int blocks = 0;
    int silentBlocks = 0;
    float peak = 0.0f;
    bool finite = true;
    double slowestBlockMilliseconds = 0.0;
    std::int64_t allocations = 0;
    std::int64_t deallocations = 0;
};

// Calls render for every 512-sample block of the given duration on a thread of its own, at the pace
// of a 48 kHz device, while control runs on the calling thread until the render has finished.
RenderFigures renderInRealTime (double seconds, const std::function<void (juce::AudioBuffer<float>&)>& render,
                                const std::function<void (const std::atomic<bool>& finished)>& control);

void sleepRandomly (std::minstd_rand& random, int upToMilliseconds);

// A stereo 32-bit float WAV file of a sine.
void writeSineFile (const juce::File& file, double rate, double seconds, double frequency);
} // namespace KeywiseRealtimeRender
