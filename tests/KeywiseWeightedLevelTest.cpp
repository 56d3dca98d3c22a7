/*
 * Checks the loudness code from its gated block counter up to the stored analysis record, mostly
 * with signals whose result can be worked out by hand. Sines with an amplitude computed for a
 * wanted loudness, or noise from a fixed seed, are fed to a state, a meter or an analyzer, and the
 * reading is compared with a number or with a second run fed in another way. The state takes
 * frames of its channels together, the meter takes one channel after another for each block, and
 * the analyzer takes whole buffers after a successful prepare. The analyzer's result is the record
 * that the last tests write to JSON, read back and check for validity. The helpers at the top keep
 * no state between calls, so each test stands by itself.
 */
#include "KeywiseLevelAnalysis.h"
#include "KeywiseLevelAnalyzer.h"
#include "KeywiseLoudnessMeter.h"
#include "KeywiseLoudnessState.h"
#include "KeywiseWeightingFilter.h"
#include "PluginJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The reading for "nothing measured": no block closed yet, or none that passed the gate.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr double twoPi = 2.0 * M_PI;

// States come from create and must go back through destroy, so the plain delete of unique_ptr
// would be the wrong end for them.
struct StateDeleter
{
    void operator() (KeywiseLoudnessState* s) const noexcept { KeywiseLoudnessState::destroy (s); }
};

using StatePointer = std::unique_ptr<KeywiseLoudnessState, StateDeleter>;

// Gives null where create refuses the channels or the rate, so a test that passes doubtful values
// has to look before it uses the state.
StatePointer makeState (int channels, int rate)
{
    return StatePointer (KeywiseLoudnessState::create ((uint32_t) channels, (uint32_t) rate));
}

double readLoudness (const KeywiseLoudnessState& state)
{
    // The reading comes back through this variable; if the call left it alone, the caller would
    // get 0.0.
    double value = 0.0;
    state.integratedLoudness (value);
    return value;
}

// The K-weighting's magnitude at a frequency, from the filter's own coefficients.
double kWeightingGain (double rate, double frequency)
{
    KeywiseWeightingFilter filter;
    filter.prepare (1, rate, KeywiseLevelContour::kWeighting);
    const auto* k = filter.getKWeighting();
    // One step of delay at this frequency as a point on the unit circle. The loop raises it to the
    // powers 0 to 4, so coefficient i meets the delay of i frames, and the ratio of the two sums
    // is the filter's response.
    const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
    std::complex<double> num (0.0), den (0.0), zk (1.0);

    // zk is multiplied after each round; done before the first, it would shift each coefficient by
    // one frame.
    for (size_t i = 0; i < 5; ++i, zk *= z1)
    {
        num += k->getNumerator()[i] * zk;
        den += k->getDenominator()[i] * zk;
    }

    return std::abs (num / den);
}

// Peak amplitude of a 1 kHz sine that, in `channels` channels of weight 1, gives a steady block
// loudness of the given LUFS.
double amplitudeForLoudness (double lufs, double rate, int channels)
{
    const double g = kWeightingGain (rate, 1000.0);
    // The loudness formula solved for the amplitude: loudness = -0.691 + 10 log10 (channels * g *
    // g * a * a / 2), where a * a / 2 is the mean square of a sine. For -23 LUFS in two channels
    // the power is 0.00588; with g * g near 1.17 the amplitude comes to about 0.071, which is -23
    // dBFS.
    return std::sqrt (2.0 * std::pow (10.0, (lufs + 0.691) / 10.0) / (channels * g * g));
}

// A 1 kHz sine in every channel, with a piecewise constant peak amplitude.
struct Segment
{
    double seconds;
    // Linear peak value, not decibels.
    double amplitude;
};

// The signal is computed from the frame number alone, so it can be read in blocks of any size and
// gives the same samples.
struct SteppedSine
{
    SteppedSine (std::vector<Segment> s, double r) : segments (std::move (s)), rate (r)
    {
        // Each segment is rounded to whole frames by itself. amplitudeAt rounds in the same way,
        // so its last segment ends exactly at totalFrames.
        for (const auto& segment : segments)
            totalFrames += (int64_t) std::llround (segment.seconds * rate);
    }

    // Walks the segments, adding up their ends. A frame equal to an end already belongs to the
    // next segment, and one past the last reads as silence.
    double amplitudeAt (int64_t frame) const
    {
        int64_t end = 0;

        for (const auto& segment : segments)
        {
            end += (int64_t) std::llround (segment.seconds * rate);

            if (frame < end)
                return segment.amplitude;
        }

        return 0.0;
    }

    float sample (int64_t frame) const
    {
        // The phase runs from frame 0 of the whole signal, so the sine goes on without a jump in
        // phase where a block ends or the level steps.
        return (float) (amplitudeAt (frame) * std::sin (twoPi * 1000.0 * (double) frame / rate));
    }

    std::vector<Segment> segments;
    double rate;
    int64_t totalFrames = 0;
};

// Feeds the signal to a prepared meter in blocks of blockSize frames, the same in every channel.
void feedMeter (KeywiseLoudnessMeter& meter, const SteppedSine& signal, int channels, int blockSize)
{
    std::vector<float> block ((size_t) blockSize);

    for (int64_t start = 0; start < signal.totalFrames; start += blockSize)
    {
        // The last block holds what is left, which may be less than blockSize.
        const int count = (int) std::min<int64_t> (blockSize, signal.totalFrames - start);

        for (int i = 0; i < count; ++i)
            block[(size_t) i] = signal.sample (start + i);

        // The meter gets the channels of a block in order and with the same count; it takes the
        // block as complete with the last channel.
        for (int c = 0; c < channels; ++c)
            meter.processChannel (c, block.data(), count);
    }
}

// Interleaved frames of a sine given per channel by its peak amplitude (0 leaves it silent).
std::vector<float> interleavedSine (const std::vector<double>& amplitudes, double rate, int64_t frames)
{
    const auto channels = amplitudes.size();
    // Frame after frame, with the channels side by side: sample c of frame t lies at t * channels
    // + c.
    std::vector<float> samples ((size_t) frames * channels);

    for (int64_t t = 0; t < frames; ++t)
        for (size_t c = 0; c < channels; ++c)
            samples[(size_t) t * channels + c] = (float) (amplitudes[c] * std::sin (twoPi * 1000.0 * (double) t / rate));

    return samples;
}

// The seed fixes the noise, so two calls with the same arguments give the same buffer and results
// can be compared exactly. The channels are drawn one after another from one generator and so
// differ. The gain is the standard deviation, not a peak: single samples go beyond it.
juce::AudioBuffer<float> noiseBuffer (int channels, int frames, unsigned seed, float gain = 0.1f)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, gain);
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, noise (random));

    return buffer;
}

// Feeds a whole buffer to the analyzer in blocks of blockSize.
void feedAnalyzer (KeywiseLevelAnalyzer& analyzer, const juce::AudioBuffer<float>& buffer, int blockSize)
{
    // Reused for each block. After a short last block the frames beyond count still hold older
    // samples, so the count has to go along with the buffer.
    juce::AudioBuffer<float> block (buffer.getNumChannels(), blockSize);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int count = std::min (blockSize, buffer.getNumSamples() - start);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            block.copyFrom (c, 0, buffer, c, start, count);

        // A failed ASSERT leaves this helper, not the test that called it; the test goes on with
        // what was fed so far.
        ASSERT_TRUE (analyzer.process (block, count));
    }
}

// A record that passes isValid, used as the starting point for single changes. The distribution
// level is the middle of the other two, (-31.25 - 12.5) / 2 = -21.875, and the levels are exact in
// binary, so they survive writing and reading without rounding.
KeywiseLevelAnalysis makeValidRecord()
{
    KeywiseLevelAnalysis record;
    record.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    record.lowerPercentileLevelDb = -31.25;
    record.upperPercentileLevelDb = -12.5;
    record.distributionLevelDb = -21.875;
    record.integratedLufs = -14.5;
    record.momentaryMeasurementCount = 1234;
    return record;
}

juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}
}

// The integrated-loudness cases of EBU Tech 3341 that need no file: 1 kHz stereo sines, steady and
// stepped, where the stepped ones check the absolute and the relative gate.
TEST (KeywiseLoudnessMeter, ReproducesEbuTech3341Cases)
{
    const auto dbfs = [] (double level) { return std::pow (10.0, level / 20.0); };

    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double expectedLufs;
    };

    // Case 3 shows the relative gate: 60 s at -23 and 20 s at -36 average about -24.2, which puts
    // the gate near -34.2, and the -36 parts drop out. In case 4 the -72 parts fall to the
    // absolute gate at -70 first. In case 5 the parts at -26 stay above the gate, and the mix
    // averages -23.0.
    const std::vector<Case> cases {
        { "1: -23 dBFS for 20 s", { { 20.0, dbfs (-23.0) } }, -23.0 },
        { "2: -33 dBFS for 20 s", { { 20.0, dbfs (-33.0) } }, -33.0 },
        { "3: -36, -23, -36 dBFS", { { 10.0, dbfs (-36.0) }, { 60.0, dbfs (-23.0) }, { 10.0, dbfs (-36.0) } }, -23.0 },
        { "4: -72, -36, -23, -36, -72 dBFS",
          { { 10.0, dbfs (-72.0) }, { 10.0, dbfs (-36.0) }, { 60.0, dbfs (-23.0) }, { 10.0, dbfs (-36.0) }, { 10.0, dbfs (-72.0) } },
          -23.0 },
        { "5: -26, -20, -26 dBFS", { { 20.0, dbfs (-26.0) }, { 20.1, dbfs (-20.0) }, { 20.0, dbfs (-26.0) } }, -23.0 },
    };

    for (const double rate : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate) + " Hz");
            KeywiseLoudnessMeter meter;
            // In stereo the peak level in dBFS equals the loudness: the two channels make up for
            // the half in a sine's mean square, and the filter's gain at 1 kHz for the constant
            // -0.691.
            meter.prepare (2, rate);
            feedMeter (meter, SteppedSine (c.segments, rate), 2, 8192);
            EXPECT_NEAR (meter.getIntegratedLoudness(), c.expectedLufs, 0.1);
        }
}

TEST (KeywiseLoudnessState, SteadyBlocksReadTheCentreOfTheirBin)
{
    struct Case
    {
        double blockLufs;
        // The centre of the 0.1 LU bin that the blocks fall into, not the loudness put in: -47.46
        // lies between -47.5 and -47.4 and reads -47.45.
        double expected;
    };

    // -23.02 lies in the bin from -23.1 to -23.0; anything above +30 LUFS lands in the last bin.
    for (const auto& c : { Case { -23.02, -23.05 }, Case { -47.46, -47.45 }, Case { 40.0, 29.95 } })
    {
        SCOPED_TRACE (c.blockLufs);
        const double rate = 48000.0;
        // For the case at 40 LUFS this lies far above full scale, which float samples can carry.
        const double amplitude = amplitudeForLoudness (c.blockLufs, rate, 2);
        auto state = makeState (2, (int) rate);
        // Ten blocks: the first after 400 ms, nine more one step apart.
        const auto samples = interleavedSine ({ amplitude, amplitude }, rate, 13 * 4800);
        state->addFrames (samples.data(), 13 * 4800, 1.0);
        EXPECT_EQ (state->getGatedBlockCount(), 10u);
        // The tolerance can be this tight because the bin's centre is reported. Small errors of
        // the filter or of the sine do not show as long as the blocks stay in their bin.
        EXPECT_NEAR (readLoudness (*state), c.expected, 1e-9);
    }
}

TEST (KeywiseLoudnessState, QuietBlocksBelowTheRelativeGateDoNotCount)
{
    // A pulse of four times the block energy in every fourth step: each 400 ms block holds exactly
    // one pulse, so twelve blocks read -20.04 LUFS and the next twelve -40.04 LUFS, none between.
    const double rate = 48000.0;
    const int step = 4800;
    // Twice the amplitude is four times the energy. Spread over the four steps of a block, of
    // which three are silent, it gives the wanted block loudness.
    const double loud = 2.0 * amplitudeForLoudness (-20.04, rate, 2);
    const double quiet = 2.0 * amplitudeForLoudness (-40.04, rate, 2);
    std::vector<float> samples;

    // 27 steps give 27 - 3 = 24 blocks. The pulses at steps 3, 7 and 11 are loud, and each of the
    // first twelve blocks holds one of them; those at 15, 19 and 23 are quiet and serve the other
    // twelve.
    for (int s = 0; s < 27; ++s)
    {
        const double amplitude = s % 4 != 3 ? 0.0 : s < 12 ? loud
                                                           : quiet;
        // Each step starts the sine anew. At 48 frames a cycle, 4800 frames are 100 whole cycles,
        // so no step ends in the middle of a wave.
        const auto stepSamples = interleavedSine ({ amplitude, amplitude }, rate, step);
        samples.insert (samples.end(), stepSamples.begin(), stepSamples.end());
    }

    auto state = makeState (2, (int) rate);
    state->addFrames (samples.data(), 27 * step, 1.0);
    // The quiet blocks pass the absolute gate and are counted here; the relative gate acts later,
    // in the reading.
    EXPECT_EQ (state->getGatedBlockCount(), 24u);
    // Loud and quiet blocks together average about -23.0, so the relative gate lies near -33.0 and
    // the blocks at -40 drop out. Without it the reading would be about 3 LU lower.
    EXPECT_NEAR (readLoudness (*state), -20.05, 1e-9);
}

TEST (KeywiseLoudnessState, BlocksCloseAfter400msThenEvery100ms)
{
    struct Case
    {
        int rate;
        // A tenth of the rate, rounded to whole frames: 11025 gives 1102.5 and so 1103, and 16
        // gives 1.6 and so 2.
        uint32_t stepFrames;
    };

    for (const auto& c : { Case { 44100, 4410 }, Case { 11025, 1103 }, Case { 48000, 4800 }, Case { 16, 2 } })
    {
        SCOPED_TRACE (c.rate);
        auto state = makeState (1, c.rate);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStepFrames(), c.stepFrames);

        // A full-scale square wave is loud enough to pass the absolute gate through any weighting.
        const int64_t frames = 4 * c.stepFrames + 2 * c.stepFrames;
        std::vector<float> samples ((size_t) frames);

        // Two frames up, two down, a pattern that also works at 16 Hz, where a block is just eight
        // frames long.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 2) % 2 == 0 ? 0.5f : -0.5f;

        const float* p = samples.data();
        // Moves the pointer on with each call, so the pieces join without a gap. In mono a frame
        // is one sample, so the count serves for both.
        const auto feed = [&] (int64_t count) { state->addFrames (p, count, 1.0); p += count; };

        // The feeds stop one frame before each edge and then cross it. At 44100 Hz the totals are
        // 17639, 17640, 22049 and 22050 frames, with 0, 1, 1 and 2 blocks.
        feed (4 * c.stepFrames - 1);
        EXPECT_EQ (state->getGatedBlockCount(), 0u);
        EXPECT_EQ (readLoudness (*state), minusInfinity);
        feed (1);
        EXPECT_EQ (state->getGatedBlockCount(), 1u);
        feed (c.stepFrames - 1);
        EXPECT_EQ (state->getGatedBlockCount(), 1u);
        feed (1);
        EXPECT_EQ (state->getGatedBlockCount(), 2u);
        EXPECT_TRUE (std::isfinite (readLoudness (*state)));
    }
}

TEST (KeywiseLoudnessState, SilenceOfAnyLengthReadsMinusInfinity)
{
    auto state = makeState (2, 44100);
    // The buffer is sized in samples, two per frame, while addFrames counts frames.
    const std::vector<float> silence ((size_t) 2 * 44100 * 10, 0.0f);
    state->addFrames (silence.data(), 44100 * 10, 1.0);
    EXPECT_EQ (state->getGatedBlockCount(), 0u);
    EXPECT_EQ (readLoudness (*state), minusInfinity);

    // A tone under the absolute gate is dropped just the same.
    const double amplitude = amplitudeForLoudness (-75.0, 44100.0, 2);
    const auto quiet = interleavedSine ({ amplitude, amplitude }, 44100.0, 44100 * 3);
    // The same state goes on from the silence, so this also shows that the blocks before it left
    // nothing behind.
    state->addFrames (quiet.data(), 44100 * 3, 1.0);
    EXPECT_EQ (state->getGatedBlockCount(), 0u);
    EXPECT_EQ (readLoudness (*state), minusInfinity);
}

TEST (KeywiseLoudnessState, ChannelRolesSetTheWeights)
{
    const double rate = 48000.0;
    const int64_t frames = 20 * 4800;
    // Worked out for one channel of weight 1, so a single front channel at this amplitude reads
    // the reference, however many silent channels stand beside it.
    const double a = amplitudeForLoudness (-23.02, rate, 1);

    // Makes a new state for each list of amplitudes. The length of the list is the channel count,
    // and that count decides which role a position has.
    const auto loudnessOf = [&] (const std::vector<double>& amplitudes) {
        auto state = makeState ((int) amplitudes.size(), (int) rate);
        const auto samples = interleavedSine (amplitudes, rate, frames);
        state->addFrames (samples.data(), frames, 1.0);
        return readLoudness (*state);
    };

    const double reference = loudnessOf ({ a });
    EXPECT_NEAR (reference, -23.05, 1e-9); // mono counts once, not doubled

    // The fourth channel of six (the LFE place) and every channel after the sixth are not counted.
    EXPECT_EQ (loudnessOf ({ a, 0, 0, 3 * a, 0, 0 }), reference);
    // Three times the amplitude would add far more than one bin if any of these channels were
    // counted, so an equal reading shows that they are left out.
    EXPECT_EQ (loudnessOf ({ a, 0, 0, 3 * a, 0, 0, 3 * a, 3 * a }), reference);
    EXPECT_EQ (loudnessOf ({ a, 0, 0, 0, 0, 0, 0, 0 }), reference);

    // The surrounds count with 1.41, +1.49 dB: -21.53 lies in the bin centred on -21.55.
    EXPECT_NEAR (loudnessOf ({ 0, 0, 0, a }), -21.55, 1e-9);
    // The same position can have different roles: the fourth channel is a surround of four but not
    // counted of six, and the third of five is a front channel with weight 1.
    EXPECT_NEAR (loudnessOf ({ 0, 0, 0, 0, a }), -21.55, 1e-9);
    EXPECT_NEAR (loudnessOf ({ 0, 0, a, 0, 0 }), -23.05, 1e-9);
    EXPECT_NEAR (loudnessOf ({ 0, 0, 0, 0, 0, a }), -21.55, 1e-9);

    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (makeState (8, 48000)->getChannelRole ((uint32_t) c),
                   KeywiseLoudnessState::getDefaultChannelRole (c, 8));
}

TEST (KeywiseLoudnessState, OddChunksReadAsOneCall)
{
    const int rate = 44100;
    const auto noise = noiseBuffer (2, rate * 5, 7);
    std::vector<float> samples ((size_t) noise.getNumSamples() * 2);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            samples[(size_t) (i * 2 + c)] = noise.getSample (c, i);

    auto whole = makeState (2, rate);
    whole->addFrames (samples.data(), noise.getNumSamples(), 1.0);

    auto chunked = makeState (2, rate);
    // Chosen around the edges: 4409 is one frame short of a step of 4410, and 17641 one more than
    // a whole block. The small sizes shift the later calls, so edges fall at many places inside a
    // chunk.
    const int sizes[] { 1, 7, 4409, 13, 17641, 3, 999, 4410, 1 };
    int64_t done = 0;

    for (int i = 0; done < noise.getNumSamples(); ++i)
    {
        // Goes round the nine sizes until the noise is used up; the last chunk is cut to what is
        // left. The 220500 frames take eight full rounds of 27484 and part of a ninth.
        const int64_t count = std::min<int64_t> (sizes[i % 9], noise.getNumSamples() - done);
        chunked->addFrames (samples.data() + done * 2, count, 1.0);
        done += count;
    }

    EXPECT_EQ (chunked->getGatedBlockCount(), whole->getGatedBlockCount());
    EXPECT_EQ (whole->getGatedBlockCount(), 47u); // (5 s - 0.4 s) / 0.1 s + 1
    // Exact equality is wanted: a filter or a step sum that began afresh with each call would
    // change the blocks.
    EXPECT_EQ (readLoudness (*chunked), readLoudness (*whole));
}

TEST (KeywiseLoudnessState, PlanarFramesReadAsInterleaved)
{
    // Each channel at its own level, fading in, so that a channel taken for another, counted twice
    // or left out (the fourth of six is the LFE place) moves the blocks into other bins.
    const int rate = 44100;
    const int frames = rate * 4;
    const int sizes[] { 1, 4409, 13, 17641, 3, 4410 };

    for (const int channels : { 1, 2, 3, 6 })
    {
        auto noise = noiseBuffer (channels, frames, 11);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                noise.setSample (c, i, noise.getSample (c, i) * (float) ((c + 1) * i) / (float) frames);

        std::vector<float> interleaved ((size_t) frames * (size_t) channels);

        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = noise.getSample (c, i);

        for (int weighting = 0; weighting < 5; ++weighting)
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, weighting " << weighting);
            auto whole = makeState (channels, rate);
            auto planar = makeState (channels, rate);
            // Set on both states before the first frame, so that the whole signal runs through one
            // weighting.
            ASSERT_TRUE (whole->setWeightingIndex (weighting) && planar->setWeightingIndex (weighting));
            whole->addFrames (interleaved.data(), frames, 2.0);

            std::vector<const float*> pointers ((size_t) channels);
            int64_t done = 0;

            for (int i = 0; done < frames; ++i)
            {
                const int64_t count = std::min<int64_t> (sizes[i % 6], frames - done);

                // Each call needs the pointers moved on by the frames already read; the state is
                // given the start of the piece, not an offset.
                for (int c = 0; c < channels; ++c)
                    pointers[(size_t) c] = noise.getReadPointer (c) + done;

                planar->addPlanarFrames (pointers.data(), count, 2.0);
                done += count;
            }

            EXPECT_EQ (planar->getGatedBlockCount(), whole->getGatedBlockCount());
            EXPECT_EQ (readLoudness (*planar), readLoudness (*whole));
            // Guards the two comparisons above: two states that had measured nothing would also be
            // equal.
            EXPECT_GT (readLoudness (*whole), -70.0);
        }
    }
}

TEST (KeywiseLoudnessState, CreateRefusesChannelsAndRatesOutOfRange)
{
    struct Case
    {
        int channels;
        int rate;
        bool made;
    };

    // The accepted ranges are 1 to 64 channels and 16 to 2822400 Hz. The cases take the values on
    // both sides of each limit, except for one channel, which stands in the rate cases.
    for (const auto& c : { Case { 0, 44100, false }, Case { 65, 44100, false }, Case { 1, 15, false },
                           Case { 1, 2822401, false }, Case { 1, 16, true }, Case { 64, 48000, true },
                           Case { 1, 2822400, true } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.rate));
        auto state = makeState (c.channels, c.rate);
        EXPECT_EQ (state != nullptr, c.made);

        if (state != nullptr)
        {
            // A new state starts with weighting index 0 and no blocks, without any call to set it
            // up.
            EXPECT_EQ (state->getWeightingIndex(), 0);
            EXPECT_EQ (state->getGatedBlockCount(), 0u);
        }
    }

    // Must be accepted and do nothing, as with delete.
    KeywiseLoudnessState::destroy (nullptr);
}

TEST (KeywiseLoudnessMeter, StaysUsableWithoutAState)
{
    KeywiseLoudnessMeter meter;
    const std::vector<float> block (8192, 0.5f);
    meter.processChannel (0, block.data(), 8192); // never prepared
    EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<float>::infinity());

    // One channel too many, a rate under 16 Hz and one above 2822400 Hz. The meter then has no
    // state, and both feeding and reading must still work.
    for (const auto& [channels, rate] : { std::pair { 65, 44100.0 }, std::pair { 2, 8.0 }, std::pair { 2, 3.0e6 } })
    {
        // The same meter is prepared again for each case, so a refusal must also hold after an
        // earlier one.
        meter.prepare (channels, rate);
        EXPECT_EQ (meter.getState(), nullptr);

        for (int i = 0; i < 10; ++i)
            for (int c = 0; c < channels; ++c)
                meter.processChannel (c, block.data(), 8192);

        EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<float>::infinity());
    }
}

TEST (KeywiseLoudnessMeter, ReadingFollowsTheLastChannelOfEachBlock)
{
    const double rate = 48000.0;
    const double amplitude = amplitudeForLoudness (-23.02, rate, 2);
    // One channel's samples for one 100 ms step; the meter takes its channels apart, so the same
    // data can be given twice.
    const auto samples = interleavedSine ({ amplitude }, rate, 4800);
    KeywiseLoudnessMeter meter;
    meter.prepare (2, rate);

    for (int step = 0; step < 4; ++step)
    {
        meter.processChannel (0, samples.data(), 4800);
        // In the fourth round this is the moment that counts: channel 0 has its full 400 ms, but
        // the block is not closed until channel 1 has followed.
        EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<float>::infinity());
        meter.processChannel (1, samples.data(), 4800);
    }

    EXPECT_EQ (meter.getState()->getGatedBlockCount(), 1u);
    // The meter returns float, so the bin's centre is compared at float precision.
    EXPECT_FLOAT_EQ (meter.getIntegratedLoudness(), -23.05f);

    // A block without frames is accepted and does no harm just before the reset.
    meter.processChannel (0, samples.data(), 0);
    meter.reset();
    // Reset gives the state up and does not just empty it, so the meter has to be prepared again
    // before it can measure.
    EXPECT_EQ (meter.getState(), nullptr);
    EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<float>::infinity());

    // The state measures in whole hertz.
    meter.prepare (2, rate + 0.75);
    // 48000.75 becomes 48000: the fraction is cut off, where rounding would give 48001.
    EXPECT_EQ (meter.getState()->getSampleRate(), 48000u);
    EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<float>::infinity());
}

TEST (KeywiseLevelAnalyzer, RecordsAWindowEveryHop)
{
    KeywiseLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    // The window is 0.4 s and the hop 0.1 s, which at 44100 Hz are 17640 and 4410 frames.
    EXPECT_EQ (analyzer.getWindowFrames(), 17640);
    EXPECT_EQ (analyzer.getHopFrames(), 4410);

    // One second of steady noise: windows end at frames 17640, 22050, ..., 44100.
    feedAnalyzer (analyzer, noiseBuffer (2, 44100, 1), 1000);
    const auto result = analyzer.getResult();
    // (44100 - 17640) / 4410 + 1 = 7. The last window ends with the very last frame and still
    // counts.
    EXPECT_EQ (result.momentaryMeasurementCount, 7);
    EXPECT_TRUE (result.isValid());
    EXPECT_LE (result.lowerPercentileLevelDb, result.distributionLevelDb);
    EXPECT_LE (result.distributionLevelDb, result.upperPercentileLevelDb);
    // The distribution level is the middle between the two percentile levels, not a median of the
    // windows.
    EXPECT_DOUBLE_EQ (result.distributionLevelDb, (result.lowerPercentileLevelDb + result.upperPercentileLevelDb) * 0.5);
    EXPECT_TRUE (result.getSettings() == KeywiseLevelAnalysis::getDetectionSettings());
    EXPECT_TRUE (std::isfinite (result.integratedLufs));

    // The same signal in other block sizes gives the same result.
    KeywiseLevelAnalyzer other;
    ASSERT_TRUE (other.prepare (2, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    feedAnalyzer (other, noiseBuffer (2, 44100, 1), 8192);
    // Compares whole records, with no tolerance. A block of 8192 frames can finish two windows in
    // one call, while a block of 1000 frames ends one at most.
    EXPECT_TRUE (other.getResult() == result);
}

TEST (KeywiseLevelAnalyzer, PercentilesInterpolateBetweenOrderStatistics)
{
    struct Case
    {
        // Must be in ascending order; the function is given the levels as already sorted.
        std::vector<double> sorted;
        double fraction;
        double expected;
    };

    // The place in the list is fraction * (count - 1), with a straight line between neighbours.
    // For 0.5 of four levels that is 1.5, halfway between -30 and -25, so -27.5. Fractions outside
    // 0 to 1 take the nearest end, a single level answers for any fraction, and an empty list
    // gives minus infinity.
    const std::vector<Case> cases {
        { { -30.0, -20.0 }, 0.1, -29.0 },
        { { -30.0, -20.0 }, 0.95, -20.5 },
        { { -30.0, -20.0 }, 1.5, -20.0 },
        { { -30.0, -20.0 }, -0.5, -30.0 },
        { { -12.0 }, 0.1, -12.0 },
        { { -12.0 }, 0.95, -12.0 },
        { { -40.0, -30.0, -25.0, -10.0 }, 0.5, -27.5 },
        { {}, 0.5, minusInfinity },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (getLevelAtFraction (c.sorted, c.fraction), c.expected);
}

TEST (KeywiseLevelAnalyzer, SingleWindowGivesOneLevelForAllThree)
{
    KeywiseLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (1, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    // 22049 frames, one short of the end of a second window at 22050.
    feedAnalyzer (analyzer, noiseBuffer (1, 17640 + 4409, 3), 4096);
    const auto result = analyzer.getResult();
    // Stops the test if there is no window, since the next line reads the first level.
    ASSERT_EQ (result.momentaryMeasurementCount, 1);
    EXPECT_EQ (result.lowerPercentileLevelDb, analyzer.getMomentaryLevels()[0]);
    EXPECT_EQ (result.upperPercentileLevelDb, result.lowerPercentileLevelDb);
    EXPECT_EQ (result.distributionLevelDb, result.lowerPercentileLevelDb);
}

TEST (KeywiseLevelAnalyzer, GateKeepsLevelsAtOrAboveIt)
{
    const auto noise = noiseBuffer (2, 17640, 5);
    auto settings = KeywiseLevelAnalysis::getDetectionSettings();

    // Measures the same noise again with another gate. It changes the shared settings, so the gate
    // of the last call stays in them until it is set again below.
    const auto levelsWithGate = [&] (double gate) {
        settings.absoluteGateDb = gate;
        KeywiseLevelAnalyzer analyzer;
        analyzer.prepare (2, 44100.0, settings);
        analyzer.process (noise, noise.getNumSamples());
        return analyzer.getMomentaryLevels();
    };

    // A gate low enough to let the window through gives the level itself, which then serves as the
    // gate.
    const auto measured = levelsWithGate (-200.0);
    ASSERT_EQ (measured.size(), 1u);
    // Works because the same noise gives the same level to the last bit: a gate equal to the level
    // keeps it, and one 0.01 dB higher drops it.
    EXPECT_EQ (levelsWithGate (measured[0]).size(), 1u);
    EXPECT_EQ (levelsWithGate (measured[0] + 0.01).size(), 0u);

    // Silence records nothing, whatever the gate.
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    KeywiseLevelAnalyzer analyzer;
    // The lowest gates are still finite, and prepare refuses an infinite one. Silence has no
    // finite level, so it stays out even here.
    settings.absoluteGateDb = -1000.0;
    analyzer.prepare (2, 44100.0, settings);
    analyzer.process (silence, 44100);
    const auto result = analyzer.getResult();
    EXPECT_EQ (result.momentaryMeasurementCount, 0);
    EXPECT_FALSE (result.isValid());
    EXPECT_EQ (result.integratedLufs, minusInfinity);
}

TEST (KeywiseLevelAnalyzer, ContourChangesTheLevelsButNotTheIntegratedLoudness)
{
    const auto noise = noiseBuffer (2, 44100 * 3, 9);
    auto settings = KeywiseLevelAnalysis::getDetectionSettings();
    std::vector<KeywiseLevelAnalysis> results;

    for (int contour = 0; contour <= 4; ++contour)
    {
        settings.contour = contour;
        KeywiseLevelAnalyzer analyzer;
        ASSERT_TRUE (analyzer.prepare (2, 44100.0, settings));
        feedAnalyzer (analyzer, noise, 8192);
        results.push_back (analyzer.getResult());
        EXPECT_EQ (results.back().contour, contour);
    }

    for (int contour = 1; contour <= 4; ++contour)
    {
        // Exactly equal, because the integrated loudness is measured on the signal before the
        // chosen contour is applied.
        EXPECT_EQ (results[(size_t) contour].integratedLufs, results[0].integratedLufs);
        // Shows that the contour took effect; if the setting were ignored, the levels would be
        // equal too.
        EXPECT_GT (std::abs (results[(size_t) contour].distributionLevelDb - results[0].distributionLevelDb), 0.05);
    }

    // White noise is flat: its K-weighted momentary levels sit close to its integrated loudness.
    EXPECT_NEAR (results[0].distributionLevelDb, results[0].integratedLufs, 0.5);
}

TEST (KeywiseLevelAnalyzer, MeasuresIntegratedLoudnessOfTheUnweightedSignal)
{
    // Case 1 of EBU Tech 3341 through the analyzer, which weights its own levels with ECMA-418.
    KeywiseLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, 48000.0, KeywiseLevelAnalysis::getDetectionSettings()));
    const SteppedSine sine ({ { 20.0, std::pow (10.0, -23.0 / 20.0) } }, 48000.0);
    juce::AudioBuffer<float> block (2, 8192);

    for (int64_t start = 0; start < sine.totalFrames; start += 8192)
    {
        const int count = (int) std::min<int64_t> (8192, sine.totalFrames - start);

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, sine.sample (start + i));

        ASSERT_TRUE (analyzer.process (block, count));
    }

    // The analyzer must give the same value as the meter did for this case, although its own
    // momentary levels follow another curve.
    EXPECT_NEAR (analyzer.getResult().integratedLufs, -23.0, 0.1);
}

TEST (KeywiseLevelAnalyzer, PrepareRefusesUnusableInput)
{
    const auto detection = KeywiseLevelAnalysis::getDetectionSettings();

    struct Case
    {
        const char* name;
        int channels;
        double rate;
        // Changes one setting of an otherwise usable set, so that a refusal can be traced to it.
        // Lambdas without captures fit this plain function pointer.
        void (*change) (KeywiseLevelAnalysis::Settings&);
    };

    // The limits in numbers: 48700 s at 44100 Hz are 2147670000 frames, just over 2^31 =
    // 2147483648, and 1.0e-6 s are 0.044 frames, which round to none. A lower percentile of 0.96
    // passes the upper one at 0.95.
    const std::vector<Case> cases {
        { "no channels", 0, 44100.0, [] (KeywiseLevelAnalysis::Settings&) {} },
        { "rate 0", 2, 0.0, [] (KeywiseLevelAnalysis::Settings&) {} },
        { "rate NaN", 2, std::nan (""), [] (KeywiseLevelAnalysis::Settings&) {} },
        { "rate infinite", 2, std::numeric_limits<double>::infinity(), [] (KeywiseLevelAnalysis::Settings&) {} },
        { "window 0", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.windowSeconds = 0.0; } },
        { "hop negative", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.hopSeconds = -0.1; } },
        { "hop infinite", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.hopSeconds = std::numeric_limits<double>::infinity(); } },
        { "lower above upper", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.lowerPercentile = 0.96; } },
        { "lower negative", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.lowerPercentile = -0.01; } },
        { "upper above 1", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.upperPercentile = 1.01; } },
        { "gate infinite", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.absoluteGateDb = -std::numeric_limits<double>::infinity(); } },
        { "window beyond 2^31 frames", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.windowSeconds = 48700.0; } },
        { "hop beyond 2^31 frames", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.hopSeconds = 48700.0; } },
        { "window under half a frame", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.windowSeconds = 1.0e-6; } },
        { "contour 5", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.contour = 5; } },
        { "contour -1", 2, 44100.0, [] (KeywiseLevelAnalysis::Settings& s) { s.contour = -1; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = detection;
        c.change (settings);

        // A prepared analyzer with a measurement behind it: a refused prepare discards that too.
        KeywiseLevelAnalyzer analyzer;
        ASSERT_TRUE (analyzer.prepare (2, 44100.0, detection));
        const auto noise = noiseBuffer (2, 44100, 2);
        analyzer.process (noise, 44100);

        EXPECT_FALSE (analyzer.prepare (c.channels, c.rate, settings));
        EXPECT_FALSE (analyzer.isPrepared());
        // The buffer fits what the analyzer was prepared for before, so the refusal here comes
        // from the failed prepare.
        EXPECT_FALSE (analyzer.process (noise, 44100));

        const auto result = analyzer.getResult();
        // The result carries the refused settings, not the earlier ones. Comparing them works
        // because no case puts a NaN into the settings; a NaN would be unequal to itself.
        EXPECT_TRUE (result.getSettings() == settings);
        EXPECT_EQ (result.distributionLevelDb, minusInfinity);
        EXPECT_EQ (result.lowerPercentileLevelDb, minusInfinity);
        EXPECT_EQ (result.upperPercentileLevelDb, minusInfinity);
        EXPECT_EQ (result.integratedLufs, minusInfinity);
        EXPECT_EQ (result.momentaryMeasurementCount, 0);
    }
}

TEST (KeywiseLevelAnalyzer, UnpreparedOrShortBlocksChangeNothing)
{
    const auto noise = noiseBuffer (2, 20000, 4);

    KeywiseLevelAnalyzer analyzer;
    EXPECT_FALSE (analyzer.isPrepared());
    EXPECT_FALSE (analyzer.process (noise, 20000));
    const auto unprepared = analyzer.getResult();
    // Before any prepare the analyzer already has the detection settings, so its empty result
    // names a usable setup.
    EXPECT_TRUE (unprepared.getSettings() == KeywiseLevelAnalysis::getDetectionSettings());
    EXPECT_EQ (unprepared.momentaryMeasurementCount, 0);
    EXPECT_EQ (unprepared.integratedLufs, minusInfinity);
    EXPECT_FALSE (unprepared.isValid());

    ASSERT_TRUE (analyzer.prepare (3, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    EXPECT_FALSE (analyzer.process (noise, 20000)); // two channels for three
    ASSERT_TRUE (analyzer.prepare (2, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    // One frame more than the buffer holds; it has to be refused before a sample is read.
    EXPECT_FALSE (analyzer.process (noise, 20001));
    EXPECT_FALSE (analyzer.process (noise, 0));
    EXPECT_EQ (analyzer.getResult().momentaryMeasurementCount, 0);

    EXPECT_TRUE (analyzer.process (noise, 20000));
    // 20000 frames hold one window of 17640 and end before the next at 22050. Frames taken from
    // the refused calls would have given more.
    EXPECT_EQ (analyzer.getResult().momentaryMeasurementCount, 1);

    // Preparing again starts over.
    ASSERT_TRUE (analyzer.prepare (2, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    EXPECT_EQ (analyzer.getResult().momentaryMeasurementCount, 0);
    EXPECT_EQ (analyzer.getResult().integratedLufs, minusInfinity);
}

TEST (KeywiseLevelAnalyzer, StereoReadsBitForBitAsBesideASilentThirdChannel)
{
    // Two channels take their own loop (filter, meter, energies and window together); with a silent
    // centre beside them the same channels take the loops for any count, whose sums the silence
    // leaves as they are. Blocks shorter and longer than a hop, under every contour.
    const auto stereo = noiseBuffer (2, 44100 * 3 + 77, 9);
    juce::AudioBuffer<float> withCentre (3, stereo.getNumSamples());
    withCentre.clear();

    // Fills the first two channels; the third stays cleared.
    for (int c = 0; c < 2; ++c)
        withCentre.copyFrom (c, 0, stereo, c, 0, stereo.getNumSamples());

    for (int contour = 0; contour <= 4; ++contour)
        for (const int blockSize : { 100, 4410, 8192 })
        {
            SCOPED_TRACE ("contour " + std::to_string (contour) + ", blocks of " + std::to_string (blockSize));
            auto settings = KeywiseLevelAnalysis::getDetectionSettings();
            settings.contour = contour;
            KeywiseLevelAnalyzer two, three;
            ASSERT_TRUE (two.prepare (2, 44100.0, settings));
            ASSERT_TRUE (three.prepare (3, 44100.0, settings));
            feedAnalyzer (two, stereo, blockSize);
            feedAnalyzer (three, withCentre, blockSize);

            // Must hold before the next check, which reads this many levels from both arrays.
            ASSERT_EQ (two.getMomentaryLevels().size(), three.getMomentaryLevels().size());
            // Compares the bytes, which is stricter than comparing the numbers: even 0.0 and -0.0
            // would differ.
            EXPECT_EQ (std::memcmp (two.getMomentaryLevels().data(), three.getMomentaryLevels().data(),
                                    sizeof (double) * two.getMomentaryLevels().size()),
                       0);
            EXPECT_EQ (two.getResult().integratedLufs, three.getResult().integratedLufs);
            // Two readings of minus infinity would be equal as well, so this makes sure that
            // something was measured.
            EXPECT_TRUE (std::isfinite (two.getResult().integratedLufs));
        }
}

TEST (KeywiseLevelAnalyzer, MomentaryLevelsWithoutAMeter)
{
    struct Case
    {
        int channels;
        double rate;
    };

    // More than 64 channels or a rate the meter refuses: levels as usual, no integrated loudness.
    for (const auto& c : { Case { 65, 8000.0 }, Case { 1, 10.0 }, Case { 2, 10.0 } })
    {
        SCOPED_TRACE (c.channels);
        KeywiseLevelAnalyzer analyzer;
        ASSERT_TRUE (analyzer.prepare (c.channels, c.rate, KeywiseLevelAnalysis::getDetectionSettings()));
        // Two seconds give 17 windows in each case. At 10 Hz a window is 4 frames and a hop 1, so
        // 20 frames give (20 - 4) / 1 + 1; at 8000 Hz it is (16000 - 3200) / 800 + 1.
        const int frames = (int) (c.rate * 2.0);
        feedAnalyzer (analyzer, noiseBuffer (c.channels, frames, 6), 1024);
        const auto result = analyzer.getResult();
        EXPECT_GT (result.momentaryMeasurementCount, 0);
        // A record without integrated loudness is still valid, since validity looks at the
        // momentary levels and the settings.
        EXPECT_TRUE (result.isValid());
        EXPECT_EQ (result.integratedLufs, minusInfinity);
    }
}

TEST (KeywiseLevelAnalysis, DocumentHasItsMembersInOrder)
{
    const auto text = PluginJson::toString (makeValidRecord().toJson(), true);
    // The text is compared as a whole, which fixes the order of the members, their names and the
    // number format together; stored documents depend on these.
    EXPECT_EQ (text, "{\"algorithm\": \"velqo-weighted-level-analysis\", \"version\": 1, \"contour\": \"ecma-418\", "
                     "\"windowSeconds\": 0.4, \"hopSeconds\": 0.1, \"lowerPercentile\": 0.1, \"upperPercentile\": 0.95, "
                     "\"absoluteGateDb\": -70.0, \"distributionLevelDb\": -21.875, \"lowerPercentileLevelDb\": -31.25, "
                     "\"upperPercentileLevelDb\": -12.5, \"integratedLufs\": -14.5, \"momentaryMeasurementCount\": 1234}");

    auto record = makeValidRecord();
    // The position in this list is the contour's number. The two empty names stand for the numbers
    // just outside the range.
    const char* const names[] { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting", "", "" };

    for (int contour = 0; contour < 7; ++contour)
    {
        // The seven rounds use the contours 0 to 5 and then -1.
        record.contour = contour == 6 ? -1 : contour;
        EXPECT_EQ (record.toJson()["contour"].toString(), names[contour]);
    }
}

TEST (KeywiseLevelAnalysis, WrittenDocumentReadsBackEqual)
{
    KeywiseLevelAnalyzer analyzer;
    ASSERT_TRUE (analyzer.prepare (2, 44100.0, KeywiseLevelAnalysis::getDetectionSettings()));
    feedAnalyzer (analyzer, noiseBuffer (2, 44100 * 3, 11, 0.03f), 8192);
    const auto measured = analyzer.getResult();
    ASSERT_TRUE (measured.isValid());

    // The writer keeps at most 15 decimals, so a measured level comes back to within its last digit,
    // and the document read back writes the same text again.
    for (const bool oneLine : { true, false })
    {
        SCOPED_TRACE (oneLine ? "one line" : "multi-line");
        const auto text = PluginJson::toString (measured.toJson(), oneLine);
        KeywiseLevelAnalysis read;
        // Filled beforehand, so that the check for an empty text shows that a successful read
        // clears it.
        juce::String error = "untouched";
        ASSERT_TRUE (KeywiseLevelAnalysis::fromJson (parse (text), read, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        // The text is the firm ground here: a level may change in its last digit on the first
        // trip, but a second trip must change nothing.
        EXPECT_EQ (PluginJson::toString (read.toJson(), oneLine), text);
        EXPECT_TRUE (read.getSettings() == measured.getSettings());
        EXPECT_EQ (read.momentaryMeasurementCount, measured.momentaryMeasurementCount);

        // The allowed difference grows with the level: for one of -20 dB it is 2e-14.
        for (const auto& [r, m] : { std::pair { read.distributionLevelDb, measured.distributionLevelDb },
                                    std::pair { read.lowerPercentileLevelDb, measured.lowerPercentileLevelDb },
                                    std::pair { read.upperPercentileLevelDb, measured.upperPercentileLevelDb },
                                    std::pair { read.integratedLufs, measured.integratedLufs } })
            EXPECT_NEAR (r, m, 1e-15 * std::abs (m));
    }

    // Values that the writer carries in full come back exactly.
    KeywiseLevelAnalysis exact;
    juce::String error;
    ASSERT_TRUE (KeywiseLevelAnalysis::fromJson (parse (PluginJson::toString (makeValidRecord().toJson())), exact, error));
    EXPECT_TRUE (exact == makeValidRecord());

    // Without "integratedLufs" the record is valid with minus infinity, and writing omits it again.
    auto json = makeValidRecord().toJson();
    // The variant shares its object, so the member is taken out of this document itself. Each call
    // of toJson builds a new one, and the other documents keep theirs.
    json.getDynamicObject()->removeProperty ("integratedLufs");
    KeywiseLevelAnalysis read;
    ASSERT_TRUE (KeywiseLevelAnalysis::fromJson (parse (PluginJson::toString (json)), read, error));
    EXPECT_TRUE (read.isValid());
    EXPECT_EQ (read.integratedLufs, minusInfinity);
    // JSON has no number for minus infinity, so a missing member is how "not measured" is stored.
    EXPECT_FALSE (read.toJson().hasProperty ("integratedLufs"));
}

TEST (KeywiseLevelAnalysis, ReadingFailsWithItsSentenceAndKeepsTheTarget)
{
    struct Case
    {
        const char* name;
        // Changes one member of a document that would otherwise be read without error.
        void (*change) (juce::DynamicObject&);
        const char* error;
    };

    // The sentence tells which kind of check failed: a wrong or missing algorithm or version, a
    // contour that is not a known name, another missing member, or a value out of range. Names
    // must match exactly, so capitals or a trailing space are refused. "integratedLufs" may be
    // missing, but if it is there it has to be a number, and null is not one.
    const std::vector<Case> cases {
        { "wrong contour case", [] (juce::DynamicObject& o) { o.setProperty ("contour", "ECMA-418"); }, "Unsupported loudness contour" },
        { "contour as number", [] (juce::DynamicObject& o) { o.setProperty ("contour", 1); }, "Unsupported loudness contour" },
        { "version 2", [] (juce::DynamicObject& o) { o.setProperty ("version", 2); }, "Unsupported loudness distribution analysis" },
        { "no version", [] (juce::DynamicObject& o) { o.removeProperty ("version"); }, "Unsupported loudness distribution analysis" },
        { "no algorithm", [] (juce::DynamicObject& o) { o.removeProperty ("algorithm"); }, "Unsupported loudness distribution analysis" },
        { "other algorithm", [] (juce::DynamicObject& o) { o.setProperty ("algorithm", "velqo-weighted-level-analysis "); }, "Unsupported loudness distribution analysis" },
        { "no hopSeconds", [] (juce::DynamicObject& o) { o.removeProperty ("hopSeconds"); }, "Incomplete loudness distribution analysis" },
        { "no count", [] (juce::DynamicObject& o) { o.removeProperty ("momentaryMeasurementCount"); }, "Incomplete loudness distribution analysis" },
        { "no contour", [] (juce::DynamicObject& o) { o.removeProperty ("contour"); }, "Incomplete loudness distribution analysis" },
        { "count 0", [] (juce::DynamicObject& o) { o.setProperty ("momentaryMeasurementCount", 0); }, "Invalid loudness distribution analysis" },
        { "count beyond 32 bits", [] (juce::DynamicObject& o) { o.setProperty ("momentaryMeasurementCount", (juce::int64) 1 << 33); }, "Invalid loudness distribution analysis" },
        { "levels out of order", [] (juce::DynamicObject& o) { o.setProperty ("distributionLevelDb", -40.0); }, "Invalid loudness distribution analysis" },
        { "level null", [] (juce::DynamicObject& o) { o.setProperty ("upperPercentileLevelDb", juce::var()); }, "Invalid loudness distribution analysis" },
        { "integratedLufs null", [] (juce::DynamicObject& o) { o.setProperty ("integratedLufs", juce::var()); }, "Invalid loudness distribution analysis" },
        { "integratedLufs text", [] (juce::DynamicObject& o) { o.setProperty ("integratedLufs", "-14"); }, "Invalid loudness distribution analysis" },
        { "hop 0", [] (juce::DynamicObject& o) { o.setProperty ("hopSeconds", 0.0); }, "Invalid loudness distribution analysis" },
        { "upper percentile above 1", [] (juce::DynamicObject& o) { o.setProperty ("upperPercentile", 1.5); }, "Invalid loudness distribution analysis" },
    };

    const auto previous = makeValidRecord();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto json = makeValidRecord().toJson();
        c.change (*json.getDynamicObject());
        auto target = previous;
        // Makes the target differ from the document, which says 1234, so even a partly written
        // target would be noticed.
        target.momentaryMeasurementCount = 77;
        const auto before = target;
        juce::String error;
        // The changed document goes through text and the parser, so its values have the types that
        // a stored file would give.
        EXPECT_FALSE (KeywiseLevelAnalysis::fromJson (parse (PluginJson::toString (json)), target, error));
        EXPECT_EQ (error, c.error);
        EXPECT_TRUE (target == before);
    }

    KeywiseLevelAnalysis target;
    juce::String error;

    // No value at all, a bare text and an array give the same sentence as a foreign document, and
    // none of them may be treated as an object.
    for (const auto& notAnObject : { juce::var(), juce::var ("velqo-weighted-level-analysis"), parse ("[1, 2]") })
    {
        EXPECT_FALSE (KeywiseLevelAnalysis::fromJson (notAnObject, target, error));
        EXPECT_EQ (error, "Unsupported loudness distribution analysis");
    }
}

TEST (KeywiseLevelAnalysis, ValidityNeedsUsableSettingsAndOrderedLevels)
{
    struct Case
    {
        const char* name;
        void (*change) (KeywiseLevelAnalysis&);
        bool valid;
    };

    // The integrated loudness has no say in validity, not even as NaN. The three levels must be
    // finite and in order: with -31.25 below and -12.5 above, a distribution level of -32 or -12
    // is out. Equal percentiles are allowed, and the contour ends at 4.
    const std::vector<Case> cases {
        { "as measured", [] (KeywiseLevelAnalysis&) {}, true },
        { "integrated not measured", [] (KeywiseLevelAnalysis& r) { r.integratedLufs = minusInfinity; }, true },
        { "integrated NaN", [] (KeywiseLevelAnalysis& r) { r.integratedLufs = std::nan (""); }, true },
        { "contour 4", [] (KeywiseLevelAnalysis& r) { r.contour = 4; }, true },
        { "contour 5", [] (KeywiseLevelAnalysis& r) { r.contour = 5; }, false },
        { "contour -1", [] (KeywiseLevelAnalysis& r) { r.contour = -1; }, false },
        { "window 0", [] (KeywiseLevelAnalysis& r) { r.windowSeconds = 0.0; }, false },
        { "hop NaN", [] (KeywiseLevelAnalysis& r) { r.hopSeconds = std::nan (""); }, false },
        { "lower -0.1", [] (KeywiseLevelAnalysis& r) { r.lowerPercentile = -0.1; }, false },
        { "percentiles equal", [] (KeywiseLevelAnalysis& r) { r.lowerPercentile = r.upperPercentile = 0.5; }, true },
        { "upper below lower", [] (KeywiseLevelAnalysis& r) { r.upperPercentile = 0.05; }, false },
        { "gate infinite", [] (KeywiseLevelAnalysis& r) { r.absoluteGateDb = minusInfinity; }, false },
        { "distribution below lower", [] (KeywiseLevelAnalysis& r) { r.distributionLevelDb = -32.0; }, false },
        { "distribution above upper", [] (KeywiseLevelAnalysis& r) { r.distributionLevelDb = -12.0; }, false },
        { "lower infinite", [] (KeywiseLevelAnalysis& r) { r.lowerPercentileLevelDb = minusInfinity; }, false },
        { "count 0", [] (KeywiseLevelAnalysis& r) { r.momentaryMeasurementCount = 0; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new record for each case, so that the changes do not add up.
        auto record = makeValidRecord();
        c.change (record);
        EXPECT_EQ (record.isValid(), c.valid);
    }

    // A record that was just made holds no measurement and must not pass for one.
    EXPECT_FALSE (KeywiseLevelAnalysis().isValid());
}
