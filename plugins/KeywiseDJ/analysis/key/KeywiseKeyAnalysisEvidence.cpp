/*
 * Gathers how a track's energy spreads over twelve notes in each octave, separately for its two
 * halves and for optional segments, and later reduces it to twelve-note chroma under a loudness
 * profile. An analysis calls startAnalysis, then addBlock for its blocks, then finishAnalysis,
 * which turns the time-weighted sums into shares. The unweighted bins are what is stored as JSON
 * and read back, so another profile can be applied without the audio. Bin weights are cached per
 * thread and shared by the evidence objects used there.
 */
#include "KeywiseKeyAnalysisEvidence.h"

#include "KeywiseLoudnessContourNames.h"
#include "KeywiseQuadratureFilterBank.h"
#include "KeywiseWeightingContour.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The member names read back, made once: making an Identifier takes JUCE's global string pool
// lock, which threads decoding many documents side by side would otherwise queue on.
namespace jsonNames
{
const juce::Identifier algorithm ("algorithm");
const juce::Identifier algorithmVersion ("algorithmVersion");
const juce::Identifier analyzedSeconds ("analyzedSeconds");
const juce::Identifier binFrequencies ("binFrequencies");
const juce::Identifier featureExtractor ("featureExtractor");
const juce::Identifier firstHalf ("firstHalf");
const juce::Identifier format ("format");
const juce::Identifier octaveCount ("octaveCount");
const juce::Identifier octaveNoteValues ("octaveNoteValues");
const juce::Identifier scopeModel ("scopeModel");
const juce::Identifier secondHalf ("secondHalf");
const juce::Identifier temporalSegments ("temporalSegments");
const juce::Identifier version ("version");
} // namespace jsonNames

namespace
{
// fromJson refuses a document whose format differs from this text, and isValid does the same for
// the scope model below, so changing either shuts out documents already stored.
const char* const documentFormat = "velqo-keywise-key-analysis";
const char* const detectorAlgorithm = "re3-calibrated-quadrature";
const char* const halvesScopeModel = "re3-first-second-half";

// Sizes are compared in 64 bits: a document may claim any octave count.
bool hasBinCount (const std::vector<double>& values, int32_t octaveCount)
{
    return (juce::int64) values.size() == (juce::int64) octaveCount * 12;
}

bool isUsable (const KeywiseKeyAnalysisEvidence::TemporalSegment& segment, int32_t octaveCount)
{
    // Written as "greater than zero", the test refuses a NaN duration as well as an empty one.
    return segment.analyzedSeconds > 0.0 && hasBinCount (segment.octaveNoteValues, octaveCount);
}

double sumOf (const std::vector<double>& values)
{
    double sum = 0.0;

    for (auto value : values)
        sum += value;

    return sum;
}

void normaliseL1 (std::vector<double>& values)
{
    const auto sum = sumOf (values);

    // All-zero bins stay zero instead of becoming NaN.
    if (sum > 0.0)
        for (auto& value : values)
            value /= sum;
}

// The weight of a bin under an already normalised profile.
double getNormalisedProfileBinWeight (const KeywiseKeyProfile& profile, double frequencyHz)
{
    // Expects a profile that has already been through normalised(). The gain is turned into an
    // amplitude factor: -20 dB gives 0.1. The casts to float are part of the result, as the weight
    // is rounded to single precision before it is widened again.
    const auto contour = keyContourToLoudnessContour (profile.contourType);
    const auto gainDb = getContourGainDb (contour, (float) frequencyHz, (float) profile.referenceSpl);
    return (double) (float) std::pow (10.0, (double) (gainDb / 20.0f));
}

juce::var makeNumberArray (const std::vector<double>& values)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) values.size());

    for (auto value : values)
        array.add (value);

    return array;
}

juce::var makeSegmentObject (const KeywiseKeyAnalysisEvidence::TemporalSegment& segment)
{
    // The var made on return takes a counted reference to the object, so nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("analyzedSeconds", segment.analyzedSeconds);
    object->setProperty ("octaveNoteValues", makeNumberArray (segment.octaveNoteValues));
    return object;
}

bool readNumberArray (const juce::var& value, std::vector<double>& target, juce::String& error)
{
    // The target is filled only once the whole array has been read, so after a failure it is
    // empty, not half filled.
    target.clear();
    const auto* array = value.getArray();

    if (array == nullptr)
    {
        error = "Key analysis evidence must contain numeric arrays";
        return false;
    }

    std::vector<double> values;
    values.reserve ((size_t) array->size());

    for (const auto& element : *array)
    {
        // Booleans and texts convert to numbers in a var; they are not numbers here.
        if (! (element.isInt() || element.isInt64() || element.isDouble()))
        {
            error = "Key analysis evidence contains a non-numeric value";
            return false;
        }

        const auto number = (double) element;

        // Negative values are refused because the bins are later divided by their sum, which only
        // makes sense for shares of a whole.
        if (! std::isfinite (number) || number < 0.0)
        {
            error = "Key analysis evidence contains an invalid value";
            return false;
        }

        values.push_back (number);
    }

    target = std::move (values);
    return true;
}

bool readSegment (const juce::var& value, KeywiseKeyAnalysisEvidence::TemporalSegment& segment, juce::String& error)
{
    if (! value.isObject() || value.getDynamicObject() == nullptr)
    {
        error = "Key analysis evidence contains an invalid transition scope";
        return false;
    }

    // A missing duration converts to 0 and passes the check below; isValid, which needs more than
    // 0, refuses it at the end of fromJson.
    segment.analyzedSeconds = (double) value[jsonNames::analyzedSeconds];

    if (! std::isfinite (segment.analyzedSeconds) || segment.analyzedSeconds < 0.0)
    {
        error = "Key analysis evidence contains an invalid analyzed duration";
        return false;
    }

    return readNumberArray (value[jsonNames::octaveNoteValues], segment.octaveNoteValues, error);
}
}

// Ties the parts together: with 8 octaves there must be 96 bin frequencies and 96 values in each
// half. Temporal segments may be absent, but one unusable segment makes the whole evidence
// invalid.
bool KeywiseKeyAnalysisEvidence::isValid() const
{
    if (algorithm.isEmpty() || featureExtractor.isEmpty() || algorithmVersion != 1 || version != 1
        || scopeModel != halvesScopeModel || octaveCount <= 0 || ! hasBinCount (binFrequencies, octaveCount)
        || ! isUsable (firstHalf, octaveCount) || ! isUsable (secondHalf, octaveCount))
        return false;

    for (const auto& segment : temporalSegments)
        if (! isUsable (segment, octaveCount))
            return false;

    return true;
}

juce::var KeywiseKeyAnalysisEvidence::toJson() const
{
    auto* object = new juce::DynamicObject();
    // The var holds the object from the start and is what gets returned; properties set through
    // the raw pointer below appear in it.
    juce::var document (object);
    object->setProperty ("format", documentFormat);
    object->setProperty ("version", (int) version);
    object->setProperty ("algorithm", algorithm);
    object->setProperty ("algorithmVersion", (int) algorithmVersion);
    object->setProperty ("featureExtractor", featureExtractor);
    object->setProperty ("scopeModel", scopeModel);
    object->setProperty ("octaveCount", (int) octaveCount);
    object->setProperty ("binFrequencies", makeNumberArray (binFrequencies));
    object->setProperty ("firstHalf", makeSegmentObject (firstHalf));
    object->setProperty ("secondHalf", makeSegmentObject (secondHalf));

    // The member is left out when there are no segments, which fromJson accepts.
    if (! temporalSegments.empty())
    {
        juce::Array<juce::var> segments;

        for (const auto& segment : temporalSegments)
            segments.add (makeSegmentObject (segment));

        object->setProperty ("temporalSegments", segments);
    }

    return document;
}

// Clears the object before reading, so earlier contents are lost even on failure. After false it
// may be partly filled, and only the error text is meant for use.
bool KeywiseKeyAnalysisEvidence::fromJson (const juce::var& json, juce::String& error)
{
    *this = {};

    if (json.getDynamicObject() == nullptr || json[jsonNames::format].toString() != documentFormat)
    {
        error = "Key analysis evidence has an unsupported format";
        return false;
    }

    // Checked before the other members so that a document of another version is reported as such
    // and not as damaged.
    version = (int) json[jsonNames::version];

    if (version != 1)
    {
        error = "Key analysis evidence version " + juce::String (version) + " is not supported";
        return false;
    }

    algorithm = json[jsonNames::algorithm].toString();
    algorithmVersion = (int) json[jsonNames::algorithmVersion];
    featureExtractor = json[jsonNames::featureExtractor].toString();
    scopeModel = json[jsonNames::scopeModel].toString();
    octaveCount = (int) json[jsonNames::octaveCount];

    // Evaluation stops at the first part that fails, so error describes that part.
    if (! readNumberArray (json[jsonNames::binFrequencies], binFrequencies, error)
        || ! readSegment (json[jsonNames::firstHalf], firstHalf, error)
        || ! readSegment (json[jsonNames::secondHalf], secondHalf, error))
        return false;

    if (json.hasProperty (jsonNames::temporalSegments))
    {
        const auto* segments = json[jsonNames::temporalSegments].getArray();

        if (segments == nullptr)
        {
            error = "Key analysis evidence contains invalid temporal segments";
            return false;
        }

        for (const auto& element : *segments)
        {
            TemporalSegment segment;

            if (! readSegment (element, segment, error))
                return false;

            temporalSegments.push_back (std::move (segment));
        }
    }

    // Array sizes can be held against octaveCount only now that everything has been read.
    if (! isValid())
    {
        error = "Key analysis evidence is incomplete";
        return false;
    }

    return true;
}

// Returns twelve shares that sum to 1, or all zeros when the evidence or the segment is unusable
// or the weighted bins are silent.
KeywiseKeyAnalysisEvidence::Chroma KeywiseKeyAnalysisEvidence::getContourChroma (const TemporalSegment& segment,
                                                                                 const KeywiseKeyProfile& profile) const
{
    Chroma chroma {};

    if (version != 1 || octaveCount <= 0 || ! hasBinCount (binFrequencies, octaveCount) || ! isUsable (segment, octaveCount))
        return chroma;

    const auto normalisedProfile = profile.normalised();

    // A bin's weight depends only on the profile and its frequency, and a Library's tracks share
    // both: each thread keeps the last set it worked out.
    struct BinWeights
    {
        int contourType = -1;
        double referenceSpl = 0.0;
        std::vector<double> frequencies, weights;
    };

    // One set per thread needs no lock, although this method is const and may run on many threads.
    // It outlives the evidence object, so the frequencies are kept as a copy.
    thread_local BinWeights last;

    // The same bytes are the same frequencies; only on a difference does each value compare.
    const auto sameFrequencies = [&] {
        // The sizes are compared first because memcmp reads as many bytes as binFrequencies holds.
        return last.frequencies.size() == binFrequencies.size()
               && (std::memcmp (last.frequencies.data(), binFrequencies.data(), binFrequencies.size() * sizeof (double)) == 0
                   || last.frequencies == binFrequencies);
    };

    // These fields and the frequencies are all that a bin's weight is worked out from. If the
    // weight comes to depend on anything else, that must be compared here too, or stale weights
    // will be used.
    if (last.weights.empty() || last.contourType != normalisedProfile.contourType
        || ! (last.referenceSpl == normalisedProfile.referenceSpl) || ! sameFrequencies())
    {
        last.contourType = normalisedProfile.contourType;
        last.referenceSpl = normalisedProfile.referenceSpl;
        last.frequencies = binFrequencies;
        last.weights.clear();

        for (auto frequency : binFrequencies)
            last.weights.push_back (getNormalisedProfileBinWeight (normalisedProfile, frequency));
    }

    // Octave by octave: each pitch class sums its bins in bin order, with no remainder per bin.
    const auto* weights = last.weights.data();
    const auto* values = segment.octaveNoteValues.data();

    // The checks at the top ensure that both arrays hold whole octaves of 12, so start + note
    // stays in range. Index 15 is note 3 of the second octave.
    for (size_t start = 0; start < binFrequencies.size(); start += 12)
        for (size_t note = 0; note < 12; ++note)
            chroma[note] += weights[start + note] * values[start + note];

    double sum = 0.0;

    for (auto value : chroma)
        sum += value;

    if (sum > 0.0)
        for (auto& value : chroma)
            value /= sum;

    return chroma;
}

KeywiseKeyAnalysisEvidence::Chroma KeywiseKeyAnalysisEvidence::getFirstHalfChroma (const KeywiseKeyProfile& profile) const
{
    return getContourChroma (firstHalf, profile);
}

KeywiseKeyAnalysisEvidence::Chroma KeywiseKeyAnalysisEvidence::getWholeChroma (const KeywiseKeyProfile& profile) const
{
    // Makes sure that both halves have the same number of bins and that the total time divided by
    // below is above zero.
    if (! isUsable (firstHalf, octaveCount) || ! isUsable (secondHalf, octaveCount))
        return {};

    const auto firstSeconds = firstHalf.analyzedSeconds;
    const auto secondSeconds = secondHalf.analyzedSeconds;
    TemporalSegment whole;
    whole.analyzedSeconds = firstSeconds + secondSeconds;
    whole.octaveNoteValues.resize (firstHalf.octaveNoteValues.size());

    for (size_t i = 0; i < whole.octaveNoteValues.size(); ++i)
        whole.octaveNoteValues[i] = (secondHalf.octaveNoteValues[i] * secondSeconds + firstHalf.octaveNoteValues[i] * firstSeconds)
                                    / (firstSeconds + secondSeconds);

    return getContourChroma (whole, profile);
}

// Drops any earlier result and sizes both halves to the bank's bins. Without that, addBlock would
// ignore the blocks, as it takes only bins that match the target's size. An extractor number
// without an id leaves featureExtractor empty, which isValid refuses.
void KeywiseKeyAnalysisEvidence::startAnalysis (const KeywiseQuadratureFilterBank& bank, const KeywiseKeyOptions& options)
{
    *this = {};
    algorithm = detectorAlgorithm;
    algorithmVersion = 1;
    version = 1;
    featureExtractor = getKeyFeatureExtractorId (options.keyFeatureExtractor);
    scopeModel = halvesScopeModel;
    octaveCount = bank.getOctaveCount();
    binFrequencies = bank.getBinFrequencies();
    firstHalf.octaveNoteValues.assign ((size_t) octaveCount * 12, 0.0);
    secondHalf.octaveNoteValues.assign ((size_t) octaveCount * 12, 0.0);
}

void KeywiseKeyAnalysisEvidence::addBlock (TemporalSegment& target, const std::vector<double>& bins, double seconds)
{
    if (! (seconds > 0.0) || bins.size() != target.octaveNoteValues.size())
        return;

    // Dividing by the block's own sum makes a quiet block count as much as a loud one of the same
    // length. Bins 1 and 3 over 2 s add 0.5 and 1.5.
    const auto sum = sumOf (bins);

    // A silent block adds neither bins nor time, so analyzedSeconds covers only blocks with
    // energy.
    if (! (sum > 0.0))
        return;

    for (size_t i = 0; i < bins.size(); ++i)
        target.octaveNoteValues[i] += seconds * bins[i] / sum;

    target.analyzedSeconds += seconds;
}

// Ends the gathering: the bins now sum to 1 instead of to seconds, so a block added afterwards
// would be weighed on a different scale.
void KeywiseKeyAnalysisEvidence::finishAnalysis()
{
    normaliseL1 (firstHalf.octaveNoteValues);
    normaliseL1 (secondHalf.octaveNoteValues);

    for (auto& segment : temporalSegments)
        normaliseL1 (segment.octaveNoteValues);

    // Segments that received no time are dropped, as a single one would make isValid fail. The
    // halves are kept regardless, so a silent half still leaves the evidence invalid.
    temporalSegments.erase (std::remove_if (temporalSegments.begin(), temporalSegments.end(),
                                            [this] (const TemporalSegment& segment) { return segment.analyzedSeconds <= 0.0 || ! hasBinCount (segment.octaveNoteValues, octaveCount); }),
                            temporalSegments.end());
}

double getContourBinWeight (const KeywiseKeyProfile& profile, double frequencyHz)
{
    // The shared helper does not normalise the profile itself, so it is done here for outside
    // callers.
    return getNormalisedProfileBinWeight (profile.normalised(), frequencyHz);
}

// Accepts case, outer blanks and underscores loosely, so "Legacy_RE3" reads as 0. On an unknown
// text value is left untouched.
bool parseKeyFeatureExtractorId (const juce::String& text, int& value)
{
    const auto id = text.trim().toLowerCase().replaceCharacter ('_', '-');

    if (id == "legacy-re3")
        value = 0;
    else if (id == "calibrated-quadrature")
        value = 1;
    else
        return false;

    return true;
}

// Writes the ids that parseKeyFeatureExtractorId reads, so a new extractor needs an entry in both.
juce::String getKeyFeatureExtractorId (int value)
{
    if (value == 0)
        return "legacy-re3";

    if (value == 1)
        return "calibrated-quadrature";

    return {};
}
