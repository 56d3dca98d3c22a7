#include "KeywiseResampler.h"

#include <soxr.h>

#include <cmath>

namespace
{
// The conversion the tempo model was fitted with: a 2 percent transition band ending at the
// Nyquist frequency and 180.15 dB of stop-band attenuation, which soxr takes as bits of precision.
constexpr double stopBandAttenuationDb = 180.15;
constexpr double passBandEnd = 0.98;
}

KeywiseResampler::~KeywiseResampler()
{
    release();
}

void KeywiseResampler::release() noexcept
{
    if (resampler != nullptr)
        soxr_delete (resampler);

    resampler = nullptr;
    maximumInputBlock = 0;
    output.clear();
    output.shrink_to_fit();
}

juce::String KeywiseResampler::prepare (double inputRate, double outputRate, int maximumBlock)
{
    release();

    if (! (inputRate > 0.0) || ! (outputRate > 0.0) || ! std::isfinite (inputRate) || ! std::isfinite (outputRate))
        return "The sample rates of the conversion must be positive.";

    if (maximumBlock < 1)
        return "The largest block of the conversion must hold at least one sample.";

    const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
    quality.precision = stopBandAttenuationDb / (20.0 * std::log10 (2.0));
    quality.passband_end = passBandEnd;
    quality.stopband_begin = 1.0;
    const auto runtime = soxr_runtime_spec (1);

    soxr_error_t error = nullptr;
    auto* created = soxr_create (inputRate, outputRate, 1, &error, &io, &quality, &runtime);

    if (created == nullptr || error != nullptr)
    {
        if (created != nullptr)
            soxr_delete (created);

        return "The sample-rate converter could not be created (" + juce::String (soxr_strerror (error)) + ").";
    }

    resampler = created;
    maximumInputBlock = maximumBlock;

    // One block's share of output plus room for what the filter may still hold back.
    const auto expected = std::ceil ((double) maximumBlock * outputRate / inputRate);
    output.resize ((size_t) expected + 1024);
    return {};
}

int KeywiseResampler::process (const double* input, int count)
{
    if (resampler == nullptr || count < 0 || count > maximumInputBlock || (input == nullptr && count > 0))
        return -1;

    // A null input would tell the converter that the stream has ended.
    if (count == 0)
        return 0;

    size_t consumed = 0;
    size_t produced = 0;

    for (;;)
    {
        if (produced == output.size())
            output.resize (output.size() * 2);

        size_t used = 0, written = 0;
        const auto error = soxr_process (resampler,
                                         input + consumed, (size_t) count - consumed, &used,
                                         output.data() + produced, output.size() - produced, &written);

        if (error != nullptr)
            return -1;

        consumed += used;
        produced += written;

        // Done once the block is taken in and the converter had no more output than there was room for.
        if (consumed == (size_t) count && produced < output.size())
            break;
    }

    return (int) produced;
}
