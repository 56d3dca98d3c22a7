// The Library agent link's message codec driven directly, without a connection: every kind is
// encoded and decoded again, and truncated, version-mismatched, inconsistent and oversized
// messages are refused with the right words.

#include "KeywiseTest.h"

#include "KeywiseLibraryAgentProtocol.h"

#include <stdexcept>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// Builds messages with the codec's own encoders, or by hand where a wrong header is needed, and
// passes them straight to the decoder. Two fixture builders supply a densely filled track and a
// snapshot around it, so that a lost or swapped field shows up after decoding. Accepted messages
// are decoded into one shared message object whose fields are then compared, while refused ones
// use a throwaway object and are judged by the words of the error. A failed expectation throws,
// which ends the run at that check.
void expectAgent (bool condition, const juce::String& message)
{
    if (! condition)
        throw std::runtime_error (message.toStdString());
}

bool decodes (const juce::MemoryBlock& payload, Protocol::Message& message, juce::String& error)
{
    // Clears text left by an earlier refusal, since the tests reuse one error string.
    error = {};
    return Protocol::decodeMessage (payload, message, error);
}

// The payload is refused and the decoder's sentence contains the words.
bool isRefusedWith (const juce::MemoryBlock& payload, const char* words)
{
    // A local message keeps a refused payload from disturbing the decoded one that the test is
    // still reading.
    Protocol::Message message;
    juce::String error;
    // Both halves must hold: a payload refused for some other reason does not count.
    return ! decodes (payload, message, error) && error.contains (words);
}
}

// Needs no library or audio file; the values are set by hand. Related numbers agree with each
// other, and the track's group id is the one used for the snapshot's group.
KeywiseTrackRecord KeywiseTest::makeProtocolFixtureTrack()
{
    KeywiseTrackRecord track;
    track.portableId = "track-id";
    track.path = "/music/track.wav";
    track.fileName = "track.wav";
    track.parentPath = "/music";
    track.extension = ".wav";
    track.groupId = "group-id";
    track.groupName = "Group";
    track.pathAliases = { "/old/track.wav" };
    track.finderTags = parseFinderTags ({ "Favorite\n7", "Warmup\n4" }, 0);
    track.personalRating = 4;
    track.fileSize = 12345;
    track.modifiedTimeMs = 67890;
    track.scannedTimeMs = 98765;
    track.status = "ok";
    track.sampleRate = 48000.0;
    track.numChannels = 2;
    // 14,400,000 samples at 48,000 per second give the 300 seconds set on the next line.
    track.lengthInSamples = 14400000;
    track.durationSeconds = 300.0;
    track.identity.artist = "Artist";
    track.identity.title = "Title";
    track.identity.providerIds["provider"] = "record-id";

    KeywiseKeyProfileResult result;
    result.profile = track.activeKeyProfile;
    result.keyResult = { "C ionian", "08B", "C", "ionian", 0, 93 };
    result.conditionalModePercent = 71;
    // The same result serves as the active one and, further down, as the sole entry of the profile
    // list. The test finds it again there by its 71 percent.
    track.setActiveKeyResult (result);
    track.startKey = "C ionian";
    track.startKeycode = "08B";
    track.endKey = "G mixolydian";
    track.endKeycode = "09B";
    track.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    track.keyProfiles = { result };

    auto& evidence = track.keyAnalysis;
    evidence.algorithm = "unit-test";
    evidence.algorithmVersion = 1;
    evidence.version = 1;
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.octaveCount = 1;
    // One octave of twelve bins, matched below by twelve equal note values of 1/12 that add up to
    // 1.
    evidence.binFrequencies.assign (12, 440.0);
    evidence.firstHalf.octaveNoteValues.assign (12, 1.0 / 12.0);
    evidence.firstHalf.analyzedSeconds = 150.0;
    // Copies the first half, so it must follow the lines that fill it; the temporal segment is a
    // third copy. Each half covers 150 of the track's 300 seconds.
    evidence.secondHalf = evidence.firstHalf;
    evidence.temporalSegments = { evidence.firstHalf };

    auto& level = track.levelAnalysis;
    level.windowSeconds = 0.4;
    level.hopSeconds = 0.1;
    level.lowerPercentile = 0.1;
    level.upperPercentile = 0.95;
    level.absoluteGateDb = -70.0;
    level.distributionLevelDb = -12.0;
    level.lowerPercentileLevelDb = -18.0;
    level.upperPercentileLevelDb = -6.0;
    level.integratedLufs = -14.0;
    level.momentaryMeasurementCount = 100;

    track.bpm = 128.5;
    track.bpmAccuracyPercent = 88;
    // Half of the detected 128.5. 64.25 has an exact binary form, so the test can compare it with
    // == after the round trip.
    track.bpmOverride = 64.25;
    return track;
}

namespace
{
// Wraps the fixture track in a complete snapshot with one group and one gem. The gem's
// destination, next.wav, is only a path here and has no track of its own.
Protocol::Snapshot makeProtocolFixtureSnapshot()
{
    Protocol::Snapshot snapshot;
    snapshot.requestId = 7;
    snapshot.keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    snapshot.keyProfile = { KeyContourType::ecma418, 83.0 };
    snapshot.revision = 4;
    // The count is stored apart from the list and has to agree with it: one track, one
    // availability code and a count of 1. The test later sets the count to 2 to provoke a refusal.
    snapshot.trackCount = 1;
    snapshot.tracks = { KeywiseTest::makeProtocolFixtureTrack() };
    snapshot.availability = { 1 };
    snapshot.groups = { { "group-id", "Group", 0, 1, {}, {} } };

    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/music/track.wav";
    gem.destinationPath = "/music/next.wav";
    gem.sourceFileName = "track.wav";
    gem.destinationFileName = "next.wav";
    gem.keyProfileId = snapshot.tracks[0].activeKeyProfile.toId();
    gem.transitionSummary = "Fixture transition";
    gem.contextJson = "{}";
    gem.rank = 2;
    gem.createdTimeMs = 1000;
    gem.updatedTimeMs = 2000;
    snapshot.gems = { gem };
    return snapshot;
}
}

// Writes the three header words by hand, protocol, version and message kind, because a mismatch
// needs words that the caller can choose freely.
juce::MemoryBlock KeywiseTest::makeVersionedHelloMessage (uint32_t protocolWord, uint32_t versionWord)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream output (block, false);

    // Each writeInt adds four bytes in little-endian order, so a full header is 12 bytes.
    if (! (output.writeInt ((int) protocolWord) && output.writeInt ((int) versionWord) && output.writeInt (Protocol::hello)))
        block.reset();

    // The stream may enlarge the block beyond what was written, and flushing trims it to size.
    // This has to happen before the return, because the stream is destroyed only after the block
    // has been handed back.
    output.flush();
    return block;
}

// Accepted messages share the two variables below. In each && chain the decode therefore comes
// first, and the fields are looked at only once it has succeeded.
void KeywiseTest::runLibraryAgentProtocolTest()
{
    Protocol::Message message;
    juce::String error;

    // A single zero byte is shorter than even the first header word.
    expectAgent (isRefusedWith (juce::MemoryBlock (1, true), "valid Library data"),
                 "expected a truncated Library agent message to be rejected");
    expectAgent (decodes (Protocol::encodeHeaderOnly (Protocol::hello), message, error) && message.kind == Protocol::hello,
                 "expected the current Library agent hello message to round trip");
    expectAgent (decodes (Protocol::encodeHeaderOnly (Protocol::showApplication), message, error) && message.kind == Protocol::showApplication,
                 "expected the Library application request to round trip");
    // Only the first word is meant to be off here, and only the second in the next check. The
    // literals 2 and 66308 therefore have to follow the codec's current values, or a check no
    // longer isolates one mismatch.
    expectAgent (isRefusedWith (makeVersionedHelloMessage (3, 66308), "different versions"),
                 "expected a different Library codec version to be rejected with installation guidance");
    expectAgent (isRefusedWith (makeVersionedHelloMessage (2, 66309), "different versions"),
                 "expected a different Keywise DJ product version to be rejected with installation guidance");

    // With all 64 bits set, a detour through a double would show: it keeps 53 significant bits and
    // would round this value up to 2 to the power of 64.
    const uint64_t allBits = 0xFFFFFFFFFFFFFFFFull;
    expectAgent (decodes (Protocol::encodeLibraryChanged (allBits), message, error) && message.revision == allBits,
                 "expected the binary Library protocol to preserve the complete identifier range");
    // The request is otherwise filled in, so the zero identifier is what the decoder has to object
    // to.
    expectAgent (isRefusedWith (Protocol::encodeSnapshotRequest ({ 0, KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 } }),
                                "request identifier"),
                 "expected a Library snapshot request without an identifier to be rejected");

    auto fixture = makeProtocolFixtureSnapshot();
    const auto fixtureTrack = fixture.tracks[0];
    expectAgent (decodes (Protocol::makeSnapshotMessage (fixture), message, error),
                 "expected a populated binary Library snapshot to round trip: " + error);

    // Refers into the shared message, so the snapshot checks must finish before the next message
    // is decoded into it. The refusals in between use their own object.
    const auto& snapshot = message.snapshot;
    // The key model is compared with a literal 0, which pins the number behind the fixture's model
    // as well as its survival.
    expectAgent (message.kind == Protocol::snapshotKind && snapshot.requestId == 7 && snapshot.keyModel == 0 && snapshot.revision == 4,
                 "expected the Library snapshot header to preserve its identifiers and key context");
    expectAgent (snapshot.tracks.size() == 1 && snapshot.availability.size() == 1 && snapshot.availability[0] == 1,
                 "expected the binary Library snapshot to preserve its track and availability");

    const auto& track = snapshot.tracks[0];
    expectAgent (track.path == fixtureTrack.path && track.pathAliases == fixtureTrack.pathAliases
                     && track.finderTags == fixtureTrack.finderTags && track.identity.artist == fixtureTrack.identity.artist
                     && track.identity.providerIds == fixtureTrack.identity.providerIds,
                 "expected the binary Library snapshot to preserve track and identity metadata");
    expectAgent (track.keyProfiles.size() == 1 && track.keyProfiles[0].conditionalModePercent == 71
                     && track.keyModel == fixtureTrack.keyModel,
                 "expected the binary Library snapshot to preserve key profiles and the active model");
    expectAgent (track.keyAnalysis.isValid() && track.keyAnalysis.temporalSegments.size() == 1 && track.levelAnalysis.isValid(),
                 "expected the binary Library snapshot to preserve transition and level evidence");
    // The detected tempo is allowed a deviation of 0.001, but the override must come back present
    // and exactly equal.
    expectAgent (std::abs (track.bpm - 128.5) <= 0.001 && track.bpmAccuracyPercent == 88
                     && track.bpmOverride.has_value() && track.bpmOverride == fixtureTrack.bpmOverride,
                 "expected the binary Library snapshot to preserve detected and manually corrected BPM data");
    expectAgent (snapshot.groups.size() == 1 && snapshot.groups[0] == fixture.groups[0]
                     && snapshot.gems.size() == 1 && snapshot.gems[0].destinationPath == "/music/next.wav",
                 "expected the binary Library snapshot to preserve groups and Gems");

    // Now the count says 2 while the track and availability lists still hold one entry each. The
    // fixture is no longer valid after this point.
    fixture.trackCount = 2;
    expectAgent (isRefusedWith (Protocol::encodeSnapshot (fixture), "inconsistent"),
                 "expected a Library snapshot with inconsistent track counts to be rejected");

    // A request number alone is not enough: an error response must also carry text.
    expectAgent (isRefusedWith (Protocol::makeErrorMessage (7, {}), "valid Library data"),
                 "expected an empty Library agent error response to be rejected");
    expectAgent (decodes (Protocol::makeOpenTrackMessage (11, "track-id"), message, error) && message.trackId == "track-id",
                 "expected a track open request to round trip");
    // Session 12 and length 12345 are distinct from each other and from the leading 11, so values
    // read in the wrong order would not pass.
    expectAgent (decodes (Protocol::encodeTrackOpened (11, 12, 12345), message, error) && message.sessionId == 12 && message.length == 12345,
                 "expected a track open response to round trip");
    expectAgent (decodes (Protocol::makeReadTrackMessage (13, 12, 1024, 4096), message, error) && message.position == 1024 && message.size == 4096,
                 "expected a bounded track read request to round trip");
    // The explicit size of 4 leaves out the literal's terminating zero, so exactly four bytes are
    // compared.
    expectAgent (decodes (Protocol::makeTrackDataMessage (13, 12, 1024, juce::MemoryBlock ("data", 4)), message, error)
                     && message.data == juce::MemoryBlock ("data", 4),
                 "expected a track read response to preserve its bytes");
    expectAgent (decodes (Protocol::makeCloseTrackMessage (12), message, error) && message.sessionId == 12,
                 "expected a track close message to round trip");
    // One byte over the limit, with the same kind of session and a position of 0, so the size is
    // the reason for the refusal.
    expectAgent (isRefusedWith (Protocol::makeReadTrackMessage (13, 12, 0, Protocol::maximumTrackChunkSize + 1), "valid Library data"),
                 "expected an oversized track read request to be rejected");
}
