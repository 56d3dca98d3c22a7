/*
 * Checks how musical keys are estimated from audio evidence: the fixed weight table, the choice
 * among 24 scores, and the whole path from sound to key. Chord progressions are rendered, written
 * to a WAV in memory and read back through the detector's key pass; the evidence it collects is
 * then scored for scope 0 (whole), 1 (start) or 2 (end) under a loudness profile.
 * evaluateKeyProfile is held against those direct estimates for each model. Evidence that cannot
 * be used has to give an empty result and not a guess. One test writes files for fitting the table
 * and is skipped unless an environment variable names a folder.
 */
#include "KeywiseDetectionResult.h"
#include "KeywiseDetector.h"
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfileResult.h"
#include "KeywiseLinearKeyModel.h"
#include "KeywiseQuadratureFilterBank.h"
#include "KeywiseTest.h"

#include <PluginJson.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

namespace
{
using Evidence = KeywiseKeyAnalysisEvidence;

// The key pass alone: no level analysis, and only the active profile's scorer, which the evidence
// does not depend on.
Evidence collectKeyEvidence (juce::AudioFormatReader& reader)
{
    // Reports itself as not prepared, which is how the key pass learns that there is no level
    // analysis. Its process takes no notice of the block and answers true.
    struct NoLevelAnalysis : KeywiseDecodedBlockListener
    {
        bool isPrepared() const override { return false; }
        bool process (const juce::AudioBuffer<float>&, int) override { return true; }
    };

    KeywiseDetector::Options options;
    options.keyProfiles.clear();
    KeywiseDetectionResult result;
    NoLevelAnalysis level;
    KeywiseDetector::detectKey (reader, options, result, level);
    // Only the evidence is kept, not the key the detector may have found. Callers ask isValid to
    // learn whether the pass gave anything usable.
    return result.keyAnalysis;
}

// Sends rendered audio through a WAV in memory, so that it enters the key pass through a reader
// just as a file does. If the writer or the reader cannot be made, the evidence comes back empty
// and isValid in the tests reports it.
Evidence collectKeyEvidence (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock wav;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return {};

        // The writer owns the stream from here on. The release waits until the writer is known to
        // exist: had its creation failed, the unique_ptr would still have to delete the stream.
        stream.release();
        // The writer ends with this block, which completes the WAV header and trims the memory to
        // its real length. Reading must not begin before that.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // The input stream does not copy the data, so the memory block must outlive the reader; it
    // does, being declared first. The last argument deletes the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, false), true));
    return reader != nullptr ? collectKeyEvidence (*reader) : Evidence();
}

// Chords of three notes (MIDI numbers) with a bass an octave below the root, one per second, each
// note with six decaying harmonics and a piano-like envelope.
juce::AudioBuffer<float> renderProgression (const std::vector<std::array<int, 3>>& chords, int repeats, double sampleRate)
{
    const int chordSamples = (int) sampleRate;
    // Four chords repeated 4 times at 44100 Hz make 16 x 44100 = 705600 samples, or 16 s.
    juce::AudioBuffer<float> audio (1, chordSamples * (int) chords.size() * repeats);
    audio.clear();

    for (int index = 0; index < (int) chords.size() * repeats; ++index)
    {
        const auto& chord = chords[(size_t) index % chords.size()];
        // The chords are written with the root first, so the first number minus 12 is the bass:
        // 60, 64, 67 sounds as 48, 60, 64, 67.
        const int notes[] { chord[0] - 12, chord[0], chord[1], chord[2] };

        for (auto midiNote : notes)
        {
            // Equal temperament from MIDI 69 at 440 Hz: note 57 is twelve semitones lower and
            // gives 220 Hz.
            const double frequency = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);

            for (int i = 0; i < chordSamples; ++i)
            {
                const double t = i / sampleRate;
                // Rises from zero within 10 ms, so a chord does not start with a click, and decays
                // to about 8 % (e to the power -2.5) by the end of its second.
                const double envelope = std::min (1.0, t / 0.01) * std::exp (-2.5 * t);
                double sample = 0.0;

                // Each harmonic has 0.6 times the strength of the one below: 1, 0.6, 0.36 and so
                // on. The six add up to at most about 2.38.
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    sample += std::pow (0.6, harmonic - 1) * std::sin (juce::MathConstants<double>::twoPi * frequency * harmonic * t);

                // Added, not set, because the four notes of a chord share the same samples. With
                // 0.08 as the gain the peak stays under 4 x 2.38 x 0.08 = 0.76, so nothing clips.
                audio.addSample (0, index * chordSamples + i, (float) (0.08 * envelope * sample));
            }
        }
    }

    return audio;
}

Evidence makeOctaveDistributedEvidence()
{
    return KeywiseTest::makeOctaveDistributedEvidence();
}

// The two profiles share one reference level and differ only in the contour, so a difference
// between their results comes from the contour.
const KeywiseKeyProfile flatProfile { KeyContourType::none, 83.0 };
const KeywiseKeyProfile ecmaProfile { KeyContourType::ecma418, 83.0 };
} // namespace

TEST (KeywiseLinearKeyModelTest, TriadProgressionsThroughTheKeyPassGiveTheirKeys)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<int, 3>> chords;
        const char* keyText;
        const char* keycode;
        // Semitones above A, not above C: A is 0, C is 3 and E is 7.
        int rootValue;
    };

    const Case cases[] {
        { "C F G C", { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } }, "C major", "08B", 3 },
        { "Am Dm E Am", { { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } }, "A minor", "08A", 0 },
    };

    for (const auto& row : cases)
    {
        // Four repeats last 16 s, so each half holds the progression twice in full, and the start
        // and end scopes can be expected to give the same key as the whole.
        const auto evidence = collectKeyEvidence (renderProgression (row.chords, 4, 44100.0), 44100.0);
        ASSERT_TRUE (evidence.isValid()) << row.name;

        for (const auto& profile : { flatProfile, ecmaProfile })
        {
            for (int scope = 0; scope < 3; ++scope)
            {
                SCOPED_TRACE (juce::String (row.name) + " under " + profile.toId() + ", scope " + juce::String (scope));
                const auto result = evidence.estimateKey (scope, profile, true, true);
                EXPECT_EQ (result.keyText, row.keyText);
                EXPECT_EQ (result.keycode, row.keycode);
                EXPECT_EQ (result.rootValue, row.rootValue);
                // The mode name is the part of the key text after the first space, so the two
                // fields cannot drift apart.
                EXPECT_EQ (result.modeName, juce::String (row.keyText).fromFirstOccurrenceOf (" ", false, false));
                // The percentage is the winner's share among 24 keys. More than 50 means it
                // outweighs the other 23 together.
                EXPECT_GT (result.accuracyPercent, 50);
                EXPECT_LE (result.accuracyPercent, 100);
            }
        }
    }
}

TEST (KeywiseLinearKeyModelTest, UnusableEvidenceGivesTheEmptyResult)
{
    const auto valid = makeOctaveDistributedEvidence();
    // The unchanged evidence must give a key; otherwise the empty results below would say nothing
    // about the changes made to it.
    ASSERT_TRUE (valid.estimateKey (0, flatProfile, true, true).isPresent());

    // Count and arrays are cut together to 7 x 12 = 84 bins, so the evidence is still valid in
    // itself. What rules it out is the model, whose weight table is laid out for eight octaves.
    auto sevenOctaves = valid;
    sevenOctaves.octaveCount = 7;
    sevenOctaves.binFrequencies.resize (84);
    sevenOctaves.firstHalf.octaveNoteValues.resize (84);
    sevenOctaves.secondHalf.octaveNoteValues.resize (84);
    ASSERT_TRUE (sevenOctaves.isValid());

    // Only the note values are silenced; the analysed time stays. The whole needs both halves and
    // so fails along with the start, while the end can still be estimated, as the last check
    // shows.
    auto silentFirstHalf = valid;
    std::fill (silentFirstHalf.firstHalf.octaveNoteValues.begin(), silentFirstHalf.firstHalf.octaveNoteValues.end(), 0.0);

    // No analysed time in the second half makes the evidence as a whole invalid, so even scope 1,
    // which asks about the first half, gets nothing.
    auto invalid = valid;
    invalid.secondHalf.analyzedSeconds = 0.0;

    struct Case
    {
        const char* name;
        // A reference, so the rows do not copy the evidence. The temporary in the last row is safe
        // to bind: brace initialisation of an aggregate keeps it alive as long as the array.
        const Evidence& evidence;
        int scope;
    };

    const Case cases[] {
        { "seven octaves", sevenOctaves, 0 },
        { "invalid", invalid, 1 },
        { "unknown scope 3", valid, 3 },
        { "unknown scope -1", valid, -1 },
        { "silent first half, whole", silentFirstHalf, 0 },
        { "silent first half, start", silentFirstHalf, 1 },
        { "empty evidence", Evidence(), 0 },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        const auto result = row.evidence.estimateKey (row.scope, flatProfile, true, true);
        EXPECT_EQ (result.keyText, "");
        EXPECT_EQ (result.keycode, "");
        EXPECT_EQ (result.rootName, "");
        EXPECT_EQ (result.modeName, "");
        // Absent is -1 and not 0, because 0 is a real root, the A.
        EXPECT_EQ (result.rootValue, -1);
        EXPECT_EQ (result.accuracyPercent, -1);
    }

    EXPECT_TRUE (silentFirstHalf.estimateKey (2, flatProfile, true, true).isPresent());
}

TEST (KeywiseLinearKeyModelTest, ChoiceTakesTheFirstHighestScoreAndItsSoftmaxShare)
{
    // With all scores equal the first key, C major, wins, and its share is 1/24 = 4.17 %, rounded
    // to 4.
    std::array<double, 24> scores {};
    auto result = KeywiseLinearKeyModel::chooseKey (scores, true, true);
    EXPECT_EQ (result.keyText, "C major");
    EXPECT_EQ (result.keycode, "08B");
    EXPECT_EQ (result.rootName, "C");
    EXPECT_EQ (result.modeName, "major");
    EXPECT_EQ (result.rootValue, 3);
    EXPECT_EQ (result.accuracyPercent, 4);

    // A minor (tonic 9 from C, minor) ties with a later key and wins; Bb minor spells with the flag.
    scores.fill (0.0);
    // Major and minor alternate in the scores: the index is 2 x the tonic above C, plus 1 for
    // minor. So 19 = 2 x 9 + 1 is A minor and 23 = 2 x 11 + 1 is B minor.
    scores[19] = scores[23] = std::log (10.0);
    result = KeywiseLinearKeyModel::chooseKey (scores, true, false);
    EXPECT_EQ (result.keyText, "A minor");
    // No leading zero here, where C major above had "08B": the last argument chooses between the
    // two forms.
    EXPECT_EQ (result.keycode, "8A");
    EXPECT_EQ (result.rootValue, 0);
    // A score of ln 10 weighs 10 and a score of 0 weighs 1, so the share is 10 of 22 + 20 = 42,
    // which is 23.8 % and rounds to 24.
    EXPECT_EQ (result.accuracyPercent, (int) std::lround (100.0 * 10.0 / (22.0 + 20.0)));

    scores.fill (0.0);
    // Index 21 = 2 x 10 + 1 is the minor key ten semitones above C. The first flag only changes
    // its spelling, Bb or A#, and a lead of 50 leaves the other keys no share that survives
    // rounding.
    scores[21] = 50.0;
    EXPECT_EQ (KeywiseLinearKeyModel::chooseKey (scores, true, true).keyText, "Bb minor");
    EXPECT_EQ (KeywiseLinearKeyModel::chooseKey (scores, false, true).keyText, "A# minor");
    EXPECT_EQ (KeywiseLinearKeyModel::chooseKey (scores, false, true).accuracyPercent, 100);
}

TEST (KeywiseLinearKeyModelTest, TableKeepsItsFixedRowsAndBounds)
{
    const auto& w = KeywiseLinearKeyModel::weights;
    // The table is flat, ordered by mode (0 major, 1 minor), half, octave and semitones above the
    // tonic, 2 x 2 x 8 x 12 = 384 weights. Minor, first half, octave 3, tonic is at ((1 x 2 + 0) x
    // 8 + 3) x 12 + 0 = 228.
    const auto at = [&w] (int mode, int half, int octave, int k) { return w[(size_t) (((mode * 2 + half) * 8 + octave) * 12 + k)]; };

    // These values are given to four decimals, hence a tolerance of half a unit in the last one.
    // The two below are compared exactly.
    EXPECT_NEAR (at (0, 0, 3, 0), 112.3617, 5e-5);
    EXPECT_NEAR (at (0, 0, 3, 11), 5.9154, 5e-5);
    EXPECT_NEAR (at (1, 0, 3, 3), 45.0188, 5e-5);
    EXPECT_NEAR (at (0, 1, 0, 7), 10.6055, 5e-5);
    EXPECT_NEAR (at (1, 1, 7, 10), 12.4668, 5e-5);
    EXPECT_EQ (at (1, 0, 3, 0), 119.23390078511804);
    EXPECT_EQ (at (1, 0, 3, 9), -66.55409905947648);
    // The extremes of the whole table are the two exact entries above, so a stray larger or
    // smaller weight anywhere shows up here.
    EXPECT_EQ (*std::max_element (w.begin(), w.end()), 119.23390078511804);
    EXPECT_EQ (*std::min_element (w.begin(), w.end()), -66.55409905947648);
    // The id is checked beside the numbers, so that neither the table nor its name changes
    // unnoticed.
    EXPECT_EQ (KeywiseLinearKeyModel::getModelId(), "public-benchmark-balanced-linear-v1");
}

TEST (KeywiseLinearKeyModelTest, TableWeighsTheTonicFifthAndThirdAndTheMiddleOctavesMost)
{
    const auto& w = KeywiseLinearKeyModel::weights;
    const auto at = [&w] (int mode, int half, int octave, int k) { return w[(size_t) (((mode * 2 + half) * 8 + octave) * 12 + k)]; };

    // The third lies 4 semitones above the tonic in major and 3 in minor; the fifth is 7 in both.
    for (const auto& [mode, third] : { std::pair { 0, 4 }, std::pair { 1, 3 } })
    {
        SCOPED_TRACE (mode == 0 ? "major" : "minor");
        // Sums 2 x 8 = 16 weights for each interval with their signs, so an interval that counts
        // against the key in some octaves loses by it.
        std::array<double, 12> byInterval {};

        for (int half = 0; half < 2; ++half)
            for (int octave = 0; octave < 8; ++octave)
                for (int k = 0; k < 12; ++k)
                    byInterval[(size_t) k] += at (mode, half, octave, k);

        // Starts far below any possible sum, because the remaining intervals may all be negative.
        auto heaviestOther = -1.0e9;

        for (int k = 0; k < 12; ++k)
            if (k != 0 && k != 7 && k != third)
                heaviestOther = std::max (heaviestOther, byInterval[(size_t) k]);

        EXPECT_GT (byInterval[0], byInterval[7]);
        EXPECT_GT (byInterval[7], byInterval[(size_t) third]);
        EXPECT_GT (byInterval[(size_t) third], heaviestOther);
    }

    std::array<double, 8> byOctave {};

    // Absolute values this time: a strongly negative weight influences the choice as much as a
    // positive one. Dividing by 12 drops the interval and the remainder by 8 drops mode and half,
    // so index 228 gives 19 and then octave 3.
    for (size_t i = 0; i < w.size(); ++i)
        byOctave[(i / 12) % 8] += std::abs (w[i]);

    // The weakest of octaves 2 to 5 must still outweigh the strongest of 0, 1, 6 and 7; the end of
    // the range, + 6, is not included.
    EXPECT_GT (*std::min_element (byOctave.begin() + 2, byOctave.begin() + 6),
               std::max ({ byOctave[0], byOctave[1], byOctave[6], byOctave[7] }));
}

TEST (KeywiseLinearKeyModelTest, OctaveDistributedEvidenceKeepsItsFrozenOutcome)
{
    const auto evidence = makeOctaveDistributedEvidence();
    ASSERT_TRUE (evidence.isValid());

    // A narrow win: 17 % is well above the even share of 4 %, yet most of the weight lies with
    // other keys. Small changes in the scoring are therefore likely to show in this number.
    const auto whole = evidence.estimateKey (0, flatProfile, true, true);
    EXPECT_EQ (whole.keyText, "E minor");
    EXPECT_EQ (whole.rootName, "E");
    EXPECT_EQ (whole.modeName, "minor");
    EXPECT_EQ (whole.rootValue, 7);
    EXPECT_EQ (whole.accuracyPercent, 17);

    // Only the profile is filled in, so any key in the results below must have been estimated from
    // the evidence and not taken from what was stored.
    KeywiseKeyProfileResult flatStored, ecmaStored;
    flatStored.profile = flatProfile;
    ecmaStored.profile = ecmaProfile;
    const auto flatMajorMinor = evaluateKeyProfile (evidence, flatStored, KeywiseKeyModel::benchmarkMajorMinor, true, true);
    const auto ecmaMajorMinor = evaluateKeyProfile (evidence, ecmaStored, KeywiseKeyModel::benchmarkMajorMinor, true, true);
    const auto ecmaGuided = evaluateKeyProfile (evidence, ecmaStored, KeywiseKeyModel::benchmarkGuidedModal, true, true);

    EXPECT_EQ (flatMajorMinor.keyResult.keyText, whole.keyText);
    EXPECT_EQ (flatMajorMinor.keyStartResult.keyText, evidence.estimateKey (1, flatProfile, true, true).keyText);
    EXPECT_EQ (flatMajorMinor.keyEndResult.keyText, evidence.estimateKey (2, flatProfile, true, true).keyText);
    EXPECT_TRUE (flatMajorMinor.keyStartResult.isPresent() && flatMajorMinor.keyEndResult.isPresent());

    ASSERT_TRUE (ecmaMajorMinor.keyResult.isPresent() && ecmaGuided.keyResult.isPresent());
    // The guided model may name another mode, but it has to keep the tonic that the major/minor
    // model found.
    EXPECT_EQ (ecmaMajorMinor.keyResult.rootValue, ecmaGuided.keyResult.rootValue);

    // The key text alone might stay the same under another contour, so a change in the percentage
    // counts as a difference as well.
    const auto differs = [] (const KeywiseKeyResult& a, const KeywiseKeyResult& b) {
        return a.keyText != b.keyText || a.accuracyPercent != b.accuracyPercent;
    };
    // One differing scope is enough to show that the contour reaches the scores; it need not
    // change all three.
    EXPECT_TRUE (differs (ecmaMajorMinor.keyResult, flatMajorMinor.keyResult)
                 || differs (ecmaMajorMinor.keyStartResult, flatMajorMinor.keyStartResult)
                 || differs (ecmaMajorMinor.keyEndResult, flatMajorMinor.keyEndResult));
}

// Not a check: with KEYWISE_KEY_CORPUS naming a folder written by tools/make-key-corpus.py, writes the
// key evidence of every piece of its manifest.json (<piece>.evidence.json) and the contour weight of
// every bin under every key profile (bin-weights.json), from which tools/fit-linear-key-model fits
// the weight table. KEYWISE_KEY_CORPUS_JOBS sets how many pieces are analysed at once (default: one
// per core).
TEST (KeywiseLinearKeyModelTest, CorpusEvidenceForTheFit)
{
    const auto folderPath = juce::SystemStats::getEnvironmentVariable ("KEYWISE_KEY_CORPUS", {});

    if (folderPath.isEmpty())
        GTEST_SKIP() << "KEYWISE_KEY_CORPUS is not set";

    const juce::File folder (folderPath);
    const auto manifest = juce::JSON::parse (folder.getChildFile ("manifest.json"));
    ASSERT_TRUE (manifest.isArray());

    // The workers share these two counters. Each next++ hands out an index once, so no piece is
    // analysed twice, and a worker stops when its index reaches the size of the manifest.
    std::atomic<int> next { 0 }, failures { 0 };
    const auto analyse = [&] {
        // Each worker has its own format manager, so none of them needs a lock for making readers.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (int index = next++; index < manifest.size(); index = next++)
        {
            const auto file = folder.getChildFile (manifest[index]["file"].toString());
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            if (reader == nullptr)
            {
                ++failures;
                continue;
            }

            const auto evidence = collectKeyEvidence (*reader);

            // Invalid evidence is not written at all, since the second half of the condition is
            // then skipped. A file that could not be written counts as a failure just the same.
            if (! evidence.isValid()
                || ! file.withFileExtension ("evidence.json").replaceWithText (PluginJson::toString (evidence.toJson(), true)))
                ++failures;
        }
    };

    const auto jobs = juce::SystemStats::getEnvironmentVariable ("KEYWISE_KEY_CORPUS_JOBS", {}).getIntValue();
    std::vector<std::thread> workers;

    // An unset or non-numeric job count reads as 0 and falls back to the number of cores.
    // hardware_concurrency may itself return 0 when it is unknown, so at least one worker is
    // started.
    for (unsigned i = 0; i < (jobs > 0 ? (unsigned) jobs : std::max (1u, std::thread::hardware_concurrency())); ++i)
        workers.emplace_back (analyse);

    // All workers must have ended before failures is read, and before the locals they use by
    // reference go out of scope.
    for (auto& worker : workers)
        worker.join();

    // An EXPECT, so the bin weights below are still written when some pieces failed.
    EXPECT_EQ (failures.load(), 0);

    const KeywiseDetectionOptions options;
    const KeywiseQuadratureFilterBank bank (44100.0, options);
    // Held as a raw pointer until the juce::var at the end takes it over by reference count; a
    // return put in between would leak it.
    auto* profiles = new juce::DynamicObject();

    for (const auto& profile : makeKeyProfileList())
    {
        juce::Array<juce::var> binWeights;

        // One weight per bin, in the order of the bank's frequencies. The profile without a
        // contour gets 1.0 everywhere and is never asked for a curve.
        for (auto frequency : bank.getBinFrequencies())
            binWeights.add (profile.contourType == KeyContourType::none ? 1.0 : getContourBinWeight (profile, frequency));

        profiles->setProperty (profile.toId(), binWeights);
    }

    EXPECT_TRUE (folder.getChildFile ("bin-weights.json").replaceWithText (PluginJson::toString (juce::var (profiles), true)));
}

TEST (KeywiseKeyProfileResultTest, ModalModelReturnsTheStoredResultUnchanged)
{
    KeywiseKeyProfileResult stored;
    stored.profile = { KeyContourType::iso226_2003, 80.0 };
    stored.keyResult.keyText = "am dorian";
    stored.keyResult.accuracyPercent = 61;
    stored.startConditionalModePercent = 55;

    // The evidence is empty on purpose: if this model looked at it, the stored key could not come
    // back.
    const auto result = evaluateKeyProfile (Evidence(), stored, KeywiseKeyModel::velqoModal, true, true);
    EXPECT_EQ (result.profile.referenceSpl, 80.0);
    EXPECT_EQ (result.keyResult.keyText, "am dorian");
    EXPECT_EQ (result.keyResult.accuracyPercent, 61);
    EXPECT_EQ (result.startConditionalModePercent, 55);
    // Never set above, so it must still be the -1 for "no value"; the start percentage beside it
    // must not spill over.
    EXPECT_EQ (result.conditionalModePercent, -1);
}

TEST (KeywiseKeyProfileResultTest, BenchmarkModelsOnUnusableEvidenceGiveEmptyResults)
{
    KeywiseKeyProfileResult stored;
    stored.profile = { KeyContourType::iso226_2003, 80.0 };
    // A key and a percentage are stored so that the checks below would notice if they leaked into
    // the result: without usable evidence the answer is empty, not the old one.
    stored.keyResult.keyText = "am dorian";
    stored.conditionalModePercent = 70;

    auto sevenOctaves = makeOctaveDistributedEvidence();
    // Here only the count is lowered while the arrays keep their length, unlike the consistent
    // seven-octave evidence in the linear model's test.
    sevenOctaves.octaveCount = 7;

    for (const auto& evidence : { Evidence(), sevenOctaves })
    {
        // The bare 7 goes through the same checks as the two named models and must give the same
        // empty result.
        for (int model : { (int) KeywiseKeyModel::benchmarkGuidedModal, (int) KeywiseKeyModel::benchmarkMajorMinor, 7 })
        {
            SCOPED_TRACE (model);
            const auto result = evaluateKeyProfile (evidence, stored, model, true, true);
            EXPECT_EQ (result.profile.contourType, KeyContourType::iso226_2003);
            // Not the stored 80.0: this path returns an adjusted reference level, while the modal
            // model above hands its profile back untouched.
            EXPECT_EQ (result.profile.referenceSpl, 79.0);
            EXPECT_FALSE (result.keyResult.isPresent() || result.keyStartResult.isPresent() || result.keyEndResult.isPresent());
            EXPECT_EQ (result.conditionalModePercent, -1);
            EXPECT_EQ (result.startConditionalModePercent, -1);
            EXPECT_EQ (result.endConditionalModePercent, -1);
        }
    }
}

TEST (KeywiseKeyProfileResultTest, BenchmarkModelsOnRenderedProgressions)
{
    struct Case
    {
        const char* name;
        std::vector<std::array<int, 3>> chords;
        const char* majorMinorKey;
        const char* guidedKey;
    };

    // The guided model keeps the linear tonic and family and takes the mode from the chroma: D major
    // against A minor brings the F sharp of A dorian, clearly enough to leave aeolian; D minor's F
    // keeps it.
    const Case cases[] {
        { "C F G C", { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } }, "C major", "C ionian" },
        { "Am D Am Em", { { 57, 60, 64 }, { 62, 66, 69 }, { 57, 60, 64 }, { 64, 67, 71 } }, "A minor", "Am dorian" },
        { "Am Dm Am Em", { { 57, 60, 64 }, { 62, 65, 69 }, { 57, 60, 64 }, { 64, 67, 71 } }, "A minor", "Am aeolian" },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        const auto evidence = collectKeyEvidence (renderProgression (row.chords, 4, 44100.0), 44100.0);
        KeywiseKeyProfileResult stored;
        // Nothing but the profile is stored, so both models have to work from the rendered
        // evidence.
        stored.profile = ecmaProfile;

        const auto majorMinor = evaluateKeyProfile (evidence, stored, KeywiseKeyModel::benchmarkMajorMinor, true, true);
        const auto guided = evaluateKeyProfile (evidence, stored, KeywiseKeyModel::benchmarkGuidedModal, true, true);
        // Pointers in the order of the scopes, whole, start, end, so that one index picks the
        // matching result in each array.
        const KeywiseKeyResult* majorMinorScopes[] { &majorMinor.keyResult, &majorMinor.keyStartResult, &majorMinor.keyEndResult };
        const KeywiseKeyResult* guidedScopes[] { &guided.keyResult, &guided.keyStartResult, &guided.keyEndResult };
        const int32_t guidedPercents[] { guided.conditionalModePercent, guided.startConditionalModePercent,
                                         guided.endConditionalModePercent };

        // The major/minor model makes no choice of mode within a family, so it has no percentage
        // for one.
        EXPECT_EQ (majorMinor.conditionalModePercent, -1);
        EXPECT_EQ (majorMinor.startConditionalModePercent, -1);
        EXPECT_EQ (majorMinor.endConditionalModePercent, -1);

        for (int scope = 0; scope < 3; ++scope)
        {
            SCOPED_TRACE (scope);
            // The direct estimate is the yardstick. The major/minor model must repeat it in full,
            // the guided one in root and percentage only.
            const auto linear = evidence.estimateKey (scope, ecmaProfile, true, true);
            EXPECT_EQ (majorMinorScopes[scope]->keyText, linear.keyText);
            EXPECT_EQ (majorMinorScopes[scope]->keycode, linear.keycode);
            EXPECT_EQ (majorMinorScopes[scope]->accuracyPercent, linear.accuracyPercent);
            EXPECT_EQ (linear.keyText, row.majorMinorKey);

            EXPECT_EQ (guidedScopes[scope]->keyText, row.guidedKey);
            EXPECT_EQ (guidedScopes[scope]->rootValue, linear.rootValue);
            // The accuracy still belongs to the linear choice of key. How clear the mode was is
            // told apart from it, in the conditional percentages checked below.
            EXPECT_EQ (guidedScopes[scope]->accuracyPercent, linear.accuracyPercent);
            EXPECT_EQ (guidedScopes[scope]->modeName, juce::String (row.guidedKey).fromFirstOccurrenceOf (" ", false, false));
            EXPECT_GT (guidedPercents[scope], 33);
            EXPECT_LE (guidedPercents[scope], 100);
        }
    }
}
