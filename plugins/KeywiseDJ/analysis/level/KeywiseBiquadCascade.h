#pragma once

#include <complex>
#include <vector>

/** A cascade of second-order sections in direct form II, run in double precision over 32-bit float
    input, with its own state per channel. The ECMA-418, ITU-R 468, A and C weighting filters are
    cascades of this kind.
*/
class KeywiseBiquadCascade
{
public:
    /** One section; a0 = 1 is implied. */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** Clears, then with channels > 0 and a positive rate keeps a copy of the sections and zeroed
        state for every channel. */
    void setSections (int channels, double sampleRate, const std::vector<Section>& sections);

    /** No sections, no state, 0 channels, rate 0. */
    void clear() noexcept;

    /** Filters input[i] / scale into output[i]. Does nothing for a channel outside the cascade, a
        null buffer, count <= 0 or scale = 0. */
    void processChannel (int channel, const float* input, double* output, int count, double scale) noexcept;

    /** Channels first and first + 1 at once, as processChannel on each would filter them, only
        quicker. Does nothing when first + 1 is outside the cascade, a buffer is null, count <= 0
        or scale = 0. */
    void processChannelPair (int first, const float* input0, const float* input1, double* output0, double* output1,
                             int count, double scale) noexcept;

    /** processChannelPair with the outputs interleaved: frame i's at output[2 i] and output[2 i + 1],
        which spares the wavefront's copy out of its own interleaved buffer. */
    void processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output, int count,
                                        double scale) noexcept;

    /** processChannel over interleaved frames (channel c of frame i at i * channels + c); returns
        the channel count. */
    int processInterleaved (const float* input, double* output, int frames, double scale) noexcept;

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<Section>& getSections() const noexcept { return sections; }

private:
    double processSample (double* channelState, double x) const noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<Section> sections;
    std::vector<double> state; // per channel, per section: w1, w2
};

/** The linear magnitude of the whole cascade at a frequency (held within 0..rate / 2); 1 for a
    cascade without a rate. */
double getBiquadCascadeMagnitude (const KeywiseBiquadCascade& cascade, double frequencyHz) noexcept;

/** |b0 + b1 z^-1 + b2 z^-2| / |1 + a1 z^-1 + a2 z^-2| at z = e^(j omega); 0 where the denominator
    vanishes (below 1e-12). */
double sectionMagnitude (const KeywiseBiquadCascade::Section& section, double omega) noexcept;

/** dividend / divisor by Smith's method, which avoids overflow in the intermediate products. A NaN
    in the divisor, or a zero or non-finite scaled denominator, gives NaN parts; a divisor of exactly
    zero divides both parts of the dividend by zero. */
std::complex<double> complexDivide (std::complex<double> dividend, std::complex<double> divisor) noexcept;
