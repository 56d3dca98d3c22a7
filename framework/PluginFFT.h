#pragma once

#include "PluginAlignedArray.h"

// Real-input forward FFT of one size, double precision, on FFTW's r2c transform. The plan is made once
// in prepare (never on an audio thread) and reused for every transform; buffers are 64-byte aligned and
// padded to a multiple of 32 values.
// The output is in the packed order: first pair DC and Nyquist, then pair k the real and imaginary
// parts of bin k (1 .. N/2 - 1), with FFTW's sign convention (X[k] = sum x[n] e^(-2 pi i k n / N)),
// unnormalised.

using fftw_plan = struct fftw_plan_s*;

class PluginFFT
{
public:
    PluginFFT() = default;
    ~PluginFFT();

    PluginFFT (const PluginFFT&) = delete;
    PluginFFT& operator= (const PluginFFT&) = delete;

    // Frees whatever was held, then plans the transform and allocates the zeroed buffers. Sizes must be
    // even and at least 2; false (and an empty wrapper) for any other size or a failed allocation.
    bool prepare (int size);

    // Transforms size values from input into output in the packed order. Either may be one of the
    // wrapper's own buffers, or the same array; false when the wrapper is not prepared.
    bool performForwardTransform (const double* input, double* output);

    bool isPrepared() const { return plan != nullptr; }
    int getSize() const { return size; }
    int getPaddedSize() const { return paddedSize; }
    int getBinCount() const { return binCount; }
    double getNormalisation() const { return normalisation; }
    double* getInputBuffer() const { return inputBuffer.get(); }
    double* getOutputBuffer() const { return outputBuffer.get(); }

private:
    void release();

    fftw_plan plan = nullptr;
    int size = 0;
    int paddedSize = 0;
    int binCount = 0;
    double normalisation = 0.0;
    PluginAlignedArray<double> inputBuffer;
    PluginAlignedArray<double> outputBuffer; // FFTW's bins 0 .. N/2 as (re, im) pairs, so two values beyond N
};
