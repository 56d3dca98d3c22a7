/*
 * Synthesises a held chord and adds it to an audio buffer. The chord and its root travel as one
 * packed mask, which render compares with the last one it saw and, on a change, turns into voice
 * frequencies. Each voice then follows the gate with a smoothed envelope, so chords fade in and
 * out instead of clicking. Phases and envelopes carry over from block to block until reset clears
 * them.
 */
#include "KeywiseChordPreview.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double attackSeconds = 0.012;
// This and the attack are time constants, not full durations: after 80 ms a released voice is at
// about 37 %, and it takes about 0.92 s to fall from 1 to the silence threshold.
constexpr double releaseSeconds = 0.080;
// A released voice this quiet is skipped altogether.
constexpr float silentEnvelope = 0.00001f;
}

void KeywiseChordPreview::setChord (const std::array<bool, numVoices>& pitchClasses, int root) noexcept
{
    std::uint32_t mask = 0;

    for (int i = 0; i < numVoices; ++i)
        if (pitchClasses[(size_t) i])
            mask |= 1u << i;

    // The root is stored plus one so that 0 can mean none. C major (classes 3, 7 and 10, root 3)
    // gives bits 0x488 and root code 4, so the mask is 0x4488.
    mask |= (std::uint32_t) (std::clamp (root, -1, 11) + 1) << 12;
    voiceMask.store (mask, std::memory_order_relaxed);
}

float setChordLevelDecibels (KeywiseChordPreview& preview, float levelDb) noexcept
{
    // Tested first because clamp would let a NaN through to the gain.
    if (std::isnan (levelDb))
    {
        preview.setLevelGain (0.0f);
        return 0.0f;
    }

    // For example, -20 dB gives 0.1, and -50 dB is raised to -36 dB, about 0.016.
    const auto gain = std::pow (10.0f, std::clamp (levelDb, -36.0f, 0.0f) / 20.0f);
    preview.setLevelGain (gain);
    return gain;
}

void KeywiseChordPreview::reset() noexcept
{
    voices.fill ({});
    // The requested chord itself stays in voiceMask; a zero here makes the next render treat it as
    // new and set the cleared frequencies again.
    lastSeenMask = 0;
}

double KeywiseChordPreview::getVoiceFrequency (std::uint32_t mask, int pitchClass) noexcept
{
    const int rootCode = (int) ((mask >> 12) & 0xf);

    if (rootCode == 0 || (mask & (1u << pitchClass)) == 0)
        return 0.0;

    // The root sits between C4 (root 3) and B4 (root 2); every other pitch class above it.
    const int root = rootCode - 1;
    // The double modulo is needed because % keeps the sign of a negative difference. With root 3
    // (C), class 0 gives 9 + 3 - 12 = 0, so 440 Hz, and the root gives -9, about 261.6 Hz.
    const int semitones = ((pitchClass - root) % 12 + 12) % 12 + root - (root >= 3 ? 12 : 0);
    return 440.0 * std::pow (2.0, semitones / 12.0);
}

void KeywiseChordPreview::updateVoices (std::uint32_t mask) noexcept
{
    lastSeenMask = mask;

    for (int i = 0; i < numVoices; ++i)
    {
        // Phase and envelope are left alone, so a voice that stays in the new chord continues
        // without a jump.
        auto& voice = voices[(size_t) i];
        const auto frequency = getVoiceFrequency (mask, i);
        voice.active = frequency > 0.0;

        // An inactive voice keeps its frequency, so that its release tail keeps its pitch.
        if (voice.active)
            voice.frequency = frequency;
    }
}

void KeywiseChordPreview::render (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Written as a negation so that a NaN rate is refused too.
    if (! (sampleRate > 0.0) || numChannels == 0 || numSamples == 0)
        return;

    const auto mask = voiceMask.load (std::memory_order_relaxed);

    if (mask != lastSeenMask)
        updateVoices (mask);

    const bool gateOn = gate.load (std::memory_order_relaxed);

    // With nothing sounding and nothing fading out the buffer stays exactly as it came: a plug-in
    // passes its input through bit for bit.
    if (std::none_of (voices.begin(), voices.end(), [gateOn] (const Voice& v) { return (gateOn && v.active) || v.envelope > silentEnvelope; }))
        return;

    const auto level = levelGain.load (std::memory_order_relaxed);
    const auto activeCount = std::count_if (voices.begin(), voices.end(), [] (const Voice& v) { return v.active; });
    // Dividing by the square root keeps loudness similar across chord sizes: three voices at 0.125
    // get about 0.072 each. Closing the gate leaves voices active, so this gain holds during the
    // release.
    const auto gain = activeCount > 0 ? level / std::sqrt ((float) activeCount) : 0.0f;
    // Per-sample decay factors derived from the rate, so fades last equally long at any rate. At
    // 48 kHz the attack spans 576 samples and covers about 0.17 % of the remaining distance per
    // sample.
    const auto attack = (float) std::exp (-1.0 / (sampleRate * attackSeconds));
    const auto release = (float) std::exp (-1.0 / (sampleRate * releaseSeconds));
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int j = 0; j < numSamples; ++j)
    {
        float sum = 0.0f;

        for (auto& voice : voices)
        {
            const float target = gateOn && voice.active ? 1.0f : 0.0f;
            const float distance = target - voice.envelope;
            voice.envelope += distance * (target > voice.envelope ? 1.0f - attack : 1.0f - release);

            if (target == 0.0f && voice.envelope <= silentEnvelope)
                continue;

            const auto p = voice.phase;
            // The three weights add up to 1, so a voice cannot exceed its envelope times the gain.
            const auto tone = 0.78 * std::sin (p) + 0.17 * std::sin (2.0 * p) + 0.05 * std::sin (3.0 * p);
            sum += (float) tone * voice.envelope * gain;

            voice.phase += twoPi * voice.frequency / sampleRate;

            // One subtraction is enough at audio rates: the highest voice is 13 semitones above
            // 440 Hz, about 932 Hz, far less than a full turn per sample.
            if (voice.phase >= twoPi)
                voice.phase -= twoPi;
        }

        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][j] += sum;
    }
}
