// The whole product processor pulled as a device or a host would, in the application's role and in
// a plug-in's: a track playing through the player, all twelve preview voices sounding and a host
// tempo on the play head, in float and in double blocks, while other threads seek, load, change the
// chord, and save and restore the processor's state. The callback must never allocate or free;
// built with KEYWISE_SANITIZE=thread the same render shows any data race between the threads.

#include "KeywiseAllocationCounter.h"
#include "KeywiseAudioProcessor.h"
#include "KeywiseRealtimeRender.h"
#include "KeywiseScopedDataHome.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using KeywiseRealtimeRender::blockSize;
using KeywiseRealtimeRender::deviceRate;

juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

// The application's role is that of a program whose entry registered an application object.
struct ScopedApplicationRole
{
    explicit ScopedApplicationRole (bool application) { juce::JUCEApplicationBase::createInstance = application ? &makeNoApplication : nullptr; }
    ~ScopedApplicationRole() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (124.0);
        info.setIsPlaying (true);
        return info;
    }
};

juce::MemoryBlock stateWithPreferDark (bool preferDark, float chordGain)
{
    KeywiseAudioProcessor source;
    source.getParams().setPreferDark (preferDark);
    source.getParams().setFloatValue (PluginParams::chordGainId, chordGain, false);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}
} // namespace

TEST (RealtimeRenderTest, ProcessorStaysRealtimeSafeInBothRolesWhileItsStateIsSavedAndRestored)
{
    KeywiseScopedDataHome dataHome ("keywise-realtime-processor");
    const auto track = dataHome.scratch.folder.getChildFile ("converted.wav");
    KeywiseRealtimeRender::writeSineFile (track, 44100.0, 4.0, 440.0);

    for (const bool application : { false, true })
    {
        SCOPED_TRACE (application ? "application" : "plug-in");
        const ScopedApplicationRole role (application);
        const juce::MemoryBlock states[] { stateWithPreferDark (true, -6.0f), stateWithPreferDark (false, -18.0f) };

        KeywiseAudioProcessor processor;
        FixedTempoPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (deviceRate, blockSize);

        auto& player = processor.getTrackPlayer();
        ASSERT_EQ (player.load (KeywiseTrackPlayer::openFile (track.getFullPathName()), 1.0), "");
        player.play();

        std::array<bool, KeywiseChordPreview::numVoices> all {};
        all.fill (true);
        processor.getChordPreview().setChord (all, 0);
        processor.getChordPreview().setGate (true);

        // Both sized before the callback starts, as a host sizes its buffers.
        juce::AudioBuffer<double> doubleBlock (2, blockSize);
        juce::MidiBuffer midi;
        int blockIndex = 0;
        std::atomic<int> saves { 0 }, restores { 0 };

        const auto figures = KeywiseRealtimeRender::renderInRealTime (
            3.0, [&] (juce::AudioBuffer<float>& block) {
            if (++blockIndex % 2 == 0)
            {
                processor.processBlock (block, midi);
                return;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    doubleBlock.setSample (c, i, (double) block.getSample (c, i));

            processor.processBlock (doubleBlock, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, (float) doubleBlock.getSample (c, i)); },
            [&] (const std::atomic<bool>& finished) {
            // A host saves its project on one thread and restores on another while the audio runs.
            std::thread saver ([&] {
                while (! finished.load())
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    ++saves;
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }
            });

            std::thread restorer ([&] {
                for (int index = 0; ! finished.load(); ++index)
                {
                    const auto& state = states[index % 2];
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    ++restores;
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });

            std::minstd_rand random (31);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (2500);

            while (std::chrono::steady_clock::now() < until)
            {
                KeywiseRealtimeRender::sleepRandomly (random, 40);

                switch (random() % 6)
                {
                    case 0: player.setPosition ((double) (random() % 4000) / 1000.0); break;
                    case 1: player.play(); break;
                    case 2: player.setAuditionGainDecibels ((float) (random() % 12) - 9.0f); break;
                    case 3: setChordLevelDecibels (processor.getChordPreview(), -(float) (random() % 30)); break;
                    case 4:
                        if (random() % 4 == 0)
                            (void) player.load (KeywiseTrackPlayer::openFile (track.getFullPathName()), 1.0 + 0.1 * (double) (random() % 3));
                        player.play();
                        break;
                    default: (void) processor.getHostTempo(); break;
                }
            }

            // Stopped while the callback still runs, since stopping waits for it.
            player.getTransport().stop();
            saver.join();
            restorer.join();
            });

        EXPECT_EQ (figures.allocations, 0);
        EXPECT_EQ (figures.deallocations, 0);
        EXPECT_TRUE (figures.finite);
        EXPECT_LT (figures.silentBlocks, figures.blocks);
        EXPECT_EQ (processor.getHostTempo(), 124.0);
        EXPECT_GT (saves.load(), 0);
        EXPECT_GT (restores.load(), 0);

        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }
}
