/*
 * Converts key profiles between their fields, their id text and their display text, and lists the
 * profiles to evaluate. The conversions go through normalised(), which drops a level the contour
 * does not use and moves the others to a preset of getSplPresets, so toId, toDisplayText and
 * matches see one canonical form whatever the caller set. fromId goes the other way: it resolves
 * the contour name, parses the level and accepts it only if normalising leaves it in place.
 */
#include "KeywiseKeyProfile.h"

#include "KeywiseLoudnessContourNames.h"
#include "KeywiseWeightingContour.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
constexpr double defaultSpl = 83.0;
constexpr double splTolerance = 0.001;

bool isLevelDependent (int type)
{
    return type == KeyContourType::iso226_2003 || type == KeyContourType::iso226_2023;
}

double nearestPresetSpl (double spl)
{
    const auto& presets = getSplPresets();
    // The preset list must not be empty, as its front seeds the search. An infinite level also
    // ends at this first preset, because infinity is not less than infinity below.
    const KeywiseSplPreset* best = &presets.front();

    if (std::isnan (spl))
        return best->spl;

    for (const auto& preset : presets)
        if (std::abs (spl - preset.spl) < std::abs (spl - best->spl))
            best = &preset;

    return best->spl;
}

// The shortest general form with up to six significant digits: 83, 79.5.
juce::String splText (double spl)
{
    std::ostringstream out;
    // The classic locale keeps the decimal sign a point whatever the global locale is; fromId
    // accepts no comma.
    out.imbue (std::locale::classic());
    out << std::setprecision (6) << spl;
    return out.str();
}

int keyContourOfName (const juce::String& name)
{
    if (name == "flat" || name == "off")
        return KeyContourType::none;

    if (name == "ecma" || name == "ecma-418")
        return KeyContourType::ecma418;

    // Comparing with the names toId writes keeps both directions in step. The loop needs the type
    // codes to stay consecutive from none to iso226_2023.
    for (int type = KeyContourType::none; type <= KeyContourType::iso226_2023; ++type)
        if (name == getContourName (keyContourToLoudnessContour (type)))
            return type;

    return -1;
}
}

KeywiseKeyProfile KeywiseKeyProfile::normalised() const
{
    if (contourType == KeyContourType::none || contourType == KeyContourType::ecma418)
        return { contourType, defaultSpl };

    if (isLevelDependent (contourType))
        return { contourType, nearestPresetSpl (referenceSpl) };

    // An unknown type becomes the default profile, so matches treats type 9 as equal to ecma418.
    return {};
}

bool KeywiseKeyProfile::isNormalised() const
{
    if (contourType < KeyContourType::none || contourType > KeyContourType::iso226_2023 || ! std::isfinite (referenceSpl))
        return false;

    const auto canonical = normalised();
    return canonical.contourType == contourType && std::abs (canonical.referenceSpl - referenceSpl) <= splTolerance;
}

bool KeywiseKeyProfile::matches (const KeywiseKeyProfile& other) const
{
    const auto a = normalised();
    const auto b = other.normalised();
    return a.contourType == b.contourType && std::abs (a.referenceSpl - b.referenceSpl) <= splTolerance;
}

juce::String KeywiseKeyProfile::toId() const
{
    const auto canonical = normalised();
    juce::String id (getContourName (keyContourToLoudnessContour (canonical.contourType)));

    if (isLevelDependent (canonical.contourType))
        id << "@" << splText (canonical.referenceSpl);

    return id;
}

bool KeywiseKeyProfile::fromId (const juce::String& text, KeywiseKeyProfile& profile)
{
    const auto s = text.trim().toLowerCase();
    auto contourPart = s;
    juce::String splPart;
    const int at = s.indexOfChar ('@');

    if (at >= 0)
    {
        // "iso226-2003@68" splits at index 11 into the contour and "68"; an empty side or a second
        // "@" is refused.
        if (at == 0 || at == s.length() - 1 || s.lastIndexOfChar ('@') != at)
            return false;

        contourPart = s.substring (0, at);
        splPart = s.substring (at + 1);
    }

    const int type = keyContourOfName (contourPart.trim().toLowerCase().replaceCharacter ('_', '-'));

    if (type < 0)
        return false;

    if (at < 0)
    {
        // A bare ISO 226 name gets the preset nearest to 83.
        profile = KeywiseKeyProfile { type, defaultSpl }.normalised();
        return true;
    }

    // A contour without levels may not carry one. The character filter also keeps out exponents
    // and words such as "nan" before the number is parsed.
    if (! isLevelDependent (type) || ! splPart.containsOnly ("0123456789.+-") || ! splPart.containsAnyOf ("0123456789"))
        return false;

    auto cursor = splPart.getCharPointer();
    const double spl = juce::CharacterFunctions::readDoubleValue (cursor);

    // Text left after the number, as the "-1" of "83-1", makes the id invalid.
    if (! cursor.isEmpty() || ! std::isfinite (spl))
        return false;

    const auto candidate = KeywiseKeyProfile { type, spl }.normalised();

    if (std::abs (candidate.referenceSpl - spl) > splTolerance)
        return false;

    // Stores the preset's own level, not the typed one, which may differ by up to the tolerance.
    profile = candidate;
    return true;
}

juce::String KeywiseKeyProfile::toDisplayText() const
{
    const auto canonical = normalised();
    juce::String text (loudnessContourDisplayName (keyContourToLoudnessContour (canonical.contourType)));

    if (isLevelDependent (canonical.contourType))
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << splText (canonical.referenceSpl) << " dB SPL";

    return text;
}

std::vector<KeywiseKeyProfile> makeKeyProfileList()
{
    return makeKeyProfileList (getSplPresets());
}

std::vector<KeywiseKeyProfile> makeKeyProfileList (const std::vector<KeywiseSplPreset>& presets)
{
    std::vector<KeywiseKeyProfile> profiles { { KeyContourType::none, defaultSpl }, { KeyContourType::ecma418, defaultSpl } };

    // Three presets give 2 + 2 x 3 = 8 profiles. The levels are stored as given, while toId
    // normalises against getSplPresets.
    for (const int type : { (int) KeyContourType::iso226_2003, (int) KeyContourType::iso226_2023 })
        for (const auto& preset : presets)
            profiles.push_back ({ type, preset.spl });

    return profiles;
}
