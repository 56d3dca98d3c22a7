#include "PluginFFT.h"

#include <fftw3.h>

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

    // The r2c result is N/2 + 1 complex bins, two values more than N: the output buffer keeps room for
    // them beyond the padded size when N is already a multiple of 32.
    const auto outputCapacity = (newSize + 2 + 31) / 32 * 32;

    if (! inputBuffer.allocateZeroed ((size_t) newPaddedSize) || ! outputBuffer.allocateZeroed ((size_t) outputCapacity))
    {
        release();
        return false;
    }

    {
        // FFTW_ESTIMATE plans without trial transforms: a fraction of a millisecond to a few, against
        // a cold FFTW_MEASURE's 0.35 s at 8192 points and 2.4 s at 131072 for 10 to 30 % faster
        // transforms, and its choice of algorithm (so the last bits of every spectrum) does not
        // depend on timings. It also never touches the buffers.
        const std::lock_guard<std::mutex> lock (getPlannerLock());
        plan = fftw_plan_dft_r2c_1d (newSize, inputBuffer.get(), reinterpret_cast<fftw_complex*> (outputBuffer.get()),
                                     FFTW_ESTIMATE);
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
    auto* bins = outputBuffer.get();

    if (input != in)
        std::memmove (in, input, (size_t) size * sizeof (double));

    fftw_execute (plan);

    // The bins come as re0, 0, re1, im1, ..., re(N/2), 0: the packed order but for the Nyquist value,
    // which moves into the imaginary slot of DC. Its old place is cleared so the buffer's padding
    // stays zero.
    bins[1] = bins[size];
    bins[size] = 0.0;

    if (output != bins)
        std::memcpy (output, bins, (size_t) size * sizeof (double));

    return true;
}
