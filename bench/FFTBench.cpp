// Microseconds per forward real transform of PluginFFT at the key filter bank's size (8192) and the
// tempo scoring's usual sizes (65536, 131072), next to the plans it could be built on: FFTW's
// half-complex r2r transform followed by the reordering into the packed order, and the r2c transform
// followed by its (shorter) reordering, each planned with FFTW_ESTIMATE and with FFTW_MEASURE. Planning
// times are for a cold planner (wisdom forgotten first), as the first analysis in a process sees them.

#include "PluginAlignedArray.h"
#include "PluginFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Best of five runs of the mean time of one call over about 0.2 s, in microseconds.
double microsecondsPerCall (const std::function<void()>& call)
{
    double best = 1.0e30;

    for (int run = 0; run < 5; ++run)
    {
        long calls = 0;
        const auto start = Clock::now();

        do
        {
            for (int i = 0; i < 16; ++i)
                call();

            calls += 16;
        } while (secondsSince (start) < 0.2);

        best = std::min (best, secondsSince (start) * 1.0e6 / (double) calls);
    }

    return best;
}

double millisecondsToPlan (const std::function<fftw_plan()>& makePlan, fftw_plan& plan)
{
    fftw_forget_wisdom();
    const auto start = Clock::now();
    plan = makePlan();
    return secondsSince (start) * 1000.0;
}

struct Buffers
{
    explicit Buffers (int size)
    {
        const auto padded = (size_t) ((size + 2 + 31) / 32 * 32);
        input.allocateZeroed (padded);
        output.allocateZeroed (padded);
        packed.allocateZeroed (padded);
    }

    PluginAlignedArray<double> input, output, packed;
};

// Half-complex r0, r1, ..., r(N/2), i(N/2 - 1), ..., i1 into the packed order.
void packHalfComplex (const double* halfComplex, double* packed, int size)
{
    const auto half = size / 2;
    packed[0] = halfComplex[0];
    packed[1] = halfComplex[half];

    for (int k = 1; k < half; ++k)
    {
        packed[2 * k] = halfComplex[k];
        packed[2 * k + 1] = halfComplex[size - k];
    }
}

// Interleaved bins 0 .. N/2 into the packed order: only the Nyquist value moves.
void packComplex (const double* complexBins, double* packed, int size)
{
    packed[0] = complexBins[0];
    packed[1] = complexBins[size];
    std::memcpy (packed + 2, complexBins + 2, (size_t) (size - 2) * sizeof (double));
}

struct Candidate
{
    const char* name;
    bool halfComplex;
    unsigned flags;
};

const Candidate candidates[] = { { "r2r R2HC, ESTIMATE", true, FFTW_ESTIMATE },
                                 { "r2r R2HC, MEASURE", true, FFTW_MEASURE },
                                 { "r2c, ESTIMATE", false, FFTW_ESTIMATE },
                                 { "r2c, MEASURE", false, FFTW_MEASURE } };
} // namespace

int main()
{
#ifdef NDEBUG
    const char* buildType = "optimised (NDEBUG)";
#else
    const char* buildType = "debug (assertions on)";
#endif

    std::printf ("Forward real FFT, double precision, one thread; %s build\n", buildType);
    std::printf ("Times are per transform into the packed order, copy from the caller's array included.\n\n");

    for (const auto size : { 8192, 65536, 131072 })
    {
        std::mt19937 random ((unsigned) size);
        std::uniform_real_distribution<double> distribution (-1.0, 1.0);
        std::vector<double> signal ((size_t) size);

        for (auto& value : signal)
            value = distribution (random);

        std::printf ("N = %d\n", size);

        for (const auto& candidate : candidates)
        {
            Buffers buffers (size);
            fftw_plan plan = nullptr;
            const auto planMs = millisecondsToPlan ([&] {
                return candidate.halfComplex
                           ? fftw_plan_r2r_1d (size, buffers.input.get(), buffers.output.get(), FFTW_R2HC, candidate.flags)
                           : fftw_plan_dft_r2c_1d (size, buffers.input.get(), reinterpret_cast<fftw_complex*> (buffers.output.get()), candidate.flags);
            },
                                                    plan);

            const auto us = microsecondsPerCall ([&] {
                std::memcpy (buffers.input.get(), signal.data(), (size_t) size * sizeof (double));
                fftw_execute (plan);

                if (candidate.halfComplex)
                    packHalfComplex (buffers.output.get(), buffers.packed.get(), size);
                else
                    packComplex (buffers.output.get(), buffers.packed.get(), size);
            });

            std::printf ("  %-22s %9.1f us per transform, planned in %8.2f ms\n", candidate.name, us, planMs);
            fftw_destroy_plan (plan);
        }

        // The wrapper as the analyses use it: the tempo scoring transforms its input buffer into its
        // output buffer, the filter bank a caller's array into another.
        PluginFFT fft;
        fftw_forget_wisdom();
        const auto start = Clock::now();
        const auto prepared = fft.prepare (size);
        const auto prepareMs = secondsSince (start) * 1000.0;

        if (! prepared)
        {
            std::printf ("  PluginFFT could not be prepared for %d points\n\n", size);
            continue;
        }

        std::vector<double> packed ((size_t) size);
        const auto ownUs = microsecondsPerCall ([&] {
            std::memcpy (fft.getInputBuffer(), signal.data(), (size_t) size * sizeof (double));
            fft.performForwardTransform (fft.getInputBuffer(), fft.getOutputBuffer());
        });
        const auto callerUs = microsecondsPerCall ([&] { fft.performForwardTransform (signal.data(), packed.data()); });

        std::printf ("  %-22s %9.1f us per transform (own buffers), %.1f us (caller's arrays), prepared in %.2f ms\n\n",
                     "PluginFFT", ownUs, callerUs, prepareMs);
    }

    return 0;
}
