/*
 * Checks the weighting filters in two ways: their response against published coefficients, contour
 * curves and fixed gains, and their sample processing against reference loops written out here.
 * For the bit-for-bit tests, one seeded signal is cut into consecutive blocks and sent through the
 * plain loop and through the channel, pair and interleaved calls, and the outputs are compared as
 * raw bits. Filter state has to carry over from block to block, so blocks run in order and each
 * way of calling has its own filter object. The remaining tests cover refused arguments, clamped
 * frequencies, complex division and the choice of the nearest design rate.
 */
#include "KeywiseBiquadCascade.h"
#include "KeywiseWeightingCoefficients.h"
#include "KeywiseWeightingContour.h"
#include "KeywiseWeightingFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// Ascending order, in step with the indices that the tests expect: 22050 is index 0, 48000 is
// index 3 and 192000 is index 7.
const double designRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// The magnitude is an amplitude ratio, hence the factor 20. A magnitude of 1 gives 0 dB and a
// magnitude of 0 gives minus infinity.
double cascadeDb (const KeywiseBiquadCascade& cascade, double f)
{
    return 20.0 * std::log10 (getBiquadCascadeMagnitude (cascade, f));
}

// Evaluates the transfer function on the unit circle from the filter's own coefficients, without
// running a sample through it. The filter must already be designed, because the sample rate is a
// divisor.
double kWeightingDb (const KeywiseKWeightingFilter& filter, double f)
{
    // One sample of delay at frequency f, in radians. At half the sample rate the angle is -pi and
    // z1 is -1.
    const auto z1 = std::polar (1.0, -2.0 * M_PI * f / filter.getSampleRate());
    std::complex<double> num (0.0), den (0.0), zk (1.0);

    // The multiplication comes after the body, so term k uses z1 to the power k, starting from 1
    // for the undelayed coefficient.
    for (int k = 0; k < 5; ++k, zk *= z1)
    {
        num += filter.getNumerator()[(size_t) k] * zk;
        den += filter.getDenominator()[(size_t) k] * zk;
    }

    return 20.0 * std::log10 (std::abs (num / den));
}

// Steps by a constant ratio and includes both ends. From 20 to 20000 with 60 values, the 59 steps
// each multiply by 1000^(1/59), about 1.124. The count must be at least 2, since with one value
// the exponent would be 0 / 0.
std::vector<double> logSpaced (double lo, double hi, int count)
{
    std::vector<double> values;

    // The 1.0 makes the division floating point; with integers the exponent would stay 0 until the
    // last value.
    for (int i = 0; i < count; ++i)
        values.push_back (lo * std::pow (hi / lo, i / (count - 1.0)));

    return values;
}

// Output RMS over input RMS of a steady sine after the filter has settled, in dB.
double measuredGainDb (KeywiseWeightingFilter& filter, double f)
{
    const double rate = filter.getSampleRate();
    // One second to settle and half a second to measure: 48000 and 24000 samples at 48 kHz. The
    // half second holds a whole number of cycles for a frequency that is an even number of hertz,
    // as those in the calling test are, so no partial cycle biases the sums.
    const int settle = (int) rate, length = (int) rate / 2;
    std::vector<float> input ((size_t) (settle + length));
    std::vector<double> output (input.size());

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.5 * std::sin (2.0 * M_PI * f * (double) i / rate));

    // Sent as one block on channel 0 from the filter's current state, so the caller should hand
    // over a freshly prepared filter.
    filter.processChannel (0, input.data(), output.data(), (int) input.size(), 1.0);
    double in = 0.0, out = 0.0;

    for (size_t i = (size_t) settle; i < input.size(); ++i)
    {
        in += (double) input[i] * input[i];
        out += output[i] * output[i];
    }

    // The sums are of squares, hence 10 rather than 20, and both cover the same samples, so the
    // length cancels out of the ratio.
    return 10.0 * std::log10 (out / in);
}

// The filters' recursions written out plainly, one sample and one section at a time, as the
// quick paths must reproduce them bit for bit.
void plainCascade (const std::vector<KeywiseBiquadCascade::Section>& sections, std::vector<double>& state,
                   const float* input, size_t stride, double* output, int count, double scale)
{
    for (int i = 0; i < count; ++i)
    {
        // Scaling comes before the first section, so the state is in scaled units and keeps its
        // meaning when the scale changes between blocks.
        double x = (double) input[(size_t) i * stride] / scale;

        for (size_t k = 0; k < sections.size(); ++k)
        {
            const auto& s = sections[k];
            // The state holds two delayed values per section, at 2k and 2k + 1. The caller owns it
            // and passes it back for the next block, so it needs twice as many entries as there
            // are sections.
            double& w1 = state[2 * k];
            double& w2 = state[2 * k + 1];
            // The order of the subtractions is part of the reference. Subtracting the sum of both
            // products instead would round differently and could change the last bits.
            const double w = x - s.a1 * w1 - s.a2 * w2;
            // The section's output replaces x and so becomes the input of the next section.
            x = s.b0 * w + s.b1 * w1 + s.b2 * w2;
            // w2 has to take the old w1 before w1 is overwritten, or both delays would hold the
            // same value.
            w2 = w1;
            w1 = w;
        }

        output[(size_t) i * stride] = x;
    }
}

// One fourth-order direct form II recursion: s[0] is the value being computed, s[1] to s[4] are
// the four before it. As above, the caller keeps the state between blocks.
void plainKWeighting (const KeywiseKWeightingFilter& filter, std::array<double, 5>& s,
                      const float* input, size_t stride, double* output, int count, double scale)
{
    const auto& b = filter.getNumerator();
    const auto& a = filter.getDenominator();

    for (int i = 0; i < count; ++i)
    {
        s[0] = (double) input[(size_t) i * stride] / scale - a[1] * s[1] - a[2] * s[2] - a[3] * s[3] - a[4] * s[4];
        output[(size_t) i * stride] = b[0] * s[0] + b[1] * s[1] + b[2] * s[2] + b[3] * s[3] + b[4] * s[4];
        // Shifts from the oldest value to the newest. In the other direction s[0] would be copied
        // into all the delays.
        s[4] = s[3];
        s[3] = s[2];
        s[2] = s[1];
        s[1] = s[0];
    }
}

// Noise with clicks, a stretch of signed zeros and a loud burst, for every channel.
std::vector<float> testSignal (int channels, int frames, unsigned seed)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> signal ((size_t) channels * (size_t) frames);

    for (size_t i = 0; i < signal.size(); ++i)
    {
        // Samples are interleaved, so the special stretches below depend on the frame and hit all
        // channels together, while the noise differs from channel to channel.
        const size_t frame = i / (size_t) channels;
        signal[i] = noise (random);

        // Clicks fall on frames 0, 997, 1994 and so on. The neighbouring multiples 2991, 3988,
        // 8973 and 9970 miss both stretches below, so the order of the branches does not cut into
        // them. The zeros alternate in sign because the comparison of results tells -0.0 from 0.0.
        if (frame % 997 == 0)
            signal[i] = 1.0f;
        else if (frame >= 3000 && frame < 3400)
            signal[i] = frame % 2 == 0 ? -0.0f : 0.0f;
        else if (frame >= 9000 && frame < 9100)
            signal[i] *= 3.0e4f;
    }

    return signal;
}

// Blocks of sizes on both sides of where the quick paths begin and of their chunks, with a
// scale that changes now and then.
struct Block
{
    // Both are in frames. Offsets into interleaved data must be multiplied by the channel count.
    int start, count;
    double scale;
};

std::vector<Block> testBlocks()
{
    // The counts add up to 17772 frames, enough to reach past the zeros at frame 3000 and the
    // burst at frame 9000 of the test signal. A shorter list would silently drop those parts.
    const int counts[] { 1, 5, 127, 128, 129, 7, 1000, 1023, 1024, 1025, 2, 3000, 8192, 2049, 60 };
    std::vector<Block> blocks;
    int start = 0, k = 0;

    for (const int count : counts)
    {
        // The third, sixth, ninth, twelfth and fifteenth blocks are divided by 32768. That
        // includes the 1024-frame block starting at frame 2420, which contains the whole stretch
        // of zeros.
        blocks.push_back ({ start, count, k % 3 == 2 ? 32768.0 : 1.0 });
        start += count;
        ++k;
    }

    return blocks;
}

// Relies on the blocks being in order without gaps, and on there being at least one, since back()
// on an empty vector is undefined.
int totalFrames (const std::vector<Block>& blocks) { return blocks.back().start + blocks.back().count; }

// The index of the first value whose bits differ, or -1.
long firstDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares bytes because == would accept -0.0 for 0.0 and would reject a NaN identical to the
    // expected one. The loop runs over the length of a, so b must not be shorter; a longer b is
    // reported below as a difference at a.size().
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (double)) != 0)
            return (long) i;

    return a.size() == b.size() ? -1 : (long) a.size();
}

// Stable sections with poles and zeros scattered inside the unit circle.
std::vector<KeywiseBiquadCascade::Section> randomSections (int count, unsigned seed)
{
    std::mt19937 random (seed);
    // Radii stay below 0.999, which keeps the poles inside the unit circle and the recursion
    // stable.
    std::uniform_real_distribution<double> radius (0.3, 0.999), angle (0.0, M_PI), gain (0.3, 1.2);
    std::vector<KeywiseBiquadCascade::Section> sections;

    for (int k = 0; k < count; ++k)
    {
        // A pair of conjugate points at radius r and angle t gives the polynomial 1 - 2 r cos t
        // z^-1 + r^2 z^-2. With r = 0.5 and t = pi / 2 that is 1 + 0.25 z^-2. The gain multiplies
        // only the numerator, and the values are stored in the order b0, b1, b2, a1, a2.
        const double rp = radius (random), tp = angle (random), rz = radius (random), tz = angle (random), g = gain (random);
        sections.push_back ({ g, -2.0 * g * rz * std::cos (tz), g * rz * rz, -2.0 * rp * std::cos (tp), rp * rp });
    }

    return sections;
}

// Runs a cascade of the given sections through processChannel, processChannelPair and
// processInterleaved over the test blocks and expects each to equal the plain loop.
void expectCascadeMatchesPlainLoop (const std::vector<KeywiseBiquadCascade::Section>& sections, int channels, const std::string& what)
{
    const auto blocks = testBlocks();
    const int frames = totalFrames (blocks);
    // The seed depends on both counts, so different cases get different noise: 5 sections on 2
    // channels use 5 * 31 + 2 = 157.
    const auto signal = testSignal (channels, frames, (unsigned) sections.size() * 31u + (unsigned) channels);
    const size_t stride = (size_t) channels;

    std::vector<double> expected (signal.size());

    for (int c = 0; c < channels; ++c)
    {
        // Starts at zero for each channel and lives through all the blocks, so a quick path that
        // loses or mixes up state at a block boundary differs from the reference.
        std::vector<double> state (sections.size() * 2, 0.0);

        for (const auto& b : blocks)
        {
            // The first sample of this channel in the block. For channel 1 of 2 and a block
            // starting at frame 6 it is 6 * 2 + 1 = 13; the plain loop then steps by the stride.
            const size_t at = (size_t) b.start * stride + (size_t) c;
            plainCascade (sections, state, signal.data() + at, stride, expected.data() + at, b.count, b.scale);
        }
    }

    // Each channel on its own, in blocks of consecutive frames.
    std::vector<std::vector<float>> planarIn ((size_t) channels, std::vector<float> ((size_t) frames));
    std::vector<std::vector<double>> planarOut ((size_t) channels, std::vector<double> ((size_t) frames));

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            planarIn[(size_t) c][(size_t) i] = signal[(size_t) i * stride + (size_t) c];

    // Captures by reference, so each call gathers whatever planarOut holds at that moment. It is
    // therefore called right after the run being checked.
    const auto interleave = [&] {
        std::vector<double> out (signal.size());

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                out[(size_t) i * stride + (size_t) c] = planarOut[(size_t) c][(size_t) i];

        return out;
    };

    // Separate objects, because each keeps running state; a second pass through the same one would
    // start from the end of the first.
    KeywiseBiquadCascade single, paired, interleaved;
    single.setSections (channels, 48000.0, sections);
    paired.setSections (channels, 48000.0, sections);
    interleaved.setSections (channels, 48000.0, sections);

    for (const auto& b : blocks)
        for (int c = 0; c < channels; ++c)
            single.processChannel (c, planarIn[(size_t) c].data() + b.start, planarOut[(size_t) c].data() + b.start, b.count, b.scale);

    EXPECT_EQ (firstDifference (interleave(), expected), -1) << what << ", processChannel";

    // Clears the results of the previous run, so that a pair call that writes nothing cannot pass
    // on old output.
    for (auto& out : planarOut)
        std::fill (out.begin(), out.end(), 0.0);

    // Channels go two at a time, and with an odd count the last goes through processChannel on the
    // same object. With 3 channels that is the pair 0 and 1, then 2 alone.
    for (const auto& b : blocks)
        for (int c = 0; c < channels; c += 2)
            if (c + 1 < channels)
                paired.processChannelPair (c, planarIn[(size_t) c].data() + b.start, planarIn[(size_t) c + 1].data() + b.start,
                                           planarOut[(size_t) c].data() + b.start, planarOut[(size_t) c + 1].data() + b.start,
                                           b.count, b.scale);
            else
                paired.processChannel (c, planarIn[(size_t) c].data() + b.start, planarOut[(size_t) c].data() + b.start, b.count, b.scale);

    EXPECT_EQ (firstDifference (interleave(), expected), -1) << what << ", processChannelPair";

    std::vector<double> out (signal.size());

    for (const auto& b : blocks)
        interleaved.processInterleaved (signal.data() + (size_t) b.start * stride, out.data() + (size_t) b.start * stride, b.count, b.scale);

    EXPECT_EQ (firstDifference (out, expected), -1) << what << ", processInterleaved";

    // A stereo pair into interleaved outputs, the whole block in one wavefront.
    if (channels == 2)
    {
        KeywiseBiquadCascade pairInterleaved;
        pairInterleaved.setSections (channels, 48000.0, sections);
        std::fill (out.begin(), out.end(), 0.0);

        // The inputs are separate channels but the output is interleaved, so it advances by two
        // values per frame.
        for (const auto& b : blocks)
            pairInterleaved.processChannelPairInterleaved (0, planarIn[0].data() + b.start, planarIn[1].data() + b.start,
                                                           out.data() + 2 * (size_t) b.start, b.count, b.scale);

        EXPECT_EQ (firstDifference (out, expected), -1) << what << ", processChannelPairInterleaved";
    }
}
}

TEST (KeywiseWeightingFilter, KWeightingAt48kHzHasTheStandardsCoefficients)
{
    KeywiseKWeightingFilter filter;
    filter.designKWeighting (2, 48000.0);

    // The product of the shelf and the high-pass as ITU-R BS.1770 lists them for 48 kHz.
    const double shelfB[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double shelfA[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    const double highPassB[3] { 1.0, -2.0, 1.0 };
    const double highPassA[3] { 1.0, -1.99004745483398, 0.99007225036621 };
    // Products of two second-order polynomials, hence five coefficients. They must start at zero
    // because the loops below add into them.
    double b[5] {}, a[5] {};

    // Multiplies the polynomials term by term, adding the product of terms i and j to power i + j.
    // For example b[1] = 1.53512485958697 * -2 - 2.69169618940638 = -5.76194590858032.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            b[i + j] += shelfB[i] * highPassB[j];
            a[i + j] += shelfA[i] * highPassA[j];
        }

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR (filter.getNumerator()[(size_t) k], b[k], 1e-10) << "b" << k;
        EXPECT_NEAR (filter.getDenominator()[(size_t) k], a[k], 1e-10) << "a" << k;
    }

    EXPECT_EQ (filter.getNumChannels(), 2);
    // The absolute gain at 1 kHz is checked on its own, because the comparison with the contour
    // below subtracts it and would not notice a wrong overall gain.
    EXPECT_NEAR (kWeightingDb (filter, 1000.0), 0.69, 0.02);

    // Its response relative to 1 kHz is the k-weighting contour.
    const double at1k = kWeightingDb (filter, 1000.0);

    for (const double f : logSpaced (20.0, 20000.0, 60))
        EXPECT_NEAR (kWeightingDb (filter, f) - at1k, getContourGainDb (1, (float) f, 83.0f), 0.03) << f;
}

TEST (KeywiseWeightingFilter, AAndCWeightingAre0dBAt1kHzAtAnyRate)
{
    for (const double rate : { 8000.0, 22050.0, 32000.0, 37800.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int kind : { (int) KeywiseLevelContour::aWeighting, (int) KeywiseLevelContour::cWeighting })
        {
            KeywiseWeightingFilter filter;
            ASSERT_TRUE (filter.prepare (1, rate, kind));
            // The tight tolerance requires the gain to be normalised at the actual sample rate,
            // including rates that are not in designRates, such as 8000 and 37800.
            EXPECT_NEAR (getBiquadCascadeMagnitude (*filter.getCascade(), 1000.0), 1.0, 1e-12) << kind << " at " << rate;
        }

    // The matched designs follow the curves closely at a high rate and fall away near half a low one.
    KeywiseWeightingFilter filter;

    for (const int kind : { (int) KeywiseLevelContour::aWeighting, (int) KeywiseLevelContour::cWeighting })
    {
        ASSERT_TRUE (filter.prepare (1, 96000.0, kind));
        // The contour function numbers its curves differently from the filter kinds, so the kind
        // cannot be passed on directly.
        const int contour = kind == KeywiseLevelContour::aWeighting ? 7 : 8;

        for (const double f : logSpaced (20.0, 16000.0, 80))
            EXPECT_NEAR (cascadeDb (*filter.getCascade(), f), getContourGainDb (contour, (float) f, 83.0f), 0.8) << kind << " " << f;
    }

    ASSERT_TRUE (filter.prepare (1, 44100.0, KeywiseLevelContour::aWeighting));
    // Expects a fixed number instead of the contour, so a change to the design that moves this
    // gain is noticed even if it moves towards the curve.
    EXPECT_NEAR (cascadeDb (*filter.getCascade(), 16000.0), -3.4, 0.1);
}

TEST (KeywiseWeightingFilter, Itu468IsPlus12Point2dBAt6300HzAndFollowsItsTable)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 50000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (2, rate, KeywiseLevelContour::itu468));
        // 12.2 dB as an amplitude ratio is 10^(12.2 / 20) = 10^0.61, about 4.07. The list of rates
        // includes 50000, which is not a design rate, so the gain has to hold there too.
        EXPECT_NEAR (getBiquadCascadeMagnitude (*filter.getCascade(), 6300.0), std::pow (10.0, 0.61), 1e-9) << rate;
    }

    for (const double rate : designRates)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, rate, KeywiseLevelContour::itu468));

        // The limit of 0.4 times the rate is 8820 Hz at 22050 Hz, the lowest rate here, so 8000 Hz
        // is the upper end for all of them. The other limit would take effect only below 20000 Hz.
        for (const double f : logSpaced (31.5, std::min (8000.0, 0.4 * rate), 300))
            EXPECT_NEAR (cascadeDb (*filter.getCascade(), f), getContourGainDb (6, (float) f, 83.0f), 0.16) << rate << " at " << f;
    }
}

TEST (KeywiseWeightingFilter, Ecma418CascadesFollowTheirTableAtEveryDesignRate)
{
    for (const double rate : designRates)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, rate, KeywiseLevelContour::ecma418));
        const auto& cascade = *filter.getCascade();
        ASSERT_EQ (cascade.getSections().size(), 22u);

        const double cascadeAt1k = cascadeDb (cascade, 1000.0);
        const double tableAt1k = getContourGainDb (2, 1000.0f, 83.0f);
        // Both responses are taken relative to their own value at 1 kHz, so this measures the
        // shape of the curve and ignores a constant offset between cascade and table.
        const auto error = [&] (double f) {
            return std::abs ((cascadeDb (cascade, f) - cascadeAt1k) - (getContourGainDb (2, (float) f, 83.0f) - tableAt1k));
        };

        // At 22050 Hz these are 8820 and 11025 Hz, the second being exactly half the rate. At the
        // other design rates they are 12500 and 16000 Hz.
        const double band = std::min (12500.0, 0.4 * rate), upper = std::min (16000.0, rate / 2.0);

        for (const double f : logSpaced (50.0, band, 400))
            EXPECT_LT (error (f), 0.2) << rate << " at " << f;

        for (const double f : logSpaced (band, upper, 100))
            EXPECT_LT (error (f), 0.3) << rate << " at " << f;

        // Checked apart with a wider limit, since 20 Hz lies below the 50 Hz where the sweep
        // begins.
        EXPECT_LT (error (20.0), 2.0) << rate;

        if (rate == 48000.0)
        {
            for (const double f : { 27.5, 987.77, 3951.07 })
                EXPECT_LT (error (f), 0.05) << f;
        }
    }

    // Between design rates the nearest rate's set is used unchanged.
    KeywiseWeightingFilter filter;
    ASSERT_TRUE (filter.prepare (1, 50000.0, KeywiseLevelContour::ecma418));
    const auto& sections = filter.getCascade()->getSections();
    // 50000 is nearest to 48000, which is set 3; the other indices pick section 5 and its fourth
    // coefficient, a1. Exact equality shows that the coefficient is copied and not recomputed.
    EXPECT_EQ (sections[5].a1, KeywiseWeightingCoefficients::ecma418Sections[3][5][3]);
    // The cascade reports the real rate, not the design rate. With unchanged coefficients the
    // response is stretched by 50000 / 48000, so what was designed for 1000 Hz lies near 1042 Hz.
    EXPECT_EQ (filter.getCascade()->getSampleRate(), 50000.0);
}

TEST (KeywiseWeightingFilter, ProcessingMatchesTheMagnitudeResponse)
{
    struct Case
    {
        int kind;
        double frequency;
    };
    const Case cases[] { { 0, 100.0 }, { 0, 1000.0 }, { 0, 8000.0 }, { 1, 60.0 }, { 1, 4000.0 }, { 2, 6300.0 }, { 2, 200.0 }, { 3, 100.0 }, { 3, 1000.0 }, { 4, 50.0 }, { 4, 10000.0 } };

    for (const auto& c : cases)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, 48000.0, c.kind));
        // Kind 0 is held as a single fourth-order filter and the other kinds as a cascade, so the
        // expected gain has to come from the matching accessor.
        const double expected = c.kind == 0 ? kWeightingDb (*filter.getKWeighting(), c.frequency)
                                            : cascadeDb (*filter.getCascade(), c.frequency);
        EXPECT_NEAR (measuredGainDb (filter, c.frequency), expected, 0.02) << c.kind << " at " << c.frequency;
    }
}

TEST (KeywiseWeightingFilter, ChannelsKeepSeparateStateAndInterleavingMatchesChannels)
{
    for (int kind = 0; kind <= 4; ++kind)
    {
        KeywiseWeightingFilter stereo, mono;
        ASSERT_TRUE (stereo.prepare (2, 44100.0, kind));
        ASSERT_TRUE (mono.prepare (1, 44100.0, kind));

        const int frames = 2000;
        std::vector<float> interleaved ((size_t) frames * 2, 0.0f), left ((size_t) frames);

        // The right channel stays at zero, and the left is a sine with every seventh sample
        // louder. Both inputs receive the same float, so the mono and stereo runs start from
        // identical data.
        for (int i = 0; i < frames; ++i)
            left[(size_t) i] = interleaved[(size_t) i * 2] = (float) std::sin (0.05 * i) * (i % 7 == 0 ? 1.0f : 0.3f);

        // Filled with -1 so that a sample left unwritten fails both comparisons with zero on the
        // right channel.
        std::vector<double> out ((size_t) frames * 2, -1.0), monoOut ((size_t) frames);
        stereo.processInterleaved (interleaved.data(), out.data(), frames, 2.0);
        mono.processChannel (0, left.data(), monoOut.data(), frames, 2.0);

        double energy = 0.0;

        for (int i = 0; i < frames; ++i)
        {
            // Exact zero is required: the slightest leak of the left channel's input or state into
            // the right one shows here.
            EXPECT_EQ (out[(size_t) i * 2 + 1], 0.0) << kind << " frame " << i;
            EXPECT_NEAR (out[(size_t) i * 2], monoOut[(size_t) i], 1e-12) << kind << " frame " << i;
            energy += monoOut[(size_t) i] * monoOut[(size_t) i];
        }

        // Guards against the comparison passing because both filters returned silence.
        EXPECT_GT (energy, 1.0) << kind;
    }
}

TEST (KeywiseWeightingFilter, BadArgumentsAreRefused)
{
    KeywiseWeightingFilter filter;
    EXPECT_EQ (filter.getKind(), 0);
    EXPECT_EQ (filter.getNumChannels(), 0);
    ASSERT_NE (filter.getKWeighting(), nullptr);
    EXPECT_EQ (filter.getKWeighting()->getNumChannels(), 0);
    // A kind that is accepted after prepare is refused here, because no channels or rate have been
    // set yet.
    EXPECT_FALSE (filter.configure (3));

    struct Case
    {
        int channels;
        double rate;
        int kind;
    };
    const Case refused[] { { 0, 48000.0, 0 }, { 2, 0.0, 0 }, { 2, 48000.0, 5 }, { 2, 48000.0, -1 }, { -1, 48000.0, 1 }, { 1, -44100.0, 2 }, { 1, std::numeric_limits<double>::quiet_NaN(), 3 } };

    for (const auto& c : refused)
    {
        // Starts from a working filter each time, so the checks below prove that a refused prepare
        // drops the earlier setup instead of leaving it usable.
        ASSERT_TRUE (filter.prepare (2, 48000.0, 3));
        EXPECT_FALSE (filter.prepare (c.channels, c.rate, c.kind)) << c.channels << " " << c.rate << " " << c.kind;
        EXPECT_EQ (filter.getNumChannels(), 0);
        EXPECT_EQ (filter.getSampleRate(), 0.0);
    }

    ASSERT_TRUE (filter.prepare (2, 48000.0, 0));
    // Unlike a refused prepare, a refused configure leaves the current kind in place. An accepted
    // one switches the kind and keeps the channel count, as the next lines check.
    EXPECT_FALSE (filter.configure (7));
    EXPECT_EQ (filter.getKind(), 0);
    EXPECT_TRUE (filter.configure (4));
    EXPECT_EQ (filter.getKind(), 4);
    ASSERT_NE (filter.getCascade(), nullptr);
    EXPECT_EQ (filter.getCascade()->getNumChannels(), 2);
    EXPECT_EQ (filter.getCascade()->getSections().size(), 2u);

    filter.reset();
    EXPECT_EQ (filter.getNumChannels(), 0);
    // The cascade can still be reached after a reset, so callers may ask for it, but it has no
    // sections. Its magnitude is then an empty product, which is 1.
    EXPECT_TRUE (filter.getCascade()->getSections().empty());
    EXPECT_EQ (getBiquadCascadeMagnitude (*filter.getCascade(), 1000.0), 1.0);

    // A K-weighting filter refuses the same bad calls as a cascade.
    ASSERT_TRUE (filter.prepare (2, 48000.0, 0));
    const float input[4] { 1.0f, 0.5f, -0.25f, 0.125f };
    // A value that the filter would not produce from this input marks samples that must stay
    // untouched.
    double output[4] { 7.0, 7.0, 7.0, 7.0 };
    filter.processChannel (2, input, output, 4, 1.0);
    filter.processChannel (0, input, output, 0, 1.0);
    filter.processChannel (0, input, output, 4, 0.0);
    filter.processChannel (0, nullptr, output, 4, 1.0);
    filter.processInterleaved (input, output, 2, 0.0);

    for (const double v : output)
        EXPECT_EQ (v, 7.0);
}

TEST (KeywiseBiquadCascade, BadArgumentsWriteNothing)
{
    KeywiseBiquadCascade cascade;
    // In the order b0, b1, b2, a1, a2. With a1 = -0.2 the recursion adds 0.2 times the previous w.
    cascade.setSections (2, 48000.0, { { 0.5, 0.1, 0.0, -0.2, 0.0 } });
    const float input[4] { 1.0f, 2.0f, 3.0f, 4.0f };
    double output[4] { 7.0, 7.0, 7.0, 7.0 };

    cascade.processChannel (2, input, output, 4, 1.0);
    cascade.processChannel (-1, input, output, 4, 1.0);
    cascade.processChannel (0, input, nullptr, 4, 1.0);
    cascade.processChannel (0, nullptr, output, 4, 1.0);
    cascade.processChannel (0, input, output, 0, 1.0);
    cascade.processChannel (0, input, output, 4, 0.0);
    // The call returns the channel count even when it writes nothing; a cascade without channels
    // returns 0, as checked further down.
    EXPECT_EQ (cascade.processInterleaved (input, output, 0, 1.0), 2);
    EXPECT_EQ (cascade.processInterleaved (input, output, 2, 0.0), 2);

    for (const double v : output)
        EXPECT_EQ (v, 7.0);

    // One section's direct form II: w = x + 0.2 w1, y = 0.5 w + 0.1 w1, on x / scale.
    cascade.processChannel (1, input, output, 3, 2.0);
    // With scale 2 the inputs are 0.5, 1 and 1.5, w is 0.5, 1.1 and 1.72, and the outputs are
    // 0.25, 0.6 and 0.97. This also needs channel 1 to be still at rest after the refused calls
    // above.
    EXPECT_DOUBLE_EQ (output[0], 0.25);
    EXPECT_DOUBLE_EQ (output[1], 0.5 * 1.1 + 0.05);
    EXPECT_DOUBLE_EQ (output[2], 0.5 * (1.5 + 0.2 * 1.1) + 0.1 * 1.1);

    KeywiseBiquadCascade refused;
    // With no channels or no rate, setSections leaves the cascade empty instead of keeping part of
    // the arguments.
    refused.setSections (0, 48000.0, { {} });
    EXPECT_TRUE (refused.getSections().empty());
    refused.setSections (1, 0.0, { {} });
    EXPECT_EQ (refused.getNumChannels(), 0);
    EXPECT_EQ (refused.processInterleaved (input, output, 4, 1.0), 0);

    cascade.clear();
    EXPECT_EQ (cascade.getNumChannels(), 0);
    EXPECT_EQ (cascade.getSampleRate(), 0.0);
    EXPECT_EQ (getBiquadCascadeMagnitude (cascade, 440.0), 1.0);
}

TEST (KeywiseBiquadCascade, MagnitudeAndComplexDivision)
{
    // A double pole on z = 1: the denominator vanishes at 0 Hz.
    const KeywiseBiquadCascade::Section integrator { 1.0, 0.0, 0.0, -2.0, 1.0 };
    // Where the denominator vanishes the function returns 0 rather than infinity. At pi the
    // denominator is 1 + 2 + 1 = 4, which gives 0.25.
    EXPECT_EQ (sectionMagnitude (integrator, 0.0), 0.0);
    EXPECT_NEAR (sectionMagnitude (integrator, M_PI), 0.25, 1e-15);

    KeywiseBiquadCascade cascade;
    cascade.setSections (1, 1000.0, { { 1.0, 1.0, 0.0, 0.0, 0.0 } }); // 2 cos (omega / 2)
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 0.0), 2.0, 1e-15);
    // 250 Hz at a rate of 1000 Hz is omega = pi / 2, and 2 cos (pi / 4) is the square root of 2.
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 250.0), std::sqrt (2.0), 1e-15);
    // Frequencies above half the rate count as half the rate, and negative ones as 0 Hz. Without
    // that, 900 Hz would give about 1.9 instead of nearly 0, and -10 Hz about 1.999 instead of 2.
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 900.0), getBiquadCascadeMagnitude (cascade, 500.0), 1e-15);
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, -10.0), 2.0, 1e-15);

    using C = std::complex<double>;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // (1 + 2i)(3 - 4i) / 25 = (11 + 2i) / 25.
    const auto q = complexDivide (C (1.0, 2.0), C (3.0, 4.0));
    EXPECT_NEAR (q.real(), 0.44, 1e-15);
    EXPECT_NEAR (q.imag(), 0.08, 1e-15);
    // Squaring 1e300 overflows a double, so the textbook formula fails here; the division has to
    // scale the divisor first. The next case has its larger part in the imaginary component.
    const auto wide = complexDivide (C (1e300, 1e300), C (1e300, -1e300));
    EXPECT_NEAR (wide.real(), 0.0, 1e-15);
    EXPECT_NEAR (wide.imag(), 1.0, 1e-15);
    const auto tall = complexDivide (C (2.0, 0.0), C (0.0, 4.0));
    EXPECT_NEAR (tall.real(), 0.0, 1e-15);
    EXPECT_NEAR (tall.imag(), -0.5, 1e-15);

    // A divisor with a NaN or infinite part gives NaN in both parts, even where a limit would give
    // 0.
    for (const C divisor : { C (nan, 1.0), C (1.0, nan), C (inf, 1.0), C (1.0, inf), C (inf, inf) })
    {
        const auto r = complexDivide (C (1.0, 1.0), divisor);
        EXPECT_TRUE (std::isnan (r.real()) && std::isnan (r.imag())) << divisor;
    }

    // A zero divisor gives infinities that take their signs from the parts of the dividend.
    const auto byZero = complexDivide (C (1.0, -1.0), C (0.0, 0.0));
    EXPECT_EQ (byZero.real(), inf);
    EXPECT_EQ (byZero.imag(), -inf);
}

TEST (KeywiseWeightingFilter, NearestDesignRate)
{
    struct Case
    {
        double rate;
        int index;
    };
    // 38050, 46050 and 184200 lie exactly halfway between two design rates and go to the lower
    // one; 46051 is already nearer to 48000. Rates beyond either end, including zero and negative
    // ones, take the first or last index.
    const Case cases[] { { 24000.0, 0 }, { 38050.0, 1 }, { 1000000.0, 7 }, { 0.0, 0 }, { 44100.0, 2 }, { 46050.0, 2 }, { 46051.0, 3 }, { 184200.0, 6 }, { -5.0, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (nearestFilterRateIndex (c.rate), c.index) << c.rate;
}

TEST (KeywiseBiquadCascade, QuickPathsEqualThePlainLoopBitForBit)
{
    // Every section count up to five passes' worth of four-lane vectors, so that every pass size and
    // amount of padding is met, on one, two and three channels (a pair and one left over); and a few
    // counts that take eight-lane vectors for one channel over two and three passes.
    for (int count = 1; count <= 30; ++count)
        for (const int channels : { 1, 2, 3 })
            expectCascadeMatchesPlainLoop (randomSections (count, (unsigned) count), channels,
                                           std::to_string (count) + " sections, " + std::to_string (channels) + " channels");

    for (const int count : { 49, 55, 97, 101 })
        expectCascadeMatchesPlainLoop (randomSections (count, (unsigned) count), 1, std::to_string (count) + " sections, 1 channel");

    // The designs themselves.
    for (int kind = 1; kind <= 4; ++kind)
        for (const double rate : designRates)
        {
            KeywiseWeightingFilter filter;
            ASSERT_TRUE (filter.prepare (2, rate, kind));
            expectCascadeMatchesPlainLoop (filter.getCascade()->getSections(), 2,
                                           "kind " + std::to_string (kind) + " at " + std::to_string ((int) rate) + " Hz");
        }
}

TEST (KeywiseKWeightingFilter, QuickPathsEqualThePlainLoopBitForBit)
{
    const auto blocks = testBlocks();
    const int frames = totalFrames (blocks);

    // Covers one channel alone, one pair, a pair with one left over, and three pairs.
    for (const int channels : { 1, 2, 3, 6 })
    {
        const auto signal = testSignal (channels, frames, 7u + (unsigned) channels);
        const size_t stride = (size_t) channels;
        KeywiseKWeightingFilter single, paired, interleaved;
        single.designKWeighting (channels, 44100.0);
        paired.designKWeighting (channels, 44100.0);
        interleaved.designKWeighting (channels, 44100.0);

        std::vector<double> expected (signal.size()), bySingle (signal.size()), byPair (signal.size()), byInterleaved (signal.size());

        for (int c = 0; c < channels; ++c)
        {
            std::array<double, 5> state {};

            for (const auto& b : blocks)
            {
                const size_t at = (size_t) b.start * stride + (size_t) c;
                // Only the coefficients of this filter are read, so its own state is still at rest
                // when the blocks are processed below.
                plainKWeighting (single, state, signal.data() + at, stride, expected.data() + at, b.count, b.scale);
            }
        }

        std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> ((size_t) frames));
        // The copy is made while the vectors still hold zeros, so it only gives outPair the same
        // shape.
        std::vector<std::vector<double>> outSingle ((size_t) channels, std::vector<double> ((size_t) frames)), outPair = outSingle;

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                in[(size_t) c][(size_t) i] = signal[(size_t) i * stride + (size_t) c];

        // The three ways of calling take turns on each block. They do not disturb each other,
        // since each has its own filter and its own output.
        for (const auto& b : blocks)
        {
            for (int c = 0; c < channels; ++c)
                single.processChannel (c, in[(size_t) c].data() + b.start, outSingle[(size_t) c].data() + b.start, b.count, b.scale);

            for (int c = 0; c < channels; c += 2)
                if (c + 1 < channels)
                    paired.processChannelPair (c, in[(size_t) c].data() + b.start, in[(size_t) c + 1].data() + b.start,
                                               outPair[(size_t) c].data() + b.start, outPair[(size_t) c + 1].data() + b.start,
                                               b.count, b.scale);
                else
                    paired.processChannel (c, in[(size_t) c].data() + b.start, outPair[(size_t) c].data() + b.start, b.count, b.scale);

            const size_t at = (size_t) b.start * stride;
            interleaved.processInterleaved (signal.data() + at, byInterleaved.data() + at, b.count, b.scale);
        }

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                bySingle[(size_t) i * stride + (size_t) c] = outSingle[(size_t) c][(size_t) i];
                byPair[(size_t) i * stride + (size_t) c] = outPair[(size_t) c][(size_t) i];
            }

        EXPECT_EQ (firstDifference (bySingle, expected), -1) << channels << " channels, processChannel";
        EXPECT_EQ (firstDifference (byPair, expected), -1) << channels << " channels, processChannelPair";
        EXPECT_EQ (firstDifference (byInterleaved, expected), -1) << channels << " channels, processInterleaved";

        if (channels == 2)
        {
            // A new filter is needed, because the ones above have already run through the signal
            // and hold its final state.
            KeywiseKWeightingFilter pairInterleaved;
            pairInterleaved.designKWeighting (channels, 44100.0);
            std::vector<double> out (signal.size());

            for (const auto& b : blocks)
                pairInterleaved.processChannelPairInterleaved (0, in[0].data() + b.start, in[1].data() + b.start,
                                                               out.data() + 2 * (size_t) b.start, b.count, b.scale);

            EXPECT_EQ (firstDifference (out, expected), -1) << "processChannelPairInterleaved";
        }
    }
}

TEST (KeywiseWeightingFilter, ChannelPairRefusesWhatProcessChannelRefuses)
{
    const float input[256] {};
    const float* in = input;

    for (int kind = 0; kind <= 4; ++kind)
    {
        KeywiseWeightingFilter filter;
        // With three channels a pair may start at 0 or 1. Starting at 2 names a valid first
        // channel with no partner, so a check of the first channel alone would let it through.
        ASSERT_TRUE (filter.prepare (3, 48000.0, kind));
        std::vector<double> left (256, 7.0), right (256, 7.0);

        struct Case
        {
            int first;
            const float* input0;
            const float* input1;
            double* output0;
            double* output1;
            int count;
            double scale;
        };
        // Each row breaks one condition and leaves the others valid, so a single missing check is
        // enough to overwrite the 7s. The rows hold pointers into left and right, which therefore
        // must not be resized.
        const Case refused[] { { 2, in, in, left.data(), right.data(), 256, 1.0 },
                               { -1, in, in, left.data(), right.data(), 256, 1.0 },
                               { 0, nullptr, in, left.data(), right.data(), 256, 1.0 },
                               { 0, in, nullptr, left.data(), right.data(), 256, 1.0 },
                               { 0, in, in, nullptr, right.data(), 256, 1.0 },
                               { 0, in, in, left.data(), nullptr, 256, 1.0 },
                               { 0, in, in, left.data(), right.data(), 0, 1.0 },
                               { 0, in, in, left.data(), right.data(), 256, 0.0 } };

        for (const auto& c : refused)
            filter.processChannelPair (c.first, c.input0, c.input1, c.output0, c.output1, c.count, c.scale);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], 7.0) << kind;
            ASSERT_EQ (right[i], 7.0) << kind;
        }

        // The last two channels form a valid pair.
        filter.processChannelPair (1, in, in, left.data(), right.data(), 256, 1.0);
        // Silence through a filter at rest gives zeros, which differ from the 7s. Checking the
        // first sample of one channel and the last of the other shows that both outputs were
        // written.
        EXPECT_EQ (left[0], 0.0) << kind;
        EXPECT_EQ (right[255], 0.0) << kind;
    }
}
