/*
 * Reads the inputs whole into memory, drives a processor over them in fixed-size blocks and saves
 * a stretch of the result through a temporary WAV. The calls build on each other in the order
 * loadInputs, openOutput, process, writeOutput: the writer takes its rate and channel count from
 * the main input, and the final write needs both an open writer and the buffer that process fills.
 * The processor's latency stays in that buffer; the caller drops it through the start sample given
 * to writeOutput.
 */
#include "PluginCaptureAudioFile.h"

#include "PluginCommandLine.h"
#include "PluginPathText.h"

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    formats.registerBasicFormats();
}

PluginCaptureAudioFile::~PluginCaptureAudioFile()
{
    writer.reset(); // closes the stream before the unfinished temporary file is deleted
}

bool PluginCaptureAudioFile::loadInput (const juce::String& path, int repeat, InputInfo& info, juce::AudioBuffer<float>& buffer)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fileOfAbsolutePath (resolveCommandLinePath (path))));

    if (reader == nullptr)
        return false;

    const auto length = (int) reader->lengthInSamples;
    info.numSamples = juce::jmax (repeat, 0) * length;
    info.numChannels = (int) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.channelLayout = reader->getChannelLayout();
    buffer.setSize (info.numChannels, info.numSamples);
    buffer.clear();

    // Each pass lands behind the one before: a 1000-sample file with repeat 3 is read to offsets
    // 0, 1000 and 2000. A repeat of 0 or less reads nothing and still returns true with an empty
    // buffer.
    for (int pass = 0; pass < repeat; ++pass)
        if (! reader->read (&buffer, pass * length, length, 0, true, true))
            return false;

    return true;
}

bool PluginCaptureAudioFile::loadInputs (const Paths& paths, int loopCount)
{
    // Cleared first because process takes sidechainInfo.numChannels > 0 as the sign of a
    // sidechain; one left from an earlier load would be played into the next run.
    mainInfo = {};
    sidechainInfo = {};
    mainBuffer.setSize (0, 0);
    sidechainBuffer.setSize (0, 0);

    if (! loadInput (paths.inputPath, loopCount, mainInfo, mainBuffer))
        return false;

    if (paths.sidechainPath.isNotEmpty() && ! loadInput (paths.sidechainPath, 1, sidechainInfo, sidechainBuffer))
        return false;

    if (sidechainInfo.numChannels > 0 && sidechainInfo.sampleRate != mainInfo.sampleRate)
    {
        writeToStandardError ("Capture main and sidechain files must have the same sample rate.\n");
        return false;
    }

    return true;
}

bool PluginCaptureAudioFile::openOutput (const juce::String& path)
{
    writer.reset();
    outputFile.reset();

    if (path.isEmpty())
        return false;

    // Beside the target, so that the final move is a rename within one folder.
    const auto target = fileOfAbsolutePath (resolveCommandLinePath (path));
    outputFile = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (outputFile->getFile(), 16384);

    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), mainInfo.sampleRate, (unsigned int) mainInfo.numChannels, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::process (juce::AudioProcessor& processor, const ProcessingInfo& info,
                                      const BeforeBlock& beforeBlock, const AfterBlock& afterBlock)
{
    if (mainInfo.numChannels <= 0 || mainInfo.sampleRate <= 0.0 || info.blockSize < 1 || info.latencySamples < 0)
        return false;

    const auto channels = mainInfo.numChannels;
    const auto blockSize = info.blockSize;
    const auto extended = mainBuffer.getNumSamples() + info.latencySamples;
    // Rounded up to whole blocks, so the processor is not given a short one: 1000 samples plus 100
    // of latency at block size 256 give (1100 + 255) / 256 = 5 blocks, 1280 samples. The silence
    // behind the input pushes the delayed end out of the processor.
    const auto length = (int) (((juce::int64) extended + blockSize - 1) / blockSize * blockSize);
    mainBuffer.setSize (channels, length, true, true);

    for (int channel = 0; channel < channels; ++channel)
        mainBuffer.clear (channel, mainInfo.numSamples, length - mainInfo.numSamples);

    // The copy sizes the output and is also its fallback: blocks not reached after beforeBlock
    // stops the run, and channels the processor lacks, keep the unprocessed input.
    outputBuffer.makeCopyOf (mainBuffer);
    processor.setPlayConfigDetails (channels, channels, mainInfo.sampleRate, blockSize);
    const bool hasSidechain = sidechainInfo.numChannels > 0;

    if (hasSidechain)
    {
        auto layout = processor.getBusesLayout();

        if (layout.inputBuses.size() < 2)
            return false;

        layout.inputBuses.getReference (1) = sidechainInfo.channelLayout.has_value()
                                                 ? *sidechainInfo.channelLayout
                                                 : juce::AudioChannelSet::canonicalChannelSet (sidechainInfo.numChannels);

        if (! processor.setBusesLayout (layout))
            return false;

        // Padded with silence or cut to the main length, since the block loop reads both buffers
        // at the same offsets.
        sidechainBuffer.setSize (sidechainInfo.numChannels, length, true, true);
    }

    processor.prepareToPlay (mainInfo.sampleRate, blockSize);
    const auto workChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> work (juce::jmax (workChannels, 1), blockSize);
    juce::MidiBuffer midi;
    const auto mainBusChannels = processor.getBus (true, 0) != nullptr ? processor.getBus (true, 0)->getNumberOfChannels() : channels;

    for (int start = 0; start < length; start += blockSize)
    {
        // The buffer still holds the last block's output, which would otherwise feed back through
        // channels that get no input.
        work.clear();

        for (int channel = 0; channel < juce::jmin (channels, work.getNumChannels()); ++channel)
            work.copyFrom (channel, 0, mainBuffer, channel, start, blockSize);

        // Sidechain channels follow the main bus: with a stereo main bus they start at channel 2.
        if (hasSidechain)
            for (int channel = 0; channel < sidechainInfo.numChannels && mainBusChannels + channel < work.getNumChannels(); ++channel)
                work.copyFrom (mainBusChannels + channel, 0, sidechainBuffer, channel, start, blockSize);

        const BlockInfo block { start, info.latencySamples, (float) (start / mainInfo.sampleRate) };

        if (beforeBlock != nullptr && ! beforeBlock (block))
            break;

        processor.processBlock (work, midi);
        midi.clear();

        // At this point outputBuffer does not hold this block's result yet; it is copied in just
        // below.
        if (afterBlock != nullptr)
            afterBlock (block);

        for (int channel = 0; channel < juce::jmin (channels, work.getNumChannels()); ++channel)
            outputBuffer.copyFrom (channel, start, work, channel, 0, blockSize);
    }

    return true;
}

bool PluginCaptureAudioFile::writeOutput (int startSample, int numSamples)
{
    // The range may reach into the padding: with the 1280 samples of the example in process, start
    // 100 and 1000 samples give the input's length with the latency gone.
    if (writer == nullptr || outputFile == nullptr || startSample < 0 || startSample + numSamples > outputBuffer.getNumSamples())
        return false;

    if (! writer->writeFromAudioSampleBuffer (outputBuffer, startSample, numSamples) || ! writer->flush())
        return false;

    writer.reset(); // writes the final header and closes the stream
    const bool moved = outputFile->overwriteTargetFileWithTemporary();
    outputFile.reset();
    return moved;
}
