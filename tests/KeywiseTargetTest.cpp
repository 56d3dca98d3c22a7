// The Gem Finder target: chords, the Fewer and More steps, compatible keys, the piano note and the
// texts, on C-rooted targets (C is pitch class 3, counted from A).

#include "KeywiseTarget.h"

#include <gtest/gtest.h>

namespace
{
// Pitch classes run up in semitones from A, so B, Db, E and Gb, which have no name here, appear
// below as 2, 4, 7 and 9.
constexpr int C = 3, D = 5, Eb = 6, F = 8, G = 10, A = 0, Bb = 1;

// The values index the array directly, so they must lie within its size; order and duplicates make
// no difference to the result.
KeywiseTarget::Notes notesOf (std::initializer_list<int> pitchClasses)
{
    KeywiseTarget::Notes notes {};

    for (auto p : pitchClasses)
        notes[(size_t) p] = true;

    return notes;
}

// Sets the fields without any check, so a test can also build a target that isValid() rejects,
// such as one without its root.
KeywiseTarget openTarget (int mode, std::initializer_list<int> pitchClasses)
{
    KeywiseTarget target;
    target.root = C;
    target.mode = mode;
    target.notes = notesOf (pitchClasses);
    target.exact = false;
    return target;
}

const Re3Key cDorian (C, KeywiseKeyMode::dorian);
} // namespace

TEST (KeywiseTarget, ExactTargetOfAKeyAndItsChordNames)
{
    const auto target = KeywiseTarget::fromKey (cDorian);
    EXPECT_TRUE (target.isValid());
    EXPECT_TRUE (target.exact);
    EXPECT_EQ (target.notes, notesOf ({ C, Eb, G, Bb }));
    EXPECT_EQ (describeTarget (target), "Cm dorian | Cm7 | 4 notes | exact key");

    // Built from its code point so that the result doesn't depend on the encoding of this source
    // file. Only the chord's altered fifth uses this sign; the root in "Bbm7" is spelled with a
    // plain b.
    const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
    const std::pair<Re3Key, juce::String> names[] {
        { Re3Key (C, KeywiseKeyMode::ionian), "Cmaj7" },
        { Re3Key (C, KeywiseKeyMode::lydian), "Cmaj7" },
        { Re3Key (C, KeywiseKeyMode::mixolydian), "C7" },
        { Re3Key (Bb, KeywiseKeyMode::phrygian), "Bbm7" },
        { Re3Key (2, KeywiseKeyMode::locrian), "Bm7" + flat + "5" },
        { Re3Key(), "" },
    };

    for (const auto& [key, name] : names)
        EXPECT_EQ (seventhChordName (key), name) << key.toDisplayText();

    // The chord the key guide sounds adds the mode's colour note: the dorian sixth, the phrygian second.
    EXPECT_EQ (characteristicNotes (cDorian), notesOf ({ C, Eb, G, A, Bb }));
    // Db (4) is one semitone above C (3), the phrygian second.
    EXPECT_EQ (characteristicNotes (Re3Key (C, KeywiseKeyMode::phrygian)), notesOf ({ C, 4, Eb, G, Bb }));
    EXPECT_EQ (characteristicNotes (Re3Key()), KeywiseTarget::Notes {});
}

TEST (KeywiseTarget, FewerNotesOpensThenDropsSeventhFifthThird)
{
    auto target = KeywiseTarget::fromKey (cDorian);
    // The first step repeats the full chord because the first call only clears the exact flag;
    // notes start to go with the second.
    const std::initializer_list<int> steps[] { { C, Eb, G, Bb }, { C, Eb, G }, { C, Eb }, { C } };

    for (const auto& notes : steps)
    {
        ASSERT_TRUE (target.broaden());
        EXPECT_FALSE (target.exact);
        EXPECT_EQ (target.notes, notesOf (notes));
    }

    EXPECT_FALSE (target.broaden()) << "the lone root stays";
    EXPECT_EQ (target.notes, notesOf ({ C }));
}

TEST (KeywiseTarget, MoreNotesAddsThirdThenSeventhAndBecomesExact)
{
    // The third is missing, and the mode decides which one is added: dorian gives Eb, not E.
    auto target = openTarget (KeywiseKeyMode::dorian, { C, G });
    ASSERT_TRUE (target.narrow());
    EXPECT_EQ (target.notes, notesOf ({ C, Eb, G }));
    ASSERT_TRUE (target.narrow());
    EXPECT_EQ (target.notes, notesOf ({ C, Eb, G, Bb }));
    // Completing the chord doesn't make the target exact; that takes one more call, after which
    // nothing is left to narrow.
    EXPECT_FALSE (target.exact);
    ASSERT_TRUE (target.narrow());
    EXPECT_TRUE (target.exact);
    EXPECT_FALSE (target.narrow());

    // Five notes that are not the chord give way to it, still open.
    auto wide = openTarget (KeywiseKeyMode::dorian, { C, D, F, A, Bb });
    ASSERT_TRUE (wide.narrow());
    EXPECT_EQ (wide.notes, notesOf ({ C, Eb, G, Bb }));
    EXPECT_FALSE (wide.exact);
}

TEST (KeywiseTarget, CompatibleKeysMatchingAndRetargeting)
{
    const auto open = openTarget (KeywiseKeyMode::dorian, { C, Eb, G });
    // These three modes have both the minor third and the perfect fifth. Ionian, lydian and
    // mixolydian have E instead of Eb, and locrian has Gb instead of G.
    const std::vector<Re3Key> expected { cDorian, Re3Key (C, KeywiseKeyMode::phrygian), Re3Key (C, KeywiseKeyMode::aeolian) };
    EXPECT_EQ (compatibleSameRootKeys (open), expected);
    EXPECT_EQ (describeTarget (open), "C - Eb - G | 3 notes | 3 compatible same-root keys");
    // All seven modes contain their root, so a count of six shows that locrian is left out.
    EXPECT_EQ (describeTarget (openTarget (KeywiseKeyMode::ionian, { C })), "C | 1 note | 6 compatible same-root keys");
    // Lydian is the one mode with both a major third and a raised fourth; locrian has Gb too, but
    // with Eb.
    EXPECT_EQ (describeTarget (openTarget (KeywiseKeyMode::lydian, { C, 7, 9 })), "C - E - Gb | 3 notes | 1 compatible same-root key");

    EXPECT_TRUE (open.matchesKey (Re3Key (C, KeywiseKeyMode::aeolian)));
    EXPECT_FALSE (open.matchesKey (Re3Key (C, KeywiseKeyMode::ionian)));
    // G aeolian contains C, Eb and G, so the root alone rules it out here.
    EXPECT_FALSE (open.matchesKey (Re3Key (G, KeywiseKeyMode::aeolian))) << "another root never matches";

    const auto exact = KeywiseTarget::fromKey (cDorian);
    const auto moved = exact.withKey (Re3Key (C, KeywiseKeyMode::aeolian));
    EXPECT_TRUE (moved.exact);
    EXPECT_EQ (moved.mode, KeywiseKeyMode::aeolian);
    // Aeolian and dorian share the minor seventh chord, so the move changes the mode but not the
    // notes.
    EXPECT_EQ (moved.notes, notesOf ({ C, Eb, G, Bb }));
    EXPECT_TRUE (exact.withKey (Re3Key (D, KeywiseKeyMode::aeolian)) == exact) << "another root leaves it unchanged";
    // Locrian is refused even on the same root, since it can't form a valid target.
    EXPECT_TRUE (exact.withKey (Re3Key (C, KeywiseKeyMode::locrian)) == exact);
}

TEST (KeywiseTarget, LocrianAndBrokenTargetsAreInvalidAndLeftAlone)
{
    auto locrian = KeywiseTarget::fromKey (Re3Key (C, KeywiseKeyMode::locrian));
    const auto before = locrian;
    EXPECT_FALSE (locrian.isValid());
    EXPECT_FALSE (locrian.broaden());
    EXPECT_FALSE (locrian.narrow());
    EXPECT_TRUE (locrian == before);
    EXPECT_TRUE (compatibleSameRootKeys (locrian).empty());
    EXPECT_FALSE (locrian.matchesKey (Re3Key (C, KeywiseKeyMode::locrian)));
    EXPECT_EQ (describeTarget (locrian), "Choose a keywise target");

    EXPECT_FALSE (openTarget (KeywiseKeyMode::dorian, { Eb, G }).isValid()) << "the root must be a note";
    auto extra = KeywiseTarget::fromKey (cDorian);
    // D belongs to the C dorian scale but not to Cm7, so being in the scale is not enough for an
    // exact target.
    extra.notes[(size_t) D] = true;
    EXPECT_FALSE (extra.isValid()) << "an exact target holds its chord and nothing else";
    EXPECT_FALSE (KeywiseTarget().isValid());
}

TEST (KeywiseTarget, PianoNotesSitInTheOctaveFromMiddleC)
{
    const struct
    {
        // The root takes its place in the octave from 60, and the note lies 0 to 11 semitones
        // above it. For G over A the root is 69 and G is 10 semitones higher, giving 79. A pitch
        // class or root outside 0 to 11 gives -1.
        int pitchClass, root, note;
    } cases[] { { C, C, 60 }, { A, C, 69 }, { Bb, C, 70 }, { A, A, 69 }, { G, A, 79 }, { 2, 2, 71 }, { 12, C, -1 }, { C, -1, -1 }, { C, 12, -1 } };

    for (const auto& c : cases)
        EXPECT_EQ (targetPianoNote (c.pitchClass, c.root), c.note) << c.pitchClass << " over " << c.root;
}
