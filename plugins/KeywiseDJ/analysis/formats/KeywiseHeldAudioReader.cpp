#include "KeywiseHeldAudioReader.h"

#include "KeywiseMP3AudioFormat.h"

#include <algorithm>
#include <cstring>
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
            return type != "moov";
        }
        else if (size < 8)
        {
            return false;
        }

        // An index placed first and cut short leaves no sample table to find the audio by.
        if (size > total - position)
            return true;

        if (type == "moov")
            return false;

        position += size;
    }

    return false;
}
juce::uint64 readLittleEndian (const uint8_t* bytes, int count)
{
    juce::uint64 value = 0;

    for (int i = count; --i >= 0;)
        value = (value << 8) | bytes[i];

    return value;
}

/** An Ogg stream (Vorbis, Opus) whose data ends before a page that completes an audio packet:
    the header packets carry granule position 0, the first audio page a later one. A page that
    ends the stream ends it whole, however little audio came before it. */
bool endsBeforeItsFirstOggAudioPage (juce::FileInputStream& in)
{
    const auto total = in.getTotalLength();
    uint8_t header[27 + 255] {};

    for (juce::int64 position = 0;;)
    {
        const auto available = std::min<juce::int64> (total - position, 27);

        if (available <= 0)
            return position > 0;

        if (! in.setPosition (position) || in.read (header, (int) available) != (int) available)
            return false;

        // Only the pages' own capture pattern continues the walk; anything else is no cut here.
        if (position == 0 && available < 4)
            return false;

        if (std::memcmp (header, "OggS", (size_t) std::min<juce::int64> (available, 4)) != 0)
            return false;

        if (available < 27)
            return true;

        const int segments = header[26];

        if (in.read (header + 27, segments) != segments)
            return true;

        juce::int64 size = 27 + segments;

        for (int i = 0; i < segments; ++i)
            size += header[27 + i];

        if (size > total - position)
            return true;

        const auto granule = (juce::int64) readLittleEndian (header + 6, 8);

        if ((header[5] & 0x04) != 0 || granule > 0)
            return false;

        position += size;
    }
}

/** An Advanced Systems Format file (WMA) whose data ends before its first data packet: inside its
    header object, or before the data object's first packet is whole. */
bool endsBeforeItsFirstAsfPacket (juce::FileInputStream& in)
{
    static const uint8_t headerObject[16] { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    static const uint8_t fileProperties[16] { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11, 0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    constexpr juce::int64 objectHeaderBytes = 24, dataObjectHeaderBytes = 50, packetSizeOffset = 92;

    const auto total = in.getTotalLength();
    uint8_t bytes[objectHeaderBytes] {};
    const auto available = (int) std::min<juce::int64> (total, objectHeaderBytes);

    if (! in.setPosition (0) || in.read (bytes, available) != available || available < 16 || std::memcmp (bytes, headerObject, 16) != 0)
        return false;

    if (available < objectHeaderBytes)
        return true;

    const auto headerSize = (juce::int64) std::min<juce::uint64> (readLittleEndian (bytes + 16, 8), (juce::uint64) total + 1);

    if (headerSize < objectHeaderBytes + 6)
        return false;

    if (total < headerSize + dataObjectHeaderBytes)
        return true;

    // The packets all have the size that the file properties give (their minimum equals their maximum).
    for (juce::int64 position = objectHeaderBytes + 6; position + objectHeaderBytes <= headerSize;)
    {
        if (! in.setPosition (position) || in.read (bytes, (int) objectHeaderBytes) != (int) objectHeaderBytes)
            return false;

        const auto size = (juce::int64) readLittleEndian (bytes + 16, 8);

        if (size < objectHeaderBytes || size > headerSize - position)
            return false;

        if (std::memcmp (bytes, fileProperties, 16) == 0)
        {
            uint8_t packetSize[4] {};

            if (size < packetSizeOffset + 4 || ! in.setPosition (position + packetSizeOffset) || in.read (packetSize, 4) != 4)
                return false;

            return total < headerSize + dataObjectHeaderBytes + (juce::int64) readLittleEndian (packetSize, 4);
        }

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

    if (endsBeforeItsIndex (in) || endsBeforeItsFirstOggAudioPage (in) || endsBeforeItsFirstAsfPacket (in))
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
