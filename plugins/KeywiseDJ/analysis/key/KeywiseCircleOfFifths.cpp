/*
 * Turns pitch classes (0 is A) into positions on the circle of fifths and back, both by
 * multiplying by 7 modulo 12, since 7 * 7 = 49 leaves 1. A key and its parent major then differ
 * only by the mode's offset from the degree table, added in one direction and subtracted in the
 * other.
 */
#include "KeywiseCircleOfFifths.h"

namespace
{
struct DegreeRow
{
    const char* numeral;
    int parentOffset;
    const char* numeralMark; // UTF-8, empty for none
    const char* chordMark;
};

constexpr const char* degreeSign = "\xc2\xb0"; // U+00B0

// Indexed by KeywiseKeyMode.
constexpr DegreeRow degreeRows[KeywiseKeyMode::count] {
    { "I", 0, "", "" },
    { "vi", -3, "", "m" },
    { "IV", 1, "", "" },
    { "V", -1, "", "" },
    { "ii", -2, "", "m" },
    { "iii", -4, "", "m" },
    { "vii", -5, degreeSign, degreeSign },
};

const DegreeRow* findDegreeRow (int mode) noexcept
{
    return (mode >= 0 && mode < KeywiseKeyMode::count) ? &degreeRows[mode] : nullptr;
}

int wrapTo12 (int value) noexcept
{
    // The remainder takes the sign of the dividend: -1 leaves -1, which becomes 11.
    const int remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// Semitones of a major scale above its root.
constexpr int majorScaleSteps[7] { 0, 2, 4, 5, 7, 9, 11 };
} // namespace

int getCirclePosition (int pitchClass) noexcept
{
    // The inner wrap comes first so that a large pitch class cannot overflow the product.
    return wrapTo12 (7 * wrapTo12 (pitchClass));
}

int getModeParentOffset (int mode) noexcept
{
    const auto* row = findDegreeRow (mode);
    return row != nullptr ? row->parentOffset : 0;
}

int getParentMajorRoot (const KeywiseModeRelation::State& key) noexcept
{
    if (key.root < 0 || key.mode == -1)
        return -1;

    // D dorian: root 5 is at position 11, 11 - 2 = 9, and 9 * 7 = 63 wraps to 3, which is C.
    return wrapTo12 ((getCirclePosition (key.root) + getModeParentOffset (key.mode)) * 7);
}

int getCircleDistance (int fromRoot, int toRoot) noexcept
{
    if (fromRoot < 0 || toRoot < 0)
        return 0;

    const int d = wrapTo12 (getCirclePosition (toRoot) - getCirclePosition (fromRoot));
    // The shorter way round is taken: A to D is 11 steps up, so -1.
    return d < 7 ? d : d - 12;
}

KeywiseModeRelation::State keyFromCirclePosition (int parentRoot, int mode) noexcept
{
    if (parentRoot < 0 || mode == -1)
        return {};

    // The reverse of getParentMajorRoot, hence the minus: C is at 9, dorian gives 9 + 2 = 11, and
    // 77 wraps to 5, which is D.
    return { wrapTo12 ((getCirclePosition (parentRoot) - getModeParentOffset (mode)) * 7), mode };
}

std::array<bool, 12> getPitchCollection (const KeywiseModeRelation::State& key) noexcept
{
    std::array<bool, 12> collection {};
    const int parentRoot = getParentMajorRoot (key);

    if (parentRoot < 0)
        return collection;

    for (auto step : majorScaleSteps)
        collection[(size_t) ((parentRoot + step) % 12)] = true;

    return collection;
}

juce::String getModeDegreeNumeral (int mode)
{
    const auto* row = findDegreeRow (mode);

    if (row == nullptr)
        return {};

    return juce::String (row->numeral) + juce::String::fromUTF8 (row->numeralMark);
}

juce::String getModeChordNameInC (int mode)
{
    constexpr int rootC = 3;
    const auto key = keyFromCirclePosition (rootC, mode);

    if (! key.isValid())
        return {};

    auto name = getRootName (key.root);

    // A mode outside the table counts as offset 0 and leaves the root at C, so there may be no row
    // to take a mark from.
    if (const auto* row = findDegreeRow (mode))
        name += juce::String::fromUTF8 (row->chordMark);

    return name;
}
