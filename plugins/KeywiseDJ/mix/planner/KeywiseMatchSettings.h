#pragma once

#include "KeywiseTransitionProfile.h"

/** How tempos are brought together in a Mix; the value is stored, so the numbering never changes. */
struct KeywiseBpmStrategy
{
    enum Index : int32_t
    {
        none = 0,
        roundedMatch = 1,
        pitchShift = 2,
        keylock = 3
    };
};

/** Which detected key stands for a track's start and end. */
struct KeywiseKeyMatchingScope
{
    enum Index : int32_t
    {
        splitTrack = 0,
        wholeTrack = 1
    };
};

/** Whether the planner prefers or requires tracks whose start and end keys agree. */
struct KeywiseKeyChangePolicy
{
    enum Index : int32_t
    {
        requireStable = 0,
        preferStable = 1,
        allowEqually = 2,
        preferChanging = 3,
        requireChanging = 4
    };
};

/** Automatic search stops on its budget and deadline; optimal search runs until it has a proof. */
struct KeywiseSearchMode
{
    enum Index : int32_t
    {
        automatic = 0,
        optimal = 1
    };
};

/** The part of a Mix's settings that decides whether one track may follow another and how tempos
    are matched. The Mix settings and the planner request each hold one; matching, evaluation and
    explanations only read it. The ranges the Mix document reader enforces are not relied on here:
    the matching code clamps what it uses. A plain value.
*/
struct KeywiseMatchSettings
{
    /** The General Purpose profile, every root and mode, split-track keys, rounded-match tempos. */
    KeywiseMatchSettings();

    KeywiseTransitionProfile transitionProfile;
    uint16_t allowedRoots = 0x0FFF; // bit r = root r counted from A; valid 1..0x0FFF
    uint8_t allowedModes = 0x3F;    // bit m = mode m (ionian..phrygian); locrian has no bit
    int32_t keyMatchingScope = KeywiseKeyMatchingScope::splitTrack;
    int32_t bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    int32_t pitchShiftMaximumSemitones = 1;
    double pitchShiftToleranceCents = 5.0;
    int32_t maximumBpmAdjustment = 0; // whole BPM between a matched track and the Mix BPM
    int32_t maximumBpmDifference = 0; // whole BPM between two consecutive matched tracks
    bool includeHalfDoubleTime = false;
    bool useChromaDetailRanking = true;
};
