/*
 * Feeds synthesised audio to the detector and checks key, level and tempo results, read counts and
 * failure outcomes. Tests that need exact control over decoding hand a BufferReader to detectKey,
 * detectTempo or detectReader; those about paths, formats and permissions write real files and go
 * through detectFile. The expected numbers rest on blocks of 8192 frames, the last one padded,
 * with the key evidence split into two halves at the midpoint. Reads are counted because the
 * analyses are meant to share one decoding.
 */
#include "KeywiseDetector.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseLevelAnalyzer.h"

#include "KeywiseClaimingAudio.h"
#include "KeywiseTempoSignals.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double rate = 44100.0;
// Must equal the detector's own read size: the expected read counts and analysed seconds are
// multiples of it. At 44100 Hz a block lasts about 0.186 s.
constexpr int block = 8192;
constexpr double blockSeconds = block / rate;

// C - F - G - C, two seconds per chord, each chord's notes with decaying harmonics; every run of
// four chords holds the whole C major scale.
void renderCMajorProgression (float* out, int length)
{
    const double chords[4][4] {
        { 130.81, 261.63, 329.63, 392.00 }, // C
        { 174.61, 220.00, 261.63, 349.23 }, // F
        { 196.00, 246.94, 293.66, 392.00 }, // G
        { 130.81, 261.63, 329.63, 392.00 }, // C
    };
    const int chordLength = (int) (2.0 * rate);

    for (int n = 0; n < length; ++n)
    {
        // Picks the chord by time: frame 200000 / 88200 gives 2, the G chord, and after eight
        // seconds the row starts again.
        const auto& chord = chords[(n / chordLength) % 4];
        double v = 0.0;

        for (auto f : chord)
            for (int h = 1; h <= 3; ++h)
                v += std::sin (2.0 * pi * f * h * n / rate) / (h * h);

        // Harmonics weighted 1, 1/4 and 1/9 reach at most 1.36 per note, so four notes times 0.12
        // stay below 0.66 and do not clip in a 16-bit file.
        out[n] = (float) (0.12 * v);
    }
}

// A negative musicChannel leaves all channels silent. The clear is needed because a new
// AudioBuffer does not initialise its samples.
juce::AudioBuffer<float> makeAudio (int channels, int length, int musicChannel)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();

    if (musicChannel >= 0)
        renderCMajorProgression (audio.getWritePointer (musicChannel), length);

    return audio;
}

// Serves a buffer as a float reader, counts its reads and can fail from a given frame on.
class BufferReader : public juce::AudioFormatReader
{
public:
    // The base class gets no input stream, as the samples come from memory. The reported rate can
    // differ from the one the audio was rendered at, which lets a test pose as another sample rate
    // without new audio.
    explicit BufferReader (juce::AudioBuffer<float> audioToServe, double rateToReport = rate)
        : juce::AudioFormatReader (nullptr, "buffer"), audio (std::move (audioToServe))
    {
        sampleRate = rateToReport;
        bitsPerSample = 32;
        // Tells callers that the int pointers passed to readSamples really carry float samples.
        usesFloatingPointData = true;
        numChannels = (unsigned int) audio.getNumChannels();
        lengthInSamples = audio.getNumSamples();
    }

    // Failed reads are counted too, since the counters go up before the failure check. The copy
    // does not clamp, so callers must ask for frames within lengthInSamples.
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        ++readCalls;
        framesRead += numSamples;

        // A read fails as a whole if it reaches past failFrom. With failFrom at 10 * block, blocks
        // 0 to 9 are served and the next one delivers nothing.
        if (startSampleInFile + numSamples > failFrom)
            return false;

        for (int channel = 0; channel < numDestChannels; ++channel)
            if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                std::copy_n (audio.getReadPointer (channel, (int) startSampleInFile), numSamples, dest + startOffsetInDestBuffer);

        return true;
    }

    juce::AudioBuffer<float> audio;
    // The default lies beyond any buffer, so a reader does not fail unless a test asks for it.
    juce::int64 failFrom = std::numeric_limits<juce::int64>::max();
    int readCalls = 0;
    juce::int64 framesRead = 0;
};

// Answers false if the stream or the writer cannot be made. A buffer without samples is allowed
// and gives a file with a header alone.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return false;

    // Ownership has passed to the writer, whose destruction on return finishes the file.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Two profiles instead of the full list keep the tests quick. Tempo is off so that the read counts
// below show the key and level passes alone; tests that want it switch it back on.
KeywiseDetector::Options fewProfileOptions()
{
    KeywiseDetector::Options options;
    options.keyProfiles = { { KeyContourType::none, 83.0 }, { KeyContourType::ecma418, 83.0 } };
    options.analyzeBpm = false;
    return options;
}

// Root value 3 in ionian mode is C major in this numbering.
const juce::String cMajorKeycode = Re3Key (3, KeywiseKeyMode::ionian).getKeycode (true);

void expectNoKey (const KeywiseKeyResult& result)
{
    EXPECT_FALSE (result.isPresent()) << result.keyText;
    EXPECT_EQ (result.rootValue, -1);
    EXPECT_EQ (result.accuracyPercent, -1);
}

// The state of a level analysis that ran into nothing or was switched off: the settings are filled
// in, but nothing was measured. A detection that failed or was cancelled differs, as even its
// settings stay at zero.
void expectDefaultLevels (const KeywiseLevelAnalysis& level)
{
    EXPECT_TRUE (level.getSettings() == KeywiseLevelAnalysis::getDetectionSettings());
    EXPECT_EQ (level.lowerPercentileLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (level.upperPercentileLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (level.distributionLevelDb, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (level.integratedLufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (level.momentaryMeasurementCount, 0);
}
} // namespace

TEST (KeywiseDetector, ACMajorProgressionFileYieldsTheCMajorKeycodeUnderEveryProfile)
{
    KeywiseTestFolder folder;
    const juce::File file (folder.path ("progression.wav"));
    // Sixteen seconds hold the progression twice, so each half contains all four chords and both
    // halves must find the same key. The second channel is silent.
    ASSERT_TRUE (writeWav (file, makeAudio (2, (int) (16.0 * rate), 0)));

    const auto result = KeywiseDetector::detectFile (file, {});
    ASSERT_EQ (result.status, KeywiseDetector::Status::ok);
    EXPECT_EQ (result.statusText, "ok");
    EXPECT_EQ (result.sampleRate, rate);
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_EQ (result.lengthInSamples, (juce::int64) (16.0 * rate));

    EXPECT_EQ (result.keyResult.keycode, cMajorKeycode) << result.keyResult.keyText;
    EXPECT_EQ (result.keyStartResult.keycode, cMajorKeycode);
    EXPECT_GT (result.keyResult.accuracyPercent, 0);
    EXPECT_FALSE (result.keyEndResult.isPresent()); // no key change between the halves
    EXPECT_TRUE (result.activeKeyProfile.matches ({ KeyContourType::ecma418, 83.0 }));

    // An assertion, because a short list would let the loop below pass without checking the
    // missing profiles.
    ASSERT_EQ (result.keyProfiles.size(), makeKeyProfileList().size());
    for (auto& entry : result.keyProfiles)
    {
        EXPECT_EQ (entry.keyResult.keycode, cMajorKeycode) << entry.profile.toId() << ": " << entry.keyResult.keyText;
        EXPECT_EQ (entry.conditionalModePercent, -1);
    }

    EXPECT_TRUE (result.keyAnalysis.isValid());
    // The split falls on a block boundary: 705600 frames make 87 blocks, and the midpoint at
    // 352800 is crossed in the 44th, which leaves 44 against 43.
    EXPECT_NEAR (result.keyAnalysis.firstHalf.analyzedSeconds, result.keyAnalysis.secondHalf.analyzedSeconds, blockSeconds + 1e-9);
    EXPECT_TRUE (result.levelAnalysis.isValid());
    EXPECT_TRUE (std::isfinite (result.levelAnalysis.integratedLufs));
}

// Halves change after the block that crosses the midpoint. Three blocks have theirs at frame
// 12288, inside the second, so two count for the first half and one for the second. Silent blocks
// are read but add no analysed time.
TEST (KeywiseDetector, KeyPassEdgeCasesOfShortSilentAndOneSidedFiles)
{
    const struct
    {
        const char* name;
        int channels, length, musicChannel;
        int expectedReads;
        double firstHalfSeconds, secondHalfSeconds;
    } cases[] {
        // One padded block: it already crosses the midpoint, so the scorers are reset after it.
        { "0.1 s", 1, 4410, 0, 1, blockSeconds, 0.0 },
        { "one exact block", 1, block, 0, 1, blockSeconds, 0.0 },
        // Ends with an empty block: no fourth read.
        { "three exact blocks", 1, 3 * block, 0, 3, 2 * blockSeconds, blockSeconds },
        { "silence", 1, 20 * block, -1, 20, 0.0, 0.0 },
        // Only the first channel is analysed; here it is silent.
        { "music on the right only", 2, 20 * block, 1, 20, 0.0, 0.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh reader for each case, as its counters run on from call to call.
        BufferReader reader (makeAudio (c.channels, c.length, c.musicChannel));
        KeywiseDetectionResult result;
        KeywiseLevelAnalyzer level;
        KeywiseDetector::detectKey (reader, fewProfileOptions(), result, level);

        EXPECT_EQ (reader.readCalls, c.expectedReads);
        EXPECT_NEAR (result.keyAnalysis.firstHalf.analyzedSeconds, c.firstHalfSeconds, 1e-9);
        EXPECT_NEAR (result.keyAnalysis.secondHalf.analyzedSeconds, c.secondHalfSeconds, 1e-9);
        // The analysis is valid only with evidence in the second half, so a file of one block
        // never gives a valid one.
        EXPECT_EQ (result.keyAnalysis.isValid(), c.secondHalfSeconds > 0.0);
        ASSERT_EQ (result.keyProfiles.size(), 2u);

        // A single block holds music but leaves the second half empty, so no key is expected from
        // it, just as with silence in the first channel.
        const bool keyExpected = c.musicChannel == 0 && c.length > block;
        for (auto& entry : result.keyProfiles)
            EXPECT_EQ (entry.keyResult.isPresent(), keyExpected) << entry.profile.toId();

        if (! keyExpected)
            expectNoKey (result.keyResult);
    }
}

TEST (KeywiseDetector, TemporalSegmentsOfTenSecondsHoldFiftyFourBlocks)
{
    BufferReader reader (makeAudio (1, (int) (25.0 * rate), 0));
    auto options = fewProfileOptions();
    // 10 s / 0.18576 s is 53.8 blocks, and a segment takes whole blocks, so it closes after 54.
    // The 25 s make 1102500 frames, or 134.6 blocks, read as 135.
    options.keyAnalysisSegmentSeconds = 10.0;
    KeywiseDetectionResult result;
    KeywiseLevelAnalyzer level;
    KeywiseDetector::detectKey (reader, options, result, level);

    // 135 blocks, the last one padded: 54 + 54 + 27.
    const auto& segments = result.keyAnalysis.temporalSegments;
    ASSERT_EQ (segments.size(), 3u);
    EXPECT_NEAR (segments[0].analyzedSeconds, 54 * blockSeconds, 1e-9);
    EXPECT_NEAR (segments[1].analyzedSeconds, 54 * blockSeconds, 1e-9);
    EXPECT_NEAR (segments[2].analyzedSeconds, 27 * blockSeconds, 1e-9);
    EXPECT_TRUE (result.keyAnalysis.isValid());
}

// The legacy extractor scores one profile, so the list stays empty and the key is found in
// keyResult alone.
TEST (KeywiseDetector, TheLegacyExtractorReportsOnlyTheActiveProfile)
{
    BufferReader reader (makeAudio (1, (int) (16.0 * rate), 0));
    auto options = fewProfileOptions();
    options.keyFeatureExtractor = 0;
    // 80 dB is deliberately no preset: the result must hold the normalised profile, at the nearest
    // preset of 79 dB, and still match the one asked for.
    options.activeKeyProfile = { KeyContourType::iso226_2003, 80.0 };
    KeywiseDetectionResult result;
    KeywiseLevelAnalyzer level;
    KeywiseDetector::detectKey (reader, options, result, level);

    EXPECT_TRUE (result.keyProfiles.empty());
    EXPECT_EQ (result.keyResult.keycode, cMajorKeycode) << result.keyResult.keyText;
    EXPECT_TRUE (result.activeKeyProfile.isNormalised());
    EXPECT_TRUE (result.activeKeyProfile.matches (options.activeKeyProfile));
    EXPECT_EQ (result.keyAnalysis.featureExtractor, "legacy-re3");
}

TEST (KeywiseDetector, EveryBlockReachesTheLevelAnalysisWhateverShareIsKeyAnalysed)
{
    // 120 full blocks: with 10 percent, blocks 0..9 and 100..109 are key-analysed.
    const auto audio = makeAudio (2, 120 * block, 0);
    const juce::File noFile;

    // The level-only run is the yardstick: adding the key pass must not change a single level
    // value.
    auto levelOnly = fewProfileOptions();
    levelOnly.analyzeKey = false;
    BufferReader levelReader (audio);
    const auto reference = KeywiseDetector::detectReader (noFile, levelReader, levelOnly);
    ASSERT_EQ (reference.status, 0);
    ASSERT_TRUE (reference.levelAnalysis.isValid());
    EXPECT_EQ (levelReader.readCalls, 120);

    for (int percent : { 100, 10 })
    {
        SCOPED_TRACE (percent);
        auto options = fewProfileOptions();
        options.keyAnalysisPercent = percent;
        BufferReader reader (audio);
        const auto result = KeywiseDetector::detectReader (noFile, reader, options);
        EXPECT_EQ (result.status, 0);
        EXPECT_EQ (reader.readCalls, 120); // one decoding serves key and level
        // Compared for equality, without tolerance, since the level analysis has to see the same
        // blocks whatever the key share is.
        EXPECT_TRUE (result.levelAnalysis == reference.levelAnalysis);

        // Without level analysis the blocks outside the share are not decoded at all.
        options.analyzeLevel = false;
        BufferReader keyOnlyReader (audio);
        const auto keyOnly = KeywiseDetector::detectReader (noFile, keyOnlyReader, options);
        // At 10 percent the first ten of each hundred blocks are used, so 120 blocks give 10 + 10
        // = 20 reads.
        EXPECT_EQ (keyOnlyReader.readCalls, percent == 100 ? 120 : 20);
        EXPECT_NEAR (keyOnly.keyAnalysis.firstHalf.analyzedSeconds + keyOnly.keyAnalysis.secondHalf.analyzedSeconds,
                     (percent == 100 ? 120 : 20) * blockSeconds, 1e-9);
        expectDefaultLevels (keyOnly.levelAnalysis);
    }
}

TEST (KeywiseDetector, DamagedSamplesSpoilNeitherKeyNorLevelNorTempo)
{
    // Chords over drums, then a few samples made NaN or infinite, as a damaged float file decodes.
    auto clean = makeAudio (2, (int) (30.0 * rate), 0);
    juce::AudioBuffer<float> drums (2, clean.getNumSamples());
    float* drumChannels[] = { drums.getWritePointer (0), drums.getWritePointer (1) };
    KeywiseTempoSignals::renderDrums (drumChannels, 2, 0, drums.getNumSamples(), KeywiseTempoSignals::backbeat, 124.0, rate);
    for (int channel = 0; channel < 2; ++channel)
        clean.addFrom (channel, 0, drums, channel, 0, drums.getNumSamples());

    // A deep copy, so the damage does not touch the reference audio.
    auto damaged = clean;
    // The three bad values fall on different frames close together, in both channels, and return
    // every 40000 frames. That gives 34 damaged spots in 30 s, so each analysis meets some
    // throughout the file.
    for (int i = 1000; i < damaged.getNumSamples(); i += 40000)
    {
        damaged.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        damaged.setSample (1, i + 7, std::numeric_limits<float>::infinity());
        damaged.setSample (0, i + 9, -std::numeric_limits<float>::infinity());
    }

    // Both input scalings of the key analysis are tried, because the samples are converted
    // differently in each.
    for (bool scaled : { false, true })
    {
        SCOPED_TRACE (scaled ? "float input" : "16-bit input");
        auto options = fewProfileOptions();
        options.analyzeBpm = true;
        options.re3ScaledInput = scaled;
        BufferReader cleanReader (clean), damagedReader (damaged);
        const auto reference = KeywiseDetector::detectReader ({}, cleanReader, options);
        const auto result = KeywiseDetector::detectReader ({}, damagedReader, options);
        ASSERT_EQ (result.status, 0);
        ASSERT_GT (reference.tempo.bpm, 0.0);
        // A tolerance is needed, as the damaged frames are lost to the analysis; the key, being a
        // choice among few, must match exactly.
        EXPECT_NEAR (result.tempo.bpm, reference.tempo.bpm, 0.2); // unguarded, the damage doubles it
        EXPECT_TRUE (result.keyAnalysis.isValid());
        EXPECT_EQ (result.keyResult.keycode, reference.keyResult.keycode);
        EXPECT_TRUE (result.levelAnalysis.isValid());
        EXPECT_NEAR (result.levelAnalysis.distributionLevelDb, reference.levelAnalysis.distributionLevelDb, 0.5);
        EXPECT_NEAR (result.levelAnalysis.integratedLufs, reference.levelAnalysis.integratedLufs, 0.5);
    }
}

TEST (KeywiseDetector, DriverOutcomesForPathsThatCannotBeAnalysed)
{
    KeywiseTestFolder folder;
    const juce::File text (folder.path ("notes.wav"));
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const juce::File empty (folder.path ("empty.wav"));
    // A valid file with no frames; it must come out as unsupported, not as a successful detection
    // of nothing.
    ASSERT_TRUE (writeWav (empty, juce::AudioBuffer<float> (1, 0)));

    KeywiseDetector::Options cancelled;
    // Asks for the stop on the very first call. Its row names a missing file on purpose: the
    // answer "canceled" shows that the callback is asked before the file is looked for.
    cancelled.cancel = [] { return true; };

    const struct
    {
        const char* name;
        juce::File file;
        KeywiseDetector::Options options;
        int status;
        const char* text;
    } cases[] {
        { "empty path", juce::File(), {}, 2, "file not found" },
        { "missing file", folder.folder.getChildFile ("missing.wav"), {}, 2, "file not found" },
        { "folder", folder.folder, {}, 2, "file not found" },
        { "not audio", text, {}, 3, "unsupported audio format" },
        { "no samples", empty, {}, 3, "unsupported audio format" },
        { "cancelled from the start", folder.folder.getChildFile ("missing.wav"), cancelled, 1, "canceled" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = KeywiseDetector::detectFile (c.file, c.options);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.statusText, c.text);
        // None of these paths gets as far as an open reader, so the format fields and the identity
        // must keep their defaults.
        EXPECT_EQ (result.sampleRate, 0.0);
        EXPECT_EQ (result.numChannels, 0);
        EXPECT_EQ (result.lengthInSamples, 0);
        EXPECT_TRUE (result.identity.title.isEmpty());
        EXPECT_FALSE (result.keyAnalysis.isValid());
        EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
        EXPECT_EQ (result.levelAnalysis.windowSeconds, 0.0); // not even the settings were filled
        EXPECT_EQ (result.tempo.accuracyPercent, -1);
    }
}

// A header can promise far more frames than the file has bytes for. The detector must report what
// could really be read, and fail if that is nothing.
TEST (KeywiseDetector, AudioThatClaimsMoreThanItHoldsGivesTheLengthItHoldsOrAReadFailure)
{
    KeywiseTestFolder folder ("keywise-detector-claims");
    using namespace KeywiseClaimingAudio;
    const auto tenMinutes = (uint64_t) (600 * 44100);

    const auto flac = makeFlac (12.0);
    // Makes sure that 5000 bytes are a small part of the file, under 2.5 percent, so the cut is a
    // real one.
    ASSERT_GT (flac.getSize(), (size_t) 200000);
    // The memory stream does not copy, so the block must outlive the reader. The reader owns the
    // stream, and the final true has the stream deleted if opening fails.
    juce::AudioFormatReader* whole = juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (flac, false), true);
    ASSERT_NE (whole, nullptr);
    const auto flacFrames = whole->lengthInSamples;
    delete whole;

    // The held frames are the bytes after the 44-byte header divided by the frame size. 4096 bytes
    // of 16-bit stereo hold 4052 / 4 = 1013 frames, and 100 bytes hold 14. The FLAC bound doubles
    // the proportional share to allow for uneven compression, and multiplies before dividing so
    // that the integer division loses little.
    const struct
    {
        const char* name;
        const char* extension;
        juce::MemoryBlock bytes;
        juce::int64 claimed;
        juce::int64 held; // -1: the frames in the first bytes of a FLAC file, no more than heldAtMost
        juce::int64 heldAtMost;
    } cases[] {
        { "4 KB of 8-bit mono claiming 2^31 frames", ".wav", makeWav (1, 8, 1ull << 31, 4096), 1ll << 31, 4096 - 44, 0 },
        { "4 KB of 16-bit stereo claiming ten minutes", ".wav", makeWav (2, 16, tenMinutes, 4096), (juce::int64) tenMinutes, (4096 - 44) / 4, 0 },
        { "100 bytes claiming ten seconds", ".wav", makeWav (2, 16, 441000, 100), 441000, (100 - 44) / 4, 0 },
        { "a header alone claiming ten seconds", ".wav", makeWav (2, 16, 441000, 44), 441000, 0, 0 },
        { "a whole WAV", ".wav", makeWav (2, 16, 44100, 44 + 44100 * 4), 44100, 44100, 0 },
        // Noise compresses evenly: the first 5000 bytes hold about 5000 / size of the frames.
        { "a FLAC file cut at 5000 bytes", ".flac", juce::MemoryBlock (flac.getData(), 5000), flacFrames, -1,
          flacFrames * 5000 / (juce::int64) flac.getSize() * 2 },
        { "a whole FLAC file", ".flac", flac, flacFrames, flacFrames, 0 },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto file = folder.folder.getChildFile ("claim-" + juce::String (i) + c.extension);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // The header's claim, as the format layer reads it.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> claiming (formats.createReaderFor (file));
        ASSERT_NE (claiming, nullptr);
        // Shows that the false length really reaches the detector; if the format layer corrected
        // it, the checks below would prove nothing.
        EXPECT_EQ (claiming->lengthInSamples, c.claimed);
        claiming.reset();

        const auto result = KeywiseDetector::detectFile (file, {});
        EXPECT_EQ (result.sampleRate, 44100.0);

        // The cut FLAC file may fail instead, as it depends on the decoder whether its first bytes
        // yield frames. Both outcomes are accepted, but each must be consistent.
        if (c.held == 0 || (c.held == -1 && result.status != 0))
        {
            EXPECT_EQ (result.status, 4);
            EXPECT_EQ (result.statusText, "audio read failed");
            // The sample rate survives a failed read, while the claimed length must not.
            EXPECT_EQ (result.lengthInSamples, 0);
            EXPECT_FALSE (result.keyAnalysis.isValid());
            EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
            continue;
        }

        EXPECT_EQ (result.status, 0);
        EXPECT_EQ (result.statusText, "ok");

        if (c.held > 0)
        {
            EXPECT_EQ (result.lengthInSamples, c.held);
        }
        else
        {
            EXPECT_GT (result.lengthInSamples, 0);
            EXPECT_LE (result.lengthInSamples, c.heldAtMost);
        }

        // The level analysis measured what was read: one momentary level every 0.1 s of the held audio.
        const auto heldSeconds = (double) result.lengthInSamples / 44100.0;
        // Counts made from the claimed length would show here: 1013 frames last 0.023 s, which
        // allows one measurement at most, against thousands for ten minutes.
        EXPECT_LE (result.levelAnalysis.momentaryMeasurementCount, (int) (heldSeconds / 0.1) + 1);
    }
}

namespace
{
// Runs the detection as a user who may not read the file: this user unless it is root, else the
// "nobody" user in a child shut into the file's folder. Answers the status and its text.
std::pair<int, std::string> detectWithoutReadPermission (const juce::File& file)
{
    if (::geteuid() != 0)
    {
        const auto result = KeywiseDetector::detectFile (file, {});
        return { result.status, result.statusText.toStdString() };
    }

    int answer[2];

    if (::pipe (answer) != 0)
        return { -1, "no pipe" };

    const auto child = ::fork();

    // The order is fixed: chroot and setgid need root rights, so setuid comes last. Changing to
    // "/" moves the working directory inside the new root.
    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        if (::chroot (file.getParentDirectory().getFullPathName().toRawUTF8()) != 0 || ::chdir ("/") != 0
            || ::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);

        // The folder is now the root, so the file is found by its bare name, whatever the folders
        // above it would allow this user.
        const auto result = KeywiseDetector::detectFile (juce::File ("/" + file.getFileName()), {});
        const auto text = juce::String (result.status) + " " + result.statusText;
        // The answer is one short text, the status and its words, sent in a single write. The
        // _exit after it leaves without running the test program's exit handlers a second time.
        [[maybe_unused]] const auto written = ::write (answer[1], text.toRawUTF8(), text.getNumBytesAsUTF8());
        ::_exit (0);
    }

    ::close (answer[1]);
    // Zeroed and read one byte short, so the text is terminated whatever arrives.
    char text[256] {};
    // Waits for the child's answer. The parent has closed its own write end before, as otherwise a
    // child that died silently would leave this read waiting for ever.
    const auto got = ::read (answer[0], text, sizeof (text) - 1);
    ::close (answer[0]);
    // Collects the child so that it does not stay behind as a zombie; its exit code is not needed,
    // since a missing answer already tells of failure.
    int status = 0;
    ::waitpid (child, &status, 0);

    if (got <= 0)
        return { -1, "the child answered nothing" };

    const juce::String answered (text);
    // Splits at the first space, so "4 audio read failed" becomes 4 and "audio read failed".
    return { answered.upToFirstOccurrenceOf (" ", false, false).getIntValue(), answered.fromFirstOccurrenceOf (" ", false, false).toStdString() };
}
} // namespace

TEST (KeywiseDetector, AFileThatMayNotBeReadIsAFailedReadNotAnUnsupportedFormat)
{
    KeywiseTestFolder folder ("keywise-detector-unreadable");
    // Other users must be able to enter the folder, so that the refusal comes from the file itself
    // and not from its folder.
    ASSERT_EQ (::chmod (folder.folder.getFullPathName().toRawUTF8(), 0755), 0);
    const auto file = folder.folder.getChildFile ("locked.wav");
    ASSERT_TRUE (writeWav (file, makeAudio (1, block, 0)));
    // Comes after the writing, and takes the read right from the owner too, which is what a run
    // without root depends on.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    const auto [status, text] = detectWithoutReadPermission (file);
    EXPECT_EQ (status, 4);
    EXPECT_EQ (text, "audio read failed");
}

TEST (KeywiseDetector, DriverOutcomesOfAnOpenedReader)
{
    const auto audio = makeAudio (2, 40 * block, 0);
    // The path need not exist, since the samples come from the reader; artist and title are taken
    // from its name.
    const juce::File file ("/nowhere/Some Artist - Some Title.wav");

    {
        SCOPED_TRACE ("all analyses off");
        KeywiseDetector::Options options;
        options.analyzeKey = options.analyzeBpm = options.analyzeLevel = false;
        BufferReader reader (audio);
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        EXPECT_EQ (result.status, 0);
        EXPECT_EQ (result.statusText, "ok");
        EXPECT_EQ (result.numChannels, 2);
        EXPECT_EQ (result.lengthInSamples, 40 * block);
        EXPECT_EQ (result.identity.title, "Some Title");
        // With nothing to analyse, no frame may be decoded, although format and identity are still
        // filled in.
        EXPECT_EQ (reader.readCalls, 0);
        expectNoKey (result.keyResult);
        EXPECT_TRUE (result.keyProfiles.empty());
        expectDefaultLevels (result.levelAnalysis);
        EXPECT_EQ (result.tempo.bpm, 0.0);
    }

    {
        SCOPED_TRACE ("read failure in the level-only pass");
        auto options = fewProfileOptions();
        options.analyzeKey = false;
        BufferReader reader (audio);
        // Halfway through the 40 blocks, so levels had already been gathered when the read failed;
        // the result must not show them.
        reader.failFrom = 20 * block;
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        EXPECT_EQ (result.status, 4);
        EXPECT_EQ (result.statusText, "audio read failed");
        // Unlike a path that cannot be opened, a failure after opening keeps the format and the
        // identity.
        EXPECT_EQ (result.sampleRate, rate);
        EXPECT_EQ (result.identity.artist, "Some Artist");
        EXPECT_EQ (result.levelAnalysis.windowSeconds, 0.0);
    }

    {
        SCOPED_TRACE ("read failure in the key pass");
        auto options = fewProfileOptions();
        BufferReader reader (audio);
        reader.failFrom = 10 * block; // before the midpoint: the second half stays empty
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        EXPECT_EQ (result.status, 0); // the pass ends early; the detection goes on
        EXPECT_TRUE (result.keyProfiles.empty());
        expectNoKey (result.keyResult);
        EXPECT_FALSE (result.keyAnalysis.isValid()); // started, never finished
        EXPECT_EQ (result.keyAnalysis.featureExtractor, "calibrated-quadrature");
        EXPECT_TRUE (result.levelAnalysis.isValid()); // what was read was measured
    }

    {
        SCOPED_TRACE ("cancelled inside the key pass");
        auto options = fewProfileOptions();
        int calls = 0;
        // Says yes from the 200th call on. The read count below 40 shows that the callback is
        // asked several times per block and that the pass stops before the end of the audio.
        options.cancel = [&calls] { return ++calls >= 200; };
        BufferReader reader (audio);
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.statusText, "canceled");
        EXPECT_EQ (result.numChannels, 2);
        EXPECT_EQ (result.identity.title, "Some Title");
        EXPECT_LT (reader.readCalls, 40);
        EXPECT_TRUE (result.keyProfiles.empty());
        EXPECT_EQ (result.levelAnalysis.windowSeconds, 0.0);
    }

    {
        // A rate whose 400 ms window exceeds what the analyzer counts: it refuses to prepare.
        SCOPED_TRACE ("level analyzer that cannot prepare");
        KeywiseDetector::Options options;
        options.analyzeKey = options.analyzeBpm = false;
        // At this rate 400 ms are 4000000000 frames, more than a signed 32-bit count can hold.
        BufferReader reader (audio, 1.0e10);
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        // A level analysis that cannot start does not fail the detection; the result simply has no
        // measurements.
        EXPECT_EQ (result.status, 0);
        expectDefaultLevels (result.levelAnalysis);
    }
}

TEST (KeywiseDetector, EveryPassRidesOnOneDecoding)
{
    // Chords over drums for 70 s at 48 kHz (the tempo pass resamples), a length that no block size
    // divides: every analysis sees each frame once, and the tempo is the one the pass finds alone.
    const int length = 70 * 48000 + 1234;
    auto audio = makeAudio (2, length, 0);
    auto* channels = audio.getArrayOfWritePointers();
    KeywiseTempoSignals::renderDrums (channels, 2, 0, length, KeywiseTempoSignals::backbeat, 118.0, 48000.0);
    const juce::File file ("/nowhere/track.wav");

    auto tempoAlone = fewProfileOptions();
    tempoAlone.analyzeBpm = tempoAlone.keepBpmCandidates = true;
    // Alone on its reader, the tempo pass sets both the expected result and the number of frames
    // it needs by itself.
    BufferReader aloneReader (audio, 48000.0);
    const auto expected = KeywiseDetector::detectTempo (aloneReader, tempoAlone);
    // Checks the yardstick first: if the tempo were wrong here, equal results below would mean
    // little.
    ASSERT_NEAR (expected.bpm, 118.0, 0.5);

    const struct
    {
        const char* name;
        bool key, level;
        int keyPercent;
    } cases[] {
        { "key, level and tempo", true, true, 100 },
        { "level and tempo", false, true, 100 },
        { "key on a share of the blocks, and tempo", true, false, 50 },
        { "tempo alone", false, false, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = tempoAlone;
        options.analyzeKey = c.key;
        options.analyzeLevel = c.level;
        options.keyAnalysisPercent = c.keyPercent;
        BufferReader reader (audio, 48000.0);
        const auto result = KeywiseDetector::detectReader (file, reader, options);
        ASSERT_EQ (result.status, 0);
        // With key or level on, the frames must total the exact length, so nothing is decoded
        // twice, even where the key uses half of the blocks. Tempo alone may read no more than its
        // own pass did.
        EXPECT_EQ (reader.framesRead, c.key || c.level ? (juce::int64) length : aloneReader.framesRead);
        // Exact equality is intended: the tempo analysis must receive the same samples in a shared
        // decoding as on its own.
        EXPECT_EQ (result.tempo.bpm, expected.bpm);
        EXPECT_EQ (result.tempo.accuracyPercent, expected.accuracyPercent);
        // Guards the indexing in the loop below.
        ASSERT_EQ (result.tempo.candidates.size(), expected.candidates.size());

        for (size_t i = 0; i < expected.candidates.size(); ++i)
            EXPECT_EQ (result.tempo.candidates[i].score, expected.candidates[i].score) << i;
    }

    // A decoding that fails before the tempo has settled leaves no tempo, as a failed read of the
    // tempo pass's own would.
    BufferReader failing (audio, 48000.0);
    failing.failFrom = 30 * 48000;
    // These options still have key and level analysis on by default, so the decoding that fails at
    // 30 of 70 seconds is the shared one.
    EXPECT_EQ (KeywiseDetector::detectReader (file, failing, tempoAlone).tempo.bpm, 0.0);
}
