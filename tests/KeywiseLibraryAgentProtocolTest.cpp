// The link's message codec: exact bytes, every kind through encoder and decoder, and the rules
// and texts by which the decoder refuses a payload.

#include "KeywiseLibraryAgentProtocol.h"

#include "KeywiseAllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
    namespace Protocol = KeywiseLibraryAgentProtocol;

    // Little-endian bytes written by hand, independent of the archive under test.
    struct Payload
    {
        Payload& u32 (uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back ((uint8_t) (v >> (8 * i))); return *this; }
        Payload& u64 (uint64_t v) { for (int i = 0; i < 8; ++i) bytes.push_back ((uint8_t) (v >> (8 * i))); return *this; }
        Payload& f64 (double v) { uint64_t b; std::memcpy (&b, &v, 8); return u64 (b); }
        Payload& raw (std::initializer_list<uint8_t> b) { bytes.insert (bytes.end(), b); return *this; }
        Payload& text (const char* t) { u32 ((uint32_t) std::strlen (t)); bytes.insert (bytes.end(), t, t + std::strlen (t)); return *this; }
        Payload& header (uint32_t kind, uint32_t protocol = 2, uint32_t version = 66308) { return u32 (protocol).u32 (version).u32 (kind); }
        Payload& dropLast (size_t n = 1) { bytes.resize (bytes.size() - n); return *this; }

        juce::MemoryBlock block() const { return juce::MemoryBlock (bytes.data(), bytes.size()); }
        std::vector<uint8_t> bytes;
    };

    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (data, data + block.getSize());
    }

    juce::MemoryBlock dropLastByte (juce::MemoryBlock block)
    {
        block.setSize (block.getSize() - 1);
        return block;
    }

    juce::MemoryBlock withTrailingByte (juce::MemoryBlock block)
    {
        block.append ("\0", 1);
        return block;
    }

    Protocol::Message decodeOrFail (const juce::MemoryBlock& payload)
    {
        Protocol::Message message;
        juce::String error;
        EXPECT_TRUE (Protocol::decodeMessage (payload, message, error)) << error;
        return message;
    }

    juce::String decodeError (const juce::MemoryBlock& payload)
    {
        Protocol::Message message;
        juce::String error;
        return Protocol::decodeMessage (payload, message, error) ? juce::String ("(accepted)") : error;
    }

    constexpr uint64_t allBits = 0xFFFFFFFFFFFFFFFFull;
    constexpr uint64_t twoToThe63 = 1ull << 63;
}

TEST (KeywiseLibraryAgentProtocol, WritesTheExactBytesOfTheWire)
{
    EXPECT_EQ (bytesOf (Protocol::encodeHeaderOnly (1)),
               (std::vector<uint8_t> { 0x02, 0, 0, 0, 0x04, 0x03, 0x01, 0x00, 0x01, 0, 0, 0 }));

    const auto request = bytesOf (Protocol::encodeSnapshotRequest ({ 7, 0, { 1, 83.0 } }));
    ASSERT_EQ (request.size(), 36u);
    EXPECT_EQ (std::vector<uint8_t> (request.end() - 12, request.end()),
               (std::vector<uint8_t> { 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x54, 0x40 }));
    EXPECT_EQ (request, Payload().header (4).u64 (7).u32 (0).u32 (1).f64 (83.0).bytes);

    EXPECT_EQ (bytesOf (Protocol::makeTrackDataMessage (1, 2, 3, juce::MemoryBlock ("data", 4))),
               Payload().header (10).u64 (1).u64 (2).u64 (3).u32 (4).raw ({ 'd', 'a', 't', 'a' }).bytes);
    EXPECT_EQ (bytesOf (Protocol::makeErrorMessage (0, juce::String::fromUTF8 ("Ä"))),
               Payload().header (12).u64 (0).u32 (2).raw ({ 0xc3, 0x84 }).bytes);
}

TEST (KeywiseLibraryAgentProtocol, EveryKindRoundTripsWithTheWholeIdentifierRange)
{
    for (uint32_t kind : { 1u, 2u, 3u })
        EXPECT_EQ (decodeOrFail (Protocol::encodeHeaderOnly (kind)).kind, kind);

    auto request = decodeOrFail (Protocol::encodeSnapshotRequest ({ allBits, 1, { 3, 68.0 } }));
    EXPECT_EQ (request.kind, 4u);
    EXPECT_EQ (request.requestId, allBits);
    EXPECT_EQ (request.query.requestId, allBits);
    EXPECT_EQ (request.query.keyModel, 1u);
    EXPECT_EQ (request.query.keyProfile.contourType, 3);
    EXPECT_EQ (request.query.keyProfile.referenceSpl, 68.0);

    EXPECT_EQ (decodeOrFail (Protocol::encodeLibraryChanged (allBits)).revision, allBits);

    auto open = decodeOrFail (Protocol::encodeOpenTrack (allBits, juce::String::fromUTF8 ("träck-id")));
    EXPECT_EQ (open.requestId, allBits);
    EXPECT_EQ (open.trackId, juce::String::fromUTF8 ("träck-id"));

    auto opened = decodeOrFail (Protocol::encodeTrackOpened (allBits, allBits, twoToThe63 - 1));
    EXPECT_EQ (opened.sessionId, allBits);
    EXPECT_EQ (opened.length, twoToThe63 - 1);

    auto read = decodeOrFail (Protocol::encodeReadTrack (5, allBits, twoToThe63 - 1, Protocol::maximumTrackChunkSize));
    EXPECT_EQ (read.position, twoToThe63 - 1);
    EXPECT_EQ (read.size, Protocol::maximumTrackChunkSize);

    juce::MemoryBlock chunk (Protocol::maximumTrackChunkSize);
    for (size_t i = 0; i < chunk.getSize(); ++i)
        chunk[i] = (char) (i * 31);
    auto data = decodeOrFail (Protocol::encodeTrackData (6, 7, 8, chunk));
    EXPECT_EQ (data.data, chunk);
    EXPECT_EQ (data.position, 8u);
    EXPECT_TRUE (decodeOrFail (Protocol::encodeTrackData (6, 7, 8, {})).data.isEmpty());

    EXPECT_EQ (decodeOrFail (Protocol::encodeCloseTrack (allBits)).sessionId, allBits);

    auto failure = decodeOrFail (Protocol::encodeError (0, "Track missing"));
    EXPECT_EQ (failure.requestId, 0u);
    EXPECT_EQ (failure.text, "Track missing");

    // The by-value forms write the same bytes as the others.
    EXPECT_EQ (Protocol::makeOpenTrackMessage (3, "id"), Protocol::encodeOpenTrack (3, "id"));
    EXPECT_EQ (Protocol::makeReadTrackMessage (3, 4, 5, 6), Protocol::encodeReadTrack (3, 4, 5, 6));
    EXPECT_EQ (Protocol::makeCloseTrackMessage (3), Protocol::encodeCloseTrack (3));
    EXPECT_EQ (Protocol::makeErrorMessage (3, "x"), Protocol::encodeError (3, "x"));
}

TEST (KeywiseLibraryAgentProtocol, RefusesMalformedMessagesWithTheirTexts)
{
    const juce::String generic = Protocol::invalidDataText;
    const juce::String versions = Protocol::differentVersionsText;
    const juce::String requestText = Protocol::invalidSnapshotRequestText;

    juce::MemoryBlock tooLarge (Protocol::maximumTrackChunkSize + 1);

    struct Case { const char* name; juce::MemoryBlock payload; juce::String expected; };
    const Case cases[] = {
        { "an empty payload", {}, generic },
        { "one byte", Payload().raw ({ 0 }).block(), generic },
        { "a header cut short", dropLastByte (Protocol::encodeHeaderOnly (1)), generic },
        { "the next application version", Payload().header (1, 2, 66309).block(), versions },
        { "the next protocol", Payload().header (1, 3, 66308).block(), versions },
        { "another version even with a bad kind", Payload().header (13, 3, 66308).block(), versions },
        { "kind 0", Payload().header (0).block(), generic },
        { "kind 13", Payload().header (13).block(), generic },
        { "a hello with a trailing byte", withTrailingByte (Protocol::encodeHeaderOnly (1)), generic },
        { "a snapshot request without id", Protocol::encodeSnapshotRequest ({ 0, 2, { 1, 83.0 } }), requestText },
        { "a request without id that is also too long", withTrailingByte (Protocol::encodeSnapshotRequest ({ 0, 2, { 1, 83.0 } })), generic },
        { "a request for key model 3", Payload().header (4).u64 (1).u32 (3).u32 (1).f64 (83.0).block(), generic },
        { "a request for contour type 4", Payload().header (4).u64 (1).u32 (2).u32 (4).f64 (83.0).block(), generic },
        { "a request with a level between presets", Payload().header (4).u64 (1).u32 (2).u32 (2).f64 (70.5).block(), generic },
        { "a request with a NaN level", Payload().header (4).u64 (1).u32 (2).u32 (0).f64 (std::nan ("")).block(), generic },
        { "a request cut short", dropLastByte (Protocol::encodeSnapshotRequest ({ 1, 2, { 1, 83.0 } })), generic },
        { "an open request without id", Protocol::encodeOpenTrack (0, "id"), generic },
        { "an open request without track id", Protocol::encodeOpenTrack (1, {}), generic },
        { "an opened track of 2^63 bytes", Protocol::encodeTrackOpened (1, 2, twoToThe63), generic },
        { "an opened track without session", Protocol::encodeTrackOpened (1, 0, 5), generic },
        { "a read of 0 bytes", Protocol::encodeReadTrack (1, 2, 0, 0), generic },
        { "a read of 262145 bytes", Protocol::encodeReadTrack (1, 2, 0, Protocol::maximumTrackChunkSize + 1), generic },
        { "a read at 2^63", Protocol::encodeReadTrack (1, 2, twoToThe63, 1), generic },
        { "a read without request id", Protocol::encodeReadTrack (0, 2, 0, 1), generic },
        { "track data of 262145 bytes", Protocol::encodeTrackData (1, 2, 0, tooLarge), generic },
        { "track data without session", Protocol::encodeTrackData (1, 0, 0, {}), generic },
        { "a close without session", Protocol::encodeCloseTrack (0), generic },
        { "an error without text", Protocol::makeErrorMessage (7, {}), generic },
        { "an error whose text count claims more than remains", Payload().header (12).u64 (1).u32 (5).raw ({ 'a', 'b' }).block(), generic },
        { "an error whose count is negative", Payload().header (12).u64 (1).u32 (0x80000000u).block(), generic },
        { "an error text that is not UTF-8", Payload().header (12).u64 (1).u32 (2).raw ({ 0xf0, 0x9f }).block(), generic },
        { "an error text with a zero byte", Payload().header (12).u64 (1).u32 (2).raw ({ 'a', 0 }).block(), generic },
        { "an overlong UTF-8 form", Payload().header (12).u64 (1).u32 (2).raw ({ 0xc0, 0xaf }).block(), generic },
        { "a library change cut short", dropLastByte (Protocol::encodeLibraryChanged (1)), generic },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decodeError (c.payload), c.expected) << c.name;
}

TEST (KeywiseLibraryAgentProtocol, EncodersRefuseFieldsTheyCannotWrite)
{
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 3, { 1, 83.0 } }).isEmpty());
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { 4, 83.0 } }).isEmpty());
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { 2, 70.5 } }).isEmpty());
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { -1, 83.0 } }).isEmpty());

    // Ids, texts and sizes are the receiver's to judge.
    EXPECT_FALSE (Protocol::encodeSnapshotRequest ({ 0, 2, { 1, 83.0 } }).isEmpty());
    EXPECT_FALSE (Protocol::encodeReadTrack (0, 0, 0, 0).isEmpty());
    EXPECT_FALSE (Protocol::encodeError (0, {}).isEmpty());
}

TEST (KeywiseLibraryAgentProtocol, HostileCountsAllocateNothingBeyondThePayload)
{
    if (! KeywiseAllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in sanitizer builds";

    // 40 bytes whose count claims 0x7FFFFFF0 bytes or elements.
    const auto openTrack = Payload().header (7).u64 (1).u32 (0x7FFFFFF0u).raw ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }).block();
    const auto trackData = Payload().header (10).u64 (1).u64 (2).u64 (0).u32 (0x7FFFFFF0u).block();
    ASSERT_EQ (openTrack.getSize(), 40u);
    decodeError (openTrack); // the decoder's sentences are made once, on first use

    for (const auto* payload : { &openTrack, &trackData })
    {
        Protocol::Message message;
        juce::String error;
        KeywiseAllocationCounter counter;
        EXPECT_FALSE (Protocol::decodeMessage (*payload, message, error));
        EXPECT_LE (counter.getThreadBytes(), payload->getSize());
        EXPECT_EQ (error, Protocol::invalidDataText);
    }
}
