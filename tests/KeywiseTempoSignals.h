#pragma once

// Rendered test material of known tempo for the tempo tests and the tempo benchmark: click tracks
// and drum patterns. Any stretch of frames can be rendered on its own and gives the same samples as
// the whole track, so long files can be written block by block; the noise is a hash of the hit and
// the frame, the same on every machine.

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace KeywiseTempoSignals
{
constexpr double pi = 3.14159265358979323846;

/** One bar of 16 steps per voice: "x" a hit, "o" a soft hit, "." a rest. */
struct DrumPattern
{
    const char* kick;
    const char* snare;
    const char* hat;
};

inline constexpr DrumPattern hipHop { "x.....x...x.....", "....x.......x...", "x.o.x.o.x.o.x.o." };
inline constexpr DrumPattern backbeat { "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x." };
inline constexpr DrumPattern fourOnTheFloor { "x...x...x...x...", "....x.......x...", "..x...x...x...x." };
inline constexpr DrumPattern breakbeat { "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x." };

/** Uniform in [-1, 1), from a hit and a frame. */
inline float hashNoise (juce::int64 hit, juce::int64 frame)
{
    auto z = (uint64_t) hit * 0x9e3779b97f4a7c15ull + (uint64_t) frame * 0xbf58476d1ce4e5b9ull + 0x94d049bb133111ebull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (float) ((double) (z >> 40) / (double) (1ull << 23) - 1.0);
}

/** Calls add (frame, t) for every frame of [first, first + count) within seconds of the start time. */
template <typename Add>
void forFramesOfSound (juce::int64 first, int count, double rate, double start, double seconds, Add&& add)
{
    const auto begin = juce::jmax (first, (juce::int64) std::ceil (start * rate));
    const auto end = juce::jmin (first + count, (juce::int64) std::ceil ((start + seconds) * rate));

    for (auto frame = begin; frame < end; ++frame)
        add (frame, (double) frame / rate - start);
}

/** Sets frames [first, first + count) of every channel: a 3 ms click of decaying 2 kHz tone on
    every beat, louder on the downbeat of each bar of four. */
inline void renderClicks (float* const* channels, int numChannels, juce::int64 first, int count, double bpm, double rate)
{
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (channels[c], count);

    const auto beat = 60.0 / bpm;
    const auto firstBeat = juce::jmax ((juce::int64) 0, (juce::int64) std::floor ((double) first / rate / beat) - 1);
    const auto lastBeat = (juce::int64) std::ceil ((double) (first + count) / rate / beat);

    for (auto index = firstBeat; index <= lastBeat; ++index)
    {
        const auto gain = index % 4 == 0 ? 0.8 : 0.5;
        forFramesOfSound (first, count, rate, (double) index * beat, 0.003, [&] (juce::int64 frame, double t) {
            const auto value = (float) (gain * std::exp (-t / 0.001) * std::sin (2.0 * pi * 2000.0 * t));

            for (int c = 0; c < numChannels; ++c)
                channels[c][frame - first] += value;
        });
    }
}

/** Sets frames [first, first + count) of one or two channels: a pitched-down sine kick in the
    middle, a tone-and-noise snare leaning left, bright noise hats leaning right (a single channel
    gets the left mix). */
inline void renderDrums (float* const* channels, int numChannels, juce::int64 first, int count,
                         const DrumPattern& pattern, double bpm, double rate)
{
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (channels[c], count);

    const auto step = 60.0 / bpm / 4.0;
    const auto longestSound = 0.25;
    const auto firstStep = juce::jmax ((juce::int64) 0, (juce::int64) std::floor (((double) first / rate - longestSound) / step));
    const auto lastStep = (juce::int64) std::ceil ((double) (first + count) / rate / step);

    for (auto index = firstStep; index <= lastStep; ++index)
    {
        const auto position = (int) (index % 16);
        const auto start = (double) index * step;

        if (pattern.kick[position] == 'x')
        {
            forFramesOfSound (first, count, rate, start, longestSound, [&] (juce::int64 frame, double t) {
                const auto phase = 2.0 * pi * (50.0 * t + 70.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
                const auto value = (float) (0.6 * std::exp (-t / 0.08) * std::sin (phase));

                for (int c = 0; c < numChannels; ++c)
                    channels[c][frame - first] += value;
            });
        }

        if (pattern.snare[position] == 'x')
        {
            forFramesOfSound (first, count, rate, start, 0.2, [&] (juce::int64 frame, double t) {
                const auto body = std::exp (-t / 0.04) * std::sin (2.0 * pi * 190.0 * t);
                const auto rattle = std::exp (-t / 0.06) * hashNoise (index, frame);
                const auto value = 0.5 * body + 0.6 * rattle;

                for (int c = 0; c < numChannels; ++c)
                    channels[c][frame - first] += (float) ((c == 0 ? 0.45 : 0.35) * value);
            });
        }

        if (pattern.hat[position] != '.')
        {
            const auto accent = pattern.hat[position] == 'x' ? 1.0 : 0.5;

            forFramesOfSound (first, count, rate, start, 0.05, [&] (juce::int64 frame, double t) {
                // A first difference tilts the noise towards the top of the spectrum.
                const auto bright = hashNoise (-index - 1, frame) - hashNoise (-index - 1, frame - 1);
                const auto value = accent * std::exp (-t / 0.012) * bright;

                for (int c = 0; c < numChannels; ++c)
                    channels[c][frame - first] += (float) ((c == 0 ? 0.12 : 0.18) * value);
            });
        }
    }
}
} // namespace KeywiseTempoSignals
