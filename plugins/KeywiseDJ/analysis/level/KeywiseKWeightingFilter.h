#pragma once

#include <array>
#include <cstddef>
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

    /** processChannelPair with the outputs interleaved: frame i's at output[2 i] and output[2 i + 1]. */
    void processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output, int count,
                                        double scale) noexcept;

    /** processChannelPair, except that every output sample's square is added, in time order, to
        each of four sums per channel (sums0[0..3], sums1[0..3]) instead of being written out: the
        open gating blocks of the loudness meter, summed while the filter runs. */
    void processChannelPairSquares (int first, const float* input0, const float* input1, int count, double scale,
                                    double* sums0, double* sums1) noexcept;

    /** processChannelPairSquares, calling perFrame (i) for every frame i in order inside the
        filter's loop: a caller's own recursion then runs beside the filter's, both waiting on
        their own results at once instead of one loop after the other. */
    template <typename PerFrame>
    void processChannelPairSquares (int first, const float* input0, const float* input1, int count, double scale,
                                    double* sums0, double* sums1, PerFrame&& perFrame) noexcept;

    /** processChannel over interleaved frames (channel c of frame i at i * channels + c); returns
        the channel count. */
    int processInterleaved (const float* input, double* output, int frames, double scale) noexcept;

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** b0..b4 and a0..a4 (a0 = 1 once designed). */
    const std::array<double, 5>& getNumerator() const noexcept { return b; }
    const std::array<double, 5>& getDenominator() const noexcept { return a; }

private:
    using State = std::array<double, 5>; // w, w1, w2, w3, w4
    using Coefficients = std::array<double, 5>;
    typedef double Pair __attribute__ ((vector_size (16)));

    // Two channels, one in each lane, so that their independent recursions overlap; take (i, y) is
    // handed every frame's output pair.
    template <typename Take>
    static inline __attribute__ ((always_inline)) void runPairInto (const Coefficients& b, const Coefficients& a, State& s0,
                                                                    State& s1, const float* input0, const float* input1,
                                                                    size_t inputStride, int frames, double scale,
                                                                    Take&& take) noexcept;

    bool isPairInRange (int first, const void* input0, const void* input1, const void* output0, const void* output1,
                        int count, double scale) const noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    std::array<double, 5> b {};
    std::array<double, 5> a {};
    std::vector<State> state;
};

//==============================================================================
template <typename Take>
inline void KeywiseKWeightingFilter::runPairInto (const Coefficients& b, const Coefficients& a, State& s0, State& s1,
                                                  const float* input0, const float* input1, size_t inputStride,
                                                  int frames, double scale, Take&& take) noexcept
{
    // Each sample: w = x - a1 w1 - a2 w2 - a3 w3 - a4 w4, y = b0 w + b1 w1 + ... + b4 w4, evaluated
    // left to right, then the state shifts by one. The state stays in locals: held in the vector,
    // every sample's update would wait for the last one's stores.
    Pair w1 { s0[1], s1[1] }, w2 { s0[2], s1[2] }, w3 { s0[3], s1[3] }, w4 { s0[4], s1[4] };
    size_t in = 0;
    // The coefficients in locals too, so that stores made by take cannot be taken to change them.
    const Pair a1 { a[1], a[1] }, a2 { a[2], a[2] }, a3 { a[3], a[3] }, a4 { a[4], a[4] };
    const Pair b0 { b[0], b[0] }, b1 { b[1], b[1] }, b2 { b[2], b[2] }, b3 { b[3], b[3] }, b4 { b[4], b[4] };
    // Dividing by one changes no value, and the division would cost a good share of the loop.
    const bool divide = scale != 1.0;

    for (int i = 0; i < frames; ++i, in += inputStride)
    {
        Pair x { (double) input0[in], (double) input1[in] };

        if (divide)
            x = x / scale;

        const Pair w = x - a1 * w1 - a2 * w2 - a3 * w3 - a4 * w4;
        take (i, b0 * w + b1 * w1 + b2 * w2 + b3 * w3 + b4 * w4);
        w4 = w3;
        w3 = w2;
        w2 = w1;
        w1 = w;
    }

    s0 = { w1[0], w1[0], w2[0], w3[0], w4[0] };
    s1 = { w1[1], w1[1], w2[1], w3[1], w4[1] };
}

template <typename PerFrame>
inline __attribute__ ((always_inline)) void KeywiseKWeightingFilter::processChannelPairSquares (int first, const float* input0, const float* input1, int count,
                                                                                                double scale, double* sums0, double* sums1,
                                                                                                PerFrame&& perFrame) noexcept
{
    if (! isPairInRange (first, input0, input1, sums0, sums1, count, scale))
        return;

    // Each output's square goes into four sums per channel: the additions wait only on their own
    // sums, so they run in the time the recursion leaves. Sum k of both channels shares a vector,
    // so that the pair of squares is added as it comes, with no lanes to move.
    Pair sum[4] { { sums0[0], sums1[0] }, { sums0[1], sums1[1] }, { sums0[2], sums1[2] }, { sums0[3], sums1[3] } };

    runPairInto (b, a, state[(size_t) first], state[(size_t) first + 1], input0, input1, 1, count, scale,
                 [&] (int i, const Pair& y) {
        const Pair square = y * y;

        for (auto& s : sum)
            s = s + square;

        perFrame (i);
    });

    for (int k = 0; k < 4; ++k)
    {
        sums0[k] = sum[k][0];
        sums1[k] = sum[k][1];
    }
}
