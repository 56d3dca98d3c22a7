#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Streaming sample-rate conversion of one channel in double precision, on libsoxr with a linear-phase
    filter: the pass band reaches 98 percent of the lower rate's Nyquist frequency and the stop band
    is attenuated by about 180 dB. Input arrives block by block up to a fixed largest block; each block
    gives whatever output the filter has ready (possibly none), aligned so that output sample 0
    corresponds to input sample 0.
*/
class KeywiseResampler
{
public:
    KeywiseResampler() = default;
    ~KeywiseResampler();

    KeywiseResampler (const KeywiseResampler&) = delete;
    KeywiseResampler& operator= (const KeywiseResampler&) = delete;

    /** Releases any earlier set-up, then builds the converter. Returns an empty text on success,
        otherwise the reason in a sentence (the resampler then stays unprepared). */
    juce::String prepare (double inputRate, double outputRate, int maximumInputBlock);

    bool isPrepared() const noexcept { return resampler != nullptr; }

    /** Converts count input samples (at most the largest block). Returns how many output samples are
        ready in getOutput(), or -1 when the converter is not prepared, the count is out of range or
        the conversion failed. The output stays valid until the next call. */
    int process (const double* input, int count);

    const double* getOutput() const noexcept { return output.data(); }

private:
    void release() noexcept;

    struct soxr* resampler = nullptr;
    int maximumInputBlock = 0;
    std::vector<double> output;
};
