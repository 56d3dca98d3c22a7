// Checks of the modal vocabulary the key guide and the Gem Finder share: the mode order, the
// key-character reference, root and mode parsing, the parent-major factorisation and the relations
// between all keys, the Gem Finder target and its audition voicings, and the display spellings.

#include "KeywiseTest.h"

#include "KeywiseAffectiveKeyReference.h"
#include "KeywiseCircleOfFifths.h"
#include "KeywiseTarget.h"
#include "PluginTests.h"

#include <algorithm>

namespace
{
// The opening sentence of the shipped C ionian description (framework/resources/affectiveKeys.json).
const char* const cIonianOpening = "The plain major scale, settled and affirmative, its leading tone pulling firmly home.";

// The remainder in C++ takes the sign of the dividend, so adding 12 and reducing again brings
// negative values into 0 to 11: -1 becomes 11, and 14 becomes 2.
int wrap12 (int value)
{
    return ((value % 12) + 12) % 12;
}
} // namespace

// Works upwards from the vocabulary to its users: catalog and parsers first, then the arithmetic
// between keys, then the targets built on both, and finally the texts shown. Roots are pitch
// classes counted from A = 0, so C is 3, D is 5 and G is 10. Parts 5 to 8 share one target object
// that part 8 changes step by step, so moving or adding a broaden call there alters what the later
// expectations see.
void KeywiseTest::runFactorizedModalRelationTest()
{
    using State = KeywiseModeRelation::State;

    // 1. Mode order and reference.
    expectTrue (canonicalKeyModeOrder == std::array<int, 6> { 0, 4, 5, 2, 3, 1 },
                "expected generic detector and Gem Finder mode lists to use canonical degree order");

    const auto& reference = getAffectiveKeyReference();
    expectTrue (reference.loaded, "expected the generated affective reference to load all 84 tonic and mode combinations: " + reference.error);

    // The counter i runs beside both loops, so the entry for a key must sit at root x 7 + mode; C
    // Ionian is 3 x 7 + 0 = 21. Comparing addresses proves that the lookup returns the catalog's
    // own element and not merely an equal one.
    for (int root = 0, i = 0; root < 12; ++root)
    {
        for (int mode = 0; mode < KeywiseKeyMode::count; ++mode, ++i)
        {
            const auto* entry = reference.findEntry (Re3Key (root, mode));
            expectTrue (entry != nullptr && entry == &reference.entries[(size_t) i] && entry->key == Re3Key (root, mode),
                        "expected every Re3Key root and scale value to address the loaded catalog directly");
        }
    }

    for (const auto& entry : reference.entries)
        expectTrue (! entry.displayRoot.containsChar ('#') && ! entry.displayRoot.containsChar ('/') && ! entry.description.containsChar ('#'),
                    "expected every displayed key-character label and description to use the application-wide flat spelling");

    const auto* cIonian = reference.findEntry (Re3Key (3, KeywiseKeyMode::ionian));
    expectTrue (cIonian != nullptr && cIonian->id == "c-ionian" && cIonian->description.startsWith (cIonianOpening),
                "expected zero-based C root and Ionian mode indices to select the historical C-major description exactly");

    // The pair covers both casing rules: modes with a major third take a capital, modes with a
    // minor third stay lowercase.
    const auto* cDorian = reference.findEntry (Re3Key (3, KeywiseKeyMode::dorian));
    expectTrue (cIonian->modeName == "Ionian" && cDorian != nullptr && cDorian->modeName == "dorian",
                "expected key-character catalog mode names to follow the product Major/minor display convention");

    // 2. Parsing and the mode table.
    const std::pair<const char*, int> aliases[] { { "a", 0 }, { "a#", 1 }, { "bb", 1 }, { "b", 2 }, { "cb", 2 }, { "c", 3 }, { "b#", 3 }, { "c#", 4 }, { "db", 4 }, { "d", 5 }, { "d#", 6 }, { "eb", 6 }, { "e", 7 }, { "fb", 7 }, { "f", 8 }, { "e#", 8 }, { "f#", 9 }, { "gb", 9 }, { "g", 10 }, { "g#", 11 }, { "ab", 11 } };

    // Enharmonic names must meet in one pitch class, including those that cross a natural
    // semitone: cb equals b at 2, and e# equals f at 8.
    for (const auto& [alias, pitchClass] : aliases)
        expectTrue (parseRootName (alias) == pitchClass, "expected every supported enkeywise root alias to preserve its pitch class");

    // The value -1 marks an unknown name; 0 could not serve because it is the pitch class of A.
    expectTrue (parseRootName (" Bb ") == 1 && parseRootName ("unknown") == -1,
                "expected root parsing to normalize case and whitespace while rejecting unknown names");

    // Building the degree sign from its code point keeps the comparison independent of the
    // encoding of the source text.
    const juce::String degree = juce::String::charToString ((juce::juce_wchar) 0x00b0);

    struct ModeRow
    {
        // Counts the fifths from a mode's tonic to its parent major key. D Dorian belongs to C
        // major, two fifths below D, hence -2.
        int brightness;
        juce::String numeral, chord;
    };

    // Rows follow the mode index, not the scale degree: Ionian, Aeolian, Lydian, Mixolydian,
    // Dorian, Phrygian, Locrian. A new row order would break the lookup by mode below. The
    // canonical order checked in part 1 lists these indices by degree and leaves out 6, Locrian.
    const ModeRow modeTable[] { { 0, "I", "C" }, { -3, "vi", "Am" }, { 1, "IV", "F" }, { -1, "V", "G" }, { -2, "ii", "Dm" }, { -4, "iii", "Em" }, { -5, "vii" + degree, "B" + degree } };

    for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
    {
        const auto& row = modeTable[mode];
        expectTrue (parseModeName (Re3Key (0, mode).getModeName()) == mode, "expected every canonical mode name to round trip through the relation parser");
        expectTrue (getModeParentOffset (mode) == row.brightness, "expected every mode to preserve its circle-of-fifths brightness");
        expectTrue (getModeDegreeNumeral (mode) == row.numeral, "expected every mode to preserve its parent-key Roman numeral");
        expectTrue (getModeChordNameInC (mode) == row.chord, "expected every mode to preserve its chord within a C-parent collection");
    }

    expectTrue (parseModeName (" DORIAN ") == KeywiseKeyMode::dorian && parseModeName ("unknown") == -1,
                "expected mode parsing to normalize case and whitespace while rejecting unknown names");

    // 3. Factorisation and the relation model over all 84 x 84 states.
    for (int sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
    {
        for (int sourceMode = 0; sourceMode < KeywiseKeyMode::count; ++sourceMode)
        {
            const State source (sourceRoot, sourceMode);
            // Parent and mode together must be enough to recover a key: D Dorian has the parent C,
            // and C combined with Dorian has to lead back to D.
            const auto roundTrip = keyFromCirclePosition (getParentMajorRoot (source), sourceMode);
            expectTrue (roundTrip.root == sourceRoot && roundTrip.mode == sourceMode,
                        "expected every modal state to round trip through its parent-Ionian key");

            for (int destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
            {
                for (int destinationMode = 0; destinationMode < KeywiseKeyMode::count; ++destinationMode)
                {
                    const auto relation = KeywiseModeRelation::between (source, State (destinationRoot, destinationMode));
                    expectTrue (relation.isValid(), "expected all 7,056 directed modal relations to be valid");
                    // Two sets of seven notes among twelve pitch classes overlap in at least 7 + 7
                    // - 12 = 2. C major and F sharp major reach that minimum, while relative modes
                    // share all seven.
                    expectTrue (relation.sharedPitchCount >= 2 && relation.sharedPitchCount <= 7,
                                "expected every pair of diatonic collections to report a bounded shared-pitch count");
                    // The same function serves in both directions, from root to circle position
                    // and back. This works because a fifth is 7 semitones and 7 x 7 = 49 leaves 1
                    // modulo 12. The sum can fall outside 0 to 11, so the function also has to
                    // wrap its argument.
                    expectTrue (getCirclePosition (getCirclePosition (sourceRoot) + relation.tonicFifths) == destinationRoot,
                                "expected parent-key move minus brightness move to derive the destination tonic");
                }
            }
        }
    }

    // 4. Named relations.
    const State cIonianState (3, KeywiseKeyMode::ionian), ebDorian (6, KeywiseKeyMode::dorian);
    // With the mode unchanged, the whole move lies in the parent key. The two scales differ only
    // in F against F sharp, which leaves six shared notes.
    const auto cToG = KeywiseModeRelation::between (cIonianState, State (10, KeywiseKeyMode::ionian));
    expectTrue (cToG.parentFifths == 1 && cToG.brightnessSteps == 0 && cToG.tonicFifths == 1 && cToG.sharedPitchCount == 6,
                "expected C Ionian to G Ionian to be one clockwise parent-key fifth with the same mode");

    // The tonic move is the parent move minus the brightness move: 0 - (-3) = 3, the three fifths
    // from C through G and D to A.
    const auto cToAm = KeywiseModeRelation::between (cIonianState, State (0, KeywiseKeyMode::aeolian));
    expectTrue (cToAm.keepsPitchCollection() && cToAm.brightnessSteps == -3 && cToAm.tonicFifths == 3 && cToAm.sharedPitchCount == 7,
                "expected C Ionian to A Aeolian to preserve the complete pitch collection");

    // C minor has the parent E flat, three fifths below C, so the tonic move is -3 - (-3) = 0.
    const auto cToCm = KeywiseModeRelation::between (cIonianState, State (3, KeywiseKeyMode::aeolian));
    expectTrue (cToCm.parentFifths == -3 && cToCm.brightnessSteps == -3 && cToCm.keepsTonic(),
                "expected parallel Ionian to Aeolian to keep the tonic by balancing parent and brightness movement");

    // The parents are D flat and G flat, one fifth apart, so a single note changes while E flat
    // stays the tonic.
    const auto dorianToAeolian = KeywiseModeRelation::between (ebDorian, State (6, KeywiseKeyMode::aeolian));
    expectTrue (dorianToAeolian.parentFifths == -1 && dorianToAeolian.brightnessSteps == -1 && dorianToAeolian.keepsTonic()
                    && dorianToAeolian.sharedPitchCount == 6,
                "expected the fixed-tonic Dorian to Aeolian gem relation to be parent -1 and one mode darker");

    const State cLydian (3, KeywiseKeyMode::lydian), cLocrian (3, KeywiseKeyMode::locrian);
    // The parents, G and D flat, lie six fifths apart, where +6 and -6 reach the same place.
    // Brightness falls from 1 to -5, a move of -6, so the parent move must take the same sign;
    // with +6 the tonic move would come out as 12 instead of 0. The reverse direction needs the
    // opposite sign.
    const auto lydianToLocrian = KeywiseModeRelation::between (cLydian, cLocrian);
    const auto locrianToLydian = KeywiseModeRelation::between (cLocrian, cLydian);
    expectTrue (lydianToLocrian.keepsTonic() && locrianToLydian.keepsTonic() && lydianToLocrian.tonicFifths == 0
                    && locrianToLydian.tonicFifths == 0,
                "expected the tritone parent-key ambiguity to preserve a fixed tonic in both directions");

    expectTrue (dorianToAeolian.describe().containsIgnoreCase ("one mode darker"),
                "expected relation descriptions to explain directed brightness movement");

    // 5. The exact target.
    const Re3Key dDorian (parseRootName ("D"), KeywiseKeyMode::dorian), dAeolian (5, KeywiseKeyMode::aeolian);
    // This object starts exact, with four notes, and part 8 relies on finding it in that state.
    auto target = KeywiseTarget::fromKey (dDorian);
    expectTrue (target.isValid() && target.exact && target.root == 5, "expected an exact modal target to retain its tonic");
    expectTrue (target.getNoteCount() == 4, "expected an exact target to expose its tonic seventh for auditioning");
    expectTrue (describeTarget (target).containsIgnoreCase ("exact key"), "expected the initial target to communicate exact root-and-mode matching");

    // The names map to the indices 5, 8, 0 and 3, the tones of a D minor seventh chord.
    for (const auto* name : { "D", "F", "A", "C" })
        expectTrue (target.notes[(size_t) parseRootName (name)], juce::String ("expected D Dorian auditioning to include ") + name);

    // 6. Audition voicings of the seven modes on D.
    std::vector<KeywiseTarget::Notes> voicings;

    // D Dorian, D Phrygian and D Aeolian share the same seventh chord, so four notes cannot tell
    // them apart. The fifth note has to separate them, which is why the voicings are compared with
    // each other.
    for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
    {
        const Re3Key key (5, mode);
        const auto notes = characteristicNotes (key);
        const auto scale = getPitchCollection (key);
        int count = 0;
        bool inScale = true;

        for (int p = 0; p < 12; ++p)
        {
            count += notes[(size_t) p] ? 1 : 0;
            // A note that is not sounded passes whatever the scale holds; only a sounded note
            // outside the scale turns the flag false.
            inScale = inScale && (! notes[(size_t) p] || scale[(size_t) p]);
        }

        expectTrue (count == 5, "expected each modal preview to combine its tonic seventh with one defining colour tone");
        expectTrue (inScale, "expected every modal-preview tone to belong to the selected mode");
        expectTrue (std::find (voicings.begin(), voicings.end(), notes) == voicings.end(),
                    "expected every same-root mode to have a distinct audition voicing");
        // Added only after the search, since otherwise each voicing would match itself. Every pair
        // of modes is still compared once.
        voicings.push_back (notes);
    }

    // 7. Chord voicing on the preview piano.
    for (int root = 0; root < 12; ++root)
    {
        const auto chord = seventhChordNotes (Re3Key (root, KeywiseKeyMode::aeolian));
        // Passing the root as its own pitch class gives the lowest note of the chord. C, pitch
        // class 3, lands on 60 and A, pitch class 0, on 69, so MIDI order does not follow pitch
        // class order.
        const int rootNote = targetPianoNote (root, root);
        expectTrue (rootNote >= 60 && rootNote <= 71, "expected every chord root to use the central C4-B4 octave");

        // Starting one below the root lets the root itself pass the strictly ascending test.
        int previous = rootNote - 1;

        for (int i = 0; i < 12; ++i)
        {
            // Stepping up from the root and wrapping meets the chord tones in rising order. For A
            // minor seventh these are pitch classes 0, 3, 7 and 10, which must sound as 69, 72, 76
            // and 79.
            const int pitchClass = wrap12 (root + i);

            if (! chord[(size_t) pitchClass])
                continue;

            const int note = targetPianoNote (pitchClass, root);
            // The limit is relative to the root, so the upper tones may leave the central octave;
            // a chord on B at 71 can reach up to 82.
            expectTrue (note >= rootNote && note <= rootNote + 11, "expected every chord tone to be voiced within the octave above its root");
            expectTrue (note > previous, "expected chord tones to ascend from the root without an inversion");
            previous = note;
        }
    }

    expectTrue (targetPianoNote (5, -1) == -1, "expected invalid pitch classes and roots not to produce MIDI notes");

    // 8. Scope, Fewer, More and retargeting; target changes in place.
    const auto keysOf = [] (const KeywiseTarget& t) { return compatibleSameRootKeys (t); };
    // Compares the complete set of notes, so an extra tone fails just as a missing one does.
    const auto hasNotes = [] (const KeywiseTarget& t, std::initializer_list<int> pitchClasses) {
        KeywiseTarget::Notes expected {};

        for (auto p : pitchClasses)
            expected[(size_t) p] = true;

        return t.notes == expected;
    };
    constexpr int d = 5, f = 8, a = 0, c = 3;

    expectTrue (target.matchesKey (dDorian) && ! target.matchesKey (dAeolian), "expected exact scope to accept only the requested analyzed mode");

    // Filled in by hand with a matching root, chord and exact flag, so the mode is the only reason
    // left for the target to be invalid.
    KeywiseTarget locrianTarget;
    locrianTarget.root = 5;
    locrianTarget.mode = KeywiseKeyMode::locrian;
    locrianTarget.notes = seventhChordNotes (Re3Key (5, KeywiseKeyMode::locrian));
    locrianTarget.exact = true;
    expectTrue (! locrianTarget.isValid(), "expected detector-dependent targets to keep Locrian unavailable until the detector supports it");

    // The first step drops only the exact flag. All four notes stay, and the match widens from one
    // mode to those rooted on D that contain them.
    expectTrue (target.broaden(), "expected Fewer to leave exact matching by one explicit step");
    // The expected keys stand in canonical degree order, and the vector comparison depends on it.
    // Locrian would fail here even if supported, because it has A flat in place of A.
    expectTrue (hasNotes (target, { d, f, a, c })
                    && keysOf (target) == std::vector<Re3Key> { dDorian, Re3Key (5, KeywiseKeyMode::phrygian), dAeolian },
                "expected the first relaxation step to retain all four D minor seventh tones and admit same-root modes containing them");
    expectTrue (describeTarget (target).startsWith ("D - F - A - C") && describeTarget (target).contains ("compatible same-root keys"),
                "expected the four-note relaxed target to make its fixed-root scope visible");
    // F Ionian contains D, F, A and C as well, so only the root test can reject it.
    expectTrue (target.matchesKey (dAeolian) && ! target.matchesKey (Re3Key (8, KeywiseKeyMode::ionian)),
                "expected every relaxed target to require the selected root even when another root's collection contains every required pitch");

    // The seventh, C, goes first. The number of keys stays at three, because the supported modes
    // on D that hold both F and A also hold C.
    expectTrue (target.broaden(), "expected the next Fewer step to remove one non-root chord tone");
    expectTrue (! target.exact && hasNotes (target, { d, f, a }) && keysOf (target).size() == 3,
                "expected the next relaxation step to remove one tone while retaining the D root");
    expectTrue (describeTarget (target).startsWith ("D - F - A") && describeTarget (target).contains ("compatible same-root keys"),
                "expected a relaxed target to communicate its pitches and fixed-root scope");

    auto withoutRoot = target;
    withoutRoot.notes[(size_t) d] = false;
    expectTrue (! withoutRoot.isValid(), "expected every relaxed query to require its selected chord root");

    // Narrowing works on a copy, as the later steps need target to stay at three notes. From there
    // the copy gains the seventh, then the exact flag, and then has nowhere left to go.
    auto restored = target;
    expectTrue (restored.narrow(), "expected More to restore one chord tone");
    expectTrue (! restored.exact && keysOf (restored).size() == 3, "expected restoring the fourth chord tone to preserve the visible same-root chord-match step");
    expectTrue (restored.narrow(), "expected the next More step to restore exact matching without changing the notes");
    expectTrue (keysOf (restored).size() == 1, "expected one additional narrowing step to restore exact root-and-mode matching");
    expectTrue (! restored.narrow(), "expected exact matching to be the narrowest available state");

    // withKey returns a new target and leaves the original as it was. For a relaxed target it
    // changes the mode but keeps the reduced notes, so choosing a candidate does not undo earlier
    // Fewer steps.
    const auto moved = target.withKey (dAeolian);
    expectTrue (! moved.exact && moved.mode == KeywiseKeyMode::aeolian && moved.root == 5,
                "expected candidate selection to update a relaxed target's mode without changing its required root");
    expectTrue (moved.notes == target.notes, "expected candidate selection to preserve an intentional three-note target");
    // The candidate has root 3 and the target root 5, so the result must equal the unchanged
    // target.
    expectTrue (target.withKey (Re3Key (3, KeywiseKeyMode::ionian)) == target,
                "expected a relaxed target not to retarget to a candidate with a different modal root");

    KeywiseTarget exactDorian;
    exactDorian.root = 5;
    exactDorian.mode = KeywiseKeyMode::dorian;
    exactDorian.notes = seventhChordNotes (dDorian);
    exactDorian.exact = true;
    // An exact target takes its notes from the new key instead of keeping a reduced set. Dorian
    // and Aeolian on D happen to give the same four notes, so the mode field is what shows the
    // change.
    const auto exactAeolian = exactDorian.withKey (dAeolian);
    expectTrue (exactAeolian.exact && exactAeolian.mode == KeywiseKeyMode::aeolian && exactAeolian.root == 5
                    && exactAeolian.notes == seventhChordNotes (dAeolian),
                "expected same-root retargeting to rebuild an exact four-note target");

    // Without the fifth, D and F would fit D Locrian too; the count stays at three because that
    // mode is not among the supported ones.
    expectTrue (target.broaden(), "expected Fewer to remove the fifth after the seventh");
    expectTrue (hasNotes (target, { d, f }) && keysOf (target).size() == 3,
                "expected the D-F dyad to retain the three compatible detector-supported modes rooted on D");
    // A lone D no longer separates major from minor, so all six modes in the canonical order fit.
    expectTrue (target.broaden(), "expected Fewer to remove the third while retaining the root");
    expectTrue (hasNotes (target, { d }) && keysOf (target).size() == 6,
                "expected the tonic alone to admit every detector-supported mode rooted on that tonic");
    // The root cannot be removed, so broaden returns false once it is the only note left.
    expectTrue (! target.broaden(), "expected the root-only query to be the broadest available state");

    // 9. Display spellings.
    const Re3Key bbLydian (1, KeywiseKeyMode::lydian);
    // The short text keeps the mode in lowercase, while the long text is the display form, which
    // also adds an m to the root of minor modes.
    expectTrue (bbLydian.toShortText (true) == "Bb lydian", "expected the RE3-compatible raw key spelling to remain unchanged");
    expectTrue (bbLydian.toLongText (true) == "Bb Lydian", "expected Major modes to use title casing in the UI");
    expectTrue (Re3Key (1, KeywiseKeyMode::dorian).toLongText (true) == "Bbm dorian",
                "expected minor modes to retain their conventional lowercase spelling");
    expectTrue (getModeName (KeywiseKeyMode::mixolydian) == "Mixolydian", "expected relation controls to use display-mode spelling");
    expectTrue (getModeName (KeywiseKeyMode::dorian) == "dorian", "expected relation controls to retain minor-mode lowercase spelling");
    // Both keys in one string have to be handled, each in its own direction: major gains a capital
    // and DORIAN loses its capitals.
    expectTrue (normaliseModeWordCase ("C major -> D DORIAN") == "C Major -> D dorian",
                "expected persisted conventional and modal key spellings to follow the product display convention");

    KeywiseTrackRecord stored;
    stored.startKey = "Bb lydian";
    stored.endKey = "C mixolydian";
    const auto arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
    // Two different keys are joined by the arrow, and each side is normalized separately.
    expectTrue (stored.getDisplayKey (false) == "Bb Lydian " + arrow + " C Mixolydian",
                "expected existing lowercase analysis stored in the library to be normalized only when displayed");
}
