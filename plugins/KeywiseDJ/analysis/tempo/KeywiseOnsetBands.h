#pragma once

#include "KeywiseOnsetBandFilter.h"

#include <array>
#include <cstddef>

/** The six onset bands of the tempo pass side by side: each sample goes through all six at once,
    two bands to a vector, with each band doing exactly the arithmetic of KeywiseOnsetBandFilter in
    the same order, so every output is bit for bit the single filter's. The recursion of one band
    cannot be split, so running the bands together is what makes the pass quicker.
*/
class KeywiseOnsetBands
{
public:
    static constexpr int bandCount = 6;

    /** Bands 1..6 of KeywiseOnsetBandFilter::makeBand, with empty histories. They run on four-lane
        vectors where the processor has AVX2, unless wideVectors is false (both give the same). */
    explicit KeywiseOnsetBands (bool wideVectors = true) noexcept;

    /** Filters count samples in order and adds max (0, y) squared of every band's output y to that
        band's energy. */
    void addEnergies (const double* samples, size_t count, std::array<double, bandCount>& energies) noexcept;

    /** The bands' coefficients and histories, one slot per band (the last ones idle): the lanes
        of the vectors that run them. */
    static constexpr int paddedBands = 8;

    struct Layout
    {
        double p[7][paddedBands] {}; // input coefficients, per tap
        double q[7][paddedBands] {}; // output coefficients, per tap
        bool unitFirstTap = true;    // every band's p[0] is 1
    };

    struct History
    {
        double input[paddedBands] {};   // the previous input, which the filter keeps in all six older slots
        double output[paddedBands] {};  // the previous output
        double earlier[paddedBands] {}; // the output before it, likewise in all six older slots
    };

private:
    Layout layout;
    History history;
    bool useAvx2;
};
