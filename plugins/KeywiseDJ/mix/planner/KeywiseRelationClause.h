#pragma once

#include "KeywiseModeSelector.h"

/** How the tonic may move in a clause. The circle moves count fifths, clockwise positive; the
    parent move compares the parent major keys of both sides instead of their tonics. */
struct KeywiseTonicRelation
{
    enum Index : int32_t
    {
        any = 0,
        sameAsSource = 1,
        chromaticInterval = 2,
        circleMove = 3,
        parentCircleMove = 4
    };
};

/** One clause of a relation rule: the modes and roots each side accepts and how the tonic moves.
    A rule accepts a directed pair of keys when any of its clauses does.
*/
struct KeywiseRelationClause
{
    /** All twelve roots. */
    static constexpr uint16_t allRoots = 0x0FFF;

    KeywiseModeSelector source;
    KeywiseModeSelector destination;
    uint16_t sourceRoots = allRoots; // bit r = root r; valid 1..0x0FFF
    uint16_t destinationRoots = allRoots;
    int32_t tonicRelation = KeywiseTonicRelation::any;
    int32_t tonicAmount = 0; // -11..11: semitones, or fifths for the circle moves

    /** Whether the clause accepts the directed pair; false for keys outside the relation space. */
    bool matches (int32_t sourceRoot, int32_t sourceMode, int32_t destinationRoot, int32_t destinationMode) const noexcept;

    /** Whether both selectors pass the two modes, whatever the roots. */
    bool matchesModes (int32_t sourceMode, int32_t destinationMode) const noexcept;

    /** Every field counts, also those the selectors' kinds and the tonic relation ignore. */
    bool operator== (const KeywiseRelationClause& other) const noexcept;
    bool operator!= (const KeywiseRelationClause& other) const noexcept { return ! operator== (other); }
};

/** The set roots in ascending order, as integers. */
juce::var writeRootSet (uint16_t roots);

/** Reads a root array; on failure the sentence goes into error and the set is unchanged. */
bool readRootSet (const juce::var& value, uint16_t& roots, juce::String& error);

juce::var writeRelationClause (const KeywiseRelationClause& clause);

/** Reads a clause object over the given clause's values (the caller pre-sets them); on failure the
    sentence goes into error and the clause is unchanged. */
bool readRelationClause (const juce::var& value, KeywiseRelationClause& clause, juce::String& error);
