#pragma once

#include "KeywiseOnsetBands.h"
#include "KeywiseTempoOptions.h"
#include "KeywiseTempoResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PluginFFT;

/** The tempo of one track ("re3-spectral-score-v1"). A mono signal at the analysis rate is cut into
    onset hops; six band filters give one log-energy envelope value per hop and band. Each full
    analysis window turns every band's envelope into an onset-novelty curve whose magnitude spectrum,
    read through a small octave comb, scores a fixed grid of tempo candidates. The scores add up over
    bands and windows; reading may stop once the best candidate has held for four windows. finish
    smooths the scores, picks the most plausible peak with a fixed model of tempo ratios and a tempo
    prior, refines it and rounds it to 0.1 BPM. One analyzer serves one track on one thread.
*/
class KeywiseTempoAnalyzer
{
public:
    /** Sets up the window geometry for a track of the given duration; see isValid. The analyzer keeps
        the cancel callable (true means stop, empty means never stop) and the tempo settings. */
    KeywiseTempoAnalyzer (double analysisRate, double minBpm, double maxBpm, double durationSeconds,
                          const KeywiseTempoOptions& options, std::function<bool()> cancel);
    ~KeywiseTempoAnalyzer();

    KeywiseTempoAnalyzer (const KeywiseTempoAnalyzer&) = delete;
    KeywiseTempoAnalyzer& operator= (const KeywiseTempoAnalyzer&) = delete;

    /** The tempo pass over a whole file: reads it in blocks of the options' tempo block size, mixes
        the channels by summing them, converts to 44100 Hz where needed and analyses every full block.
        Any failure or cancellation gives the empty result (bpm 0, accuracy -1). */
    static KeywiseTempoResult detectTempo (juce::AudioFormatReader& reader, const KeywiseTempoOptions& options,
                                           const std::function<bool()>& cancel);

    /** Takes samples at the analysis rate. False when a cancellation was seen or a window could not
        be scored; an invalid analyzer accepts every block and does nothing. */
    bool processBlock (const double* samples, int count);

    /** Called once after the last block: the tempo, or the empty result when there is none. */
    KeywiseTempoResult finish();

    /** The magnitude spectrum of a power-of-two number N of values: N / 2 magnitudes, DC and bins
        scaled by 1 / N and 2 / N. No values for N <= 1; other sizes are handed back unchanged; an
        empty answer also when the transform could not be set up. */
    std::vector<float> getMagnitudeSpectrum (const std::vector<float>& values);

    bool isValid() const noexcept { return valid; }
    bool isDone() const noexcept { return done; }
    bool wasCancelled() const noexcept { return cancelled; }
    double getWindowSeconds() const noexcept { return windowSeconds; }
    int getHop() const noexcept { return hop; }
    double getFrameRate() const noexcept { return frameRate; }
    int getFramesPerWindow() const noexcept { return framesPerWindow; }
    /** Envelope values held per band before the first window is full: the frames the track can give
        at most, never more than one window. */
    size_t getEnvelopeCapacity() const noexcept { return envelopes[0].capacity(); }

private:
    struct Candidate
    {
        double score = 0.0;
        double bpm = 0.0;
    };

    bool isCancelRequested();
    bool scoreWindow();
    bool computeNovelty (std::vector<double>& envelope);
    bool scoreNovelty();
    bool computeMagnitudes (const float* values, int size, std::vector<float>& result);
    double evaluateScoreModel (size_t index, double reference) const;
    double interpolateScoreAt (double bpm) const;
    PluginFFT* getTransform (int size);

    double analysisRate = 0.0;
    double frameRate = 0.0;
    double minBpm = 0.0;
    double maxBpm = 0.0;
    double windowSeconds = 0.0;
    int hop = 0;
    int framesPerWindow = 0;
    bool valid = false;
    bool done = false;
    bool cancelled = false;
    bool smoothed = false;
    bool keepBpmCandidates = false;
    int stableWindowCount = 4;
    int firstCandidateIndex = -1;
    std::function<bool()> cancel;

    KeywiseOnsetBands bands;
    std::vector<double> pending;
    std::array<std::vector<double>, 6> envelopes;
    std::vector<double> novelty; // one band at a time: each is scored as soon as it is computed

    std::vector<Candidate> candidates;
    std::vector<double> bestBpmHistory;
    std::map<int, std::unique_ptr<PluginFFT>> transforms;
    std::vector<float> transformInput;
    std::vector<float> magnitudes;
};
