/*
 * Recognises MPEG audio by parsing a frame header, jumping ahead by the length it implies and
 * checking that another matching header stands there. Both public checks load the same window of
 * bytes after any ID3v2 tags: one tries chains from successive offsets, the other walks from the
 * first byte only and looks for a last frame that is cut. Each notes the stream position first and
 * puts it back, so createReaderFor can pass an accepted stream to JUCE's reader at the place where
 * it received it.
 */
#include "KeywiseMP3AudioFormat.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int searchWindow = 128 * 1024;
constexpr int framesRequired = 4;
constexpr int largestFrame = 2881; // Layer II at 384 kbit/s and 32 kHz, with padding, rounded up

struct FrameHeader
{
    // version keeps the raw two header bits (3 is MPEG-1), while layer is the real layer number;
    // length is the whole frame in bytes, header included.
    int version = 0, layer = 0, sampleRateIndex = 0, length = 0;
};

// Bit rates in kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]; index 0 (free format) and 15 are refused.
const int bitRates[2][3][15] {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
};

const int sampleRates[3] { 44100, 48000, 32000 }; // MPEG-1; halved for MPEG-2, quartered for MPEG-2.5

// Reads four bytes at p, so callers must first make sure that they exist.
bool parseHeader (const uint8_t* p, FrameHeader& header)
{
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return false;

    const int versionBits = (p[1] >> 3) & 3; // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layerBits = (p[1] >> 1) & 3;   // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    const int bitRateIndex = p[2] >> 4;
    const int sampleRateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;

    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3
        || (p[3] & 3) == 2)
        return false;

    const bool mpeg1 = versionBits == 3;
    // The field counts downwards: bits 1 give Layer III and bits 3 give Layer I.
    const int layer = 4 - layerBits;
    const int bitRate = bitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex] * 1000;
    const int sampleRate = sampleRates[sampleRateIndex] >> (versionBits == 3 ? 0 : versionBits == 2 ? 1
                                                                                                    : 2);

    header.version = versionBits;
    header.layer = layer;
    header.sampleRateIndex = sampleRateIndex;

    if (layer == 1)
        header.length = (12 * bitRate / sampleRate + padding) * 4;
    else if (layer == 3 && ! mpeg1)
        header.length = 72 * bitRate / sampleRate + padding;
    else
        header.length = 144 * bitRate / sampleRate + padding;

    // A length of at least the header's own size keeps the walks moving forward.
    return header.length >= 4;
}

// The caller guarantees four bytes at offset. The frame there is compared with itself on the first
// pass and counts as one of the required frames.
bool chainStartsAt (const std::vector<uint8_t>& data, size_t offset, bool dataEndsTheStream)
{
    FrameHeader first;
    if (! parseHeader (data.data() + offset, first))
        return false;

    size_t position = offset;

    for (int frames = 0;;)
    {
        FrameHeader header;
        if (! parseHeader (data.data() + position, header) || header.version != first.version
            || header.layer != first.layer || header.sampleRateIndex != first.sampleRateIndex)
            return false;

        position += (size_t) header.length;

        // Counted on the header alone: the body of the fourth frame need not lie within the data.
        if (++frames >= framesRequired)
            return true;

        // A short stream passes with fewer frames, even one, provided the last ends on its final
        // byte.
        if (dataEndsTheStream && position == data.size())
            return true;

        // A frame length can carry position beyond the data, so this must precede the next header
        // parse.
        if (position + 4 > data.size())
            return false;
    }
}
} // namespace

namespace
{
// Moves the stream past any ID3v2 tags (there may be several); each carries a synch-safe size, and
// cover art makes them large.
void skipId3Tags (juce::InputStream& stream)
{
    uint8_t head[10];

    for (;;)
    {
        const auto tagStart = stream.getPosition();

        if (stream.read (head, 10) != 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3'
            || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
        {
            // The ten bytes just read were no tag, so they are given back to the frame search.
            stream.setPosition (tagStart);
            return;
        }

        // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257. The size leaves
        // out the ten-byte header and the optional footer, which are added for the jump.
        const juce::int64 size = ((juce::int64) head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9];
        const juce::int64 footer = (head[5] & 0x10) != 0 ? 10 : 0;

        if (! stream.setPosition (tagStart + 10 + size + footer))
            return;
    }
}

// The bytes after the tags in which frames are looked for, and whether they end the stream.
std::vector<uint8_t> readFrameWindow (juce::InputStream& stream, bool& dataEndsTheStream)
{
    skipId3Tags (stream);
    // The extra room lets a chain that starts at the last searched offset still show its four
    // headers. The tables give at most 2881 bytes a frame (Layer II, 160 kbit/s, 8 kHz, padded),
    // so the window is 131072 + 4 * 2881 = 142596 bytes.
    std::vector<uint8_t> data ((size_t) (searchWindow + framesRequired * largestFrame));
    const int got = stream.read (data.data(), (int) data.size());
    data.resize ((size_t) std::max (0, got));
    dataEndsTheStream = stream.isExhausted();
    return data;
}
} // namespace

bool KeywiseMP3AudioFormat::holdsMpegAudioFrames (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    bool dataEndsTheStream = false;
    const auto data = readFrameWindow (stream, dataEndsTheStream);
    bool found = false;

    if (data.size() >= 4)
        for (size_t offset = 0; ! found && offset + 4 <= data.size() && offset < (size_t) searchWindow; ++offset)
            found = chainStartsAt (data, offset, dataEndsTheStream);

    stream.setPosition (start);
    return found;
}

bool KeywiseMP3AudioFormat::endsWithinItsFirstFrames (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    bool dataEndsTheStream = false;
    const auto data = readFrameWindow (stream, dataEndsTheStream);
    stream.setPosition (start);

    FrameHeader first;

    // Unlike the search above, a frame must start right after the tags, and a stream that goes on
    // beyond the window is never reported as cut.
    if (! dataEndsTheStream || data.size() < 4 || ! parseHeader (data.data(), first))
        return false;

    size_t position = 0;

    while (position < data.size())
    {
        FrameHeader header;

        if (position + 4 > data.size())
            return true; // the next header is cut

        // Other data after a whole frame, such as a trailing tag, means that the frames were not
        // cut by the end.
        if (! parseHeader (data.data() + position, header) || header.version != first.version
            || header.layer != first.layer || header.sampleRateIndex != first.sampleRateIndex)
            return false;

        // With 417-byte frames in 1000 bytes, position goes 417, 834, 1251 and passes the end, so
        // the third frame is cut.
        position += (size_t) header.length;
    }

    // Frames that end exactly at the end are whole, not cut.
    return position > data.size();
}

juce::AudioFormatReader* KeywiseMP3AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                 bool deleteStreamIfOpeningFails)
{
    // A refused stream stays the caller's unless deleteStreamIfOpeningFails is set; an accepted
    // one goes to JUCE's reader under the same flag.
    if (sourceStream == nullptr || ! holdsMpegAudioFrames (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return juce::MP3AudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}
