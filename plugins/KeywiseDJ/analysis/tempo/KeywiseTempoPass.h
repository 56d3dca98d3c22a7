#pragma once

#include "KeywiseTempoAnalyzer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KeywiseResampler;

/** The tempo pass of one file over its decoded blocks, in file order from the first sample: mixes
    the channels by summing them, cuts the stream into blocks of the options' tempo block size,
    converts each to 44100 Hz where needed and analyses every full block; the short rest at the end
    is not analysed. It wants blocks until the tempo has settled, so one decoding can serve it and
    the other passes together (the detector's key pass feeds it), or detectTempo reads a file for it
    alone. Any failure or cancellation gives the empty result. One pass serves one file on one thread.
*/
class KeywiseTempoPass
{
public:
    /** For a file of the given rate, channels and length; the cancel callable is polled while it
        works (true means stop, empty means never stop). */
    KeywiseTempoPass (double sampleRate, int numChannels, juce::int64 lengthInSamples, const KeywiseTempoOptions& options,
                      std::function<bool()> cancel);
    ~KeywiseTempoPass();

    KeywiseTempoPass (const KeywiseTempoPass&) = delete;
    KeywiseTempoPass& operator= (const KeywiseTempoPass&) = delete;

    /** True while more blocks are wanted: set up, nothing failed and the tempo not yet settled. */
    bool wantsBlocks() const noexcept;

    /** The next numSamples samples of every channel of block (at least the file's channels). */
    void process (const juce::AudioBuffer<float>& block, int numSamples);

    /** The decoding stopped short of the file's end on a failed read: the tempo is empty unless it
        had settled before. */
    void readFailed() noexcept;

    /** Called once after the last block: the tempo, or the empty result. */
    KeywiseTempoResult finish();

private:
    bool isCancelRequested() const;
    bool analyseBlock();

    std::function<bool()> cancel;
    int channels = 0;
    std::unique_ptr<KeywiseTempoAnalyzer> analyzer;
    std::unique_ptr<KeywiseResampler> resampler;
    std::vector<double> mono; // the block being filled, channels summed
    size_t filled = 0;
    bool failed = false;
};
