/*
 * Weights a multi-channel signal with one filter, held in a variant as either the K-weighting
 * section or a biquad cascade. prepare stores the channel count and rate and calls configure,
 * which replaces the held design with a new one for that rate. The process methods hand their
 * arguments on to whichever alternative is held, so a design has to come before processing. The
 * design functions are free functions that fill a cascade given to them: from a coefficient table,
 * from an analog prototype, or from pole frequencies normalised at 1 kHz.
 */
#include "KeywiseWeightingFilter.h"

#include "KeywiseWeightingCoefficients.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{
using Section = KeywiseBiquadCascade::Section;
using Complex = std::complex<double>;

// Sets the cascade, with its first numerator scaled so that the gain at 1 kHz is exactly 0 dB.
void setNormalisedAt1kHz (KeywiseBiquadCascade& cascade, int channels, double sampleRate, std::vector<Section> sections)
{
    // The cascade is set twice: first unscaled, so that its gain at 1 kHz can be measured, then
    // with the corrected numerator. Section gains multiply, so scaling one numerator scales the
    // whole cascade: a measured 0.5 doubles b0, b1 and b2 of the first section.
    cascade.setSections (channels, sampleRate, sections);
    const double magnitude = getBiquadCascadeMagnitude (cascade, 1000.0);

    // Dividing by a zero or non-finite magnitude would ruin the coefficients, so the unscaled
    // cascade stays in that case.
    if (sections.empty() || ! (magnitude > 0.0) || ! std::isfinite (magnitude))
        return;

    sections[0].b0 /= magnitude;
    sections[0].b1 /= magnitude;
    sections[0].b2 /= magnitude;
    cascade.setSections (channels, sampleRate, sections);
}

// 1 - (r1 + r2) z^-1 + r1 r2 z^-2 for the roots given (two, one or none).
std::array<double, 2> polynomialOf (const Complex* roots, int count)
{
    // The two roots are real or a conjugate pair, so the imaginary parts cancel and the real parts
    // suffice. Two roots at -1 give { 2, 1 }, that is 1 + 2 z^-1 + z^-2.
    if (count == 2)
        return { -(roots[0].real() + roots[1].real()), (roots[0] * roots[1]).real() };

    if (count == 1)
        return { -roots[0].real(), 0.0 };

    return { 0.0, 0.0 };
}
}

bool KeywiseWeightingFilter::prepare (int numChannels, double rate, int newKind)
{
    reset();

    // Written as a negation so that a NaN rate is refused too.
    if (numChannels < 1 || ! (rate > 0.0))
        return false;

    channels = numChannels;
    sampleRate = rate;

    if (! configure (newKind))
    {
        reset();
        return false;
    }

    return true;
}

bool KeywiseWeightingFilter::configure (int newKind)
{
    // A refused kind returns before anything is changed, so a direct call that fails leaves the
    // earlier design in place.
    if (newKind < KeywiseLevelContour::kWeighting || newKind > KeywiseLevelContour::cWeighting
        || channels < 1 || ! (sampleRate > 0.0))
        return false;

    kind = newKind;

    if (kind == KeywiseLevelContour::kWeighting)
    {
        design.emplace<KeywiseKWeightingFilter>().designKWeighting (channels, sampleRate);
        return true;
    }

    // emplace destroys the earlier design together with its filter state, even when the kind stays
    // the same.
    auto& cascade = design.emplace<KeywiseBiquadCascade>();

    switch (kind)
    {
        case KeywiseLevelContour::ecma418: designEcma418 (cascade, channels, sampleRate); break;
        case KeywiseLevelContour::itu468: designItu468 (cascade, channels, sampleRate); break;
        case KeywiseLevelContour::aWeighting: designAWeighting (cascade, channels, sampleRate); break;
        default: designCWeighting (cascade, channels, sampleRate); break;
    }

    return true;
}

void KeywiseWeightingFilter::reset()
{
    // Clears the alternative that is held without switching to the other one; kind keeps its value
    // as well.
    std::visit ([] (auto& d) { d.clear(); }, design);
    channels = 0;
    sampleRate = 0.0;
}

void KeywiseWeightingFilter::processChannel (int channel, const float* input, double* output, int count, double scale) noexcept
{
    std::visit ([&] (auto& d) { d.processChannel (channel, input, output, count, scale); }, design);
}

void KeywiseWeightingFilter::processChannelPair (int first, const float* input0, const float* input1,
                                                 double* output0, double* output1, int count, double scale) noexcept
{
    std::visit ([&] (auto& d) { d.processChannelPair (first, input0, input1, output0, output1, count, scale); }, design);
}

void KeywiseWeightingFilter::processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output,
                                                            int count, double scale) noexcept
{
    std::visit ([&] (auto& d) { d.processChannelPairInterleaved (first, input0, input1, output, count, scale); }, design);
}

void KeywiseWeightingFilter::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    std::visit ([&] (auto& d) { d.processInterleaved (input, output, frames, scale); }, design);
}

int nearestFilterRateIndex (double sampleRate) noexcept
{
    const auto& rates = KeywiseWeightingCoefficients::designRates;
    int best = 0;

    // The strict comparison keeps the earlier entry on a tie. A NaN rate fails each comparison and
    // gives index 0.
    for (int i = 1; i < KeywiseWeightingCoefficients::numDesignRates; ++i)
        if (std::abs (sampleRate - rates[i]) < std::abs (sampleRate - rates[best]))
            best = i;

    return best;
}

void designEcma418 (KeywiseBiquadCascade& cascade, int channels, double sampleRate)
{
    // The coefficients belong to the design rate, so at another rate the curve moves along the
    // frequency axis in proportion: a rate 5 percent higher puts its features 5 percent higher.
    const auto& set = KeywiseWeightingCoefficients::ecma418Sections[nearestFilterRateIndex (sampleRate)];
    std::vector<Section> sections;

    for (const auto& c : set)
        sections.push_back ({ c[0], c[1], c[2], c[3], c[4] });

    cascade.setSections (channels, sampleRate, sections);
}

void designItu468 (KeywiseBiquadCascade& cascade, int channels, double sampleRate)
{
    if (channels < 1 || ! (sampleRate > 0.0))
    {
        cascade.clear();
        return;
    }

    const auto& p = KeywiseWeightingCoefficients::itu468Prototypes[nearestFilterRateIndex (sampleRate)];
    // A negative real part is what makes the bilinear transform place a pole inside the unit
    // circle, where the filter is stable.
    const auto stable = [] (double value) { return std::min (value, -1e-9); };

    // Analog poles: p0, four conjugate pairs, p9; one analog zero at s = 0.
    std::array<Complex, 10> poles;
    poles[0] = stable (p[0]);

    for (int k = 0; k < 4; ++k)
    {
        const double re = stable (p[1 + 2 * k]);
        const double im = std::max (std::abs (p[2 + 2 * k]), 1e-9);
        poles[(size_t) (1 + 2 * k)] = Complex (re, im);
        poles[(size_t) (2 + 2 * k)] = Complex (re, -im);
    }

    poles[9] = stable (p[9]);

    const double m = 2.0 * sampleRate;
    const auto bilinear = [m] (Complex s) { return (m + s) / (m - s); };

    std::array<Complex, 10> digitalPoles;
    std::transform (poles.begin(), poles.end(), digitalPoles.begin(), bilinear);

    // The transformed zero at s = 0 and one zero fewer than poles at z = -1.
    std::array<Complex, 10> zeros;
    zeros[0] = bilinear (Complex (0.0, 0.0));
    // Ten poles and one finite zero leave nine zeros at infinity, which the bilinear transform
    // maps to the Nyquist frequency.
    std::fill (zeros.begin() + 1, zeros.end(), Complex (-1.0, 0.0));

    for (auto& z : zeros)
        if (std::abs (z) > 1.0)
            z = 1.0 / std::conj (z);

    // Pole groups {p0, p9}, then each pair; zero groups in neighbouring pairs.
    const std::array<Complex, 2> realPoles { digitalPoles[0], digitalPoles[9] };
    std::vector<Section> sections;

    for (int k = 0; k < 5; ++k)
    {
        // Pair k lies at positions 2k - 1 and 2k: 1 and 2 for k = 1, 7 and 8 for k = 4. The first
        // zero group, 1 and -1, gives 1 - z^-2; the others give 1 + 2 z^-1 + z^-2.
        const auto a = k == 0 ? polynomialOf (realPoles.data(), 2) : polynomialOf (digitalPoles.data() + 2 * k - 1, 2);
        const auto b = polynomialOf (zeros.data() + 2 * k, 2);
        sections.push_back ({ 1.0, b[0], b[1], a[0], a[1] });
    }

    const Complex e = std::polar (1.0, 2.0 * M_PI * 6300.0 / sampleRate);
    Complex numerator (1.0, 0.0), denominator (1.0, 0.0);

    // With as many zeros as poles, the factors e - z have the same magnitude ratio as the
    // sections' factors in z^-1.
    for (const auto& z : zeros)
        numerator *= e - z;

    for (const auto& q : digitalPoles)
        denominator *= e - q;

    // 10^0.61 is about 4.07, or +12.2 dB. The small addend keeps the division defined when the
    // gain is zero.
    const double scale = std::pow (10.0, 0.61) / (std::abs (numerator / denominator) + 1e-30);
    sections[0].b0 *= scale;
    sections[0].b1 *= scale;
    sections[0].b2 *= scale;

    cascade.setSections (channels, sampleRate, sections);
}

void designAWeighting (KeywiseBiquadCascade& cascade, int channels, double sampleRate)
{
    if (channels < 1 || ! (sampleRate > 0.0))
    {
        cascade.clear();
        return;
    }

    // IEC 61672 poles: 20.598997, 107.65265, 737.86223 and 12194.217 Hz.
    const double p1 = std::exp (-129.42731529303637 / sampleRate);
    const double p2 = std::exp (-676.4015487589464 / sampleRate);
    const double p3 = std::exp (-4636.125122258764 / sampleRate);
    const double p4 = std::exp (-76618.52508695953 / sampleRate);

    // The outermost poles count twice and the middle two once. The two numerators 1, -2, 1 put
    // four zeros at DC.
    setNormalisedAt1kHz (cascade, channels, sampleRate,
                         { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                           { 1.0, -2.0, 1.0, -(p2 + p3), p2 * p3 },
                           { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 } });
}

void designCWeighting (KeywiseBiquadCascade& cascade, int channels, double sampleRate)
{
    if (channels < 1 || ! (sampleRate > 0.0))
    {
        cascade.clear();
        return;
    }

    // 20.6 Hz and 12200 Hz.
    const double p1 = std::exp (-129.4336173278995 / sampleRate);
    const double p4 = std::exp (-76654.86074759095 / sampleRate);

    // Without the two middle poles and their two zeros, two sections are enough.
    setNormalisedAt1kHz (cascade, channels, sampleRate,
                         { { 1.0, -2.0, 1.0, -2.0 * p1, p1 * p1 },
                           { 1.0, 0.0, 0.0, -2.0 * p4, p4 * p4 } });
}
