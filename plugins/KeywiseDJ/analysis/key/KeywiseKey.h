#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** The seven modes a key can be in. The index is what every stored document and database row
    carries, so the numbering never changes. Aeolian, dorian, phrygian and locrian form the minor
    family, which writes "m" after the root.
*/
struct KeywiseKeyMode
{
    enum Index : int
    {
        ionian = 0,
        aeolian = 1,
        lydian = 2,
        mixolydian = 3,
        dorian = 4,
        phrygian = 5,
        locrian = 6
    };

    static constexpr int count = 7;

    /** True for aeolian, dorian, phrygian and locrian; false for every other value. */
    static bool isMinorFamily (int mode) noexcept;
};

/** The six modes the key detectors produce, in index order (locrian is never detected). */
inline constexpr std::array<int, 6> supportedKeyModes { 0, 1, 2, 3, 4, 5 };

/** The same six modes in degree order of the parent major scale; mode pickers and key-model texts
    list modes in this order. */
inline constexpr std::array<int, 6> canonicalKeyModeOrder { 0, 4, 5, 2, 3, 1 };

/** A musical key: root pitch class counted upward from A (0 A, 3 C, 11 G#) and a KeywiseKeyMode
    index, with the texts every page, document and database row uses for it. The texts are stored
    in lower case and only re-cased when shown.
*/
struct Re3Key
{
    int32_t root = -1;
    int32_t mode = -1;

    /** The invalid key {-1, -1}. */
    Re3Key() = default;

    /** Wraps the root into 0..11 in both directions (-1 becomes 11); the mode is kept as given. */
    Re3Key (int rootToUse, int modeToUse) noexcept;

    bool isValid() const noexcept { return root >= 0 && mode != -1; }

    bool operator== (const Re3Key& other) const noexcept { return root == other.root && mode == other.mode; }
    bool operator!= (const Re3Key& other) const noexcept { return ! operator== (other); }

    /** "A", "A#"/"Bb", ...; empty for a root outside 0..11. */
    juce::String getRootName (bool flatSpelling) const;

    /** The lower-case mode word ("ionian", "aeolian", ...); empty for a mode outside 0..6. */
    juce::String getModeName() const;

    /** The mode word as shown: capitalised for the major family ("Lydian"), unchanged for the minor
        family ("dorian"); empty for a mode outside 0..6. */
    juce::String getModeDisplayName() const;

    /** The stored key text, e.g. "Bbm dorian"; empty for an invalid key. */
    juce::String toShortText (bool flatSpelling) const;

    /** The display key text, e.g. "Bb Lydian"; empty for an invalid key. */
    juce::String toLongText (bool flatSpelling) const;

    /** The key as the key guide, sharing and Mix pages show it: flat spelling, root wrapped into
        0..11; empty for an invalid key. */
    juce::String toDisplayText() const;
    static juce::String toDisplayText (const Re3Key& key) { return key.toDisplayText(); }

    /** Number 1..12 and mode letter ("8A", or "08A" padded); empty for an invalid key. */
    juce::String getKeycode (bool padToTwoDigits) const;

    /** Reads a stored or display key text. The result may be invalid; a root or mode that does not
        parse is left at -1, and the root is not wrapped. */
    static Re3Key fromText (const juce::String& text);
};

/** Flat-spelled name of pitchClass mod 12; empty for a negative value. */
juce::String getRootName (int pitchClass);

/** The display word of a mode ("Ionian", "dorian", ...); empty outside 0..6. */
juce::String getModeName (int mode);

/** The lower-case mode word of a mode the detectors produce; empty for locrian and anything else. */
juce::String getSupportedModeName (int mode);

/** Re-cases every mode word that follows a space into its display case ("C major -> D DORIAN"
    becomes "C Major -> D dorian"); everything else, root letters included, is left as it is. */
juce::String normaliseModeWordCase (const juce::String& text);

/** Pitch class of one of the 21 root spellings (case and surrounding blanks ignored), else -1. */
int parseRootName (const juce::String& text);

/** Mode index of a mode word, "major" (0) or "minor" (1) (case and blanks ignored), else -1. */
int parseModeName (const juce::String& text);
