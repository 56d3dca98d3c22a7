/*
 * Turns the link's messages into byte blocks and back. Each block starts with protocol version,
 * application version and message kind, followed by a body whose layout depends on the kind. The
 * encoders hand encode a lambda that writes the body through an Archive, and an empty block is
 * their sign of failure. decodeMessage goes the other way: it checks the header, lets readBody
 * fill the fields that belong to the kind, then demands that no byte is left over. The field order
 * in a lambda and in the matching case of readBody must stay the same, because nothing on the wire
 * names a field.
 */
#include "KeywiseLibraryAgentProtocol.h"

#include <new>

namespace KeywiseLibraryAgentProtocol
{
const char* const invalidDataText = "The Keywise DJ application and plug-in could not exchange valid Library data";
const char* const differentVersionsText = "The Velqo Keywise DJ application and plug-in are different versions. "
                                          "Reinstall or update Velqo Keywise DJ so they are synchronized.";
const char* const invalidSnapshotRequestText = "Keywise DJ Library snapshot request has an invalid request identifier";
const char* const inconsistentSnapshotText = "Keywise DJ Library snapshot is inconsistent";

namespace
{
// The first value refused for a length or position. The largest accepted one, 2^63 - 1, still fits
// a signed 64-bit integer.
constexpr uint64_t positionLimit = 1ull << 63;

// The values index the texts array in sentence, so both lists must keep the same order.
enum class Failure
{
    invalidData,
    differentVersions,
    invalidSnapshotRequest,
    inconsistentSnapshot
};

// Shared texts, made once: a refused payload costs no allocation for its sentence.
const juce::String& sentence (Failure failure)
{
    static const juce::String texts[] { invalidDataText, differentVersionsText,
                                        invalidSnapshotRequestText, inconsistentSnapshotText };
    return texts[(int) failure];
}

// Header, then the body that the function writes; an empty block when anything fails.
template <typename WriteBody>
juce::MemoryBlock encode (uint32_t kind, WriteBody&& writeBody, size_t expectedSize = 0)
{
    juce::MemoryBlock block;

    try
    {
        // Archive takes its values by non-const reference for both directions, hence the local
        // copies of the two version constants.
        Archive archive (block, expectedSize);
        auto protocol = protocolVersion;
        auto version = applicationVersion;

        // The && chain fixes the wire order and stops at the first failure. finishWriting comes
        // last because it trims the block, which may have been given more room than was used.
        if (! (archive.u32 (protocol) && archive.u32 (version) && archive.u32 (kind) && writeBody (archive)
               && archive.finishWriting()))
            return {};
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }

    return block;
}

// Expects message.kind to be set and the header to be consumed. Each case reads its fields first
// and tests their values afterwards in the same && chain, so a short payload and a forbidden value
// both end in false.
bool readBody (Archive& archive, Message& message)
{
    switch (message.kind)
    {
        case hello:
        case helloReply:
        case showApplication:
            return true;

        case snapshotRequest:
            if (! archive.query (message.query))
                return false;

            // The identifier is copied out so that callers find it in message.requestId whatever
            // the kind. A zero is let through here, because decodeMessage reports it with a
            // sentence of its own.
            message.requestId = message.query.requestId;
            return true;

        case snapshotKind:
            if (! archive.snapshot (message.snapshot))
                return false;

            message.requestId = message.snapshot.requestId;
            message.revision = message.snapshot.revision;
            return true;

        case libraryChanged:
            return archive.u64 (message.revision);

        case openTrack:
            return archive.u64 (message.requestId) && archive.string (message.trackId)
                   && message.requestId != 0 && message.trackId.isNotEmpty();

        case trackOpened:
            // A length of 0 is accepted, so an empty track can be announced; the two identifiers
            // must not be 0.
            return archive.u64 (message.requestId) && archive.u64 (message.sessionId) && archive.u64 (message.length)
                   && message.requestId != 0 && message.sessionId != 0 && message.length < positionLimit;

        case readTrack:
            // A read asks for at least one byte and at most one chunk, while trackData below may
            // also carry an empty block.
            return archive.u64 (message.requestId) && archive.u64 (message.sessionId) && archive.u64 (message.position)
                   && archive.u32 (message.size)
                   && message.requestId != 0 && message.sessionId != 0 && message.position < positionLimit
                   && message.size >= 1 && message.size <= maximumTrackChunkSize;

        case trackData:
            return archive.u64 (message.requestId) && archive.u64 (message.sessionId) && archive.u64 (message.position)
                   && archive.byteBlock (message.data)
                   && message.requestId != 0 && message.sessionId != 0 && message.position < positionLimit
                   && message.data.getSize() <= maximumTrackChunkSize;

        case closeTrack:
            return archive.u64 (message.sessionId) && message.sessionId != 0;

        case error:
            // A request identifier of 0 is accepted here, unlike in the track messages, but the
            // text must not be empty.
            return archive.u64 (message.requestId) && archive.string (message.text) && message.text.isNotEmpty();

        // Also catches a number that lies between hello and error without being a known kind,
        // which the range test in decodeMessage would let pass.
        default:
            return false;
    }
}
}

juce::MemoryBlock encodeHeaderOnly (uint32_t kind)
{
    return encode (kind, [] (Archive&) { return true; });
}

juce::MemoryBlock encodeSnapshotRequest (const Query& query)
{
    return encode (snapshotRequest, [&] (Archive& archive) { return archive.query (const_cast<Query&> (query)); });
}

juce::MemoryBlock encodeSnapshot (const Snapshot& snapshot, const std::function<bool()>& isCancelled)
{
    // Room for the typical analysed track, so that a large Library is not written through
    // dozens of reallocations; the block is trimmed to the bytes written.
    constexpr size_t typicalTrackBytes = 6 * 1024;
    // The estimate grows with the track count: 10,000 tracks ask for 61,440,000 bytes plus the
    // small fixed part. A cancelled write comes back as an empty block, just like a failed one.
    return encode (
        snapshotKind, [&] (Archive& archive) {
            archive.setCancelCheck (isCancelled);
            return archive.snapshot (const_cast<Snapshot&> (snapshot));
        },
        headerSize + 64 + snapshot.tracks.size() * typicalTrackBytes);
}

juce::MemoryBlock makeSnapshotMessage (Snapshot snapshot)
{
    return encodeSnapshot (snapshot);
}

juce::MemoryBlock encodeLibraryChanged (uint64_t revision)
{
    return encode (libraryChanged, [&] (Archive& archive) { return archive.u64 (revision); });
}

juce::MemoryBlock encodeOpenTrack (uint64_t requestId, const juce::String& trackId)
{
    // The called function takes the text by value, which gives Archive::string the non-const text
    // it needs without a const_cast.
    return makeOpenTrackMessage (requestId, trackId);
}

juce::MemoryBlock encodeTrackOpened (uint64_t requestId, uint64_t sessionId, uint64_t length)
{
    return encode (trackOpened, [&] (Archive& archive) {
        return archive.u64 (requestId) && archive.u64 (sessionId) && archive.u64 (length);
    });
}

juce::MemoryBlock encodeReadTrack (uint64_t requestId, uint64_t sessionId, uint64_t position, uint32_t size)
{
    return makeReadTrackMessage (requestId, sessionId, position, size);
}

juce::MemoryBlock encodeTrackData (uint64_t requestId, uint64_t sessionId, uint64_t position, const juce::MemoryBlock& data)
{
    // The archive's one routine takes its value by reference for both directions; writing
    // leaves the block as it was.
    return encode (
        trackData, [&] (Archive& archive) {
            // The three u64 fields take 24 of the 28 bytes added to the size below; the other 4
            // are for the block's count.
            return archive.u64 (requestId) && archive.u64 (sessionId) && archive.u64 (position)
                   && archive.byteBlock (const_cast<juce::MemoryBlock&> (data));
        },
        headerSize + 28 + data.getSize());
}

juce::MemoryBlock encodeCloseTrack (uint64_t sessionId)
{
    return makeCloseTrackMessage (sessionId);
}

juce::MemoryBlock encodeError (uint64_t requestId, const juce::String& text)
{
    return makeErrorMessage (requestId, text);
}

juce::MemoryBlock makeOpenTrackMessage (uint64_t requestId, juce::String trackId)
{
    return encode (openTrack, [&] (Archive& archive) { return archive.u64 (requestId) && archive.string (trackId); });
}

juce::MemoryBlock makeReadTrackMessage (uint64_t requestId, uint64_t sessionId, uint64_t position, uint32_t size)
{
    return encode (readTrack, [&] (Archive& archive) {
        return archive.u64 (requestId) && archive.u64 (sessionId) && archive.u64 (position) && archive.u32 (size);
    });
}

juce::MemoryBlock makeTrackDataMessage (uint64_t requestId, uint64_t sessionId, uint64_t position, juce::MemoryBlock data)
{
    return encodeTrackData (requestId, sessionId, position, data);
}

juce::MemoryBlock makeCloseTrackMessage (uint64_t sessionId)
{
    return encode (closeTrack, [&] (Archive& archive) { return archive.u64 (sessionId); });
}

juce::MemoryBlock makeErrorMessage (uint64_t requestId, juce::String text)
{
    // An empty text is written without complaint but refused by readBody, so callers must pass a
    // sentence.
    return encode (error, [&] (Archive& archive) { return archive.u64 (requestId) && archive.string (text); });
}

// On success errorText is left as it was. On failure message may hold the fields read so far, so
// it must not be used.
bool decodeMessage (const juce::MemoryBlock& payload, Message& message, juce::String& errorText)
{
    // Clears what an earlier decode left behind, since readBody sets only the fields of its own
    // kind.
    message = Message();

    try
    {
        Archive archive (payload);
        uint32_t protocol = 0, version = 0, kind = 0;

        if (! (archive.u32 (protocol) && archive.u32 (version) && archive.u32 (kind)))
        {
            errorText = sentence (Failure::invalidData);
            return false;
        }

        // Checked before the kind and body are looked at, because another version may lay them out
        // differently. The user then reads about the versions instead of about invalid data.
        if (protocol != protocolVersion || version != applicationVersion)
        {
            errorText = sentence (Failure::differentVersions);
            return false;
        }

        message.kind = kind;

        // Bytes left after the body count as damage: a hello with a single extra byte is refused.
        if (kind < hello || kind > error || ! readBody (archive, message) || archive.getBytesRemaining() != 0)
        {
            errorText = sentence (Failure::invalidData);
            return false;
        }

        // After the body and its end, so that a message that is also malformed says so.
        if (kind == snapshotRequest && message.query.requestId == 0)
        {
            errorText = sentence (Failure::invalidSnapshotRequest);
            return false;
        }

        const auto& snapshot = message.snapshot;

        // The negative test must come before the cast, which would turn -1 into a huge count. A
        // snapshot with trackCount 3 but two tracks is refused, unless tracksError is set, in
        // which case the list may differ from the count.
        if (kind == snapshotKind
            && (snapshot.requestId == 0 || snapshot.trackCount < 0
                || (snapshot.tracksError.isEmpty() && (size_t) snapshot.trackCount != snapshot.tracks.size())))
        {
            errorText = sentence (Failure::inconsistentSnapshot);
            return false;
        }

        return true;
    }
    catch (const std::bad_alloc&)
    {
        // The sentence is a shared text, so reporting the failed allocation does not depend on
        // building a new string.
        errorText = sentence (Failure::invalidData);
        return false;
    }
}
}
