// The chord preview voices: their pitches found in an offline render's spectrum, the level range and
// the release time.

#include "KeywiseChordPreview.h"
#include "PluginFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Used for the voices, for turning spectrum bins into hertz and for turning seconds into samples.
// The literal sample counts below are written for it too: 9600 samples are 0.2 s.
constexpr double rate = 48000.0;

// Classes count semitones up from A, so 0 is A, 3 is C and 11 is G sharp. Each value must lie in 0
// to 11, because it is used as an index unchecked.
std::array<bool, 12> pitchClasses (std::initializer_list<int> classes)
{
    std::array<bool, 12> flags {};

    for (const auto c : classes)
        flags[(size_t) c] = true;

    return flags;
}

// Prepared at 48 kHz, sounding the chord; the voices belong to the caller, as to a processor.
void sound (KeywiseChordPreview& preview, std::initializer_list<int> classes, int root, float levelDb = 0.0f)
{
    preview.setSampleRate (rate);
    preview.reset();
    preview.setChord (pitchClasses (classes), root);
    setChordLevelDecibels (preview, levelDb);
    preview.setGate (true);
}

// Each call carries on from where the voices stood after the previous one, so a test can render a
// stretch and drop it to get past the attack.
juce::AudioBuffer<float> render (KeywiseChordPreview& preview, int samples, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // A new AudioBuffer holds undefined samples. Cleared, it shows nothing but what the preview
    // puts there, whether that adds or overwrites.
    buffer.clear();
    preview.render (buffer);
    return buffer;
}

// The frequencies of the strongest spectral peaks of a Hann-windowed render, most prominent
// first, placed between bins by a parabola through the log magnitudes.
std::vector<double> strongestPeaks (const juce::AudioBuffer<float>& buffer, int count)
{
    const int size = buffer.getNumSamples();
    PluginFFT fft;
    EXPECT_TRUE (fft.prepare (size));
    auto* input = fft.getInputBuffer();

    for (int i = 0; i < size; ++i)
        input[i] = buffer.getSample (0, i) * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));

    fft.performForwardTransform (input, fft.getOutputBuffer());
    const auto* bins = fft.getOutputBuffer();
    std::vector<double> level ((size_t) size / 2);

    // The transform's output holds real and imaginary parts in turn. The small addend keeps the
    // logarithm of a silent bin finite. Bin 0 is left out, so the peak search starts at 2, where
    // its left neighbour is a computed level.
    for (int k = 1; k < size / 2; ++k)
        level[(size_t) k] = std::log (std::hypot (bins[2 * k], bins[2 * k + 1]) + 1.0e-12);

    std::vector<std::pair<double, double>> peaks;

    for (int k = 2; k + 1 < size / 2; ++k)
    {
        const auto a = level[(size_t) k - 1], b = level[(size_t) k], c = level[(size_t) k + 1];

        // The uneven comparison gives two equal top bins one peak, not two, and keeps the divisor
        // below zero. With levels 1, 3, 2 the offset is 0.5 * (1 - 2) / (1 - 6 + 2) = 0.17 bins
        // towards the higher neighbour.
        if (b > a && b >= c)
            peaks.emplace_back (b, (k + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / size);
    }

    std::sort (peaks.begin(), peaks.end(), std::greater<>());
    std::vector<double> frequencies;

    for (int i = 0; i < count && i < (int) peaks.size(); ++i)
        frequencies.push_back (peaks[(size_t) i].second);

    // Strength has decided which peaks stay; from here the order is by pitch, so callers can
    // compare index by index.
    std::sort (frequencies.begin(), frequencies.end());
    return frequencies;
}
}

TEST (ChordPreviewTest, VoicesSoundAroundTheRoot)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> classes;
        int root;
        // In ascending order, as strongestPeaks returns them.
        std::vector<double> expected;
    };
    const Case cases[] = {
        { "A major on A", { 0, 4, 7 }, 0, { 440.0, 554.37, 659.26 } },
        { "C major on C", { 3, 7, 10 }, 3, { 261.63, 329.63, 392.00 } },
        { "root 14 is clamped to G sharp", { 11 }, 14, { 415.30 } },
    };

    for (const auto& c : cases)
    {
        KeywiseChordPreview preview;
        sound (preview, c.classes, c.root);
        render (preview, 9600); // past the attack
        const auto peaks = strongestPeaks (render (preview, 65536), (int) c.expected.size());
        ASSERT_EQ (peaks.size(), c.expected.size()) << c.name;

        for (size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR (peaks[i], c.expected[i], 0.05) << c.name;
    }
}

TEST (ChordPreviewTest, WithoutARootNothingSounds)
{
    KeywiseChordPreview preview;
    sound (preview, { 0, 4, 7 }, -1);
    EXPECT_EQ (render (preview, 4800).getMagnitude (0, 4800), 0.0f);
    // Bits 0, 4 and 7 make 0x01 + 0x10 + 0x80 = 0x91.
    EXPECT_EQ (preview.getVoiceMask(), 0x91u) << "flags kept, root code 0";
}

TEST (ChordPreviewTest, LevelIsClampedToTheVoicesRange)
{
    struct Case
    {
        float requested;
        float stored;
    };
    // -70 dB is raised to -36 dB, a gain of about 0.016, and 3 dB is lowered to 0 dB. NaN becomes
    // silence, not the bottom of the range.
    const Case cases[] = {
        { -70.0f, std::pow (10.0f, -36.0f / 20.0f) },
        { -36.0f, std::pow (10.0f, -36.0f / 20.0f) },
        { -12.0f, std::pow (10.0f, -0.6f) },
        { 3.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
    {
        KeywiseChordPreview preview;
        EXPECT_FLOAT_EQ (setChordLevelDecibels (preview, c.requested), c.stored) << c.requested;
        EXPECT_FLOAT_EQ (preview.getLevelGain(), c.stored) << c.requested;
    }

    // What sounds follows the stored level: -70 dB renders exactly as -36 dB.
    KeywiseChordPreview quietest;
    sound (quietest, { 0, 4, 7 }, 0, -36.0f);
    KeywiseChordPreview belowRange;
    sound (belowRange, { 0, 4, 7 }, 0, -70.0f);
    const auto a = render (quietest, 4800, 2);
    const auto b = render (belowRange, 4800, 2);

    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));

    KeywiseChordPreview full;
    sound (full, { 0, 4, 7 }, 0, 3.0f);
    render (full, 9600);
    const auto peak = render (full, 48000).getMagnitude (0, 48000);
    // One voice reaches at most 0.58, so a peak above 0.9 needs several voices adding up.
    EXPECT_GT (peak, 0.9f);
    EXPECT_LE (peak, 3.0f / std::sqrt (3.0f)) << "each of three voices contributes at most 1/sqrt(3) of full scale";
}

TEST (ChordPreviewTest, EnvelopeFollowsItsTimeConstants)
{
    // The amplitude of one held voice, measured as its peak over one period of A4.
    const int period = (int) std::ceil (rate / 440.0);
    const auto amplitudeAt = [&] (const juce::AudioBuffer<float>& buffer, double seconds) {
        return buffer.getMagnitude (0, (int) (seconds * rate) - period / 2, period);
    };

    KeywiseChordPreview preview;
    sound (preview, { 0 }, 0);
    const auto attack = render (preview, 48000);
    // After 0.9 s the 12 ms attack has long settled. Dividing by this value cancels the voice's
    // own level.
    const auto held = amplitudeAt (attack, 0.9);
    // 1 - e^(-t / 12 ms) at t = 12 and 36 ms.
    EXPECT_NEAR (amplitudeAt (attack, 0.012) / held, 1.0 - std::exp (-1.0), 0.05);
    EXPECT_NEAR (amplitudeAt (attack, 0.036) / held, 1.0 - std::exp (-3.0), 0.05);

    preview.setGate (false);
    const auto released = render (preview, 48000);
    const auto early = amplitudeAt (released, 0.04), late = amplitudeAt (released, 0.2);
    // For a decay e^(-t / T), the log of the ratio is the elapsed time over T. With T = 80 ms the
    // amplitudes differ by e^2, so 0.16 / 2 gives 0.08 s.
    const auto timeConstant = (0.2 - 0.04) / std::log (early / late);
    EXPECT_NEAR (timeConstant, 0.080, 0.080 * 0.05);

    // This begins one second after the gate closed, where the decay alone would still leave about
    // e^-12.5 of the level. Exact zero therefore shows that the voice has ended.
    const auto tail = render (preview, 4800);
    EXPECT_EQ (tail.getMagnitude (0, 4800), 0.0f) << "a released voice stops once inaudible";
}
