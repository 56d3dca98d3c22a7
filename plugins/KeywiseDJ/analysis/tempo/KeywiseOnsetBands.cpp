#include "KeywiseOnsetBands.h"

#include "PluginSimd.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace
{
// The six bands across the lanes of a few vectors: three pairs in the baseline instruction set,
// or two four-lane vectors (the last two lanes idle) where AVX2 is there. The four-lane vectors
// are compiled only inside the AVX2 entry below, which must not enable FMA: a fused
// multiply-add rounds differently from KeywiseOnsetBandFilter.
using Pair = PluginSimd::Double2;
using Quad = PluginSimd::Double4;
using PluginSimd::Lanes;

template <typename Vector>
inline __attribute__ ((always_inline)) void load (Vector& vector, const double* values) noexcept
{
    std::memcpy (&vector, values, sizeof (vector));
}

template <typename Vector>
inline __attribute__ ((always_inline)) void store (double* values, const Vector& vector) noexcept
{
    std::memcpy (values, &vector, sizeof (vector));
}

// unitTap: every band's first input coefficient is 1, so that its product is the sample itself.
template <typename Vector, bool unitTap>
inline __attribute__ ((always_inline)) void run (const KeywiseOnsetBands::Layout& layout, KeywiseOnsetBands::History& history,
                                                 const double* samples, size_t count, double* energies) noexcept
{
    using Mask = typename Lanes<Vector>::Mask;
    constexpr int lanes = Lanes<Vector>::count;
    constexpr int vectors = (KeywiseOnsetBands::bandCount + lanes - 1) / lanes;

    Vector p[7][vectors], q[7][vectors], x1[vectors], y0[vectors], y1[vectors], sums[vectors];

    for (int v = 0; v < vectors; ++v)
    {
        for (int tap = 0; tap < 7; ++tap)
        {
            load (p[tap][v], layout.p[tap] + v * lanes);
            load (q[tap][v], layout.q[tap] + v * lanes);
        }

        load (x1[v], history.input + v * lanes);
        load (y0[v], history.output + v * lanes);
        load (y1[v], history.earlier + v * lanes);
        load (sums[v], energies + v * lanes);
    }

    for (size_t n = 0; n < count; ++n)
    {
        Vector x0;

        for (int lane = 0; lane < lanes; ++lane)
            x0[lane] = samples[n];

#pragma GCC unroll 3
        for (int v = 0; v < vectors; ++v)
        {
            // KeywiseOnsetBandFilter::process, term by term: the inputs, then the outputs. Its sum
            // starts from 0, which changes the first term only where that is -0 (to +0); from
            // there on the two sums can differ in the sign of a zero alone, and a zero's sign
            // never reaches an energy (max (0, y) of either zero is +0), so the start is left
            // out. A coefficient of 1 gives the sample unchanged.
            Vector y = unitTap ? x0 : p[0][v] * x0;

#pragma GCC unroll 6
            for (int tap = 1; tap < 7; ++tap)
                y = y + p[tap][v] * x1[v];

            y = y + q[0][v] * y0[v];

#pragma GCC unroll 6
            for (int tap = 1; tap < 7; ++tap)
                y = y + q[tap][v] * y1[v];

            y1[v] = y0[v];
            y0[v] = y;
            x1[v] = x0;

            // max (0, y): y where 0 < y, else 0 (NaN and -0 included).
            const auto positive = (Vector) ((Mask) (Vector {} < y) & (Mask) y);
            sums[v] = sums[v] + positive * positive;
        }
    }

    for (int v = 0; v < vectors; ++v)
    {
        store (history.input + v * lanes, x1[v]);
        store (history.output + v * lanes, y0[v]);
        store (history.earlier + v * lanes, y1[v]);
        store (energies + v * lanes, sums[v]);
    }
}

__attribute__ ((target ("avx2"))) void runAvx2 (const KeywiseOnsetBands::Layout& layout, KeywiseOnsetBands::History& history,
                                                const double* samples, size_t count, double* energies) noexcept
{
    if (layout.unitFirstTap)
        run<Quad, true> (layout, history, samples, count, energies);
    else
        run<Quad, false> (layout, history, samples, count, energies);
}

void runBaseline (const KeywiseOnsetBands::Layout& layout, KeywiseOnsetBands::History& history,
                  const double* samples, size_t count, double* energies) noexcept
{
    if (layout.unitFirstTap)
        run<Pair, true> (layout, history, samples, count, energies);
    else
        run<Pair, false> (layout, history, samples, count, energies);
}

}

KeywiseOnsetBands::KeywiseOnsetBands (bool wideVectors) noexcept
    : useAvx2 (wideVectors && PluginSimd::hasAvx2())
{
    for (int band = 0; band < bandCount; ++band)
    {
        const auto filter = KeywiseOnsetBandFilter::makeBand (band + 1);

        for (int tap = 0; tap < 7; ++tap)
        {
            layout.p[tap][band] = filter.getInputCoefficients()[(size_t) tap];
            layout.q[tap][band] = filter.getOutputCoefficients()[(size_t) tap];
        }

        layout.unitFirstTap = layout.unitFirstTap && layout.p[0][band] == 1.0;
    }
}

void KeywiseOnsetBands::addEnergies (const double* samples, size_t count, std::array<double, bandCount>& energies) noexcept
{
    double sums[paddedBands] {};
    std::memcpy (sums, energies.data(), sizeof (double) * bandCount);

    // In digital silence the bands' histories decay into subnormal numbers, which the processor
    // handles many times slower than normal ones. Flushing them to zero changes no energy: an
    // energy starts at 1, so a square below 2^-53 never moves it, and a subnormal output squares to
    // 0 either way; and once the samples are not zero again, a subnormal history term lies below
    // half an ulp of the sample's own term, far above it, so the outputs come out as with the
    // unflushed history. The bit-for-bit test against the single filter runs through such a silence.
    const juce::ScopedNoDenormals noSubnormals;

    if (useAvx2)
        runAvx2 (layout, history, samples, count, sums);
    else
        runBaseline (layout, history, samples, count, sums);

    std::memcpy (energies.data(), sums, sizeof (double) * bandCount);
}
