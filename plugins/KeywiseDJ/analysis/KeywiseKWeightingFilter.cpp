/*
 * Designs the K-weighting filter of BS.1770 for a given sample rate and runs audio through it. The
 * design merges a shelf and a high-pass into one fourth-order filter, which the process methods
 * then apply with separate memory for each channel. That memory carries over between calls, so
 * blocks of one stream must come in order. Before a valid design there are no channels and nothing
 * is written.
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

    // Polynomial product: entry n sums the products whose indices add up to n. {1, -2, 1} times
    // itself gives {1, -4, 6, -4, 1}.
    std::array<double, 5> multiply (const Quadratic& p, const Quadratic& q) noexcept
    {
        return { p[0] * q[0],
                 p[0] * q[1] + p[1] * q[0],
                 p[0] * q[2] + p[1] * q[1] + p[2] * q[0],
                 p[1] * q[2] + p[2] * q[1],
                 p[2] * q[2] };
    }
}

// A refused channel count or rate, NaN included, leaves the filter cleared; a new design also
// starts with silent memory.
void KeywiseKWeightingFilter::designKWeighting (int numChannels, double rate)
{
    clear();

    if (numChannels < 1 || ! (rate > 0.0))
        return;

    channels = numChannels;
    sampleRate = rate;
    state.assign ((size_t) channels, State {});

    // The tangent makes up for the frequency warping of the bilinear transform, so the shelf stays
    // at its frequency at other rates.
    double k = std::tan (M_PI * shelfFrequency / rate);
    // The shelf's gain at the top of the band, about 1.58; its lowest frequencies pass at gain 1.
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, shelfMidExponent);
    const double shelfNorm = 1.0 + k / shelfQ + k * k;
    const Quadratic shelfB { (vh + vb * k / shelfQ + k * k) / shelfNorm,
                             2.0 * (k * k - vh) / shelfNorm,
                             (vh - vb * k / shelfQ + k * k) / shelfNorm };
    const Quadratic shelfA { 1.0, 2.0 * (k * k - 1.0) / shelfNorm, (1.0 - k / shelfQ + k * k) / shelfNorm };

    k = std::tan (M_PI * highPassFrequency / rate);
    const double highPassNorm = 1.0 + k / highPassQ + k * k;
    // Two zeros at 0 Hz remove any constant offset. This numerator is not divided by highPassNorm,
    // so the stage's gain at half the rate is highPassNorm itself, about 1.005 at 48 kHz.
    const Quadratic highPassB { 1.0, -2.0, 1.0 };
    const Quadratic highPassA { 1.0, 2.0 * (k * k - 1.0) / highPassNorm, (1.0 - k / highPassQ + k * k) / highPassNorm };

    // Stages in series multiply. Both denominators begin with 1, so a[0] is 1 and processSample
    // need not divide by it.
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

// s[1] to s[4] hold the last four inner values, newest first, and s[0] the one being made. The
// shift starts at the oldest, so no value is overwritten before it has moved.
double KeywiseKWeightingFilter::processSample (State& s, double x) const noexcept
{
    s[0] = x - a[1] * s[1] - a[2] * s[2] - a[3] * s[3] - a[4] * s[4];
    const double y = b[0] * s[0] + b[1] * s[1] + b[2] * s[2] + b[3] * s[3] + b[4] * s[4];
    s[4] = s[3];
    s[3] = s[2];
    s[2] = s[1];
    s[1] = s[0];
    return y;
}

// Divides each sample by scale before filtering, so 16384 at scale 32768 enters as 0.5. Refused
// arguments leave the output untouched.
void KeywiseKWeightingFilter::processChannel (int channel, const float* input, double* output, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
        return;

    auto& s = state[(size_t) channel];

    for (int i = 0; i < count; ++i)
        output[i] = processSample (s, (double) input[i] / scale);
}

int KeywiseKWeightingFilter::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return channels;

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const size_t index = (size_t) i * (size_t) channels + (size_t) c;
            output[index] = processSample (state[(size_t) c], (double) input[index] / scale);
        }

    return channels;
}
