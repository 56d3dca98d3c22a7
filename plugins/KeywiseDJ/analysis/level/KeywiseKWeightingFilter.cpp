/*
 * Turns two analog filter stages into one fourth-order digital section for a given sample rate and
 * runs float samples through it in double precision. A design must come first: it sets the
 * coefficients and the channel count that the range checks rely on, and until then processing does
 * nothing. The process methods share one state array per channel, so each call continues where
 * that channel's last one ended, and blocks have to arrive in time order. Channels run two at a
 * time where possible, otherwise singly.
 */
#include "KeywiseKWeightingFilter.h"

#include <cmath>

namespace
{
// The BS.1770 stages as analog prototypes: shelf frequency, gain and Q with the exponent that
// sets its mid gain; high-pass frequency and Q. At 48 kHz they give the standard's coefficients.
constexpr double shelfFrequency = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfMidExponent = 0.4996667741545416;
constexpr double highPassFrequency = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

using Quadratic = std::array<double, 3>;

// Multiplies two quadratics in z^-1 by summing the products of equal power, which chains two
// second-order stages into one. For example, {1, -2, 1} times itself gives {1, -4, 6, -4, 1}.
std::array<double, 5> multiply (const Quadratic& p, const Quadratic& q) noexcept
{
    return { p[0] * q[0],
             p[0] * q[1] + p[1] * q[0],
             p[0] * q[2] + p[1] * q[1] + p[2] * q[0],
             p[1] * q[2] + p[2] * q[1],
             p[2] * q[2] };
}
}

void KeywiseKWeightingFilter::designKWeighting (int numChannels, double rate)
{
    // Clearing before the check means that a refused design leaves an empty filter, not the
    // previous one.
    clear();

    // Written as a negated comparison so that a NaN rate is refused too.
    if (numChannels < 1 || ! (rate > 0.0))
        return;

    channels = numChannels;
    sampleRate = rate;
    state.assign ((size_t) channels, State {});

    // The tangent prewarps the frequency for the bilinear transform, so the digital stage matches
    // the analog one exactly there.
    double k = std::tan (M_PI * shelfFrequency / rate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfMidExponent);
    const double shelfNorm = 1.0 + k / shelfQ + k * k;
    // Numerator and denominator both sum to 4 k^2 / shelfNorm, so the shelf has gain 1 at 0 Hz; at
    // half the rate the gain is vh, about 1.585.
    const Quadratic shelfB { (vh + vb * k / shelfQ + k * k) / shelfNorm,
                             2.0 * (k * k - vh) / shelfNorm,
                             (vh - vb * k / shelfQ + k * k) / shelfNorm };
    const Quadratic shelfA { 1.0, 2.0 * (k * k - 1.0) / shelfNorm, (1.0 - k / shelfQ + k * k) / shelfNorm };

    k = std::tan (M_PI * highPassFrequency / rate);
    const double highPassNorm = 1.0 + k / highPassQ + k * k;
    // The double zero at z = 1 blocks DC. These values are not divided by highPassNorm, so the
    // gain at half the rate is highPassNorm, slightly above 1.
    const Quadratic highPassB { 1.0, -2.0, 1.0 };
    const Quadratic highPassA { 1.0, 2.0 * (k * k - 1.0) / highPassNorm, (1.0 - k / highPassQ + k * k) / highPassNorm };

    b = multiply (shelfB, highPassB);
    // Both leading terms are 1, so a[0] is 1, which the filter loops assume by never reading it.
    a = multiply (shelfA, highPassA);
}

void KeywiseKWeightingFilter::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    b = {};
    a = {};
    state.clear();
}

// The single channel keeps its state in locals too; the same arithmetic as runPairInto.
namespace
{
using Coefficients = std::array<double, 5>;
using State = std::array<double, 5>; // w, w1, w2, w3, w4

void runChannel (const Coefficients& b, const Coefficients& a, State& s, const float* input, size_t inputStride,
                 double* output, size_t outputStride, int frames, double scale) noexcept
{
    double w1 = s[1], w2 = s[2], w3 = s[3], w4 = s[4];
    const bool divide = scale != 1.0;

    for (int i = 0; i < frames; ++i, input += inputStride, output += outputStride)
    {
        const double x = divide ? (double) *input / scale : (double) *input;
        const double w = x - a[1] * w1 - a[2] * w2 - a[3] * w3 - a[4] * w4;
        *output = b[0] * w + b[1] * w1 + b[2] * w2 + b[3] * w3 + b[4] * w4;
        // The oldest value moves first; in the opposite order w would be copied into all four.
        w4 = w3;
        w3 = w2;
        w2 = w1;
        w1 = w;
    }

    // The first slot only repeats w1: a later run resumes from slots 1 to 4.
    s = { w1, w1, w2, w3, w4 };
}
}

bool KeywiseKWeightingFilter::isPairInRange (int first, const void* input0, const void* input1, const void* output0,
                                             const void* output1, int count, double scale) const noexcept
{
    // Both channels of the pair must exist: with 3 channels, first = 2 fails because 3 < 3 is
    // false.
    return first >= 0 && first + 1 < channels && input0 != nullptr && input1 != nullptr && output0 != nullptr
           && output1 != nullptr && count > 0 && scale != 0.0;
}

void KeywiseKWeightingFilter::processChannel (int channel, const float* input, double* output, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
        return;

    runChannel (b, a, state[(size_t) channel], input, 1, output, 1, count, scale);
}

void KeywiseKWeightingFilter::processChannelPair (int first, const float* input0, const float* input1,
                                                  double* output0, double* output1, int count, double scale) noexcept
{
    if (! isPairInRange (first, input0, input1, output0, output1, count, scale))
        return;

    runPairInto (b, a, state[(size_t) first], state[(size_t) first + 1], input0, input1, 1, count, scale, [&] (int i, const Pair& y) {
        output0[i] = y[0];
        output1[i] = y[1];
    });
}

void KeywiseKWeightingFilter::processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output,
                                                             int count, double scale) noexcept
{
    // The single output buffer stands in for both outputs in the check.
    if (! isPairInRange (first, input0, input1, output, output, count, scale))
        return;

    runPairInto (b, a, state[(size_t) first], state[(size_t) first + 1], input0, input1, 1, count, scale, [&] (int i, const Pair& y) {
        output[2 * i] = y[0];
        output[2 * i + 1] = y[1];
    });
}

void KeywiseKWeightingFilter::processChannelPairSquares (int first, const float* input0, const float* input1, int count,
                                                         double scale, double* sums0, double* sums1) noexcept
{
    // The empty callback selects the template overload, which adds to the sums the caller passes
    // in and does not zero them first.
    processChannelPairSquares (first, input0, input1, count, scale, sums0, sums1, [] (int) {});
}

int KeywiseKWeightingFilter::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    // The channel count is returned even when nothing was filtered, so the result does not signal
    // success.
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return channels;

    const size_t stride = (size_t) channels;
    int c = 0;

    // Five channels run as pairs 0-1 and 2-3, which leaves c = 4 for the single-channel run below.
    for (; c + 1 < channels; c += 2)
    {
        double* output0 = output + c;
        double* output1 = output + c + 1;
        runPairInto (b, a, state[(size_t) c], state[(size_t) c + 1], input + c, input + c + 1, stride, frames, scale,
                     [&] (int i, const Pair& y) {
            // Widening i before multiplying keeps the index from overflowing int in long buffers.
            output0[(size_t) i * stride] = y[0];
            output1[(size_t) i * stride] = y[1];
        });
    }

    if (c < channels)
        runChannel (b, a, state[(size_t) c], input + c, stride, output + c, stride, frames, scale);

    return channels;
}
