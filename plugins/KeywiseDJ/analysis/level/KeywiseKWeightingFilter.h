#pragma once

#include <array>
#include <vector>

/** The K-weighting of ITU-R BS.1770: its shelving pre-filter and high-pass combined into one
    fourth-order section, run in direct form II with five state values per channel. The response is
    left as the standard defines it (about +0.7 dB at 1 kHz); the level meter accounts for that.
*/
class KeywiseKWeightingFilter
{
public:
    /** Clears, then with channels >= 1 and a positive rate designs the section for that rate and
        gives every channel five zero state values. */
    void designKWeighting (int channels, double sampleRate);

    /** No coefficients, no state, 0 channels, rate 0. */
    void clear() noexcept;

    /** Filters input[i] / scale into output[i]. Does nothing for a channel outside the design, a
        null buffer, count <= 0 or scale = 0. */
    void processChannel (int channel, const float* input, double* output, int count, double scale) noexcept;

    /** Channels first and first + 1 at once, as processChannel on each would filter them, only
        quicker. Does nothing when first + 1 is outside the design, a buffer is null, count <= 0 or
        scale = 0. */
    void processChannelPair (int first, const float* input0, const float* input1, double* output0, double* output1,
                             int count, double scale) noexcept;

    /** processChannelPair, except that every output sample's square is added, in time order, to
        each of four sums per channel (sums0[0..3], sums1[0..3]) instead of being written out: the
        open gating blocks of the loudness meter, summed while the filter runs. */
    void processChannelPairSquares (int first, const float* input0, const float* input1, int count, double scale,
                                    double* sums0, double* sums1) noexcept;

    /** processChannel over interleaved frames (channel c of frame i at i * channels + c); returns
        the channel count. */
    int processInterleaved (const float* input, double* output, int frames, double scale) noexcept;

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** b0..b4 and a0..a4 (a0 = 1 once designed). */
    const std::array<double, 5>& getNumerator() const noexcept { return b; }
    const std::array<double, 5>& getDenominator() const noexcept { return a; }

private:
    using State = std::array<double, 5>;  // w, w1, w2, w3, w4

    int channels = 0;
    double sampleRate = 0.0;
    std::array<double, 5> b {};
    std::array<double, 5> a {};
    std::vector<State> state;
};
