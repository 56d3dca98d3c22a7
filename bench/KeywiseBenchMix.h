/*
 * Builds a synthetic Mix document and times callables against the steady clock. makeLargeMix fills
 * the document slot by slot, linking each later slot to the path of the one before it, and
 * normalises it once at the end. measure runs an untimed prepare before each timed action, so
 * set-up cost stays out of the samples, and reduces them to a Figure that print writes as one
 * aligned line. The functions share no state, so a caller may use them in any combination.
 */
#pragma once

// What the Mix benchmarks share: a long authored Mix and the timing of a repeated action, each
// figure the median and the slowest of the repetitions on the calling thread.

#include "KeywiseMixDocument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace KeywiseBenchMix
{
using Clock = std::chrono::steady_clock;

// Every slot approved from its predecessor with a full provenance, as a long authored Mix holds.
inline KeywiseMixDocument makeLargeMix (int slotCount = 999)
{
    KeywiseMixDocument document;
    document.name = "Benchmark Mix";
    document.targetTrackCount = slotCount;
    document.excludedPaths = { "/music/library/excluded-one.wav", "/music/library/excluded-two.wav" };

    for (int i = 0; i < slotCount; ++i)
    {
        KeywiseMixPlanner::Slot slot;
        // The running number keeps each path unique while the remainder groups tracks into 97
        // artist folders: slot 100 becomes "artist 3/track 0100.wav".
        slot.path = "/music/library/artist " + juce::String (i % 97) + "/track " + juce::String (i).paddedLeft ('0', 4) + ".wav";
        slot.locked = i % 3 == 0;
        slot.excludedPaths = { "/music/library/other " + juce::String (i) + ".wav" };

        // The first slot has no predecessor, and back() on the empty list would be undefined.
        if (i > 0)
        {
            auto& approval = slot.incomingApproval;
            // The new slot is appended at the end of the loop body, so back() is still the
            // previous slot here.
            approval.approvedIncomingPath = document.slots.back().path;
            approval.approval = KeywiseIncomingApproval::savedGem;

            KeywiseTransitionProvenance provenance;
            provenance.summary = "Saved gem 3 | D dorian -> A aeolian | pitch-shifted Mix BPM 128.0";
            provenance.relationRuleId = "parallel-progression";
            provenance.relationRuleName = "Parallel Progression";
            provenance.transitionProfileName = "General Purpose";
            provenance.destinationPath = slot.path;
            provenance.outgoingKey = Re3Key (5, 4);
            provenance.incomingKey = Re3Key (0, 1);
            provenance.origin = KeywiseTransitionOrigin::savedGem;
            provenance.targetBpm = 128.0;
            // Cycles through 128, 129 and 127 from slot 1 on, so some slots differ from the target
            // of 128 and some match it.
            provenance.sourceEffectiveBpm = 127.0 + i % 3;
            provenance.destinationEffectiveBpm = 128.0;
            provenance.gemRank = 3;
            approval.transitionProvenance = provenance;
        }

        document.slots.push_back (std::move (slot));
    }

    document.normalise();
    return document;
}

struct Figure
{
    double medianMilliseconds;
    double slowestMilliseconds;
};

// Needs at least one repetition, since the median and the slowest are read from the samples
// without a check for none.
inline Figure measure (int repetitions, const std::function<void()>& prepare, const std::function<void()>& action)
{
    std::vector<double> times;

    for (int i = 0; i < repetitions; ++i)
    {
        prepare();
        const auto start = Clock::now();
        action();
        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }

    std::sort (times.begin(), times.end());
    // With an even count this takes the upper of the two middle samples, for example index 2 of 4,
    // and does not average them.
    return { times[times.size() / 2], times.back() };
}

inline void print (const char* what, const Figure& figure)
{
    std::printf ("%-58s median %8.3f ms   slowest %8.3f ms\n", what, figure.medianMilliseconds, figure.slowestMilliseconds);
}
} // namespace KeywiseBenchMix
