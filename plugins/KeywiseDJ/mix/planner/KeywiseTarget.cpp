/*
 * Builds the notes of a key's seventh chord and moves a target between that chord and looser note
 * sets. fromKey makes an exact target; broaden first opens it and then removes one note per call,
 * and narrow works back up to the chord and then to exact. matchesKey and compatibleSameRootKeys
 * read the result by asking whether a scale of the same root holds all the notes. The text
 * functions at the end describe a target for display. Pitch classes count from A, so C is 3, and
 * sums of them go through wrapPitchClass before they index anything.
 */
#include "KeywiseTarget.h"

#include "KeywiseCircleOfFifths.h"

namespace
{
// The remainder of a negative number is negative in C++, hence the second step: -3 gives -3, then
// 9.
int wrapPitchClass (int value) noexcept
{
    return ((value % 12) + 12) % 12;
}

// Relies on locrian's number lying above those of the six other modes.
bool isWheelMode (int mode) noexcept
{
    return mode >= 0 && mode < KeywiseKeyMode::locrian;
}

// Semitones above the root of the chord's third, fifth and seventh; the root itself is 0.
std::array<int, 3> chordIntervals (int mode) noexcept
{
    switch (mode)
    {
        case KeywiseKeyMode::ionian:
        case KeywiseKeyMode::lydian: return { 4, 7, 11 };
        case KeywiseKeyMode::aeolian:
        case KeywiseKeyMode::dorian:
        case KeywiseKeyMode::phrygian: return { 3, 7, 10 };
        case KeywiseKeyMode::mixolydian: return { 4, 7, 10 };
        default: return { 3, 6, 10 }; // locrian
    }
}

// The note each mode adds to its seventh chord to sound like itself, in semitones above the root.
int colourInterval (int mode) noexcept
{
    switch (mode)
    {
        case KeywiseKeyMode::ionian: return 5;
        case KeywiseKeyMode::aeolian: return 8;
        case KeywiseKeyMode::lydian: return 6;
        case KeywiseKeyMode::mixolydian:
        case KeywiseKeyMode::dorian: return 9;
        default: return 1; // phrygian, locrian
    }
}

// Orders notes by how early broaden drops them and how late narrow restores them. For root C (3)
// and note Bb (1), 1 - 3 wraps to 10, which ranks 3. The root itself would rank 0, so broaden
// skips it before asking.
int intervalRank (int note, int root) noexcept
{
    switch (wrapPitchClass (note - root))
    {
        case 10:
        case 11: return 3;
        case 6:
        case 7: return 2;
        case 3:
        case 4: return 1;
        default: return 0;
    }
}

// A subset test: the scale may hold more notes than the target. It does not look at the root, so
// callers compare or set that themselves.
bool scaleHoldsNotes (const Re3Key& key, const KeywiseTarget::Notes& notes) noexcept
{
    const auto scale = getPitchCollection (key);

    for (int p = 0; p < 12; ++p)
        if (notes[(size_t) p] && ! scale[(size_t) p])
            return false;

    return true;
}

Re3Key keyOf (const KeywiseTarget& target) noexcept
{
    Re3Key key;
    key.root = target.root;
    key.mode = target.mode;
    return key;
}
} // namespace

//==============================================================================
KeywiseTarget::Notes seventhChordNotes (const Re3Key& key) noexcept
{
    KeywiseTarget::Notes notes {};

    // chordIntervals treats every unlisted mode as locrian, so an invalid mode has to be stopped
    // here.
    if (key.root < 0 || key.mode < 0 || key.mode >= KeywiseKeyMode::count)
        return notes;

    notes[(size_t) wrapPitchClass (key.root)] = true;

    for (auto interval : chordIntervals (key.mode))
        notes[(size_t) wrapPitchClass (key.root + interval)] = true;

    return notes;
}

// Adds a fifth note that is not in the chord for any mode. C dorian has C, Eb, G and Bb (3, 6, 10,
// 1) and gains 3 + 9, which wraps to 0, an A.
KeywiseTarget::Notes characteristicNotes (const Re3Key& key) noexcept
{
    auto notes = seventhChordNotes (key);

    // The test is repeated because an invalid key must keep the empty set and not gain a lone
    // colour note.
    if (key.root >= 0 && key.mode >= 0 && key.mode < KeywiseKeyMode::count)
        notes[(size_t) wrapPitchClass (key.root + colourInterval (key.mode))] = true;

    return notes;
}

//==============================================================================
bool KeywiseTarget::isValid() const noexcept
{
    // The range test comes first because the last test indexes the notes by the root.
    if (root < 0 || root > 11 || ! isWheelMode (mode) || ! notes[(size_t) root])
        return false;

    return ! exact || notes == seventhChordNotes (keyOf (*this));
}

// Does not check the key: one without a root, or a locrian one, gives a target that isValid
// refuses.
KeywiseTarget KeywiseTarget::fromKey (const Re3Key& key) noexcept
{
    KeywiseTarget target;
    target.root = key.root;
    target.mode = key.mode;
    target.notes = seventhChordNotes (key);
    target.exact = true;
    return target;
}

KeywiseTarget KeywiseTarget::withKey (const Re3Key& key) const noexcept
{
    if (! isValid() || key.root != root || ! isWheelMode (key.mode))
        return *this;

    // An open target's notes may lie outside the new mode's scale; validity asks only that the
    // root be among them.
    auto moved = *this;
    moved.mode = key.mode;

    if (exact)
        moved.notes = seventhChordNotes (key);

    return moved;
}

int KeywiseTarget::getNoteCount() const noexcept
{
    int count = 0;

    for (auto note : notes)
        count += note ? 1 : 0;

    return count;
}

bool KeywiseTarget::broaden() noexcept
{
    if (! isValid())
        return false;

    // Opening leaves the notes alone, yet already admits other modes whose scales hold the same
    // chord. From exact C ionian the steps are open, without B, without G, without E; a fifth call
    // finds only the root and returns false.
    if (exact)
    {
        exact = false;
        return true;
    }

    if (getNoteCount() <= 1)
        return false;

    int chosen = -1, chosenRank = -1;

    // Ascending pitch classes, and only a higher rank displaces a choice: ties go to the lowest.
    for (int p = 0; p < 12; ++p)
    {
        if (p == root || ! notes[(size_t) p])
            continue;

        if (const auto rank = intervalRank (p, root); rank > chosenRank)
        {
            chosen = p;
            chosenRank = rank;
        }
    }

    // A choice exists here: the target holds its root and at least one more note, and the lowest
    // rank, 0, still beats the initial -1.
    notes[(size_t) chosen] = false;
    return true;
}

// Climbs the ladder broaden descends: C alone in ionian gains E, G, then B, then turns exact. A
// note foreign to the chord survives until four notes are reached: C, D, E gains G, and the next
// call replaces all four with the chord.
bool KeywiseTarget::narrow() noexcept
{
    if (! isValid() || exact)
        return false;

    const auto chord = seventhChordNotes (keyOf (*this));

    if (notes == chord)
    {
        exact = true;
        return true;
    }

    if (getNoteCount() >= 4)
    {
        notes = chord;
        return true;
    }

    // Starts above the highest rank, 3, so that any missing chord note can be chosen.
    int chosen = -1, chosenRank = 4;

    for (int p = 0; p < 12; ++p)
    {
        if (! chord[(size_t) p] || notes[(size_t) p])
            continue;

        if (const auto rank = intervalRank (p, root); rank < chosenRank)
        {
            chosen = p;
            chosenRank = rank;
        }
    }

    if (chosen < 0)
        return false;

    notes[(size_t) chosen] = true;
    return true;
}

// An open target compares only root and scale, so its own mode plays no part in the match.
bool KeywiseTarget::matchesKey (const Re3Key& key) const noexcept
{
    if (! isValid() || key.root < 0 || key.mode == -1)
        return false;

    if (exact)
        return key.root == root && key.mode == mode;

    return key.root == root && scaleHoldsNotes (key, notes);
}

//==============================================================================
std::vector<Re3Key> compatibleSameRootKeys (const KeywiseTarget& target)
{
    if (! target.isValid())
        return {};

    if (target.exact)
        return { keyOf (target) };

    std::vector<Re3Key> keys;

    for (auto mode : canonicalKeyModeOrder)
        if (const Re3Key key (target.root, mode); scaleHoldsNotes (key, target.notes))
            keys.push_back (key);

    return keys;
}

// The root lands on 60 to 71 and every other note above it, so results run from 60 to 82. With
// root A (0) the root is 60 + 9 = 69, and G (10) sounds at 79.
int targetPianoNote (int pitchClass, int root) noexcept
{
    if (pitchClass < 0 || pitchClass > 11 || root < 0 || root > 11)
        return -1;

    return 60 + wrapPitchClass (root - 3) + wrapPitchClass (pitchClass - root);
}

juce::String seventhChordName (const Re3Key& key)
{
    if (key.root < 0 || key.mode < 0 || key.mode >= KeywiseKeyMode::count)
        return {};

    const auto rootName = getRootName (key.root);

    switch (key.mode)
    {
        case KeywiseKeyMode::ionian:
        case KeywiseKeyMode::lydian: return rootName + "maj7";
        case KeywiseKeyMode::mixolydian: return rootName + "7";
        // 0x266d is the Unicode flat sign.
        case KeywiseKeyMode::locrian: return rootName + "m7" + juce::String::charToString ((juce::juce_wchar) 0x266d) + "5";
        default: return rootName + "m7";
    }
}

// Walks one octave from the start, so the names follow the chord rather than the index: G, B and D
// from start 10 read "G - B - D", although B has the lowest index.
juce::String targetNoteNamesText (const KeywiseTarget::Notes& notes, int startPitchClass)
{
    juce::StringArray names;

    for (int i = 0; i < 12; ++i)
        if (const auto p = wrapPitchClass (startPitchClass + i); notes[(size_t) p])
            names.add (getRootName (p));

    return names.joinIntoString (" - ");
}

juce::String describeTarget (const KeywiseTarget& target)
{
    if (! target.isValid())
        return "Choose a keywise target";

    // The fixed count of 4 holds because a valid exact target has exactly its seventh chord.
    if (target.exact)
        return keyOf (target).toDisplayText() + " | " + seventhChordName (keyOf (target)) + " | 4 notes | exact key";

    const auto noteCount = target.getNoteCount();
    const auto keyCount = (int) compatibleSameRootKeys (target).size();

    return targetNoteNamesText (target.notes, target.root) + " | " + juce::String (noteCount)
           + (noteCount == 1 ? " note" : " notes") + " | " + juce::String (keyCount)
           + (keyCount == 1 ? " compatible same-root key" : " compatible same-root keys");
}
