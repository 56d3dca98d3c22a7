/*
 * Plays the part of an audio device for the tests and makes the tracks they load. The caller's
 * thread runs the control function while a second thread renders into one reused buffer and
 * gathers the figures. Those figures are plain fields, so they are read only after the join; the
 * atomic flag is what control code may poll meanwhile.
 */
#include "KeywiseRealtimeRender.h"

#include "KeywiseAllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace KeywiseRealtimeRender
{
RenderFigures renderInRealTime (double seconds, const std::function<void (juce::AudioBuffer<float>&)>& render,
                                const std::function<void (const std::atomic<bool>& finished)>& control)
{
    RenderFigures figures;
    std::atomic<bool> finished { false };
    juce::AudioBuffer<float> block (2, blockSize); // sized here, as a device sizes its buffers before it starts
    KeywiseAllocationCounter::reset();

    std::thread callback ([&] {
        const auto period = std::chrono::duration<double> (blockSize / deviceRate);
        // Rounds up to whole blocks: 3.0 s is 144000 samples, or 281.25 blocks, so 282 are
        // rendered.
        const int blocks = (int) std::ceil (seconds * deviceRate / blockSize);
        auto deadline = std::chrono::steady_clock::now();

        {
            // The inner scope ends counting before the totals are read, and thread start-up stays
            // outside it.
            const KeywiseAllocationCounter::ScopedCounting counting;

            for (int index = 0; index < blocks; ++index)
            {
                const auto started = std::chrono::steady_clock::now();
                render (block);
                const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();

                const auto peak = block.getMagnitude (0, blockSize);
                figures.finite = figures.finite && std::isfinite (peak);
                figures.peak = std::max (figures.peak, peak);
                figures.silentBlocks += peak == 0.0f;
                figures.slowestBlockMilliseconds = std::max (figures.slowestBlockMilliseconds, took);
                ++figures.blocks;

                // Deadlines advance by a fixed period from the start, so a late block shortens the
                // following sleeps instead of shifting the schedule.
                deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (deadline);
            }
        }

        figures.allocations = KeywiseAllocationCounter::getAllocations();
        figures.deallocations = KeywiseAllocationCounter::getDeallocations();
        finished.store (true);
    });

    control (finished);
    // Control may return early; the join then waits out the remaining blocks, keeping the captured
    // locals alive for the thread.
    callback.join();

    std::printf ("  %d blocks, %d silent, peak %.4f, slowest block %.3f ms, %lld allocations and %lld frees on the callback thread\n",
                 figures.blocks, figures.silentBlocks, (double) figures.peak, figures.slowestBlockMilliseconds,
                 (long long) figures.allocations, (long long) figures.deallocations);
    return figures;
}

void sleepRandomly (std::minstd_rand& random, int upToMilliseconds)
{
    // Gives 1 to upToMilliseconds inclusive, so 40 sleeps 1 to 40 ms; the bound must be positive,
    // as zero would divide by zero.
    std::this_thread::sleep_for (std::chrono::milliseconds (1 + (int) (random() % (unsigned) upToMilliseconds)));
}

void writeSineFile (const juce::File& file, double rate, double seconds, double frequency)
{
    juce::AudioBuffer<float> samples (2, (int) (rate * seconds));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample (channel, i, 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A successfully created writer owns the stream, so releasing it here prevents a double
    // delete; on failure the unique_ptr still frees it.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}
} // namespace KeywiseRealtimeRender
