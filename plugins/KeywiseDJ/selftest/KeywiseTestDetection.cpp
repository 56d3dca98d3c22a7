// The detection checks: format registration, key texts and the reference media of the RE3 fixture,
// tempo through the resampler, the half-track evidence of one pass, cooperative cancellation and
// the perceptual-contour machinery of the key detector.

#include "KeywiseTest.h"

#include "PluginTests.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseDetector.h"
#include "KeywiseKey.h"
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseKeyProfileResult.h"
#include "KeywiseLinearKeyModel.h"
#include "KeywiseLoudnessContourNames.h"
#include "KeywiseModeScorer.h"
#include "KeywiseQuadratureFilterBank.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseSplPreset.h"
#include "KeywiseWeightingContour.h"
#include "KeywiseWeightingFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace
{
// The property names of this JSON object are media paths, which workingFile resolves against the
// current directory. The RE3 fixture test walks through all of them, the cancellation test takes
// the first.
const juce::String re3FixturePath ("test/keywise-dj/re3-unit.json");

// Used where the message is put together from run-time values such as the media name. The
// exception ends the test at the first mismatch, and because the function cannot return, callers
// may use a pointer or property after the check without an else branch.
[[noreturn]] void fail (const juce::String& message)
{
    throw std::runtime_error (message.toStdString());
}

// Paths are relative to the process's working directory, so the tests must be started from the
// directory that the fixture paths assume. The temporary WAV files are written there too.
juce::File workingFile (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

// One channel of 32-bit float samples as a WAV file, replacing any earlier file.
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                    const char* openFailure, const char* writeFailure)
{
    // A JUCE FileOutputStream opens an existing file at its end, so without the deletion a
    // leftover from an earlier run would stay in front of the new data.
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    // If the stream did not open, writer stays null, and the check below reports that case and a
    // refused format with the same message.
    if (stream->openedOk())
    {
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));

        // When createWriterFor returns null the caller still owns the stream, and the unique_ptr
        // frees it. Releasing before this test would leak the stream; not releasing after success
        // would delete it twice.
        if (writer != nullptr)
            stream.release(); // the writer owns the stream now
    }

    expectTrue (writer != nullptr, openFailure);
    // The WAV header gets its final length when the writer is destroyed on leaving this function,
    // so callers can open the file as soon as the call returns.
    expectTrue (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()), writeFailure);
}

// The reference entries hold key texts and a key accuracy but no tempo, so the tempo pass is
// switched off. The extractor is set explicitly, which keeps the comparison independent of the
// default.
KeywiseDetector::Options makeFixtureOptions()
{
    KeywiseDetector::Options options;
    options.analyzeBpm = false;
    options.keyFeatureExtractor = 0; // legacy-re3
    return options;
}

// Checks one medium in order of dependence: file present, detector status, retained evidence, then
// the six texts and the accuracy. A failed scan is thus reported by its status and not as a wrong
// key. Texts have to match exactly, while the accuracy has a tolerance.
void expectDetectorFixtureResult (const juce::String& mediaName, const juce::var& reference)
{
    const auto media = workingFile (mediaName);

    if (! media.existsAsFile())
        fail (mediaName + ": media file does not exist");

    const auto result = KeywiseDetector::detectFile (media, makeFixtureOptions());

    if (result.status != 0)
        fail (mediaName + ": detector failed with status " + KeywiseDetector::getStatusText (result.status));

    if (! result.keyAnalysis.isValid())
        fail (mediaName + ": detector did not retain valid transition evidence");

    // The detected member is a reference into result, so the table must not outlive it. Both are
    // locals of this function, with result declared first.
    struct TextProperty
    {
        const char* property;
        const char* label;
        const juce::String& detected;
    };

    const TextProperty textProperties[] {
        { "key", "key", result.keyResult.keyText },
        { "keycode", "keycode", result.keyResult.keycode },
        { "keyStart", "key start", result.keyStartResult.keyText },
        { "keycodeStart", "keycode start", result.keyStartResult.keycode },
        { "keyEnd", "key end", result.keyEndResult.keyText },
        { "keycodeEnd", "keycode end", result.keyEndResult.keycode },
    };

    for (const auto& entry : textProperties)
    {
        // A missing property yields a void var, whose text is empty. Without the string check it
        // would compare equal to an empty detected text, and a gap in the fixture would pass
        // unnoticed.
        const auto expected = reference.getProperty (entry.property, {});

        if (! expected.isString())
            fail (mediaName + ": expected fixture string property " + entry.property);

        if (expected.toString() != entry.detected)
            fail (mediaName + ": expected " + entry.label + " [" + expected.toString() + "], got [" + entry.detected + "]");
    }

    const auto accuracy = reference.getProperty ("keyAccuracyPercent", {});

    // A var holding text would also convert to int without complaint, so the type is checked
    // first. Doubles are let through and then truncated by the cast, so 57.9 counts as 57.
    if (! (accuracy.isInt() || accuracy.isInt64() || accuracy.isDouble()))
        fail (mediaName + ": expected fixture integer property keyAccuracyPercent");

    const auto expectedAccuracy = (int) accuracy;
    const auto detectedAccuracy = (int) result.keyResult.accuracyPercent;

    // One point either way is accepted to absorb rounding: with 57 expected, 56 and 58 pass and 55
    // fails.
    if (std::abs (detectedAccuracy - expectedAccuracy) > 1)
        fail (mediaName + ": expected key accuracy percent " + juce::String (expectedAccuracy) + ", got "
              + juce::String (detectedAccuracy));
}

// A click with a 4 ms linear decay and a 70 Hz tone restarting on every pulse, every 0.5 s (120 BPM).
bool writeBpmFixture (const juce::File& file, int sampleRate)
{
    // Sixteen seconds at one pulse per half second give 32 pulses, the first at time 0. At 44100
    // Hz that is 705600 samples.
    const int length = 16 * sampleRate;
    juce::AudioBuffer<float> samples (1, length);
    auto* data = samples.getWritePointer (0);

    for (int n = 0; n < length; ++n)
    {
        const double t = (double) n / (double) sampleRate;
        // Time since the last pulse. Half a second is 22050 samples at 44.1 kHz and 24000 at 48
        // kHz, so in both files the pulses fall on whole samples and neither gains timing jitter
        // from its rate.
        const double d = std::fmod (t, 0.5);
        // The click starts at 0.2, is down to 0.1 after 2 ms and ends at 4 ms; the condition keeps
        // the ramp from going negative afterwards.
        const double click = d / 0.004 < 1.0 ? 0.2 * (1.0 - d / 0.004) : 0.0;
        // The tone starts at zero, as sin(0) does, and has decayed by a factor of exp(-15) when
        // the next pulse restarts it, so the restart adds no step. With amplitude 0.75 plus the
        // click's 0.2 the sum stays below full scale.
        const double tone = 0.75 * std::exp (-30.0 * d) * std::sin (439.822971502571 * d);
        data[n] = (float) (click + tone);
    }

    writeFloatWav (file, samples, (double) sampleRate, "expected the BPM sample-rate fixture writer to open",
                   "expected the BPM sample-rate fixture to be written");
    return true;
}

// The reference level has no bearing on these two contours: the contour profile test counts twelve
// SPL-dependent profiles among fourteen, and those are the ISO 226 ones.
const KeywiseKeyProfile flatProfile { KeyContourType::none, 83.0 };
const KeywiseKeyProfile ecmaProfile { KeyContourType::ecma418, 83.0 };

// The guided model may refine the mode but must keep the root and the major or minor family of the
// benchmark result. If that says D minor, then D dorian and D aeolian are both allowed here, while
// any other root fails.
void expectGuidedModalScope (const KeywiseKeyResult& guided, const KeywiseKeyResult& majorMinor, int conditionalModePercent)
{
    const bool guidedMinor = KeywiseKeyMode::isMinorFamily (parseModeName (guided.modeName));

    expectTrue (guided.rootValue == majorMinor.rootValue && guidedMinor == (majorMinor.modeName == "minor"),
                "expected each guided modal scope to preserve the benchmark head's root and family");
    // The overall accuracy stays that of the root and family decision; how sure the mode is within
    // the family is reported apart, as the conditional percentage.
    expectTrue (guided.accuracyPercent == majorMinor.accuracyPercent,
                "expected guided modal results to retain benchmark root/family confidence");
    // Results that were not projected carry a negative share, so the lower bound of 1 also proves
    // that the projection was made for this scope.
    expectTrue (conditionalModePercent >= 1 && conditionalModePercent <= 100,
                "expected each guided modal scope to report its conditional mode share");
}

// Accuracy is compared along with the text because a contour can shift the confidence without
// changing the winning key.
bool sameKeyTextAndAccuracy (const KeywiseKeyResult& a, const KeywiseKeyResult& b)
{
    return a.keyText == b.keyText && a.accuracyPercent == b.accuracyPercent;
}

// Fills in the provenance only. The caller must add the bin frequencies and the values of both
// halves, with twelve entries per octave: 12 for one octave, 96 for eight.
KeywiseKeyAnalysisEvidence makeUnitTestEvidence (int octaveCount)
{
    KeywiseKeyAnalysisEvidence evidence;
    evidence.algorithm = "unit-test";
    evidence.version = 1;
    evidence.algorithmVersion = 1;
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.octaveCount = octaveCount;
    return evidence;
}

// Two bins carry everything: 50 Hz and the first 1000 Hz bin, equally.
KeywiseKeyAnalysisEvidence makeTwoBinEvidence()
{
    auto evidence = makeUnitTestEvidence (1);
    // The ten bins without energy share the 1000 Hz entry, which does no harm because their values
    // are zero. What remains is a contest between pitch 0 at 50 Hz and pitch 1 at 1000 Hz: a tie
    // when flat, and won by pitch 1 as soon as a contour attenuates bass.
    evidence.binFrequencies.assign (12, 1000.0);
    evidence.binFrequencies[0] = 50.0;
    evidence.firstHalf.octaveNoteValues.assign (12, 0.0);
    evidence.firstHalf.octaveNoteValues[0] = 0.5;
    evidence.firstHalf.octaveNoteValues[1] = 0.5;
    evidence.firstHalf.analyzedSeconds = 30.0;
    // The second half is a copy, so it has to be taken after the first is complete. The segment
    // list in turn copies both, which gives the JSON round trip two segments to bring back.
    evidence.secondHalf = evidence.firstHalf;
    evidence.temporalSegments = { evidence.firstHalf, evidence.secondHalf };
    return evidence;
}

// Fixed pseudo-random bin values for 8 octaves of 12 notes, each from 1 to modulus, so no bin is
// empty. With factor 37, offset 0 and modulus 101 the list begins 1, 38, 75, 11, the last from 111
// modulo 101 plus 1. The frozen E minor prediction is computed from these numbers, so changing the
// formula or its arguments invalidates it.
std::vector<double> modularValues (int factor, int offset, int modulus)
{
    std::vector<double> values (96);

    for (int m = 0; m < 96; ++m)
        values[(size_t) m] = ((factor * m + offset) % modulus) + 1;

    return values;
}

// Holds nothing but the profile, so that evaluateKeyProfile can be run on hand-made evidence,
// where no scan has supplied a stored result.
KeywiseKeyProfileResult freshProfileResult (const KeywiseKeyProfile& profile)
{
    KeywiseKeyProfileResult result;
    result.profile = profile;
    return result;
}
} // namespace

// Spread over all eight octaves of the default bank, so that every contour reweights it.
KeywiseKeyAnalysisEvidence KeywiseTest::makeOctaveDistributedEvidence()
{
    const KeywiseDetector::Options options;
    // The bank is built just for its bin frequencies. With the default options it has to give 96
    // of them, one for each entry of modularValues, so a change to the default octave range also
    // affects this evidence.
    const KeywiseQuadratureFilterBank bank (48000.0, options);

    auto evidence = makeUnitTestEvidence (8);
    evidence.binFrequencies = bank.getBinFrequencies();
    evidence.firstHalf.octaveNoteValues = modularValues (37, 0, 101);
    evidence.firstHalf.analyzedSeconds = 30.0;
    // Another factor, offset and modulus make the second half differ from the first, so that a
    // mix-up of the two scopes cannot go unnoticed.
    evidence.secondHalf.octaveNoteValues = modularValues (53, 7, 97);
    evidence.secondHalf.analyzedSeconds = 40.0;
    return evidence;
}

//==============================================================================
void KeywiseTest::runNativeM4AFormatTest()
{
    juce::AudioFormatManager manager;
    // Reading, discovery and the advertised file pattern are asked separately below, since a
    // format that the manager can open would still be missed by a scan if the extension list
    // lacked it.
    registerKeywiseAudioFormats (manager);

    expectTrue (manager.findFormatForFileExtension (".wav") != nullptr,
                "expected Keywise DJ to retain JUCE's basic audio formats");
    expectTrue (manager.findFormatForFileExtension (".m4a") != nullptr,
                "expected the platform-native M4A reader to be registered");
    expectTrue (isSupportedAudioFile (workingFile ("fixture.m4a").getFullPathName()),
                "expected M4A files to participate in Keywise DJ discovery");
    expectTrue (getSupportedAudioExtensions().wildcardPattern.contains ("*.m4a"),
                "expected the shared file pattern to advertise M4A support");
}

void KeywiseTest::runRe3FixtureTest()
{
    // Roots count semitones upwards from A, so 0 is A, 3 is C, 5 is D and 7 is E. The columns of
    // the name and keycode tables follow this numbering, as do the root and pitch numbers in the
    // other tests.
    const char* const flatNames[12] { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
    const char* const sharpNames[12] { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };
    // Rows are modes and columns are roots. One semitone up adds 7 to the number modulo 12, as in
    // 11, 06, 01, 08. Modes built on the same seven notes share a number and differ in the letter:
    // C ionian is 08B, A aeolian 08A, D dorian 08D and G mixolydian 08M.
    const char* const keycodes[7][12] {
        { "11B", "06B", "01B", "08B", "03B", "10B", "05B", "12B", "07B", "02B", "09B", "04B" },
        { "08A", "03A", "10A", "05A", "12A", "07A", "02A", "09A", "04A", "11A", "06A", "01A" },
        { "12L", "07L", "02L", "09L", "04L", "11L", "06L", "01L", "08L", "03L", "10L", "05L" },
        { "10M", "05M", "12M", "07M", "02M", "09M", "04M", "11M", "06M", "01M", "08M", "03M" },
        { "09D", "04D", "11D", "06D", "01D", "08D", "03D", "10D", "05D", "12D", "07D", "02D" },
        { "07P", "02P", "09P", "04P", "11P", "06P", "01P", "08P", "03P", "10P", "05P", "12P" },
        { "06C", "01C", "08C", "03C", "10C", "05C", "12C", "07C", "02C", "09C", "04C", "11C" },
    };
    const char* const storageNames[7] { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian", "locrian" };
    // Display names differ from storage names in case alone: the three modes with a major third
    // are capitalised, the other four are not. An exact comparison is therefore needed to tell the
    // two sets apart.
    const char* const displayNames[7] { "Ionian", "aeolian", "Lydian", "Mixolydian", "dorian", "phrygian", "locrian" };

    for (int root = 0; root < 12; ++root)
    {
        const Re3Key key (root, KeywiseKeyMode::ionian);
        expectTrue (key.getRootName (true) == flatNames[root], "expected every root to preserve its preferred flat spelling");
        expectTrue (key.getRootName (false) == sharpNames[root], "expected every root to preserve its sharp spelling");

        for (int mode = 0; mode < 7; ++mode)
            expectTrue (Re3Key (root, mode).getKeycode (true) == keycodes[mode][root],
                        "expected every modal root to preserve its RE3 keycode");
    }

    for (int mode = 0; mode < 7; ++mode)
    {
        // Here the mode is assigned to a default-constructed key, whereas the display name below
        // is read from a key built by the constructor, so both ways of setting it are covered.
        Re3Key key;
        key.mode = mode;
        expectTrue (key.getModeName() == storageNames[mode], "expected every mode to preserve its canonical storage name");
        expectTrue (Re3Key (0, mode).getModeDisplayName() == displayNames[mode], "expected every mode to preserve its display name");
    }

    expectTrue (Re3Key (-1, 0).root == 11 && Re3Key (12, 0).root == 0, "expected root normalization to wrap in both directions");

    // The members are assigned directly because the constructor would wrap the root: as just
    // checked, -1 passed to it becomes 11 and so a valid G# or Ab.
    Re3Key unknown;
    unknown.root = -1;
    unknown.mode = -1;
    Re3Key unknownMode;
    unknownMode.mode = 99;
    expectTrue (unknown.getRootName (true).isEmpty() && unknownMode.getModeName().isEmpty(),
                "expected unknown roots and modes not to produce names");

    const auto fixture = loadTestJsonObject (re3FixturePath);
    auto* media = fixture.getDynamicObject();

    // getDynamicObject returns null when the root is not a JSON object. An empty object is refused
    // as well, since the loop below would then pass without having compared anything.
    if (media == nullptr || media->getProperties().isEmpty())
        fail (re3FixturePath + " must contain at least one media result");

    for (const auto& entry : media->getProperties())
    {
        const auto name = entry.name.toString();

        // Without this check a plain value in place of an object would be reported as a missing
        // key text, which hides the real mistake in the fixture.
        if (! entry.value.isObject())
            fail (name + ": fixture entry must contain a JSON object");

        expectDetectorFixtureResult (name, entry.value);
    }
}

//==============================================================================
void KeywiseTest::runBpmSampleRateConversionTest()
{
    // Both files hold the same signal rendered at two rates, so a difference in the result comes
    // from the rate handling and not from the music.
    const auto native = workingFile ("unit-tests-keywise-bpm-44100.wav");
    const auto resampled = workingFile ("unit-tests-keywise-bpm-48000.wav");
    writeBpmFixture (native, 44100);
    writeBpmFixture (resampled, 48000);

    KeywiseDetector::Options options;
    options.analyzeKey = false;
    options.analyzeLevel = false;
    // The range leaves out 60 and 240 BPM, the half and double of the true 120, so an octave error
    // in the tempo estimate cannot be returned as a valid answer.
    options.minBpm = 100.0;
    options.maxBpm = 140.0;
    options.tempoWindowSeconds = 4;

    const auto a = KeywiseDetector::detectFile (native, options);
    const auto b = KeywiseDetector::detectFile (resampled, options);
    // The files are removed before the first check, so a failed expectation does not leave them in
    // the working directory.
    native.deleteFile();
    resampled.deleteFile();

    expectTrue (a.tempo.bpm > 0.0, "expected the native 44.1 kHz fixture to produce a BPM");
    expectTrue (b.tempo.bpm > 0.0, "expected the 48 kHz fixture to produce a BPM through r8brain");
    // The tempo pass may work on resampled audio, yet the reported rate has to remain that of the
    // file.
    expectTrue (b.sampleRate == 48000.0, "expected BPM resampling to preserve the source sample-rate metadata");
    expectTrue (std::abs (a.tempo.bpm - 120.0) <= 3.0, "expected the native fixture BPM to match its pulse rate");
    expectTrue (std::abs (b.tempo.bpm - 120.0) <= 3.0, "expected the resampled fixture BPM to match its pulse rate");
    // The two results are held much closer to each other than to the true tempo: 119 and 119.05
    // pass, while 118.5 and 121 fail although each is within 3 BPM of 120.
    expectTrue (std::abs (a.tempo.bpm - b.tempo.bpm) <= 0.1, "expected native and resampled BPM detection to agree");
}

//==============================================================================
void KeywiseTest::runHalfEvidenceTest()
{
    // A tone on one note in the first half and on another in the second makes the halves
    // distinguishable. The test then checks that a single detector pass keeps them apart and that
    // the keys of every profile can be derived from the kept evidence.
    KeywiseDetector::Options options;
    options.analyzeBpm = false;
    options.keyAnalysisSegmentSeconds = 0.75;
    options.keyFeatureExtractor = 1; // calibrated-quadrature
    options.activeKeyProfile = { KeyContourType::iso226_2023, 79.0 };

    constexpr double sampleRate = 48000.0;
    constexpr int length = 196608;
    // Exactly the middle of the 196608 samples, so the tone changes at 2.048 s, where the track is
    // divided into halves. Moving one constant without the other would mix both tones into one
    // half.
    constexpr int secondToneStart = 98304;

    const KeywiseQuadratureFilterBank bank (sampleRate, options);
    // The tones sit on bin centres of the same kind of bank the detector uses, built with the same
    // rate and options. Notes 0 and 7 of one octave are A and E, which the chroma checks below
    // index as pitchA and pitchE.
    const double firstTone = bank.getBinFrequency (4, 0);
    const double secondTone = bank.getBinFrequency (4, 7);

    juce::AudioBuffer<float> samples (1, length);
    auto* data = samples.getWritePointer (0);

    for (int n = 0; n < length; ++n)
    {
        const double f = n < secondToneStart ? firstTone : secondTone;
        data[n] = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * f * n / sampleRate));
    }

    const auto file = workingFile ("unit-tests-keywise-key-halves.wav");
    writeFloatWav (file, samples, sampleRate, "expected the half-scope fixture writer to open",
                   "expected the half-scope fixture to be written");

    const auto result = KeywiseDetector::detectFile (file, options);
    file.deleteFile();

    expectTrue (result.status == 0, "expected half-scope fixture detection to succeed");

    const auto& evidence = result.keyAnalysis;
    expectTrue (evidence.isValid(), "expected half-scope fixture detection to retain valid evidence");
    // Although one profile was requested as active, the scan has to return a result for each entry
    // of the library list, so that switching the contour later needs no new audio pass.
    expectTrue (result.keyProfiles.size() == makeKeyProfileList().size(),
                "expected one audio pass to produce every library contour profile");
    expectTrue (result.findProfileResult (options.activeKeyProfile) != nullptr
                    && result.activeKeyProfile.matches (options.activeKeyProfile),
                "expected the primary result to select the requested key profile");

    // The flat profile is used here so that the comparison shows the measured energy itself,
    // without the weighting of a contour.
    const auto c1 = evidence.getContourChroma (evidence.firstHalf, flatProfile);
    const auto c2 = evidence.getContourChroma (evidence.secondHalf, flatProfile);
    constexpr int pitchA = 0, pitchE = 7;

    expectTrue (evidence.scopeModel == "re3-first-second-half",
                "expected evidence provenance to identify the legacy half-track scope");
    // The halves may differ by less than 8192 samples, about 0.17 s, because analysis proceeds in
    // blocks and need not split the time to the sample.
    expectTrue (std::abs (evidence.firstHalf.analyzedSeconds - evidence.secondHalf.analyzedSeconds) < 8192.0 / 48000.0,
                "expected the full track to be divided into comparable analyzed halves");
    // The file lasts 4.096 s, which holds five complete windows of 0.75 s, together 3.75 s; the
    // remainder does not count as a sixth.
    expectTrue (evidence.temporalSegments.size() == 5, "expected temporal key evidence to use the requested fixed-duration windows");
    expectTrue (c1[pitchA] > c1[pitchE], "expected first-half evidence to retain the first tone");
    expectTrue (c2[pitchE] > c2[pitchA], "expected second-half evidence to retain the second tone");

    // The first argument picks the scope: 0 is the whole track, 1 the first half and 2 the second
    // half. These flat results are the baseline for every contour in the loop.
    const auto whole = evidence.estimateKey (0, flatProfile, true, true);
    const auto start = evidence.estimateKey (1, flatProfile, true, true);
    const auto end = evidence.estimateKey (2, flatProfile, true, true);
    expectTrue (whole.isPresent() && start.isPresent() && end.isPresent(),
                "expected the half-scope fixture to produce whole, start, and end benchmark keys");

    size_t visited = 0;
    // Collected over the whole loop, since a single contour may well leave this evidence's key and
    // confidence unchanged; it is enough that one of them has an effect.
    bool altered = false;

    for (const auto& stored : result.keyProfiles)
    {
        ++visited;
        // Both models are evaluated from the same evidence and the same stored profile, so the
        // guided result can be held against the major/minor one scope by scope.
        const auto guided = evaluateKeyProfile (evidence, stored, KeywiseKeyModel::benchmarkGuidedModal, true, true);
        const auto majorMinor = evaluateKeyProfile (evidence, stored, KeywiseKeyModel::benchmarkMajorMinor, true, true);

        expectTrue (guided.keyResult.isPresent(), "expected benchmark-guided modes for every key contour");
        // A negative share marks a projection that has not been computed. The detector stores the
        // profile results without it, and evaluateKeyProfile delivers it on demand in its own
        // return value.
        expectTrue (stored.conditionalModePercent < 0 && stored.startConditionalModePercent < 0
                        && stored.endConditionalModePercent < 0,
                    "expected scans to retain canonical profile results without cached benchmark projections");

        // Without a contour the stored profile has to name the same keys as estimateKey did
        // directly on the evidence, in all three scopes.
        if (stored.profile.contourType == KeyContourType::none)
        {
            expectTrue (majorMinor.keyResult.keyText == whole.keyText && majorMinor.keyStartResult.keyText == start.keyText
                            && majorMinor.keyEndResult.keyText == end.keyText,
                        "expected the Flat profile to preserve the public-benchmark result for every scope");
        }
        else if (! sameKeyTextAndAccuracy (majorMinor.keyResult, whole) || ! sameKeyTextAndAccuracy (majorMinor.keyStartResult, start)
                 || ! sameKeyTextAndAccuracy (majorMinor.keyEndResult, end))
        {
            altered = true;
        }

        expectGuidedModalScope (guided.keyResult, majorMinor.keyResult, guided.conditionalModePercent);
        expectGuidedModalScope (guided.keyStartResult, majorMinor.keyStartResult, guided.startConditionalModePercent);
        expectGuidedModalScope (guided.keyEndResult, majorMinor.keyEndResult, guided.endConditionalModePercent);
    }

    // One profile without contour, one for ECMA-418, and two ISO 226 editions at six levels each:
    // 1 + 1 + 2 * 6 = 14.
    expectTrue (visited == 14, "expected None, ECMA-418, and twelve ISO 226 listening-level profiles");
    expectTrue (altered, "expected at least one perceptual contour to alter the benchmark class or confidence on octave-distributed evidence");
}

// Runs the key pass and the tempo pass separately on a real medium, because each does its own work
// and has to poll the cancel callback itself; in a combined run one could hide the silence of the
// other.
void KeywiseTest::runDetectorCancellationTest()
{
    const auto fixture = loadTestJsonObject (re3FixturePath);
    auto* media = fixture.getDynamicObject();

    if (media == nullptr || media->getProperties().isEmpty())
        fail (re3FixturePath + " must contain at least one media result");

    // Any medium would do, so the first one named in the fixture is used; its expected key values
    // are not looked at here.
    const auto file = workingFile (media->getProperties().getName (0).toString());
    expectTrue (file.existsAsFile(), "expected cooperative detector cancellation fixture audio to exist");

    const auto runCancellationPass = [] (const juce::File& audio, bool keyPass) {
        int calls = 0;
        KeywiseDetector::Options options;
        options.analyzeKey = keyPass;
        options.analyzeBpm = ! keyPass;
        // The first 19 calls let the work go on, and from the 20th on the answer stays true, since
        // the count keeps growing. The counter is captured by reference, so it must live as long
        // as options may be called.
        options.cancel = [&calls] { return ++calls >= 20; };

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = KeywiseDetector::detectFile (audio, options);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

        // Reaching 20 shows that the callback is polled repeatedly while work is under way; a
        // detector that asked just once at the start would never be canceled here.
        expectTrue (calls >= 20, "expected cancellation to be checked during active detector work");
        // Cancellation must be visible in both the status number and its text, so that a caller
        // does not take a partial result for a finished one.
        expectTrue (result.status == 1 && result.statusText == "canceled",
                    "expected active detector work to return an explicit canceled result");
        // Measured with a wall clock, so the limit of ten seconds is wide enough for slow machines
        // and still exposes a detector that ignores the callback on a long track.
        expectTrue (elapsed < 10000.0, "expected cooperative detector cancellation not to process the full track");
    };

    runCancellationPass (file, true);
    runCancellationPass (file, false);
}

//==============================================================================
void KeywiseTest::runContourKeyProfileTest()
{
    // Reference-SPL presets and key profiles.
    const auto& presets = getSplPresets();
    // The six levels are also the multiplier in the profile count below, so a new preset changes
    // the counts of 12 and 14 in both tests that check them.
    expectTrue (presets.size() == 6, "expected the generated Loudness reference-SPL presets to be available to Keywise DJ");
    expectTrue (presets.front().name == "Quiet (68 dB SPL)" && presets.front().spl == 68.0,
                "expected Keywise DJ to preserve the first generated reference-SPL preset mapping");
    expectTrue (presets.back().name == "Loud (92 dB SPL)" && presets.back().spl == 92.0,
                "expected Keywise DJ to preserve the last generated reference-SPL preset mapping");

    const auto profiles = makeKeyProfileList();
    expectTrue (profiles.size() == 14, "expected None, ECMA-418, and both ISO 226 editions at six reference SPL values");

    juce::StringArray identifiers;
    // Counted through contourNeedsSpl instead of by contour type, which ties the key profiles to
    // the rule used for loudness contours.
    int splProfiles = 0;

    for (const auto& profile : profiles)
    {
        expectTrue (profile.isNormalised(), "expected every library key profile to be canonical");
        const auto id = profile.toId();
        // The second argument makes the search case-sensitive. Identifiers have to be unique
        // because fromId must lead from each of them back to one profile.
        expectTrue (! identifiers.contains (id, false), "expected every library key profile to have a unique stable identifier");
        identifiers.add (id);

        if (contourNeedsSpl (keyContourToLoudnessContour (profile.contourType)))
            ++splProfiles;
    }

    expectTrue (splProfiles == 12, "expected both ISO 226 editions to use all six discrete listening references");
    expectTrue (profiles.front().contourType == KeyContourType::none, "expected calibrated-flat key detection to be a selectable contour");

    // One row per identifier text. For refused rows just the acceptance is checked, so their
    // contour type of 0 is a filler.
    struct IdCase
    {
        const char* id;
        bool accepted;
        int contourType;
        double referenceSpl; // checked when not NaN
        const char* failure;
    };

    // NaN marks rows whose level is not of interest. It compares unequal to everything, itself
    // included, so the check below has to ask isnan before it compares.
    const auto anySpl = std::numeric_limits<double>::quiet_NaN();
    // The level after the @ must be one of the presets: 79 is accepted and 80 is refused instead
    // of being moved to the nearest. A second @ makes the whole text invalid even though its first
    // part would be accepted alone.
    const IdCase idCases[] {
        { "none", true, 0, anySpl, "expected none to identify calibrated flat response" },
        { "ecma-418", true, 1, anySpl, "expected the ECMA alias to retain its stable profile identifier" },
        { "iso226-2023@79", true, 3, 79.0, "expected phon-dependent profile identifiers to preserve reference SPL" },
        { "iso226-2023@80", false, 0, anySpl, "expected unsupported intermediate phon choices to be rejected" },
        { "iso226-2023@79@83", false, 0, anySpl, "expected malformed profile identifiers to be rejected" },
        { "fletcher-munson", false, 0, anySpl, "expected contours outside KeyContourType to be rejected" },
        { "unknown", false, 0, anySpl, "expected unknown contour identifiers to be rejected" },
    };

    // Starts as ECMA-418, so the first row passes only if fromId really writes type 0. The object
    // is reused from row to row, and the second row must likewise change it back to 1.
    KeywiseKeyProfile parsed { KeyContourType::ecma418, 83.0 };

    for (const auto& idCase : idCases)
    {
        const bool accepted = KeywiseKeyProfile::fromId (idCase.id, parsed);

        if (idCase.accepted)
            expectTrue (accepted && parsed.contourType == idCase.contourType
                            && (std::isnan (idCase.referenceSpl) || parsed.referenceSpl == idCase.referenceSpl),
                        idCase.failure);
        else
            expectTrue (! accepted, idCase.failure);
    }

    // Feature extractors and the command line.
    int extractor = -1;
    // Parsing starts from -1, which is no extractor number, so a parser that reports success
    // without writing its output is caught.
    expectTrue (parseKeyFeatureExtractorId ("calibrated-quadrature", extractor) && extractor == 1,
                "expected calibrated extractor provenance to parse");
    expectTrue (getKeyFeatureExtractorId (extractor) == "calibrated-quadrature",
                "expected calibrated extractor provenance to use a stable identifier");
    extractor = -1;
    expectTrue (parseKeyFeatureExtractorId ("legacy-re3", extractor) && extractor == 0,
                "expected the RE3 compatibility extractor to retain its stable provenance identifier");
    // Shortened names must be refused rather than guessed, since the identifier is stored as
    // provenance and has to match one extractor exactly.
    expectTrue (! parseKeyFeatureExtractorId ("legacy", extractor) && ! parseKeyFeatureExtractorId ("calibrated", extractor),
                "expected retired feature-extractor aliases to be rejected");

    // parseOptions is given the prefix and finds its options behind it: the prefix
    // --keywise-detect and the ending -key-feature-extractor together form the argument passed
    // here.
    const juce::ArgumentList arguments ("", juce::StringArray { "--keywise-detect-key-feature-extractor=legacy-re3" });
    expectTrue (KeywiseDetector::parseOptions (arguments, "--keywise-detect").keyFeatureExtractor == 0,
                "expected the canonical detector CLI option to select the RE3 compatibility extractor");

    // Quadrature filter bank: a unit cosine of any phase measures magnitude 1 in its own bin.
    {
        // Correlates a cosine with the cosine and sine kernels of its bin. Over a finite window
        // these two kernels are not exactly orthogonal, so the raw magnitude would vary with
        // phase; the inverse Gram matrix takes out their overlap and scale.
        const KeywiseDetector::Options defaults;
        const KeywiseQuadratureFilterBank bank (48000.0, defaults);
        const int kernelLength = bank.getKernelLength();
        const auto& cosineKernels = bank.getCosineKernels();
        const auto& sineKernels = bank.getSineKernels();
        const auto& inverseGram = bank.getInverseGram();
        const int positions = bank.getPositionCount();
        // The four quarter turns put the signal entirely on one of the two axes, with either sign.
        // The angle 0.37 lies between them, where both components contribute and a wrong cross
        // term would show.
        const double phases[] { 0.0, juce::MathConstants<double>::halfPi, juce::MathConstants<double>::pi,
                                1.5 * juce::MathConstants<double>::pi, 0.37 };

        for (int octave = 0; octave < bank.getOctaveCount(); ++octave)
        {
            for (int note = 0; note < 12; ++note)
            {
                const double f = bank.getBinFrequency (octave, note);
                // The matrices are ordered by octave, window position and note. Leaving out the
                // position term selects position 0; octave 2, note 5 is therefore entry 24 *
                // positions + 5.
                const auto& g = inverseGram[(size_t) (octave * positions * 12 + note)];
                // The kernels use the same order with the sample index between position and note,
                // so the twelve notes of one sample lie side by side. Converting to size_t before
                // multiplying by the kernel length keeps the product out of int range limits.
                const size_t kernelBase = (size_t) (octave * positions) * (size_t) kernelLength * 12;

                for (auto phase : phases)
                {
                    double c = 0.0, s = 0.0;

                    for (int n = 0; n < kernelLength; ++n)
                    {
                        const double x = std::cos (juce::MathConstants<double>::twoPi * f * n / 48000.0 + phase);
                        const size_t index = kernelBase + (size_t) n * 12 + (size_t) note;
                        c += x * cosineKernels[index];
                        s += x * sineKernels[index];
                    }

                    // The matrix is symmetric, so b serves both off-diagonal places. The product
                    // gives the amplitudes of the cosine and sine parts, here cos(phase) and
                    // -sin(phase), whose hypotenuse is 1 for every phase.
                    const double u = g.a * c + g.b * s;
                    const double v = g.b * c + g.c * s;
                    expectTrue (std::abs (std::hypot (u, v) - 1.0) < 1e-10,
                                "expected every calibrated quadrature bin to be invariant to input phase");
                }
            }
        }

        // ECMA-418: the response table and the level analysis's fitted IIR agree, relative to 1 kHz.
        KeywiseBiquadCascade cascade;
        designEcma418 (cascade, 1, 48000.0);
        const auto contourGain = [] (double f) { return (double) getContourGain (KeywiseWeightingContour::ecma418, (float) f, 83.0f); };
        // Both curves are divided by their own value at 1 kHz, because the table and the filter
        // may differ in overall gain; the comparison is about their shape.
        const double referenceMagnitude = getBiquadCascadeMagnitude (cascade, 1000.0);
        const double referenceGain = contourGain (1000.0);
        // Pairs of octave and note in rising frequency, from the lowest bin up to the top octave.
        // The two comparisons after the loop rely on this order.
        const int probes[3][2] { { 0, 0 }, { 5, 2 }, { 7, 2 } };
        double probeGains[3] {};

        for (int i = 0; i < 3; ++i)
        {
            const double f = bank.getBinFrequency (probes[i][0], probes[i][1]);
            const double relativeMagnitude = getBiquadCascadeMagnitude (cascade, f) / referenceMagnitude;
            probeGains[i] = contourGain (f);
            const double error = std::abs (20.0 * std::log10 ((probeGains[i] / referenceGain) / relativeMagnitude));

            // Written as a negated comparison so that a NaN error, for instance from a zero
            // magnitude, fails too. The limit of 0.05 dB corresponds to about 0.6 percent in
            // amplitude.
            if (! (error < 0.05))
                fail ("expected the shared response table and fitted ECMA-418 IIR to agree at " + juce::String (f, 1)
                      + " Hz: error=" + juce::String (error, 4) + " dB");
        }

        expectTrue (probeGains[0] < probeGains[1], "expected ECMA-418 key features to attenuate bass relative to 1 kHz");
        expectTrue (probeGains[1] < probeGains[2], "expected ECMA-418 key features to emphasize the upper midrange relative to 1 kHz");
    }

    expectTrue (std::abs (getContourGain (KeywiseWeightingContour::none, 50.0f, 83.0f) - 1.0f) < 1e-7f,
                "expected None to be a true flat calibrated contour");
    // The quietest and the loudest preset are compared at a bass frequency, where equal-loudness
    // curves depend strongly on level. The absolute difference is taken, so the test does not fix
    // which one is larger.
    expectTrue (std::abs (getContourGainDb (KeywiseWeightingContour::iso226_2023, 50.0f, 68.0f)
                          - getContourGainDb (KeywiseWeightingContour::iso226_2023, 50.0f, 92.0f))
                    > 0.1f,
                "expected reference SPL to change phon-dependent contours");

    // Stored evidence re-weighted without audio.
    const auto twoBin = makeTwoBinEvidence();
    expectTrue (twoBin.isValid(), "expected complete transition evidence to be valid");
    // Both bins hold 0.5, so equal chroma shows that the stored values are used unweighted. The
    // ECMA-418 profile then has to tip the same evidence towards the 1000 Hz bin.
    const auto flatChroma = twoBin.getFirstHalfChroma (flatProfile);
    expectTrue (std::abs (flatChroma[0] - flatChroma[1]) < 1e-10, "expected stored calibrated evidence to reproduce flat chroma");
    const auto ecmaChroma = twoBin.getFirstHalfChroma (ecmaProfile);
    expectTrue (ecmaChroma[1] > ecmaChroma[0], "expected stored calibrated evidence to support ECMA reweighting without audio");

    // The frozen benchmark head and its projections.
    const auto distributed = makeOctaveDistributedEvidence();
    // These direct estimates on flat evidence are the reference for the profile evaluations that
    // follow, which take another route to the same scopes.
    const auto whole = distributed.estimateKey (0, flatProfile, true, true);
    const auto start = distributed.estimateKey (1, flatProfile, true, true);
    const auto end = distributed.estimateKey (2, flatProfile, true, true);

    const auto flatMajorMinor = evaluateKeyProfile (distributed, freshProfileResult (flatProfile), KeywiseKeyModel::benchmarkMajorMinor, true, true);
    const auto ecmaMajorMinor = evaluateKeyProfile (distributed, freshProfileResult (ecmaProfile), KeywiseKeyModel::benchmarkMajorMinor, true, true);
    const auto ecmaGuided = evaluateKeyProfile (distributed, freshProfileResult (ecmaProfile), KeywiseKeyModel::benchmarkGuidedModal, true, true);

    expectTrue (KeywiseLinearKeyModel::getModelId() == "public-benchmark-balanced-linear-v1",
                "expected the benchmark compatibility head to retain a stable model identity");
    // The modal identity is the benchmark identity with a suffix, which records that the
    // projection builds on that head. A change to either part needs a new text, because results
    // made by different models could not be told apart otherwise.
    expectTrue (getCompatibilityAdjustedModalModelId() == "public-benchmark-balanced-linear-v1+contour-profiled-velqo-modal-v3",
                "expected the contour-profiled modal projection to retain a stable model identity");
    // Root 7 is E, seven semitones above A. The exact 17 percent depends on the values from
    // modularValues, the bank's frequencies, the halves' durations and the model coefficients, so
    // a change in one of these can move it.
    expectTrue (whole.keyText == "E minor" && whole.rootName == "E" && whole.modeName == "minor" && whole.rootValue == 7
                    && whole.accuracyPercent == 17,
                "expected the frozen compatibility coefficients to reproduce their Python reference prediction");
    expectTrue (start.isPresent() && end.isPresent(),
                "expected the frozen benchmark head to project the stored first and second halves independently");
    expectTrue (flatMajorMinor.keyResult.keyText == whole.keyText && flatMajorMinor.keyStartResult.keyText == start.keyText
                    && flatMajorMinor.keyEndResult.keyText == end.keyText,
                "expected the Flat profile to preserve exact public-benchmark behavior");
    expectTrue (ecmaMajorMinor.keyResult.isPresent() && ecmaGuided.keyResult.isPresent()
                    && ecmaMajorMinor.keyResult.rootValue == ecmaGuided.keyResult.rootValue,
                "expected both benchmark models to use the selected contour for their root decision");
    // One changed scope is enough, and a shift in accuracy counts as well as a new key, since a
    // contour need not overturn every decision.
    expectTrue (! sameKeyTextAndAccuracy (ecmaMajorMinor.keyResult, flatMajorMinor.keyResult)
                    || ! sameKeyTextAndAccuracy (ecmaMajorMinor.keyStartResult, flatMajorMinor.keyStartResult)
                    || ! sameKeyTextAndAccuracy (ecmaMajorMinor.keyEndResult, flatMajorMinor.keyEndResult),
                "expected ECMA-418 to alter the benchmark head's class or confidence projection");

    // Key models and their presentation.
    for (int model = 0; model < 3; ++model)
    {
        int parsedModel = -1;
        expectTrue (parseKeyModelId (getKeyModelId (model), parsedModel) && parsedModel == model,
                    "expected every key model to retain a stable round-trip identity");
        // The model number serves as the index of its option text too, so a new model needs an
        // identifier and both texts, and the loop bound has to grow with it.
        const auto texts = keyModelOption (model);
        expectTrue (texts.label.isNotEmpty() && texts.tooltip.isNotEmpty(),
                    "expected every key model to have customer-facing text");
    }

    expectTrue (getKeyModelDisplayName (KeywiseKeyModel::benchmarkMajorMinor) == "Benchmark Major/minor",
                "expected the conventional model name to use the product's Major/minor casing");
    // Root 3 is C, and modes 0 and 1 stand for the two families. The major/minor model prints them
    // as plain families, while the guided model prints the same pair 3 and 1 as Cm aeolian.
    expectTrue (formatKeyForKeyModel (KeywiseKeyModel::benchmarkMajorMinor, 3, 0) == "C Major"
                    && formatKeyForKeyModel (KeywiseKeyModel::benchmarkMajorMinor, 3, 1) == "C minor",
                "expected Benchmark Major/minor presentation not to expose its internal Ionian and Aeolian family representation");
    expectTrue (formatKeyForKeyModel (KeywiseKeyModel::benchmarkGuidedModal, 3, 1) == "Cm aeolian",
                "expected modal key models to retain detailed mode presentation");
    // Root 12 gives an empty text here, unlike the Re3Key constructor, which wraps it to 0.
    // Callers can thus show an absent key as blank instead of as A.
    expectTrue (formatKeyForKeyModel (KeywiseKeyModel::benchmarkGuidedModal, 12, 0).isEmpty()
                    && formatKeyForKeyModel (KeywiseKeyModel::benchmarkMajorMinor, -1, 0).isEmpty()
                    && formatKeyForKeyModel (KeywiseKeyModel::benchmarkMajorMinor, 3, -1).isEmpty(),
                "expected invalid roots and modes not to produce a display key");

    // Root/family conditioning of modal scores, on the scorer's own D dorian template.
    KeywiseModeScorer scorer;
    // Counted from A, the weight lies on A, B, C, D, E, F and G and is strongest on D. The F makes
    // the key minor on D, and B in place of Bb separates dorian from aeolian, so the expected mode
    // follows from the template. The weights add up to 1.
    scorer.addChroma ({ 0.16, 0.0, 0.12, 0.12, 0.0, 0.2, 0.0, 0.12, 0.16, 0.0, 0.12, 0.0 }, 1.0);

    // Chroma that has been added may still be held back as pending; flushing brings it into the
    // scores before a mode is chosen.
    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    constexpr int rootD = 5;
    // Root and family are given from outside and the scorer decides only among the modes of that
    // family, here 1 for minor. The confidence is a share within the family, so it lies strictly
    // between 0 and 1 while several modes compete.
    const auto modal = scorer.chooseModeInFamily (rootD, 1, true);
    expectTrue (modal.startKey.root == rootD && modal.startKey.mode == KeywiseKeyMode::dorian,
                "expected corrected root/family conditioning to preserve a Dorian modal preference");
    expectTrue (modal.confidence > 0.0 && modal.confidence < 1.0,
                "expected the advanced mode score to be conditional within the corrected family");
    // With the last argument false, aeolian alone stands for the minor family. Having no
    // competitor it gets the full share, so the confidence is exactly 1.0 even though the chroma
    // favours dorian.
    const auto conventional = scorer.chooseModeInFamily (rootD, 1, false);
    expectTrue (conventional.startKey.root == rootD && conventional.startKey.mode == KeywiseKeyMode::aeolian
                    && conventional.confidence == 1.0,
                "expected disabled advanced-key detection to collapse the conditioned result to conventional minor");

    // The evidence document.
    KeywiseKeyAnalysisEvidence readBack;
    juce::String error;
    expectTrue (readBack.fromJson (twoBin.toJson(), error), "expected key analysis JSON to round trip: " + error);
    // The note values are compared for exact equality. Those of the two-bin evidence are 0 and
    // 0.5, which decimal text represents without loss, so no tolerance is needed.
    expectTrue (readBack.isValid() && readBack.algorithm == twoBin.algorithm && readBack.scopeModel == twoBin.scopeModel
                    && readBack.firstHalf.octaveNoteValues == twoBin.firstHalf.octaveNoteValues
                    && readBack.temporalSegments.size() == twoBin.temporalSegments.size(),
                "expected key analysis JSON to preserve evidence and provenance");
}
