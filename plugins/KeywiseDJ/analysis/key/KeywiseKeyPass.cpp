/*
 * Turns audio blocks into one key estimate per key profile. buildKeyProfileStates comes first,
 * then processKeyBlock for each block, then finishKeyProfileState for each state. A block is
 * converted to mono, measured once by the filter bank, and its bins are folded into a separately
 * weighted chroma for every state's scorer. The caller owns the states and the scratch vectors
 * mono and bins, which carry over from block to block.
 */
#include "KeywiseKeyPass.h"

#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseQuadratureFilterBank.h"
#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool isCancelled (const KeywiseKeyOptions& options)
{
    return options.cancel && options.cancel();
}

// Tells whether there is evidence to choose a key from. A NaN score fails the comparison and does
// not count.
bool anyModeScored (const KeywiseModeScorer& scorer)
{
    for (auto& mode : scorer.getModes())
        for (auto score : mode.scores)
            if (score > 0.0)
                return true;

    return false;
}
} // namespace

namespace
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));
using Quad = PluginSimd::Double4;

// The conversion of convertKeyInput four samples at a time: the same comparisons, clamp, scaling
// and truncation in every lane. Returns the samples done.
__attribute__ ((target ("avx2"))) int convertClampedAvx2 (const float* samples, int length, double* out) noexcept
{
    const Float4 zero {}, lowest { -1.0f, -1.0f, -1.0f, -1.0f }, highest { 1.0f, 1.0f, 1.0f, 1.0f };
    const Float4 scale { 32767.0f, 32767.0f, 32767.0f, 32767.0f };
    int i = 0;

    for (; i + 4 <= length; i += 4)
    {
        Float4 v;
        // Copying by memcpy permits any sample address; dereferencing a Float4 pointer would
        // presume 16-byte alignment.
        std::memcpy (&v, samples + i, sizeof (v));
        // Has to precede the clamp: a NaN lane fails "lowest < v" and would become -1, hence
        // -32767 instead of 0.
        v = v != v ? zero : v;
        v = lowest < v ? v : lowest;   // std::max (-1.0f, v)
        v = v < highest ? v : highest; // std::min (1.0f, v)
        // The integer step does the truncation toward zero: 0.5 scales to 16383.5 and gives 16383,
        // -0.5 gives -16383. Full scale is symmetric, -32767 to 32767.
        const Quad converted = __builtin_convertvector(__builtin_convertvector(v * scale, Int4), Quad);
        std::memcpy (out + i, &converted, sizeof (converted));
    }

    // The largest multiple of four within the length: for 10 samples it is 8, and the caller's
    // scalar loop converts samples 8 and 9.
    return i;
}

// The whole conversion, built twice below (for AVX2, without FMA, which this loop could not use
// anyway, and for the baseline), so that the compiler vectorises each build for its processor.
__attribute__ ((always_inline)) inline void convertKeyInputSamples (const juce::AudioBuffer<float>& buffer,
                                                                    const KeywiseKeyOptions& options,
                                                                    std::vector<double>& mono)
{
    const int length = buffer.getNumSamples();
    mono.resize ((size_t) length);

    // Without a channel there is no read pointer to take; the output keeps the buffer's length as
    // silence.
    if (buffer.getNumChannels() < 1)
    {
        std::fill (mono.begin(), mono.end(), 0.0);
        return;
    }

    const float* samples = buffer.getReadPointer (0);
    double* out = mono.data();

    if (options.re3ScaledInput)
    {
        for (int i = 0; i < length; ++i)
            out[i] = (double) samples[i];

        return;
    }

    // Without branches, so that the loop runs on vectors.
    for (int i = PluginSimd::hasAvx2() ? convertClampedAvx2 (samples, length, out) : 0; i < length; ++i)
    {
        // A NaN would make the integer conversion undefined; decoders of damaged files can emit one.
        float v = samples[i] != samples[i] ? 0.0f : samples[i];
        v = std::min (1.0f, std::max (-1.0f, v));
        out[i] = (double) (int32_t) (v * 32767.0f);
    }
}

// May be entered only after hasAvx2() has returned true, since the whole body can contain AVX2
// instructions.
__attribute__ ((target ("avx2"))) void convertKeyInputAvx2 (const juce::AudioBuffer<float>& buffer,
                                                            const KeywiseKeyOptions& options, std::vector<double>& mono)
{
    convertKeyInputSamples (buffer, options, mono);
}

void convertKeyInputBaseline (const juce::AudioBuffer<float>& buffer, const KeywiseKeyOptions& options,
                              std::vector<double>& mono)
{
    convertKeyInputSamples (buffer, options, mono);
}
} // namespace

// The build is chosen at the call, not by a resolver at load time (target_clones): a resolver runs
// before a sanitizer's runtime is set up and crashes the instrumented programs.
void convertKeyInput (const juce::AudioBuffer<float>& buffer, const KeywiseKeyOptions& options,
                      std::vector<double>& mono)
{
    if (PluginSimd::hasAvx2())
        convertKeyInputAvx2 (buffer, options, mono);
    else
        convertKeyInputBaseline (buffer, options, mono);
}

void addKeyProfileState (std::vector<KeywiseKeyProfileState>& states, const KeywiseQuadratureFilterBank& bank,
                         const KeywiseKeyProfile& profile)
{
    const auto normalised = profile.normalised();

    // Compares normalised profiles, so two entries that differ only before normalisation share one
    // state and are scored once.
    for (auto& state : states)
        if (state.profile.matches (normalised))
            return;

    KeywiseKeyProfileState state;
    state.profile = normalised;

    const auto& frequencies = bank.getBinFrequencies();
    state.weights.reserve (frequencies.size());

    // Weights are computed once here in the bank's bin order, so that weights[i] belongs to
    // bins[i] in processKeyBlock.
    for (auto frequency : frequencies)
        state.weights.push_back (getContourBinWeight (normalised, frequency));

    states.push_back (std::move (state));
}

std::vector<KeywiseKeyProfileState> buildKeyProfileStates (const KeywiseQuadratureFilterBank& bank,
                                                           const KeywiseKeyOptions& options)
{
    std::vector<KeywiseKeyProfileState> states;
    const auto active = options.activeKeyProfile.normalised();

    if (options.keyFeatureExtractor != 0)
    {
        for (auto& profile : options.keyProfiles)
            addKeyProfileState (states, bank, profile);

        // Adds nothing when the list already held the active profile, which can therefore sit at
        // any position; find it by matching, not by index.
        addKeyProfileState (states, bank, active);
    }
    else
    {
        KeywiseKeyProfileState state;
        state.profile = active;
        states.push_back (std::move (state));
    }

    return states;
}

// Cancellation is polled before, during and after the measurement but not while scorers are fed,
// so on false no scorer has received any of this block. As an example of the duration, 8192 frames
// at 44100 Hz count as about 0.186 s.
bool processKeyBlock (const juce::AudioBuffer<float>& buffer, KeywiseQuadratureFilterBank& bank, double sampleRate,
                      const KeywiseKeyOptions& options, std::vector<KeywiseKeyProfileState>& states,
                      std::vector<double>& mono, std::vector<double>& bins)
{
    if (isCancelled (options))
        return false;

    convertKeyInput (buffer, options, mono);

    if (isCancelled (options))
        return false;

    // Cleared but not resized: the caller has to size bins for the bank beforehand.
    std::fill (bins.begin(), bins.end(), 0.0);
    KeywiseQuadratureFilterBank::Chroma legacyChroma {};

    if (! bank.measureBlock (mono.data(), bins.data(), legacyChroma, options.cancel) || isCancelled (options))
        return false;

    // A padded last block counts as a full one.
    const double seconds = options.keyBlockSize / sampleRate;

    if (options.keyFeatureExtractor == 0)
    {
        // The legacy extractor delivers a finished chroma, and buildKeyProfileStates made just one
        // state for it, without weights.
        if (! states.empty())
            states.front().scorer.addChroma (legacyChroma, seconds);

        return true;
    }

    for (auto& state : states)
    {
        KeywiseModeScorer::Chroma chroma {};
        const size_t count = std::min (bins.size(), state.weights.size());

        // Bins run octave by octave, so the remainder is the pitch class: bin 27 is class 3 of
        // octave 2 and adds to chroma[3].
        for (size_t i = 0; i < count; ++i)
            chroma[i % 12] += bins[i] * state.weights[i];

        state.scorer.addChroma (chroma, seconds);
    }

    return true;
}

// Meant to run once per state, after the last block: a second call would find the start key set
// and store the same final key as end key.
KeywiseKeyEstimate finishKeyProfileState (KeywiseKeyProfileState& state, const KeywiseKeyOptions& options)
{
    // Flushes the remaining seconds before the scores are read below, so that the end of the track
    // takes part in the final key.
    if (state.scorer.getPendingSeconds() > 0.0)
        state.scorer.flush();

    // Returns an empty estimate even if a start key was captured earlier; the state's own estimate
    // stays unchanged.
    if (! anyModeScored (state.scorer))
        return {};

    const auto best = state.scorer.getBestKey (options.modalKeys);

    // The final key is best.startKey in both cases. It may equal the captured start key;
    // fillResults reports a change only when the two differ.
    if (! state.estimate.startKey.isValid())
        state.estimate.startKey = best.startKey;
    else
        state.estimate.endKey = best.startKey;

    // A confidence of 0 stands for nothing captured and must not win the minimum: 0 and 0.6 give
    // 0.6, while 0.8 and 0.6 also give 0.6.
    state.estimate.confidence = state.estimate.confidence != 0.0 ? std::min (state.estimate.confidence, best.confidence)
                                                                 : best.confidence;

    // Drops only the end key; the confidence has already been lowered to that of the final key
    // where that was smaller.
    if (! options.splitKeyEnd)
        state.estimate.endKey = {};

    return state.estimate;
}
