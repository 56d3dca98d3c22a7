#pragma once

#include "KeywiseKey.h"

/** How one key leads to another on the circle of fifths and among the modes of a parent major
    scale: the parent keys of both, how far those lie apart, whether the mode gets brighter or darker,
    how far the tonic itself moves and how many pitches the two keys share. The key guide, the Gem
    Finder and the Mix page explain steps between keys with it.
*/
struct KeywiseModeRelation
{
    /** A key as the key pages pass it around: the same two fields as Re3Key, converted field by field. */
    struct State
    {
        int32_t root = -1;
        int32_t mode = -1;

        State() = default;
        State (int rootToUse, int modeToUse) noexcept : root (rootToUse), mode (modeToUse) {}
        State (const Re3Key& key) noexcept : root (key.root), mode (key.mode) {}

        operator Re3Key() const noexcept
        {
            Re3Key key;
            key.root = root;
            key.mode = mode;
            return key;
        }

        bool isValid() const noexcept { return root >= 0 && mode != -1; }
    };

    State source;
    State destination;
    int32_t sourceParentRoot = -1;
    int32_t destinationParentRoot = -1;
    int32_t parentFifths = 0;     // -6..6 steps between the parent keys, positive = clockwise
    int32_t brightnessSteps = 0;  // positive = the destination mode is brighter
    int32_t tonicFifths = 0;      // the tonic's own movement on the circle
    int32_t sharedPitchCount = 0; // 0..7 pitch classes common to both parent major scales

    /** The relation of a step; a step from or to an invalid state keeps the default counts. */
    static KeywiseModeRelation between (const State& source, const State& destination);

    bool isValid() const noexcept { return source.isValid() && destination.isValid(); }
    bool keepsPitchCollection() const noexcept { return isValid() && parentFifths == 0; }
    bool keepsTonic() const noexcept { return isValid() && source.root == destination.root; }

    /** One sentence explaining the step, e.g. "Keep the pitch collection, change Ionian to aeolian,
        and share 7 of 7 pitches."; "Unknown modal relationship" for an invalid relation. */
    juce::String describe() const;
};
