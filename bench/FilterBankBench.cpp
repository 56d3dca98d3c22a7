// Blocks per second per core of the key filter bank: the direct products with every stored kernel
// against the measurement that takes them from the block's spectrum, with the largest relative
// difference between the two. Run with the thread count as first argument to see how the figure
// per core holds when every core measures at once (a Library scan).

#include "KeywiseQuadratureFilterBank.h"

#include "../tests/KeywiseFilterBankSignals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Measures blocks for about the given time on each of threadCount threads, each with its own bank
// as parallel scans have; returns blocks per second per thread.
double measureRate (double sampleRate, const KeywiseKeyOptions& options, bool direct, int threadCount, double seconds)
{
    std::vector<double> rates ((size_t) threadCount, 0.0);
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([&, t] {
            KeywiseQuadratureFilterBank bank (sampleRate, options);
            const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (options.keyBlockSize, sampleRate, (unsigned) t + 1);
            std::vector<double> bins ((size_t) bank.getOctaveCount() * 12);
            KeywiseQuadratureFilterBank::Chroma chroma {};
            long done = 0;
            const auto start = Clock::now();

            while (secondsSince (start) < seconds)
            {
                for (int i = 0; i < 20; ++i)
                {
                    std::fill (bins.begin(), bins.end(), 0.0);

                    if (direct)
                        bank.measureBlockDirect (block.data(), bins.data(), chroma, {});
                    else
                        bank.measureBlock (block.data(), bins.data(), chroma, {});
                }

                done += 20;
            }

            rates[(size_t) t] = (double) done / secondsSince (start);
        });
    }

    for (auto& thread : threads)
        thread.join();

    double sum = 0.0;

    for (auto rate : rates)
        sum += rate;

    return sum / threadCount;
}

double largestRelativeDifference (double sampleRate, const KeywiseKeyOptions& options)
{
    KeywiseQuadratureFilterBank bank (sampleRate, options);
    double largest = 0.0;

    for (unsigned seed = 1; seed <= 48; ++seed)
    {
        const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (options.keyBlockSize, sampleRate, seed);
        std::vector<double> fast ((size_t) bank.getOctaveCount() * 12), direct (fast.size());
        KeywiseQuadratureFilterBank::Chroma chroma {};
        bank.measureBlock (block.data(), fast.data(), chroma, {});
        bank.measureBlockDirect (block.data(), direct.data(), chroma, {});

        for (size_t bin = 0; bin < fast.size(); ++bin)
            largest = std::max (largest, std::abs (fast[bin] - direct[bin]) / direct[bin]);
    }

    return largest;
}

double constructionMilliseconds (double sampleRate, const KeywiseKeyOptions& options)
{
    double best = 1.0e9;

    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        const KeywiseQuadratureFilterBank bank (sampleRate, options);
        best = std::min (best, secondsSince (start) * 1000.0);
    }

    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const int hardwareThreads = (int) std::max (1u, std::thread::hardware_concurrency());
    const int threadCount = argc > 1 ? std::max (1, std::atoi (argv[1])) : 1;
    const KeywiseKeyOptions options;

#ifdef NDEBUG
    const char* buildType = "optimised (NDEBUG)";
#else
    const char* buildType = "debug (assertions on)";
#endif

    std::printf ("Key filter bank: block %d samples, %d octaves x 12 notes, %d kernel position(s); %s build\n",
                 options.keyBlockSize, options.keyOctaveCount, options.keyKernelPositions, buildType);
    std::printf ("%d measuring thread(s), each with its own bank, on %d hardware threads\n\n", threadCount, hardwareThreads);

    for (auto sampleRate : { 44100.0, 48000.0 })
    {
        const auto directRate = measureRate (sampleRate, options, true, threadCount, 2.0);
        const auto fastRate = measureRate (sampleRate, options, false, threadCount, 2.0);

        std::printf ("%.0f Hz: direct %.0f blocks/s per core, fast %.0f blocks/s per core (x%.1f); "
                     "largest relative difference %.2g; bank built in %.1f ms\n",
                     sampleRate, directRate, fastRate, fastRate / directRate, largestRelativeDifference (sampleRate, options),
                     constructionMilliseconds (sampleRate, options));
    }

    return 0;
}
