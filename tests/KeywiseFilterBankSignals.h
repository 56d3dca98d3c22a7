#pragma once

// Test material for the key filter bank, shared by the developer tests and its benchmark.

#include <cmath>
#include <random>
#include <vector>

namespace KeywiseFilterBankSignals
{
// Noise under a few harmonic tones, at the 16-bit scale the key pass feeds.
inline std::vector<double> makeMusicLikeBlock (int length, double sampleRate, unsigned seed)
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    std::mt19937 random (seed);
    std::normal_distribution<double> noise;
    std::vector<double> block ((size_t) length);
    const auto fundamental = 55.0 * std::pow (2.0, (double) (seed % 24) / 12.0);

    for (int n = 0; n < length; ++n)
    {
        block[(size_t) n] = 2000.0 * noise (random);

        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            block[(size_t) n] += 6000.0 / harmonic * std::cos (2.0 * pi * fundamental * harmonic * n / sampleRate + harmonic);
    }

    return block;
}
} // namespace KeywiseFilterBankSignals
