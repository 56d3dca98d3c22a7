// The audition checks: the look-ahead gain stage and the read-ahead ring that the track player
// streams through.

#include "KeywiseTest.h"

#include "PluginTests.h"

#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double nowMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

void sleepOneMillisecond()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

float magnitude (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    return buffer.getMagnitude (start, count);
}

//==============================================================================
// Gain stage signals: 2 channels by 1 s at 48 kHz.
constexpr int gainStageRate = 48000;

float toneArgument (int j)
{
    return (float) (j * twoPi * 997.0 / gainStageRate);
}

juce::AudioBuffer<float> makeSignal (const std::function<float (int j, int channel)>& sample)
{
    juce::AudioBuffer<float> signal (2, gainStageRate);

    for (int channel = 0; channel < 2; ++channel)
        for (int j = 0; j < gainStageRate; ++j)
            signal.setSample (channel, j, sample (j, channel));

    return signal;
}

juce::AudioBuffer<float> makeTone()
{
    return makeSignal ([] (int j, int c) { return 0.5f * std::sin (toneArgument (j) + (float) c); });
}

juce::AudioBuffer<float> makeOnset()
{
    return makeSignal ([] (int j, int c) { return j < 24017 ? 0.0f : std::sin (toneArgument (j) + (float) c); });
}

juce::AudioBuffer<float> makeLevel (float value)
{
    return makeSignal ([value] (int, int) { return value; });
}

// Feeds the signal in blocks of 1, 63, 64, 100, 333 and 512 samples, over and over.
void processInBlocks (KeywiseTrackPlayer::GainStage& stage, juce::AudioBuffer<float>& signal, float targetDb)
{
    static constexpr int sizes[] { 1, 63, 64, 100, 333, 512 };
    int next = 0;

    for (int offset = 0; offset < signal.getNumSamples();)
    {
        const int n = std::min (sizes[next], signal.getNumSamples() - offset);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, offset, n);
        stage.process (view, targetDb);
        offset += n;
        next = (next + 1) % (int) std::size (sizes);
    }
}

//==============================================================================
// Read-ahead: the pattern source's value of position q on a channel.
float pattern (juce::int64 q, int channel, juce::int64 totalLength)
{
    if (q >= totalLength)
        return 0.0f;

    const auto value = (float) (q % 16777216);
    return channel == 0 ? value : -value;
}

bool matchesFrom (const juce::AudioBuffer<float>& block, juce::int64 q, juce::int64 totalLength, int count)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int j = 0; j < count; ++j)
            if (block.getSample (channel, j) != pattern (q + j, channel, totalLength))
                return false;

    return true;
}

bool waitForFill (const KeywiseTrackPlayer::ReadAheadSource& readAhead, int wanted)
{
    const auto started = nowMilliseconds();

    while (readAhead.getFill() != wanted && nowMilliseconds() - started < 5000.0)
        sleepOneMillisecond();

    return readAhead.getFill() == wanted;
}

void pullBlock (KeywiseTrackPlayer::ReadAheadSource& readAhead, juce::AudioBuffer<float>& block)
{
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, block.getNumSamples()));
}

// Lets a reader stalled inside the pattern source go, however the check ends.
struct StallRelease
{
    explicit StallRelease (KeywiseTest::PatternSource& sourceToRelease) : source (sourceToRelease) {}

    ~StallRelease()
    {
        if (source.readsBlocked.exchange (false))
            source.readReleased.signal();
    }

    KeywiseTest::PatternSource& source;
};
} // namespace

//==============================================================================
void KeywiseTest::runAuditionGainStageTest()
{
    KeywiseTrackPlayer::GainStage stage;
    stage.prepare (2, gainStageRate);
    const int lookAhead = stage.getLookAheadBlocks() * 64;
    const auto ceilingBound = (float) std::pow (10.0, -0.005);

    expectTrue (lookAhead >= 240, "expected the gain stage to delay audio by its look-ahead");

    {
        const auto tone = makeTone();
        auto output = tone;
        stage.reset (0.0f);
        processInBlocks (stage, output, 0.0f);
        bool unchanged = true;

        for (int channel = 0; channel < 2; ++channel)
            for (int j = 0; j < gainStageRate; ++j)
                unchanged = unchanged && output.getSample (channel, j) == (j < lookAhead ? 0.0f : tone.getSample (channel, j - lookAhead));

        expectTrue (unchanged, "expected unity gain below the ceiling to pass audio unchanged after the look-ahead delay");
    }

    {
        auto onset = makeOnset();
        stage.reset (6.0f);
        processInBlocks (stage, onset, 6.0f);
        expectTrue (magnitude (onset, 0, gainStageRate) <= ceilingBound,
                    "expected the look-ahead limiter to hold a boosted full-scale onset under the ceiling");
        expectTrue (magnitude (onset, lookAhead + 24017, gainStageRate - (lookAhead + 24017)) > 0.9f * ceilingBound,
                    "expected limiting to hold the boosted signal near the ceiling instead of muting it");
    }

    {
        auto steady = makeLevel (0.25f);
        stage.reset (0.0f);
        processInBlocks (stage, steady, 0.0f);

        auto lowered = makeLevel (0.25f);
        processInBlocks (stage, lowered, -6.0206f);
        float largestStep = 0.0f;

        for (int j = 1; j < gainStageRate; ++j)
            largestStep = std::max (largestStep, std::abs (lowered.getSample (0, j) - lowered.getSample (0, j - 1)));

        expectTrue (largestStep < 0.001f, "expected a requested gain change to glide instead of stepping");
        expectTrue (lowered.getSample (0, lookAhead + 960) > 0.25f * (float) std::pow (10.0, -0.15),
                    "expected attack ballistics to still be gliding 20 ms after a gain change");
        expectTrue (std::abs (lowered.getSample (1, gainStageRate - 1) - 0.125f) <= 0.001f,
                    "expected the glide to settle at the requested gain");
    }

    {
        auto tone = makeTone();
        processInBlocks (stage, tone, 0.0f);
        stage.reset (0.0f);
        auto silence = makeLevel (0.0f);
        processInBlocks (stage, silence, 0.0f);
        expectTrue (magnitude (silence, 0, gainStageRate) == 0.0f, "expected a reset to drop audio still held in the look-ahead");
    }
}

//==============================================================================
void KeywiseTest::runReadAheadTest()
{
    constexpr double rate = 384000.0;
    juce::AudioBuffer<float> block (2, 512);

    {
        const juce::int64 length = 3840000;
        PatternSource source (length);
        StallRelease stallRelease (source);
        KeywiseTrackPlayer::ReadAheadSource readAhead (&source, 2, 1.0, 3600000);
        readAhead.prepareToPlay (512, rate);
        const int full = readAhead.getCapacity();
        const juce::int64 seekTarget = 5 * (juce::int64) full + 123;

        expectTrue (waitForFill (readAhead, full), "expected a single reader wake to fill the whole read-ahead ring");

        juce::int64 pulled = 0;
        bool matched = true;

        while (pulled + 512 <= full)
        {
            pullBlock (readAhead, block);
            matched = matched && matchesFrom (block, pulled, length, 512);
            pulled += 512;
        }

        expectTrue (matched, "expected buffered audio to match the source sample for sample");
        expectTrue (readAhead.getNextReadPosition() == pulled, "expected the playhead to advance by the delivered samples");

        readAhead.setNextReadPosition (seekTarget);
        expectTrue (readAhead.getNextReadPosition() == seekTarget, "expected a pending seek to report its target position immediately");
        expectTrue (waitForFill (readAhead, full), "expected a seek to refill the whole ring");
        pullBlock (readAhead, block);
        expectTrue (matchesFrom (block, seekTarget, length, 512), "expected playback after a seek to start exactly at the requested sample");

        readAhead.setNextReadPosition (length - 256);
        waitForFill (readAhead, 256);
        expectTrue (readAhead.getFill() == 256, "expected the ring to hold only the samples left before the end of the track");

        block.clear();
        pullBlock (readAhead, block);
        expectTrue (matchesFrom (block, length - 256, length, 256) && magnitude (block, 256, 256) == 0.0f,
                    "expected the final block to end in silence after the last sample");
        expectTrue (readAhead.getNextReadPosition() == length, "expected the playhead to stop exactly at the end of the track");

        source.readsBlocked.store (true);
        readAhead.setNextReadPosition (seekTarget);
        expectTrue (source.readStarted.wait (5000), "expected the reader to enter the stalled source");

        const auto started = nowMilliseconds();
        pullBlock (readAhead, block);
        const auto positionWhileStalled = readAhead.getNextReadPosition();
        const auto lengthWhileStalled = readAhead.getTotalLength();
        const auto elapsed = nowMilliseconds() - started;

        expectTrue (elapsed < 50.0, "expected the audio callback not to wait while the reader is stalled in the source");
        expectTrue (positionWhileStalled == seekTarget && lengthWhileStalled == length,
                    "expected position and length queries to answer while the reader is stalled");
        expectTrue (magnitude (block, 0, 512) == 0.0f, "expected a stalled refill to render silence");

        source.readsBlocked.store (false);
        source.readReleased.signal();
        expectTrue (waitForFill (readAhead, full), "expected the reader to resume filling after the stall");
        pullBlock (readAhead, block);
        expectTrue (matchesFrom (block, seekTarget, length, 512), "expected the stalled refill to resume at the requested sample");

        readAhead.releaseResources();
    }

    {
        const juce::int64 length = 1536000;
        PatternSource source (length);
        KeywiseTrackPlayer::ReadAheadSource readAhead (&source, 2, 0.5, 50);
        readAhead.prepareToPlay (512, rate);

        const auto started = nowMilliseconds();
        juce::int64 pulledBlocks = 0;
        bool matched = true;

        for (auto elapsed = 0.0; elapsed < 1000.0; elapsed = nowMilliseconds() - started)
        {
            const auto due = (juce::int64) std::floor (elapsed * 0.001 * rate / 512.0);

            for (; pulledBlocks < due; ++pulledBlocks)
            {
                pullBlock (readAhead, block);
                matched = matched && matchesFrom (block, pulledBlocks * 512, length, 512);
            }

            sleepOneMillisecond();
        }

        expectTrue (matched && readAhead.getNextReadPosition() == pulledBlocks * 512,
                    "expected coarse reader wakes to keep up with 384 kHz playback sample for sample");
        readAhead.releaseResources();
    }
}
