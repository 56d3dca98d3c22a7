#pragma once

// The messages of the loopback link between the application and its plug-ins: one encoder per
// kind and one decoder for all of them. A message is the payload of one link frame: a 12-byte
// header (protocol 2, application version 0x00010304, kind) and a body whose layout the archive
// (KeywiseLibraryAgentArchive) fixes. Pure functions without shared state, callable from any thread.
// Encoders return an empty block when a field cannot be written; ids, texts and sizes that are
// merely wrong are left to the receiving decoder.

#include "KeywiseLibraryAgentArchive.h"
#include "KeywiseLibraryAgentSnapshot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace KeywiseLibraryAgentProtocol
{
constexpr uint32_t protocolVersion = 2;
constexpr uint32_t applicationVersion = 0x00010304; // 1.3.4
constexpr size_t headerSize = 12;

/** The largest read a plug-in may ask for and the largest chunk the application sends. */
constexpr uint32_t maximumTrackChunkSize = 262144;

enum Kind : uint32_t
{
    hello = 1,
    helloReply = 2,
    showApplication = 3,
    snapshotRequest = 4,
    snapshotKind = 5,
    libraryChanged = 6,
    openTrack = 7,
    trackOpened = 8,
    readTrack = 9,
    trackData = 10,
    closeTrack = 11,
    error = 12
};

/** A decoded message; only the fields of its kind are filled, the others keep their start values. */
struct Message
{
    uint32_t kind = 0;
    uint64_t requestId = 0;
    uint64_t revision = 0;
    uint64_t sessionId = 0;
    uint64_t position = 0;
    uint64_t length = 0;
    uint32_t size = 0;
    juce::String text;
    juce::String trackId;
    juce::MemoryBlock data;
    Query query;
    Snapshot snapshot;
};

// The decoder's sentences.
extern const char* const invalidDataText;
extern const char* const differentVersionsText;
extern const char* const invalidSnapshotRequestText;
extern const char* const inconsistentSnapshotText;

juce::MemoryBlock encodeHeaderOnly (uint32_t kind);
juce::MemoryBlock encodeSnapshotRequest (const Query& query);
/** Empty when the snapshot cannot be written, or when isCancelled answered true meanwhile. */
juce::MemoryBlock encodeSnapshot (const Snapshot& snapshot, const std::function<bool()>& isCancelled = {});
juce::MemoryBlock encodeLibraryChanged (uint64_t revision);
juce::MemoryBlock encodeOpenTrack (uint64_t requestId, const juce::String& trackId);
juce::MemoryBlock encodeTrackOpened (uint64_t requestId, uint64_t sessionId, uint64_t length);
juce::MemoryBlock encodeReadTrack (uint64_t requestId, uint64_t sessionId, uint64_t position, uint32_t size);
juce::MemoryBlock encodeTrackData (uint64_t requestId, uint64_t sessionId, uint64_t position, const juce::MemoryBlock& data);
juce::MemoryBlock encodeCloseTrack (uint64_t sessionId);
juce::MemoryBlock encodeError (uint64_t requestId, const juce::String& text);

// The same messages from arguments taken by value.
juce::MemoryBlock makeSnapshotMessage (Snapshot snapshot);
juce::MemoryBlock makeOpenTrackMessage (uint64_t requestId, juce::String trackId);
juce::MemoryBlock makeReadTrackMessage (uint64_t requestId, uint64_t sessionId, uint64_t position, uint32_t size);
juce::MemoryBlock makeTrackDataMessage (uint64_t requestId, uint64_t sessionId, uint64_t position, juce::MemoryBlock data);
juce::MemoryBlock makeCloseTrackMessage (uint64_t sessionId);
juce::MemoryBlock makeErrorMessage (uint64_t requestId, juce::String text);

/** Fills the message from a payload and returns true, or returns false with one of the four
        sentences above in error. Never throws on bad input. */
bool decodeMessage (const juce::MemoryBlock& payload, Message& message, juce::String& error);
}
