#pragma once

#include "KeywiseResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <mutex>
#include <vector>

/** Reads another positionable source at one sample rate and delivers it at the device's rate, one
    resampler per channel (libsoxr, linear phase, through KeywiseResampler). Positions and lengths
    seen from outside are output samples. The track player gives it the file's rate times the
    playback rate, so a rate above 1 plays faster and higher. At equal rates nothing is converted.
    Every operation takes the source's lock, so the audio thread and the read-ahead thread may both
    call it.
*/
class R8brainPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    /** inner is not owned; channels >= 1. Starts at the inner source's position. */
    R8brainPositionableAudioSource (juce::PositionableAudioSource* inner, double inputRate, int channels);
    ~R8brainPositionableAudioSource() override;

    void prepareToPlay (int blockSize, double outputRate) override;
    void releaseResources() override;

    /** Delivers exactly the samples asked for; past the scaled end of a source that does not loop
        the rest is exact silence. The position always advances by the whole request. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Puts the inner source at round(position x input rate / output rate). */
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    /** The inner length scaled to the output rate, to the nearest sample. */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    /** Largest number of input samples one refill pulls; 0 while not prepared. */
    int getInputBlockSize() const;
    /** Whether the rates differ, so that resamplers convert. */
    bool isConverting() const;

private:
    struct PendingOutput
    {
        const double* samples = nullptr; // inside the channel's resampler
        int readPosition = 0;
        int count = 0;
    };

    bool isConvertingLocked() const { return ! resamplers.empty(); }
    bool ratesDiffer() const;
    juce::int64 getTotalLengthLocked() const;
    void resetLocked();
    void takePending (const juce::AudioSourceChannelInfo& info, int& delivered, int wanted);
    bool refill (int stillWanted);

    const double inputRate;
    const int channels;
    mutable std::mutex lock; // guards everything below

    juce::PositionableAudioSource* const inner;
    std::vector<std::unique_ptr<KeywiseResampler>> resamplers; // only while prepared at differing rates
    juce::AudioBuffer<float> inputBuffer;
    std::vector<std::vector<double>> conversionBuffers;
    std::vector<PendingOutput> pending;
    double outputRate = 0.0;
    int inputBlock = 0;
    // 64-bit: at 192 kHz a 32-bit count would overflow after about three hours without a seek.
    juce::int64 inputFed = 0;
    juce::int64 outputProduced = 0; // by the resamplers since the last reset, delivered or pending
    juce::int64 outputDelivered = 0;
    juce::int64 position = 0;
    bool looping = false;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (R8brainPositionableAudioSource)
};
