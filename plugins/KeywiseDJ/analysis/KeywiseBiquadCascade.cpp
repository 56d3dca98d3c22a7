/*
 * Runs audio through a chain of second-order filter sections and computes the gain of such a chain
 * at a given frequency. setSections has to come first: until then there are no channels and the
 * process methods write nothing. The filter memory carries over from call to call, so a stream can
 * be fed in blocks. The magnitude functions use only the coefficients and the sample rate, not
 * that memory.
 */
#include "KeywiseBiquadCascade.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Clears first, so a refused channel count or rate leaves an empty cascade and not the old one.
// The negated comparison also refuses a NaN rate.
void KeywiseBiquadCascade::setSections (int numChannels, double rate, const std::vector<Section>& newSections)
{
    clear();

    if (numChannels <= 0 || ! (rate > 0.0))
        return;

    channels = numChannels;
    sampleRate = rate;
    sections = newSections;
    // Two values per section, grouped by channel: 2 channels with 3 sections take 12 values, and
    // channel 1 starts at index 6.
    state.assign ((size_t) channels * sections.size() * 2, 0.0);
}

void KeywiseBiquadCascade::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    sections.clear();
    state.clear();
}

// Direct form II: w is the input less the feedback, and the output of one section is the input of
// the next. Without sections the sample comes back unchanged.
double KeywiseBiquadCascade::processSample (double* channelState, double x) const noexcept
{
    for (const auto& s : sections)
    {
        double& w1 = channelState[0];
        double& w2 = channelState[1];
        const double w = x - s.a1 * w1 - s.a2 * w2;
        x = s.b0 * w + s.b1 * w1 + s.b2 * w2;
        // The older value moves first; the other order would lose w1.
        w2 = w1;
        w1 = w;
        channelState += 2;
    }

    return x;
}

void KeywiseBiquadCascade::processChannel (int channel, const float* input, double* output, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
        return;

    double* channelState = state.data() + (size_t) channel * sections.size() * 2;

    for (int i = 0; i < count; ++i)
        output[i] = processSample (channelState, (double) input[i] / scale);
}

// Returns the channel count even when nothing was processed. In stereo, frame 3 of channel 1 is
// index 7.
int KeywiseBiquadCascade::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return channels;

    const size_t stride = sections.size() * 2;

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const size_t index = (size_t) i * (size_t) channels + (size_t) c;
            output[index] = processSample (state.data() + (size_t) c * stride, (double) input[index] / scale);
        }

    return channels;
}

double getBiquadCascadeMagnitude (const KeywiseBiquadCascade& cascade, double frequencyHz) noexcept
{
    const double rate = cascade.getSampleRate();

    if (! (rate > 0.0))
        return 1.0;

    // Limits the frequency to 0 up to half the rate: at 48000 Hz, 30000 counts as 24000. Negative
    // and NaN frequencies count as 0.
    const double f = frequencyHz > 0.0 ? std::min (frequencyHz, rate / 2.0) : 0.0;
    const double omega = 2.0 * M_PI * f / rate;
    double magnitude = 1.0;

    for (const auto& section : cascade.getSections())
        magnitude *= sectionMagnitude (section, omega);

    return magnitude;
}

// Evaluates the section on the unit circle. At omega 0 both delays are 1, so the gain is |b0 + b1
// + b2| / |1 + a1 + a2|.
double sectionMagnitude (const KeywiseBiquadCascade::Section& section, double omega) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -omega);
    const std::complex<double> z2 = std::polar (1.0, -2.0 * omega);
    const auto numerator = section.b0 + section.b1 * z1 + section.b2 * z2;
    const auto denominator = 1.0 + section.a1 * z1 + section.a2 * z2;

    if (std::abs (denominator) < 1e-12)
        return 0.0;

    return std::abs (complexDivide (numerator, denominator));
}

// Scales by the larger part of the divisor, so c and d are never squared and cannot overflow that
// way. For (1 + 2i) / (3 + 4i) the second branch applies: ratio 0.75, denominator 6.25, result
// 0.44 + 0.08i.
std::complex<double> complexDivide (std::complex<double> dividend, std::complex<double> divisor) noexcept
{
    const double a = dividend.real(), b = dividend.imag();
    const double c = divisor.real(), d = divisor.imag();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    if (std::isnan (c) || std::isnan (d))
        return { nan, nan };

    if (c == 0.0 && d == 0.0)
        return { a / c, b / c };

    if (std::abs (c) >= std::abs (d))
    {
        const double ratio = d / c;
        const double denominator = c + d * ratio;

        if (denominator == 0.0 || ! std::isfinite (denominator))
            return { nan, nan };

        return { (a + b * ratio) / denominator, (b - a * ratio) / denominator };
    }

    const double ratio = c / d;
    const double denominator = c * ratio + d;

    if (denominator == 0.0 || ! std::isfinite (denominator))
        return { nan, nan };

    return { (a * ratio + b) / denominator, (b * ratio - a) / denominator };
}
