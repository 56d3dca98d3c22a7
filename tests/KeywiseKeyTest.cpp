/*
 * Checks the text side of musical keys: how a root and mode become names, short and long texts and
 * keycodes, how such texts parse back, and how results and estimates are filled from them.
 * Expected values come from fixed tables, not from the code under test. The tests go from single
 * keys through parsing to results that combine a start and an end key, and finish with the key
 * models and their own way of writing a key. Roots count semitones from A, so C is 3, and modes
 * run from 0 to 6. No test depends on another; the only things they share are the constant tables
 * and the small helpers at the top.
 */
#include "KeywiseKey.h"
#include "KeywiseKeyEstimate.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyResult.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Both arrays are indexed by the same root number, so they must stay aligned: index 1 is "A#" here
// and "Bb" in the flat list, while natural roots read the same in both.
const char* const sharpRootNames[12] { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };
const char* const flatRootNames[12] { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };

// What one mode is expected to produce for all twelve roots. A keycode is a number from 1 to 12
// followed by a letter that stands for the mode.
struct ModeRow
{
    int mode;
    const char* word;
    const char* displayWord;
    // Decides whether an "m" follows the root, as in "Am aeolian" against "C ionian". It is also
    // the family whose display word stays in lower case.
    bool minorFamily;
    const char* paddedKeycodes[12]; // by root counted from A
};

// Within a row, each semitone up adds 7 to the number, wrapping past 12: A ionian is 11, A# ionian
// is 11 + 7 - 12 = 6, B ionian is 6 + 7 - 12 = 1. A new or changed row can be checked against that
// step.
const ModeRow modeRows[] {
    { 0, "ionian", "Ionian", false, { "11B", "06B", "01B", "08B", "03B", "10B", "05B", "12B", "07B", "02B", "09B", "04B" } },
    { 1, "aeolian", "aeolian", true, { "08A", "03A", "10A", "05A", "12A", "07A", "02A", "09A", "04A", "11A", "06A", "01A" } },
    { 2, "lydian", "Lydian", false, { "12L", "07L", "02L", "09L", "04L", "11L", "06L", "01L", "08L", "03L", "10L", "05L" } },
    { 3, "mixolydian", "Mixolydian", false, { "10M", "05M", "12M", "07M", "02M", "09M", "04M", "11M", "06M", "01M", "08M", "03M" } },
    { 4, "dorian", "dorian", true, { "09D", "04D", "11D", "06D", "01D", "08D", "03D", "10D", "05D", "12D", "07D", "02D" } },
    { 5, "phrygian", "phrygian", true, { "07P", "02P", "09P", "04P", "11P", "06P", "01P", "08P", "03P", "10P", "05P", "12P" } },
    { 6, "locrian", "locrian", true, { "06C", "01C", "08C", "03C", "10C", "05C", "12C", "07C", "02C", "09C", "04C", "11C" } },
};

// Builds a key whose fields hold exactly the given numbers. Storing root 14 keeps 14, where Re3Key
// (14, 1) would hold 2.
Re3Key storedKey (int root, int mode)
{
    // Bypasses the constructor's wrapping, as keys read from elsewhere can.
    Re3Key key;
    key.root = root;
    key.mode = mode;
    return key;
}

// A result filled with values that neither a default result (empty texts and -1) nor any fill in
// these tests produces. That way a field that was reset or overwritten can be told from one that
// was left alone. expectUntouched repeats these values, so the two must change together.
KeywiseKeyResult sentinelResult()
{
    KeywiseKeyResult result;
    result.keyText = "untouched";
    result.keycode = "99X";
    result.rootName = "root";
    result.modeName = "mode";
    result.rootValue = 42;
    result.accuracyPercent = 42;
    return result;
}

// Compares field by field with EXPECT, which carries on after a failure, so one wrong field does
// not hide the others.
void expectResult (const KeywiseKeyResult& result, const char* keyText, const char* keycode, const char* rootName,
                   const char* modeName, int rootValue, int accuracyPercent)
{
    EXPECT_EQ (result.keyText, keyText);
    EXPECT_EQ (result.keycode, keycode);
    EXPECT_EQ (result.rootName, rootName);
    EXPECT_EQ (result.modeName, modeName);
    EXPECT_EQ (result.rootValue, rootValue);
    EXPECT_EQ (result.accuracyPercent, accuracyPercent);
}

void expectUntouched (const KeywiseKeyResult& result)
{
    expectResult (result, "untouched", "99X", "root", "mode", 42, 42);
}
} // namespace

TEST (KeywiseKey, EveryRootAndModeHasItsKeycodeNamesAndTexts)
{
    for (const auto& row : modeRows)
    {
        for (int root = 0; root < 12; ++root)
        {
            // The same assertions run for 84 combinations, so the trace is what tells which key
            // failed.
            SCOPED_TRACE ("root " + std::to_string (root) + ", mode " + std::to_string (row.mode));
            const Re3Key key (root, row.mode);

            const juce::String padded (row.paddedKeycodes[root]);
            EXPECT_EQ (key.getKeycode (true), padded);
            // Only a leading zero is padding: "08A" shortens to "8A", while "10B" keeps its zero.
            EXPECT_EQ (key.getKeycode (false), padded.startsWithChar ('0') ? padded.substring (1) : padded);

            EXPECT_EQ (key.getRootName (false), sharpRootNames[root]);
            EXPECT_EQ (key.getRootName (true), flatRootNames[root]);
            EXPECT_EQ (key.getModeName(), row.word);
            EXPECT_EQ (key.getModeDisplayName(), row.displayWord);

            // Being a juce::String, this also makes the concatenations below work, since two plain
            // C strings cannot be joined with +. The space belongs to it, so "A" + "m " +
            // "aeolian" gives "Am aeolian".
            const juce::String family (row.minorFamily ? "m " : " ");
            EXPECT_EQ (key.toShortText (false), sharpRootNames[root] + family + row.word);
            EXPECT_EQ (key.toShortText (true), flatRootNames[root] + family + row.word);
            EXPECT_EQ (key.toLongText (false), sharpRootNames[root] + family + row.displayWord);
            EXPECT_EQ (key.toLongText (true), flatRootNames[root] + family + row.displayWord);
            // The display text takes no choice of accidentals: it is the long text with flats.
            EXPECT_EQ (key.toDisplayText(), flatRootNames[root] + family + row.displayWord);

            // Stored texts become display texts by re-casing alone.
            EXPECT_EQ (normaliseModeWordCase (key.toShortText (true)), key.toLongText (true));
        }
    }
}

TEST (KeywiseKey, NamedExamplesOfTextsAndKeycodes)
{
    struct TextCase
    {
        int root, mode;
        bool flats;
        const char* shortText;
        const char* longText;
    };
    // Short and long texts differ only for the modes with a capitalised display word, so the
    // aeolian, dorian and phrygian rows expect the same string twice.
    const TextCase textCases[] {
        { 3, 0, true, "C ionian", "C Ionian" },
        { 0, 1, true, "Am aeolian", "Am aeolian" },
        { 1, 2, true, "Bb lydian", "Bb Lydian" },
        { 1, 4, true, "Bbm dorian", "Bbm dorian" },
        { 9, 5, false, "F#m phrygian", "F#m phrygian" },
    };

    for (const auto& c : textCases)
    {
        const Re3Key key (c.root, c.mode);
        EXPECT_EQ (key.toShortText (c.flats), c.shortText);
        EXPECT_EQ (key.toLongText (c.flats), c.longText);
    }

    struct KeycodeCase
    {
        int root, mode;
        bool pad;
        const char* keycode;
    };
    // Keys that share their notes share a number and differ in the letter: A aeolian is 8A, C
    // ionian 8B and B locrian 8C.
    const KeycodeCase keycodeCases[] {
        { 0, 1, false, "8A" },
        { 3, 0, false, "8B" },
        { 7, 2, false, "1L" },
        { 11, 5, false, "12P" },
        { 2, 6, false, "8C" },
        { 3, 3, false, "7M" },
        { 3, 2, false, "9L" },
        { 0, 1, true, "08A" },
        { 7, 2, true, "01L" },
        { 0, 0, true, "11B" },
        { 11, 5, true, "12P" },
        // Every mode of the C collection shares the number of C ionian.
        { 5, 4, false, "8D" },
        { 7, 5, false, "8P" },
        { 8, 2, false, "8L" },
        { 10, 3, false, "8M" },
    };

    for (const auto& c : keycodeCases)
        EXPECT_EQ (Re3Key (c.root, c.mode).getKeycode (c.pad), c.keycode) << c.root << "/" << c.mode;

    EXPECT_EQ (Re3Key (9, 0).getRootName (true), "Gb");
    EXPECT_EQ (Re3Key (9, 0).getRootName (false), "F#");
    EXPECT_EQ (Re3Key (2, 0).getRootName (true), "B");
    EXPECT_EQ (Re3Key (2, 0).getRootName (false), "B");
}

TEST (KeywiseKey, ConstructorWrapsTheRootAndKeepsTheMode)
{
    struct Case
    {
        int root, mode, expectedRoot;
    };
    // The root is brought into 0..11 from either side: 25 - 24 = 1 and -13 + 24 = 11. The %
    // operator alone would leave -1 for -13, so negative roots need a correction. The modes 9 and
    // -1 show that the mode is stored as given, even outside the table.
    const Case cases[] { { -1, 1, 11 }, { 12, 0, 0 }, { 25, 9, 1 }, { -13, 0, 11 }, { -24, 3, 0 }, { 7, -1, 7 } };

    for (const auto& c : cases)
    {
        const Re3Key key (c.root, c.mode);
        EXPECT_EQ (key.root, c.expectedRoot) << c.root;
        EXPECT_EQ (key.mode, c.mode) << c.root;
    }

    // Equality sees the wrapped root, so 15 and 3 are the same key, and it compares the mode as
    // well.
    EXPECT_TRUE (Re3Key (3, 0) == Re3Key (15, 0));
    EXPECT_FALSE (Re3Key (3, 0) == Re3Key (3, 1));
}

TEST (KeywiseKey, KeysOutsideTheModeTableAndInvalidKeys)
{
    // A mode outside 0..6 still makes a valid key: no mode word, major-table keycode with letter B.
    const Re3Key seventh (0, 7);
    EXPECT_TRUE (seventh.isValid());
    EXPECT_EQ (seventh.getModeName(), "");
    EXPECT_EQ (seventh.getModeDisplayName(), "");
    // The trailing space stays: the text is root, separator and mode word, and here the word is
    // empty.
    EXPECT_EQ (seventh.toShortText (true), "A ");
    EXPECT_EQ (seventh.toLongText (true), "A ");
    EXPECT_EQ (seventh.getKeycode (false), "11B");
    // With a mode above the table the number comes from the ionian row, where root 3 has 08B.
    EXPECT_EQ (Re3Key (3, 7).getKeycode (true), "08B");

    const Re3Key none;
    EXPECT_FALSE (none.isValid());
    // A negative mode makes a key invalid although its root is fine, whereas a mode that is too
    // high does not.
    EXPECT_FALSE (Re3Key (3, -1).isValid());

    // Three ways to be invalid: default construction, a negative mode and a negative root. Each
    // must give empty text everywhere, not half a name.
    for (const auto& key : { none, Re3Key (3, -1), storedKey (-1, 0) })
    {
        EXPECT_EQ (key.toShortText (true), "");
        EXPECT_EQ (key.toLongText (false), "");
        EXPECT_EQ (key.toDisplayText(), "");
        EXPECT_EQ (key.getKeycode (true), "");
    }

    EXPECT_EQ (storedKey (-1, -1).getRootName (true), "");
    EXPECT_EQ (storedKey (0, 99).getModeName(), "");

    // A root beyond 11 that skipped the constructor names nothing and has no keycode, but is
    // wrapped for display.
    const auto unwrapped = storedKey (14, 1);
    EXPECT_EQ (unwrapped.getRootName (false), "");
    EXPECT_EQ (unwrapped.getKeycode (true), "");
    // The display text reduces 14 to 14 - 12 = 2, which is B. The static overload must agree with
    // the member.
    EXPECT_EQ (unwrapped.toDisplayText(), "Bm aeolian");
    EXPECT_EQ (Re3Key::toDisplayText (unwrapped), "Bm aeolian");
}

TEST (KeywiseKey, FreeNameFunctions)
{
    // The free function wraps a root that is too high, 13 becoming 1, but answers a negative one
    // with an empty name. The constructor differs: it turns -1 into 11. Names come out with flats,
    // so 9 is "Gb".
    EXPECT_EQ (getRootName (-1), "");
    EXPECT_EQ (getRootName (0), "A");
    EXPECT_EQ (getRootName (9), "Gb");
    EXPECT_EQ (getRootName (13), "Bb");

    // The free getModeName gives the display words, while the member of the same name gives the
    // lower-case ones.
    const char* const displayWords[] { "Ionian", "aeolian", "Lydian", "Mixolydian", "dorian", "phrygian", "locrian" };
    // Locrian is empty here: it has a name and a keycode, but does not count as a supported mode.
    const char* const supportedWords[] { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian", "" };

    for (int mode = 0; mode < 7; ++mode)
    {
        EXPECT_EQ (getModeName (mode), displayWords[mode]);
        EXPECT_EQ (getSupportedModeName (mode), supportedWords[mode]);
    }

    for (int mode : { -1, 7, 99 })
    {
        EXPECT_EQ (getModeName (mode), "");
        EXPECT_EQ (getSupportedModeName (mode), "");
    }
}

TEST (KeywiseKey, EveryFormattedTextParsesBackToItsKey)
{
    for (int root = 0; root < 12; ++root)
    {
        for (int mode = 0; mode < 7; ++mode)
        {
            const Re3Key key (root, mode);
            // Covers both accidentals, both casings and the form of every key model, among them "C
            // Major" and "C minor", which must read back as modes 0 and 1. The upper-case entry
            // turns the minor "m" into "M" as well, so parsing has to ignore case throughout.
            const juce::String texts[] {
                key.toShortText (true),
                key.toShortText (false),
                key.toLongText (true),
                key.toLongText (false),
                key.toDisplayText(),
                key.toShortText (false).toUpperCase(),
                formatKeyForKeyModel (0, root, mode),
                formatKeyForKeyModel (1, root, mode),
                formatKeyForKeyModel (2, root, mode),
            };

            // The key models give no text for locrian. Those entries are skipped, because an empty
            // text parses to root -1 and mode -1 and could not equal the key.
            for (const auto& text : texts)
                if (text.isNotEmpty())
                    EXPECT_TRUE (Re3Key::fromText (text) == key) << text;
        }
    }
}

TEST (KeywiseKey, ReadingKeyTexts)
{
    struct Case
    {
        const char* text;
        int root, mode;
    };
    // Root and mode are read independently on either side of the first space, so one can fail
    // without the other: "H minor" gives -1 and 1, "C majors" gives 3 and -1. Without a space the
    // whole text is taken as the root, which is why "Cmaj" gives neither.
    const Case cases[] {
        { "Am", 0, -1 }, // the "m" alone sets no mode
        { "Am aeolian", 0, 1 },
        { "A minor", 0, 1 },
        { "C# Major", 4, 0 },
        { "Eb Dorian", 6, 4 },
        { "Bbm dorian", 1, 4 },
        { "  C#  ", 4, -1 },
        { "Bb  Lydian", 1, 2 },
        { "H minor", -1, 1 },
        { "", -1, -1 },
        { "m", -1, -1 },
        { "a## minor", -1, 1 },
        { "Cmaj", -1, -1 },
        { "C majors", 3, -1 },
        { "Bb-lydian", -1, -1 },
        { "Cb lydian", 2, 2 },
        { "E#m phrygian", 8, 5 },
        { "F# MIXOLYDIAN", 9, 3 },
        { "G IONIAN", 10, 0 },
        { "\tD dorian\n", 5, 4 },
        { "C\tionian", -1, -1 }, // only a space parts root and mode
        { "C#m \t aeolian", 4, 1 },
    };

    for (const auto& c : cases)
    {
        const auto key = Re3Key::fromText (c.text);
        EXPECT_EQ (key.root, c.root) << "'" << c.text << "'";
        EXPECT_EQ (key.mode, c.mode) << "'" << c.text << "'";
    }
}

TEST (KeywiseKey, ParsingRootsAndModes)
{
    struct RootCase
    {
        const char* text;
        int pitchClass;
    };
    // Every spelling of a pitch leads to one number, across the natural neighbours too: "cb" is 2
    // like "b", and "e#" is 8 like "f". Outer spaces and case do not matter. The minor "m" is
    // refused here, though Re3Key::fromText accepts it after a root.
    const RootCase roots[] {
        { "a", 0 },
        { "a#", 1 },
        { "bb", 1 },
        { "b", 2 },
        { "cb", 2 },
        { "c", 3 },
        { "b#", 3 },
        { "c#", 4 },
        { "db", 4 },
        { "d", 5 },
        { "d#", 6 },
        { "eb", 6 },
        { "e", 7 },
        { "fb", 7 },
        { "f", 8 },
        { "e#", 8 },
        { "f#", 9 },
        { "gb", 9 },
        { "g", 10 },
        { "g#", 11 },
        { "ab", 11 },
        { " Cb ", 2 },
        { "E#", 8 },
        { "AB", 11 },
        { "h", -1 },
        { "a##", -1 },
        { "", -1 },
        { "a #", -1 },
        { "am", -1 },
        { "c major", -1 },
    };

    for (const auto& c : roots)
        EXPECT_EQ (parseRootName (c.text), c.pitchClass) << "'" << c.text << "'";

    struct ModeCase
    {
        const char* text;
        int mode;
    };
    // The whole trimmed text must be a mode word; abbreviations, plurals and extra words give -1.
    // "major" and "minor" are other names for modes 0 and 1.
    const ModeCase modes[] {
        { "major", 0 },
        { "minor", 1 },
        { "ionian", 0 },
        { "aeolian", 1 },
        { "lydian", 2 },
        { "mixolydian", 3 },
        { "dorian", 4 },
        { "phrygian", 5 },
        { "locrian", 6 },
        { " DORIAN ", 4 },
        { "Major", 0 },
        { "maj", -1 },
        { "dorians", -1 },
        { "", -1 },
        { "blues", -1 },
        { "minor key", -1 },
    };

    for (const auto& c : modes)
        EXPECT_EQ (parseModeName (c.text), c.mode) << "'" << c.text << "'";
}

TEST (KeywiseKey, NormalisingModeWordCase)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Only mode words change: roots keep their case, as in "cm", and so does the spacing. Every
    // mode word in the text is handled, so a text with two keys joined by an arrow comes out right
    // on both sides.
    const Case cases[] {
        { "Bb lydian ", "Bb Lydian " },
        { "C major -> D DORIAN", "C Major -> D dorian" },
        { "cm AEOLIAN", "cm aeolian" },
        { "F# MIXOLYDIAN", "F# Mixolydian" },
        { "G Minor", "G minor" },
        { "Am aeolian->C ionian", "Am aeolian->C Ionian" },
        { "lydian", "lydian" }, // needs the space before it
        { "no mode word here", "no mode word here" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normaliseModeWordCase (c.text), c.expected) << "'" << c.text << "'";
}

TEST (KeywiseKeyResult, FillingOneResult)
{
    KeywiseKeyResult result;
    // A fresh result uses -1 for the numbers because 0 is a real value for both: root A and zero
    // percent.
    expectResult (result, "", "", "", "", -1, -1);
    EXPECT_FALSE (result.isPresent());

    fillKeyResult (result, Re3Key (0, 1), 87, true, true);
    expectResult (result, "Am aeolian", "08A", "A", "aeolian", 0, 87);
    EXPECT_TRUE (result.isPresent());

    // Fills the same object again, so nothing of the previous key may remain in any field.
    fillKeyResult (result, Re3Key (9, 5), 12, false, false);
    expectResult (result, "F#m phrygian", "10P", "F#", "phrygian", 9, 12);
}

TEST (KeywiseKeyEstimate, FillingTheThreeResults)
{
    KeywiseKeyEstimate estimate;
    estimate.startKey = Re3Key (0, 1);
    estimate.endKey = Re3Key (0, 1);
    // The percentage is cut off, not rounded: 0.876 becomes 87, not 88.
    estimate.confidence = 0.876;

    {
        // An end key equal to the start key is no key change.
        auto whole = sentinelResult(), start = sentinelResult(), end = sentinelResult();
        estimate.fillResults (whole, start, end, true, true);
        expectResult (start, "Am aeolian", "08A", "A", "aeolian", 0, 87);
        expectResult (whole, "Am aeolian", "08A", "A", "aeolian", 0, 87);
        expectUntouched (end);
    }

    estimate.endKey = Re3Key (3, 0);

    {
        auto whole = sentinelResult(), start = sentinelResult(), end = sentinelResult();
        estimate.fillResults (whole, start, end, true, true);
        expectResult (start, "Am aeolian", "08A", "A", "aeolian", 0, 87);
        expectResult (end, "C ionian", "08B", "C", "ionian", 3, 87);
        // With a key change only the text and the keycode join both keys; the root, its name and
        // the mode name of the whole stay those of the start key.
        expectResult (whole, "Am aeolian->C ionian", "08A->08B", "A", "aeolian", 0, 87);
    }

    {
        auto whole = sentinelResult(), start = sentinelResult(), end = sentinelResult();
        estimate.fillResults (whole, start, end, false, false);
        expectResult (whole, "Am aeolian->C ionian", "8A->8B", "A", "aeolian", 0, 87);
    }

    estimate.startKey = Re3Key (10, 2);
    // A default key means that no end key was found, so the end result must be left as it was and
    // the whole shows the start key alone.
    estimate.endKey = Re3Key();
    estimate.confidence = 1.0;

    {
        auto whole = sentinelResult(), start = sentinelResult(), end = sentinelResult();
        estimate.fillResults (whole, start, end, true, false);
        expectResult (whole, "G lydian", "10L", "G", "lydian", 10, 100);
        expectUntouched (end);
    }
}

TEST (KeywiseKeyEstimate, MissingStartKeyLeavesWholeAndStart)
{
    KeywiseKeyEstimate estimate;
    // Only the end key is set. It still fills its own result, but the whole is built from the
    // start key and therefore stays untouched.
    estimate.endKey = Re3Key (3, 0);
    estimate.confidence = 0.5;

    auto whole = sentinelResult(), start = sentinelResult(), end = sentinelResult();
    estimate.fillResults (whole, start, end, true, true);
    expectUntouched (whole);
    expectUntouched (start);
    expectResult (end, "C ionian", "08B", "C", "ionian", 3, 50);

    KeywiseKeyEstimate noKey;
    // A confidence without any key must not write a percentage anywhere.
    noKey.confidence = 0.01;
    auto noWhole = sentinelResult(), noStart = sentinelResult(), noEnd = sentinelResult();
    noKey.fillResults (noWhole, noStart, noEnd, true, true);
    expectUntouched (noWhole);
    expectUntouched (noStart);
    expectUntouched (noEnd);
}

TEST (KeywiseKeyEstimate, ConfidenceThatIsNotANumberGivesZeroPercent)
{
    KeywiseKeyEstimate estimate;
    estimate.startKey = Re3Key (3, 0);
    estimate.confidence = std::numeric_limits<double>::quiet_NaN();

    // Default results hold -1, so reading 0 below proves that a value was written. Converting NaN
    // to an integer is undefined in C++, so it has to be caught before the conversion.
    KeywiseKeyResult whole, start, end;
    estimate.fillResults (whole, start, end, true, true);
    EXPECT_EQ (whole.accuracyPercent, 0);
    EXPECT_EQ (start.accuracyPercent, 0);
}

TEST (KeywiseKeyModel, IdsAndNames)
{
    const char* const ids[] { "benchmark-guided-modal", "benchmark-major-minor", "velqo-modal" };
    const char* const names[] { "Benchmark-Guided Modal", "Benchmark Major/minor", "Chroma-Driven Modal" };

    for (int model = 0; model < 3; ++model)
    {
        EXPECT_EQ (getKeyModelId (model), ids[model]);
        EXPECT_EQ (getKeyModelDisplayName (model), names[model]);

        // Starts at a number that is no model, so a parse that returns true without writing would
        // fail the next check.
        int parsed = -1;
        EXPECT_TRUE (parseKeyModelId (getKeyModelId (model), parsed));
        EXPECT_EQ (parsed, model);
    }

    // Numbers outside the three models fall back to model 0, for the id and for the display name.
    EXPECT_EQ (getKeyModelId (7), "benchmark-guided-modal");
    EXPECT_EQ (getKeyModelId (-1), "benchmark-guided-modal");
    EXPECT_EQ (getKeyModelDisplayName (-1), "Benchmark-Guided Modal");

    int model = 0;
    EXPECT_TRUE (parseKeyModelId ("  Velqo-Modal  ", model));
    EXPECT_EQ (model, 2);

    // Parsing ignores case and outer spaces but needs the complete id: a prefix, a longer id or
    // the model's number is refused.
    for (const char* rejected : { "velqo modal", "", "benchmark", "velqo-modal-v2", "2" })
    {
        // A refused id must leave the caller's value alone. Starting from 1 would also reveal a
        // silent fallback to model 0.
        int unchanged = 1;
        EXPECT_FALSE (parseKeyModelId (rejected, unchanged)) << "'" << rejected << "'";
        EXPECT_EQ (unchanged, 1);
    }
}

TEST (KeywiseKeyModel, FormattingKeysUnderEachModel)
{
    struct Case
    {
        int model, root, mode;
        const char* expected;
    };
    // Model 1 writes modes 0 and 1 as "Major" and "minor", the latter without the "m" on the root:
    // "C minor" where the others give "Cm aeolian". Its remaining modes read as under the other
    // models. An unknown model such as 7 formats like model 0. Roots are not wrapped here, so 12
    // gives an empty text, as do locrian and any mode outside the table.
    const Case cases[] {
        { 1, 3, 0, "C Major" },
        { 1, 3, 1, "C minor" },
        { 1, 3, 4, "Cm dorian" },
        { 1, 3, 2, "C Lydian" },
        { 1, 1, 0, "Bb Major" },
        { 1, 9, 1, "Gb minor" },
        { 0, 3, 1, "Cm aeolian" },
        { 0, 3, 0, "C Ionian" },
        { 2, 5, 4, "Dm dorian" },
        { 7, 3, 1, "Cm aeolian" },
        { 2, 1, 3, "Bb Mixolydian" },
        { 2, 3, 6, "" },
        { 1, 3, 6, "" },
        { 0, 12, 0, "" },
        { 1, -1, 0, "" },
        { 1, 3, -1, "" },
        { 0, 3, 7, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatKeyForKeyModel (c.model, c.root, c.mode), c.expected)
            << c.model << "/" << c.root << "/" << c.mode;
}
