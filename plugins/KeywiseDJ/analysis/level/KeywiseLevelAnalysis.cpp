/*
 * Turns a level analysis record into a JSON document and back, and decides whether a record can be
 * used. Reading checks the document's name and version, then that the required members are there,
 * then reads typed values into a local record that has to pass isValid before the caller's record
 * is touched. Writing does no such check, so a record can be written that reading would refuse.
 * Both directions share one table that ties contour names to their integer values by position.
 */
#include "KeywiseLevelAnalysis.h"

#include <cmath>

// The member names read back, made once: making an Identifier takes JUCE's global string pool
// lock, which threads decoding many documents side by side would otherwise queue on.
namespace jsonNames
{
const juce::Identifier absoluteGateDb ("absoluteGateDb");
const juce::Identifier algorithm ("algorithm");
const juce::Identifier contour ("contour");
const juce::Identifier distributionLevelDb ("distributionLevelDb");
const juce::Identifier hopSeconds ("hopSeconds");
const juce::Identifier integratedLufs ("integratedLufs");
const juce::Identifier lowerPercentile ("lowerPercentile");
const juce::Identifier lowerPercentileLevelDb ("lowerPercentileLevelDb");
const juce::Identifier momentaryMeasurementCount ("momentaryMeasurementCount");
const juce::Identifier upperPercentile ("upperPercentile");
const juce::Identifier upperPercentileLevelDb ("upperPercentileLevelDb");
const juce::Identifier version ("version");
const juce::Identifier windowSeconds ("windowSeconds");
} // namespace jsonNames

namespace
{
const char* const documentAlgorithm = "velqo-weighted-level-analysis";
constexpr int documentVersion = 1;

// The index is the contour's integer value, so "itu-468" at index 2 stands for 2. Documents store
// the name, so a reorder would give saved names other values. isValid has its own upper bound,
// cWeighting, which has to move along with the end of this table.
const char* const contourNames[] { "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" };
constexpr int contourCount = (int) (sizeof (contourNames) / sizeof (contourNames[0]));

// integratedLufs is not listed because toJson leaves it out when it is not finite. The algorithm
// and version members are missing too, as fromJson tests them before it walks this list.
const juce::Identifier* const requiredKeys[] { &jsonNames::contour, &jsonNames::windowSeconds, &jsonNames::hopSeconds,
                                               &jsonNames::lowerPercentile, &jsonNames::upperPercentile, &jsonNames::absoluteGateDb,
                                               &jsonNames::distributionLevelDb, &jsonNames::lowerPercentileLevelDb,
                                               &jsonNames::upperPercentileLevelDb, &jsonNames::momentaryMeasurementCount };

// Booleans and text are turned away here because a juce::var would convert them without complaint:
// true would become 1 and the text "0.4" would become 0.4.
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// Anything but a number (null included) reads as NaN, so that it can never pass as a level.
double readDouble (const juce::var& value)
{
    return isNumber (value) ? (double) value : std::numeric_limits<double>::quiet_NaN();
}

// Non-numbers and values outside the 32-bit range read as 0.
int32_t readInt32 (const juce::var& value)
{
    if (! isNumber (value))
        return 0;

    const auto number = (double) value;

    // Written as a negated range test so that NaN, for which both comparisons are false, also ends
    // up as 0.
    if (! (number >= (double) std::numeric_limits<int32_t>::min() && number <= (double) std::numeric_limits<int32_t>::max()))
        return 0;

    // A double loses its fraction towards zero, so 12.9 reads as 12; the range test above keeps
    // that cast defined. Integers go through int64 and are not rounded.
    return value.isDouble() ? (int32_t) number : (int32_t) (juce::int64) value;
}
}

KeywiseLevelAnalysis::Settings KeywiseLevelAnalysis::getDetectionSettings() noexcept
{
    // A default Settings has zero window and hop lengths, which isValid and the analyzer's prepare
    // both refuse, so these fields have to be filled in here.
    Settings settings;
    settings.contour = KeywiseLevelContour::ecma418;
    settings.windowSeconds = 0.4;
    settings.hopSeconds = 0.1;
    settings.lowerPercentile = 0.1;
    settings.upperPercentile = 0.95;
    settings.absoluteGateDb = -70.0;
    return settings;
}

// Compares exactly, with no tolerance: a hop of 0.1 differs from one of 0.1000001, and a NaN in a
// double field makes settings unequal even to themselves.
bool KeywiseLevelAnalysis::Settings::operator== (const Settings& other) const noexcept
{
    return contour == other.contour && windowSeconds == other.windowSeconds && hopSeconds == other.hopSeconds
           && lowerPercentile == other.lowerPercentile && upperPercentile == other.upperPercentile
           && absoluteGateDb == other.absoluteGateDb;
}

// Copies the same six fields as setSettings. The record's operator== compares settings through
// this copy, so a field added to Settings but not here would be left at its default and go
// unnoticed in comparisons.
KeywiseLevelAnalysis::Settings KeywiseLevelAnalysis::getSettings() const noexcept
{
    Settings settings;
    settings.contour = contour;
    settings.windowSeconds = windowSeconds;
    settings.hopSeconds = hopSeconds;
    settings.lowerPercentile = lowerPercentile;
    settings.upperPercentile = upperPercentile;
    settings.absoluteGateDb = absoluteGateDb;
    return settings;
}

// Replaces the settings alone; measured levels, loudness and count stay as they were, even if they
// came from other settings.
void KeywiseLevelAnalysis::setSettings (const Settings& settings) noexcept
{
    contour = settings.contour;
    windowSeconds = settings.windowSeconds;
    hopSeconds = settings.hopSeconds;
    lowerPercentile = settings.lowerPercentile;
    upperPercentile = settings.upperPercentile;
    absoluteGateDb = settings.absoluteGateDb;
}

bool KeywiseLevelAnalysis::isValid() const noexcept
{
    // The unsigned cast covers both ends in one test: a contour of -1 becomes 4294967295 and
    // fails. The comparisons are all phrased so that NaN makes them false, which is how a member
    // that readDouble could not read is caught. Levels of -20, -14 and -8 pass as lower, middle
    // and upper; equal levels pass too.
    return (uint32_t) contour <= (uint32_t) KeywiseLevelContour::cWeighting
           && windowSeconds > 0.0 && hopSeconds > 0.0
           && lowerPercentile >= 0.0 && upperPercentile >= lowerPercentile && upperPercentile <= 1.0
           && std::isfinite (absoluteGateDb) && std::isfinite (distributionLevelDb)
           && std::isfinite (lowerPercentileLevelDb) && std::isfinite (upperPercentileLevelDb)
           && lowerPercentileLevelDb <= distributionLevelDb && distributionLevelDb <= upperPercentileLevelDb
           && momentaryMeasurementCount > 0;
}

juce::var KeywiseLevelAnalysis::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the object, so it must not be deleted by hand, and the raw
    // pointer stays usable as long as document lives.
    juce::var document (object);
    object->setProperty ("algorithm", documentAlgorithm);
    object->setProperty ("version", documentVersion);
    object->setProperty ("contour", getContourName (contour));
    object->setProperty ("windowSeconds", windowSeconds);
    object->setProperty ("hopSeconds", hopSeconds);
    object->setProperty ("lowerPercentile", lowerPercentile);
    object->setProperty ("upperPercentile", upperPercentile);
    object->setProperty ("absoluteGateDb", absoluteGateDb);
    object->setProperty ("distributionLevelDb", distributionLevelDb);
    object->setProperty ("lowerPercentileLevelDb", lowerPercentileLevelDb);
    object->setProperty ("upperPercentileLevelDb", upperPercentileLevelDb);

    // JSON has no notation for infinity. Leaving the member out stands for "no integrated
    // loudness", and fromJson turns its absence back into minus infinity.
    if (std::isfinite (integratedLufs))
        object->setProperty ("integratedLufs", integratedLufs);

    object->setProperty ("momentaryMeasurementCount", (int) momentaryMeasurementCount);
    return document;
}

bool KeywiseLevelAnalysis::fromJson (const juce::var& json, KeywiseLevelAnalysis& out, juce::String& error)
{
    // Null for anything that is not a JSON object; the test below looks at this first, and the
    // later direct uses of object rely on it.
    const auto* object = json.getDynamicObject();

    if (object == nullptr || ! json.hasProperty (jsonNames::algorithm) || ! json.hasProperty (jsonNames::version)
        || ! json[jsonNames::algorithm].isString() || json[jsonNames::algorithm].toString() != documentAlgorithm
        || ! isNumber (json[jsonNames::version]) || readInt32 (json[jsonNames::version]) != documentVersion)
    {
        error = "Unsupported loudness distribution analysis";
        return false;
    }

    for (const auto* key : requiredKeys)
        if (! object->hasProperty (*key))
        {
            error = "Incomplete loudness distribution analysis";
            return false;
        }

    // Filled in place of out, so that each failure return from here on leaves the caller's record
    // as it was.
    KeywiseLevelAnalysis record;

    // Just the name is accepted; a contour given as its integer value is refused.
    if (! json[jsonNames::contour].isString() || ! parseContourName (json[jsonNames::contour].toString(), record.contour))
    {
        error = "Unsupported loudness contour";
        return false;
    }

    record.windowSeconds = readDouble (json[jsonNames::windowSeconds]);
    record.hopSeconds = readDouble (json[jsonNames::hopSeconds]);
    record.lowerPercentile = readDouble (json[jsonNames::lowerPercentile]);
    record.upperPercentile = readDouble (json[jsonNames::upperPercentile]);
    record.absoluteGateDb = readDouble (json[jsonNames::absoluteGateDb]);
    record.distributionLevelDb = readDouble (json[jsonNames::distributionLevelDb]);
    record.lowerPercentileLevelDb = readDouble (json[jsonNames::lowerPercentileLevelDb]);
    record.upperPercentileLevelDb = readDouble (json[jsonNames::upperPercentileLevelDb]);
    // A count that is not a number or does not fit reads as 0, which isValid then refuses.
    record.momentaryMeasurementCount = readInt32 (json[jsonNames::momentaryMeasurementCount]);

    // Absent and unreadable are kept apart: absent gives minus infinity and is accepted, while a
    // member that is present but null reads as NaN and fails the finite test below.
    const bool hasIntegrated = object->hasProperty (jsonNames::integratedLufs);
    record.integratedLufs = hasIntegrated ? readDouble (json[jsonNames::integratedLufs]) : -std::numeric_limits<double>::infinity();

    if (! record.isValid() || (hasIntegrated && ! std::isfinite (record.integratedLufs)))
    {
        error = "Invalid loudness distribution analysis";
        return false;
    }

    out = record;
    error.clear();
    return true;
}

bool KeywiseLevelAnalysis::operator== (const KeywiseLevelAnalysis& other) const noexcept
{
    // Two records without integrated loudness can still be equal, since minus infinity equals
    // itself.
    return getSettings() == other.getSettings()
           && distributionLevelDb == other.distributionLevelDb
           && lowerPercentileLevelDb == other.lowerPercentileLevelDb
           && upperPercentileLevelDb == other.upperPercentileLevelDb
           && integratedLufs == other.integratedLufs
           && momentaryMeasurementCount == other.momentaryMeasurementCount;
}

juce::String KeywiseLevelAnalysis::getContourName (int value)
{
    // A value outside the table gives an empty name, which parseContourName does not match, so
    // such a record cannot be read back.
    return value >= 0 && value < contourCount ? juce::String (contourNames[value]) : juce::String();
}

bool KeywiseLevelAnalysis::parseContourName (const juce::String& name, int32_t& value)
{
    for (int i = 0; i < contourCount; ++i)
        if (name == contourNames[i])
        {
            value = i;
            return true;
        }

    return false;
}
