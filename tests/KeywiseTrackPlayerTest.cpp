// The track player: its error texts, playback rate and length, the end of a track with and without
// read-ahead, seeks, and the audition gain at the start of a stream.

#include "KeywiseTestFolder.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr double deviceRate = 48000.0;

// A 16-bit WAV file holding the same value on every sample of both channels.
void writeLevelFile (const juce::File& file, double rate, double seconds, float value)
{
    juce::AudioBuffer<float> samples (2, (int) (rate * seconds));

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (samples.getWritePointer (channel), value, samples.getNumSamples());

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// Renders until the transport stops, as an audio callback would, with time for the read-ahead.
void renderUntilStopped (KeywiseTrackPlayer& player, juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < 2000 && player.getTransport().isPlaying(); ++i)
    {
        player.renderNextBlock (block);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

// The first block after play that carries audio, waiting for the read-ahead to refill.
float firstAudibleSample (KeywiseTrackPlayer& player, juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < 500; ++i)
    {
        player.renderNextBlock (block);

        for (int j = 0; j < block.getNumSamples(); ++j)
            if (block.getSample (0, j) != 0.0f)
                return block.getSample (0, j);

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return 0.0f;
}

// Stopping waits until the audio callback has seen the stop, so the callback's part is played
// here while another thread stops.
void stopWhileRendering (KeywiseTrackPlayer& player, juce::AudioBuffer<float>& block)
{
    juce::WaitableEvent stopped;
    std::thread stopper ([&] { player.getTransport().stop(); stopped.signal(); });

    while (! stopped.wait (1))
        player.renderNextBlock (block);

    stopper.join();
}

struct PlayerTest : ::testing::Test
{
    KeywiseTestFolder folder { "keywise-player-test" };
    juce::File levelFile { folder.path ("level.wav") };

    void SetUp() override { writeLevelFile (levelFile, 48000.0, 1.0, 0.4f); }
};
}

TEST (TrackPlayerTest, OpenErrors)
{
    KeywiseTestFolder folder ("keywise-player-open");
    const auto text = folder.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not an audio file"));

    struct Case
    {
        const char* name;
        juce::String path;
        const char* error;
    };
    const Case cases[] = {
        { "missing file", folder.path ("missing.wav"), KeywiseTrackPlayer::missingFileText },
        { "a folder", folder.folder.getFullPathName(), KeywiseTrackPlayer::missingFileText },
        { "a relative path", "level.wav", KeywiseTrackPlayer::missingFileText },
        { "plain text", text.getFullPathName(), KeywiseTrackPlayer::unreadableFileText },
    };

    for (const auto& c : cases)
    {
        const auto opened = KeywiseTrackPlayer::openFile (c.path);
        EXPECT_EQ (opened.errorText, c.error) << c.name;
        EXPECT_FALSE (opened.isUsable()) << c.name;
        EXPECT_EQ (opened.path, c.path) << c.name;
    }

    const auto noStream = KeywiseTrackPlayer::openStream ("track", nullptr);
    EXPECT_EQ (noStream.errorText, "Audio stream is unavailable");

    KeywiseTrackPlayer player (0.0);
    EXPECT_EQ (player.load (KeywiseTrackPlayer::openFile (text.getFullPathName()), 1.0), "Unsupported or unreadable audio file");
    EXPECT_EQ (player.load (KeywiseTrackPlayer::OpenedTrack(), 1.0), "Unsupported or unreadable audio file")
        << "a track without reader or text";
}

TEST_F (PlayerTest, RatesThatAreNotPositiveLeaveThePlayerEmpty)
{
    KeywiseTrackPlayer player (2.0);
    player.prepareToPlay (512, deviceRate, 2);

    for (const double rate : { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        ASSERT_TRUE (player.load (KeywiseTrackPlayer::openFile (levelFile.getFullPathName()), 1.0).isEmpty());
        EXPECT_EQ (player.load (KeywiseTrackPlayer::openFile (levelFile.getFullPathName()), rate), "Playback rate must be positive") << rate;
        EXPECT_FALSE (player.hasReaderSource()) << rate;
        EXPECT_EQ (player.getReadAheadSource(), nullptr) << rate;
        EXPECT_TRUE (player.getLoadedPath().isEmpty()) << rate;
        EXPECT_EQ (player.getPlaybackRate(), 1.0) << rate;
    }
}

TEST_F (PlayerTest, LengthFollowsThePlaybackRate)
{
    const auto longFile = folder.folder.getChildFile ("long.wav");
    writeLevelFile (longFile, 8000.0, 60.0, 0.1f);

    KeywiseTrackPlayer player (0.0);
    EXPECT_EQ (player.getLengthSeconds(), 0.0) << "no length before the first prepare";
    player.prepareToPlay (512, deviceRate, 2);
    ASSERT_TRUE (player.load (KeywiseTrackPlayer::openFile (longFile.getFullPathName()), 1.25).isEmpty());

    EXPECT_DOUBLE_EQ (player.getLengthSeconds(), 48.0);
    EXPECT_EQ (player.getLoadedPath(), longFile.getFullPathName());

    player.setPosition (100.0);
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 48.0) << "beyond the length goes to the end";
    player.setPosition (-3.0);
    EXPECT_EQ (player.getPositionSeconds(), 0.0) << "a negative position goes to 0";
    player.setPosition (12.5);
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), 12.5);
}

TEST_F (PlayerTest, PlayAfterTheEndStartsAgain)
{
    // Without read-ahead the resampling source runs past the end; with one, the player lets the
    // position pass the end so that the transport stops there too.
    for (const double readAhead : { 0.0, 2.0 })
    {
        KeywiseTrackPlayer player (readAhead);
        player.prepareToPlay (512, deviceRate, 2);
        ASSERT_TRUE (player.load (KeywiseTrackPlayer::openFile (levelFile.getFullPathName()), 1.0).isEmpty());
        juce::AudioBuffer<float> block (2, 512);

        player.setPosition (0.9);
        player.play();
        renderUntilStopped (player, block);
        ASSERT_FALSE (player.getTransport().isPlaying()) << "stops at the end with read-ahead " << readAhead;
        EXPECT_GE (player.getPositionSeconds(), 1.0);

        player.play();
        EXPECT_TRUE (player.getTransport().isPlaying());
        EXPECT_LT (player.getPositionSeconds(), 0.02) << "read-ahead " << readAhead;
        EXPECT_NE (firstAudibleSample (player, block), 0.0f);

        stopWhileRendering (player, block);
        player.getTransport().releaseResources();
    }
}

TEST_F (PlayerTest, StreamsStartAtTheAuditionGainWithoutARamp)
{
    // At -6.0206 dB every sample of the 0.4 level plays at 0.2, from the first audible one on: no
    // glide down from 0 dB after a load or a play.
    const auto stored = 13107.0f / 32767.0f; // the 16-bit file's value of 0.4

    for (const double readAhead : { 0.0, 2.0 })
    {
        KeywiseTrackPlayer player (readAhead);
        player.prepareToPlay (512, deviceRate, 2);
        player.setAuditionGainDecibels (-6.0206f);
        ASSERT_TRUE (player.load (KeywiseTrackPlayer::openFile (levelFile.getFullPathName()), 1.0).isEmpty());
        juce::AudioBuffer<float> block (2, 512);

        player.play();
        EXPECT_NEAR (firstAudibleSample (player, block), stored * 0.5f, 1.0e-4f) << "after load, read-ahead " << readAhead;
        EXPECT_NEAR (block.getSample (1, 511), stored * 0.5f, 1.0e-4f);

        stopWhileRendering (player, block);
        player.setPosition (0.5);
        player.play();
        EXPECT_NEAR (firstAudibleSample (player, block), stored * 0.5f, 1.0e-4f) << "after play, read-ahead " << readAhead;
        EXPECT_NEAR (player.getGainStage().getCurrentGainDecibels(), -6.0206f, 1.0e-4f);

        stopWhileRendering (player, block);
        player.getTransport().releaseResources();
    }
}
