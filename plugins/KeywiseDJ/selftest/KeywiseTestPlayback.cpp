// The audition checks: the whole streaming path from a file through the resampling source, the
// read-ahead and the track player to the chord preview; the look-ahead gain stage; the read-ahead
// ring; and M4A tracks (AAC and ALAC) from opening to audition.

#include "KeywiseTest.h"

#include "PluginTests.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseChordPreview.h"
#include "KeywiseDetector.h"
#include "KeywiseKey.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "R8brainPositionableAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Keeps fractions of a millisecond. The paced read-ahead check needs them, as its 512-sample
// blocks at 384 kHz fall due every 1.33 ms.
double nowMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The sleep is a lower bound, not a period, so loops that use it take the elapsed time from the
// clock and do not count their turns.
void sleepOneMillisecond()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Paths are relative to the working directory, so the M4A fixtures are found only when the checks
// run from the folder that contains test/.
juce::File workingFile (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}

//==============================================================================
// Streaming transport: a 1 s, 440 Hz tone at 44.1 kHz played on a 48 kHz device in 256-sample blocks.
constexpr double playbackRate = 48000.0;
// One block lasts 256 / 48000 s = 5.33 ms, the step in which the playback position advances in the
// transport check.
constexpr int transportBlock = 256;

// Both channels carry the same tone with a peak of 0.25. That is well below full scale and well
// above the 0.1 the checks take as proof of sound.
juce::AudioBuffer<float> makePlayerFixture()
{
    juce::AudioBuffer<float> samples (2, 44100);

    for (int i = 0; i < 44100; ++i)
    {
        const auto value = std::sin ((float) (i * twoPi * 440.0 / 44100.0)) * 0.25f;
        samples.setSample (0, i, value);
        samples.setSample (1, i, value);
    }

    return samples;
}

// Upward zero crossings of channel 0, as a frequency at the playback rate.
double estimatePitch (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // The lower test includes zero and the upper one does not, so a sample of exactly 0 on the way
    // up is counted once.
    int crossings = 0;

    for (int i = 1; i < n; ++i)
        crossings += buffer.getSample (0, i - 1) <= 0.0f && buffer.getSample (0, i) > 0.0f;

    // For 9600 samples a 440 Hz tone gives 88 crossings, and 88 * 48000 / 9600 = 440. One crossing
    // more or less moves the result by 5 Hz, which is why the callers allow 8 Hz.
    return crossings * playbackRate / n;
}

void pullAdapter (juce::PositionableAudioSource& source, juce::AudioBuffer<float>& buffer)
{
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, buffer.getNumSamples()));
}

//==============================================================================
// Native M4A: one pass per codec.
void runNativeM4aPass (const juce::String& codecName)
{
    // The pass turns the Base64 fixture into a real file and sends that file through the format
    // reader, the key detector and the track player in turn. Each of them opens the file for
    // itself. The lower-case codec name selects the fixture, for example native-aac.m4a.b64.
    const auto codec = codecName.toLowerCase();
    const auto fixture = workingFile ("test/keywise-dj/native-" + codec + ".m4a.b64");
    const auto decodedCopy = workingFile ("unit-tests-keywise-native-" + codec + ".m4a");

    expectTrue (fixture.existsAsFile(), codecName + " M4A fixture does not exist");

    // Line breaks and blanks are not Base64 characters, so a wrapped fixture has to be joined
    // before it is converted.
    const auto text = fixture.loadFileAsString().removeCharacters (" \t\r\n");
    juce::MemoryOutputStream bytes;
    expectTrue (juce::Base64::convertFromBase64 (bytes, text), codecName + " M4A fixture must contain valid Base64");

    // A run that failed halfway never reached the deletion at its end, so a copy may still lie
    // here.
    decodedCopy.deleteFile();
    expectTrue (decodedCopy.replaceWithData (bytes.getData(), bytes.getDataSize()),
                codecName + " M4A fixture must decode to a temporary file");

    {
        // This block ends the reader's life, and with it its hold on the file, before the detector
        // opens the same copy.
        juce::AudioFormatManager formats;
        registerKeywiseAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (decodedCopy));

        expectTrue (reader != nullptr, codecName + " M4A fixture must open through the native reader");
        expectTrue (reader->sampleRate == 48000.0, codecName + " M4A reader must preserve the sample rate");
        expectTrue (reader->numChannels == 2, codecName + " M4A reader must preserve the channel count");
        // Compressed audio is stored in frames, so padding may change the length a little. The
        // 2048 samples allowed are two AAC frames of 1024, or 42.7 ms at 48 kHz.
        expectTrue (std::abs (reader->lengthInSamples - 48000) <= 2048, codecName + " M4A reader must report the one-second fixture length");

        juce::AudioBuffer<float> block (2, 512);
        // Cleared first, so that any level measured afterwards was written by the reader.
        block.clear();
        // Sample 24000 is the middle of the track. The 512 samples from there exist even if the
        // length is off by the allowed tolerance.
        expectTrue (reader->read (&block, 0, 512, 24000, true, true), codecName + " M4A reader must support random-access reads");
        expectTrue (block.getMagnitude (0, 0, 512) > 0.05f && block.getMagnitude (1, 0, 512) > 0.05f,
                    codecName + " M4A reader must decode both channels after seeking");
    }

    KeywiseDetector::Options options;
    // Key analysis alone is enough to show that decoded samples reach the detector, so the other
    // analyses stay off.
    options.analyzeKey = true;
    options.analyzeBpm = false;
    options.analyzeLevel = false;
    options.splitKeyEnd = false;
    options.keyProfiles = { KeywiseKeyProfile { KeyContourType::ecma418, 83.0 } };
    const auto result = KeywiseDetector::detectFile (decodedCopy, options);

    expectTrue (result.status == KeywiseDetector::Status::ok,
                codecName + " M4A fixture must complete detector analysis: " + result.statusText);
    expectTrue (result.sampleRate == 48000.0 && result.numChannels == 2, codecName + " M4A detector result must preserve the source format");
    expectTrue (std::abs (result.lengthInSamples - 48000) <= 2048, codecName + " M4A detector result must preserve the source duration");
    expectTrue (result.keyAnalysis.isValid(), codecName + " M4A detector analysis must consume decoded audio");

    {
        KeywiseTrackPlayer player (2.0);
        player.prepareToPlay (512, 48000.0, 2);
        // load() takes over the opened file and reports problems as text; an empty string means
        // that the track is loaded.
        const auto error = player.load (KeywiseTrackPlayer::openFile (decodedCopy.getFullPathName()), 1.0);
        expectTrue (error.isEmpty(), codecName + " M4A fixture must load for audition: " + error);

        player.setPosition (0.5);
        player.play();
        juce::AudioBuffer<float> block (2, 512);
        float level = 0.0f;

        // A block rendered before the read-ahead has refilled after the seek is silent and does not
        // move the position: the wait is for the refill, however long the machine takes.
        const auto end = nowMilliseconds() + KeywiseTest::eventWaitLimitMs;

        // Level starts at 0, so at least one block is rendered unless the time is already up. The
        // loop ends at the first block in which both channels sound.
        while (level <= 0.05f && nowMilliseconds() < end)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            block.clear();
            player.renderNextBlock (block);
            // Taking the quieter of the two channels makes the wait end only when both of them are
            // streaming.
            level = std::min (block.getMagnitude (0, 0, 512), block.getMagnitude (1, 0, 512));
        }

        expectTrue (level > 0.05f, codecName + " M4A audition must stream both channels through read-ahead after seeking");
        expectTrue (player.getPositionSeconds() > 0.5, codecName + " M4A audition must advance from the requested seek position");

        // The player has to let go of the file before the copy is deleted below.
        player.unload();
        player.getTransport().releaseResources();
    }

    decodedCopy.deleteFile();
}

//==============================================================================
// Gain stage signals: 2 channels by 1 s at 48 kHz.
constexpr int gainStageRate = 48000;

// 997 and 48000 have no common factor, so no phase of the tone repeats within the one-second
// signal and its samples cover the waveform finely.
float toneArgument (int j)
{
    return (float) (j * twoPi * 997.0 / gainStageRate);
}

// Calls the function once per sample, channel by channel. It therefore has to work from its two
// arguments alone and cannot count on going through time once.
juce::AudioBuffer<float> makeSignal (const std::function<float (int j, int channel)>& sample)
{
    juce::AudioBuffer<float> signal (2, gainStageRate);

    for (int channel = 0; channel < 2; ++channel)
        for (int j = 0; j < gainStageRate; ++j)
            signal.setSample (channel, j, sample (j, channel));

    return signal;
}

// The second channel runs one radian ahead, so the two channels peak at different moments. The
// peak of 0.5 stays far below the ceiling at unity gain.
juce::AudioBuffer<float> makeTone()
{
    return makeSignal ([] (int j, int c) { return 0.5f * std::sin (toneArgument (j) + (float) c); });
}

// Silence, then full scale at once from sample 24017. As 24017 = 375 * 64 + 17, the onset falls
// inside a 64-sample block and not on its border.
juce::AudioBuffer<float> makeOnset()
{
    return makeSignal ([] (int j, int c) { return j < 24017 ? 0.0f : std::sin (toneArgument (j) + (float) c); });
}

// With a constant input the output divided by the input is the gain itself, so a glide can be read
// directly from the samples.
juce::AudioBuffer<float> makeLevel (float value)
{
    return makeSignal ([value] (int, int) { return value; });
}

// Feeds the signal in blocks of 1, 63, 64, 100, 333 and 512 samples, over and over.
void processInBlocks (KeywiseTrackPlayer::GainStage& stage, juce::AudioBuffer<float>& signal, float targetDb)
{
    // One round adds up to 1073 samples, which is not a multiple of 64. The block borders
    // therefore keep shifting against the 64-sample grid in which the stage counts its look-ahead.
    static constexpr int sizes[] { 1, 63, 64, 100, 333, 512 };
    int next = 0;

    for (int offset = 0; offset < signal.getNumSamples();)
    {
        // The last block is cut to what remains, so exactly the whole signal passes through the
        // stage.
        const int n = std::min (sizes[next], signal.getNumSamples() - offset);
        // The view refers to the signal's own memory, so processing happens in place and the
        // signal holds the output afterwards.
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, offset, n);
        stage.process (view, targetDb);
        offset += n;
        next = (next + 1) % (int) std::size (sizes);
    }
}

//==============================================================================
// Read-ahead: the pattern source's value of position q on a channel.
float pattern (juce::int64 q, int channel, juce::int64 totalLength)
{
    // Positions past the end read as silence, so a block that runs over the end can be compared
    // with the same function.
    if (q >= totalLength)
        return 0.0f;

    // A float holds whole numbers exactly up to 2^24 = 16777216. Wrapping there keeps each value
    // exact, so comparisons need no tolerance. The opposite sign on the second channel reveals
    // swapped channels.
    const auto value = (float) (q % 16777216);
    return channel == 0 ? value : -value;
}

// Compares bit for bit. The count may be smaller than the block, which the check at the end of the
// track uses for the half that still holds audio.
bool matchesFrom (const juce::AudioBuffer<float>& block, juce::int64 q, juce::int64 totalLength, int count)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int j = 0; j < count; ++j)
            if (block.getSample (channel, j) != pattern (q + j, channel, totalLength))
                return false;

    return true;
}

// Waits for exactly the wanted fill, so nobody may pull audio meanwhile. The result comes from a
// last reading, which also decides the case where the time ran out.
bool waitForFill (const KeywiseTrackPlayer::ReadAheadSource& readAhead, int wanted)
{
    const auto started = nowMilliseconds();

    while (readAhead.getFill() != wanted && nowMilliseconds() - started < KeywiseTest::eventWaitLimitMs)
        sleepOneMillisecond();

    return readAhead.getFill() == wanted;
}

// Takes one whole block, as an audio callback would.
void pullBlock (KeywiseTrackPlayer::ReadAheadSource& readAhead, juce::AudioBuffer<float>& block)
{
    readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, block.getNumSamples()));
}

// Lets a reader stalled inside the pattern source go, however the check ends.
struct StallRelease
{
    explicit StallRelease (KeywiseTest::PatternSource& sourceToRelease) : source (sourceToRelease) {}

    ~StallRelease()
    {
        // The exchange makes sure the signal is sent only if the source is still blocked. If the
        // check has already let the reader go, nothing is signalled a second time.
        if (source.readsBlocked.exchange (false))
            source.readReleased.signal();
    }

    KeywiseTest::PatternSource& source;
};
} // namespace

//==============================================================================
void KeywiseTest::runStreamingTransportTest()
{
    // The whole check acts as the audio callback: time passes in the player only when it renders a
    // block. One player serves all the playback stages, so each starts from the position and gain
    // the previous one left. The WAV file is shared by the resampling source and the player.
    const auto wavFile = workingFile ("unit-tests-keywise-player.wav");
    const auto textFile = workingFile ("unit-tests-keywise-player.txt");
    wavFile.deleteFile();
    textFile.deleteFile();
    const auto fixture = makePlayerFixture();

    {
        // The inner block closes the writer and its stream at its end, so the finished file can be
        // opened below.
        auto stream = std::make_unique<juce::FileOutputStream> (wavFile);
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (stream->openedOk())
        {
            // The writer takes the stream over only if it is created, so the unique_ptr keeps it
            // until then. With 32 bits per sample rounding stays below the 1e-6 allowed in the
            // native-rate comparison; 16 bits would not be enough.
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 32, {}, 0));

            if (writer != nullptr)
                stream.release(); // the writer owns the stream now
        }

        expectTrue (writer != nullptr, "expected the playback fixture writer to open");
        expectTrue (writer->writeFromAudioSampleBuffer (fixture, 0, fixture.getNumSamples()) && writer->flush(),
                    "expected the playback fixture to be written");
    }

    // The resampling source, here called the adapter.
    {
        auto opened = KeywiseTrackPlayer::openFile (wavFile.getFullPathName());
        expectTrue (opened.isUsable(), "expected the resampling fixture to prepare: " + opened.errorText);

        // The reader passes to this source, which deletes it. The adapter below gets only a
        // pointer to the source, so the source has to be declared first and outlive it.
        juce::AudioFormatReaderSource readerSource (opened.reader.release(), true);
        R8brainPositionableAudioSource adapter (&readerSource, 44100.0, 2);
        adapter.prepareToPlay (transportBlock, playbackRate);
        // The one-second file has 44100 samples; at the playback rate these are 44100 * 48000 /
        // 44100 = 48000.
        expectTrue (adapter.getTotalLength() == 48000, "expected the adapter length to use the playback sample domain");

        adapter.setNextReadPosition (12000);
        // 12000 samples at 48 kHz are 0.25 s, and 0.25 * 44100 = 11025 in the file.
        expectTrue (readerSource.getNextReadPosition() == 11025, "expected an adapter seek to map to the native source position");

        juce::AudioBuffer<float> longPull (2, 9600);
        pullAdapter (adapter, longPull);
        // 12000 + 9600 = 21600: the position counts delivered samples, whatever the resampler has
        // read from the file for them.
        expectTrue (adapter.getNextReadPosition() == 21600, "expected the adapter to provide an exact output-sized pull");
        expectTrue (longPull.getMagnitude (0, 9600) > 0.1f, "expected the adapter to render resampled audio after seeking");
        expectTrue (std::abs (estimatePitch (longPull) - 440.0) <= 8.0, "expected r8brain playback conversion to preserve pitch");

        juce::AudioBuffer<float> block (2, transportBlock);
        block.clear();
        // This is 128 samples before the scaled end at 48000, so the 256-sample block is half
        // track and half past the end.
        adapter.setNextReadPosition (47872);
        pullAdapter (adapter, block);
        expectTrue (block.getMagnitude (0, 0, 128) > 0.05f, "expected the adapter to render through the scaled end position");
        expectTrue (block.getMagnitude (0, 128, 128) == 0.0f, "expected the adapter to clear output beyond the scaled end position");

        // Preparing again at the file's own rate makes the conversion ratio 1. The output must
        // then match the fixture sample by sample, which audio sent through a resampling filter
        // would not do.
        adapter.prepareToPlay (transportBlock, 44100.0);
        adapter.setNextReadPosition (0);
        juce::AudioBuffer<float> native (2, transportBlock);
        pullAdapter (adapter, native);
        bool unconverted = true;

        for (int i = 0; i < transportBlock; ++i)
            unconverted = unconverted && std::abs (native.getSample (0, i) - fixture.getSample (0, i)) < 1.0e-6f;

        expectTrue (unconverted, "expected native-rate playback to bypass sample-rate conversion");
        adapter.releaseResources();

        KeywiseTrackPlayer::ReadAheadSource readAhead (&adapter, 2, 0.25, 10);
        // Set before the preparation, so that audio is wanted from the middle of the track from
        // the start.
        readAhead.setNextReadPosition (24000);
        readAhead.prepareToPlay (transportBlock, playbackRate);
        // The preparation's prefill may give up on a loaded machine: the pull waits for the audio.
        waitUntil ([&] { return readAhead.getFill() >= transportBlock; }, 1);
        block.clear(); // it still holds the tone of the pull through the end position
        pullAdapter (readAhead, block);
        expectTrue (block.getMagnitude (0, transportBlock) > 0.1f, "expected r8brain conversion to stream through the audition read-ahead");
        // 24000 + 256 = 24256. Counted in samples of the 44.1 kHz file the same spot would be near
        // 22285.
        expectTrue (readAhead.getNextReadPosition() == 24256, "expected read-ahead seeking to remain in the playback sample domain");
        readAhead.releaseResources();
    }

    KeywiseTrackPlayer player (0.0);
    player.prepareToPlay (transportBlock, playbackRate, 2);
    auto& transport = player.getTransport();
    // Converts the look-ahead from blocks of 64 samples to render blocks of 256, rounded up: 5
    // look-ahead blocks are 320 samples and give 2. After that many renders nothing from before is
    // left in the delay.
    const int flushBlocks = (player.getGainStage().getLookAheadBlocks() * 64 + 255) / 256;
    juce::AudioBuffer<float> block (2, transportBlock);
    // All renders share one buffer, so after a call the checks see the last block.
    const auto render = [&] (int count) {
        for (int i = 0; i < count; ++i)
            player.renderNextBlock (block);
    };

    {
        auto opened = KeywiseTrackPlayer::openFile (wavFile.getFullPathName());
        expectTrue (opened.isUsable(), "expected the playback fixture to prepare: " + opened.errorText);
        const auto error = player.load (std::move (opened), 1.0);
        expectTrue (error.isEmpty(), "expected the playback fixture to load: " + error);
    }

    expectTrue (player.hasReaderSource(), "expected the player to retain the loaded track");
    expectTrue (std::abs (player.getLengthSeconds() - 1.0) <= 0.001, "expected the player to report the fixture duration");

    player.setPosition (0.25);
    expectTrue (std::abs (player.getPositionSeconds() - 0.25) <= 0.001, "expected seeking to update the playback position");

    player.play();
    expectTrue (transport.isPlaying(), "expected playback to start");

    // The first flushBlocks renders push the silence of the look-ahead out, and the one after them
    // is filled with the track.
    render (flushBlocks + 1);
    const auto firstLevel = block.getMagnitude (0, transportBlock);
    expectTrue (firstLevel > 0.1f, "expected playback to render the loaded track after the gain stage look-ahead");
    // The position counts what was taken from the track, including the blocks rendered while the
    // look-ahead was still filling.
    expectTrue (std::abs (player.getPositionSeconds() - (0.25 + (flushBlocks + 1) * transportBlock / playbackRate)) <= 0.001,
                "expected playback to advance in the output sample domain");

    player.setAuditionGainDecibels (-6.0206f);
    // 93 blocks are about 0.5 s, which gives the gain time to settle and still leaves the position
    // inside the one-second track.
    render (93);
    const auto loweredLevel = block.getMagnitude (0, transportBlock);
    // -6.0206 dB is a factor of 0.5. A block holds more than two periods of the 440 Hz tone, so
    // the two peaks can be compared wherever the blocks begin.
    expectTrue (std::abs (loweredLevel / firstLevel - 0.5f) < 0.02f, "expected track playback gain to glide to the requested audition level");

    {
        // Stopping waits for the audio callback to see the stop, so this thread plays the callback's
        // part while a second one stops.
        player.setAuditionGainDecibels (0.0f);
        juce::WaitableEvent stopped;
        std::thread stopper ([&] { transport.stop(); stopped.signal(); });

        // The wait of one millisecond doubles as the pause between renders, and the loop ends as
        // soon as stop() has returned.
        while (! stopped.wait (1))
            render (1);

        stopper.join();
        expectTrue (! transport.isPlaying(), "expected playback to pause");
    }

    // After the stop the gain stage still holds tone in its look-ahead. These blocks push it out,
    // so that the next one has to be exactly zero.
    render (flushBlocks);
    block.clear();
    render (1);
    expectTrue (block.getMagnitude (0, transportBlock) == 0.0f, "expected paused playback to render silence");

    // Playback is already stopped, so this call needs no second thread to render beside it.
    transport.stop();
    transport.setPosition (0.0);
    expectTrue (player.getPositionSeconds() < 0.001, "expected stop to reset the playback position");

    player.setPosition (2.0);
    expectTrue (player.getPositionSeconds() <= player.getLengthSeconds(), "expected seeking to clamp to the track duration");

    // One block before the end, at about 0.995 s, so a few renders are enough to run out of track.
    player.setPosition (player.getLengthSeconds() - transportBlock / playbackRate);
    player.play();

    // The end may be noticed a block or more after the last sample. The limit of 4 keeps a player
    // that never stops from hanging the check.
    for (int i = 0; i < 4 && transport.isPlaying(); ++i)
        render (1);

    expectTrue (! transport.isPlaying(), "expected playback to stop at the end of the track");

    player.setPosition (0.5);
    player.play();
    render (flushBlocks + 1);
    expectTrue (transport.isPlaying(), "expected playback to restart after seeking away from the end");
    expectTrue (block.getMagnitude (0, transportBlock) > 0.1f, "expected playback after seeking to render the track");
    // The upper bound of 0.6 s leaves room for the blocks just rendered, at 5.33 ms each, but not
    // for a start at some other place.
    expectTrue (player.getLengthSeconds() > 0.0 && player.getPositionSeconds() > 0.5 && player.getPositionSeconds() < 0.6,
                "expected playback after seeking to resume from the requested position");

    // 191 blocks are 1.02 s, more than the half second that is left, so the track plays out before
    // it is unloaded.
    for (int i = 0; i < 191 && transport.isPlaying(); ++i)
        render (1);

    player.unload();
    // One semitone up, a ratio of about 1.0595. The second of audio then lasts 1 / 1.0595 = 0.944
    // s.
    const auto mixRatio = std::pow (2.0, 1.0 / 12.0);

    {
        const auto error = player.load (KeywiseTrackPlayer::openFile (wavFile.getFullPathName()), mixRatio);
        expectTrue (error.isEmpty(), "expected pitch-adjusted Mix playback to load");
    }

    expectTrue (std::abs (player.getPlaybackRate() - mixRatio) <= 1.0e-6, "expected the player to retain its requested Mix playback rate");
    expectTrue (std::abs (player.getLengthSeconds() - 1.0 / mixRatio) <= 0.001, "expected pitch-adjusted playback duration to follow the Mix BPM ratio");

    player.play();
    // One block as long as the look-ahead flushes it in a single call, so the longer block after
    // it holds nothing but the track.
    juce::AudioBuffer<float> lookAheadBlock (2, player.getGainStage().getLookAheadBlocks() * 64);
    player.renderNextBlock (lookAheadBlock);
    juce::AudioBuffer<float> longBlock (2, 9600);
    player.renderNextBlock (longBlock);
    // The expected pitch is about 466.2 Hz. That is 26 Hz above the original tone, so the 8 Hz
    // tolerance cannot hide a rate that was ignored.
    expectTrue (std::abs (estimatePitch (longBlock) - 440.0 * mixRatio) <= 8.0, "expected Mix BPM playback to shift pitch by the same rate");

    player.unload();
    expectTrue (! player.hasReaderSource(), "expected unload to release the track");

    // The file exists and is readable, so the rejection has to come from its content and not from
    // a missing path.
    expectTrue (textFile.replaceWithText ("not an audio file", false, false, nullptr), "expected the unsupported playback fixture to be created");
    // The result of the failed opening goes straight into load(), which has to return an error
    // text and leave the player without a track.
    const auto rejection = player.load (KeywiseTrackPlayer::openFile (textFile.getFullPathName()), 1.0);
    expectTrue (rejection.isNotEmpty(), "expected an unsupported file to be rejected");
    expectTrue (! player.hasReaderSource(), "expected a failed load to leave the player empty");

    transport.releaseResources();

    // The chord probe of the Gem Finder.
    KeywiseChordPreview preview;
    preview.setSampleRate (playbackRate);
    preview.reset();
    const auto root = parseRootName ("D");
    // One flag per voice, indexed by the value parseRootName() returns. The loop below switches on
    // the notes D, F, A and C.
    std::array<bool, KeywiseChordPreview::numVoices> tones {};

    for (const auto* name : { "D", "F", "A", "C" })
        tones[(size_t) parseRootName (name)] = true;

    preview.setChord (tones, root);
    setChordLevelDecibels (preview, -12.0f);
    preview.setGate (true);
    // Cleared before each render here, so that the level measured is the preview's alone.
    block.clear();
    preview.render (block);
    expectTrue (block.getMagnitude (0, transportBlock) > 0.001f, "expected the Gem Finder chord probe to render audibly without allocating voices");

    bool centred = true;

    // The channels are compared for exact equality. The level test before this makes sure that it
    // is sound being compared and not silence.
    for (int i = 0; i < transportBlock; ++i)
        centred = centred && block.getSample (0, i) == block.getSample (1, i);

    expectTrue (centred, "expected the generated chord probe to be centered across output channels");

    // With the gate closed the very next block must still sound, while after another 200 blocks,
    // about 1.07 s, the level has to be under the same limit of 0.0001.
    preview.setGate (false);
    block.clear();
    preview.render (block);
    expectTrue (block.getMagnitude (0, transportBlock) > 1.0e-4f,
                "expected stopping the chord probe to preserve an audible release tail instead of cutting the waveform");

    for (int i = 0; i < 200; ++i)
    {
        block.clear();
        preview.render (block);
    }

    expectTrue (block.getMagnitude (0, transportBlock) < 1.0e-4f, "expected stopping the chord probe to release smoothly to silence");

    preview.reset();
    wavFile.deleteFile();
    textFile.deleteFile();
}

//==============================================================================
void KeywiseTest::runAuditionGainStageTest()
{
    // One stage runs through all four parts. reset() sets the gain to start from and empties the
    // look-ahead, so a part that leaves it out continues from the audio and gain of the call
    // before.
    KeywiseTrackPlayer::GainStage stage;
    stage.prepare (2, gainStageRate);
    // The look-ahead in samples, which is also the delay between input and output: input sample j
    // appears at j + lookAhead.
    const int lookAhead = stage.getLookAheadBlocks() * 64;
    // 10^-0.005 is -0.1 dB, about 0.9886, the level that limited output must not exceed.
    const auto ceilingBound = (float) std::pow (10.0, -0.005);

    // 240 samples are 5 ms at 48 kHz.
    expectTrue (lookAhead >= 240, "expected the gain stage to delay audio by its look-ahead");

    {
        const auto tone = makeTone();
        auto output = tone;
        stage.reset (0.0f);
        processInBlocks (stage, output, 0.0f);
        bool unchanged = true;

        // Compared without a tolerance: at unity gain and below the ceiling the stage may delay
        // the samples but not alter them, and the first lookAhead samples have to be zero.
        for (int channel = 0; channel < 2; ++channel)
            for (int j = 0; j < gainStageRate; ++j)
                unchanged = unchanged && output.getSample (channel, j) == (j < lookAhead ? 0.0f : tone.getSample (channel, j - lookAhead));

        expectTrue (unchanged, "expected unity gain below the ceiling to pass audio unchanged after the look-ahead delay");
    }

    {
        auto onset = makeOnset();
        // Starting at 6 dB leaves no glide to wait for. The gain is a factor of about 2, so the
        // onset would reach almost 2.0 without the limiter.
        stage.reset (6.0f);
        processInBlocks (stage, onset, 6.0f);
        expectTrue (onset.getMagnitude (0, gainStageRate) <= ceilingBound,
                    "expected the look-ahead limiter to hold a boosted full-scale onset under the ceiling");
        // The onset leaves the stage at lookAhead + 24017. From there on the peak has to reach 0.9
        // * 0.9886, about 0.89, which a limiter that simply ducked the signal would miss.
        expectTrue (onset.getMagnitude (lookAhead + 24017, gainStageRate - (lookAhead + 24017)) > 0.9f * ceilingBound,
                    "expected limiting to hold the boosted signal near the ceiling instead of muting it");
    }

    {
        // Fills the look-ahead with the constant level at 0 dB. There is no reset before the
        // lowered signal, so its output begins with this level and not with a jump from silence.
        auto steady = makeLevel (0.25f);
        stage.reset (0.0f);
        processInBlocks (stage, steady, 0.0f);

        auto lowered = makeLevel (0.25f);
        processInBlocks (stage, lowered, -6.0206f);
        float largestStep = 0.0f;

        // Going from 0.25 to 0.125 in one step would give a difference of 0.125, far above the
        // limit of 0.001 per sample.
        for (int j = 1; j < gainStageRate; ++j)
            largestStep = std::max (largestStep, std::abs (lowered.getSample (0, j) - lowered.getSample (0, j - 1)));

        expectTrue (largestStep < 0.001f, "expected a requested gain change to glide instead of stepping");
        // 960 samples are 20 ms, and 10^-0.15 is -3 dB. At this point less than half of the
        // requested 6 dB may have been applied, so the output is still above 0.177.
        expectTrue (lowered.getSample (0, lookAhead + 960) > 0.25f * (float) std::pow (10.0, -0.15),
                    "expected attack ballistics to still be gliding 20 ms after a gain change");
        // The last sample comes almost a second after the change. It is read from the second
        // channel, as the steps above came from the first: 0.25 * 0.5 = 0.125.
        expectTrue (std::abs (lowered.getSample (1, gainStageRate - 1) - 0.125f) <= 0.001f,
                    "expected the glide to settle at the requested gain");
    }

    {
        // Leaves the end of the tone in the look-ahead. Without a working reset it would appear at
        // the start of the silent signal.
        auto tone = makeTone();
        processInBlocks (stage, tone, 0.0f);
        stage.reset (0.0f);
        auto silence = makeLevel (0.0f);
        processInBlocks (stage, silence, 0.0f);
        expectTrue (silence.getMagnitude (0, gainStageRate) == 0.0f, "expected a reset to drop audio still held in the look-ahead");
    }
}

//==============================================================================
void KeywiseTest::runReadAheadTest()
{
    // At 384 kHz a block of 512 samples lasts just 1.33 ms. The source's samples encode their own
    // position, so a gap, a repeat or a wrong seek shows up as a wrong value.
    constexpr double rate = 384000.0;
    juce::AudioBuffer<float> block (2, 512);

    {
        // Ten seconds of track at 384 kHz.
        const juce::int64 length = 3840000;
        PatternSource source (length);
        StallRelease stallRelease (source);
        KeywiseTrackPlayer::ReadAheadSource readAhead (&source, 2, 1.0, 3600000);
        readAhead.prepareToPlay (512, rate);
        const int full = readAhead.getCapacity();
        // More than five ring lengths from the start, so nothing buffered so far can be mistaken
        // for the target. The extra 123 samples keep it off a multiple of the ring length.
        const juce::int64 seekTarget = 5 * (juce::int64) full + 123;

        expectTrue (waitForFill (readAhead, full), "expected a single reader wake to fill the whole read-ahead ring");

        juce::int64 pulled = 0;
        bool matched = true;

        // Takes whole blocks and no more than the first fill held, so no block can run dry even if
        // the reader adds nothing meanwhile.
        while (pulled + 512 <= full)
        {
            pullBlock (readAhead, block);
            matched = matched && matchesFrom (block, pulled, length, 512);
            pulled += 512;
        }

        expectTrue (matched, "expected buffered audio to match the source sample for sample");
        expectTrue (readAhead.getNextReadPosition() == pulled, "expected the playhead to advance by the delivered samples");

        readAhead.setNextReadPosition (seekTarget);
        // The refill comes later, so the position has to be answered from the requested target and
        // not from the audio that is buffered.
        expectTrue (readAhead.getNextReadPosition() == seekTarget, "expected a pending seek to report its target position immediately");
        expectTrue (waitForFill (readAhead, full), "expected a seek to refill the whole ring");
        pullBlock (readAhead, block);
        expectTrue (matchesFrom (block, seekTarget, length, 512), "expected playback after a seek to start exactly at the requested sample");

        // Only 256 samples are left from here. The ring can never become full, so the wait is for
        // exactly that number.
        readAhead.setNextReadPosition (length - 256);
        waitForFill (readAhead, 256);
        expectTrue (readAhead.getFill() == 256, "expected the ring to hold only the samples left before the end of the track");

        block.clear();
        pullBlock (readAhead, block);
        // The first half is compared with the pattern and the second half has to be silent.
        expectTrue (matchesFrom (block, length - 256, length, 256) && block.getMagnitude (256, 256) == 0.0f,
                    "expected the final block to end in silence after the last sample");
        // The playhead counts the 256 real samples of the last block and not the 256 samples of
        // silence after them.
        expectTrue (readAhead.getNextReadPosition() == length, "expected the playhead to stop exactly at the end of the track");

        // Blocking has to be in place before the seek, since the seek is what sends the reader
        // back to the source.
        source.readsBlocked.store (true);
        readAhead.setNextReadPosition (seekTarget);
        expectTrue (source.readStarted.wait (eventWaitLimitMs), "expected the reader to enter the stalled source");

        // The reader stays in the source until the check lets it go, so a callback that waited for
        // it would not return before then: the callback runs beside the check, which waits for its
        // return and lets the reader go only after.
        juce::WaitableEvent callbackReturned;
        // -1 is neither the seek target nor the length, so a query that was never answered cannot
        // pass for a right answer.
        juce::int64 positionWhileStalled = -1, lengthWhileStalled = -1;
        std::thread callback ([&] {
            pullBlock (readAhead, block);
            positionWhileStalled = readAhead.getNextReadPosition();
            lengthWhileStalled = readAhead.getTotalLength();
            callbackReturned.signal();
        });
        const bool returnedWhileStalled = callbackReturned.wait (eventWaitLimitMs);

        // Needed when the callback did wait for the reader: without this release the join below
        // would never return.
        if (! returnedWhileStalled && source.readsBlocked.exchange (false))
            source.readReleased.signal();

        // Joined before the next expectTrue, because a failing check must not leave while the
        // thread still uses these local variables. The join also makes the two values it wrote
        // visible here.
        callback.join();

        expectTrue (returnedWhileStalled, "expected the audio callback not to wait while the reader is stalled in the source");
        // The position is still the seek target after the pull, so a block of silence rendered for
        // lack of audio does not move the playhead.
        expectTrue (positionWhileStalled == seekTarget && lengthWhileStalled == length,
                    "expected position and length queries to answer while the reader is stalled");
        expectTrue (block.getMagnitude (0, 512) == 0.0f, "expected a stalled refill to render silence");

        // The flag is cleared before the signal. In the other order the reader could come back for
        // its next read and be held again.
        source.readsBlocked.store (false);
        source.readReleased.signal();
        expectTrue (waitForFill (readAhead, full), "expected the reader to resume filling after the stall");
        pullBlock (readAhead, block);
        // The silent block used up nothing, so the first audio after the stall starts at the
        // target itself.
        expectTrue (matchesFrom (block, seekTarget, length, 512), "expected the stalled refill to resume at the requested sample");

        readAhead.releaseResources();
    }

    {
        // Four seconds of track at 384 kHz, while the loop below plays for one, so the end of the
        // track never comes into play.
        const juce::int64 length = 1536000;
        PatternSource source (length);
        KeywiseTrackPlayer::ReadAheadSource readAhead (&source, 2, 0.5, 50);
        readAhead.prepareToPlay (512, rate);

        // Playback starts on a full ring, as the preparation's prefill meant it to, however long a
        // loaded machine takes to give the reader its first turn.
        expectTrue (waitForFill (readAhead, readAhead.getCapacity()), "expected coarse reader wakes to keep up with 384 kHz playback sample for sample");
        const auto started = nowMilliseconds();
        juce::int64 pulledBlocks = 0;
        bool matched = true;

        // Runs for one second of real time, counted from the full ring.
        for (auto elapsed = 0.0; elapsed < 1000.0; elapsed = nowMilliseconds() - started)
        {
            // The number of blocks that should have been played by now: 10 ms give 10 * 0.001 *
            // 384000 / 512 = 7.5, so 7. Computing it from the clock lets playback keep its rate
            // even when a sleep takes too long.
            const auto due = (juce::int64) std::floor (elapsed * 0.001 * rate / 512.0);

            // Catches up on all the blocks that have fallen due. If the reader lags behind, the
            // missing samples arrive as silence and no longer match the pattern.
            for (; pulledBlocks < due; ++pulledBlocks)
            {
                pullBlock (readAhead, block);
                matched = matched && matchesFrom (block, pulledBlocks * 512, length, 512);
            }

            sleepOneMillisecond();
        }

        expectTrue (matched && readAhead.getNextReadPosition() == pulledBlocks * 512,
                    "expected coarse reader wakes to keep up with 384 kHz playback sample for sample");
        readAhead.releaseResources();
    }
}

//==============================================================================
void KeywiseTest::runNativeM4aTest()
{
    // The ALAC pass runs only once the AAC pass has passed.
    runNativeM4aPass ("AAC");
    // Each pass writes and deletes a copy named after its codec, so the second one does not depend
    // on a file from the first.
    runNativeM4aPass ("ALAC");
}
