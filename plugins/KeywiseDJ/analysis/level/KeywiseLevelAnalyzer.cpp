/*
 * Measures the weighted level of a file block by block. Contour-filtered samples become one energy
 * per frame, the energies enter a running sum, and the sum at the end of each window becomes a
 * level that is kept if it reaches the gate, while the unfiltered samples feed the loudness meter.
 * Stereo runs most of this in one merged loop; other channel counts take separate passes.
 * sampleCounter carries the window position from block to block, so block sizes do not shift the
 * windows. Blocks are refused until prepare has succeeded, and getResult summarises what has been
 * gathered so far without changing it.
 */
#include "KeywiseLevelAnalyzer.h"

#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double loudnessOffset = 0.691; // as in the integrated loudness, so both read alike
// The largest int, so a length checked against it still fits the int casts in prepare.
constexpr double maxFrames = 2147483647.0;

bool isFinite (double value) { return std::isfinite (value); }

// Every frame's weighted energy, the sum over the channels in order from zero, channel by channel
// so that the loops run on vectors (on AVX2 where there is one, without FMA).
__attribute__ ((always_inline)) inline void sumWeightedEnergies (const double* const* weighted, const double* weights,
                                                                 int channels, int frames, double* energies)
{
    // The buffer is reused and still holds the previous block's energies, so it has to be cleared
    // before adding.
    for (int t = 0; t < frames; ++t)
        energies[t] = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        const double* x = weighted[c];
        const double weight = weights[c];

        for (int t = 0; t < frames; ++t)
            energies[t] += weight * x[t] * x[t];
    }
}

// The shared body must be inlined here to be built with AVX2 instructions. Calling this on a
// processor without them would crash, so addWeightedEnergies asks first.
__attribute__ ((target ("avx2"))) void addWeightedEnergiesAvx2 (const double* const* weighted, const double* weights,
                                                                int channels, int frames, double* energies)
{
    sumWeightedEnergies (weighted, weights, channels, frames, energies);
}

void addWeightedEnergiesBaseline (const double* const* weighted, const double* weights, int channels, int frames,
                                  double* energies)
{
    sumWeightedEnergies (weighted, weights, channels, frames, energies);
}

// Chosen at the call rather than by a load-time resolver (target_clones), which would run before
// a sanitizer's runtime is set up.
void addWeightedEnergies (const double* const* weighted, const double* weights, int channels, int frames, double* energies)
{
    if (PluginSimd::hasAvx2())
        addWeightedEnergiesAvx2 (weighted, weights, channels, frames, energies);
    else
        addWeightedEnergiesBaseline (weighted, weights, channels, frames, energies);
}
}

// Stores the settings and no more; process refuses blocks until prepare has succeeded.
KeywiseLevelAnalyzer::KeywiseLevelAnalyzer (const KeywiseLevelAnalysis::Settings& initialSettings)
    : settings (initialSettings)
{
}

bool KeywiseLevelAnalyzer::prepare (int numChannels, double rate, const KeywiseLevelAnalysis::Settings& newSettings)
{
    // The previous file's state goes before the arguments are checked, so a failed prepare leaves
    // process refusing blocks and no old levels in getResult.
    prepared = false;
    contourFilter.reset();
    meter.reset();
    settings = newSettings;
    sampleRate = 0.0;
    channels = 0;
    windowFrames = 0;
    hopFrames = 0;
    sampleCounter = 0;
    levels.clear();
    scratch.setSize (0, 0);
    channelWeights.clear();

    const auto& s = settings;

    // The comparisons are negated so that NaN fails them. The frame limits are tested as doubles,
    // before lround and the casts could overflow.
    if (numChannels < 1 || ! isFinite (rate) || ! (rate > 0.0)
        || ! isFinite (s.windowSeconds) || ! (s.windowSeconds > 0.0)
        || ! isFinite (s.hopSeconds) || ! (s.hopSeconds > 0.0)
        || ! isFinite (s.lowerPercentile) || ! isFinite (s.upperPercentile)
        || ! (0.0 <= s.lowerPercentile && s.lowerPercentile <= s.upperPercentile && s.upperPercentile <= 1.0)
        || ! isFinite (s.absoluteGateDb)
        || ! (s.windowSeconds * rate <= maxFrames) || ! (s.hopSeconds * rate <= maxFrames))
        return false;

    sampleRate = rate;
    channels = numChannels;
    // At 44100 Hz, 0.4 s gives 17640 frames and 0.1 s gives 4410, so successive windows share
    // three quarters of their frames.
    windowFrames = (int) std::lround (s.windowSeconds * rate);
    hopFrames = (int) std::lround (s.hopSeconds * rate);

    // A positive length can still round to nothing: 0.00001 s at 44100 Hz is 0.441 frames, which
    // becomes 0. Zero would later divide the mean in addMomentaryLevel or the remainder in
    // getFramesToWindowEnd.
    if (windowFrames < 1 || hopFrames < 1)
        return false;

    // One running sum is enough, because the channels are added into a single energy per frame
    // before they enter it.
    energyWindow.prepare (windowFrames, 1);

    if (! contourFilter.prepare (channels, sampleRate, s.contour))
        return false;

    channelWeights.resize ((size_t) channels);

    for (int c = 0; c < channels; ++c)
        channelWeights[(size_t) c] = KeywiseLoudnessState::getRoleWeight (KeywiseLoudnessState::getDefaultChannelRole (c, channels));

    meter.prepare (channels, sampleRate);
    // Set last, so that the failure returns above all leave the analyzer unprepared.
    prepared = true;
    return true;
}

bool KeywiseLevelAnalyzer::process (const juce::AudioBuffer<float>& block, int numSamples)
{
    // Checked before any state moves, so a refused block leaves the window position alone.
    // Channels beyond the prepared count are ignored.
    if (! prepared || numSamples < 1 || block.getNumChannels() < channels || block.getNumSamples() < numSamples)
        return false;

    if (channels == 2)
    {
        processStereo (block, numSamples);
        return true;
    }

    // Grows for a longer block and is then kept. Old contents are neither preserved nor cleared,
    // since the filter overwrites the part that is read.
    if (scratch.getNumChannels() != channels || scratch.getNumSamples() < numSamples)
        scratch.setSize (channels, numSamples, false, false, true);

    // Even channels do the work and odd ones are skipped, having been filtered with their left
    // neighbour: five channels run as 0 with 1, 2 with 3, and 4 alone.
    for (int c = 0; c < channels; ++c)
    {
        const float* input = block.getReadPointer (c);

        // Channel pairs go through the contour filter together, which is quicker; the output is
        // the same as one channel at a time.
        if (c % 2 == 0 && c + 1 < channels)
            contourFilter.processChannelPair (c, input, block.getReadPointer (c + 1), scratch.getWritePointer (c),
                                              scratch.getWritePointer (c + 1), numSamples, 1.0);
        else if (c % 2 == 0)
            contourFilter.processChannel (c, input, scratch.getWritePointer (c), numSamples, 1.0);
    }

    processChannels (block, numSamples);
    return true;
}

int KeywiseLevelAnalyzer::getFramesToWindowEnd() const noexcept
{
    // With a window of 19200 and a hop of 4800 frames, the first end is at 19200. At 19200 exactly
    // the remainder is 0 and the next end is 24000; at 20000 the remainder is 800, which gives
    // 24000 again, 4000 frames away. The distance is at least 1, so the loops that use it always
    // advance.
    const auto next = sampleCounter < windowFrames ? (int64_t) windowFrames
                                                   : sampleCounter + hopFrames - (sampleCounter - windowFrames) % hopFrames;
    return (int) std::min ((int64_t) std::numeric_limits<int>::max(), next - sampleCounter);
}

void KeywiseLevelAnalyzer::addMomentaryLevel (double windowSum)
{
    const double mean = windowSum / windowFrames;

    // Silence has a mean of 0 and no finite logarithm, so it leaves no level.
    if (mean > 0.0)
    {
        // A mean of 0.01 gives -20 - 0.691 = -20.691 dB.
        const double level = 10.0 * std::log10 (mean) - loudnessOffset;

        // A level exactly at the gate is kept. Quieter windows leave no entry, so they count
        // neither in the percentiles nor in the measurement count.
        if (level >= settings.absoluteGateDb)
            levels.push_back (level);
    }
}

void KeywiseLevelAnalyzer::processChannels (const juce::AudioBuffer<float>& block, int numSamples)
{
    // The meter gets the original block, not scratch, as its weighting is separate from the
    // contour. scratch must already hold this block's filtered samples for the energies below.
    meter.processBlock (block.getArrayOfReadPointers(), numSamples);

    energies.resize ((size_t) numSamples);
    addWeightedEnergies (scratch.getArrayOfReadPointers(), channelWeights.data(), channels, numSamples, energies.data());

    // The energies go into the window in runs that end where a momentary window ends.
    for (int t = 0; t < numSamples;)
    {
        const auto run = std::min (numSamples - t, getFramesToWindowEnd());
        // Has to be decided before sampleCounter moves, because the distance is counted from it.
        // With 300 frames left to the window end, a block of 1000 gives a run of 300 that closes a
        // window; with a hop of 4800 the other 700 then form a run that closes none.
        const bool windowEnds = run == getFramesToWindowEnd();
        energyWindow.push (energies.data() + t, run, 0);
        sampleCounter += run;
        t += run;

        if (windowEnds)
            addMomentaryLevel (energyWindow.getSum (0));
    }
}

void KeywiseLevelAnalyzer::processStereo (const juce::AudioBuffer<float>& block, int numSamples)
{
    // Both branches run the same loop body; the test keeps AVX-512 instructions away from
    // processors that lack them.
    if (PluginSimd::hasAvx512())
        processStereoWide (block, numSamples);
    else
        processStereoRuns (block, numSamples);
}

// The same loop where the processor has AVX-512, for its 32 vector registers: the loop's state
// then stays in registers. The file is built without contraction, so no multiply and add fuse.
__attribute__ ((target ("avx512f,avx512vl"))) void KeywiseLevelAnalyzer::processStereoWide (const juce::AudioBuffer<float>& block,
                                                                                            int numSamples)
{
    processStereoRuns (block, numSamples);
}

// Forced inline so that the body is built once for each caller's instruction set; as an ordinary
// function it would have just the baseline one.
inline __attribute__ ((always_inline)) void KeywiseLevelAnalyzer::processStereoRuns (const juce::AudioBuffer<float>& block,
                                                                                     int numSamples)
{
    // The contour filter's outputs interleaved, then the meter's K-weighting, the weighted energies
    // and the energy window in one loop: each is a recursion that waits on its own last result, and
    // side by side they wait together. Every value is computed as in process for other counts.
    const double weight0 = channelWeights[0], weight1 = channelWeights[1];
    // Two values per frame: frame i has channel 0 at 2i and channel 1 at 2i + 1.
    weightedPair.resize (2 * (size_t) numSamples);
    contourFilter.processChannelPairInterleaved (0, block.getReadPointer (0), block.getReadPointer (1), weightedPair.data(),
                                                 numSamples, 1.0);

    for (int t = 0; t < numSamples;)
    {
        const auto run = std::min (numSamples - t, getFramesToWindowEnd());
        const bool windowEnds = run == getFramesToWindowEnd();
        // The block was filtered whole, so each run starts t frames into the input but 2t values
        // into the interleaved pair.
        const float* input[2] { block.getReadPointer (0) + t, block.getReadPointer (1) + t };
        const double* weighted = weightedPair.data() + 2 * (size_t) t;
        double windowSum = 0.0;

        {
            PluginRunningSum::Writer window (energyWindow, 0);

            meter.processBlock (input, run, [&] (int i) {
                double energy = 0.0;
                // Multiplied as (weight * x) * x, just as in sumWeightedEnergies; another grouping
                // could round differently and part stereo from the other path.
                energy += weight0 * weighted[2 * i] * weighted[2 * i];
                energy += weight1 * weighted[2 * i + 1] * weighted[2 * i + 1];
                window.push (energy);
            });

            // Read while the writer is still in scope; windowSum is declared outside so that the
            // level can be added after it has gone.
            windowSum = window.getSum();
        }

        sampleCounter += run;
        t += run;

        if (windowEnds)
            addMomentaryLevel (windowSum);
    }
}

KeywiseLevelAnalysis KeywiseLevelAnalyzer::getResult() const
{
    KeywiseLevelAnalysis result;
    result.setSettings (settings);
    // Filled in before the early return, so the loudness is reported even when no window reached
    // the gate.
    result.integratedLufs = (double) meter.getIntegratedLoudness();

    // The default levels of minus infinity and count of 0 remain, and isValid refuses such a
    // result.
    if (levels.empty())
        return result;

    // Sorting a copy keeps levels in time order for getMomentaryLevels and lets later blocks go on
    // adding to it.
    auto sorted = levels;
    std::sort (sorted.begin(), sorted.end());
    result.lowerPercentileLevelDb = getLevelAtFraction (sorted, settings.lowerPercentile);
    result.upperPercentileLevelDb = getLevelAtFraction (sorted, settings.upperPercentile);
    // The midpoint of the two percentile levels, not the median: -20 and -10 give -15 however the
    // levels between them are spread.
    result.distributionLevelDb = (result.lowerPercentileLevelDb + result.upperPercentileLevelDb) * 0.5;
    result.momentaryMeasurementCount = (int32_t) std::min (sorted.size(), (size_t) std::numeric_limits<int32_t>::max());
    return result;
}

double getLevelAtFraction (const std::vector<double>& sorted, double fraction)
{
    // Without this, size() - 1 would wrap round to a huge index.
    if (sorted.empty())
        return -std::numeric_limits<double>::infinity();

    const double p = std::clamp (fraction, 0.0, 1.0);
    // For five levels and a fraction of 0.1, x is 0.4: with -30 and -20 as the two lowest, the
    // result is -30 + 10 * 0.4 = -26. A fraction of 1 gives the last index, so above stays in
    // range, and for a whole x both indices are the same and the level is returned as it is.
    const double x = p * (double) (sorted.size() - 1);
    const auto below = (size_t) std::floor (x);
    const auto above = (size_t) std::ceil (x);
    return sorted[below] + (sorted[above] - sorted[below]) * (x - std::floor (x));
}
