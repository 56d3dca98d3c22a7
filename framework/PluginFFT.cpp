#include "PluginFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
    // FFTW's planner keeps global state and is not thread-safe; only executing a plan is. Analyses on
    // several threads each plan their own transforms, so planning and destroying go through one lock.
    std::mutex& getPlannerLock()
    {
        static std::mutex lock;
        return lock;
    }
}

PluginFFT::~PluginFFT()
{
    release();
}

void PluginFFT::release()
{
    if (plan != nullptr)
    {
        const std::lock_guard<std::mutex> lock (getPlannerLock());
        fftw_destroy_plan (plan);
        plan = nullptr;
    }

    inputBuffer.free();
    outputBuffer.free();
    size = paddedSize = binCount = 0;
    normalisation = 0.0;
}

bool PluginFFT::prepare (int newSize)
{
    release();

    if (newSize < 2 || newSize % 2 != 0)
        return false;

    const auto newPaddedSize = (newSize + 31) / 32 * 32;

    if (! inputBuffer.allocateZeroed ((size_t) newPaddedSize) || ! outputBuffer.allocateZeroed ((size_t) newPaddedSize))
    {
        release();
        return false;
    }

    {
        // FFTW_ESTIMATE plans without running trial transforms, so preparing stays cheap and never
        // touches the buffers.
        const std::lock_guard<std::mutex> lock (getPlannerLock());
        plan = fftw_plan_r2r_1d (newSize, inputBuffer.get(), outputBuffer.get(), FFTW_R2HC, FFTW_ESTIMATE);
    }

    if (plan == nullptr)
    {
        release();
        return false;
    }

    size = newSize;
    paddedSize = newPaddedSize;
    binCount = newSize / 2 + 1;
    normalisation = (double) newSize;
    return true;
}

bool PluginFFT::performForwardTransform (const double* input, double* output)
{
    if (plan == nullptr || input == nullptr || output == nullptr)
        return false;

    auto* in = inputBuffer.get();
    auto* halfComplex = outputBuffer.get();

    if (input != in)
        std::memmove (in, input, (size_t) size * sizeof (double));

    fftw_execute (plan);

    // FFTW's half-complex order is r0, r1, ..., r(N/2), i(N/2 - 1), ..., i1. When the caller wants the
    // result in the half-complex buffer itself, the input buffer (no longer needed) holds the reordered
    // values first.
    auto* packed = output == halfComplex ? in : output;
    const auto half = size / 2;

    packed[0] = halfComplex[0];
    packed[1] = halfComplex[half];

    for (int k = 1; k < half; ++k)
    {
        packed[2 * k] = halfComplex[k];
        packed[2 * k + 1] = halfComplex[size - k];
    }

    if (packed != output)
        std::memcpy (output, packed, (size_t) size * sizeof (double));

    return true;
}
