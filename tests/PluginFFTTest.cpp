#include "PluginFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct Spectrum
{
    std::vector<long double> re, im; // indexed by bin 0 .. N/2
};

// Direct DFT in long double of the requested bins, X[k] = sum x[n] e^(-2 pi i k n / N). The
// twiddle index k n is reduced modulo N exactly, so the reference stays accurate at any size.
Spectrum directDft (const std::vector<double>& input, const std::vector<int>& bins)
{
    const auto n = (int64_t) input.size();
    std::vector<long double> cosTable ((size_t) n), sinTable ((size_t) n);
    const auto twoPi = 2.0L * 3.141592653589793238462643383279502884L;

    for (int64_t j = 0; j < n; ++j)
    {
        cosTable[(size_t) j] = std::cos (twoPi * (long double) j / (long double) n);
        sinTable[(size_t) j] = std::sin (twoPi * (long double) j / (long double) n);
    }

    Spectrum spectrum;
    spectrum.re.assign ((size_t) (n / 2 + 1), 0.0L);
    spectrum.im.assign ((size_t) (n / 2 + 1), 0.0L);

    for (const auto k : bins)
    {
        long double re = 0.0L, im = 0.0L;
        int64_t index = 0;

        for (int64_t j = 0; j < n; ++j)
        {
            re += (long double) input[(size_t) j] * cosTable[(size_t) index];
            im -= (long double) input[(size_t) j] * sinTable[(size_t) index];
            index += k;

            if (index >= n)
                index -= n;
        }

        spectrum.re[(size_t) k] = re;
        spectrum.im[(size_t) k] = im;
    }

    return spectrum;
}

std::vector<double> makeRandomInput (int size, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> input ((size_t) size);

    for (auto& value : input)
        value = distribution (generator);

    return input;
}

// Every bin for sizes where the direct DFT is cheap; above that the edges of the spectrum and a
// random spread of bins in between.
std::vector<int> binsToCompare (int size)
{
    std::vector<int> bins;

    if (size <= 8192)
    {
        for (int k = 0; k <= size / 2; ++k)
            bins.push_back (k);

        return bins;
    }

    bins = { 0, 1, 2, 3, size / 4, size / 2 - 1, size / 2 };
    std::mt19937 generator ((uint32_t) size);
    std::uniform_int_distribution<int> distribution (4, size / 2 - 2);

    for (int i = 0; i < 57; ++i)
        bins.push_back (distribution (generator));

    return bins;
}

// Largest error over the compared bins, relative to the root-mean-square magnitude of the bins.
double relativeError (const std::vector<double>& packed, const Spectrum& reference, const std::vector<int>& bins, int size)
{
    long double squareSum = 0.0L, worst = 0.0L;

    for (const auto k : bins)
    {
        double re = 0.0, im = 0.0;

        if (k == 0)
            re = packed[0];
        else if (k == size / 2)
            re = packed[1];
        else
        {
            re = packed[(size_t) (2 * k)];
            im = packed[(size_t) (2 * k + 1)];
        }

        const auto dr = (long double) re - reference.re[(size_t) k];
        const auto di = (long double) im - reference.im[(size_t) k];
        worst = std::max (worst, std::sqrt (dr * dr + di * di));
        squareSum += reference.re[(size_t) k] * reference.re[(size_t) k] + reference.im[(size_t) k] * reference.im[(size_t) k];
    }

    return (double) (worst / std::sqrt (squareSum / (long double) bins.size()));
}
}

class PluginFFTAccuracyTest : public testing::TestWithParam<int>
{
};

// The tempo scoring transforms twice the power of two above a window's frame count: every power of two
// from the shortest partial window up to 262144 for the windows of very short files (131072 with the
// default settings).
TEST_P (PluginFFTAccuracyTest, ForwardTransformMatchesDirectDft)
{
    const auto size = GetParam();
    const auto input = makeRandomInput (size, (uint32_t) size * 7919u);
    const auto bins = binsToCompare (size);

    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (size));
    EXPECT_EQ (fft.getBinCount(), size / 2 + 1);
    EXPECT_EQ (fft.getNormalisation(), (double) size);
    EXPECT_EQ (fft.getPaddedSize() % 32, 0);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (fft.getInputBuffer()) % 64, 0u);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (fft.getOutputBuffer()) % 64, 0u);

    std::vector<double> packed ((size_t) size);
    ASSERT_TRUE (fft.performForwardTransform (input.data(), packed.data()));

    const auto error = relativeError (packed, directDft (input, bins), bins, size);
    EXPECT_LT (error, 1e-12) << "size " << size;

    // The plan is reused: a second transform of other data is as accurate.
    const auto otherInput = makeRandomInput (size, 12345u);
    ASSERT_TRUE (fft.performForwardTransform (otherInput.data(), packed.data()));
    EXPECT_LT (relativeError (packed, directDft (otherInput, bins), bins, size), 1e-12) << "size " << size;

    // Into the wrapper's own output buffer the result is the same, and the padding past N stays zero
    // for loops that run over the whole padded size.
    ASSERT_TRUE (fft.performForwardTransform (otherInput.data(), fft.getOutputBuffer()));
    EXPECT_TRUE (std::equal (packed.begin(), packed.end(), fft.getOutputBuffer())) << "size " << size;

    for (int i = size; i < fft.getPaddedSize(); ++i)
        ASSERT_EQ (fft.getOutputBuffer()[i], 0.0) << "size " << size << ", value " << i;
}

INSTANTIATE_TEST_SUITE_P (TempoSizes, PluginFFTAccuracyTest,
                          testing::Values (4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                           16384, 32768, 65536, 131072, 262144));

// The key filter bank transforms its kernel length rounded up to even, which need not be a power of two.
INSTANTIATE_TEST_SUITE_P (OtherEvenSizes, PluginFFTAccuracyTest,
                          testing::Values (2, 6, 30, 100, 1000, 4098, 8190, 44100));

TEST (PluginFFTTest, OwnBuffersMayHoldInputAndOutput)
{
    constexpr int size = 1024;
    const auto input = makeRandomInput (size, 99u);

    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (size));
    std::vector<double> expected ((size_t) size);
    ASSERT_TRUE (fft.performForwardTransform (input.data(), expected.data()));

    struct Case
    {
        const char* name;
        bool inputInOwnBuffer;
        int output;
    };
    const Case cases[] = { { "input buffer to output buffer", true, 1 },
                           { "input buffer in place", true, 0 },
                           { "caller's array in place", false, 2 } };

    for (const auto& c : cases)
    {
        std::vector<double> callerArray (input);
        const double* source = callerArray.data();

        if (c.inputInOwnBuffer)
        {
            std::copy (input.begin(), input.end(), fft.getInputBuffer());
            source = fft.getInputBuffer();
        }

        double* destination = c.output == 0 ? fft.getInputBuffer() : c.output == 1 ? fft.getOutputBuffer()
                                                                                   : callerArray.data();
        ASSERT_TRUE (fft.performForwardTransform (source, destination)) << c.name;

        for (int i = 0; i < size; ++i)
            ASSERT_EQ (destination[i], expected[(size_t) i]) << c.name << ", value " << i;
    }
}

TEST (PluginFFTTest, PrepareAcceptsOnlyEvenSizesAndReplacesThePlan)
{
    PluginFFT fft;
    std::vector<double> data (64, 1.0);
    EXPECT_FALSE (fft.performForwardTransform (data.data(), data.data()));

    for (const auto size : { 0, 1, 7, -8 })
    {
        EXPECT_FALSE (fft.prepare (size)) << size;
        EXPECT_FALSE (fft.isPrepared()) << size;
        EXPECT_EQ (fft.getSize(), 0) << size;
    }

    ASSERT_TRUE (fft.prepare (64));
    ASSERT_TRUE (fft.prepare (32));
    EXPECT_EQ (fft.getSize(), 32);

    // A constant signal has all its energy in DC.
    std::vector<double> packed (32);
    ASSERT_TRUE (fft.performForwardTransform (data.data(), packed.data()));
    EXPECT_DOUBLE_EQ (packed[0], 32.0);

    for (size_t i = 1; i < packed.size(); ++i)
        EXPECT_NEAR (packed[i], 0.0, 1e-12) << i;
}

// Detections on several threads each plan their own transforms; FFTW's planner is not thread-safe.
TEST (PluginFFTTest, ConcurrentPlanningGivesCorrectTransforms)
{
    constexpr int numThreads = 8;
    const std::vector<int> sizes { 256, 4096, 2048, 512 };
    std::vector<double> worstError (numThreads, 0.0);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([t, &sizes, &worstError] {
            for (int round = 0; round < 20; ++round)
            {
                const auto size = sizes[(size_t) ((t + round) % (int) sizes.size())];
                PluginFFT fft;

                if (! fft.prepare (size))
                {
                    worstError[(size_t) t] = 1.0;
                    return;
                }

                const auto input = makeRandomInput (size, (uint32_t) (t * 100 + round));
                std::vector<double> packed ((size_t) size);
                fft.performForwardTransform (input.data(), packed.data());

                const std::vector<int> bins { 0, 1, 5, size / 2 - 1, size / 2 };
                worstError[(size_t) t] = std::max (worstError[(size_t) t], relativeError (packed, directDft (input, bins), bins, size));
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
        EXPECT_LT (worstError[(size_t) t], 1e-12) << "thread " << t;
}
