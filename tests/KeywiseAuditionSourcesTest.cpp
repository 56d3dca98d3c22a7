// The audition chain's sources and gain stage: lengths and seeks across the rate conversion, exact
// pulls, the read-ahead ring's sizes and seeks, and the gain stage's delay and glides.

#include "KeywiseTest.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "R8brainPositionableAudioSource.h"

#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// A source of a known length whose samples are a sine of the given frequency at its own rate.
juce::AudioBuffer<float> makeSine (int channels, int length, double frequency, double rate, float amplitude = 0.5f)
{
    // The phase is computed from the sample index and not accumulated, so no error builds up over
    // long buffers and a test can compute the expected value at any position.
    juce::AudioBuffer<float> buffer (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

    return buffer;
}

// Pulls into one buffer at rising offsets, so the source also has to respect the start sample. The
// last pull is cut to what is left: 48000 in blocks of 63 ends with one of 57.
juce::AudioBuffer<float> pull (juce::PositionableAudioSource& source, int channels, int total, int block)
{
    juce::AudioBuffer<float> out (channels, total);
    out.clear();

    for (int offset = 0; offset < total; offset += block)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, offset, std::min (block, total - offset)));

    return out;
}

bool waitFor (const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (keywiseWaitLimitMs);

    while (! condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Asks once more after the deadline, so a condition that came true during the last sleep still
    // counts.
    return condition();
}
}

TEST (R8brainPositionableAudioSourceTest, LengthsAndSeeksInOutputSamples)
{
    struct Case
    {
        const char* name;
        double fileRate, playbackRate, deviceRate;
        // The length and the seek count output samples, while innerAtSeek counts samples of the
        // file.
        juce::int64 length, seek, innerAtSeek;
    };
    // At playback rate 2 the ten seconds of file last five, hence 5 * 48000 = 240000 output
    // samples. A seek to 48000 is then one second of output but two of the file: 2 * 44100 =
    // 88200.
    const Case cases[] = {
        { "44.1 kHz file on a 48 kHz device", 44100, 1.0, 48000, 480000, 48000, 44100 },
        { "at playback rate 2", 44100, 2.0, 48000, 240000, 48000, 88200 },
        { "equal rates pass positions through", 48000, 1.0, 48000, 480000, 12345, 12345 },
    };

    for (const auto& c : cases)
    {
        auto samples = makeSine (2, (int) (10 * c.fileRate), 440.0, c.fileRate);
        // The source refers to the samples without copying them, so the buffer has to outlive it.
        juce::MemoryAudioSource file (samples, false);
        // The playback rate is folded into the input rate: a 44.1 kHz file at rate 2 is presented
        // as an 88.2 kHz one.
        R8brainPositionableAudioSource adapter (&file, c.fileRate * c.playbackRate, 2);
        adapter.prepareToPlay (512, c.deviceRate);

        EXPECT_EQ (adapter.getTotalLength(), c.length) << c.name;
        adapter.setNextReadPosition (c.seek);
        EXPECT_EQ (file.getNextReadPosition(), c.innerAtSeek) << c.name;
        EXPECT_EQ (adapter.getNextReadPosition(), c.seek) << c.name;
    }
}

TEST (R8brainPositionableAudioSourceTest, InputBlockCoversTheDeviceBlock)
{
    struct Case
    {
        int block;
        double inputRate, outputRate;
        int inputBlock;
        bool converting;
    };
    // A converted block needs block * input rate / output rate samples, rounded up: 4096 * 44100 /
    // 48000 = 3763.2 gives 3764. The 256 case expects 2048, more than the device block itself
    // needs.
    const Case cases[] = {
        { 256, 48000, 48000, 2048, false },
        { 4096, 44100, 48000, 3764, true },
        { 4096, 96000, 48000, 8192, true },
    };

    for (const auto& c : cases)
    {
        auto samples = makeSine (2, 1000, 440.0, c.inputRate);
        juce::MemoryAudioSource file (samples, false);
        R8brainPositionableAudioSource adapter (&file, c.inputRate, 2);
        adapter.prepareToPlay (c.block, c.outputRate);
        EXPECT_EQ (adapter.getInputBlockSize(), c.inputBlock) << c.block << " at " << c.inputRate;
        EXPECT_EQ (adapter.isConverting(), c.converting);
    }
}

TEST (R8brainPositionableAudioSourceTest, OutputDoesNotDependOnPullSizes)
{
    auto samples = makeSine (2, 44100, 997.0, 44100);
    const int total = 48000;
    juce::AudioBuffer<float> reference;

    // The single pull of the whole length has to come first, because its output becomes the
    // reference for the others.
    for (const int block : { total, 1, 63, 512, 4096, 9600 })
    {
        juce::MemoryAudioSource file (samples, false);
        R8brainPositionableAudioSource adapter (&file, 44100, 2);
        adapter.prepareToPlay (block, 48000);
        auto out = pull (adapter, 2, total, block);
        EXPECT_EQ (adapter.getNextReadPosition(), total) << block;

        if (reference.getNumSamples() == 0)
        {
            reference = out;
            continue;
        }

        // Differences are counted and checked once per size, so a failure gives one message
        // instead of thousands. The samples must match exactly, without a tolerance.
        int mismatches = 0;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < total; ++i)
                mismatches += out.getSample (channel, i) != reference.getSample (channel, i);

        EXPECT_EQ (mismatches, 0) << "pulls of " << block;
    }
}

TEST (R8brainPositionableAudioSourceTest, OutputIsTimeAlignedAfterASeek)
{
    // Output sample k after a seek to p plays the input at time (p + k) / output rate, so a sine
    // comes out as the same sine sampled at the device rate.
    const double frequency = 1000.0;
    auto samples = makeSine (1, 441000, frequency, 44100);
    juce::MemoryAudioSource file (samples, false);
    R8brainPositionableAudioSource adapter (&file, 44100, 1);
    adapter.prepareToPlay (512, 48000);

    // The second seek is two seconds into a ten-second file, so the 20000 samples pulled stay far
    // from its end.
    for (const juce::int64 seek : { (juce::int64) 0, (juce::int64) 96000 })
    {
        adapter.setNextReadPosition (seek);
        auto out = pull (adapter, 1, 20000, 512);
        float worst = 0.0f;

        // The first samples after a seek carry the filter's start from silence.
        for (int k = 4000; k < 20000; ++k)
        {
            const auto expected = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (seek + k) / 48000.0);
            worst = std::max (worst, std::abs (out.getSample (0, k) - expected));
        }

        EXPECT_LT (worst, 1.0e-4f) << "after a seek to " << seek;
    }
}

TEST (R8brainPositionableAudioSourceTest, EndIsFollowedByExactSilence)
{
    auto samples = makeSine (2, 44100, 440.0, 44100);
    juce::MemoryAudioSource file (samples, false);
    R8brainPositionableAudioSource adapter (&file, 44100, 2);
    adapter.prepareToPlay (256, 48000);

    // The one-second file is 48000 output samples long, so the block starts 100 before the end:
    // 100 samples of tone, then 412 that must be exactly zero, without any ringing of the filter.
    adapter.setNextReadPosition (48000 - 100);
    // One channel more than the adapter was built for, to see what happens to the extra one.
    juce::AudioBuffer<float> out (3, 512);
    out.clear();
    adapter.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));

    EXPECT_GT (out.getMagnitude (0, 0, 100), 0.05f);
    EXPECT_EQ (out.getMagnitude (0, 100, 412), 0.0f);
    EXPECT_EQ (out.getMagnitude (2, 0, 512), 0.0f) << "a channel the source does not convert stays silent";
    EXPECT_EQ (adapter.getNextReadPosition(), 48000 - 100 + 512) << "the position keeps advancing past the end";

    out.clear();
    adapter.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (adapter.getNextReadPosition(), 48000 - 100 + 1024);
}

TEST (ReadAheadSourceTest, RingCapacity)
{
    struct Case
    {
        double seconds;
        int block;
        double rate;
        int capacity;
    };
    // The capacity is seconds * rate, as in 2 * 44100 = 88200, unless that is too little. Zero
    // seconds still gives 8192, and 0.01 s, only 480 samples, gives 16384, which is four blocks of
    // 4096.
    const Case cases[] = {
        { 0.0, 512, 48000, 8192 },
        { 2.0, 512, 48000, 96000 },
        { 2.0, 512, 44100, 88200 },
        { 0.01, 4096, 48000, 16384 },
    };

    for (const auto& c : cases)
    {
        KeywiseTest::PatternSource pattern (1000);
        KeywiseTrackPlayer::ReadAheadSource readAhead (&pattern, 2, c.seconds, 10);
        readAhead.prepareToPlay (c.block, c.rate);
        EXPECT_EQ (readAhead.getCapacity(), c.capacity) << c.seconds << " s, block " << c.block;
        readAhead.releaseResources();
        EXPECT_EQ (readAhead.getCapacity(), 0);
    }
}

TEST (ReadAheadSourceTest, ShortSourceAndQuickSeeks)
{
    // A source shorter than the prefill is buffered whole before prepare returns.
    KeywiseTest::PatternSource pattern (3000);
    KeywiseTrackPlayer::ReadAheadSource readAhead (&pattern, 2, 1.0, 3600000);
    readAhead.prepareToPlay (512, 48000);
    EXPECT_EQ (readAhead.getFill(), 3000);

    // Two seeks in quick succession end at the second.
    readAhead.setNextReadPosition (1000);
    readAhead.setNextReadPosition (2000);
    // The new position is reported at once, while the ring is refilled on another thread; that is
    // why the fill level has to be waited for. From 2000 to the end of the source 1000 samples
    // remain.
    EXPECT_EQ (readAhead.getNextReadPosition(), 2000);
    ASSERT_TRUE (waitFor ([&] { return readAhead.getFill() == 1000; }));

    juce::AudioBuffer<float> out (2, 512);
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    // The pattern makes each sample tell its position: n on the first channel and -n on the
    // second, so the last of 512 samples from 2000 is -2511.
    EXPECT_EQ (out.getSample (0, 0), 2000.0f);
    EXPECT_EQ (out.getSample (1, 511), -2511.0f);
    EXPECT_EQ (readAhead.getNextReadPosition(), 2512);
}

TEST (ReadAheadSourceTest, PrepareAgainKeepsThePosition)
{
    KeywiseTest::PatternSource pattern (100000);
    KeywiseTrackPlayer::ReadAheadSource readAhead (&pattern, 2, 0.5, 3600000);
    readAhead.prepareToPlay (512, 48000);

    juce::AudioBuffer<float> out (2, 512);
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    // The position is kept in samples and not in time, so it stays at 512 although the rate
    // changes. The next pull has to continue there, with nothing skipped or repeated.
    readAhead.prepareToPlay (256, 44100);
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    EXPECT_EQ (out.getSample (0, 0), 512.0f);
    EXPECT_EQ (readAhead.getNextReadPosition(), 1024);
}

TEST (GainStageTest, DelayFollowsTheRate)
{
    struct Case
    {
        double rate;
        int lookAheadBlocks;
    };
    // The expected counts match 5 ms rounded up to whole blocks of 64: at 48000 that is 240 / 64 =
    // 3.75, so 4, and at 8000 it is 40 / 64, so 1.
    const Case cases[] = { { 44100, 4 }, { 48000, 4 }, { 96000, 8 }, { 192000, 15 }, { 8000, 1 } };

    for (const auto& c : cases)
    {
        KeywiseTrackPlayer::GainStage stage;
        stage.prepare (2, c.rate);
        EXPECT_EQ (stage.getLookAheadBlocks(), c.lookAheadBlocks) << c.rate;

        // An impulse comes out exactly look-ahead blocks x 64 samples later, in blocks of 100.
        juce::AudioBuffer<float> signal (2, 2000);
        signal.clear();
        signal.setSample (0, 10, 0.5f);

        for (int offset = 0; offset < 2000; offset += 100)
        {
            // The view shares the memory of the signal, so the stage processes it in place. As 100
            // is no multiple of 64, the delay is shown not to depend on how the calls are cut.
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, offset, 100);
            stage.process (view, 0.0f);
        }

        EXPECT_EQ (signal.getSample (0, 10 + 64 * c.lookAheadBlocks), 0.5f) << c.rate;
        EXPECT_EQ (signal.getMagnitude (0, 0, 10 + 64 * c.lookAheadBlocks), 0.0f) << c.rate;
    }
}

TEST (GainStageTest, ExtraChannelsAreSilencedAndSilenceSettlesExactly)
{
    KeywiseTrackPlayer::GainStage stage;
    stage.prepare (2, 48000);
    stage.reset (0.0f);

    juce::AudioBuffer<float> buffer (3, 512);

    // The 400 blocks last about 4.3 s. An exponential glide only approaches its target, so the
    // exact comparison after the loop also requires the gain to land on it.
    for (int block = 0; block < 400; ++block)
    {
        buffer.clear();
        // Refilled for each block, because the stage has just silenced this channel.
        juce::FloatVectorOperations::fill (buffer.getWritePointer (2), 0.3f, 512);
        stage.process (buffer, -6.0f);
        ASSERT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);
    }

    EXPECT_EQ (stage.getCurrentGainDecibels(), -6.0f);
}

TEST (GainStageTest, GlidesWithTheirTimeConstants)
{
    // On a steady signal below the ceiling the gain approaches its target exponentially: 100 ms
    // down, 250 ms up, so after one time constant 1/e of the distance is left.
    struct Case
    {
        float from, to;
        double timeConstant;
    };
    const Case cases[] = { { 0.0f, -12.0f, 0.1 }, { -12.0f, 0.0f, 0.25 } };
    const double rate = 44100;

    for (const auto& c : cases)
    {
        KeywiseTrackPlayer::GainStage stage;
        stage.prepare (1, rate);
        // Puts the gain at its start directly, so the glide begins with the first block.
        stage.reset (c.from);

        juce::AudioBuffer<float> buffer (1, 64);
        // The gain is measured after whole blocks, so the time constant is rounded to them: 0.1 *
        // 44100 / 64 = 68.9 gives 69 blocks. The tolerance below covers the difference.
        const int blocks = (int) std::lround (c.timeConstant * rate / 64);

        for (int block = 0; block < blocks; ++block)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 64);
            stage.process (buffer, c.to);
        }

        // The share of the way still to go, 1 at the start and 0 at the target, in either
        // direction. Going from 0 to -12 dB, about -7.59 dB is reached after 100 ms, and 4.41 / 12
        // is about 0.368.
        const auto left = (stage.getCurrentGainDecibels() - c.to) / (c.from - c.to);
        EXPECT_NEAR (left, std::exp (-1.0), 0.01) << c.from << " to " << c.to;
    }
}
