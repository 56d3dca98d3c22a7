#pragma once

// The generated Libraries of the planner benchmarks, and the pinning to one core that their
// figures assume.

#include "KeywiseMixPlanner.h"

#include <sched.h>

#include <cmath>
#include <random>
#include <vector>

// Pins the process to the first core it may use; that core, or -1 when pinning failed.
inline int pinToFirstAllowedCore()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return -1;

    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (! CPU_ISSET (cpu, &allowed))
            continue;

        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (cpu, &one);
        return sched_setaffinity (0, sizeof (one), &one) == 0 ? cpu : -1;
    }

    return -1;
}

inline juce::String benchKeyText (int state)
{
    return getRootName (state % 12) + " " + getSupportedModeName (state / 12);
}

// Analysed tracks whose start and end keys (spread over all 72 relation keys, a third of them
// stable), tempos (whole BPMs from the range, plus up to 0.45), accuracies and eight-octave key
// evidence come from one seed.
inline std::vector<KeywiseTrackRecord> makeBenchLibrary (int count, uint32_t seed, int lowestBpm, int highestBpm)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> state (0, 71), bpm (lowestBpm, highestBpm), accuracy (40, 100), chroma (1, 9);
    std::vector<KeywiseTrackRecord> tracks;
    tracks.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        KeywiseTrackRecord track;
        track.path = "/bench/library/track-" + juce::String (seed) + "-" + juce::String (i) + ".wav";
        track.fileName = track.path.fromLastOccurrenceOf ("/", false, false);
        track.status = "ok";
        const auto start = state (random);
        const auto end = random() % 3 == 0 ? start : state (random);
        track.startKey = track.key = benchKeyText (start);
        track.endKey = benchKeyText (end);
        track.bpm = bpm (random) + (random() % 10) * 0.05;
        track.keyAccuracyPercent = accuracy (random);
        track.bpmAccuracyPercent = accuracy (random);
        track.durationSeconds = 300.0;

        auto& evidence = track.keyAnalysis;
        evidence.algorithm = "bench";
        evidence.featureExtractor = "calibrated-quadrature";
        evidence.scopeModel = "re3-first-second-half";
        evidence.algorithmVersion = evidence.version = 1;
        evidence.octaveCount = 8;
        evidence.firstHalf.analyzedSeconds = evidence.secondHalf.analyzedSeconds = 150.0;

        for (int bin = 0; bin < 12 * evidence.octaveCount; ++bin)
        {
            evidence.binFrequencies.push_back (55.0 * std::exp2 (bin / 12.0));
            evidence.firstHalf.octaveNoteValues.push_back (chroma (random));
            evidence.secondHalf.octaveNoteValues.push_back (chroma (random));
        }

        tracks.push_back (std::move (track));
    }

    return tracks;
}

// A Mix's slots over a bench Library: tracks spread across it (every 37th, wrapping), every fourth
// slot locked.
inline std::vector<KeywiseMixPlanner::Slot> benchSlotsOver (const std::vector<KeywiseTrackRecord>& tracks, int count)
{
    std::vector<KeywiseMixPlanner::Slot> slots;

    for (int i = 0; i < count; ++i)
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = tracks[(size_t) (i * 37) % tracks.size()].getReference();
        slot.locked = i % 4 == 0;
        slots.push_back (slot);
    }

    return slots;
}
