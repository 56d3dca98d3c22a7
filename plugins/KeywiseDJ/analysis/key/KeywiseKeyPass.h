#pragma once

#include "KeywiseKeyOptions.h"
#include "KeywiseKeyEstimate.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseModeScorer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class KeywiseQuadratureFilterBank;

/** The steps of the key pass over one file: each block's first channel becomes mono samples, the
    filter bank measures its note bins, and one modal scorer per key profile is fed the profile's
    contour-weighted chroma. Everything here belongs to one pass on one thread.
*/

/** One key profile the pass evaluates, with its scorer and the keys captured so far. */
struct KeywiseKeyProfileState
{
    KeywiseKeyProfile profile;   // normalised
    std::vector<double> weights; // contour weight per bin, octave-major; empty for the legacy extractor
    KeywiseModeScorer scorer;
    KeywiseKeyEstimate estimate; // both keys invalid and confidence 0 until captured
};

/** Fills mono (resized to the buffer's length) from the buffer's first channel: the samples
    unchanged under re3ScaledInput, otherwise clamped to -1..1, scaled by 32767 in single precision
    and truncated toward zero, as 16-bit integers would be. NaN counts as 0. */
void convertKeyInput (const juce::AudioBuffer<float>& buffer, const KeywiseKeyOptions& options,
                      std::vector<double>& mono);

/** One state per distinct normalised profile: the entries of keyProfiles in order, then the
    active profile (which is always present); under the legacy extractor only the active profile,
    without weights. */
std::vector<KeywiseKeyProfileState> buildKeyProfileStates (const KeywiseQuadratureFilterBank& bank,
                                                           const KeywiseKeyOptions& options);

/** Appends a state for the normalised profile unless one with a matching profile exists. */
void addKeyProfileState (std::vector<KeywiseKeyProfileState>& states, const KeywiseQuadratureFilterBank& bank,
                         const KeywiseKeyProfile& profile);

/** Converts and measures one block of the bank's kernel length and feeds every state's scorer
    with a block duration of keyBlockSize / sampleRate. False on cancellation. */
bool processKeyBlock (const juce::AudioBuffer<float>& buffer, KeywiseQuadratureFilterBank& bank, double sampleRate,
                      const KeywiseKeyOptions& options, std::vector<KeywiseKeyProfileState>& states,
                      std::vector<double>& mono, std::vector<double>& bins);

/** Flushes the scorer and completes the state's estimate with its final key: the start key when
    none was captured, else the end key; the confidence is the lower of the captured and the final
    one. No key when nothing scored; no end key without splitKeyEnd. */
KeywiseKeyEstimate finishKeyProfileState (KeywiseKeyProfileState& state, const KeywiseKeyOptions& options);
