#pragma once

#include "KeywiseModeRelation.h"

/** Circle-of-fifths helpers and the degree table of the modes. Circle positions run clockwise in
    fifths from A (A 0, E 1, B 2, ... C 9, G 10, D 11); a mode's parent offset is its distance in
    fifths from its parent major key, which is also its brightness.
*/

/** (7 * pitchClass) mod 12 in 0..11; applied to a circle position it gives back the pitch class. */
int getCirclePosition (int pitchClass) noexcept;

/** The mode's brightness: lydian +1, ionian 0, mixolydian -1, dorian -2, aeolian -3, phrygian -4,
    locrian -5; 0 for a mode outside 0..6. */
int getModeParentOffset (int mode) noexcept;

/** Pitch class of the key's parent major (D dorian and A aeolian give C); -1 for a negative root or mode -1. */
int getParentMajorRoot (const KeywiseModeRelation::State& key) noexcept;

/** Signed steps on the circle from one pitch class to another, -5..6 (the tritone gives +6); 0 when
    either is negative. */
int getCircleDistance (int fromRoot, int toRoot) noexcept;

/** The key of the given mode whose parent major root is parentRoot (a pitch class: the dorian of C
    is D); the invalid state for a negative parentRoot or mode -1. */
KeywiseModeRelation::State keyFromCirclePosition (int parentRoot, int mode) noexcept;

/** The seven pitch classes of the key's parent major scale; all false when it has no parent. */
std::array<bool, 12> getPitchCollection (const KeywiseModeRelation::State& key) noexcept;

/** The mode's degree in its parent major scale ("I", "vi", ... "vii°"); empty outside 0..6. */
juce::String getModeDegreeNumeral (int mode);

/** The mode's tonic triad within the C major collection ("C", "Am", ... "B°"); empty for mode -1. */
juce::String getModeChordNameInC (int mode);
