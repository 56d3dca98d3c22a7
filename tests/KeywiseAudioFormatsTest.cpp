/*
 * Opens generated audio files of each registered format, through the readers and through the
 * detector, and checks samples, lengths, seeks and error texts. A script makes the files once into
 * a folder the fixture's tests share; damaged copies go into a subfolder, so the originals stay
 * whole for the tests that follow. Most tests open a file with a fresh format manager, read one
 * channel as floats and compare it with a tone's zero crossings, a lossless twin or one sequential
 * read. The later tests turn to cut and mutated files.
 */
#include "KeywiseAudioFormats.h"
#include "KeywiseDetector.h"
#include "KeywiseFFmpegAudioReader.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>

namespace
{
constexpr int fixtureRate = 48000;
constexpr int fixtureLength = 48000;
constexpr int lengthTolerance = 2048; // what the M4A self-check accepts for its one-second fixtures

using ReaderPtr = std::unique_ptr<juce::AudioFormatReader>;

// Returns null when no registered format accepts the file. The manager and its formats are gone
// when this returns, so a reader must not depend on the format object that made it.
ReaderPtr openWithManager (const juce::File& file)
{
    juce::AudioFormatManager manager;
    registerKeywiseAudioFormats (manager);
    return ReaderPtr (manager.createReaderFor (file));
}

// Reads all of the reader's channels and returns a copy of one, which must be below numChannels.
// The range may run past the end of the file. A failed read shows only through succeeded, so a
// caller that leaves it out compares whatever the buffer holds.
std::vector<float> readChannel (juce::AudioFormatReader& reader, int channel, juce::int64 start, int count,
                                bool* succeeded = nullptr)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, count);
    // A new AudioBuffer is not initialised; cleared first, anything the read leaves untouched is
    // silence and not leftover memory.
    buffer.clear();
    const bool ok = reader.read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, count);

    if (succeeded != nullptr)
        *succeeded = ok;

    const auto* data = buffer.getReadPointer (channel);
    return { data, data + count };
}

// Zero counts as positive, so digital silence has no crossings. A pure tone crosses twice per
// cycle, which makes the count a measure of its frequency.
int countZeroCrossings (const std::vector<float>& samples)
{
    int crossings = 0;

    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++crossings;

    return crossings;
}

// Gives 0 for an empty list. A NaN is passed over, because std::max keeps its first argument when
// the comparison is false, so a test that cares about NaN has to look for it separately.
float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (auto v : samples)
        peak = std::max (peak, std::abs (v));

    return peak;
}

// A boundary value in one of the length fields of a WAV, AIFF or FLAC header: the RIFF and data
// chunk sizes, the FORM and SSND sizes and the frame count of COMM, the total samples of STREAMINFO.
void setHeaderLength (std::vector<uint8_t>& bytes, std::mt19937& random)
{
    // Finds the first place of a four-letter tag within the first 8192 bytes, or gives -1. The
    // limit keeps the search near the header, away from the bulk of the audio data.
    const auto find = [&bytes] (const char* id) -> long {
        const auto end = bytes.begin() + (long) std::min<size_t> (bytes.size(), 8192);
        const auto found = std::search (bytes.begin(), end, id, id + 4);
        return found == end ? -1 : (long) (found - bytes.begin());
    };
    struct Field
    {
        long offset;
        bool bigEndian;
    };
    std::vector<Field> fields;

    // The skip counts from the start of the tag. A chunk's size follows its 4-byte name; in COMM
    // the name, the size and 2 bytes of channel count come before the frame count, 4 + 4 + 2 = 10.
    // In FLAC, byte 22 starts the lower 32 of the 36 bits of the total samples. A field that an
    // earlier cut has left incomplete is not taken.
    for (const auto& [id, skip, big] : { std::tuple { "RIFF", 4, false }, std::tuple { "data", 4, false }, std::tuple { "FORM", 4, true },
                                         std::tuple { "SSND", 4, true }, std::tuple { "COMM", 10, true }, std::tuple { "fLaC", 22, true } })
        if (const auto at = find (id); at >= 0 && (size_t) (at + skip + 4) <= bytes.size())
            fields.push_back ({ at + skip, big });

    // Without a known tag there is nothing to change, and the modulo by fields.size() below would
    // divide by zero.
    if (fields.empty())
        return;

    const uint32_t values[] { 0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 1u, 0x00100000u };
    const auto value = values[random() % std::size (values)];
    const auto field = fields[random() % fields.size()];

    // Writes the value in the field's own byte order: 0x00100000 becomes 00 10 00 00 in a
    // big-endian field and 00 00 10 00 in a little-endian one.
    for (int b = 0; b < 4; ++b)
        bytes[(size_t) field.offset + (size_t) b] = (uint8_t) (value >> (8 * (field.bigEndian ? 3 - b : b)));
}

/** A memory stream that reports its deletion. */
struct WatchedMemoryStream : juce::MemoryInputStream
{
    // The false keeps the stream from copying the block, so both the data and the flag have to
    // outlive the stream.
    WatchedMemoryStream (const juce::MemoryBlock& data, bool& deletedFlag)
        : juce::MemoryInputStream (data, false), deleted (deletedFlag) {}
    ~WatchedMemoryStream() override { deleted = true; }
    bool& deleted;
};
} // namespace

// Makes the audio files once for all tests of the suite and removes them at the end. The static
// members carry the folder and the script's outcome from the set-up of the suite to the individual
// tests.
class KeywiseAudioFormatsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = KeywiseTestFolder::makeUniqueFolder ("keywise-audio-formats-test");
        const auto script = getSourceTreeFile ("tools/make-audio-fixtures");

        juce::ChildProcess maker;
        if (script.existsAsFile() && maker.start (juce::StringArray { script.getFullPathName(), folder.getFullPathName() }))
        {
            // The output is read to its end before the wait: a script that fills the pipe would
            // block until someone reads it and never finish.
            makerOutput = maker.readAllProcessOutput();
            madeFixtures = maker.waitForProcessToFinish (120000) && maker.getExitCode() == 0;
        }
        else
        {
            makerOutput = "cannot run " + script.getFullPathName();
        }
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    // A fatal failure in SetUp keeps the test's body from running, so when the fixtures are
    // missing each test reports the script's output and not a string of failed opens.
    void SetUp() override { ASSERT_TRUE (madeFixtures) << makerOutput; }

    static juce::File fixture (const char* name) { return folder.getChildFile (name); }

    /** A file in the fixture folder holding the given bytes. */
    static juce::File writeDamaged (const juce::String& name, const void* data, size_t size)
    {
        // An existing file of the same name is replaced, which the mutation test uses to write
        // mutant after mutant.
        auto file = folder.getChildFile ("damaged").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data, size);
        return file;
    }

    static inline juce::File folder;
    static inline bool madeFixtures = false;
    static inline juce::String makerOutput;
};

TEST (KeywiseAudioFormats, RegistersFormatsInOrderWithWavAsDefault)
{
    juce::AudioFormatManager manager;
    registerKeywiseAudioFormats (manager);

    // The order matters as well as the names: JUCE's manager tries its formats in the order of
    // registration, and the list of extensions follows it too.
    const juce::StringArray expected { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "Opus",
                                       "MP3 file", "Windows Media", "M4A" };
    juce::StringArray names;
    for (auto* format : manager)
        names.add (format->getFormatName());

    EXPECT_EQ (names, expected);
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), "WAV file");

    auto* m4a = manager.findFormatForFileExtension (".m4a");
    ASSERT_NE (m4a, nullptr);
    EXPECT_NE (dynamic_cast<KeywiseAudioFormats::WindowsMediaM4AAudioFormat*> (m4a), nullptr);
    EXPECT_EQ (m4a->getPossibleBitDepths(), juce::Array<int> { 16 });
    EXPECT_TRUE (m4a->getPossibleSampleRates().isEmpty());
    EXPECT_TRUE (m4a->isCompressed());
    // The sink lives on the stack, so a format that refuses to write must leave the stream to its
    // caller.
    juce::MemoryOutputStream sink;
    EXPECT_EQ (m4a->createWriterFor (&sink, 48000.0, 2, 16, {}, 0), nullptr);
}

TEST (KeywiseAudioFormats, SupportedExtensionsComeFromTheRegisteredFormats)
{
    const auto& supported = getSupportedAudioExtensions();
    const juce::StringArray expected { ".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".opus", ".mp3",
                                       ".wmv", ".asf", ".wm", ".wma", ".m4a" };
    EXPECT_EQ (supported.extensions, expected);

    juce::AudioFormatManager manager;
    registerKeywiseAudioFormats (manager);
    EXPECT_EQ (supported.wildcardPattern, manager.getWildcardForAllFormats());
    EXPECT_TRUE (supported.wildcardPattern.contains ("*.m4a"));
    EXPECT_EQ (&supported, &getSupportedAudioExtensions());
}

TEST (KeywiseAudioFormats, IsSupportedAudioFileLooksAtTheExtensionOfTheFileName)
{
    // The paths are judged as text, and the files need not exist. Case is ignored and only the
    // part after the last dot of the file name counts, so "track.mp3.part" is a ".part" file and
    // is refused.
    const struct
    {
        const char* path;
        bool supported;
    } cases[] {
        { "/Music/Track.M4A", true },
        { "/media/d/a.FLAC", true },
        { "/Music/set/song.wma", true },
        { "fixture.m4a", true },
        { "/Music.old/track", false }, // the only dot is in a folder name
        { "/Music/track", false },
        { "track", false },
        { "/Music/notes.txt", false },
        { "/Music/track.mp3.part", false },
        { "", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isSupportedAudioFile (c.path), c.supported) << c.path;
}

TEST_F (KeywiseAudioFormatsTest, EveryFormatOpensWithItsLengthChannelsAndTones)
{
    const struct
    {
        const char* file;
        const char* formatName;
    } cases[] {
        { "tone.wav", "WAV file" },
        { "tone.aiff", "AIFF file" },
        { "tone.flac", "FLAC file" },
        { "tone.ogg", "Ogg-Vorbis file" },
        { "tone.opus", "Opus" },
        { "tone.mp3", "MP3 file" },
        { "tone.wma", "Windows Media" },
        { "tone-aac.m4a", "M4A" },
        { "tone-alac.m4a", "M4A" },
        { "tagged.mp3", "MP3 file" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto reader = openWithManager (fixture (c.file));
        ASSERT_NE (reader, nullptr);

        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->sampleRate, fixtureRate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_NEAR ((double) reader->lengthInSamples, fixtureLength, lengthTolerance);

        // 0.1 s from the middle: 440 Hz left gives 88 zero crossings, 660 Hz right 132.
        const auto left = readChannel (*reader, 0, 12000, 4800);
        const auto right = readChannel (*reader, 1, 12000, 4800);
        EXPECT_GT (peakOf (left), 0.3f);
        EXPECT_GT (peakOf (right), 0.3f);
        EXPECT_NEAR (countZeroCrossings (left), 88, 3);
        EXPECT_NEAR (countZeroCrossings (right), 132, 3);

        // A read across the end: what lies beyond it is zeros, and the read succeeds.
        bool succeeded = false;
        const auto tail = readChannel (*reader, 0, reader->lengthInSamples - 500, 1000, &succeeded);
        EXPECT_TRUE (succeeded);
        // The read began 500 samples before the end, so index 500 is the first sample beyond the
        // file; the ones before it are still audio.
        EXPECT_EQ (peakOf ({ tail.begin() + 500, tail.end() }), 0.0f);
    }
}

TEST_F (KeywiseAudioFormatsTest, FFmpegReaderPlacesSamplesExactlyAndSeeksOnlyOnJumps)
{
    auto wav = openWithManager (fixture ("tone.wav"));
    auto opened = openWithManager (fixture ("tone-alac.m4a"));
    ASSERT_NE (wav, nullptr);
    // The seek count belongs to this class and not to juce::AudioFormatReader; the cast also
    // proves that the file is read through FFmpeg.
    auto* alac = dynamic_cast<KeywiseFFmpegAudioReader*> (opened.get());
    ASSERT_NE (alac, nullptr);
    // ALAC is lossless, so the WAV file can serve as the exact expectation, but only if both
    // readers agree on the length.
    ASSERT_EQ (alac->lengthInSamples, wav->lengthInSamples);

    // Adjacent reads, each starting where the previous one ended, decode on without a seek and
    // deliver the lossless file's samples exactly.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto expected = readChannel (*wav, channel, 0, fixtureLength);
        std::vector<float> sequential;

        for (int start = 0; start < fixtureLength; start += 1000)
        {
            const auto block = readChannel (*alac, channel, start, 1000);
            sequential.insert (sequential.end(), block.begin(), block.end());
        }

        // Only going back to the start for the second channel was a jump.
        EXPECT_EQ (alac->getSeekCount(), channel);

        EXPECT_EQ (sequential, expected) << "channel " << channel;
    }

    // A jump into the middle of a chunk enters it at the right sample; reads within the current
    // chunk and the next adjacent read do not seek.
    const int seeksBefore = alac->getSeekCount();
    EXPECT_EQ (readChannel (*alac, 1, 24000, 512), readChannel (*wav, 1, 24000, 512));
    EXPECT_EQ (alac->getSeekCount(), seeksBefore + 1);
    // 24000 + 512 = 24512, exactly where the previous read ended, so the decoder just goes on.
    EXPECT_EQ (readChannel (*alac, 1, 24512, 512), readChannel (*wav, 1, 24512, 512));
    EXPECT_EQ (alac->getSeekCount(), seeksBefore + 1);

    // 1000 samples from 500 before the end: 500 decoded samples, then 500 zeros.
    bool succeeded = false;
    const auto tail = readChannel (*alac, 0, fixtureLength - 500, 1000, &succeeded);
    EXPECT_TRUE (succeeded);
    // The last 500 samples of the WAV file, lengthened with zeros to 1000, so that one comparison
    // covers both the audio and the padding.
    auto expectedTail = readChannel (*wav, 0, fixtureLength - 500, 500);
    expectedTail.resize (1000, 0.0f);
    EXPECT_EQ (tail, expectedTail);
    // Guards against a match of silence with silence.
    EXPECT_GT (peakOf (tail), 0.3f);
}

TEST_F (KeywiseAudioFormatsTest, FFmpegReaderDeliversTheSameSamplesAfterASeekAsInSequence)
{
    // Lossy decoders carry state from packet to packet (overlaps, AAC's noise generator) and AAC
    // starts with a priming packet before the first sample, yet every jump, back to the start,
    // back into the middle or ahead, gives exactly the samples of one sequential read.
    const auto music = getSourceTreeFile ("test/keywise-dj/re3-c-major.m4a");

    for (const auto& file : { fixture ("tone-aac.m4a"), fixture ("mono-aac.m4a"), music, fixture ("tone.opus"),
                              fixture ("mono.opus"), fixture ("tone.wma"), fixture ("mono.wma") })
    {
        SCOPED_TRACE (file.getFileName());
        // Two readers on one file: this one reads it once from start to end and gives the
        // reference, the other one jumps.
        auto sequentialReader = openWithManager (file);
        auto opened = openWithManager (file);
        ASSERT_NE (sequentialReader, nullptr);
        auto* jumping = dynamic_cast<KeywiseFFmpegAudioReader*> (opened.get());
        ASSERT_NE (jumping, nullptr);

        const auto length = (int) sequentialReader->lengthInSamples;
        const auto whole = readChannel (*sequentialReader, 0, 0, length);
        // Compares one jump's samples with the same stretch of the sequential read. The stretch
        // must end within the file, since std::equal walks through whole without a bound of its
        // own.
        const auto expect = [&] (int start, int count) {
            const auto read = readChannel (*jumping, 0, start, count);
            EXPECT_TRUE (std::equal (read.begin(), read.end(), whole.begin() + start)) << "from " << start;
            EXPECT_GT (peakOf (read), 0.0f) << "from " << start; // not only silence
        };

        // Places the reader at sample 100, so that the next read is a jump from within the file
        // and counts as the first seek.
        readChannel (*jumping, 0, 0, 100);
        expect (length * 5 / 8, 4000);
        EXPECT_EQ (jumping->getSeekCount(), 1);
        expect (0, 6000);
        expect (length / 4, 1000);
        expect (length / 4 - 2000, 4000);
        expect (length - 1000, 1000);
        // For a length of 48000 the reads start at 30000, 0, 12000, 10000 and 47000, while the
        // reads before them ended at 100, 34000, 6000, 13000 and 14000. None continues its
        // predecessor, so each costs exactly one seek.
        EXPECT_EQ (jumping->getSeekCount(), 5);
    }
}

TEST_F (KeywiseAudioFormatsTest, FFmpegReaderFillsChannelsBeyondTheFileWithZeros)
{
    for (auto* name : { "mono-aac.m4a", "mono-alac.m4a", "mono.opus", "mono.wma" })
    {
        SCOPED_TRACE (name);
        auto reader = openWithManager (fixture (name));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->numChannels, 1u);
        EXPECT_NEAR ((double) reader->lengthInSamples, fixtureLength, lengthTolerance);

        // Filled with 7 so that zeros in the second channel can only have been written by the
        // reader.
        std::vector<int> first (4800, 7), second (4800, 7);
        int* channels[] { first.data(), second.data() };
        // Asks a mono file for two channels by calling readSamples directly. JUCE's read would
        // deal with the surplus channel itself and hide what this reader does with it.
        ASSERT_TRUE (reader->readSamples (channels, 2, 0, 12000, 4800));

        EXPECT_EQ (second, std::vector<int> (4800, 0));
        int crossings = 0;
        for (size_t i = 1; i < first.size(); ++i)
            crossings += (first[i - 1] < 0) != (first[i] < 0);
        EXPECT_NEAR (crossings, 88, 3);

        // 16-bit samples sit in the upper half of each integer.
        for (auto v : first)
            ASSERT_EQ (v % 65536, 0);
    }
}

TEST_F (KeywiseAudioFormatsTest, FFmpegReaderTurnsNonFiniteAndOverloadedSamplesIntoPcm)
{
    auto reader = openWithManager (fixture ("nonfinite.m4a"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "M4A");
    EXPECT_FALSE (reader->usesFloatingPointData);
    ASSERT_EQ (reader->lengthInSamples, 12000);

    // The file repeats NaN, +inf, -inf, 2.0, 0.5, -0.5.
    const int expected[] { 0, 32767, -32768, 32767, 16384, -16384 };
    std::vector<int> samples (12000);
    int* channels[] { samples.data() };
    ASSERT_TRUE (reader->readSamples (channels, 1, 0, 0, 12000));

    // The 12000 samples are 2000 rounds of the six values. Multiplying by 65536 moves a 16-bit
    // value into the upper half of the integer, and even -32768 still fits.
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (samples[i], expected[i % 6] * 65536) << "sample " << i;
}

TEST_F (KeywiseAudioFormatsTest, FFmpegFormatsDecodeOnlyFiles)
{
    auto file = fixture ("tone-aac.m4a");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // The format refuses a stream that is not a file, and the flag decides who owns the stream
    // after that refusal: with true the format has deleted it, with false the caller still has to.
    for (bool deleteIfFails : { true, false })
    {
        KeywiseAudioFormats::WindowsMediaM4AAudioFormat format;
        bool deleted = false;
        auto* stream = new WatchedMemoryStream (bytes, deleted);

        EXPECT_EQ (format.createReaderFor (stream, deleteIfFails), nullptr);
        EXPECT_EQ (deleted, deleteIfFails);

        if (! deleteIfFails)
            delete stream;
    }

    // The same bytes as a file stream open, through the format and through the manager's stream path.
    KeywiseAudioFormats::WindowsMediaM4AAudioFormat format;
    // Ownership of the stream passes to the call: the reader deletes it later, so nothing here
    // does.
    ReaderPtr direct (format.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (direct, nullptr);
    EXPECT_EQ (direct->numChannels, 2u);

    juce::AudioFormatManager manager;
    registerKeywiseAudioFormats (manager);
    // The manager gets a bare stream without a file name, so the content has to decide. M4A is
    // registered last, which means the seven formats before it must turn these bytes down.
    ReaderPtr viaStream (manager.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
    ASSERT_NE (viaStream, nullptr);
    EXPECT_EQ (viaStream->getFormatName(), "M4A");
}

TEST_F (KeywiseAudioFormatsTest, DamagedEmptyAndWrongFilesAreRefused)
{
    const char* const extensions[] { ".wav", ".aiff", ".flac", ".ogg", ".opus", ".mp3", ".wma", ".m4a" };
    const char* const sources[] { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.opus", "tone.mp3",
                                  "tone.wma", "tone-aac.m4a" };

    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random (20240611u);
    std::vector<uint8_t> garbage (16384);
    for (auto& b : garbage)
        b = (uint8_t) random();

    // A text that names a local file and a network address. FFmpeg can follow playlists, so this
    // checks that such a text is refused under each extension and not opened as the audio it
    // points to.
    const juce::String playlist ("#EXTM3U\n#EXTINF:1,x\nfile:///etc/hostname\nhttp://127.0.0.1:9/x.mp3\n");

    for (size_t i = 0; i < std::size (extensions); ++i)
    {
        const juce::String extension (extensions[i]);
        SCOPED_TRACE (extension.toStdString());

        juce::MemoryBlock source;
        ASSERT_TRUE (fixture (sources[i]).loadFileAsData (source));

        EXPECT_EQ (openWithManager (writeDamaged ("empty" + extension, "", 0)), nullptr);
        EXPECT_EQ (openWithManager (writeDamaged ("garbage" + extension, garbage.data(), garbage.size())), nullptr);
        // The first 32 bytes are a genuine start of the format but too few to hold audio, so
        // recognising the beginning must not be enough to open a file.
        EXPECT_EQ (openWithManager (writeDamaged ("head" + extension, source.getData(), 32)), nullptr);
        EXPECT_EQ (openWithManager (writeDamaged ("playlist" + extension, playlist.toRawUTF8(), playlist.getNumBytesAsUTF8())),
                   nullptr);

        // Another format's file under this extension.
        juce::MemoryBlock other;
        // Four places further round the eight sources never meets the file's own format: ".wav"
        // gets the Opus file and ".opus" the WAV file.
        ASSERT_TRUE (fixture (sources[(i + 4) % std::size (sources)]).loadFileAsData (other));
        EXPECT_EQ (openWithManager (writeDamaged ("other" + extension, other.getData(), other.getSize())), nullptr);
    }
}

TEST_F (KeywiseAudioFormatsTest, TruncatedFilesReadWhatIsThereAndZerosAfter)
{
    for (auto* name : { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.opus", "tone.mp3", "tone.wma",
                        "tone-aac.m4a", "tone-alac.m4a" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock source;
        ASSERT_TRUE (fixture (name).loadFileAsData (source));
        auto file = writeDamaged (juce::String ("half-") + name, source.getData(), source.getSize() / 2);

        auto reader = openWithManager (file);
        // Refusing a cut file, or opening it without samples (JUCE's Ogg reader cannot find the
        // length of a cut stream), is as good as reading it.
        if (reader == nullptr || reader->lengthInSamples < 1)
            continue;

        // Read in order from the start, as the key pass does: the part before the cut is decoded.
        bool allSucceeded = true;
        float peakAfterEnd = 0.0f, peakOfFirstPart = 0.0f;

        // Goes 8192 samples beyond the reported length in steps of 4096, so exactly two blocks
        // start at or after the end.
        for (juce::int64 start = 0; start < reader->lengthInSamples + 8192; start += 4096)
        {
            bool succeeded = false;
            const auto block = readChannel (*reader, 0, start, 4096, &succeeded);
            allSucceeded = allSucceeded && succeeded;

            for (auto v : block)
                ASSERT_TRUE (std::isfinite (v));

            // Only blocks that start at or past the end must be silent. One that straddles the end
            // still holds audio and must not count here.
            if (start >= reader->lengthInSamples)
                peakAfterEnd = std::max (peakAfterEnd, peakOf (block));
            else if (start < 12000)
                peakOfFirstPart = std::max (peakOfFirstPart, peakOf (block));
        }

        EXPECT_EQ (peakAfterEnd, 0.0f);

        // A reader may report a failed read on a cut file; the loudness of the beginning is
        // demanded only when no read failed.
        if (allSucceeded)
        {
            EXPECT_GT (peakOfFirstPart, 0.3f);
        }
    }
}

namespace
{
// The audio that FFmpeg's own decoder gets out of the file, as a WAV file: a second opinion on what
// the file holds.
juce::File decodeWithFFmpeg (const juce::File& file)
{
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-decoded.wav");
    juce::ChildProcess decoder;

    // With -nostdin the program leaves the test run's input alone, and -y replaces an earlier
    // result without asking. Quiet output matters because nobody reads it here: enough text would
    // fill the pipe and stall the decoder.
    if (! decoder.start (juce::StringArray { "ffmpeg", "-nostdin", "-v", "quiet", "-y", "-i", file.getFullPathName(),
                                             "-c:a", "pcm_s16le", wav.getFullPathName() })
        || ! decoder.waitForProcessToFinish (60000) || decoder.getExitCode() != 0)
        return {};

    return wav;
}
} // namespace

TEST_F (KeywiseAudioFormatsTest, ACutFileIsAnalysedOverTheAudioItsDataHolds)
{
    KeywiseDetector::Options options;
    options.analyzeBpm = true;

    for (auto* name : { "music.mp3", "music.ogg", "music.opus", "music.wma", "music.m4a" })
    {
        SCOPED_TRACE (name);
        const auto whole = KeywiseDetector::detectFile (fixture (name), options);
        ASSERT_EQ (whole.statusText, "ok");
        // A whole file's end is no cut: it keeps the length its header gives.
        EXPECT_EQ (whole.lengthInSamples, openWithManager (fixture (name))->lengthInSamples);

        juce::MemoryBlock source;
        ASSERT_TRUE (fixture (name).loadFileAsData (source));
        // In music.m4a the index comes before the audio and survives the cut, so the file still
        // opens. One that is indexed last loses its index this way, which the next test covers.
        const auto cut = writeDamaged (juce::String ("cut-") + name, source.getData(), source.getSize() / 2);
        const auto held = KeywiseDetector::detectFile (decodeWithFFmpeg (cut), options);
        // These assertions check the yardstick and not the detector under cut files: without more
        // than 8 seconds of audio (at 44100 Hz), a key and a tempo near 120, the comparisons below
        // would prove nothing.
        ASSERT_EQ (held.statusText, "ok");
        ASSERT_GT (held.lengthInSamples, 44100 * 8);
        ASSERT_TRUE (held.keyResult.isPresent());
        ASSERT_NEAR (held.tempo.bpm, 120.0, 2.0);

        // The length is what the data holds (to within a decoder's priming and one read), never
        // what the header claims; the key, the tempo and the level come from that audio.
        const auto result = KeywiseDetector::detectFile (cut, options);
        EXPECT_EQ (result.statusText, "ok");
        EXPECT_NEAR ((double) result.lengthInSamples, (double) held.lengthInSamples, 4096.0);
        // Half of the bytes hold roughly half of the audio. Three quarters leaves room for an
        // uneven bit rate and still rules out the full length that the header gives.
        EXPECT_LT (result.lengthInSamples, whole.lengthInSamples * 3 / 4);
        EXPECT_EQ (result.keyResult.keyText, held.keyResult.keyText);
        EXPECT_NEAR (result.tempo.bpm, held.tempo.bpm, 1.0);
        EXPECT_NEAR (result.levelAnalysis.integratedLufs, held.levelAnalysis.integratedLufs, 0.5);
        EXPECT_NEAR (result.levelAnalysis.momentaryMeasurementCount, held.levelAnalysis.momentaryMeasurementCount, 1);
    }
}

TEST_F (KeywiseAudioFormatsTest, FilesWithNoAudioToReadSayWhy)
{
    juce::MemoryBlock indexedLast, indexedFirst, mp3, vorbis, opus, windowsMedia;
    ASSERT_TRUE (fixture ("music-indexed-last.m4a").loadFileAsData (indexedLast));
    ASSERT_TRUE (fixture ("music.m4a").loadFileAsData (indexedFirst));
    ASSERT_TRUE (fixture ("music.mp3").loadFileAsData (mp3));
    ASSERT_TRUE (fixture ("music.ogg").loadFileAsData (vorbis));
    ASSERT_TRUE (fixture ("music.opus").loadFileAsData (opus));
    ASSERT_TRUE (fixture ("music.wma").loadFileAsData (windowsMedia));

    // The index of music.m4a comes right after its 28-byte "ftyp" box and runs past 2000 bytes.
    ASSERT_EQ (juce::String (static_cast<const char*> (indexedFirst.getData()) + 32, 4), "moov");

    // Made with create because JUCE's replaceWithData, which writeDamaged uses, deletes the file
    // when it is given no bytes. Removing an older file first makes sure that the length is really
    // zero.
    const auto emptyFile = [] (const char* name) {
        auto file = folder.getChildFile ("damaged").getChildFile (name);
        file.deleteFile();
        file.create();
        return file;
    };

    // The statuses keep two failures apart: 4 for a file that is empty or starts like a known
    // format but holds no readable audio, and 3 for bytes that are not audio at all. The extension
    // alone does not decide, since ".mp3", ".ogg" and ".wma" occur with both.
    const struct
    {
        const char* name;
        juce::File file;
        int status;
        const char* text;
    } cases[] {
        { "an empty file", emptyFile ("empty.mp3"), 4, "audio file is empty" },
        { "an empty M4A file", emptyFile ("empty.m4a"), 4, "audio file is empty" },
        { "an M4A file cut before its index", writeDamaged ("indexed-last.m4a", indexedLast.getData(), indexedLast.getSize() / 2), 4,
          "audio read failed" },
        { "an M4A file cut within its first box", writeDamaged ("first-box.m4a", indexedLast.getData(), 20), 4, "audio read failed" },
        { "an M4A file cut after its first box", writeDamaged ("header-cut.m4a", indexedLast.getData(), 30), 4, "audio read failed" },
        { "an MP3 file cut within its first frame", writeDamaged ("head.mp3", mp3.getData(), 300), 4, "audio read failed" },
        { "an M4A file indexed first cut within its index", writeDamaged ("index-cut.m4a", indexedFirst.getData(), 2000), 4,
          "audio read failed" },
        // The first page of audio of either Ogg file ends past 8000 bytes.
        { "an Ogg Vorbis file cut at 100 bytes", writeDamaged ("head-100.ogg", vorbis.getData(), 100), 4, "audio read failed" },
        { "an Ogg Vorbis file cut at 2000 bytes", writeDamaged ("head-2000.ogg", vorbis.getData(), 2000), 4, "audio read failed" },
        { "an Ogg Vorbis file cut at 8000 bytes", writeDamaged ("head-8000.ogg", vorbis.getData(), 8000), 4, "audio read failed" },
        { "an Opus file cut at 100 bytes", writeDamaged ("head-100.opus", opus.getData(), 100), 4, "audio read failed" },
        { "an Opus file cut at 2000 bytes", writeDamaged ("head-2000.opus", opus.getData(), 2000), 4, "audio read failed" },
        { "an Opus file cut at 8000 bytes", writeDamaged ("head-8000.opus", opus.getData(), 8000), 4, "audio read failed" },
        { "a Windows Media file cut at 100 bytes", writeDamaged ("head.wma", windowsMedia.getData(), 100), 4, "audio read failed" },
        { "a whole M4A file indexed last", fixture ("music-indexed-last.m4a"), 0, "ok" },
        { "bytes that are no audio", writeDamaged ("text.mp3", "not audio at all, only some text", 32), 3, "unsupported audio format" },
        { "text named as an Ogg file", writeDamaged ("text.ogg", "not audio at all, only some text", 32), 3, "unsupported audio format" },
        { "text named as a Windows Media file", writeDamaged ("text.wma", "not audio at all, only some text", 32), 3,
          "unsupported audio format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Checked first so that a fixture which was never written shows up as that and not as a
        // wrong status.
        ASSERT_TRUE (c.file.existsAsFile());
        const auto result = KeywiseDetector::detectFile (c.file, {});
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.statusText, juce::String (c.text));

        // A file that gave no result must not report a length either, not even one its header
        // claims.
        if (c.status != 0)
            EXPECT_EQ (result.lengthInSamples, 0);
    }
}

// A bounded mutation run over the fixtures: every mutant is refused or read without a crash or a
// hang (a crash ends the suite; under AddressSanitizer so does any memory fault). tools/fuzz-audio-readers runs it at length under AddressSanitizer; KEYWISE_FUZZ_MUTANTS
// sets the number of mutants (default 120) and KEYWISE_FUZZ_SEED the first seed.
TEST_F (KeywiseAudioFormatsTest, MutatedFilesAreRefusedOrReadWithoutACrash)
{
    const char* const sources[] { "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.opus", "tone.mp3",
                                  "tone.wma", "tone-aac.m4a", "tone-alac.m4a", "mono.opus", "mono-aac.m4a",
                                  "nonfinite.m4a" };
    const int mutants = juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_MUTANTS", "120").getIntValue();
    const auto firstSeed = (uint32_t) juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_SEED", "1").getLargeIntValue();

    std::vector<juce::MemoryBlock> originals;
    for (auto* name : sources)
    {
        originals.emplace_back();
        ASSERT_TRUE (fixture (name).loadFileAsData (originals.back()));
    }

    int opened = 0, failedReads = 0;
    double slowestSeconds = 0.0;

    for (int m = 0; m < mutants; ++m)
    {
        // The source file follows from m and not from the seed, so repeating a failure takes the
        // same first seed and at least m + 1 mutants. With first seed 1, seed 5 mutates tone.opus;
        // a run that starts at seed 5 would use tone.wav for it.
        const uint32_t seed = firstSeed + (uint32_t) m;
        std::mt19937 random (seed);
        // Goes round the twelve sources in turn, so the default of 120 mutants gives each of them
        // ten.
        const size_t which = (size_t) m % std::size (sources);
        std::vector<uint8_t> bytes (static_cast<const uint8_t*> (originals[which].getData()),
                                    static_cast<const uint8_t*> (originals[which].getData()) + originals[which].getSize());

        // One to three of: random bytes, a boundary value over a 32-bit field, a cut, a repeated span,
        // a boundary value in a length field of the header.
        for (int edits = 1 + (int) (random() % 3); edits > 0 && ! bytes.empty(); --edits)
        {
            const size_t at = random() % bytes.size();

            switch (random() % 5)
            {
                case 4:
                    setHeaderLength (bytes, random);
                    break;
                case 0:
                    // Changes 1 to 16 bytes in a row after the chosen position, wrapping round to
                    // the start of the file when they run past its end.
                    for (int n = 1 + (int) (random() % 16); n > 0; --n)
                        bytes[(at + (size_t) n) % bytes.size()] = (uint8_t) random();
                    break;
                case 1:
                {
                    const uint32_t values[] { 0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 1u };
                    const uint32_t v = values[random() % std::size (values)];
                    // Writes the low byte first and drops what would fall beyond the end. A
                    // big-endian field therefore sees the bytes reversed: 0x80000000 arrives there
                    // as 0x00000080.
                    for (size_t b = 0; b < 4 && at + b < bytes.size(); ++b)
                        bytes[at + b] = (uint8_t) (v >> (8 * b));
                    break;
                }
                case 2:
                    bytes.resize (at);
                    break;
                default:
                {
                    // At most 4096 bytes and never past the end; at is below the size, so the span
                    // has at least one byte.
                    const size_t length = std::min<size_t> (1 + random() % 4096, bytes.size() - at);
                    // Copied out first, because a vector must not insert a range of its own
                    // elements into itself. The insertion moves the rest of the file back, so
                    // offsets stored in the file no longer fit.
                    std::vector<uint8_t> span (bytes.begin() + (long) at, bytes.begin() + (long) (at + length));
                    bytes.insert (bytes.begin() + (long) (random() % bytes.size()), span.begin(), span.end());
                    break;
                }
            }
        }

        const juce::String name (sources[which]);
        auto file = writeDamaged ("mutant" + name.fromLastOccurrenceOf (".", true, false), bytes.data(), bytes.size());
        SCOPED_TRACE ("seed " + std::to_string (seed) + " from " + sources[which]);

        const auto began = juce::Time::getMillisecondCounterHiRes();
        auto reader = openWithManager (file);

        if (reader != nullptr)
        {
            ++opened;
            // Read in order (at most 20 s), jump around, and read across the end.
            const int channels = (int) std::min (reader->numChannels, 8u);
            juce::AudioBuffer<float> buffer (channels, 4096);
            const auto length = reader->lengthInSamples;
            bool ok = true;

            // A damaged length field may claim hours of audio. The cap of 20 s at 48000 Hz is
            // 960000 samples, at most 235 blocks per mutant.
            for (juce::int64 start = 0; start < std::min<juce::int64> (length, 20 * 48000); start += 4096)
                ok = reader->read (buffer.getArrayOfWritePointers(), channels, start, 4096) && ok;

            for (int jump = 0; jump < 4 && length > 0; ++jump)
                ok = reader->read (buffer.getArrayOfWritePointers(), channels, (juce::int64) (random() % (uint64_t) length), 4096) && ok;

            // For a length below 100 the start is negative, which JUCE's read accepts, giving
            // silence for the part before sample 0.
            ok = reader->read (buffer.getArrayOfWritePointers(), channels, length - 100, 4096) && ok;
            // A failed read is counted and printed but is no failure of the test, since a damaged
            // file may well be unreadable in places.
            failedReads += ok ? 0 : 1;

            // The detection rests on what the file holds: no more PCM frames than its bytes carry,
            // no more FLAC samples than its header claims, whatever a length field says.
            if (name.endsWith (".wav") || name.endsWith (".aiff") || name.endsWith (".flac"))
            {
                // Key and tempo are switched off: the length is all that is checked here, and the
                // run stays short.
                KeywiseDetector::Options levelOnly;
                levelOnly.analyzeKey = false;
                levelOnly.analyzeBpm = false;
                const auto detected = KeywiseDetector::detectFile (file, levelOnly);
                // For 16-bit stereo this is 2 * 2 = 4, so a file of 192000 bytes cannot yield more
                // than 48000 frames. FLAC is compressed and has no such fixed ratio, which is why
                // its bound is the reader's length.
                const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);

                if (name.endsWith (".flac"))
                    EXPECT_LE (detected.lengthInSamples, length);
                else
                    EXPECT_LE (detected.lengthInSamples * bytesPerFrame, (juce::int64) bytes.size());
            }
        }

        // The time covers opening, all reads and, for the WAV, AIFF and FLAC sources, the
        // detection as well.
        slowestSeconds = std::max (slowestSeconds, (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0);
    }

    // A hang shows as the test's time-out; the slowest mutant is printed to see one coming.
    std::printf ("mutants tried: %d, opened: %d, with a failed read: %d, slowest: %.3f s\n", mutants, opened,
                 failedReads, slowestSeconds);
}
