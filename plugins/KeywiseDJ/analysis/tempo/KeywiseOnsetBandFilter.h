#pragma once

#include <array>
#include <cstddef>

/** One of the six onset bands of the tempo pass. Both histories are refreshed by copying the newest
    value into every older slot, so the filter sees only the current and previous input and its two
    previous outputs; the tempo model's constants were fitted to exactly this response.
*/
class KeywiseOnsetBandFilter
{
public:
    using Coefficients = std::array<double, 7>;

    KeywiseOnsetBandFilter() = default;
    KeywiseOnsetBandFilter (const Coefficients& p, const Coefficients& q) noexcept;

    /** The filter's output for one input sample. */
    double process (double x) noexcept;

    /** The coefficients of band 1..6 (P[0] is always 1); band 1 for anything outside 1..6. */
    static KeywiseOnsetBandFilter makeBand (int band) noexcept;

    const Coefficients& getInputCoefficients() const noexcept { return p; }
    const Coefficients& getOutputCoefficients() const noexcept { return q; }

private:
    Coefficients p {};
    Coefficients q {};
    Coefficients x {};
    Coefficients y {};
};
