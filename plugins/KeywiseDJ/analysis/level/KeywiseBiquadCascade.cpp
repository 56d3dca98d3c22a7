#include "KeywiseBiquadCascade.h"

#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

void KeywiseBiquadCascade::setSections (int numChannels, double rate, const std::vector<Section>& newSections)
{
    clear();

    if (numChannels <= 0 || ! (rate > 0.0))
        return;

    channels = numChannels;
    sampleRate = rate;
    sections = newSections;
    state.assign ((size_t) channels * sections.size() * 2, 0.0);
}

void KeywiseBiquadCascade::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    sections.clear();
    state.clear();
}

double KeywiseBiquadCascade::processSample (double* channelState, double x) const noexcept
{
    for (const auto& s : sections)
    {
        double& w1 = channelState[0];
        double& w2 = channelState[1];
        const double w = x - s.a1 * w1 - s.a2 * w2;
        x = s.b0 * w + s.b1 * w1 + s.b2 * w2;
        w2 = w1;
        w1 = w;
        channelState += 2;
    }

    return x;
}

namespace
{
// The recursion of one section cannot be split, but the sections of a cascade can run side by
// side when each lags one sample behind the one before it: at step t, section s works on sample
// t - s. The sections sit in "slots" across the lanes of a few vectors, so that every step is a
// handful of independent vector sections, each fed by the previous step's output of the slot
// before it. A vector holds one channel, or two channels side by side; its lanes form groups of
// one lane per channel, and lane group g of vector p holds slot g * vectors + p. Each lane
// does exactly the arithmetic of processSample in the same order, so the output is bit for bit
// that of the plain loop. Slots past the last section pass their input on unchanged; in the
// first and last slots - 1 steps, slots that have no sample yet or any more keep their state.
//
// The four-lane vectors are compiled only inside the AVX2 entries below, the eight-lane ones only
// inside the AVX-512 entries. Neither may fuse a multiply and an add, which would round
// differently from the plain loop: AVX2 alone has no fused instructions, and the file is built
// without contraction for AVX-512, which has them.
using UltraVector = PluginSimd::Double8;
using UltraMask = PluginSimd::Mask8;
using WideVector = PluginSimd::Double4;
using WideMask = PluginSimd::Mask4;
using NarrowVector = PluginSimd::Double2;
using NarrowMask = PluginSimd::Mask2;
using PluginSimd::hasAvx2;
using PluginSimd::hasAvx512;
using PluginSimd::Lanes;

using Section = KeywiseBiquadCascade::Section;

// Few enough vectors per pass that their state mostly stays in registers; measured best.
constexpr int maxPassVectors = 6;
constexpr int maxPairPassVectors = 4;
// Eight lanes hold two channels in four lane groups, and the lane groups of one pass form a
// loop whose latency bounds every step of it: all sections of a 22-section cascade in one pass
// is then quicker than two passes with their state all in registers.
constexpr int maxUltraPairPassVectors = 6;

// Below this many frames the plain loop is quicker than filling and draining the slots.
constexpr int minWavefrontFrames = 128;

// The wavefront needs at least two vectors' worth of sections.
constexpr int minSections (int groups) { return groups + 1; }

// Frames that processInterleaved and processChannelPair gather at a time.
constexpr int chunkFrames = 1024;

template <typename Vector, int channels, int vectors, int padding, bool ramp>
inline __attribute__ ((always_inline)) void wavefrontStep (const Vector (&c)[vectors][5], Vector (&w1)[vectors],
                                                           Vector (&w2)[vectors], Vector (&y)[vectors], const Vector& x,
                                                           const typename Lanes<Vector>::Mask (&active)[vectors]) noexcept
{
    using Mask = typename Lanes<Vector>::Mask;
    constexpr int lanes = Lanes<Vector>::count;
    constexpr int groups = lanes / channels;
    constexpr int firstPadding = groups * vectors - padding;

    // The new frame enters the first lane group; the last vector's outputs move up one group.
    Vector first;

    if constexpr (groups == 1)
        first = x;
    else if constexpr (lanes == 8 && channels == 1)
        first = __builtin_shuffle (x, y[vectors - 1], UltraMask { 0, 8, 9, 10, 11, 12, 13, 14 });
    else if constexpr (lanes == 8)
        first = __builtin_shuffle (x, y[vectors - 1], UltraMask { 0, 1, 8, 9, 10, 11, 12, 13 });
    else if constexpr (lanes == 4 && channels == 1)
        first = __builtin_shuffle (x, y[vectors - 1], WideMask { 0, 4, 5, 6 });
    else if constexpr (lanes == 4)
        first = __builtin_shuffle (x, y[vectors - 1], WideMask { 0, 1, 4, 5 });
    else
        first = __builtin_shuffle (x, y[vectors - 1], NarrowMask { 0, 2 });

        // Downwards, so that each vector still reads the previous step's output of the one before.
#pragma GCC unroll 16
    for (int p = vectors - 1; p >= 0; --p)
    {
        const Vector in = p > 0 ? y[p - 1] : first;
        const Vector w = in - c[p][3] * w1[p] - c[p][4] * w2[p];
        Vector out = c[p][0] * w + c[p][1] * w1[p] + c[p][2] * w2[p];

        if ((groups - 1) * vectors + p >= firstPadding)
        {
            Mask through {};

            for (int h = 0; h < lanes; ++h)
                through[h] = (h / channels) * vectors + p >= firstPadding ? -1 : 0;

            out = (Vector) (((Mask) in & through) | ((Mask) out & ~through));
        }

        y[p] = out;

        if constexpr (ramp)
        {
            const Mask keep = ~active[p];
            w2[p] = (Vector) (((Mask) w1[p] & active[p]) | ((Mask) w2[p] & keep));
            w1[p] = (Vector) (((Mask) w & active[p]) | ((Mask) w1[p] & keep));
        }
        else
        {
            w2[p] = w1[p];
            w1[p] = w;
        }
    }
}

// The steps from..to - 1 of a pass over frames frames, in place in buffer (channels values a
// frame). Only the ramps at either end need the slot masks. Kept apart from runPass and
// always inlined (as a lambda could not be) so that it is compiled for the caller's target.
template <typename Vector, int channels, int vectors, int padding, bool ramp>
inline __attribute__ ((always_inline)) void runSteps (int from, int to, int frames, const Vector (&c)[vectors][5],
                                                      Vector (&w1)[vectors], Vector (&w2)[vectors], Vector (&y)[vectors],
                                                      typename Lanes<Vector>::Mask (&active)[vectors], double* buffer) noexcept
{
    constexpr int lanes = Lanes<Vector>::count;
    constexpr int lag = (lanes / channels) * vectors - 1; // of the output behind the input

    for (int t = from; t < to; ++t)
    {
        if constexpr (ramp)
            for (int p = 0; p < vectors; ++p)
                for (int h = 0; h < lanes; ++h)
                {
                    const int sample = t - ((h / channels) * vectors + p);
                    active[p][h] = sample >= 0 && sample < frames ? -1 : 0;
                }

        // A channel pair on eight lanes moves its frame in and out as one 128-bit value: no
        // lane inserts or extractions beyond one, on the ports the arithmetic needs. The
        // wavefront step reads only the first two lanes of x.
        constexpr bool pairOnEight = lanes == 8 && channels == 2;
        Vector x {};

        if (! ramp || t < frames)
        {
            if constexpr (pairOnEight)
            {
                NarrowVector frame;
                std::memcpy (&frame, buffer + 2 * t, sizeof (frame));
                x = __builtin_shufflevector (frame, frame, 0, 1, -1, -1, -1, -1, -1, -1);
            }
            else
                for (int k = 0; k < channels; ++k)
                    x[k] = buffer[channels * t + k];
        }

        wavefrontStep<Vector, channels, vectors, padding, ramp> (c, w1, w2, y, x, active);

        if (! ramp || t >= lag)
        {
            if constexpr (pairOnEight)
            {
                const NarrowVector frame = __builtin_shufflevector (y[vectors - 1], y[vectors - 1], 6, 7);
                std::memcpy (buffer + 2 * (t - lag), &frame, sizeof (frame));
            }
            else
                for (int k = 0; k < channels; ++k)
                    buffer[channels * (t - lag) + k] = y[vectors - 1][lanes - channels + k];
        }
    }
}

// One pass of groups * vectors - padding sections, in place over buffer (channels values per
// frame); channel k's state at state + k * stateStride, two values per section.
template <typename Vector, int channels, int vectors, int padding>
inline __attribute__ ((always_inline)) void runPass (const Section* sections, double* state, size_t stateStride,
                                                     double* buffer, int frames) noexcept
{
    using Mask = typename Lanes<Vector>::Mask;
    constexpr int lanes = Lanes<Vector>::count;
    constexpr int slots = (lanes / channels) * vectors;
    constexpr int sectionCount = slots - padding;

    Vector c[vectors][5], w1[vectors], w2[vectors], y[vectors];
    Mask active[vectors] {};

    for (int p = 0; p < vectors; ++p)
        for (int h = 0; h < lanes; ++h)
        {
            const int slot = (h / channels) * vectors + p;
            const bool used = slot < sectionCount;
            const Section s = used ? sections[slot] : Section { 0.0, 0.0, 0.0, 0.0, 0.0 };
            const double* w = state + (size_t) (h % channels) * stateStride + 2 * (size_t) slot;
            c[p][0][h] = s.b0;
            c[p][1][h] = s.b1;
            c[p][2][h] = s.b2;
            c[p][3][h] = s.a1;
            c[p][4][h] = s.a2;
            w1[p][h] = used ? w[0] : 0.0;
            w2[p][h] = used ? w[1] : 0.0;
            y[p][h] = 0.0;
        }

    const int fillEnd = std::min (slots - 1, frames);
    runSteps<Vector, channels, vectors, padding, true> (0, fillEnd, frames, c, w1, w2, y, active, buffer);
    runSteps<Vector, channels, vectors, padding, false> (fillEnd, frames, frames, c, w1, w2, y, active, buffer);
    runSteps<Vector, channels, vectors, padding, true> (std::max (fillEnd, frames), frames + slots - 1, frames, c, w1, w2, y, active, buffer);

    for (int p = 0; p < vectors; ++p)
        for (int h = 0; h < lanes; ++h)
            if (const int slot = (h / channels) * vectors + p; slot < sectionCount)
            {
                double* w = state + (size_t) (h % channels) * stateStride + 2 * (size_t) slot;
                w[0] = w1[p][h];
                w[1] = w2[p][h];
            }
}

template <typename Vector, int channels, int padding>
inline __attribute__ ((always_inline)) void runPassOfSize (int vectors, const Section* sections, double* state, size_t stateStride,
                                                           double* buffer, int frames) noexcept
{
    static_assert (maxPassVectors == 6 && maxPairPassVectors <= maxPassVectors && maxUltraPairPassVectors <= maxPassVectors,
                   "one case per pass size");
    constexpr bool wide = channels == 1 || Lanes<Vector>::count == 8;

    switch (vectors)
    {
        case 2: runPass<Vector, channels, 2, padding> (sections, state, stateStride, buffer, frames); break;
        case 3: runPass<Vector, channels, 3, padding> (sections, state, stateStride, buffer, frames); break;
        case 4: runPass<Vector, channels, 4, padding> (sections, state, stateStride, buffer, frames); break;
        case 5:
            if constexpr (wide) runPass<Vector, channels, 5, padding> (sections, state, stateStride, buffer, frames);
            break;
        default:
            if constexpr (wide) runPass<Vector, channels, 6, padding> (sections, state, stateStride, buffer, frames);
            break;
    }
}

// All sections in as few passes as there must be, of near equal size; only the last pass can
// have slots without a section, fewer than one per lane group. Needs minSections (groups).
template <typename Vector, int channels>
inline __attribute__ ((always_inline)) void runPasses (const Section* sections, int count, double* state, size_t stateStride,
                                                       double* buffer, int frames) noexcept
{
    constexpr int groups = Lanes<Vector>::count / channels;
    constexpr int maxVectors = channels == 1               ? maxPassVectors
                               : Lanes<Vector>::count == 8 ? maxUltraPairPassVectors
                                                           : maxPairPassVectors;
    int vectorsLeft = (count + groups - 1) / groups;
    int passesLeft = (vectorsLeft + maxVectors - 1) / maxVectors;
    int done = 0;

    while (passesLeft > 0)
    {
        const int vectors = (vectorsLeft + passesLeft - 1) / passesLeft;
        const int inPass = std::min (groups * vectors, count - done);
        const int padding = groups * vectors - inPass;
        const Section* s = sections + done;
        double* w = state + 2 * (size_t) done;

        switch (padding)
        {
            case 0: runPassOfSize<Vector, channels, 0> (vectors, s, w, stateStride, buffer, frames); break;
            case 1: runPassOfSize<Vector, channels, 1> (vectors, s, w, stateStride, buffer, frames); break;
            case 2:
                if constexpr (groups > 2) runPassOfSize<Vector, channels, 2> (vectors, s, w, stateStride, buffer, frames);
                break;
            case 3:
                if constexpr (groups > 3) runPassOfSize<Vector, channels, 3> (vectors, s, w, stateStride, buffer, frames);
                break;
            case 4:
                if constexpr (groups > 4) runPassOfSize<Vector, channels, 4> (vectors, s, w, stateStride, buffer, frames);
                break;
            case 5:
                if constexpr (groups > 5) runPassOfSize<Vector, channels, 5> (vectors, s, w, stateStride, buffer, frames);
                break;
            case 6:
                if constexpr (groups > 6) runPassOfSize<Vector, channels, 6> (vectors, s, w, stateStride, buffer, frames);
                break;
            default:
                if constexpr (groups > 7) runPassOfSize<Vector, channels, 7> (vectors, s, w, stateStride, buffer, frames);
                break;
        }

        done += inPass;
        vectorsLeft -= vectors;
        --passesLeft;
    }
}

__attribute__ ((target ("avx2"))) void runChannelAvx2 (const Section* sections, int count, double* state, double* buffer, int frames) noexcept
{
    if (count >= minSections (4))
        runPasses<WideVector, 1> (sections, count, state, 0, buffer, frames);
    else
        runPasses<NarrowVector, 1> (sections, count, state, 0, buffer, frames);
}

void runChannelBaseline (const Section* sections, int count, double* state, double* buffer, int frames) noexcept
{
    runPasses<NarrowVector, 1> (sections, count, state, 0, buffer, frames);
}

// Two channels side by side pay only with four lanes; without AVX2 the pair runs one channel
// at a time.
__attribute__ ((target ("avx2"))) void runPairAvx2 (const Section* sections, int count, double* state, size_t stateStride,
                                                    double* buffer, int frames) noexcept
{
    runPasses<WideVector, 2> (sections, count, state, stateStride, buffer, frames);
}

__attribute__ ((target ("avx512f"))) void runChannelAvx512 (const Section* sections, int count, double* state, double* buffer,
                                                            int frames) noexcept
{
    if (count >= minSections (8))
        runPasses<UltraVector, 1> (sections, count, state, 0, buffer, frames);
    else if (count >= minSections (4))
        runPasses<WideVector, 1> (sections, count, state, 0, buffer, frames);
    else
        runPasses<NarrowVector, 1> (sections, count, state, 0, buffer, frames);
}

__attribute__ ((target ("avx512f"))) void runPairAvx512 (const Section* sections, int count, double* state, size_t stateStride,
                                                         double* buffer, int frames) noexcept
{
    if (count >= minSections (4))
        runPasses<UltraVector, 2> (sections, count, state, stateStride, buffer, frames);
    else
        runPasses<WideVector, 2> (sections, count, state, stateStride, buffer, frames);
}

bool useWavefront (size_t sectionCount, int frames) noexcept
{
    return sectionCount >= (size_t) minSections (2) && frames >= minWavefrontFrames;
}

// Filters buffer (input already divided by the scale) in place with one channel's state.
void runChannel (const std::vector<Section>& sections, double* state, double* buffer, int frames) noexcept
{
    if (hasAvx512())
        runChannelAvx512 (sections.data(), (int) sections.size(), state, buffer, frames);
    else if (hasAvx2())
        runChannelAvx2 (sections.data(), (int) sections.size(), state, buffer, frames);
    else
        runChannelBaseline (sections.data(), (int) sections.size(), state, buffer, frames);
}

void toDouble (const float* input, size_t stride, double* output, int count, double scale) noexcept
{
    // Dividing by one changes no value, and the division would cost a good share of the time.
    if (scale == 1.0)
        for (int i = 0; i < count; ++i)
            output[i] = (double) input[(size_t) i * stride];
    else
        for (int i = 0; i < count; ++i)
            output[i] = (double) input[(size_t) i * stride] / scale;
}

// The copies into and out of runPair's interleaved buffer for adjacent samples, four frames at a
// time. Only moves values (a float's conversion to double is exact), so nothing rounds
// differently. Return the frames done.
__attribute__ ((target ("avx2"))) int interleavePairAvx2 (const float* input0, const float* input1, double* buffer,
                                                          int count) noexcept
{
    typedef float Float4 __attribute__ ((vector_size (16)));
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        Float4 first, second;
        std::memcpy (&first, input0 + i, sizeof (first));
        std::memcpy (&second, input1 + i, sizeof (second));
        const auto a = __builtin_convertvector(first, WideVector), b = __builtin_convertvector(second, WideVector);
        const WideVector low = __builtin_shuffle (a, b, WideMask { 0, 4, 1, 5 });
        const WideVector high = __builtin_shuffle (a, b, WideMask { 2, 6, 3, 7 });
        std::memcpy (buffer + 2 * i, &low, sizeof (low));
        std::memcpy (buffer + 2 * i + 4, &high, sizeof (high));
    }

    return i;
}

__attribute__ ((target ("avx2"))) int deinterleavePairAvx2 (const double* buffer, double* output0, double* output1,
                                                            int count) noexcept
{
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        WideVector low, high;
        std::memcpy (&low, buffer + 2 * i, sizeof (low));
        std::memcpy (&high, buffer + 2 * i + 4, sizeof (high));
        const WideVector first = __builtin_shuffle (low, high, WideMask { 0, 2, 4, 6 });
        const WideVector second = __builtin_shuffle (low, high, WideMask { 1, 3, 5, 7 });
        std::memcpy (output0 + i, &first, sizeof (first));
        std::memcpy (output1 + i, &second, sizeof (second));
    }

    return i;
}

// Fills buffer with count frames of the two inputs (input k's frame i at i * inputStride) divided
// by the scale, interleaved, and filters them in place with the pair's states (the second
// stateStride after the first). Called only where AVX2 is there.
void filterPairInPlace (const std::vector<Section>& sections, double* state, size_t stateStride, const float* input0,
                        const float* input1, size_t inputStride, double* buffer, int count, double scale) noexcept
{
    for (int i = inputStride == 1 ? interleavePairAvx2 (input0, input1, buffer, count) : 0; i < count; ++i)
    {
        buffer[2 * i] = (double) input0[(size_t) i * inputStride];
        buffer[2 * i + 1] = (double) input1[(size_t) i * inputStride];
    }

    if (scale != 1.0)
        for (int i = 0; i < 2 * count; ++i)
            buffer[i] /= scale;

    if (hasAvx512())
        runPairAvx512 (sections.data(), (int) sections.size(), state, stateStride, buffer, count);
    else
        runPairAvx2 (sections.data(), (int) sections.size(), state, stateStride, buffer, count);
}

// Filters two channels' frames with their states (the second stateStride after the first),
// through an interleaved buffer of chunkFrames frames. Called only where AVX2 is there.
void runPair (const std::vector<Section>& sections, double* state, size_t stateStride,
              const float* input0, const float* input1, size_t inputStride,
              double* output0, double* output1, size_t outputStride, int frames, double scale) noexcept
{
    double buffer[2 * chunkFrames];

    for (int start = 0; start < frames; start += chunkFrames)
    {
        const int count = std::min (chunkFrames, frames - start);
        const size_t in = (size_t) start * inputStride, out = (size_t) start * outputStride;

        const bool adjacentOut = outputStride == 1;
        filterPairInPlace (sections, state, stateStride, input0 + in, input1 + in, inputStride, buffer, count, scale);

        for (int i = adjacentOut ? deinterleavePairAvx2 (buffer, output0 + out, output1 + out, count) : 0; i < count; ++i)
        {
            output0[out + (size_t) i * outputStride] = buffer[2 * i];
            output1[out + (size_t) i * outputStride] = buffer[2 * i + 1];
        }
    }
}
}

void KeywiseBiquadCascade::processChannel (int channel, const float* input, double* output, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || input == nullptr || output == nullptr || count <= 0 || scale == 0.0)
        return;

    double* channelState = state.data() + (size_t) channel * sections.size() * 2;

    if (! useWavefront (sections.size(), count))
    {
        for (int i = 0; i < count; ++i)
            output[i] = processSample (channelState, (double) input[i] / scale);

        return;
    }

    toDouble (input, 1, output, count, scale);
    runChannel (sections, channelState, output, count);
}

void KeywiseBiquadCascade::processChannelPair (int first, const float* input0, const float* input1,
                                               double* output0, double* output1, int count, double scale) noexcept
{
    if (first < 0 || first + 1 >= channels || input0 == nullptr || input1 == nullptr || output0 == nullptr
        || output1 == nullptr || count <= 0 || scale == 0.0)
        return;

    if (! hasAvx2() || ! useWavefront (sections.size(), count))
    {
        processChannel (first, input0, output0, count, scale);
        processChannel (first + 1, input1, output1, count, scale);
        return;
    }

    const size_t stride = sections.size() * 2;
    runPair (sections, state.data() + (size_t) first * stride, stride, input0, input1, 1, output0, output1, 1, count, scale);
}

void KeywiseBiquadCascade::processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output,
                                                          int count, double scale) noexcept
{
    if (first < 0 || first + 1 >= channels || input0 == nullptr || input1 == nullptr || output == nullptr || count <= 0
        || scale == 0.0)
        return;

    const size_t stride = sections.size() * 2;
    double* state0 = state.data() + (size_t) first * stride;

    if (! hasAvx2() || ! useWavefront (sections.size(), count))
    {
        for (int i = 0; i < count; ++i)
        {
            output[2 * i] = processSample (state0, (double) input0[i] / scale);
            output[2 * i + 1] = processSample (state0 + stride, (double) input1[i] / scale);
        }

        return;
    }

    // In place in the output, all frames in one wavefront: its slots fill and drain once, not once
    // per chunk as through runPair's buffer.
    filterPairInPlace (sections, state0, stride, input0, input1, 1, output, count, scale);
}

int KeywiseBiquadCascade::processInterleaved (const float* input, double* output, int frames, double scale) noexcept
{
    if (channels <= 0 || input == nullptr || output == nullptr || frames <= 0 || scale == 0.0)
        return channels;

    const size_t stride = sections.size() * 2;

    if (channels == 1)
    {
        processChannel (0, input, output, frames, scale);
        return channels;
    }

    if (! useWavefront (sections.size(), std::min (frames, chunkFrames)))
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const size_t index = (size_t) i * (size_t) channels + (size_t) c;
                output[index] = processSample (state.data() + (size_t) c * stride, (double) input[index] / scale);
            }

        return channels;
    }

    const size_t frameStride = (size_t) channels;
    int c = 0;

    if (hasAvx2())
        for (; c + 1 < channels; c += 2)
            runPair (sections, state.data() + (size_t) c * stride, stride, input + c, input + c + 1, frameStride,
                     output + c, output + c + 1, frameStride, frames, scale);

    for (; c < channels; ++c)
    {
        double buffer[chunkFrames];

        for (int start = 0; start < frames; start += chunkFrames)
        {
            const int count = std::min (chunkFrames, frames - start);
            const size_t first = (size_t) start * frameStride + (size_t) c;

            toDouble (input + first, frameStride, buffer, count, scale);
            runChannel (sections, state.data() + (size_t) c * stride, buffer, count);

            for (int i = 0; i < count; ++i)
                output[first + (size_t) i * frameStride] = buffer[i];
        }
    }

    return channels;
}

double getBiquadCascadeMagnitude (const KeywiseBiquadCascade& cascade, double frequencyHz) noexcept
{
    const double rate = cascade.getSampleRate();

    if (! (rate > 0.0))
        return 1.0;

    const double f = frequencyHz > 0.0 ? std::min (frequencyHz, rate / 2.0) : 0.0;
    const double omega = 2.0 * M_PI * f / rate;
    double magnitude = 1.0;

    for (const auto& section : cascade.getSections())
        magnitude *= sectionMagnitude (section, omega);

    return magnitude;
}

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
