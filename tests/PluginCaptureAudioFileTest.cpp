/*
 * Runs audio files through a processor and checks the length, alignment and content of what is
 * written. The input is a ramp that names its own sample positions, and the test processor delays
 * and negates it, so a wrong offset or an unprocessed sample is visible in the value. The usual
 * order is load the inputs, open the output, process, then write; some tests stop short of the
 * last step to show that an earlier output survives. Two tests drive the whole sequence through
 * command-line options instead.
 */
#include "PluginAudioProcessor.h"
#include "PluginCapture.h"
#include "PluginCaptureAudioFile.h"
#include "PluginCaptureVideo.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// Sample n of every channel is n / 100000, so a shifted or truncated output shows.
void writeRamp (const juce::File& file, double sampleRate, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, (float) i / 100000.0f);

    juce::WavAudioFormat wav;
    // The writer takes over the stream, and both are closed when this function ends, so the file
    // is complete for the test. With 32 bits JUCE writes floats, which keep ramp values above 1
    // unclipped: sample 264599 is 2.64599.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                          (unsigned int) channels, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numSamples));
}

juce::AudioBuffer<float> readBack (const juce::File& file, int& bitsPerSample, bool& floatingPoint)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> buffer;

    // An unreadable file gives an empty buffer and leaves both output arguments as they were.
    if (reader == nullptr)
        return buffer;

    bitsPerSample = (int) reader->bitsPerSample;
    floatingPoint = reader->usesFloatingPointData;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// A processor whose output is its input delayed by a fixed number of samples, and negated, so
// processed samples tell themselves from copied ones.
class DelayProcessor : public PluginAudioProcessor
{
public:
    explicit DelayProcessor (int delay) : delaySamples (delay) { setLatencySamples (delay); }

    void prepareToPlay (double, int) override
    {
        // One slot more than the delay, so the slot written and the slot read differ by exactly
        // that delay. For 256 there are 257 slots: a sample stored in slot 256 at position 0 comes
        // out when the position reaches 256.
        line.setSize (getTotalNumOutputChannels(), delaySamples + 1);
        line.clear();
        position = 0;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), line.getNumChannels()); ++channel)
            {
                // Storing must come before reading: with a delay of 0 there is one slot, and the
                // output has to be the sample just stored.
                line.setSample (channel, (position + delaySamples) % line.getNumSamples(), buffer.getSample (channel, i));
                buffer.setSample (channel, i, -line.getSample (channel, position));
            }

            position = (position + 1) % line.getNumSamples();
        }
    }

    int blocks = 0;

private:
    const int delaySamples;
    juce::AudioBuffer<float> line;
    int position = 0;
};

struct CaptureFolder : KeywiseTestFolder
{
    CaptureFolder() : KeywiseTestFolder ("plugin-capture") {}
    juce::File file (const char* name) const { return folder.getChildFile (name); }
};
} // namespace

TEST (PluginCaptureAudioFile, TheLatencyIsCutOffAndTheOutputIsAsLongAsTheInput)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("in.wav"), 44100.0, 5000);
    DelayProcessor processor (256);
    PluginCaptureAudioFile audio;

    ASSERT_TRUE (audio.loadInputs ({ folder.path ("in.wav"), {} }, 1));
    ASSERT_TRUE (audio.openOutput (folder.path ("out.wav")));
    // The first number is the latency and the second the block size. The input is run on by 256
    // samples so that its end, still held in the delay line, comes out as well.
    ASSERT_TRUE (audio.process (processor, { 256, 512 }, {}, {}));
    EXPECT_EQ (audio.getOutputBuffer().getNumSamples(), 5632); // 5000 + 256 in whole blocks of 512
    // Starts at sample 256, where the first delayed input sample appears, and takes 5000, the
    // length of the input.
    ASSERT_TRUE (audio.writeOutput (256, audio.getMainInfo().numSamples));

    int bits = 0;
    bool floatingPoint = false;
    const auto output = readBack (folder.file ("out.wav"), bits, floatingPoint);
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (floatingPoint);
    ASSERT_EQ (output.getNumSamples(), 5000);

    // 255 and 256 lie on both sides of the latency and 4999 is the last sample. The minus sign
    // shows that they went through the processor.
    for (int i : { 0, 1, 255, 256, 4999 })
        EXPECT_FLOAT_EQ (output.getSample (1, i), -(float) i / 100000.0f) << i;
}

TEST (PluginCaptureAudioFile, InputsOfDifferentSampleRatesAreRefused)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("main.wav"), 44100.0, 100);
    writeRamp (folder.file ("side.wav"), 48000.0, 100);
    PluginCaptureAudioFile audio;

    testing::internal::CaptureStderr();
    const auto loaded = audio.loadInputs ({ folder.path ("main.wav"), folder.path ("side.wav") }, 1);
    const auto message = testing::internal::GetCapturedStderr();

    EXPECT_FALSE (loaded);
    EXPECT_EQ (message, "Capture main and sidechain files must have the same sample rate.\n");
    EXPECT_FALSE (audio.loadInputs ({ folder.path ("missing.wav"), {} }, 1));
}

TEST (PluginCaptureAudioFile, LoopsRepeatTheInputAndAFailedRunKeepsTheEarlierOutput)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("in.wav"), 44100.0, 300);
    ASSERT_TRUE (folder.file ("out.wav").replaceWithText ("earlier"));

    {
        PluginCaptureAudioFile audio;
        ASSERT_TRUE (audio.loadInputs ({ folder.path ("in.wav"), {} }, 3));
        // Three passes of 300 samples. Sample 607 is number 7 of the third pass, so it must hold
        // the ramp's value for 7.
        EXPECT_EQ (audio.getMainInfo().numSamples, 900);
        EXPECT_FLOAT_EQ (audio.getMainBuffer().getSample (0, 600 + 7), 7.0f / 100000.0f);
        ASSERT_TRUE (audio.openOutput (folder.path ("out.wav")));
        // The run ends before its output is written.
    }

    // Checked after the inner scope has destroyed the object, because that is when an unfinished
    // output is discarded. The two files counted are the input and the old output.
    EXPECT_EQ (folder.file ("out.wav").loadFileAsString(), "earlier");
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary left behind
}

TEST (PluginCaptureAudioFile, ASecondOfBlocksOf512Takes87BlocksAnd61Frames)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("in.wav"), 44100.0, 44100, 1);
    DelayProcessor processor (0);
    PluginCaptureAudioFile audio;
    PluginCaptureVideo::Options options;
    options.videoWrite = false;
    PluginCaptureVideo video (options);
    int snapshots = 0;

    ASSERT_TRUE (audio.loadInputs ({ folder.path ("in.wav"), {} }, 1));
    ASSERT_TRUE (audio.process (processor, { 0, 512 }, {},
                                [&] (const PluginCaptureAudioFile::BlockInfo& block) {
        video.captureBlock (block.startSample, 512, 44100.0,
                            [&snapshots] { ++snapshots; return juce::Image (juce::Image::RGB, 4, 4, true); },
                            {});
    }));

    // 44100 / 512 is 86.1, so an 87th block is needed, and 87 * 512 is 44544. That last block
    // starts at 44032 and carries the run slightly past one second.
    EXPECT_EQ (processor.blocks, 87);
    EXPECT_EQ (audio.getOutputBuffer().getNumSamples(), 44544);
    EXPECT_EQ (video.getFrameIndex(), 61u);
    EXPECT_EQ (snapshots, 61);
}

TEST (PluginCaptureAudioFile, ATerminateEntryStopsProcessingAndTheFullLengthIsWritten)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("in.wav"), 44100.0, 6 * 44100);
    const juce::StringArray arguments { "--inputPath=" + folder.path ("in.wav"), "--outputPath=" + folder.path ("out.wav"),
                                        "--novideo-write", "--special:6=1,5" };
    PluginCapture capture ("capture test", juce::ArgumentList ("capture", arguments));
    DelayProcessor processor (0);
    juce::Component editor;
    editor.setSize (8, 8);
    capture.addAutomationParameters (processor, {});

    // The block callback hands back what the automation decides, and this is what ends the run at
    // the terminate entry. Stopping this way still counts as success, so the output is written.
    const auto succeeded = capture.processEditorFile (
        processor, editor, [] (const PluginCaptureAudioFile::InputInfo&) { return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 512 }); },
        [&] (const PluginCaptureAudioFile::BlockInfo& block) { return capture.processAutomation (processor, block.timeSeconds, true, {}); },
        {}, {});

    ASSERT_TRUE (succeeded);
    // 5 s is sample 220500. Block 430 starts at 220160, just before it, and is processed; block
    // 431 starts at 220672 and is not. Blocks 0 to 430 make 431.
    EXPECT_EQ (processor.blocks, 431); // the first block at 5 s or later is not processed

    int bits = 0;
    bool floatingPoint = false;
    const auto output = readBack (folder.file ("out.wav"), bits, floatingPoint);
    ASSERT_EQ (output.getNumSamples(), 6 * 44100);
    // The last processed sample is negated and the next one is not, which puts the boundary
    // exactly between two blocks.
    EXPECT_FLOAT_EQ (output.getSample (0, 431 * 512 - 1), -(float) (431 * 512 - 1) / 100000.0f);
    EXPECT_FLOAT_EQ (output.getSample (0, 431 * 512), (float) (431 * 512) / 100000.0f); // the tail as it was
}

TEST (PluginCaptureAudioFile, ARunWithoutVideoOrScreenshotTakesNoPictureAndKeepsTheEarlierOutput)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CaptureFolder folder;
    writeRamp (folder.file ("in.wav"), 44100.0, 1000);
    ASSERT_TRUE (folder.file ("out.wav").replaceWithText ("earlier"));
    const juce::StringArray arguments { "--inputPath=" + folder.path ("in.wav"), "--outputPath=" + folder.path ("out.wav"), "--novideo" };
    PluginCapture capture ("capture test", juce::ArgumentList ("capture", arguments));
    DelayProcessor processor (0);
    juce::Component editor;
    editor.setSize (8, 8);

    // The audio is still processed, 1000 samples in two blocks of 512, but the call reports
    // failure and the old output stays in place.
    EXPECT_FALSE (capture.processEditorFile (
        processor, editor, [] (const PluginCaptureAudioFile::InputInfo&) { return std::optional<PluginCaptureAudioFile::ProcessingInfo> ({ 0, 512 }); },
        {}, {}, {}));
    EXPECT_EQ (processor.blocks, 2);
    EXPECT_EQ (folder.file ("out.wav").loadFileAsString(), "earlier");
}
