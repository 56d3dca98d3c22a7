#pragma once

#include "KeywiseSplPreset.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The contour by which key detection weights the spectrum (a 32-bit int in records and documents).
    keyContourToLoudnessContour maps it onto the loudness contour codes. */
struct KeyContourType
{
    enum Index : int
    {
        none = 0,
        ecma418 = 1,
        iso226_2003 = 2,
        iso226_2023 = 3
    };
};

/** A key profile: which loudness contour key detection applies and, for the level-dependent ISO 226
    contours, at which reference level. Every track carries results for every profile of
    makeKeyProfileList, stored per id ("none", "ecma418", "iso226-2003@68", ...).
*/
struct KeywiseKeyProfile
{
    int contourType = KeyContourType::ecma418;
    double referenceSpl = 83.0;

    /** The canonical form: none and ecma418 at 83 dB SPL, the ISO 226 contours at the nearest preset
        level (the earlier on a tie, the first for NaN), any other type the default profile. */
    KeywiseKeyProfile normalised() const;

    /** True for a known type with a finite level that normalising leaves in place. */
    bool isNormalised() const;

    /** The equality used wherever profiles are compared: same normalised type, levels within 0.001. */
    bool matches (const KeywiseKeyProfile& other) const;

    /** The contour's id text, followed for the ISO 226 contours by "@" and the level (83, 79.5). */
    juce::String toId() const;

    /** Reads an id (case, blanks, "_" for "-" and the aliases flat, off, ecma and ecma-418 allowed);
        only preset levels are accepted. Leaves the profile unchanged and returns false otherwise. */
    static bool fromId (const juce::String& text, KeywiseKeyProfile& profile);

    /** The contour's display name, followed for the ISO 226 contours by " · 83 dB SPL". */
    juce::String toDisplayText() const;
};

/** The profiles detection evaluates for every track: none, ecma418, then iso226-2003 and iso226-2023
    at every preset level in preset order. */
std::vector<KeywiseKeyProfile> makeKeyProfileList();

/** The same list for a given preset list. */
std::vector<KeywiseKeyProfile> makeKeyProfileList (const std::vector<KeywiseSplPreset>& presets);
