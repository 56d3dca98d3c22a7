// The link's message codec: exact bytes, every kind through encoder and decoder, and the rules
// and texts by which the decoder refuses a payload.

#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseTest.h"

#include "KeywiseAllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// Little-endian bytes written by hand, independent of the archive under test.
struct Payload
{
    // Appends the value least significant byte first, whatever the byte order of the machine.
    // 66308 is 0x00010304, so it becomes 04 03 01 00. Negative numbers are passed as their two's
    // complement, such as (uint32_t) -3 for a signed field.
    Payload& u32 (uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) (v >> (8 * i)));
        return *this;
    }
    Payload& u64 (uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back ((uint8_t) (v >> (8 * i)));
        return *this;
    }
    // Writes the bit pattern of the double as an integer. 83.0 is 0x4054C00000000000, so its bytes
    // are five zeros, then c0 54 40. Copying the bits instead of converting the value also lets a
    // NaN be written.
    Payload& f64 (double v)
    {
        uint64_t b;
        std::memcpy (&b, &v, 8);
        return u64 (b);
    }
    // Adds bytes with no count before them, for payloads whose count must disagree with what
    // follows or whose text is not valid.
    Payload& raw (std::initializer_list<uint8_t> b)
    {
        bytes.insert (bytes.end(), b);
        return *this;
    }
    // Strings travel as a count of bytes, then the bytes, with no terminator. Because strlen stops
    // at the first zero, a text that contains a zero byte has to be built with u32 and raw
    // instead.
    Payload& text (const char* t)
    {
        u32 ((uint32_t) std::strlen (t));
        bytes.insert (bytes.end(), t, t + std::strlen (t));
        return *this;
    }
    // The kind is the first parameter because it is the one that varies, but on the wire it comes
    // last, after the protocol and the application version. The defaults are the values the
    // decoder accepts, so a test that passes only a kind gets a header that can fail on nothing
    // but that kind.
    Payload& header (uint32_t kind, uint32_t protocol = 2, uint32_t version = 66308) { return u32 (protocol).u32 (version).u32 (kind); }
    Payload& dropLast (size_t n = 1)
    {
        bytes.resize (bytes.size() - n);
        return *this;
    }

    // The block holds its own copy of the bytes, so it may outlive the temporary Payload it was
    // chained from.
    juce::MemoryBlock block() const { return juce::MemoryBlock (bytes.data(), bytes.size()); }
    std::vector<uint8_t> bytes;
};

// Turns a block into a vector, so that expected bytes can be written as a list and a failed
// comparison prints both sides byte by byte.
std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return std::vector<uint8_t> (data, data + block.getSize());
}

// Takes its argument by value, so the caller's payload stays whole. The block must not be empty:
// the size is unsigned, and 0 - 1 would wrap to a huge size.
juce::MemoryBlock dropLastByte (juce::MemoryBlock block)
{
    block.setSize (block.getSize() - 1);
    return block;
}

// The length is given explicitly because the added byte is a zero, which a string length would not
// count.
juce::MemoryBlock withTrailingByte (juce::MemoryBlock block)
{
    block.append ("\0", 1);
    return block;
}

// Returns a message even when decoding failed. The failure is recorded without ending the test, as
// a fatal assertion needs a function that returns void, so the checks after it may then report a
// message that was only partly filled.
Protocol::Message decodeOrFail (const juce::MemoryBlock& payload)
{
    Protocol::Message message;
    juce::String error;
    EXPECT_TRUE (Protocol::decodeMessage (payload, message, error)) << error;
    return message;
}

// Gives one text for either outcome: the decoder's refusal, or "(accepted)". A table of cases can
// therefore hold both kinds of expectation in a single string column, and a payload that is
// wrongly accepted shows up as a plain mismatch.
juce::String decodeError (const juce::MemoryBlock& payload)
{
    Protocol::Message message;
    juce::String error;
    return Protocol::decodeMessage (payload, message, error) ? juce::String ("(accepted)") : error;
}

// The largest identifier. A codec that passed identifiers through a signed or narrower type, or
// treated this value as special, would fail the round trips.
constexpr uint64_t allBits = 0xFFFFFFFFFFFFFFFFull;
// The first value that no longer fits a signed 64-bit integer. Lengths and positions are accepted
// up to one less and refused from here on, while identifiers may use all 64 bits.
constexpr uint64_t twoToThe63 = 1ull << 63;
}

TEST (KeywiseLibraryAgentProtocol, WritesTheExactBytesOfTheWire)
{
    // Three 32-bit fields make the 12 bytes of a message without a body: protocol 2, version 66308
    // and kind 1. This expectation is spelled out byte by byte, so it also checks the Payload
    // helper that the later ones are built with.
    EXPECT_EQ (bytesOf (Protocol::encodeHeaderOnly (1)),
               (std::vector<uint8_t> { 0x02, 0, 0, 0, 0x04, 0x03, 0x01, 0x00, 0x01, 0, 0, 0 }));

    const auto request = bytesOf (Protocol::encodeSnapshotRequest ({ 7, 0, { 1, 83.0 } }));
    // 12 bytes of header, 8 of request id, 4 of key model, 4 of contour type and 8 of level make
    // 36. The assertion is fatal because the next line steps back 12 bytes from the end.
    ASSERT_EQ (request.size(), 36u);
    // The tail is contour type 1 as four bytes, followed by the eight bytes of 83.0.
    EXPECT_EQ (std::vector<uint8_t> (request.end() - 12, request.end()),
               (std::vector<uint8_t> { 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x54, 0x40 }));
    EXPECT_EQ (request, Payload().header (4).u64 (7).u32 (0).u32 (1).f64 (83.0).bytes);

    // The order is request id, session id, position, then the count and the bytes. Three different
    // small numbers make two swapped fields visible.
    EXPECT_EQ (bytesOf (Protocol::makeTrackDataMessage (1, 2, 3, juce::MemoryBlock ("data", 4))),
               Payload().header (10).u64 (1).u64 (2).u64 (3).u32 (4).raw ({ 'd', 'a', 't', 'a' }).bytes);
    // The count is in bytes, not characters: the one letter takes two bytes in UTF-8, so 2 is
    // written.
    EXPECT_EQ (bytesOf (Protocol::makeErrorMessage (0, juce::String::fromUTF8 ("Ä"))),
               Payload().header (12).u64 (0).u32 (2).raw ({ 0xc3, 0x84 }).bytes);
}

TEST (KeywiseLibraryAgentProtocol, EveryKindRoundTripsWithTheWholeIdentifierRange)
{
    // These three kinds consist of the header alone, so the kind is all there is to compare.
    for (uint32_t kind : { 1u, 2u, 3u })
        EXPECT_EQ (decodeOrFail (Protocol::encodeHeaderOnly (kind)).kind, kind);

    auto request = decodeOrFail (Protocol::encodeSnapshotRequest ({ allBits, 1, { 3, 68.0 } }));
    EXPECT_EQ (request.kind, 4u);
    EXPECT_EQ (request.requestId, allBits);
    // The decoder puts the request id in two places, the message and the query inside it, and both
    // have to be filled.
    EXPECT_EQ (request.query.requestId, allBits);
    EXPECT_EQ (request.query.keyModel, 1u);
    EXPECT_EQ (request.query.keyProfile.contourType, 3);
    EXPECT_EQ (request.query.keyProfile.referenceSpl, 68.0);

    EXPECT_EQ (decodeOrFail (Protocol::encodeLibraryChanged (allBits)).revision, allBits);

    auto open = decodeOrFail (Protocol::encodeOpenTrack (allBits, juce::String::fromUTF8 ("träck-id")));
    EXPECT_EQ (open.requestId, allBits);
    EXPECT_EQ (open.trackId, juce::String::fromUTF8 ("träck-id"));

    // The length is the largest one accepted. One more, 2^63, is among the refused cases further
    // down.
    auto opened = decodeOrFail (Protocol::encodeTrackOpened (allBits, allBits, twoToThe63 - 1));
    EXPECT_EQ (opened.sessionId, allBits);
    EXPECT_EQ (opened.length, twoToThe63 - 1);

    // Position and size both stand at their upper limits, so this fails if either limit is moved
    // down by one or made exclusive.
    auto read = decodeOrFail (Protocol::encodeReadTrack (5, allBits, twoToThe63 - 1, Protocol::maximumTrackChunkSize));
    EXPECT_EQ (read.position, twoToThe63 - 1);
    EXPECT_EQ (read.size, Protocol::maximumTrackChunkSize);

    juce::MemoryBlock chunk (Protocol::maximumTrackChunkSize);
    // 31 is odd, so the low byte of i * 31 runs through all 256 values before it repeats. Data
    // that came back shifted by a few bytes, or cut at a zero byte, would not compare equal.
    for (size_t i = 0; i < chunk.getSize(); ++i)
        chunk[i] = (char) (i * 31);
    auto data = decodeOrFail (Protocol::encodeTrackData (6, 7, 8, chunk));
    EXPECT_EQ (data.data, chunk);
    EXPECT_EQ (data.position, 8u);
    // An empty chunk is a valid answer, unlike a read request for 0 bytes, which is refused.
    EXPECT_TRUE (decodeOrFail (Protocol::encodeTrackData (6, 7, 8, {})).data.isEmpty());

    EXPECT_EQ (decodeOrFail (Protocol::encodeCloseTrack (allBits)).sessionId, allBits);

    auto failure = decodeOrFail (Protocol::encodeError (0, "Track missing"));
    // An error may carry request id 0, whereas an open or a read request with id 0 is refused.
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

    // One byte over the limit for a chunk. The case that uses it is about the size, so the
    // contents are left unset.
    juce::MemoryBlock tooLarge (Protocol::maximumTrackChunkSize + 1);

    struct Case
    {
        const char* name;
        juce::MemoryBlock payload;
        juce::String expected;
    };
    // The expected texts also fix the order of the checks. A different version is reported before
    // a bad kind, and a malformed request before a missing id. Cases such as key model 3 are
    // written by hand because the encoder returns an empty block for them, and an empty payload is
    // refused with the same general text, so the case would pass without reaching its rule. 0xf0
    // 0x9f is the start of a four-byte character, and 0xc0 0xaf is a two-byte form of "/", which
    // UTF-8 allows only as one byte.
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

    // A mismatch does not end the loop, so one run reports each case that fails, by its name.
    for (const auto& c : cases)
        EXPECT_EQ (decodeError (c.payload), c.expected) << c.name;
}

TEST (KeywiseLibraryAgentProtocol, EncodersRefuseFieldsTheyCannotWrite)
{
    // Key model, contour type and level are judged by the encoder, which answers with an empty
    // block instead of an error text. A caller has to check for that before sending.
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 3, { 1, 83.0 } }).isEmpty());
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { 4, 83.0 } }).isEmpty());
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { 2, 70.5 } }).isEmpty());
    // The contour type is signed in memory but written as an unsigned field, where -1 would become
    // 0xFFFFFFFF.
    EXPECT_TRUE (Protocol::encodeSnapshotRequest ({ 1, 2, { -1, 83.0 } }).isEmpty());

    // Ids, texts and sizes are the receiver's to judge.
    EXPECT_FALSE (Protocol::encodeSnapshotRequest ({ 0, 2, { 1, 83.0 } }).isEmpty());
    // These are well-formed messages that the decoder may still refuse. That is what lets the
    // table of malformed messages build many of its payloads with the encoders.
    EXPECT_FALSE (Protocol::encodeReadTrack (0, 0, 0, 0).isEmpty());
    EXPECT_FALSE (Protocol::encodeError (0, {}).isEmpty());
}

TEST (KeywiseLibraryAgentProtocol, HostileCountsAllocateNothingBeyondThePayload)
{
    if (! KeywiseAllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in sanitizer builds";

    // 40 bytes whose count claims 0x7FFFFFF0 bytes or elements.
    const auto openTrack = Payload().header (7).u64 (1).u32 (0x7FFFFFF0u).raw ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }).block();
    // 12 bytes of header, three 64-bit fields and the count make 40 bytes, with nothing after the
    // count. The claimed 0x7FFFFFF0 is still positive as a signed 32-bit number, so a test for
    // negative counts alone would let it through; it has to be compared with the bytes that
    // remain.
    const auto trackData = Payload().header (10).u64 (1).u64 (2).u64 (0).u32 (0x7FFFFFF0u).block();
    ASSERT_EQ (openTrack.getSize(), 40u);
    decodeError (openTrack); // the decoder's sentences are made once, on first use

    for (const auto* payload : { &openTrack, &trackData })
    {
        // Everything that outlives the measurement is created before the counter starts, so that
        // only what the decoder itself allocates is counted.
        Protocol::Message message;
        juce::String error;
        bool decoded = true;
        size_t bytes = 0;

        {
            // The count is read while the counter still exists, and the expectations come after
            // its scope, because a test assertion may allocate memory of its own.
            KeywiseAllocationCounter counter;
            decoded = Protocol::decodeMessage (*payload, message, error);
            bytes = counter.getThreadBytes();
        }

        EXPECT_FALSE (decoded);
        // The limit is the 40 bytes of the payload itself. Reserving room for the claimed count,
        // nearly 2 GiB, before comparing it with the remaining bytes would break it.
        EXPECT_LE (bytes, payload->getSize());
        EXPECT_EQ (error, Protocol::invalidDataText);
    }
}

namespace
{
// Every field of a record set to something other than its default, analysed as a scan leaves it:
// the protocol check's track with more of everything.
KeywiseTrackRecord makePopulatedTrack (const juce::String& path, int index)
{
    // Starts from the shared fixture and changes it. The fixture must hold at least one key
    // profile result, since the loop below copies the first one.
    auto track = KeywiseTest::makeProtocolFixtureTrack();
    // Pads the index to 32 hexadecimal digits, so index 1 gives 31 zeros and a 1, and the two
    // tracks of a snapshot get different ids.
    track.portableId = juce::String::toHexString (index).paddedLeft ('0', 32);
    track.path = path;
    track.fileName = path.fromLastOccurrenceOf ("/", false, false);
    track.parentPath = path.upToLastOccurrenceOf ("/", false, false);
    track.contentHash = juce::String::repeatedString ("ab", 32);
    // Built from the file name, so it has to come after that is set.
    track.pathAliases = { "/old/" + track.fileName, "/older/" + track.fileName };
    track.finderTags.push_back ({ juce::String::fromUTF8 ("Überlang"), 0 });
    track.personalRating = 5;
    // Needs more than 32 bits, so a size narrowed on its way would come back different.
    track.fileSize = 0x123456789ALL;
    track.error = "an earlier failure";
    track.identity.title = juce::String::fromUTF8 ("Tîtle ") + juce::String (index);
    track.identity.trackVersion = "Extended Mix";
    track.identity.isrc = "USAAA2600001";
    track.identity.musicBrainzRecordingId = "0e5f4b2a-3c1d-4e6f-8a9b-0c1d2e3f4a5b";
    track.identity.musicBrainzReleaseId = "1e5f4b2a-3c1d-4e6f-8a9b-0c1d2e3f4a5b";
    track.identity.providerIds["discogs"] = "r456";
    track.keyRootValue = 3;
    track.activeKeyProfile = makeKeyProfileList()[2];

    // Adds two results for the profiles at positions 2 and 3 of the list, with accuracies 81 and
    // 82 and mode percentages 71 and 72. The numbers differ so that results swapped or written
    // twice are noticed. The first of them has the profile that is set as active above.
    for (int p = 1; p < 3; ++p)
    {
        // A copy, not a reference: push_back may move the elements of the vector, and a reference
        // into it would then dangle.
        auto result = track.keyProfiles[0];
        result.profile = makeKeyProfileList()[(size_t) p + 1];
        result.keyStartResult = { "Am aeolian", "08A", "A", "aeolian", 0, 80 + p };
        result.conditionalModePercent = 70 + p; // the end result and its percent stay empty (-1)
        track.keyProfiles.push_back (result);
    }

    track.keyAnalysis = KeywiseTest::makeOctaveDistributedEvidence();
    // Uses the two halves of the evidence, so it must follow the assignment that replaces the
    // evidence as a whole.
    track.keyAnalysis.temporalSegments = { track.keyAnalysis.firstHalf, track.keyAnalysis.secondHalf };
    // The measured tempo and the correction differ slightly, so a codec that mixed up the two
    // fields would be caught.
    track.bpm = 127.98;
    track.bpmOverride = 128.0;
    return track;
}

Protocol::Snapshot makePopulatedSnapshot()
{
    Protocol::Snapshot snapshot;
    // One less than the revision below. Both are beyond the signed range, and they differ so that
    // an exchange of the two shows.
    snapshot.requestId = 0xFFFFFFFFFFFFFFFEull;
    snapshot.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    snapshot.keyProfile = makeKeyProfileList()[2];
    snapshot.revision = 0xFFFFFFFFFFFFFFFFull;
    snapshot.tracks = { makePopulatedTrack ("/Music/Set/first.wav", 1), makePopulatedTrack ("/Music/Set/second.wav", 2) };
    // The second track has no correction and no group, so a snapshot covers these fields both
    // filled and empty.
    snapshot.tracks[1].bpmOverride.reset();
    snapshot.tracks[1].groupId = {};
    snapshot.tracks[1].groupName = {};

    // A track known only through a shared collection: it has no path, and the collection id with
    // the track id inside it identifies it instead. Its identity is left empty on purpose, which
    // the round-trip test relies on.
    KeywiseTrackRecord shared;
    shared.sharedCollectionId = "collection-7";
    shared.sharedCollectionName = "Friday";
    shared.collectionTrackId = "t42";
    shared.fileName = "shared.flac";
    snapshot.tracks.push_back (shared);

    // Taken after the last track was added, because the decoder refuses a snapshot whose count
    // disagrees with its tracks unless it also carries a tracks error.
    snapshot.trackCount = (int32_t) snapshot.tracks.size();
    // One code for each track, in the order of the tracks.
    snapshot.availability = { 1, 2, 1 };
    // The first group has a negative number in its third field, which checks that the field keeps
    // its sign.
    snapshot.groups = { { "group-1", "Warm-up", -3, 1, {}, {} },
                        { "kwx-shared-collection:collection-7", "Friday", 0, 1, "collection-7", {} },
                        { "kwx-shared-group:collection-7:g1", "Friday / Openers", 1, 0, "collection-7", "g1" },
                        { "kwx-shared-group:collection-7:__ungrouped__", "Friday / Ungrouped", 2, 1, "collection-7", "__ungrouped__" } };
    // The second entry points at the shared track, which has no path, by a composed text: the 12
    // in it is the length of "collection-7", and "t42" follows directly. That entry also leaves
    // the summary and context empty and has rank 0.
    snapshot.gems = { { "/Music/Set/first.wav", "/Music/Set/second.wav", "first.wav", "second.wav", "ecma418",
                        "Relative minor", "{\"relation\": 1}", 5, 1000, 2000 },
                      { "/Music/Set/second.wav", "kwxcollection:1:12:collection-7t42", "second.wav", "shared.flac", "none", {}, {}, 0, 3000, 3000 } };
    return snapshot;
}

void expectSameResult (const KeywiseKeyResult& a, const KeywiseKeyResult& b)
{
    EXPECT_EQ (a.keyText, b.keyText);
    EXPECT_EQ (a.keycode, b.keycode);
    EXPECT_EQ (a.rootName, b.rootName);
    EXPECT_EQ (a.modeName, b.modeName);
    EXPECT_EQ (a.rootValue, b.rootValue);
    EXPECT_EQ (a.accuracyPercent, b.accuracyPercent);
}

void expectSameSegment (const KeywiseKeyAnalysisEvidence::TemporalSegment& a, const KeywiseKeyAnalysisEvidence::TemporalSegment& b)
{
    EXPECT_EQ (a.octaveNoteValues, b.octaveNoteValues);
    EXPECT_EQ (a.analyzedSeconds, b.analyzedSeconds);
}

// Compares the records field by field, so a failure shows the two values that differ. A field
// added to the record has to be added here as well, or losing it on the wire would go unnoticed.
void expectSameTrack (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b)
{
    // Walks over pairs of pointers to the text fields. The first entry names std::pair so that the
    // element type is known for the bare braces after it.
    for (auto [x, y] : { std::pair (&a.portableId, &b.portableId), { &a.path, &b.path }, { &a.fileName, &b.fileName }, { &a.parentPath, &b.parentPath }, { &a.extension, &b.extension }, { &a.groupId, &b.groupId }, { &a.groupName, &b.groupName }, { &a.sharedCollectionId, &b.sharedCollectionId }, { &a.sharedCollectionName, &b.sharedCollectionName }, { &a.collectionTrackId, &b.collectionTrackId }, { &a.contentHash, &b.contentHash }, { &a.status, &b.status }, { &a.error, &b.error }, { &a.identity.artist, &b.identity.artist }, { &a.identity.title, &b.identity.title }, { &a.identity.trackVersion, &b.identity.trackVersion }, { &a.identity.isrc, &b.identity.isrc }, { &a.identity.musicBrainzRecordingId, &b.identity.musicBrainzRecordingId }, { &a.identity.musicBrainzReleaseId, &b.identity.musicBrainzReleaseId }, { &a.key, &b.key }, { &a.keycode, &b.keycode }, { &a.keyRoot, &b.keyRoot }, { &a.keyMode, &b.keyMode }, { &a.startKey, &b.startKey }, { &a.startKeycode, &b.startKeycode }, { &a.endKey, &b.endKey }, { &a.endKeycode, &b.endKeycode } })
        EXPECT_EQ (*x, *y);

    EXPECT_EQ (a.pathAliases, b.pathAliases);
    EXPECT_EQ (a.finderTags, b.finderTags);
    EXPECT_EQ (a.personalRating, b.personalRating);
    EXPECT_EQ (a.fileSize, b.fileSize);
    EXPECT_EQ (a.modifiedTimeMs, b.modifiedTimeMs);
    EXPECT_EQ (a.scannedTimeMs, b.scannedTimeMs);
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.numChannels, b.numChannels);
    EXPECT_EQ (a.lengthInSamples, b.lengthInSamples);
    // Floating-point values are compared exactly, here and below, because the wire carries their
    // bits and no rounding is allowed on the way.
    EXPECT_EQ (a.durationSeconds, b.durationSeconds);
    EXPECT_EQ (a.identity.providerIds, b.identity.providerIds);
    EXPECT_EQ (a.keyRootValue, b.keyRootValue);
    EXPECT_EQ (a.keyAccuracyPercent, b.keyAccuracyPercent);
    EXPECT_EQ (a.keyModel, b.keyModel);
    EXPECT_EQ (a.activeKeyProfile.contourType, b.activeKeyProfile.contourType);
    EXPECT_EQ (a.activeKeyProfile.referenceSpl, b.activeKeyProfile.referenceSpl);
    // Fatal, because the loop indexes both lists. It leaves only this helper; the calling test
    // goes on with its next check.
    ASSERT_EQ (a.keyProfiles.size(), b.keyProfiles.size());

    for (size_t i = 0; i < a.keyProfiles.size(); ++i)
    {
        const auto& x = a.keyProfiles[i];
        const auto& y = b.keyProfiles[i];
        EXPECT_TRUE (x.profile.matches (y.profile) && x.profile.contourType == y.profile.contourType);
        expectSameResult (x.keyResult, y.keyResult);
        expectSameResult (x.keyStartResult, y.keyStartResult);
        expectSameResult (x.keyEndResult, y.keyEndResult);
        EXPECT_EQ (x.conditionalModePercent, y.conditionalModePercent);
        EXPECT_EQ (x.startConditionalModePercent, y.startConditionalModePercent);
        EXPECT_EQ (x.endConditionalModePercent, y.endConditionalModePercent);
    }

    const auto& e = a.keyAnalysis;
    const auto& f = b.keyAnalysis;
    EXPECT_EQ (e.algorithm, f.algorithm);
    EXPECT_EQ (e.featureExtractor, f.featureExtractor);
    EXPECT_EQ (e.scopeModel, f.scopeModel);
    EXPECT_EQ (e.algorithmVersion, f.algorithmVersion);
    EXPECT_EQ (e.version, f.version);
    EXPECT_EQ (e.octaveCount, f.octaveCount);
    EXPECT_EQ (e.binFrequencies, f.binFrequencies);
    expectSameSegment (e.firstHalf, f.firstHalf);
    expectSameSegment (e.secondHalf, f.secondHalf);
    ASSERT_EQ (e.temporalSegments.size(), f.temporalSegments.size());

    for (size_t i = 0; i < e.temporalSegments.size(); ++i)
        expectSameSegment (e.temporalSegments[i], f.temporalSegments[i]);

    EXPECT_TRUE (a.levelAnalysis == b.levelAnalysis);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.bpmAccuracyPercent, b.bpmAccuracyPercent);
    EXPECT_EQ (a.bpmOverride, b.bpmOverride);
}

// Gives a single answer for all ten fields, so a failing test tells which entry differs but not
// which field.
bool sameGem (const KeywiseLibrary::SavedGem& a, const KeywiseLibrary::SavedGem& b)
{
    return a.sourcePath == b.sourcePath && a.destinationPath == b.destinationPath && a.sourceFileName == b.sourceFileName
           && a.destinationFileName == b.destinationFileName && a.keyProfileId == b.keyProfileId
           && a.transitionSummary == b.transitionSummary && a.contextJson == b.contextJson && a.rank == b.rank
           && a.createdTimeMs == b.createdTimeMs && a.updatedTimeMs == b.updatedTimeMs;
}

// The payload with the one occurrence of one byte sequence replaced by another; strings
// carry their own lengths, so a field can be rewritten in place of its encoded form.
juce::MemoryBlock replaceBytes (const juce::MemoryBlock& payload, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    auto bytes = bytesOf (payload);
    // Matches raw bytes anywhere in the payload, without regard to field borders. The sequences
    // are therefore chosen with their length prefix or their neighbouring fields.
    auto found = std::search (bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE (found, bytes.end());

    // The unchanged payload is a valid one, so a marker that was not found also makes the caller's
    // check of the decoder's refusal fail.
    if (found == bytes.end())
        return payload;

    // Searches again from one byte after the first match. A second occurrence would leave it
    // unclear which field was rewritten.
    EXPECT_EQ (std::search (found + 1, bytes.end(), from.begin(), from.end()), bytes.end()) << "the marker must be unique";

    // The replacement may be shorter or longer. Exchanging "GROUPNAME" for an empty name removes
    // 13 bytes and inserts 4, and the rest of the payload moves up. The iterator is taken from
    // erase because the old one is no longer valid.
    found = bytes.erase (found, found + (std::ptrdiff_t) from.size());
    bytes.insert (found, to.begin(), to.end());
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// The form a string has on the wire, with its count. An empty text gives four zero bytes.
std::vector<uint8_t> encodedText (const char* text) { return Payload().text (text).bytes; }

Protocol::Snapshot decodeSnapshot (const juce::MemoryBlock& payload)
{
    auto message = decodeOrFail (payload);
    EXPECT_EQ (message.kind, (uint32_t) Protocol::snapshotKind);
    // Only the snapshot is handed on, moved out of the local message so that the tracks are not
    // copied.
    return std::move (message.snapshot);
}
}

TEST (KeywiseLibraryAgentProtocol, APopulatedSnapshotRoundTripsUnchanged)
{
    const auto original = makePopulatedSnapshot();
    const auto payload = Protocol::encodeSnapshot (original);
    ASSERT_FALSE (payload.isEmpty());
    // The by-value form gets a snapshot of its own, and both must produce the same bytes.
    EXPECT_EQ (payload, Protocol::makeSnapshotMessage (makePopulatedSnapshot()));

    auto message = decodeOrFail (payload);
    // Request id and revision are given on the message as well as in the snapshot, and both places
    // are checked.
    EXPECT_EQ (message.requestId, original.requestId);
    EXPECT_EQ (message.revision, original.revision);
    const auto& decoded = message.snapshot;
    EXPECT_EQ (decoded.requestId, original.requestId);
    EXPECT_EQ (decoded.keyModel, original.keyModel);
    EXPECT_EQ (decoded.keyProfile.contourType, original.keyProfile.contourType);
    EXPECT_EQ (decoded.keyProfile.referenceSpl, original.keyProfile.referenceSpl);
    EXPECT_EQ (decoded.revision, original.revision);
    EXPECT_EQ (decoded.trackCount, original.trackCount);
    EXPECT_EQ (decoded.availability, original.availability);
    ASSERT_EQ (decoded.tracks.size(), original.tracks.size());

    // The shared-collection track's empty identity is completed from its file name; the analysed
    // tracks already carry theirs.
    auto expectedShared = original.tracks[2];
    // The decoder does the same completion, so the expected record gets it too before the
    // comparison.
    expectedShared.identity.completeFromFileName ("shared.flac");
    expectSameTrack (decoded.tracks[0], original.tracks[0]);
    expectSameTrack (decoded.tracks[1], original.tracks[1]);
    expectSameTrack (decoded.tracks[2], expectedShared);
    // Without this check, a completion that did nothing would leave both titles empty and the
    // comparison above would still pass.
    EXPECT_TRUE (decoded.tracks[2].identity.title.isNotEmpty());

    ASSERT_EQ (decoded.groups.size(), original.groups.size());

    for (size_t i = 0; i < decoded.groups.size(); ++i)
    {
        EXPECT_TRUE (decoded.groups[i] == original.groups[i]);
        // Checked on its own, so the test does not depend on whether the comparison of groups
        // includes the count.
        EXPECT_EQ (decoded.groups[i].trackCount, original.groups[i].trackCount);
    }

    ASSERT_EQ (decoded.gems.size(), original.gems.size());
    for (size_t i = 0; i < decoded.gems.size(); ++i)
        EXPECT_TRUE (sameGem (decoded.gems[i], original.gems[i]));

    // One byte short, or one byte more, is no snapshot.
    EXPECT_EQ (decodeError (dropLastByte (payload)), Protocol::invalidDataText);
    // The decoder must use up the payload exactly, so bytes left after the last field are as wrong
    // as missing ones.
    EXPECT_EQ (decodeError (withTrailingByte (payload)), Protocol::invalidDataText);
}

TEST (KeywiseLibraryAgentProtocol, ACancelledSnapshotEncodesToNothing)
{
    const auto snapshot = makePopulatedSnapshot();
    int asked = 0;

    // A callback that returns false lets the encoding go on, and asking it must not change the
    // bytes.
    EXPECT_EQ (Protocol::encodeSnapshot (snapshot, [&asked] { ++asked; return false; }), Protocol::encodeSnapshot (snapshot));
    EXPECT_EQ (asked, 1); // once for every 1024 tracks
    // Cancelling gives the same empty block as a record that cannot be written, so a caller that
    // needs to tell the two apart must remember that it cancelled.
    EXPECT_TRUE (Protocol::encodeSnapshot (snapshot, [] { return true; }).isEmpty());
}

TEST (KeywiseLibraryAgentProtocol, TrackRecordsAreCompletedAndCheckedOnBothSides)
{
    {
        SCOPED_TRACE ("a file name taken from the path");
        auto snapshot = makePopulatedSnapshot();
        snapshot.tracks[0].fileName = {};
        // The identity has to be emptied too, since the fixture's own title would otherwise be
        // kept and hide the one derived from "a.wav".
        snapshot.tracks[0].identity = {};
        snapshot.tracks[0].path = "/Music/Set/a.wav";
        auto decoded = decodeSnapshot (Protocol::encodeSnapshot (snapshot));
        EXPECT_EQ (decoded.tracks[0].fileName, "a.wav");
        EXPECT_EQ (decoded.tracks[0].identity.title, "a");
    }

    {
        SCOPED_TRACE ("corrections at the limits");
        auto snapshot = makePopulatedSnapshot();
        // 40 and 300 are both still allowed. The refused values in the table below, 35 and 301,
        // lie outside this range.
        snapshot.tracks[0].bpmOverride = 40.0;
        snapshot.tracks[1].bpmOverride = 300.0;
        auto decoded = decodeSnapshot (Protocol::encodeSnapshot (snapshot));
        EXPECT_EQ (decoded.tracks[0].bpmOverride, std::optional<double> (40.0));
        EXPECT_EQ (decoded.tracks[1].bpmOverride, std::optional<double> (300.0));
        // The shared track never had a correction, and it must come back as absent, not as 0.
        EXPECT_FALSE (decoded.tracks[2].bpmOverride.has_value());
    }

    {
        SCOPED_TRACE ("a shorter availability list");
        auto snapshot = makePopulatedSnapshot();
        // One code for three tracks: after the round trip the list has one entry for each track,
        // and those not given are 0.
        snapshot.availability = { 3 };
        EXPECT_EQ (decodeSnapshot (Protocol::encodeSnapshot (snapshot)).availability, (std::vector<uint32_t> { 3, 0, 0 }));
    }

    // What the writer refuses, and the same fault written into valid bytes for the reader.
    auto marked = makePopulatedSnapshot();
    // Replaces the fixture's tags with a single one. The rating follows the tag list on the wire,
    // so the name, the colour and the rating then stand next to each other and can be rewritten
    // together.
    marked.tracks[0].finderTags = { { "TAGMARK", 1 } };
    marked.tracks[0].personalRating = 4;
    marked.tracks[0].path = "/PATHMARK.wav";
    marked.tracks[0].fileName = "FILEMARK.wav";
    // A value with an exact binary form that no other field uses, so its eight bytes occur once in
    // the payload.
    marked.tracks[1].bpmOverride = 77.125;
    marked.groups[0].name = "GROUPNAME";
    marked.groups[0].id = "GROUPID";
    marked.gems[0].destinationPath = "GEMDESTINATION";
    const auto markedPayload = Protocol::encodeSnapshot (marked);
    // If the marked snapshot were refused itself, each refusal in the table would prove nothing.
    ASSERT_FALSE (markedPayload.isEmpty());

    // A rating of 4 alone is four very common bytes. With the tag's name in front, the sequence is
    // unique, and either the colour or the rating can be changed in it.
    auto tagThenRating = [] (uint32_t colour, uint32_t rating) { return Payload().text ("TAGMARK").u32 (colour).u32 (rating).bytes; };
    const auto originalGroup = Payload().text ("GROUPID").text ("GROUPNAME").u32 ((uint32_t) -3).u32 (1).bytes;

    struct Case
    {
        const char* name;
        std::function<void (Protocol::Snapshot&)> breakRecord;
        // The bytes to find in the valid payload and those to put there, so that the reader meets
        // a fault the writer would never send. Where both are empty, only the writer is tested.
        std::vector<uint8_t> from, to;
    };

    // Values without a marker of their own are found through their neighbours. The last
    // availability code, 1, is followed by the number of groups, 4, and the first group's id, so
    // the sequence 1, 4, "GROUPID" becomes 4, 4, "GROUPID". In the same way the rank, 5, is found
    // behind the context text.
    const Case cases[] = {
        { "neither a path nor shared-collection ids",
          [] (Protocol::Snapshot& s) { s.tracks[0].path = {}; },
          encodedText ("/PATHMARK.wav"), encodedText ("") },
        { "no file name and no path",
          [] (Protocol::Snapshot& s) { s.tracks[0].path = {}; s.tracks[0].fileName = {}; },
          Payload().text ("/PATHMARK.wav").text ("FILEMARK.wav").bytes, Payload().text ("").text ("").bytes },
        { "a rating of 6", [] (Protocol::Snapshot& s) { s.tracks[0].personalRating = 6; }, tagThenRating (1, 4), tagThenRating (1, 6) },
        { "a rating of -1", [] (Protocol::Snapshot& s) { s.tracks[0].personalRating = -1; }, tagThenRating (1, 4), tagThenRating (1, 0xFFFFFFFFu) },
        { "a Finder tag colour of 8", [] (Protocol::Snapshot& s) { s.tracks[0].finderTags[0].colour = 8; }, tagThenRating (1, 4), tagThenRating (8, 4) },
        { "a Finder tag without name", [] (Protocol::Snapshot& s) { s.tracks[0].finderTags[0].name = {}; }, encodedText ("TAGMARK"), encodedText ("") },
        { "a correction of 35 BPM", [] (Protocol::Snapshot& s) { s.tracks[1].bpmOverride = 35.0; }, Payload().f64 (77.125).bytes, Payload().f64 (35.0).bytes },
        { "a correction of 301 BPM", [] (Protocol::Snapshot& s) { s.tracks[1].bpmOverride = 301.0; }, Payload().f64 (77.125).bytes, Payload().f64 (301.0).bytes },
        { "a correction that is not a number", [] (Protocol::Snapshot& s) { s.tracks[1].bpmOverride = std::nan (""); },
          Payload().f64 (77.125).bytes, Payload().f64 (std::nan ("")).bytes },
        { "a group without name", [] (Protocol::Snapshot& s) { s.groups[0].name = {}; }, encodedText ("GROUPNAME"), encodedText ("") },
        { "a group without id", [] (Protocol::Snapshot& s) { s.groups[0].id = {}; }, encodedText ("GROUPID"), encodedText ("") },
        { "a group with track count -1", [] (Protocol::Snapshot& s) { s.groups[0].trackCount = -1; },
          originalGroup, Payload().text ("GROUPID").text ("GROUPNAME").u32 ((uint32_t) -3).u32 (0xFFFFFFFFu).bytes },
        { "a Gem without destination", [] (Protocol::Snapshot& s) { s.gems[0].destinationPath = {}; }, encodedText ("GEMDESTINATION"), encodedText ("") },
        { "a Gem with rank -1", [] (Protocol::Snapshot& s) { s.gems[0].rank = -1; },
          Payload().text ("{\"relation\": 1}").u32 (5).bytes, Payload().text ("{\"relation\": 1}").u32 (0xFFFFFFFFu).bytes },
        { "an availability code of 4", [] (Protocol::Snapshot& s) { s.availability[2] = 4; },
          Payload().u32 (1).u32 (4).text ("GROUPID").bytes, Payload().u32 (4).u32 (4).text ("GROUPID").bytes },
        { "a level contour of 5", [] (Protocol::Snapshot& s) { s.tracks[0].levelAnalysis.contour = 5; }, {}, {} },
        { "a track key model of 3", [] (Protocol::Snapshot& s) { s.tracks[0].keyModel = 3; }, {}, {} },
        { "a key profile that is not normalised", [] (Protocol::Snapshot& s) { s.tracks[0].keyProfiles[2].profile.referenceSpl += 0.5; }, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case breaks a fresh copy, so an earlier fault cannot be the reason for a later
        // refusal.
        auto broken = marked;
        c.breakRecord (broken);
        EXPECT_TRUE (Protocol::encodeSnapshot (broken).isEmpty());

        // The reader has to refuse the fault by itself, whatever the writer on the other side
        // checks.
        if (! c.from.empty())
            EXPECT_EQ (decodeError (replaceBytes (markedPayload, c.from, c.to)), Protocol::invalidDataText);
    }
}

TEST (KeywiseLibraryAgentProtocol, SnapshotCountsMustAgreeWithTheRecords)
{
    const juce::String inconsistent = Protocol::inconsistentSnapshotText;

    struct Case
    {
        const char* name;
        std::function<void (Protocol::Snapshot&)> change;
        juce::String expected;
    };
    // Fewer tracks than counted are accepted only when the snapshot carries a tracks error. A
    // negative count is refused even then, and so is a missing request id. An empty library with a
    // count of 0 is valid, although groups and saved entries remain in the snapshot.
    const Case cases[] = {
        { "three counted, two held", [] (Protocol::Snapshot& s) { s.tracks.pop_back(); s.trackCount = 3; }, inconsistent },
        { "three counted, two held, tracks failed", [] (Protocol::Snapshot& s) { s.tracks.pop_back(); s.trackCount = 3; s.tracksError = "Database locked"; }, "(accepted)" },
        { "a negative count", [] (Protocol::Snapshot& s) { s.trackCount = -1; s.tracksError = "x"; }, inconsistent },
        { "no request id", [] (Protocol::Snapshot& s) { s.requestId = 0; }, inconsistent },
        { "no tracks and a count of 0", [] (Protocol::Snapshot& s) { s.tracks.clear(); s.availability.clear(); s.trackCount = 0; }, "(accepted)" },
    };

    for (const auto& c : cases)
    {
        auto snapshot = makePopulatedSnapshot();
        c.change (snapshot);
        const auto payload = Protocol::encodeSnapshot (snapshot);
        // The writer does not compare the counts; that is left to the reader. An empty payload
        // here would mean that a case broke a record instead of the consistency between them.
        ASSERT_FALSE (payload.isEmpty()) << c.name;
        EXPECT_EQ (decodeError (payload), c.expected) << c.name;
    }

    // A consistency fault in a payload that is also malformed reports the malformation.
    auto snapshot = makePopulatedSnapshot();
    snapshot.requestId = 0;
    // The snapshot has two faults, a missing id and an extra byte. The text of the malformed
    // payload must win, as it does for snapshot requests.
    EXPECT_EQ (decodeError (withTrailingByte (Protocol::encodeSnapshot (snapshot))), Protocol::invalidDataText);
}

TEST (KeywiseLibraryAgentProtocol, SnapshotKeyContextMatchesByNormalisedProfile)
{
    Protocol::Snapshot snapshot;
    snapshot.keyModel = 0;
    snapshot.keyProfile = { 1, 83.0 };

    EXPECT_TRUE (snapshot.matchesKeyContext (0, { 1, 70.0 })); // the ECMA-418 contour always normalises to 83 dB
    // The key model must be equal, even when the profile is the same.
    EXPECT_FALSE (snapshot.matchesKeyContext (1, { 1, 83.0 }));
    EXPECT_FALSE (snapshot.matchesKeyContext (0, { 0, 83.0 }));

    snapshot.keyProfile = makeKeyProfileList()[2];
    auto nearby = snapshot.keyProfile;
    // A difference of 0.0005 dB still counts as the same profile, so a level that passed through
    // rounding keeps matching.
    nearby.referenceSpl += 0.0005;
    EXPECT_TRUE (snapshot.matchesKeyContext (0, nearby));
}

TEST (KeywiseLibraryAgentProtocol, HostileSnapshotCountsAllocateNothingBeyondThePayload)
{
    if (! KeywiseAllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter is not available in sanitizer builds";

    // Snapshot header fields, then a track count that claims far more records than the bytes hold.
    auto snapshotHead = [] { return Payload().header (5).u64 (1).u32 (2).u32 (1).f64 (83.0).u64 (1).u32 (1).text ("").text ("").text (""); };
    // Only eight bytes follow the count. They cannot hold even one of the claimed records.
    const auto tracks = snapshotHead().u32 (0x7FFFFFF0u).u64 (0).block();
    // One track whose alias list claims 0x7FFFFFF0 strings.
    auto aliases = snapshotHead().u32 (1);
    // Eleven text fields come before the alias list in a track record. Only the second, the path,
    // is filled, so that the record is identified and has a file name to derive.
    for (int i = 0; i < 11; ++i)
        aliases.text (i == 1 ? "/a.wav" : "");
    const auto aliasList = aliases.u32 (0x7FFFFFF0u).u64 (0).block();

    for (const auto* payload : { &tracks, &aliasList })
    {
        // A first decoding outside the measurement, so that anything the decoder creates only once
        // is not counted.
        decodeError (*payload);
        Protocol::Message message;
        juce::String error;
        bool decoded = true;
        // Two figures are kept: the largest single allocation reveals one big reservation, and the
        // total reveals many small ones.
        size_t largest = 0, bytes = 0;

        {
            KeywiseAllocationCounter counter;
            decoded = Protocol::decodeMessage (*payload, message, error);
            largest = counter.getLargestAllocation();
            bytes = counter.getThreadBytes();
        }

        EXPECT_FALSE (decoded);
        EXPECT_EQ (error, Protocol::invalidDataText);
        // What the fields before the count hold (at most the one record being read), and nothing
        // for the records it claims.
        EXPECT_LE (largest, sizeof (KeywiseTrackRecord));
        EXPECT_LE (bytes, 2 * sizeof (KeywiseTrackRecord));
    }
}
