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
    clear();

    if (numChannels < 1 || ! (rate > 0.0))
        return;

    channels = numChannels;
    sampleRate = rate;
    state.assign ((size_t) channels, State {});

    double k = std::tan (M_PI * shelfFrequency / rate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfMidExponent);
    const double shelfNorm = 1.0 + k / shelfQ + k * k;
    const Quadratic shelfB { (vh + vb * k / shelfQ + k * k) / shelfNorm,
                             2.0 * (k * k - vh) / shelfNorm,
                             (vh - vb * k / shelfQ + k * k) / shelfNorm };
    const Quadratic shelfA { 1.0, 2.0 * (k * k - 1.0) / shelfNorm, (1.0 - k / shelfQ + k * k) / shelfNorm };

    k = std::tan (M_PI * highPassFrequency / rate);
    const double highPassNorm = 1.0 + k / highPassQ + k * k;
    const Quadratic highPassB { 1.0, -2.0, 1.0 };
    const Quadratic highPassA { 1.0, 2.0 * (k * k - 1.0) / highPassNorm, (1.0 - k / highPassQ + k * k) / highPassNorm };

    b = multiply (shelfB, highPassB);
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

// The blocks run with the state in locals: held in the vector, every sample's update would wait
// for the last one's stores. Each sample: w = x - a1 w1 - a2 w2 - a3 w3 - a4 w4,
// y = b0 w + b1 w1 + ... + b4 w4, evaluated left to right, then the state shifts by one.
namespace
{
    using Coefficients = std::array<double, 5>;
    using State = std::array<double, 5>;  // w, w1, w2, w3, w4

    void runChannel (const Coefficients& b, const Coefficients& a, State& s, const float* input, size_t inputStride,
                     double* output, size_t outputStride, int frames, double scale) noexcept
    {
        double w1 = s[1], w2 = s[2], w3 = s[3], w4 = s[4];

        for (int i = 0; i < frames; ++i, input += inputStride, output += outputStride)
        {
            const double x = (double) *input / scale;
            const double w = x - a[1] * w1 - a[2] * w2 - a[3] * w3 - a[4] * w4;
            *output = b[0] * w + b[1] * w1 + b[2] * w2 + b[3] * w3 + b[4] * w4;
            w4 = w3;
            w3 = w2;
            w2 = w1;
            w1 = w;
        }

        s = { w1, w1, w2, w3, w4 };
    }

    typedef double Pair __attribute__ ((vector_size (16)));

    // Two channels, one in each lane, so that their independent recursions overlap; take (i, y) is
    // handed every frame's output pair.
    template <typename Take>
    inline __attribute__ ((always_inline)) void runPairInto (const Coefficients& b, const Coefficients& a, State& s0, State& s1,
                                                             const float* input0, const float* input1, size_t inputStride,
                                                             int frames, double scale, Take&& take) noexcept
    {
        Pair w1 { s0[1], s1[1] }, w2 { s0[2], s1[2] }, w3 { s0[3], s1[3] }, w4 { s0[4], s1[4] };
        size_t in = 0;

        for (int i = 0; i < frames; ++i, in += inputStride)
        {
            const Pair x = Pair { (double) input0[in], (double) input1[in] } / scale;
            const Pair w = x - a[1] * w1 - a[2] * w2 - a[3] * w3 - a[4] * w4;
            take (i, b[0] * w + b[1] * w1 + b[2] * w2 + b[3] * w3 + b[4] * w4);
            w4 = w3;
            w3 = w2;
            w2 = w1;
            w1 = w;
        }

        s0 = { w1[0], w1[0], w2[0], w3[0], w4[0] };
        s1 = { w1[1], w1[1], w2[1], w3[1], w4[1] };
    }

    void runPair (const Coefficients& b, const Coefficients& a, State& s0, State& s1,
                  const float* input0, const float* input1, size_t inputStride,
                  double* output0, double* output1, size_t outputStride, int frames, double scale) noexcept
    {
        runPairInto (b, a, s0, s1, input0, input1, inputStride, frames, scale, [&] (int i, const Pair& y)
        {
            output0[(size_t) i * outputStride] = y[0];
            output1[(size_t) i * outputStride] = y[1];
        });
    }

    // runPair adding each output's square to four sums per channel: the additions wait only on
    // their own sums, so they run in the time the recursion leaves.
    void runPairSquares (const Coefficients& b, const Coefficients& a, State& s0, State& s1,
                         const float* input0, const float* input1, int frames, double scale,
                         double* sums0, double* sums1) noexcept
    {
        Pair low0 { sums0[0], sums0[1] }, high0 { sums0[2], sums0[3] }, low1 { sums1[0], sums1[1] }, high1 { sums1[2], sums1[3] };

        runPairInto (b, a, s0, s1, input0, input1, 1, frames, scale, [&] (int, const Pair& y)
        {
            const Pair square = y * y;
            low0 = low0 + square[0];
            high0 = high0 + square[0];
            low1 = low1 + square[1];
            high1 = high1 + square[1];
        });

        sums0[0] = low0[0]; sums0[1] = low0[1]; sums0[2] = high0[0]; sums0[3] = high0[1];
        sums1[0] = low1[0]; sums1[1] = low1[1]; sums1[2] = high1[0]; sums1[3] = high1[1];
    }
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
    if (first < 0 || first + 1 >= channels || input0 == nullptr || input1 == nullptr || output0 == nullptr
        || output1 == nullptr || count <= 0 || scale == 0.0)
        return;

    runPair (b, a, state[(size_t) first], state[(size_t) first + 1], input0, input1, 1, output0, output1, 1, count, scale);
}

void KeywiseKWeightingFilter::processChannelPairSquares (int first, const float* input0, const float* input1, int count,
                                                         double scale, double* sums0, double* sums1) noexcept
{
    if (first < 0 || first + 1 >= channels || input0 == nullptr || input1 == nullptr || sums0 == nullptr
        || sums1 == nullptr || count <= 0 || scale == 0.0)
        return;

    runPairSquares (b, a, state[(size_t) first], state[(size_t) first + 1], input0, input1, count, scale, sums0, sums1);
}

int KeywiseKWeightingFilter::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return channels;

    const size_t stride = (size_t) channels;
    int c = 0;

    for (; c + 1 < channels; c += 2)
        runPair (b, a, state[(size_t) c], state[(size_t) c + 1], input + c, input + c + 1, stride,
                 output + c, output + c + 1, stride, frames, scale);

    if (c < channels)
        runChannel (b, a, state[(size_t) c], input + c, stride, output + c, stride, frames, scale);

    return channels;
}
