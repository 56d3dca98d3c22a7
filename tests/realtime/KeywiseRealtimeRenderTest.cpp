// Renders the audition engine with no device, as an audio callback would: 512-sample blocks at
// 48 kHz on a thread of their own, paced in real time, while other threads seek, stall the source,
// load tracks and change the gain and the chord. The callback thread must never allocate or free;
// built with KEYWISE_SANITIZE=thread the same render shows any data race between the threads.

#include "KeywiseAllocationCounter.h"
#include "KeywiseRealtimeRender.h"
#include "KeywiseChordPreview.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "R8brainPositionableAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace
{
using KeywiseRealtimeRender::blockSize;
using KeywiseRealtimeRender::deviceRate;
using KeywiseRealtimeRender::renderInRealTime;
using KeywiseRealtimeRender::sleepRandomly;
using KeywiseRealtimeRender::writeSineFile;

// A sine at its own rate that now and then sleeps inside a pull, as a decoder waiting for a disk or
// for the agent link would.
class StallingSineSource : public juce::PositionableAudioSource
{
public:
    StallingSineSource (juce::int64 lengthToUse, double rateToUse) : length (lengthToUse), rate (rateToUse) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        if (random() % 8 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (random() % 25));

        const auto start = position.load();

        for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
        {
            auto* samples = info.buffer->getWritePointer (channel, info.startSample);

            for (int j = 0; j < info.numSamples; ++j)
                samples[j] = start + j < length ? 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) (start + j) / rate) : 0.0f;
        }

        position.store (start + info.numSamples);
        ++pulls;
    }

    void setNextReadPosition (juce::int64 newPosition) override { position.store (newPosition); }
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return length; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    std::atomic<int> pulls { 0 };

private:
    const juce::int64 length;
    const double rate;
    std::atomic<juce::int64> position { 0 };
    std::minstd_rand random { 7 };
};

} // namespace

TEST (RealtimeRenderTest, CounterSeesTheCallsOfCountingThreadsOnly)
{
    KeywiseAllocationCounter::reset();
    std::thread other ([] { std::vector<int> ignored (100); });
    other.join();

    {
        const KeywiseAllocationCounter::ScopedCounting counting;
        // Escaping the pointers keeps the compiler from leaving out the pairs.
        auto* value = new int (3);
        asm volatile(""
                     :
                     : "r"(value)
                     : "memory");
        delete value;
        void* block = std::malloc (64);
        asm volatile(""
                     :
                     : "r"(block)
                     : "memory");
        std::free (block);
    }

    EXPECT_EQ (KeywiseAllocationCounter::getAllocations(), 2);
    EXPECT_EQ (KeywiseAllocationCounter::getDeallocations(), 2);
}

TEST (RealtimeRenderTest, SourcesStayRealtimeSafeUnderSeeksAndStalls)
{
    // The player's chain: a 44.1 kHz source converted to the device rate, decoded ahead on the
    // read-ahead thread, levelled by the gain stage.
    StallingSineSource source ((juce::int64) (30 * 44100), 44100.0);
    R8brainPositionableAudioSource resampler (&source, 44100.0, 2);
    KeywiseTrackPlayer::ReadAheadSource readAhead (&resampler, 2, 2.0, 10);
    KeywiseTrackPlayer::GainStage gainStage;
    std::atomic<float> gainDb { 0.0f };

    readAhead.prepareToPlay (blockSize, deviceRate);
    gainStage.prepare (2, deviceRate);

    const auto figures = renderInRealTime (
        3.0, [&] (juce::AudioBuffer<float>& block) {
        readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        gainStage.process (block, gainDb.load (std::memory_order_relaxed)); },
        [&] (const std::atomic<bool>& finished) {
        std::minstd_rand random (11);

        while (! finished.load())
        {
            sleepRandomly (random, 60);
            readAhead.setNextReadPosition ((juce::int64) (random() % (unsigned) readAhead.getTotalLength()));
            gainDb.store (random() % 2 == 0 ? 0.0f : 6.0f, std::memory_order_relaxed);
            (void) readAhead.getNextReadPosition();
        }
        });

    readAhead.releaseResources();

    EXPECT_EQ (figures.allocations, 0);
    EXPECT_EQ (figures.deallocations, 0);
    EXPECT_TRUE (figures.finite);
    EXPECT_LE (figures.peak, std::pow (10.0f, -0.1f / 20.0f)) << "boosted by 6 dB, the limiter still holds the ceiling";
    // How many blocks a seek silences depends on how soon the read-ahead thread runs again, which a
    // loaded machine delays; the render itself must still come through.
    EXPECT_LT (figures.silentBlocks, figures.blocks) << "seeks and stalls silence some blocks, not the render";
    EXPECT_GT (source.pulls.load(), 0);
}

TEST (RealtimeRenderTest, PlayerAndVoicesStayRealtimeSafeWhileControlled)
{
    // The processor's audition engine: a player with 2.0 s of read-ahead and the twelve preview voices
    // added on top, controlled from another thread as the editor does from the message thread.
    KeywiseTestFolder folder ("keywise-realtime-render");
    const juce::File tracks[] { folder.folder.getChildFile ("converted.wav"), folder.folder.getChildFile ("native.wav") };
    writeSineFile (tracks[0], 44100.0, 4.0, 440.0);
    writeSineFile (tracks[1], 48000.0, 3.0, 660.0);

    KeywiseTrackPlayer player (2.0);
    KeywiseChordPreview preview;
    player.prepareToPlay (blockSize, deviceRate, 2);
    preview.setSampleRate (deviceRate);
    preview.reset();
    std::atomic<int> loads { 0 };

    const auto figures = renderInRealTime (
        4.0, [&] (juce::AudioBuffer<float>& block) {
        player.renderNextBlock (block);
        preview.render (block); },
        [&] (const std::atomic<bool>&) {
        std::minstd_rand random (23);
        const double rates[] { 1.0, std::pow (2.0, 1.0 / 12.0), 0.9 };
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (3500);

        while (std::chrono::steady_clock::now() < until)
        {
            sleepRandomly (random, 40);

            switch (random() % 8)
            {
                case 0:
                    if (player.load (KeywiseTrackPlayer::openFile (tracks[random() % 2].getFullPathName()), rates[random() % 3]).isEmpty())
                        ++loads;
                    break;
                case 1: player.setPosition ((double) (random() % 5000) / 1000.0); break;
                case 2:
                case 3: player.play(); break;
                case 4: player.getTransport().stop(); break;
                case 5: player.setAuditionGainDecibels ((float) (random() % 16) - 12.0f); break;
                case 6:
                {
                    std::array<bool, KeywiseChordPreview::numVoices> flags {};

                    for (auto& flag : flags)
                        flag = random() % 2 == 0;

                    preview.setChord (flags, (int) (random() % 13) - 1);
                    preview.setGate (random() % 4 != 0);
                    break;
                }
                default:
                    setChordLevelDecibels (preview, -(float) (random() % 40));
                    (void) player.getPositionSeconds();
                    break;
            }
        }

        // All twelve voices for the last half second, and the transport stopped while the callback
        // still runs, since stopping waits for it.
        std::array<bool, KeywiseChordPreview::numVoices> all {};
        all.fill (true);
        preview.setChord (all, 0);
        preview.setGate (true);
        player.getTransport().stop();
        });

    player.unload();
    player.getTransport().releaseResources();

    EXPECT_EQ (figures.allocations, 0);
    EXPECT_EQ (figures.deallocations, 0);
    EXPECT_TRUE (figures.finite);
    EXPECT_GT (loads.load(), 0);
    EXPECT_LT (figures.silentBlocks, figures.blocks);
}
