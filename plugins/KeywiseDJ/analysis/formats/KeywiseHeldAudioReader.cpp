#include "KeywiseHeldAudioReader.h"

#include "KeywiseMP3AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
      decoded (dynamic_cast<const KeywiseFFmpegAudioReader*> (&sourceToUse)),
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
    if (kind == Kind::pcm)
        return source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    if (ranOut && startSampleInFile + numSamples > lengthInSamples)
        return false;

    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (readGranularity, numSamples - done);
        const auto start = startSampleInFile + done;
        stream.clearRunOut();

        if (! source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer + done, start, count))
        {
            // A decoder that reads ahead fails once nothing more decodes: its data ended in this read.
            if (kind == Kind::readingAhead && start < lengthInSamples)
                endAudioAt (start);

            return false;
        }

        // What came after the last bytes is the decoder's silence, not the file's.
        if (kind == Kind::requestingDecoder && stream.hasRunOut())
        {
            endAudioAt (start);
            return false;
        }

        // A whole file's decoding may end a little before its container's length, which counts the
        // encoder's priming (Opus's pre-skip, AAC's and MP3's delay): only an end before that is a cut.
        if (decoded != nullptr)
        {
            const auto naturalEnd = lengthInSamples - (juce::int64) std::ceil (sampleRate * primingSeconds);

            if (const auto end = decoded->getDecodedEnd(); end >= 0 && end < std::min (start + count, naturalEnd))
            {
                endAudioAt (std::max (start, end));
                return false;
            }
        }

        done += count;
    }

    return true;
}

void KeywiseHeldAudioReader::endAudioAt (juce::int64 frame)
{
    ranOut = true;
    lengthInSamples = std::min (lengthInSamples, frame);
}

bool KeywiseHeldAudioReader::isEmptyFile (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() == 0 && juce::FileInputStream (file).openedOk();
}

namespace
{
bool endsBeforeItsIndex (juce::FileInputStream& in)
{
    const auto total = in.getTotalLength();

    for (juce::int64 position = 0; position < total;)
    {
        uint8_t header[16] {};

        // A box header cut short after the first box is a cut as much as a box cut short.
        if (position + 8 > total)
            return position > 0;

        if (! in.setPosition (position) || in.read (header, 8) != 8)
            return false;

        const auto readBigEndian = [&header] (int from, int bytes) {
            juce::uint64 value = 0;

            for (int i = 0; i < bytes; ++i)
                value = (value << 8) | header[from + i];

            return value;
        };

        const auto type = juce::String::fromUTF8 (reinterpret_cast<const char*> (header + 4), 4);

        if ((position == 0) != (type == "ftyp"))
            return false;

        if (type == "moov")
            return false;

        auto size = (juce::int64) readBigEndian (0, 4);

        if (size == 1) // a 64-bit size follows the type
        {
            if (in.read (header + 8, 8) != 8)
                return true;

            size = (juce::int64) std::min<juce::uint64> (readBigEndian (8, 8), (juce::uint64) std::numeric_limits<juce::int64>::max());

            if (size < 16)
                return false;
        }
        else if (size == 0) // the last box, to the end of the file: no index comes after it
        {
            return true;
        }
        else if (size < 8)
        {
            return false;
        }

        if (size > total - position)
            return true;

        position += size;
    }

    return false;
}
} // namespace

bool KeywiseHeldAudioReader::endsBeforeItsAudio (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    if (endsBeforeItsIndex (in))
        return true;

    return in.setPosition (0) && KeywiseMP3AudioFormat::endsWithinItsFirstFrames (in);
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
