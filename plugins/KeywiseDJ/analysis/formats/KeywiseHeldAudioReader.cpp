#include "KeywiseHeldAudioReader.h"

#include <algorithm>
#include <vector>

int KeywiseEndWatchingStream::read (void* destination, int size)
{
    const auto got = juce::FileInputStream::read (destination, size);

    if (size > 0 && got <= 0)
        ranOut = true;

    return got;
}

bool KeywiseEndWatchingStream::isExhausted()
{
    // The FLAC decoder asks this before it reads; it asks only when it needs more bytes.
    const auto exhausted = juce::FileInputStream::isExhausted();
    ranOut |= exhausted;
    return exhausted;
}

bool KeywiseEndWatchingStream::setPosition (juce::int64 position)
{
    // A decoder that found the end and starts again (the FLAC reader does after it measured a
    // file whose header left the length open) has not run out of anything yet.
    ranOut = false;
    lastSetPosition = position;
    return juce::FileInputStream::setPosition (position);
}

//==============================================================================
KeywiseHeldAudioReader::KeywiseHeldAudioReader (juce::AudioFormatReader& sourceToUse, KeywiseEndWatchingStream& streamToUse,
                                                Kind kindToUse, juce::int64 knownLength)
    : juce::AudioFormatReader (nullptr, sourceToUse.getFormatName()),
      source (sourceToUse),
      stream (streamToUse),
      kind (kindToUse),
      claimedLength (sourceToUse.lengthInSamples)
{
    sampleRate = source.sampleRate;
    bitsPerSample = source.bitsPerSample;
    lengthInSamples = source.lengthInSamples;
    numChannels = source.numChannels;
    usesFloatingPointData = source.usesFloatingPointData;

    if (knownLength >= 0)
        lengthInSamples = std::min (lengthInSamples, knownLength);

    // A decoder that ran out while it read the header has no audio to give.
    if (kind == Kind::requestingDecoder && stream.hasRunOut())
    {
        ranOut = true;
        lengthInSamples = 0;
    }

    // A PCM reader seeks to the start of its samples plus the frame times the frame's bytes: one
    // frame read from the start shows where the samples begin, and the file's size the rest.
    const auto bytesPerFrame = (juce::int64) numChannels * (juce::int64) (bitsPerSample / 8);

    if (kind == Kind::pcm && bytesPerFrame > 0 && lengthInSamples > 0 && numChannels <= 1024)
    {
        std::vector<int> frame (numChannels);
        std::vector<int*> channels (numChannels);

        for (size_t i = 0; i < channels.size(); ++i)
            channels[i] = frame.data() + i;

        if (source.readSamples (channels.data(), (int) numChannels, 0, 0, 1) && stream.getLastSetPosition() >= 0)
        {
            const auto held = std::max ((juce::int64) 0, (stream.getTotalLength() - stream.getLastSetPosition()) / bytesPerFrame);
            lengthInSamples = std::min (lengthInSamples, held);
        }
    }

    stream.clearRunOut();
}

bool KeywiseHeldAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                          juce::int64 startSampleInFile, int numSamples)
{
    if (kind != Kind::requestingDecoder)
        return source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    if (ranOut && startSampleInFile + numSamples > lengthInSamples)
        return false;

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (readGranularity, numSamples - done);
        const auto start = startSampleInFile + done;
        stream.clearRunOut();

        if (! source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer + done, start, count))
            return false;

        // What came after the last bytes is the decoder's silence, not the file's.
        if (stream.hasRunOut())
        {
            ranOut = true;
            lengthInSamples = std::min (lengthInSamples, start);
            return false;
        }

        done += count;
    }

    return true;
}

std::unique_ptr<juce::AudioFormatReader> KeywiseHeldAudioReader::open (juce::AudioFormatManager& formats, const juce::File& file,
                                                                       KeywiseEndWatchingStream*& stream, Kind& kind)
{
    stream = nullptr;
    kind = Kind::readingAhead;

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;

        auto watching = std::make_unique<KeywiseEndWatchingStream> (file);

        if (! watching->openedOk())
            continue;

        auto* watched = watching.get();

        if (std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watching.release(), true)); reader != nullptr)
        {
            stream = watched;

            if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
                kind = Kind::pcm;
            else if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
                kind = Kind::requestingDecoder;

            return reader;
        }
    }

    return nullptr;
}
