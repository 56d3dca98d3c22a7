#pragma once

#include "KeywiseKey.h"

#include <array>
#include <vector>

/** The Gem Finder's key target: a key and the notes a track's key must hold. An exact target stands
    for its key alone (its notes are that key's seventh chord); an open one admits every key of the
    same root whose scale holds all its notes. "Fewer Notes" and "More Notes" move a target one step
    at a time between those two. Pure values, so the Gem Finder and the planner share one meaning.
*/
struct KeywiseTarget
{
    using Notes = std::array<bool, 12>; // flag p: pitch class p, counted from A

    int32_t root = -1;
    int32_t mode = -1;
    Notes notes {};
    bool exact = true;

    /** Root 0..11, a mode other than locrian, the root among the notes, and for an exact target
        exactly its key's seventh chord. Every operation leaves an invalid target as it is. */
    bool isValid() const noexcept;

    /** The exact target of a key: its seventh chord as the notes. */
    static KeywiseTarget fromKey (const Re3Key& key) noexcept;

    /** The target moved to another mode of its own root; an exact target takes the new chord, an
        open one keeps its notes. Anything else gives the target unchanged. */
    KeywiseTarget withKey (const Re3Key& key) const noexcept;

    /** "Fewer Notes": opens an exact target, else drops the non-root note of highest interval rank
        (sevenths, then the fifth and the tritone, then thirds, then the rest; the lowest pitch class
        among equals). False when nothing changed. */
    bool broaden() noexcept;

    /** "More Notes": the seventh chord makes the target exact, four or more other notes give way to
        the chord, else the missing chord note of lowest rank comes back. False when nothing changed. */
    bool narrow() noexcept;

    /** An exact target matches its key only; an open one every key of its root whose scale holds
        all its notes. */
    bool matchesKey (const Re3Key& key) const noexcept;

    int getNoteCount() const noexcept;

    bool operator== (const KeywiseTarget& other) const noexcept
    {
        return root == other.root && mode == other.mode && notes == other.notes && exact == other.exact;
    }
};

/** The seventh chord on the key's root: major seventh (ionian, lydian), minor seventh (aeolian,
    dorian, phrygian), dominant (mixolydian) or half-diminished (locrian); no notes for an invalid key. */
KeywiseTarget::Notes seventhChordNotes (const Re3Key& key) noexcept;

/** The chord the key guide sounds for a key: its seventh chord and the note that colours its mode. */
KeywiseTarget::Notes characteristicNotes (const Re3Key& key) noexcept;

/** The keys of the target's root, in mode-wheel order, whose scale holds every target note; the
    exact target's own key alone; none for an invalid target. Locrian is never listed. */
std::vector<Re3Key> compatibleSameRootKeys (const KeywiseTarget& target);

/** MIDI note of a pitch class on the Gem Finder piano, whose root sits in the octave from middle C;
    -1 when the pitch class or the root lies outside 0..11. */
int targetPianoNote (int pitchClass, int root) noexcept;

/** The chord symbol on the key's root ("Cm7", "Bm7♭5"); empty for an invalid key. */
juce::String seventhChordName (const Re3Key& key);

/** The flat-spelled names of the flagged pitch classes, upward from the start, joined by " - ". */
juce::String targetNoteNamesText (const KeywiseTarget::Notes& notes, int startPitchClass);

/** One line that says what the target asks for, e.g. "C - Eb - G | 3 notes | 3 compatible same-root keys". */
juce::String describeTarget (const KeywiseTarget& target);
