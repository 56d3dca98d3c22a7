/*
 * Runs one tempo band as a recursive filter: makeBand picks a pair of coefficient sets from the
 * table, and process turns each sample into an output from the stored inputs and outputs. Samples
 * must arrive in order, since each call rewrites the histories that the next one reads.
 */
#include "KeywiseOnsetBandFilter.h"

namespace
{
struct BandCoefficients
{
    KeywiseOnsetBandFilter::Coefficients p, q;
};

const BandCoefficients bandCoefficients[6] = {
    { { 1, -5.9824, 14.9136, -19.8306, 14.834, -5.9186, 0.9841 },
      { 0.0099, -0.0596, 0.1488, -0.1983, 0.1488, -0.0596, 0.0099 } },
    { { 1, -5.9777, 14.8941, -19.7994, 14.8107, -5.9109, 0.9833 },
      { 0.0008, -0.0031, 0.0039, 0, -0.0039, 0.0031, -0.0008 } },
    { { 1, -5.9445, 14.7453, -19.536, 14.5807, -5.8125, 0.9669 },
      { 0.0016, -0.0062, 0.0077, 0, -0.0077, 0.0062, -0.0016 } },
    { { 1, -5.8459, 14.3244, -18.8305, 14.0062, -5.5891, 0.9349 },
      { 0.0031, -0.012, 0.0147, 0, -0.0147, 0.012, -0.0031 } },
    { { 1, -5.5249, 13.0378, -16.8004, 12.4644, -5.0499, 0.874 },
      { 0.0062, -0.0222, 0.0257, 0, -0.0257, 0.0222, -0.0062 } },
    { { 1, -4.3595, 8.5011, -9.3963, 6.2685, -2.428, 0.4444 },
      { 0.3918, -2.2137, 5.3423, -7.0405, 5.3423, -2.2137, 0.3918 } },
};
}

KeywiseOnsetBandFilter::KeywiseOnsetBandFilter (const Coefficients& newP, const Coefficients& newQ) noexcept
    : p (newP), q (newQ)
{
}

KeywiseOnsetBandFilter KeywiseOnsetBandFilter::makeBand (int band) noexcept
{
    const auto& c = bandCoefficients[band >= 1 && band <= 6 ? band - 1 : 0];
    return { c.p, c.q };
}

double KeywiseOnsetBandFilter::process (double input) noexcept
{
    // The older slots take the previous input before slot 0 is overwritten, so p[1] to p[6] act as
    // one coefficient, their sum. For band 2 that is -0.9999, which makes the input side nearly a
    // plain difference of neighbouring samples.
    for (std::size_t i = 1; i < x.size(); ++i)
        x[i] = x[0];

    x[0] = input;

    // The sums run in this order, with the output history as it was before this sample.
    double output = 0.0;

    for (std::size_t i = 0; i < p.size(); ++i)
        output += p[i] * x[i];

    // q[0] weights the previous output and q[1] to q[6] the one before it. These terms are added,
    // not subtracted.
    for (std::size_t i = 0; i < q.size(); ++i)
        output += q[i] * y[i];

    for (std::size_t i = 1; i < y.size(); ++i)
        y[i] = y[0];

    y[0] = output;
    return output;
}
