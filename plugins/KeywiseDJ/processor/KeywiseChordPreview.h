#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Sounds a key or chord for the key guide and the Gem Finder: twelve sine-based voices, one per pitch
    class counted from A, each 0..11 semitones above the chosen root, the root itself between C4 and
    B4. The editor sets the chord, the level and the gate from the message thread; the audio thread
    adds the voices to the processor's output. The shared values are single atomic words read once
    per block, so a block hears either the old or the new chord; everything else belongs to the
    audio thread. Rendering allocates nothing.
*/
class KeywiseChordPreview
{
public:
    static constexpr int numVoices = 12;

    KeywiseChordPreview() = default;

    /** Bits 0..11 of the mask say which pitch classes sound, bits 12..15 hold root + 1 (0 = no root,
        and so silence); the root is clamped to -1..11. Stored in one write; the gate is untouched. */
    void setChord (const std::array<bool, numVoices>& pitchClasses, int root) noexcept;

    /** Voices are held while the gate is on and released (80 ms) while it is off. */
    void setGate (bool shouldSound) noexcept { gate.store (shouldSound, std::memory_order_relaxed); }
    bool getGate() const noexcept { return gate.load (std::memory_order_relaxed); }

    /** Linear level of all voices together; see setChordLevelDecibels. */
    void setLevelGain (float gain) noexcept { levelGain.store (gain, std::memory_order_relaxed); }
    float getLevelGain() const noexcept { return levelGain.load (std::memory_order_relaxed); }

    std::uint32_t getVoiceMask() const noexcept { return voiceMask.load (std::memory_order_relaxed); }

    /** Nothing sounds while the rate is 0; set before the voices are reset and rendered. */
    void setSampleRate (double rate) noexcept { sampleRate = rate; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Silences every voice at once: phases, frequencies and envelopes back to 0. */
    void reset() noexcept;

    /** Adds the voices to every channel of the buffer. */
    void render (juce::AudioBuffer<float>& buffer) noexcept;

    /** The frequency a voice sounds at for the given mask; 0 when the mask leaves it silent. */
    static double getVoiceFrequency (std::uint32_t mask, int pitchClass) noexcept;

private:
    struct Voice
    {
        double phase = 0.0;     // radians
        double frequency = 0.0; // Hz
        float envelope = 0.0f;  // 0..1
        bool active = false;
    };

    void updateVoices (std::uint32_t mask) noexcept;

    std::array<Voice, numVoices> voices {};
    std::atomic<std::uint32_t> voiceMask { 0 };
    std::atomic<float> levelGain { 0.125f };
    std::atomic<bool> gate { false };
    std::uint32_t lastSeenMask = 0;
    double sampleRate = 0.0;
};

/** Stores the level clamped to -36..0 dB as a linear gain and returns it; a level that is not a
    number stores (and returns) 0. */
float setChordLevelDecibels (KeywiseChordPreview& preview, float levelDb) noexcept;
