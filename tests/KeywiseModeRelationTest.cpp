/*
 * Checks circle-of-fifths helpers and the relation computed between two keys, each key being a
 * tonic pitch class counted from A plus a mode index. The helper tests come first because the
 * relation tests use getCirclePosition and getParentMajorRoot to work out expected values. Small
 * tables with worked musical examples pin exact numbers and sentences. A final sweep then compares
 * the relation for each pair of keys with the one for the reversed pair, using mirroredSentence to
 * turn one description into the other. The tests share no mutable state, so they can run in any
 * order.
 */
#include "KeywiseCircleOfFifths.h"
#include "KeywiseModeRelation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using State = KeywiseModeRelation::State;

int wrap12 (int value)
{
    // In C++ the remainder takes the sign of the dividend, so -5 % 12 is -5. Adding 12 and
    // reducing again gives 7, and leaves values already in 0 to 11 unchanged.
    return ((value % 12) + 12) % 12;
}

// The same sentence told from the destination back to the source.
juce::String mirroredSentence (const juce::String& sentence, bool sameParentMovement)
{
    juce::StringArray parts;
    // The tokens keep the space after each comma. That is why the mode part is trimmed below,
    // while the last part is joined again with a bare comma.
    parts.addTokens (sentence, ",", "");
    EXPECT_EQ (parts.size(), 3) << sentence;

    // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used in one that returns a
    // value, so this guard keeps the code below from working on missing parts. The empty result
    // then fails the caller's comparison too.
    if (parts.size() != 3)
        return {};

    auto parent = parts[0];

    // The flag is set for a tritone with no brightness change, where both directions are described
    // with the same movement and the parent part must stay as it is.
    if (! sameParentMovement)
    {
        // The longer word has to be tested first, because "counter-clockwise" also ends with
        // "clockwise" and would otherwise become "counter-counter-clockwise". "Keep the pitch
        // collection" contains neither word and passes through the other branch unchanged.
        if (parent.endsWith ("counter-clockwise"))
            parent = parent.replace ("counter-clockwise", "clockwise");
        else
            parent = parent.replace ("clockwise", "counter-clockwise");
    }

    // A part such as "keep dorian" matches none of the branches and reads the same in both
    // directions.
    auto mode = parts[1].trim();

    if (mode == "move one mode brighter")
        mode = "move one mode darker";
    else if (mode == "move one mode darker")
        mode = "move one mode brighter";
    else if (mode.startsWith ("change "))
        mode = "change " + mode.fromFirstOccurrenceOf (" to ", false, false) + " to "
               + mode.fromFirstOccurrenceOf ("change ", false, false).upToFirstOccurrenceOf (" to ", false, false);

    return parent + ", " + mode + "," + parts[2];
}
} // namespace

TEST (KeywiseCircleOfFifths, PositionsDistancesAndParents)
{
    // Clockwise from A: A E B F# C# G# D# A# F C G D.
    const int pitchClassAtPosition[12] { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };

    for (int position = 0; position < 12; ++position)
    {
        // One fifth is 7 semitones, so position is pitch class times 7 modulo 12: E is 7, and 49
        // modulo 12 is 1.
        EXPECT_EQ (getCirclePosition (pitchClassAtPosition[position]), position);
        // Multiplying by 7 twice is multiplying by 49, which is 1 modulo 12. The same function
        // therefore also turns a position back into a pitch class.
        EXPECT_EQ (getCirclePosition (position), pitchClassAtPosition[position]);
    }

    EXPECT_EQ (getCirclePosition (-5), 1); // -5 is E

    struct DistanceCase
    {
        int from, to, expected;
    };
    // Distances take the shorter way round, positive being clockwise. C sits at position 9 and B
    // at 2, so the raw -7 becomes 5, while C to C# is 4 - 9 = -5 and stays. A tritone gives +6
    // from either end. A root of -1 means no key here and yields 0 instead of wrapping to 11.
    const DistanceCase distances[] { { 3, 9, 6 }, { 9, 3, 6 }, { 3, 10, 1 }, { 10, 3, -1 }, { 3, 3, 0 }, { 3, 8, -1 }, { 3, 2, 5 }, { 3, 4, -5 }, { -1, 3, 0 }, { 3, -1, 0 } };

    for (const auto& c : distances)
        EXPECT_EQ (getCircleDistance (c.from, c.to), c.expected) << c.from << " -> " << c.to;

    const int offsets[] { 0, -3, 1, -1, -2, -4, -5 };

    for (int mode = 0; mode < 7; ++mode)
        EXPECT_EQ (getModeParentOffset (mode), offsets[mode]);

    EXPECT_EQ (getModeParentOffset (7), 0);
    EXPECT_EQ (getModeParentOffset (-1), 0);

    // The offset is added to the tonic's circle position: A is at 0, aeolian adds -3, and -3 wraps
    // to 9, which is C.
    EXPECT_EQ (getParentMajorRoot ({ 0, 1 }), 3); // A aeolian in C
    EXPECT_EQ (getParentMajorRoot ({ 5, 4 }), 3); // D dorian in C
    EXPECT_EQ (getParentMajorRoot ({ 8, 2 }), 3); // F lydian in C
    EXPECT_EQ (getParentMajorRoot ({ 3, 7 }), 3); // outside the table: offset 0
    EXPECT_EQ (getParentMajorRoot ({}), -1);
    EXPECT_EQ (getParentMajorRoot ({ -1, 0 }), -1);
    // A negative mode means no key and gives -1, unlike mode 7 above, which is merely outside the
    // table and still returns a root.
    EXPECT_EQ (getParentMajorRoot ({ 3, -1 }), -1);
}

TEST (KeywiseCircleOfFifths, KeysOfAParentAndTheirPitches)
{
    // The modes of parent C: C ionian, A aeolian, F lydian, G mixolydian, D dorian, E phrygian, B locrian.
    const int rootsInC[7] { 3, 0, 8, 10, 5, 7, 2 };

    for (int mode = 0; mode < 7; ++mode)
    {
        // The first argument is the parent's pitch class, not its position on the circle: 3 stands
        // for C and comes back as the ionian root. For dorian, C's position 9 minus the offset -2
        // is 11, which is D, pitch class 5.
        const auto key = keyFromCirclePosition (3, mode);
        EXPECT_EQ (key.root, rootsInC[mode]);
        EXPECT_EQ (key.mode, mode);
    }

    for (int parent = 0; parent < 12; ++parent)
        for (int mode = 0; mode < 7; ++mode)
            EXPECT_EQ (getParentMajorRoot (keyFromCirclePosition (parent, mode)), parent) << parent << "/" << mode;

    for (const auto& invalid : { keyFromCirclePosition (-1, 0), keyFromCirclePosition (3, -1) })
    {
        EXPECT_EQ (invalid.root, -1);
        EXPECT_EQ (invalid.mode, -1);
    }

    // A, B, C, D, E, F and G counted from A.
    const std::array<bool, 12> whiteKeys { true, false, true, true, false, true, false, true, true, false, true, false };
    EXPECT_EQ (getPitchCollection ({ 3, 0 }), whiteKeys);
    // E phrygian has C as its parent, so it must yield the same set as C ionian.
    EXPECT_EQ (getPitchCollection ({ 7, 5 }), whiteKeys);
    const std::array<bool, 12> noPitches {};
    EXPECT_EQ (getPitchCollection ({}), noPitches);

    // Both tables follow the mode index, not the order of scale degrees, so aeolian's "vi" comes
    // second. The degree sign is two bytes in UTF-8, which is why the comparisons go through
    // fromUTF8.
    const char* const numerals[] { "I", "vi", "IV", "V", "ii", "iii", "vii\xc2\xb0" };
    const char* const chords[] { "C", "Am", "F", "G", "Dm", "Em", "B\xc2\xb0" };

    for (int mode = 0; mode < 7; ++mode)
    {
        EXPECT_EQ (getModeDegreeNumeral (mode), juce::String::fromUTF8 (numerals[mode]));
        EXPECT_EQ (getModeChordNameInC (mode), juce::String::fromUTF8 (chords[mode]));
    }

    EXPECT_EQ (getModeDegreeNumeral (7), "");
    EXPECT_EQ (getModeDegreeNumeral (-1), "");
    EXPECT_EQ (getModeChordNameInC (-1), "");
}

TEST (KeywiseModeRelation, StatesConvertToAndFromKeys)
{
    const State state (Re3Key (-1, 4));
    // Converting a key to a state brings the root into 0 to 11, so -1 becomes 11.
    EXPECT_EQ (state.root, 11);
    EXPECT_EQ (state.mode, 4);

    const Re3Key key = State (5, 3);
    EXPECT_TRUE (key == Re3Key (5, 3));

    EXPECT_FALSE (State().isValid());
    EXPECT_FALSE (State (3, -1).isValid());
    // Validity does not require the mode to be in the table of seven; only the missing mode -1 is
    // rejected above.
    EXPECT_TRUE (State (3, 7).isValid());

    EXPECT_EQ (Re3Key::toDisplayText (State (3, 0)), "C Ionian");
    EXPECT_EQ (Re3Key::toDisplayText (State (14, 1)), "Bm aeolian");
    EXPECT_EQ (Re3Key::toDisplayText (State()), "");
}

TEST (KeywiseModeRelation, NamedStepsAndTheirSentences)
{
    struct Case
    {
        State source, destination;
        // Positive parentFifths means clockwise and positive brightnessSteps means brighter. In
        // each row parentFifths equals tonicFifths plus brightnessSteps: from C ionian to A
        // aeolian that is 3 + (-3) = 0, so the pitches stay the same.
        int parentFifths, brightnessSteps, tonicFifths, sharedPitchCount;
        const char* sentence;
    };

    const Case cases[] {
        { { 3, 0 }, { 10, 0 }, 1, 0, 1, 6, "Move the parent key 1 fifth clockwise, keep Ionian, and share 6 of 7 pitches." },
        { { 3, 0 }, { 0, 1 }, 0, -3, 3, 7, "Keep the pitch collection, change Ionian to aeolian, and share 7 of 7 pitches." },
        { { 3, 0 }, { 3, 1 }, -3, -3, 0, 4, "Move the parent key 3 fifths counter-clockwise, change Ionian to aeolian, and share 4 of 7 pitches on the same tonic." },
        { { 5, 4 }, { 5, 1 }, -1, -1, 0, 6, "Move the parent key 1 fifth counter-clockwise, move one mode darker, and share 6 of 7 pitches on the same tonic." },
        { { 5, 4 }, { 5, 3 }, 1, 1, 0, 6, "Move the parent key 1 fifth clockwise, move one mode brighter, and share 6 of 7 pitches on the same tonic." },
        { { 3, 2 }, { 3, 6 }, -6, -6, 0, 2, "Move the parent key 6 fifths counter-clockwise, change Lydian to locrian, and share 2 of 7 pitches on the same tonic." },
        { { 3, 6 }, { 3, 2 }, 6, 6, 0, 2, "Move the parent key 6 fifths clockwise, change locrian to Lydian, and share 2 of 7 pitches on the same tonic." },
        { { 3, 0 }, { 9, 0 }, 6, 0, 6, 2, "Move the parent key 6 fifths clockwise, keep Ionian, and share 2 of 7 pitches." },
        { { 5, 4 }, { 5, 4 }, 0, 0, 0, 7, "Keep the pitch collection, keep dorian, and share 7 of 7 pitches on the same tonic." },
    };

    for (const auto& c : cases)
    {
        const auto relation = KeywiseModeRelation::between (c.source, c.destination);
        SCOPED_TRACE (c.sentence);
        EXPECT_EQ (relation.sourceParentRoot, getParentMajorRoot (c.source));
        EXPECT_EQ (relation.destinationParentRoot, getParentMajorRoot (c.destination));
        EXPECT_EQ (relation.parentFifths, c.parentFifths);
        EXPECT_EQ (relation.brightnessSteps, c.brightnessSteps);
        EXPECT_EQ (relation.tonicFifths, c.tonicFifths);
        EXPECT_EQ (relation.sharedPitchCount, c.sharedPitchCount);
        EXPECT_EQ (relation.describe(), c.sentence);
    }

    const auto lydianToLocrian = KeywiseModeRelation::between ({ 3, 2 }, { 3, 6 });
    // The loop above takes its expected parents from getParentMajorRoot, so these literals pin
    // them independently. C is at position 9: lydian adds 1 and gives 10, locrian adds -5 and
    // gives 4.
    EXPECT_EQ (lydianToLocrian.sourceParentRoot, 10);     // G
    EXPECT_EQ (lydianToLocrian.destinationParentRoot, 4); // D flat
}

TEST (KeywiseModeRelation, InvalidStatesGiveTheDefaultRelation)
{
    // An invalid source, an invalid destination and a pair with an empty destination must all give
    // the same result. The second pair shares root 3, so keepsTonic cannot rely on comparing roots
    // alone.
    const std::pair<State, State> pairs[] { { {}, { 3, 0 } }, { { 3, 0 }, { 3, -1 } }, { { -1, 2 }, {} } };

    for (const auto& [source, destination] : pairs)
    {
        const auto relation = KeywiseModeRelation::between (source, destination);
        // The states passed in are kept in the relation even though nothing is computed from them.
        EXPECT_EQ (relation.source.root, source.root);
        EXPECT_EQ (relation.destination.mode, destination.mode);
        EXPECT_EQ (relation.sourceParentRoot, -1);
        EXPECT_EQ (relation.destinationParentRoot, -1);
        EXPECT_EQ (relation.parentFifths, 0);
        EXPECT_EQ (relation.brightnessSteps, 0);
        EXPECT_EQ (relation.tonicFifths, 0);
        EXPECT_EQ (relation.sharedPitchCount, 0);
        EXPECT_FALSE (relation.isValid());
        // parentFifths is 0 here as well, so a zero distance alone must not count as keeping the
        // pitch collection.
        EXPECT_FALSE (relation.keepsPitchCollection());
        EXPECT_FALSE (relation.keepsTonic());
        EXPECT_EQ (relation.describe(), "Unknown modal relationship");
    }

    EXPECT_EQ (KeywiseModeRelation().describe(), "Unknown modal relationship");
}

TEST (KeywiseModeRelation, EveryPairOfKeysIsConsistentBothWays)
{
    // Two major scales n fifths apart share 7 - n pitches, and two at the tritone share two.
    const int sharedByParentDistance[7] { 7, 6, 5, 4, 3, 2, 2 };

    for (int sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
        for (int sourceMode = 0; sourceMode < 7; ++sourceMode)
            for (int destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
                for (int destinationMode = 0; destinationMode < 7; ++destinationMode)
                {
                    const State source (sourceRoot, sourceMode), destination (destinationRoot, destinationMode);
                    const auto forward = KeywiseModeRelation::between (source, destination);
                    const auto backward = KeywiseModeRelation::between (destination, source);

                    SCOPED_TRACE (Re3Key::toDisplayText (source) + " -> " + Re3Key::toDisplayText (destination));
                    // This stops the whole sweep at the first invalid relation, so the checks
                    // below do not repeat the same failure for up to 7056 pairs.
                    ASSERT_TRUE (forward.isValid());

                    EXPECT_GE (forward.parentFifths, -6);
                    EXPECT_LE (forward.parentFifths, 6);
                    // The sum can pass the end of the circle: C at 9 plus 3 fifths is 12, which
                    // wraps to 0, the position of A.
                    EXPECT_EQ (wrap12 (getCirclePosition (sourceRoot) + forward.tonicFifths), getCirclePosition (destinationRoot));
                    EXPECT_EQ (forward.sharedPitchCount, sharedByParentDistance[std::abs (forward.parentFifths)]);
                    EXPECT_EQ (forward.keepsPitchCollection(), forward.parentFifths == 0);
                    EXPECT_EQ (forward.keepsTonic(), sourceRoot == destinationRoot);

                    // A tritone between the parents goes the way that moves the tonic less.
                    if (std::abs (forward.parentFifths) == 6)
                        EXPECT_LE (std::abs (forward.tonicFifths), std::abs (-forward.parentFifths - forward.brightnessSteps));

                    // The way back is the same step in the opposite direction.
                    EXPECT_EQ (backward.sourceParentRoot, forward.destinationParentRoot);
                    EXPECT_EQ (backward.destinationParentRoot, forward.sourceParentRoot);
                    EXPECT_EQ (backward.brightnessSteps, -forward.brightnessSteps);
                    EXPECT_EQ (backward.sharedPitchCount, forward.sharedPitchCount);
                    // Opposite steps add up to 0, but two tritones of +6 add up to 12, so the sum
                    // is compared modulo 12.
                    EXPECT_EQ (wrap12 (backward.parentFifths + forward.parentFifths), 0);
                    EXPECT_EQ (wrap12 (backward.tonicFifths + forward.tonicFifths), 0);

                    // With equal brightness, +6 and -6 move the tonic equally far, so nothing
                    // favours one direction and both relations may report +6, as from C ionian to
                    // F# ionian. A brightness change breaks the tie: with -1, the tonic moves 7
                    // fifths for +6 but only -5 for -6, and the way back mirrors that.
                    const bool tritoneWithoutBrightnessChange = std::abs (forward.parentFifths) == 6 && forward.brightnessSteps == 0;

                    if (! tritoneWithoutBrightnessChange)
                    {
                        EXPECT_EQ (backward.parentFifths, -forward.parentFifths);
                        EXPECT_EQ (backward.tonicFifths, -forward.tonicFifths);
                    }

                    const auto sentence = forward.describe();
                    EXPECT_TRUE (sentence.endsWithChar ('.'));
                    EXPECT_EQ (sentence.contains (" on the same tonic"), sourceRoot == destinationRoot);
                    // Comparing whole sentences also checks that the shared pitch count and the
                    // same-tonic ending are identical in both directions, since mirroredSentence
                    // copies the last part unchanged.
                    EXPECT_EQ (backward.describe(), mirroredSentence (sentence, tritoneWithoutBrightnessChange));
                }
}
