#pragma once

#include "KeywiseDecodedBlockListener.h"
#include "KeywiseLevelAnalysis.h"
#include "KeywiseLoudnessMeter.h"
#include "KeywiseWeightingFilter.h"
#include "PluginRunningSum.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Measures the weighted level of one file while its blocks are decoded: momentary levels of the
    contour-weighted signal over sliding windows, summarised by percentiles, and the K-weighted
    integrated loudness from a level meter fed the unweighted samples. Used by one thread, one file
    at a time: prepare, every block in file order, then getResult.
*/
class KeywiseLevelAnalyzer : public KeywiseDecodedBlockListener
{
public:
    explicit KeywiseLevelAnalyzer (const KeywiseLevelAnalysis::Settings& settings = KeywiseLevelAnalysis::getDetectionSettings());

    /** Readies the analyzer for one file, discarding anything measured before. False, leaving it
        unprepared with the settings stored, for channels < 1, a rate or window that is not
        positive and finite, percentiles outside 0 <= lower <= upper <= 1, a gate that is not finite,
        a window or hop of more than 2147483647 frames or of none, or a contour outside 0..4. */
    bool prepare (int channels, double sampleRate, const KeywiseLevelAnalysis::Settings& settings);

    bool isPrepared() const override { return prepared; }

    /** The first numSamples samples of the block's first channels. False, changing nothing, when
        unprepared, numSamples < 1 or the block has too few channels or samples. */
    bool process (const juce::AudioBuffer<float>& block, int numSamples) override;

    /** The result for everything processed since prepare: the stored settings, the percentile levels
        of the recorded momentary levels (minus infinity and count 0 with none) and the meter's
        integrated loudness. */
    KeywiseLevelAnalysis getResult() const;

    int getWindowFrames() const noexcept { return windowFrames; }
    int getHopFrames() const noexcept { return hopFrames; }

    /** The recorded momentary levels in dB, in time order. */
    const std::vector<double>& getMomentaryLevels() const noexcept { return levels; }

private:
    // The frames until the current momentary window ends (past the first window, every hop).
    int getFramesToWindowEnd() const noexcept;
    void addMomentaryLevel (double windowSum);
    // After the contour filter, the meter, the energies and the energy window for any channels;
    // for two, all of it, the last three in one loop.
    void processChannels (const juce::AudioBuffer<float>& block, int numSamples);
    void processStereo (const juce::AudioBuffer<float>& block, int numSamples);
    void processStereoWide (const juce::AudioBuffer<float>& block, int numSamples);
    void processStereoRuns (const juce::AudioBuffer<float>& block, int numSamples);

    KeywiseLevelAnalysis::Settings settings;
    KeywiseWeightingFilter contourFilter;
    KeywiseLoudnessMeter meter;
    juce::AudioBuffer<double> scratch;
    std::vector<double> weightedPair; // of one stereo block, interleaved
    std::vector<double> energies;     // of one block, as they enter the energy window
    std::vector<double> channelWeights;
    PluginRunningSum energyWindow;
    std::vector<double> levels;
    int64_t sampleCounter = 0;
    double sampleRate = 0.0;
    int channels = 0;
    int windowFrames = 0;
    int hopFrames = 0;
    bool prepared = false;
};

/** The level at a fraction (clamped to 0..1) of ascending levels: linear interpolation between the
    order statistics around rank fraction x (n - 1), counted from 0. Minus infinity for no levels. */
double getLevelAtFraction (const std::vector<double>& sortedLevels, double fraction);
