#pragma once

#include "KeywiseBiquadCascade.h"
#include "KeywiseKWeightingFilter.h"
#include "KeywiseLevelContour.h"

#include <variant>

/** One weighting filter for a multi-channel signal, of one of the five kinds of KeywiseLevelContour:
    K-weighting as a fourth-order section, the others as biquad cascades designed for the rate. The
    weighted level analysis runs its blocks through it before measuring loudness.
*/
class KeywiseWeightingFilter
{
public:
    /** Resets, stores channels and rate, and designs the kind; false (and reset) for channels < 1,
        a rate <= 0 or a kind outside 0..4. */
    bool prepare (int channels, double sampleRate, int kind);

    /** Replaces the design with a new one of the kind for the stored channels and rate; false when
        the kind is outside 0..4 or nothing valid is stored. */
    bool configure (int kind);

    /** Clears the design and its state; channels and rate become 0. */
    void reset();

    void processChannel (int channel, const float* input, double* output, int count, double scale) noexcept;
    void processInterleaved (const float* input, double* output, int frames, double scale) noexcept;

    /** Channels first and first + 1 through the active design at once; the same output as
        processChannel on each, only quicker. */
    void processChannelPair (int first, const float* input0, const float* input1, double* output0, double* output1,
                             int count, double scale) noexcept;

    /** processChannelPair with the outputs interleaved: frame i's at output[2 i] and output[2 i + 1]. */
    void processChannelPairInterleaved (int first, const float* input0, const float* input1, double* output, int count,
                                        double scale) noexcept;

    int getKind() const noexcept { return kind; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The active design: the K-weighting section for kind 0, the cascade otherwise; null for the
        other alternative. */
    const KeywiseKWeightingFilter* getKWeighting() const noexcept { return std::get_if<KeywiseKWeightingFilter> (&design); }
    KeywiseKWeightingFilter* getKWeighting() noexcept { return std::get_if<KeywiseKWeightingFilter> (&design); }
    const KeywiseBiquadCascade* getCascade() const noexcept { return std::get_if<KeywiseBiquadCascade> (&design); }

private:
    std::variant<KeywiseKWeightingFilter, KeywiseBiquadCascade> design;
    int kind = KeywiseLevelContour::kWeighting;
    int channels = 0;
    double sampleRate = 0.0;
};

/** The index into KeywiseWeightingCoefficients::designRates of the rate nearest to sampleRate; the
    lower rate on equal distance. */
int nearestFilterRateIndex (double sampleRate) noexcept;

/** The ECMA-418 cascade fitted for the nearest design rate, used unchanged at the actual rate. */
void designEcma418 (KeywiseBiquadCascade& cascade, int channels, double sampleRate);

/** The ITU-R 468 weighting: the nearest design rate's analog prototype, bilinear-transformed at the
    actual rate and set to +12.2 dB at 6.3 kHz. */
void designItu468 (KeywiseBiquadCascade& cascade, int channels, double sampleRate);

/** A- and C-weighting of IEC 61672 by the matched z-transform, 0 dB at 1 kHz. */
void designAWeighting (KeywiseBiquadCascade& cascade, int channels, double sampleRate);
void designCWeighting (KeywiseBiquadCascade& cascade, int channels, double sampleRate);
