/*
 * Checks the evidence that a key analysis leaves behind, from collecting it to writing it as JSON
 * and reading it back. The detector's side runs in a fixed order: startAnalysis sets up the
 * description and empty sums, addBlock adds normalised blocks, and finishAnalysis turns the sums
 * into shares. The reader is fed documents with one change each and must name the right problem or
 * accept them. The chroma tests then fold the stored bins into 12 pitch classes under a loudness
 * contour. Two helpers supply the data: a tiny hand-made evidence with round numbers and a
 * full-size one filled from seeded random blocks.
 */
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseQuadratureFilterBank.h"

#include <PluginJson.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
using Evidence = KeywiseKeyAnalysisEvidence;

// Stores the values as given, without normalising them, so a test can pass finished shares as well
// as raw sums or a wrong number of bins.
Evidence::TemporalSegment makeSegment (std::vector<double> values, double seconds)
{
    Evidence::TemporalSegment segment;
    segment.octaveNoteValues = std::move (values);
    segment.analyzedSeconds = seconds;
    return segment;
}

// One octave: a 50 Hz bin and eleven 1 kHz bins, half of the energy in each of the first two.
Evidence makeTwoBinEvidence()
{
    // The smallest evidence that counts as valid: one octave needs 12 frequencies and 12 values in
    // each segment, and both halves need a duration. Tests break one of these at a time.
    Evidence evidence;
    evidence.algorithm = "unit-test";
    evidence.version = 1;
    evidence.algorithmVersion = 1;
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.octaveCount = 1;
    evidence.binFrequencies.assign (12, 1000.0);
    evidence.binFrequencies[0] = 50.0;
    std::vector<double> values (12, 0.0);
    values[0] = values[1] = 0.5;
    evidence.firstHalf = makeSegment (values, 30.0);
    evidence.secondHalf = evidence.firstHalf;
    // Copies of the halves, so changing a segment later leaves the halves as they are.
    evidence.temporalSegments = { evidence.firstHalf, evidence.secondHalf };
    return evidence;
}

// A finished evidence of the detector's shape, with two temporal segments.
Evidence makeFinishedEvidence()
{
    KeywiseKeyOptions options;
    const KeywiseQuadratureFilterBank bank (44100.0, options);
    Evidence evidence;
    // Has to come before the segments are added, because startAnalysis clears them. It also gives
    // the halves their 96 bins, 8 octaves of 12.
    evidence.startAnalysis (bank, options);
    evidence.temporalSegments.resize (2, makeSegment (std::vector<double> (96, 0.0), 0.0));

    // The fixed seed repeats the same amplitudes on each run, so a failure can be reproduced.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> amplitude (0.0, 3000.0);

    for (int block = 0; block < 40; ++block)
    {
        std::vector<double> bins (96);

        for (auto& bin : bins)
            bin = amplitude (random);

        // The halves change over at block 20 but the segments at block 25. Their contents
        // therefore differ, and a reader that mixed them up would be noticed. A block lasts about
        // 0.186 s, which gives each half about 3.7 s.
        Evidence::addBlock (block < 20 ? evidence.firstHalf : evidence.secondHalf, bins, 8192.0 / 44100.0);
        Evidence::addBlock (evidence.temporalSegments[block < 25 ? 0 : 1], bins, 8192.0 / 44100.0);
    }

    // Until this call the values are sums weighted by time; afterwards each segment holds shares
    // that add up to 1.
    evidence.finishAnalysis();
    return evidence;
}

juce::var parseJson (const juce::String& text)
{
    juce::var parsed;
    // An EXPECT, since ASSERT can't be used in a function that returns a value. After a failure
    // the caller goes on with whatever the parser left.
    EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << text;
    return parsed;
}

// A deep copy of the two-bin document with one change made to it.
juce::var changedDocument (const std::function<void (juce::DynamicObject&)>& change)
{
    // Going through text gives each case a document of its own, so a change can't leak into the
    // next case, and the reader sees what a parser would deliver.
    auto document = parseJson (PluginJson::toString (makeTwoBinEvidence().toJson(), true));
    change (*document.getDynamicObject());
    return document;
}

juce::DynamicObject& member (juce::DynamicObject& object, const char* name)
{
    // The member must exist and be an object, as the pointer is not checked. The reference stays
    // good while the document holds that member.
    return *object.getProperty (name).getDynamicObject();
}

// Takes any mix of integers, doubles, booleans and texts, which the cases need for arrays with one
// bad element.
juce::Array<juce::var> numbers (std::initializer_list<juce::var> values)
{
    return juce::Array<juce::var> (values);
}

void expectSameValues (const std::vector<double>& read, const std::vector<double>& written)
{
    // Ends this helper before the loop could read past the shorter vector; the calling test
    // carries on.
    ASSERT_EQ (read.size(), written.size());

    // The tolerance is absolute up to 1 and relative above it: 1e-15 for a share, but 1e-12 for a
    // frequency of 1000 Hz. Writing as text may cost the last digit.
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_NEAR (read[i], written[i], 1e-15 * std::max (1.0, std::abs (written[i]))) << i;
}
} // namespace

TEST (KeywiseKeyAnalysisEvidence, DocumentMembersOrderAndNumbers)
{
    // Compares the complete text, so it fixes the order of the members and the number style too:
    // counts and versions are integers, while measured values keep their decimal point even when
    // whole.
    EXPECT_EQ (PluginJson::toString (makeTwoBinEvidence().toJson(), true),
               "{\"format\": \"velqo-keywise-key-analysis\", \"version\": 1, \"algorithm\": \"unit-test\", \"algorithmVersion\": 1, "
               "\"featureExtractor\": \"calibrated-quadrature\", \"scopeModel\": \"re3-first-second-half\", \"octaveCount\": 1, "
               "\"binFrequencies\": [50.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0], "
               "\"firstHalf\": {\"analyzedSeconds\": 30.0, \"octaveNoteValues\": [0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}, "
               "\"secondHalf\": {\"analyzedSeconds\": 30.0, \"octaveNoteValues\": [0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}, "
               "\"temporalSegments\": [{\"analyzedSeconds\": 30.0, \"octaveNoteValues\": [0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}, "
               "{\"analyzedSeconds\": 30.0, \"octaveNoteValues\": [0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}]}");

    // Without segments the member is left out rather than written as an empty array. The reader
    // accepts both.
    auto withoutSegments = makeTwoBinEvidence();
    withoutSegments.temporalSegments.clear();
    EXPECT_FALSE (withoutSegments.toJson().hasProperty ("temporalSegments"));
}

TEST (KeywiseKeyAnalysisEvidence, WrittenDocumentReadsBackEqual)
{
    const auto written = makeFinishedEvidence();
    ASSERT_TRUE (written.isValid());

    // Read straight from the object, without text in between, so the values must be exactly equal.
    // The loop below goes through text and needs the tolerance.
    Evidence direct;
    juce::String error;
    ASSERT_TRUE (direct.fromJson (written.toJson(), error)) << error;
    EXPECT_EQ (direct.firstHalf.octaveNoteValues, written.firstHalf.octaveNoteValues);

    // Both layouts of the writer, on one line and spread over several, must read back the same.
    for (auto allOnOneLine : { true, false })
    {
        Evidence read;
        ASSERT_TRUE (read.fromJson (parseJson (PluginJson::toString (written.toJson(), allOnOneLine)), error)) << error;
        EXPECT_TRUE (read.isValid());
        EXPECT_EQ (read.algorithm, "re3-calibrated-quadrature");
        EXPECT_EQ (read.featureExtractor, "calibrated-quadrature");
        EXPECT_EQ (read.scopeModel, written.scopeModel);
        EXPECT_EQ (read.version, 1);
        EXPECT_EQ (read.algorithmVersion, 1);
        EXPECT_EQ (read.octaveCount, 8);
        expectSameValues (read.binFrequencies, written.binFrequencies);
        expectSameValues (read.firstHalf.octaveNoteValues, written.firstHalf.octaveNoteValues);
        expectSameValues (read.secondHalf.octaveNoteValues, written.secondHalf.octaveNoteValues);
        EXPECT_NEAR (read.firstHalf.analyzedSeconds, written.firstHalf.analyzedSeconds, 1e-12);
        // Must stop the test here if it fails, because the loop indexes both segments.
        ASSERT_EQ (read.temporalSegments.size(), 2u);

        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR (read.temporalSegments[i].analyzedSeconds, written.temporalSegments[i].analyzedSeconds, 1e-12);
            expectSameValues (read.temporalSegments[i].octaveNoteValues, written.temporalSegments[i].octaveNoteValues);
        }
    }

    // Values such as 0.5 and 0.0 survive as text without rounding, so here an exact comparison is
    // right even after parsing.
    const auto twoBins = makeTwoBinEvidence();
    Evidence read;
    ASSERT_TRUE (read.fromJson (parseJson (PluginJson::toString (twoBins.toJson(), true)), error)) << error;
    EXPECT_EQ (read.algorithm, "unit-test");
    EXPECT_EQ (read.firstHalf.octaveNoteValues, twoBins.firstHalf.octaveNoteValues);
    EXPECT_EQ (read.temporalSegments.size(), 2u);
}

TEST (KeywiseKeyAnalysisEvidence, ReaderNamesTheFirstProblem)
{
    using Change = std::function<void (juce::DynamicObject&)>;
    // One broken document: a label for the failure message, the change that breaks it and the
    // exact error expected.
    struct Case
    {
        const char* what;
        Change change;
        const char* error;
    };

    const char* const unsupportedFormat = "Key analysis evidence has an unsupported format";
    const char* const numericArrays = "Key analysis evidence must contain numeric arrays";
    const char* const nonNumeric = "Key analysis evidence contains a non-numeric value";
    const char* const invalidValue = "Key analysis evidence contains an invalid value";
    const char* const invalidScope = "Key analysis evidence contains an invalid transition scope";
    const char* const invalidDuration = "Key analysis evidence contains an invalid analyzed duration";
    const char* const invalidSegments = "Key analysis evidence contains invalid temporal segments";
    const char* const incomplete = "Key analysis evidence is incomplete";

    // The errors fall into stages. A wrong type or a negative number is reported where it is read;
    // a document that reads well but doesn't fit together is "incomplete". So { 50.0, -1 } gives
    // the invalid value although two frequencies are also too few, and two octaves claimed fail
    // because they would need 24 bins instead of 12. A missing version reads as 0.
    const Case cases[] {
        { "other format", [] (auto& d) { d.setProperty ("format", "velqo-weighted-level-analysis"); }, unsupportedFormat },
        { "format in capitals", [] (auto& d) { d.setProperty ("format", "VELQO-KEYWISE-KEY-ANALYSIS"); }, unsupportedFormat },
        { "no format", [] (auto& d) { d.removeProperty ("format"); }, unsupportedFormat },
        { "version 2 before anything else", [] (auto& d) { d.setProperty ("version", 2); d.setProperty ("binFrequencies", "x"); },
          "Key analysis evidence version 2 is not supported" },
        { "no version", [] (auto& d) { d.removeProperty ("version"); }, "Key analysis evidence version 0 is not supported" },
        { "frequencies not an array", [] (auto& d) { d.setProperty ("binFrequencies", "50 1000"); }, numericArrays },
        { "no frequencies", [] (auto& d) { d.removeProperty ("binFrequencies"); }, numericArrays },
        { "negative frequency", [] (auto& d) { d.setProperty ("binFrequencies", numbers ({ 50.0, -1 })); }, invalidValue },
        { "boolean frequency", [] (auto& d) { d.setProperty ("binFrequencies", numbers ({ 50.0, true })); }, nonNumeric },
        { "text frequency", [] (auto& d) { d.setProperty ("binFrequencies", numbers ({ "50" })); }, nonNumeric },
        { "first half not an object", [] (auto& d) { d.setProperty ("firstHalf", 5); }, invalidScope },
        { "first half an array", [] (auto& d) { d.setProperty ("firstHalf", numbers ({ 0.5 })); }, invalidScope },
        { "no second half", [] (auto& d) { d.removeProperty ("secondHalf"); }, invalidScope },
        { "negative duration", [] (auto& d) { member (d, "firstHalf").setProperty ("analyzedSeconds", -1.0); }, invalidDuration },
        { "values not an array", [] (auto& d) { member (d, "secondHalf").setProperty ("octaveNoteValues", 0.5); }, numericArrays },
        { "segments an object", [] (auto& d) { d.setProperty ("temporalSegments", new juce::DynamicObject()); }, invalidSegments },
        { "segments a text", [] (auto& d) { d.setProperty ("temporalSegments", "none"); }, invalidSegments },
        { "segment a number", [] (auto& d) { d.setProperty ("temporalSegments", numbers ({ 5 })); }, invalidScope },
        { "too few frequencies", [] (auto& d) { d.setProperty ("binFrequencies", numbers ({ 50.0, 1000.0 })); }, incomplete },
        { "two octaves claimed", [] (auto& d) { d.setProperty ("octaveCount", 2); }, incomplete },
        { "second half without duration", [] (auto& d) { member (d, "secondHalf").setProperty ("analyzedSeconds", 0.0); }, incomplete },
        { "algorithm version 2", [] (auto& d) { d.setProperty ("algorithmVersion", 2); }, incomplete },
        { "other scope model", [] (auto& d) { d.setProperty ("scopeModel", "re3-whole-track"); }, incomplete },
        { "no algorithm", [] (auto& d) { d.removeProperty ("algorithm"); }, incomplete },
    };

    for (const auto& c : cases)
    {
        // A new evidence and error text for each case, so nothing from the case before can satisfy
        // the checks.
        Evidence evidence;
        juce::String error;
        EXPECT_FALSE (evidence.fromJson (changedDocument (c.change), error)) << c.what;
        EXPECT_EQ (error, c.error) << c.what;
    }

    // An array, a bare text and an empty value have no members at all, so they must end in the
    // format error and not in a crash.
    for (const auto& topLevel : { juce::var (juce::Array<juce::var>()), juce::var ("velqo-keywise-key-analysis"), juce::var() })
    {
        Evidence evidence;
        juce::String error;
        EXPECT_FALSE (evidence.fromJson (topLevel, error));
        EXPECT_EQ (error, unsupportedFormat);
    }
}

TEST (KeywiseKeyAnalysisEvidence, AcceptedVariants)
{
    using Change = std::function<void (juce::DynamicObject&)>;
    // What the reader lets pass. It is lenient about the version, which may be a text, but not
    // about frequencies, where "50" is refused above. Integers of both widths count as numbers.
    const std::pair<const char*, Change> cases[] {
        { "no segments", [] (auto& d) { d.removeProperty ("temporalSegments"); } },
        { "empty segments", [] (auto& d) { d.setProperty ("temporalSegments", juce::Array<juce::var>()); } },
        { "version as text", [] (auto& d) { d.setProperty ("version", "1"); } },
        { "integer frequencies", [] (auto& d) { d.setProperty ("binFrequencies", numbers ({ 50, 1000, 1000, 1000, 1000, 1000, 1000,
                                                                                            (juce::int64) 1000, 1000, 1000, 1000, 1000 })); } },
    };

    for (const auto& [what, change] : cases)
    {
        Evidence evidence;
        juce::String error;
        EXPECT_TRUE (evidence.fromJson (changedDocument (change), error)) << what << ": " << error;
        // Success has to leave the error text empty, so that a caller may show it without asking
        // for the result first.
        EXPECT_TRUE (error.isEmpty()) << what;
    }

    Evidence evidence;
    juce::String error;
    ASSERT_TRUE (evidence.fromJson (changedDocument ([] (auto& d) { d.removeProperty ("temporalSegments"); }), error));
    // A missing member means no segments, which is a valid state and not an error.
    EXPECT_TRUE (evidence.temporalSegments.empty());
}

TEST (KeywiseKeyAnalysisEvidence, SegmentOfTheWrongSizeIsIncomplete)
{
    auto evidence = makeTwoBinEvidence();
    // One segment now has 11 values against 12 frequencies. The halves are still right, so the
    // refusal comes from checking the segments as well.
    evidence.temporalSegments[1].octaveNoteValues.pop_back();
    EXPECT_FALSE (evidence.isValid());

    Evidence read;
    juce::String error;
    // toJson writes the evidence even though it isn't valid; it is the reader that refuses it,
    // with the same verdict as isValid.
    EXPECT_FALSE (read.fromJson (evidence.toJson(), error));
    EXPECT_EQ (error, "Key analysis evidence is incomplete");
}

TEST (KeywiseKeyAnalysisEvidence, ContourChroma)
{
    const auto evidence = makeTwoBinEvidence();
    // The first number selects the contour: 0 weighs all bins alike, 1 uses the ECMA weights.
    const KeywiseKeyProfile flat { 0, 83.0 };
    const KeywiseKeyProfile ecma { 1, 83.0 };

    // With equal weights the chroma is the stored shares again: 0.5 and 0.5 in the first two
    // classes. In a single octave, bin i belongs to class i.
    const auto flatChroma = evidence.getFirstHalfChroma (flat);
    EXPECT_NEAR (flatChroma[0], 0.5, 1e-12);
    EXPECT_NEAR (flatChroma[1], 0.5, 1e-12);

    for (size_t i = 2; i < 12; ++i)
        EXPECT_EQ (flatChroma[i], 0.0);

    const auto ecmaChroma = evidence.getFirstHalfChroma (ecma);
    EXPECT_GT (ecmaChroma[1], ecmaChroma[0]); // ECMA-418 weighs 50 Hz below 1 kHz
    // The weights lower the total, so the result is scaled back to a sum of 1. The contour shifts
    // the balance between the classes, not their total.
    EXPECT_NEAR (ecmaChroma[0] + ecmaChroma[1], 1.0, 1e-12);

    EXPECT_EQ (getContourBinWeight (flat, 50.0), 1.0);
    // Three frequencies, low to high, whose weights must keep rising; this guards the direction of
    // the curve without fixing its values.
    EXPECT_LT (getContourBinWeight (ecma, 27.5), getContourBinWeight (ecma, 987.7675));
    EXPECT_LT (getContourBinWeight (ecma, 987.7675), getContourBinWeight (ecma, 3951.07));

    // The whole-track chroma mixes the halves by their durations.
    auto mixed = evidence;
    // Each half has all its energy in a different class, so the result shows the mixing weights
    // directly: 30 / (30 + 10) = 0.75 and 10 / 40 = 0.25.
    mixed.firstHalf = makeSegment ({ 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 30.0);
    mixed.secondHalf = makeSegment ({ 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 10.0);
    const auto whole = mixed.getWholeChroma (flat);
    EXPECT_NEAR (whole[0], 0.75, 1e-12);
    EXPECT_NEAR (whole[1], 0.25, 1e-12);

    // Nothing to weigh: 12 zeros.
    const Evidence::Chroma zeros {};
    // Three ways to have nothing to weigh: no energy, no duration, and 11 values where 12 are
    // needed. Each must give zeros instead of dividing by zero or reading past the end.
    EXPECT_EQ (mixed.getContourChroma (makeSegment (std::vector<double> (12, 0.0), 5.0), flat), zeros);
    EXPECT_EQ (mixed.getContourChroma (makeSegment (std::vector<double> (12, 1.0), 0.0), flat), zeros);
    EXPECT_EQ (mixed.getContourChroma (makeSegment (std::vector<double> (11, 1.0), 5.0), flat), zeros);
    // One half without a duration is enough to empty the whole-track chroma, although the first
    // half still has its energy and 30 seconds.
    mixed.secondHalf.analyzedSeconds = 0.0;
    EXPECT_EQ (mixed.getWholeChroma (flat), zeros);
    mixed.version = 2;
    // The first half's own data is still good, but an evidence that isn't valid gives no chroma.
    EXPECT_EQ (mixed.getFirstHalfChroma (flat), zeros);
}

TEST (KeywiseKeyAnalysisEvidence, DetectorSideFillsAndFinishes)
{
    KeywiseKeyOptions options;
    // Built once with the default options. The loop changes the extractor only in the options
    // passed to startAnalysis, so the bank and its frequencies stay the same for all cases.
    const KeywiseQuadratureFilterBank bank (48000.0, options);

    struct Case
    {
        int extractor;
        const char* id;
    };

    // The number 5 belongs to no extractor: the id becomes empty, while the rest is set up as
    // usual.
    for (const auto& c : { Case { 1, "calibrated-quadrature" }, Case { 0, "legacy-re3" }, Case { 5, "" } })
    {
        options.keyFeatureExtractor = c.extractor;
        // Starts from a filled evidence, so the checks show that startAnalysis replaces old names,
        // values and segments and doesn't rely on a fresh object.
        Evidence evidence = makeTwoBinEvidence();
        evidence.startAnalysis (bank, options);
        EXPECT_EQ (evidence.featureExtractor, c.id);
        EXPECT_EQ (evidence.algorithm, "re3-calibrated-quadrature");
        EXPECT_EQ (evidence.scopeModel, "re3-first-second-half");
        EXPECT_EQ (evidence.version, 1);
        EXPECT_EQ (evidence.algorithmVersion, 1);
        EXPECT_EQ (evidence.octaveCount, 8);
        EXPECT_EQ (evidence.binFrequencies, bank.getBinFrequencies());
        EXPECT_EQ (evidence.firstHalf.octaveNoteValues, std::vector<double> (96, 0.0));
        EXPECT_EQ (evidence.secondHalf.analyzedSeconds, 0.0);
        EXPECT_TRUE (evidence.temporalSegments.empty());
        EXPECT_FALSE (evidence.isValid()); // no duration yet
    }

    auto segment = makeSegment (std::vector<double> (4, 0.0), 0.0);
    Evidence::addBlock (segment, { 0, 0, 0, 0 }, 0.5); // silent: not even the duration counts
    // A block of no or negative duration, or with 3 bins for 4, is ignored as a whole. Neither the
    // duration nor the values may change, or the two would no longer match.
    Evidence::addBlock (segment, { 1, 0, 0, 0 }, 0.0);
    Evidence::addBlock (segment, { 1, 0, 0, 0 }, -0.5);
    Evidence::addBlock (segment, { 1, 0, 0 }, 0.5);
    EXPECT_EQ (segment.analyzedSeconds, 0.0);
    EXPECT_EQ (segment.octaveNoteValues, std::vector<double> (4, 0.0));

    // Each block is divided by its own sum and weighted by its seconds, so loud blocks count no
    // more than quiet ones. Here 3 / 4 * 0.5 = 0.375 and 1 / 4 * 0.5 = 0.125; the next block adds
    // 2 / 4 * 0.25 = 0.125 to each of the last two bins.
    Evidence::addBlock (segment, { 3, 1, 0, 0 }, 0.5);
    Evidence::addBlock (segment, { 0, 0, 2, 2 }, 0.25);
    EXPECT_EQ (segment.analyzedSeconds, 0.75);
    // These numbers are exact in binary, which is why no tolerance is needed.
    EXPECT_EQ (segment.octaveNoteValues, (std::vector<double> { 0.375, 0.125, 0.125, 0.125 }));

    Evidence evidence;
    evidence.octaveCount = 1;
    evidence.firstHalf = makeSegment (std::vector<double> (12, 2.0), 1.0);
    // Silent, so there is no sum to divide by: finishAnalysis must leave the zeros as they are.
    evidence.secondHalf = makeSegment (std::vector<double> (12, 0.0), 0.0);
    // The first segment is empty and the third has 11 values, so both are dropped. The second and
    // fourth stay, in their order, which their durations of 2 and 3 seconds show below.
    evidence.temporalSegments = { makeSegment (std::vector<double> (12, 0.0), 0.0), makeSegment (std::vector<double> (12, 4.0), 2.0),
                                  makeSegment (std::vector<double> (11, 1.0), 1.0), makeSegment (std::vector<double> (12, 1.0), 3.0) };
    evidence.finishAnalysis();
    // 2.0 / (12 * 2.0) = 1 / 12.
    EXPECT_EQ (evidence.firstHalf.octaveNoteValues, std::vector<double> (12, 1.0 / 12.0));
    EXPECT_EQ (evidence.secondHalf.octaveNoteValues, std::vector<double> (12, 0.0));
    ASSERT_EQ (evidence.temporalSegments.size(), 2u);
    EXPECT_EQ (evidence.temporalSegments[0].analyzedSeconds, 2.0);
    EXPECT_EQ (evidence.temporalSegments[1].analyzedSeconds, 3.0);
    // The divisor is the sum of the values, not the 3 seconds: 1 / 12, where dividing by the time
    // would give 1 / 3.
    EXPECT_NEAR (evidence.temporalSegments[1].octaveNoteValues[5], 1.0 / 12.0, 1e-15);
}

TEST (KeywiseKeyAnalysisEvidence, FeatureExtractorIds)
{
    struct Case
    {
        const char* text;
        bool parses;
        int value;
    };
    // Outer spaces and case don't matter, and an underscore counts as a hyphen, but a shortened id
    // is refused.
    const Case cases[] { { "calibrated-quadrature", true, 1 }, { " Calibrated_Quadrature ", true, 1 }, { "legacy-re3", true, 0 }, { "LEGACY_RE3", true, 0 }, { "legacy", false, 7 }, { "calibrated", false, 7 }, { "", false, 7 } };

    for (const auto& c : cases)
    {
        // A value that no id stands for. If parsing fails it must still be there, so callers can
        // put their default in first.
        int value = 7;
        EXPECT_EQ (parseKeyFeatureExtractorId (c.text, value), c.parses) << c.text;
        EXPECT_EQ (value, c.value) << c.text;
    }

    EXPECT_EQ (getKeyFeatureExtractorId (0), "legacy-re3");
    EXPECT_EQ (getKeyFeatureExtractorId (1), "calibrated-quadrature");
    // Numbers outside the two known ones, on either side, give an empty id.
    EXPECT_EQ (getKeyFeatureExtractorId (2), "");
    EXPECT_EQ (getKeyFeatureExtractorId (-1), "");
}
