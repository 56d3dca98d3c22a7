/*
 * Finds the tempo of a track. KeywiseTempoPass mixes incoming blocks to mono, regroups them,
 * converts them to the analysis rate and feeds KeywiseTempoAnalyzer, which turns each hop into six
 * log band energies. Each full window of these becomes onset curves, whose spectra add comb scores
 * to one grid of tempo candidates shared by all bands and windows. finish smooths that grid, picks
 * a peak with a fitted score model and refines it. Blocks must come in order, and finish last;
 * cancellation or a failure yields an empty result.
 */
#include "KeywiseTempoAnalyzer.h"
#include "KeywiseTempoPass.h"

#include "KeywiseResampler.h"
#include "PluginFFT.h"
#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Hop, frame rate and window length are all worked out for this rate, so other input has to be
// converted first.
constexpr double tempoAnalysisRate = 44100.0;

// Cancellation is polled once per this many values in the long loops and once per this many
// candidates in the loops over the grid.
constexpr int valuesPerCancelPoll = 1024;
constexpr int candidatesPerCancelPoll = 64;

// Onset rises below this many standard deviations are treated as noise.
constexpr double noveltyThresholdDeviations = 1.5;
// The score model judges only this many of the strongest peaks, so a weak candidate cannot win on
// its prior alone.
constexpr size_t peaksEvaluated = 10;

// The score model, fitted on the candidate scale of the comb below.
struct RatioWeights
{
    // The score found at ratio times the candidate's tempo enters twice, once log-compressed and
    // once as it is, each with its own weight.
    double ratio, logWeight, linearWeight;
};

const RatioWeights ratioWeights[] = {
    { 0.5, -0.4437606991064468, 1.0599566765504067 },
    { 2.0 / 3.0, -4.545342743089489, 1.2936515665067974 },
    { 0.75, -9.99041423503795, 3.8589569876917342 },
    { 4.0 / 3.0, 2.9752060667097227, -6.861726788164473 },
    { 1.5, -2.142800852267022, 1.4234730922070895 },
    { 2.0, -7.722538440252586, 9.084817877673748 },
};

constexpr double mainLogWeight = 21.67584737151914;
constexpr double mainLinearWeight = 0.22199579937053773;

// At 40, 50, ..., 240 BPM.
const double tempoPrior[21] = {
    -11.253692675096659,
    -9.971349423740941,
    0.3459769908454401,
    3.767381627482381,
    3.5844966238197884,
    3.6256569946625756,
    5.443692212597456,
    3.5592464993245883,
    3.453132970054846,
    5.025036101676952,
    4.25860463057153,
    4.288734165157389,
    0.8846889440147021,
    2.2734272686753427,
    1.0778220924505364,
    -2.7776565721789708,
    -1.022480414886207,
    -4.030811999874211,
    -3.55594971246887,
    -4.238905681744145,
    -4.7370506413436875,
};

// Linear between the 10 BPM steps and held at the end values outside. At 125 BPM, y is 8.5, so the
// result is halfway between entries 8 and 9: (3.4531 + 5.0250) / 2, about 4.239. The early return
// at 240 also keeps k + 1 inside the table.
double evaluateTempoPrior (double bpm)
{
    if (bpm <= 40.0)
        return tempoPrior[0];

    if (bpm >= 240.0)
        return tempoPrior[20];

    const auto y = (bpm - 40.0) / 10.0;
    const auto k = (int) std::floor (y);
    const auto f = y - (double) k;
    return (1.0 - f) * tempoPrior[k] + f * tempoPrior[k + 1];
}

// Subtracting 1 flips the lowest set bit and the zeros below it, so the two share no bit when just
// one is set: 8 & 7 is 0, but 12 & 11 is 8.
bool isPowerOfTwo (int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The channels' samples start .. start + count - 1 summed into sum, channel by channel so that the
// loops run on vectors (on AVX2 where there is one); each sample's sum still starts from zero and
// adds the channels in order.
__attribute__ ((always_inline)) inline void sumChannels (const float* const* input, int channels, int start, int count,
                                                         double* sum)
{
    // Adding 0.0 turns a negative zero into a positive one, as a running sum from zero would. The
    // first channel is read unconditionally, so there must be at least one. The result is a sum,
    // not an average.
    for (int k = 0; k < count; ++k)
        sum[k] = 0.0 + (double) input[0][start + k];

    for (int channel = 1; channel < channels; ++channel)
        for (int k = 0; k < count; ++k)
            sum[k] += (double) input[channel][start + k];
}

// The inlined loops are compiled here for AVX2, so this may be called only once the processor is
// known to have it.
__attribute__ ((target ("avx2"))) void mixChannelsAvx2 (const float* const* input, int channels, int start, int count,
                                                        double* sum)
{
    sumChannels (input, channels, start, count, sum);
}

void mixChannelsBaseline (const float* const* input, int channels, int start, int count, double* sum)
{
    sumChannels (input, channels, start, count, sum);
}

// Chosen at the call rather than by a load-time resolver (target_clones), which would run before
// a sanitizer's runtime is set up.
void mixChannels (const float* const* input, int channels, int start, int count, double* sum)
{
    if (PluginSimd::hasAvx2())
        mixChannelsAvx2 (input, channels, start, count, sum);
    else
        mixChannelsBaseline (input, channels, start, count, sum);
}

// |S| at a fractional bin position, linear between the two bins around it.
double magnitudeAt (const std::vector<float>& spectrum, double position)
{
    // Position 1.25 gives 0.75 of bin 1 plus 0.25 of bin 2. A whole position returns early and
    // does not touch the bin after it.
    const auto k = (size_t) position;
    const auto f = position - (double) k;

    if (f == 0.0)
        return std::abs ((double) spectrum[k]);

    return std::abs ((double) spectrum[k]) * (1.0 - f) + std::abs ((double) spectrum[k + 1]) * f;
}
}

KeywiseTempoAnalyzer::KeywiseTempoAnalyzer (double rate, double lowestBpm, double highestBpm, double duration,
                                            const KeywiseTempoOptions& options, std::function<bool()> cancelCallable)
    : analysisRate (rate),
      minBpm (lowestBpm),
      maxBpm (highestBpm),
      keepBpmCandidates (options.keepBpmCandidates),
      cancel (std::move (cancelCallable))
{
    // Each early return below leaves valid false, and the analyzer then ignores blocks and gives
    // an empty result.
    const auto nominalWindow = (double) options.tempoWindowSeconds;
    const auto nominalHop = (double) options.tempoHopSize;

    if (! (duration > 0.0) || ! std::isfinite (duration) || ! (rate > 0.0) || nominalWindow <= 0.0 || nominalHop <= 0.0)
        return;

    double adjustedHop = 0.0;

    if (duration > nominalWindow)
    {
        // Stretch the window so that the track holds a whole number of windows, and the hop with it.
        const auto windows = std::floor (duration / nominalWindow);
        // For a 100 s track and a 30 s window, three windows fit and the stretch is 0.3333 / 3 + 1
        // = 1.1111. The window becomes 33.33 s, and a hop of 1024 becomes 1137.
        const auto stretch = (duration / nominalWindow - windows) / windows + 1.0;
        windowSeconds = stretch * nominalWindow;
        adjustedHop = std::floor (nominalHop * stretch);
    }
    else
    {
        windowSeconds = nominalWindow;
        // A short track gets a proportionally smaller hop instead, so that it still yields about
        // as many frames as a full window would at the nominal hop: half a window halves a hop of
        // 1024 to 512.
        adjustedHop = std::floor (nominalHop * duration / nominalWindow);
    }

    // Rounding down can leave a hop of 0 for a very short track, and frameRate divides by the hop.
    // The upper bound keeps the cast to int in range.
    if (adjustedHop <= 0.0 || adjustedHop > (double) std::numeric_limits<int>::max())
        return;

    hop = (int) adjustedHop;
    frameRate = analysisRate / (double) hop;
    const auto frames = std::floor (windowSeconds * frameRate);

    // A single frame has no neighbour to take a difference from.
    if (frames <= 1.0 || frames > (double) std::numeric_limits<int>::max())
        return;

    framesPerWindow = (int) frames;

    // A window never holds more frames than the whole track gives, so a short track (whose window the
    // track cannot fill, with a hop of a few samples) reserves only what it will use.
    const auto framesInTrack = std::ceil (duration * analysisRate / (double) hop) + 1.0;
    const auto capacity = (size_t) std::min ((double) framesPerWindow, framesInTrack);

    for (auto& envelope : envelopes)
        envelope.reserve (capacity);

    novelty.reserve (capacity);
    // Samples that do not complete a hop wait here, so it stays shorter than one hop between
    // blocks.
    pending.reserve ((size_t) hop);
    valid = true;
}

KeywiseTempoAnalyzer::~KeywiseTempoAnalyzer() = default;

// The answer is latched: after the first true the callable is not asked again, and later calls
// keep failing.
bool KeywiseTempoAnalyzer::isCancelRequested()
{
    if (! cancelled && cancel && cancel())
        cancelled = true;

    return cancelled;
}

//==============================================================================
KeywiseTempoResult KeywiseTempoAnalyzer::detectTempo (juce::AudioFormatReader& reader, const KeywiseTempoOptions& options,
                                                      const std::function<bool()>& cancel)
{
    const auto blockSize = options.tempoBlockSize;
    const auto channels = (int) reader.numChannels;
    const auto length = reader.lengthInSamples;
    KeywiseTempoPass pass (reader.sampleRate, channels, length, options, cancel);

    if (! pass.wantsBlocks())
        return {};

    juce::AudioBuffer<float> buffer (channels, blockSize);

    // The loop ends early once the pass has settled on a tempo, so the rest of the track may never
    // be read. The last block can be shorter than the others.
    for (juce::int64 position = 0; position < length && pass.wantsBlocks();)
    {
        const auto count = (int) std::min ((juce::int64) blockSize, length - position);

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, count))
        {
            pass.readFailed();
            break;
        }

        position += count;
        pass.process (buffer, count);
    }

    return pass.finish();
}

//==============================================================================
KeywiseTempoPass::KeywiseTempoPass (double sampleRate, int numChannels, juce::int64 lengthInSamples,
                                    const KeywiseTempoOptions& options, std::function<bool()> cancelCallable)
    : cancel (std::move (cancelCallable)), channels (numChannels)
{
    const auto blockSize = options.tempoBlockSize;

    // isCancelRequested reads the member, because the parameter has already been moved from.
    if (blockSize < 1 || numChannels < 1 || ! (sampleRate > 0.0) || lengthInSamples < 1 || isCancelRequested())
    {
        failed = true;
        return;
    }

    analyzer = std::make_unique<KeywiseTempoAnalyzer> (tempoAnalysisRate, options.minBpm, options.maxBpm,
                                                       (double) lengthInSamples / sampleRate, options, cancel);

    if (! analyzer->isValid())
    {
        failed = true;
        return;
    }

    // At exactly the analysis rate the mono samples go straight to the analyzer.
    if (sampleRate != tempoAnalysisRate)
    {
        resampler = std::make_unique<KeywiseResampler>();

        if (resampler->prepare (sampleRate, tempoAnalysisRate, blockSize).isNotEmpty())
        {
            failed = true;
            return;
        }
    }

    // The buffer is analysed only when full, which matches the largest block the converter was
    // prepared for.
    mono.resize ((size_t) blockSize);
}

KeywiseTempoPass::~KeywiseTempoPass() = default;

bool KeywiseTempoPass::isCancelRequested() const
{
    return cancel && cancel();
}

// False after a failure as well as after an early finish; finish tells the two apart by the failed
// flag.
bool KeywiseTempoPass::wantsBlocks() const noexcept
{
    return ! failed && analyzer != nullptr && ! analyzer->isDone();
}

void KeywiseTempoPass::process (const juce::AudioBuffer<float>& block, int numSamples)
{
    if (! wantsBlocks())
        return;

    if (isCancelRequested())
    {
        // Marking the pass as failed makes finish return an empty result even if the callable
        // later answers false.
        failed = true;
        return;
    }

    jassert (block.getNumChannels() >= channels);
    const auto* const* input = block.getArrayOfReadPointers();

    // Regroups the caller's blocks into mono-sized ones, so the analysis does not depend on how
    // the caller cuts the signal. With a mono size of 4096 and blocks of 3000, the second block
    // gives 1096 samples to complete the first group and 1904 to start the next.
    for (int i = 0; i < numSamples;)
    {
        const auto count = std::min (numSamples - i, (int) (mono.size() - filled));
        mixChannels (input, channels, i, count, mono.data() + filled);

        filled += (size_t) count;
        i += count;

        if (filled == mono.size())
        {
            filled = 0;

            if (! analyseBlock())
            {
                failed = true;
                return;
            }

            if (analyzer->isDone())
                return;
        }
    }
}

// False means that the conversion failed, or that the analyzer was cancelled or could not score a
// window. No output yet is a success, since the converter may hold samples back.
bool KeywiseTempoPass::analyseBlock()
{
    const double* samples = mono.data();
    auto samplesReady = (int) mono.size();

    if (resampler != nullptr)
    {
        samplesReady = resampler->process (mono.data(), samplesReady);

        if (samplesReady < 0)
            return false;

        // Fetched after the conversion, because process may enlarge the output vector and so move
        // its data.
        samples = resampler->getOutput();
    }

    return samplesReady <= 0 || analyzer->processBlock (samples, samplesReady);
}

void KeywiseTempoPass::readFailed() noexcept
{
    // Once the analyzer is done, a failed read no longer matters and the tempo found is kept.
    if (wantsBlocks())
        failed = true;
}

KeywiseTempoResult KeywiseTempoPass::finish()
{
    // Samples still inside the converter, and the short rest, are not analysed.
    if (failed || analyzer == nullptr || isCancelRequested() || analyzer->wasCancelled())
        return {};

    return analyzer->finish();
}

//==============================================================================
bool KeywiseTempoAnalyzer::processBlock (const double* samples, int count)
{
    if (! valid)
        return true;

    if (isCancelRequested())
        return false;

    if (samples == nullptr || count <= 0)
        return true;

    size_t next = 0;
    const auto available = (size_t) count;
    const auto hopSize = (size_t) hop;

    // Cuts the stream into hops across block borders. With a hop of 1137 and 500 samples pending,
    // the first hop takes 637 from the block; the following ones are read straight from it without
    // copying.
    while (pending.size() + (available - next) >= hopSize)
    {
        if (isCancelRequested())
            return false;

        // Starting at 1 gives silence a logarithm of 0 rather than minus infinity.
        std::array<double, KeywiseOnsetBands::bandCount> energies { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
        // The filters keep their histories between calls, so the pending part and the part from
        // the block give the same energies as one joined hop. The older samples must go first.
        bands.addEnergies (pending.data(), pending.size(), energies);
        const auto fromBlock = hopSize - pending.size();
        pending.clear();
        bands.addEnergies (samples + next, fromBlock, energies);
        next += fromBlock;

        for (size_t band = 0; band < 6; ++band)
            envelopes[band].push_back (std::log (energies[band]));

        // The six envelopes grow together, so the first one's length stands for all. Scoring
        // empties them for the next window.
        if (envelopes[0].size() >= (size_t) framesPerWindow && ! scoreWindow())
            return false;
    }

    pending.insert (pending.end(), samples + next, samples + available);
    return ! cancelled;
}

// Leaves in novelty the rises of the envelope from frame to frame, with small ones set to zero,
// and empties the envelope. Fewer than two values give an empty novelty, which scoreNovelty
// accepts without adding a score.
bool KeywiseTempoAnalyzer::computeNovelty (std::vector<double>& envelope)
{
    novelty.clear();
    const auto n = envelope.size();

    if (n >= 2)
    {
        novelty.resize (n - 1);
        double sum = 0.0;

        for (size_t i = 0; i + 1 < n; ++i)
        {
            if (i % valuesPerCancelPoll == 0 && isCancelRequested())
                return false;

            // Falling energy counts as zero, since only rises mark an onset.
            novelty[i] = std::max (0.0, envelope[i + 1] - envelope[i]);
            sum += novelty[i];
        }

        const auto count = (double) (n - 1);
        const auto mean = sum / count;
        double squares = 0.0;

        for (size_t i = 0; i < novelty.size(); ++i)
        {
            if (i % valuesPerCancelPoll == 0 && isCancelRequested())
                return false;

            const auto deviation = novelty[i] - mean;
            squares += deviation * deviation;
        }

        // The deviation is measured around the mean, but the threshold is applied from zero. Rises
        // of 0, 0, 0 and 4 have mean 1 and deviation 1.732, so the threshold is 2.598 and the 4
        // stays.
        const auto threshold = noveltyThresholdDeviations * std::sqrt (squares / count);

        for (size_t i = 0; i < novelty.size(); ++i)
        {
            if (i % valuesPerCancelPoll == 0 && isCancelRequested())
                return false;

            if (std::abs (novelty[i]) < threshold)
                novelty[i] = 0.0;
        }
    }

    envelope.clear();
    return true;
}

bool KeywiseTempoAnalyzer::scoreWindow()
{
    // novelty is a shared buffer, so each band has to be scored before the next one overwrites it.
    for (auto& envelope : envelopes)
        if (! computeNovelty (envelope) || ! scoreNovelty())
            return false;

    double bestScore = 0.0;
    double bestBpm = 0.0;

    for (const auto& candidate : candidates)
    {
        // The scores cover all windows so far, not just this one. A tie keeps the lower tempo, and
        // without a positive score bestBpm stays 0.
        if (candidate.score > bestScore)
        {
            bestScore = candidate.score;
            bestBpm = candidate.bpm;
        }
    }

    bestBpmHistory.push_back (bestBpm);

    if (bestBpm != 0.0)
    {
        // Counts the latest windows in a row with the same winner, this one included. Exact
        // comparison works because the tempos are copied from the same grid entries; a window that
        // finds nothing records 0 and breaks the run.
        int unchanged = 0;

        for (auto entry = bestBpmHistory.rbegin(); entry != bestBpmHistory.rend() && *entry == bestBpm; ++entry)
            ++unchanged;

        if (unchanged >= stableWindowCount)
            done = true;
    }

    return true;
}

bool KeywiseTempoAnalyzer::scoreNovelty()
{
    const auto n = novelty.size();

    if (n == 0)
        return true;

    // Twice the smallest power of two above n, so the curve sits centred with room on both sides.
    int exponent = 1;

    // For n = 1000 this stops at 1024, which gives a size of 2048 and an offset of 524. For n =
    // 1024 it goes on to 2048, and so to a size of 4096.
    while (exponent < 30 && ((size_t) 1 << exponent) <= n)
        ++exponent;

    if (((size_t) 1 << exponent) <= n)
        return false;

    const auto size = 1 << (exponent + 1);
    transformInput.assign ((size_t) size, 0.0f);
    const auto offset = ((size_t) size - n) / 2;

    for (size_t i = 0; i < n; ++i)
    {
        if (i % valuesPerCancelPoll == 0 && isCancelRequested())
            return false;

        transformInput[offset + i] = (float) novelty[i];
    }

    if (! computeMagnitudes (transformInput.data(), size, magnitudes))
        return false;

    const auto& spectrum = magnitudes;
    const auto half = size / 2;
    const auto combLimit = size / 4;
    // Remembered before the loop, because the loop itself fills the grid. The first band of the
    // first window creates the candidates and later ones add to them, which needs the same
    // transform size each time; full windows have equal lengths.
    const auto gridWasEmpty = candidates.empty();

    for (int m = 1; m < half; ++m)
    {
        if (m % candidatesPerCancelPoll == 0 && isCancelRequested())
            return false;

        // Each candidate is twice the rate of its bin; the comb reads bins m/4, m/2, m, 2m and 4m.
        const auto bpm = (double) ((float) m / (float) half * (float) frameRate * 60.0f);

        // The tempo rises with m, so no later bin can fall back into the range.
        if (bpm > maxBpm)
            break;

        if (bpm < minBpm)
            continue;

        double sum = 0.0;
        int terms = 0;

        // For m = 10 this reads bins 10, 20 and 40, then 5 and 2.5 on the first step. The integer
        // test drops positions below bin 1: m = 3 uses 1.5 but not 0.75.
        for (int w = m, step = 0; step < 3 && w < combLimit; w *= 2, ++step)
        {
            sum += std::abs ((double) spectrum[(size_t) w]);
            ++terms;

            if (w == m)
            {
                for (const auto divisor : { 2, 4 })
                {
                    if (m / divisor >= 1)
                    {
                        sum += magnitudeAt (spectrum, (double) m / (double) divisor);
                        ++terms;
                    }
                }
            }
        }

        // Averaging over the terms found keeps candidates with a shortened comb comparable. One
        // beyond the comb limit scores 0 but still gets its place in the grid.
        const auto score = terms > 0 ? sum / (double) terms : 0.0;

        if (gridWasEmpty)
        {
            candidates.push_back ({ score, bpm });

            // Bins are accepted without gaps, so candidate i belongs to bin firstCandidateIndex +
            // i, and later passes find their entry by subtraction.
            if (firstCandidateIndex == -1)
                firstCandidateIndex = m;
        }
        else
        {
            const auto index = m - firstCandidateIndex;

            if (index >= 0 && (size_t) index < candidates.size())
                candidates[(size_t) index].score += score;
        }
    }

    return true;
}

//==============================================================================
PluginFFT* KeywiseTempoAnalyzer::getTransform (int size)
{
    // Transforms are kept per size and stay owned by the map. The lookup itself creates an empty
    // entry, which is erased if preparing fails so that no null transform remains.
    auto& transform = transforms[size];

    if (transform == nullptr)
    {
        auto created = std::make_unique<PluginFFT>();

        if (! created->prepare (size))
        {
            transforms.erase (size);
            return nullptr;
        }

        transform = std::move (created);
    }

    return transform.get();
}

bool KeywiseTempoAnalyzer::computeMagnitudes (const float* values, int size, std::vector<float>& result)
{
    result.clear();

    if (size <= 1)
        return true;

    auto* transform = getTransform (size);

    if (transform == nullptr)
        return false;

    auto* input = transform->getInputBuffer();
    auto* output = transform->getOutputBuffer();
    // The buffers are reused and their padded size may exceed the transform size, so old values
    // are cleared first.
    std::fill (input, input + transform->getPaddedSize(), 0.0);
    std::fill (output, output + transform->getPaddedSize(), 0.0);

    for (int i = 0; i < size; ++i)
        input[i] = (double) values[i];

    if (! transform->performForwardTransform (input, output))
        return false;

    // The output is packed: DC and Nyquist first, then the real and imaginary part of each bin.
    const auto half = size / 2;
    const auto scale = 1.0 / (double) size;
    result.resize ((size_t) half);
    result[0] = (float) (std::abs (output[0]) * scale);

    // The factor 2 accounts for the mirrored negative frequency, which DC does not have. With an
    // unscaled transform, a unit sine on bin k has modulus size / 2 and comes out as 1. The
    // Nyquist value is not kept.
    for (int k = 1; k < half; ++k)
    {
        const auto re = output[2 * k];
        const auto im = output[2 * k + 1];
        result[(size_t) k] = (float) (2.0 * std::sqrt (re * re + im * im) * scale);
    }

    return true;
}

std::vector<float> KeywiseTempoAnalyzer::getMagnitudeSpectrum (const std::vector<float>& values)
{
    const auto size = values.size();

    if (size == 0)
        return {};

    // A length that is not a power of two gets its own values back instead of a spectrum; an empty
    // result means no input or a failed transform.
    if (size > (size_t) std::numeric_limits<int>::max() || ! isPowerOfTwo ((int) size))
        return values;

    std::vector<float> result;

    if (! computeMagnitudes (values.data(), (int) size, result))
        return {};

    return result;
}

//==============================================================================
double KeywiseTempoAnalyzer::interpolateScoreAt (double bpm) const
{
    // Needs a non-empty grid in ascending tempo order and a tempo within its ends, since a value
    // above the last candidate would dereference the end. Between 120 BPM with score 4 and 122 BPM
    // with score 6, 121 BPM gives 5.
    const auto above = std::lower_bound (candidates.begin(), candidates.end(), bpm,
                                         [] (const Candidate& c, double value) { return c.bpm < value; });

    if (above == candidates.begin())
        return above->score;

    const auto& upper = *above;
    const auto& lower = *(above - 1);
    const auto f = (bpm - lower.bpm) / (upper.bpm - lower.bpm);
    return lower.score + (upper.score - lower.score) * f;
}

double KeywiseTempoAnalyzer::evaluateScoreModel (size_t index, double reference) const
{
    const auto& candidate = candidates[index];
    const auto logScale = std::log (101.0);
    const auto relative = std::max (0.0, candidate.score / reference);

    // The log term maps 0 to 0 and 1 to 1 but lifts weak scores: 0.1 becomes about 0.52. The
    // strongest candidate has a relative score of 1 and so gets 21.676 - 0.222 plus its prior. The
    // reference must be positive.
    auto value = std::log1p (100.0 * relative) / logScale * mainLogWeight
                 - relative * mainLinearWeight
                 + evaluateTempoPrior (candidate.bpm);

    for (const auto& weights : ratioWeights)
    {
        // For 120 BPM the related tempos are 60, 80, 90, 160, 180 and 240. One outside the grid
        // leaves g at 0 and adds nothing.
        const auto related = weights.ratio * candidate.bpm;
        double g = 0.0;

        if (related >= candidates.front().bpm && related <= candidates.back().bpm)
            g = std::max (0.0, interpolateScoreAt (related) / reference);

        value += g * weights.linearWeight + std::log1p (100.0 * g) / logScale * weights.logWeight;
    }

    return value;
}

KeywiseTempoResult KeywiseTempoAnalyzer::finish()
{
    if (! valid || cancelled || isCancelRequested())
        return {};

    // The flag keeps a second call from smoothing the scores again.
    if (! smoothed)
    {
        // A track too short to fill one window is scored on what it gave.
        if (candidates.empty() && ! scoreWindow())
            return {};

        // Circular neighbours, every new value from the old ones.
        const auto count = candidates.size();

        if (count > 0)
        {
            std::vector<double> raw (count);

            for (size_t i = 0; i < count; ++i)
                raw[i] = candidates[i].score;

            for (size_t i = 0; i < count; ++i)
            {
                if (i % candidatesPerCancelPoll == 0 && isCancelRequested())
                    return {};

                // Adding count before subtracting keeps the unsigned index from wrapping at i = 0.
                const auto left = raw[(i + count - 1) % count];
                const auto right = raw[(i + 1) % count];
                // The weights add up to 2, which does no harm because the scores are later used in
                // ratios. Scores 0, 4, 0, 0 become 2, 4, 2, 0, and a lone candidate is its own
                // neighbour and doubles.
                candidates[i].score = 0.5 * left + raw[i] + 0.5 * right;
            }
        }

        smoothed = true;
    }

    if (candidates.empty())
        return {};

    const auto count = candidates.size();
    size_t best = 0;
    auto smallest = candidates[0].score;

    for (size_t i = 0; i < count; ++i)
    {
        if (i % candidatesPerCancelPoll == 0 && isCancelRequested())
            return {};

        if (candidates[i].score > candidates[best].score)
            best = i;

        smallest = std::min (smallest, candidates[i].score);
    }

    const auto bestScore = candidates[best].score;
    auto chosen = best;

    // When no score is positive, the model would divide by zero, so the strongest entry is taken
    // as it stands; with all scores zero that is the lowest tempo.
    if (bestScore > 0.0)
    {
        constexpr auto below = -std::numeric_limits<double>::infinity();
        std::vector<size_t> peaks;

        for (size_t i = 0; i < count; ++i)
        {
            const auto score = candidates[i].score;
            const auto left = i > 0 ? candidates[i - 1].score : below;
            const auto right = i + 1 < count ? candidates[i + 1].score : below;

            // Requiring one strict side leaves out the inside of a plateau but keeps both its
            // edges: 1, 3, 3, 2 gives two peaks. The ends of the grid compare with minus infinity,
            // so they can be peaks too.
            if (score >= left && score >= right && (score > left || score > right))
                peaks.push_back (i);
        }

        // Equal scores are ordered by tempo, so the cut to the strongest few gives the same peaks
        // on each run.
        std::sort (peaks.begin(), peaks.end(), [this] (size_t a, size_t b) {
            if (candidates[a].score != candidates[b].score)
                return candidates[a].score > candidates[b].score;

            return candidates[a].bpm < candidates[b].bpm;
        });

        if (peaks.size() > peaksEvaluated)
            peaks.resize (peaksEvaluated);

        if (! peaks.empty())
        {
            chosen = peaks.front();
            auto chosenValue = evaluateScoreModel (chosen, bestScore);

            for (size_t p = 1; p < peaks.size(); ++p)
            {
                const auto value = evaluateScoreModel (peaks[p], bestScore);

                // The strict comparison lets the stronger peak win when two model values are
                // equal.
                if (value > chosenValue)
                {
                    chosen = peaks[p];
                    chosenValue = value;
                }
            }
        }
    }

    auto tempo = candidates[chosen].bpm;

    // A parabola through the log scores of the peak and its two neighbours places the maximum
    // between grid points. Logs of 1, 2 and 1.5 give d = -1.5 and delta = 0.167, so with
    // candidates 1 BPM apart the tempo rises by 0.17. At the ends of the grid a neighbour is
    // missing and the grid value stays.
    if (chosen > 0 && chosen + 1 < count)
    {
        // The lower bound keeps a zero score from becoming minus infinity.
        const auto logScore = [this] (size_t i) { return std::log (std::max (1e-300, candidates[i].score)); };
        const auto a = logScore (chosen - 1);
        const auto b = logScore (chosen);
        const auto c = logScore (chosen + 1);
        const auto d = a - 2.0 * b + c;

        // Only a curve that bends downwards has a maximum, and the margin avoids dividing by
        // almost nothing.
        if (d < -1e-18)
        {
            const auto delta = juce::jlimit (-1.0, 1.0, 0.5 * (a - c) / d);
            tempo += 0.5 * (candidates[chosen + 1].bpm - candidates[chosen - 1].bpm) * delta;
        }
    }

    KeywiseTempoResult result;
    result.bpm = std::round (tempo * 10.0) / 10.0;

    double sum = 0.0;

    for (size_t i = 0; i < count; ++i)
    {
        if (i % candidatesPerCancelPoll == 0 && isCancelRequested())
            return {};

        sum += candidates[i].score;
    }

    const auto mean = sum / (double) count;
    const auto spread = bestScore - smallest;
    // Measures how far the best score stands above the average, relative to the full spread: a
    // best of 10, mean of 4 and smallest of 2 give 6 / 8, or 75 percent. It uses the highest score
    // even when the model chose another peak. Equal scores have no spread and end at the minimum
    // of 1 percent.
    auto q = spread > 0.0 ? (bestScore - mean) / spread : 0.0;

    if (! std::isfinite (q) || q < 0.01)
        q = 0.01;

    result.accuracyPercent = (int) (q * 100.0);

    // The list holds the smoothed scores on the grid, without the refinement or rounding given to
    // bpm.
    if (keepBpmCandidates)
    {
        result.candidates.reserve (count);

        for (const auto& candidate : candidates)
            result.candidates.push_back ({ candidate.bpm, candidate.score });
    }

    return result;
}
