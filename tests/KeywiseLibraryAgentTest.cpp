// The application's Library agent on the real link, watched from a bare plug-in end
// (KeywiseTestAgentPeer): who is served, snapshots per plug-in and the Library-changed notice,
// superseded requests, track sessions and their sentences, availability codes, what a
// snapshot never carries, changes written by other connections, and a snapshot too large for a
// plug-in; a port taken at the start and freed later is served then.

#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseStorageProbe.h"
#include "KeywiseTest.h"
#include "KeywiseTestAgentPeer.h"
#include "KeywiseLoopbackListener.h"
#include "KeywiseTestFolder.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;
using Message = KeywiseTestAgentPeer::Message;

// The agent repeats the id in its answer, so each test picks its own ids to tell which request a
// snapshot belongs to. The key model has a default because only one test compares models.
juce::MemoryBlock snapshotRequest (uint64_t requestId, uint32_t keyModel = KeywiseKeyModel::velqoModal)
{
    Protocol::Query query;
    query.requestId = requestId;
    query.keyModel = keyModel;
    return Protocol::encodeSnapshotRequest (query);
}

// A listening socket on 127.0.0.1, as another program holding a port would have.
struct HeldPort
{
    HeldPort() : handle (listenOnLoopback (port)) {}
    ~HeldPort() { ::close (handle); }

    // Must stay declared before handle: members are initialised in declaration order, and
    // listenOnLoopback works with port while handle is being set up. Tests read the held port from
    // here afterwards.
    int port = 0;
    const int handle;
};

// Reads what arrives on a raw socket until the peer closes or the time is up.
juce::MemoryBlock readUntilClosed (int handle, int timeoutMs, bool& closed)
{
    juce::MemoryBlock bytes;
    closed = false;
    // The limit covers the whole read, not each wait, so a peer that keeps sending small pieces
    // cannot stretch it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd waiting { handle, POLLIN, 0 };

        // Waits in slices of 50 ms so the deadline is looked at again even when nothing arrives. A
        // timeout and a failed poll both just go round again.
        if (::poll (&waiting, 1, 50) <= 0)
            continue;

        char buffer[4096];
        const auto got = ::recv (handle, buffer, sizeof (buffer), 0);

        // Zero is an orderly close and a negative value a failed read such as a reset. Both count
        // as closed; running out of time leaves closed false, which is how the caller tells the
        // two endings apart.
        if (got <= 0)
        {
            closed = true;
            break;
        }

        bytes.append (buffer, (size_t) got);
    }

    return bytes;
}

// For state that changes on the agent's side some time after the test's action, such as its port
// or its client count. Reading it once would depend on timing.
template <typename Condition>
bool eventually (Condition condition)
{
    return KeywiseTestLibraryAgent::waitFor (condition);
}

// Compares raw UTF-8 bytes. The view is built with an explicit size because a payload is binary
// and a zero byte in it would otherwise end the search early. An empty text counts as not found,
// although find would match it at position 0.
bool containsText (const juce::MemoryBlock& block, const juce::String& text)
{
    const auto needle = text.toStdString();
    const std::string_view haystack (static_cast<const char*> (block.getData()), block.getSize());
    return ! needle.empty() && haystack.find (needle) != std::string_view::npos;
}
}

// Gives each test a folder, a secret and a database path of its own. Agents and peers made by the
// helpers share that secret, and storeTracks writes to the same database the agent serves, but
// without going through the agent.
class KeywiseLibraryAgentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, since without a secret no peer
        // could complete the handshake.
        ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
        // Only the path is set here; no file is created. The name is distinctive so that finding
        // it among other bytes cannot be a coincidence.
        database = folder.folder.getChildFile ("agent-private-location.sqlite");
    }

    juce::File writeFile (const juce::String& name, const juce::String& content)
    {
        const auto file = folder.folder.getChildFile (name);
        // No UTF-16, no byte order mark and no line ending conversion, so the file holds exactly
        // the bytes of the content. Tests that read by position depend on this: "0123456789" must
        // be 10 bytes long.
        EXPECT_TRUE (file.replaceWithText (content, false, false, nullptr));
        return file;
    }

    // Splits the path at its last slash: "/music/quick/7.wav" gives the file name "7.wav" and the
    // parent "/music/quick". The file need not exist. A portable id is needed only by tests that
    // open the track or look it up by id.
    static KeywiseTrackRecord makeTrack (const juce::String& path, const juce::String& portableId = {})
    {
        KeywiseTrackRecord track;
        track.path = path;
        track.fileName = path.fromLastOccurrenceOf ("/", false, false);
        track.parentPath = path.upToLastOccurrenceOf ("/", false, false);
        track.portableId = portableId;
        track.status = "ok";
        track.key = "C ionian";
        track.keycode = "08B";
        track.bpm = 124.0;
        return track;
    }

    // Adds to what is stored already: a second call with one new path takes the count from 1 to 2.
    // The assertion leaves only this helper when it fails, so the calling test goes on and fails
    // at its own expectations.
    void storeTracks (const std::vector<KeywiseTrackRecord>& tracks)
    {
        const auto stored = KeywiseLibrary::storeTracks (database, tracks, {});
        ASSERT_EQ (stored.error, juce::String());
    }

    // Port 0 lets the system choose, so tests do not collide with each other or with a running
    // application. Peers then have to ask getListeningPort for the real number.
    std::unique_ptr<KeywiseLibraryAgent> startAgent (int port = 0)
    {
        KeywiseLibraryAgent::Options options;
        options.queue.databaseFile = database;
        options.queue.workerCount = 1;
        options.port = port;
        options.secret = secret;
        return std::make_unique<KeywiseLibraryAgent> (std::move (options));
    }

    // Uses a non-fatal expectation, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed connect the test still gets a peer object.
    std::unique_ptr<KeywiseTestAgentPeer> connectPeer (const KeywiseLibraryAgent& agent)
    {
        auto peer = std::make_unique<KeywiseTestAgentPeer>();
        EXPECT_TRUE (peer->connect (agent.getListeningPort(), secret));
        return peer;
    }

    /** The snapshot answering the request, or a message of kind 0. */
    Message fetchSnapshot (KeywiseTestAgentPeer& peer, uint64_t requestId)
    {
        // A missing answer becomes a default message, so it shows up as a failed comparison in the
        // test instead of a read from an empty optional.
        return peer.exchange (snapshotRequest (requestId), Protocol::snapshotKind).value_or (Message());
    }

    KeywiseTestFolder folder { "keywise-agent" };
    KeywiseLinkSecret secret;
    juce::File database;
};

TEST_F (KeywiseLibraryAgentTest, AHeldPortLeavesTheLibraryWithoutServer)
{
    HeldPort held;
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    // Replaces the real analysis with a fixed result. The file queued below contains only the text
    // "audio", which is enough for the queue to complete it.
    options.queue.detectionHook = [] (const juce::File& file, const KeywiseDetector::Options&) {
        return KeywiseTest::makeFixedTestTrackResult (file);
    };
    options.port = held.port;
    options.secret = secret;
    auto agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
    EXPECT_EQ (agent->getStartError(), KeywiseLibraryAgent::listenFailedText);
    EXPECT_EQ (agent->getListeningPort(), -1);
    EXPECT_FALSE (agent->hasConnectedClient());

    // Without a server there is nobody to notify, and the revision must stay where it was even
    // though a change is broadcast.
    const auto revision = agent->getRevision();
    agent->broadcastLibraryChanged();
    EXPECT_EQ (agent->getRevision(), revision);

    // The Library still takes files in.
    const auto file = writeFile ("queued.wav", "audio");
    agent->getScanQueue().enqueue ({ file.getFullPathName() }, {});
    // The queue works on its own thread, so the completed count and the stored track can be relied
    // on only once it is idle.
    ASSERT_TRUE (agent->getScanQueue().waitUntilIdle (keywiseWaitLimitMs));
    EXPECT_EQ (agent->getScanQueue().getStatus().completed, 1);
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    EXPECT_EQ (KeywiseLibrary::queryTracks (query).count, 1);

    // Port 0: the system's choice, reported back.
    auto chosen = startAgent (0);
    EXPECT_EQ (chosen->getStartError(), juce::String());
    EXPECT_GT (chosen->getListeningPort(), 0);
    // The first port is still held at this point, so the system has to hand out a different one.
    EXPECT_NE (chosen->getListeningPort(), held.port);
}

TEST_F (KeywiseLibraryAgentTest, APortFreedAfterTheStartIsServedThen)
{
    // Held through a pointer so that the socket can be closed in the middle of the test while the
    // agent keeps running.
    auto held = std::make_unique<HeldPort>();
    const auto port = held->port;
    auto agent = startAgent (port);
    // Proves that the agent really started without the port. If it had got it at once, the rest of
    // the test would show nothing about taking it later.
    ASSERT_EQ (agent->getStartError(), KeywiseLibraryAgent::listenFailedText);

    // The other program quits: the agent takes the port while it runs and serves as if it had at once.
    held.reset();
    // The test makes no call that asks the agent to try again; the agent has to do so by itself.
    // The port it reports then goes from -1 to the wanted number and the start error is cleared.
    ASSERT_TRUE (eventually ([&] { return agent->getListeningPort() == port; })) << agent->getStartError();
    EXPECT_EQ (agent->getStartError(), juce::String());

    auto peer = connectPeer (*agent);
    EXPECT_EQ (fetchSnapshot (*peer, 1).kind, Protocol::snapshotKind);
    ASSERT_TRUE (eventually ([&] { return agent->hasConnectedClient(); }));

    // Library changes reach it too.
    const auto revision = agent->getRevision();
    agent->broadcastLibraryChanged();
    // Looks for a notice with a higher revision than the one read before the broadcast, so an
    // earlier notice cannot satisfy the check by accident.
    EXPECT_TRUE (eventually ([&] {
        for (const auto& notice : peer->received (Protocol::libraryChanged))
            if (notice.revision > revision)
                return true;

        return false;
    }));
}

TEST_F (KeywiseLibraryAgentTest, OnlyAPeerThatProvedTheSecretIsAnswered)
{
    auto agent = startAgent();

    // Without the secret: the challenge, then the connection closes on the hello.
    const auto raw = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) agent->getListeningPort());
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::connect (raw, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // Builds the frame by hand, the magic number, the payload length and then the payload, because
    // the peer class would go through the handshake first. The frame is well formed, so only the
    // missing proof can be the reason for closing.
    const auto hello = Protocol::encodeHeaderOnly (Protocol::hello);
    juce::MemoryOutputStream frame;
    frame.writeInt ((int) KeywiseLinkConnection::frameMagic);
    frame.writeInt ((int) hello.getSize());
    frame.write (hello.getData(), hello.getSize());
    // With MSG_NOSIGNAL a connection that is already closed makes send fail, instead of raising a
    // signal that would end the whole test process.
    ASSERT_EQ (::send (raw, frame.getData(), frame.getDataSize(), MSG_NOSIGNAL), (ssize_t) frame.getDataSize());

    bool closed = false;
    const auto answer = readUntilClosed (raw, 3000, closed);
    ::close (raw);
    EXPECT_TRUE (closed);
    // Exactly one frame with the challenge and not a byte more: an answer to the hello would make
    // the total larger.
    EXPECT_EQ (answer.getSize(), KeywiseLinkConnection::frameHeaderSize + KeywiseLinkHandshake::challengeSize);
    EXPECT_FALSE (agent->hasConnectedClient());

    // With it: answered; a message the agent cannot read leaves the connection open.
    auto peer = connectPeer (*agent);
    EXPECT_TRUE (eventually ([&] { return agent->hasConnectedClient(); }));
    EXPECT_TRUE (peer->exchange (hello, Protocol::helloReply).has_value());

    auto otherVersion = hello;
    // The version is a little-endian number at offset 4, so its lowest byte comes first. Setting
    // 0x05 and 0x03 leaves the two upper bytes as encoded, and the assertion below fails if they
    // are not 0x01 and 0x00 or if the field has moved.
    reinterpret_cast<uint8_t*> (otherVersion.getData())[4] = 0x05; // 0x00010305 = 66309
    reinterpret_cast<uint8_t*> (otherVersion.getData())[5] = 0x03;
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (otherVersion.getData()) + 4), 66309u);

    // The id is the one the error must repeat: 77 where the message carries one, otherwise 0. The
    // three-byte block ends before the version field, and the last two are valid messages that
    // only the agent itself sends.
    const struct
    {
        juce::MemoryBlock payload;
        uint64_t requestId;
        juce::String text;
    } refusals[] = {
        { otherVersion, 0, Protocol::differentVersionsText },
        { juce::MemoryBlock ("\x02\x00\x00", 3), 0, Protocol::invalidDataText },
        { Protocol::encodeTrackOpened (77, 1, 10), 77, KeywiseLibraryAgentConnection::unexpectedMessageText },
        { Protocol::encodeHeaderOnly (Protocol::helloReply), 0, KeywiseLibraryAgentConnection::unexpectedMessageText },
    };

    for (const auto& refusal : refusals)
    {
        // Kind 0 accepts whatever kind of answer comes, so a wrong kind is reported by the
        // comparison below and not as a missing reply.
        const auto reply = peer->exchange (refusal.payload, 0);
        ASSERT_TRUE (reply.has_value()) << refusal.text;
        EXPECT_EQ (reply->kind, (uint32_t) Protocol::error);
        EXPECT_EQ (reply->requestId, refusal.requestId);
        EXPECT_EQ (reply->text, refusal.text);
    }

    // A normal answer after four refusals on the same connection shows that none of them closed
    // it.
    EXPECT_TRUE (peer->exchange (hello, Protocol::helloReply).has_value());

    peer.reset();
    EXPECT_TRUE (eventually ([&] { return ! agent->hasConnectedClient(); }));
}

TEST_F (KeywiseLibraryAgentTest, EachPlugInGetsItsOwnSnapshotAndEveryoneOneNotice)
{
    const auto file = writeFile ("one.wav", "one");
    storeTracks ({ makeTrack (file.getFullPathName()) });
    auto agent = startAgent();
    auto first = connectPeer (*agent);
    auto second = connectPeer (*agent);

    // The two peers differ in both request id and key model, so a snapshot sent to the wrong peer
    // or built with the other's model would be noticed.
    const auto s1 = first->exchange (snapshotRequest (11, KeywiseKeyModel::velqoModal), Protocol::snapshotKind);
    const auto s2 = second->exchange (snapshotRequest (21, KeywiseKeyModel::benchmarkGuidedModal), Protocol::snapshotKind);
    ASSERT_TRUE (s1.has_value() && s2.has_value());
    EXPECT_EQ (s1->snapshot.requestId, 11u);
    EXPECT_EQ (s1->snapshot.keyModel, (uint32_t) KeywiseKeyModel::velqoModal);
    EXPECT_EQ (s2->snapshot.requestId, 21u);
    EXPECT_EQ (s2->snapshot.keyModel, (uint32_t) KeywiseKeyModel::benchmarkGuidedModal);
    EXPECT_EQ (s1->snapshot.trackCount, 1);
    EXPECT_EQ (first->received (Protocol::snapshotKind).size(), 1u);
    EXPECT_EQ (second->received (Protocol::snapshotKind).size(), 1u);

    const auto revision = s1->snapshot.revision;
    agent->broadcastLibraryChanged();
    const auto n1 = first->waitForNew (0, Protocol::libraryChanged);
    const auto n2 = second->waitForNew (0, Protocol::libraryChanged);
    ASSERT_TRUE (n1.has_value() && n2.has_value());
    // The revision belongs to the agent and not to a connection: one broadcast raises it by one,
    // and both peers hear the same number.
    EXPECT_EQ (n1->revision, revision + 1);
    EXPECT_EQ (n2->revision, revision + 1);

    // A later snapshot carries the raised revision; no second notice came.
    EXPECT_EQ (fetchSnapshot (*first, 12).snapshot.revision, revision + 1);
    EXPECT_EQ (first->received (Protocol::libraryChanged).size(), 1u);
    EXPECT_EQ (second->received (Protocol::libraryChanged).size(), 1u);
}

TEST_F (KeywiseLibraryAgentTest, QuickRequestsYieldOnlyTheLastSnapshot)
{
    // Enough tracks that a build outlasts the three requests' arrival.
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 3000; ++i)
        tracks.push_back (makeTrack ("/music/quick/" + juce::String (i) + ".wav"));

    storeTracks (tracks);
    auto agent = startAgent();
    auto peer = connectPeer (*agent);
    auto other = connectPeer (*agent);

    juce::MemoryBlock three;
    // Sent without waiting for answers. The other peer's request lies between the second and the
    // third on purpose: a newer request replaces only older ones from the same connection, so
    // request 7 must still be answered.
    peer->send (snapshotRequest (1));
    peer->send (snapshotRequest (2));
    other->send (snapshotRequest (7));
    peer->send (snapshotRequest (3));

    const auto last = peer->waitForNew (0, Protocol::snapshotKind);
    ASSERT_TRUE (last.has_value());
    // This is the first snapshot to arrive, so an id of 3 means that those for 1 and 2 were not
    // sent before it.
    EXPECT_EQ (last->snapshot.requestId, 3u);
    EXPECT_EQ (last->snapshot.trackCount, 3000);
    ASSERT_TRUE (other->waitForNew (0, Protocol::snapshotKind).has_value());

    // Gives a superseded snapshot time to arrive late before the messages are counted.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (peer->received (Protocol::snapshotKind).size(), 1u);
    EXPECT_EQ (other->received (Protocol::snapshotKind).size(), 1u);
}

TEST_F (KeywiseLibraryAgentTest, TrackSessionsServeOnlyTheLastSnapshotsFiles)
{
    // Each byte is the digit of its own position, so the data read back shows directly where a
    // read began and ended.
    const auto kept = writeFile ("kept.wav", "0123456789");
    const auto deleted = writeFile ("deleted.wav", "gone soon");
    storeTracks ({ makeTrack (kept.getFullPathName(), "kept-id"), makeTrack (deleted.getFullPathName(), "deleted-id"),
                   makeTrack (folder.path ("never-there.wav"), "absent-id") });

    auto agent = startAgent();
    auto peer = connectPeer (*agent);
    // Takes an answer of any kind, since opening yields either trackOpened or an error and the
    // callers check both. The read helper below works the same way.
    const auto opened = [&] (const juce::String& id) { return peer->exchange (Protocol::encodeOpenTrack (5, id), 0).value_or (Message()); };
    const auto read = [&] (uint64_t session, uint64_t position, uint32_t size) {
        return peer->exchange (Protocol::encodeReadTrack (6, session, position, size), 0).value_or (Message());
    };

    // Before any snapshot nothing can be opened.
    EXPECT_EQ (opened ("kept-id").text, KeywiseLibraryAgentConnection::trackNotAvailableText);
    // This snapshot decides what the peer may open. All three tracks are listed, including the one
    // whose file does not exist.
    ASSERT_EQ (fetchSnapshot (*peer, 1).snapshot.tracks.size(), 3u);

    const struct
    {
        const char* id;
        const char* text;
    } refusals[] = {
        { "absent-id", KeywiseLibraryAgentConnection::trackNotAvailableText }, // missing when the snapshot was made
        { "not-in-library", KeywiseLibraryAgentConnection::trackNotAvailableText },
        { "deleted-id", KeywiseLibraryAgentConnection::trackNotOpenedText }, // deleted since
    };

    // Must come after the snapshot. Deleted earlier, the file would already have been missing when
    // the snapshot was made, and the answer would be the one for "absent-id" instead of the one
    // for a failed open.
    ASSERT_TRUE (deleted.deleteFile());

    for (const auto& refusal : refusals)
    {
        const auto reply = opened (refusal.id);
        EXPECT_EQ (reply.kind, (uint32_t) Protocol::error) << refusal.id;
        EXPECT_EQ (reply.requestId, 5u);
        EXPECT_EQ (reply.text, refusal.text) << refusal.id;
    }

    const auto session = opened ("kept-id");
    ASSERT_EQ (session.kind, (uint32_t) Protocol::trackOpened) << session.text;
    EXPECT_EQ (session.length, 10u);

    const auto middle = read (session.sessionId, 3, 4);
    EXPECT_EQ (middle.kind, (uint32_t) Protocol::trackData);
    EXPECT_EQ (middle.position, 3u);
    EXPECT_EQ (middle.data.toString(), "3456");
    // Only two bytes remain from position 8, so a request for 262144 returns those two. A short
    // read is a normal answer and not an error.
    EXPECT_EQ (read (session.sessionId, 8, 262144).data.toString(), "89");

    // Position 10 equals the length and is still valid, giving empty data, which lets a reader
    // find the end. Position 11 lies beyond it and is refused.
    const auto atEnd = read (session.sessionId, 10, 100);
    EXPECT_EQ (atEnd.kind, (uint32_t) Protocol::trackData);
    EXPECT_EQ (atEnd.data.getSize(), 0u);
    EXPECT_EQ (read (session.sessionId, 11, 1).text, KeywiseLibraryAgentConnection::invalidPositionText);

    // Closing answers nothing, a known session or not; reading it afterwards has ended.
    const auto before = peer->count();
    peer->send (Protocol::encodeCloseTrack (session.sessionId));
    peer->send (Protocol::encodeCloseTrack (session.sessionId + 1000));
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (peer->count(), before);
    // Besides the ended session, this shows that closing an unknown session did not cost the peer
    // its connection.
    EXPECT_EQ (read (session.sessionId, 0, 1).text, KeywiseLibraryAgentConnection::sessionEndedText);

    // Another plug-in's allowlist is its own.
    auto other = connectPeer (*agent);
    // The first peer could open this id, but this one has not asked for a snapshot yet, so nothing
    // is open to it.
    const auto foreign = other->exchange (Protocol::encodeOpenTrack (9, "kept-id"), 0);
    ASSERT_TRUE (foreign.has_value());
    EXPECT_EQ (foreign->text, KeywiseLibraryAgentConnection::trackNotAvailableText);
}

TEST_F (KeywiseLibraryAgentTest, AvailabilityAndWhatASnapshotNeverCarries)
{
    // A configured mount point that is not mounted stands for a drive that is away.
    auto table = KeywiseStorageProbe::readSystemMountTable();
    // The process id makes it very unlikely that the path exists on the machine running the test.
    const auto absentDrive = "/media/keywise-absent-drive-" + juce::String ((int) ::getpid());
    table.configured.add (absentDrive);
    // Starts from the system's own table, so the test folder is still judged by its real mount. It
    // is declared before the agent and therefore stays in force until the agent is gone.
    const KeywiseStorageProbe::ScopedMountTable scopedTable (table);

    const auto present = writeFile ("present.wav", "audio");
    const auto pipe = folder.path ("pipe.wav");
    // A named pipe exists at its path like any file, but opening it for reading waits for a
    // writer. The agent has to recognise it by its type.
    ASSERT_EQ (::mkfifo (pipe.toRawUTF8(), 0600), 0);
    storeTracks ({ makeTrack (present.getFullPathName(), "present"), makeTrack (folder.path ("missing.wav"), "missing"),
                   makeTrack (absentDrive + "/set/away.wav", "away"), makeTrack (pipe, "pipe") });

    // Only an id and a file name, with no path, because the entry describes a track in someone
    // else's collection.
    KeywiseLibrary::CollectionTrack shared;
    shared.id = "shared-entry";
    shared.track.fileName = "shared.wav";
    KeywiseLibrary::CollectionInfo collection;
    collection.id = "collection-id";
    collection.name = "Friends";
    collection.version = 1;
    collection.exportedTimeMs = 1700000000000LL;
    collection.trackCount = 1;
    collection.ungroupedTrackCount = 1;
    ASSERT_EQ (KeywiseLibrary::storeSharedCollection (database, collection, { shared }, {}).error, juce::String());

    auto agent = startAgent();
    auto peer = connectPeer (*agent);
    juce::MemoryBlock payload;
    peer->onPayload = [&payload] (const juce::MemoryBlock& received) { payload = received; };
    const auto message = fetchSnapshot (*peer, 1);
    const auto& snapshot = message.snapshot;
    ASSERT_EQ (snapshot.tracks.size(), 5u) << snapshot.tracksError;
    // Availability runs parallel to the tracks: the code at an index belongs to the track at that
    // index. Four local tracks and one shared track make five of each.
    ASSERT_EQ (snapshot.availability.size(), 5u);

    std::map<juce::String, uint32_t> codes;

    for (size_t i = 0; i < snapshot.tracks.size(); ++i)
        codes[snapshot.tracks[i].isSharedCollectionTrack() ? juce::String ("shared") : snapshot.tracks[i].portableId] = snapshot.availability[i];

    EXPECT_EQ (codes["present"], (uint32_t) KeywiseTrackAvailability::available);
    EXPECT_EQ (codes["missing"], (uint32_t) KeywiseTrackAvailability::fileUnavailable);
    // Neither this file nor the missing one exists. The difference is that this path lies under a
    // configured mount point that is not mounted, so the drive is reported and not the file.
    EXPECT_EQ (codes["away"], (uint32_t) KeywiseTrackAvailability::storageUnavailable);
    EXPECT_EQ (codes["pipe"], (uint32_t) KeywiseTrackAvailability::fileUnavailable); // opening it would block
    EXPECT_EQ (codes["shared"], (uint32_t) KeywiseTrackAvailability::available);

    // The shared track has no local file, so it can never be opened.
    for (const auto& track : snapshot.tracks)
        if (track.isSharedCollectionTrack())
            EXPECT_EQ (peer->exchange (Protocol::encodeOpenTrack (2, track.portableId), 0)->text,
                       KeywiseLibraryAgentConnection::trackNotAvailableText);

    ASSERT_GT (payload.getSize(), 0u);
    EXPECT_FALSE (containsText (payload, database.getFullPathName()));
    EXPECT_FALSE (containsText (payload, database.getFileName()));
    EXPECT_FALSE (containsText (payload, database.getFileNameWithoutExtension()));
}

TEST_F (KeywiseLibraryAgentTest, ALibraryWrittenByAnotherConnectionIsAnnouncedAndServedNewer)
{
    storeTracks ({ makeTrack (writeFile ("one.wav", "one").getFullPathName()) });
    auto agent = startAgent();
    auto peer = connectPeer (*agent);
    const auto first = fetchSnapshot (*peer, 1);
    ASSERT_EQ (first.snapshot.trackCount, 1);

    // The scan tool or a second instance writes through a connection of its own.
    storeTracks ({ makeTrack (writeFile ("two.wav", "two").getFullPathName()) });
    const auto notice = peer->waitForNew (0, Protocol::libraryChanged);
    ASSERT_TRUE (notice.has_value()) << "no notice of the change";
    // The agent took no part in the write, yet its revision goes up by one, just as after a
    // broadcast.
    EXPECT_EQ (notice->revision, first.snapshot.revision + 1);

    const auto second = fetchSnapshot (*peer, 2);
    EXPECT_EQ (second.snapshot.trackCount, 2);
    EXPECT_EQ (second.snapshot.revision, notice->revision);

    // Written just before a request: the notice comes first and the snapshot carries its revision.
    storeTracks ({ makeTrack (writeFile ("three.wav", "three").getFullPathName()) });
    // The number of messages so far is also the index of the next one, which is used below to
    // check what arrived first.
    const auto before = peer->count();
    const auto third = fetchSnapshot (*peer, 3);
    EXPECT_EQ (third.snapshot.trackCount, 3);
    const auto notices = peer->received (Protocol::libraryChanged);
    // One notice for the second file and one for the third; asking for snapshots adds none.
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (third.snapshot.revision, notices[1].revision);
    const auto messages = peer->received();
    // At least two new messages, the notice and the snapshot, must be there before the first of
    // them is read by index.
    ASSERT_GT (messages.size(), before + 1);
    EXPECT_EQ (messages[before].kind, (uint32_t) Protocol::libraryChanged);

    // Nothing changed since: no further notice.
    std::this_thread::sleep_for (std::chrono::milliseconds (2500));
    EXPECT_EQ (peer->received (Protocol::libraryChanged).size(), 2u);
}

TEST_F (KeywiseLibraryAgentTest, ASnapshotTooLargeForThePlugInIsRefusedUntilTheLibraryChanges)
{
    std::vector<KeywiseTrackRecord> tracks;

    // The files really exist and the tracks have ids, so the size of the snapshot remains the only
    // reason to refuse them.
    for (int i = 0; i < 40; ++i)
        tracks.push_back (makeTrack (writeFile ("t" + juce::String (i) + ".wav", "x").getFullPathName(), "id-" + juce::String (i)));

    storeTracks (tracks);

    // Both ends with a limit that 40 tracks pass, as a large Library passes the real one; before,
    // the plug-in's end dropped the message and the connection with it.
    constexpr uint32_t limit = 8192;
    // Atomic because the callback may run on another thread than the test. Declared before the
    // agent so that it outlives every call the agent can make.
    std::atomic<int> connectionChanges { 0 };
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    options.port = 0;
    options.secret = secret;
    options.maximumSnapshotBytes = limit;
    options.onClientConnectionChanged = [&] { ++connectionChanges; };
    auto agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
    KeywiseTestAgentPeer peer (limit);
    ASSERT_TRUE (peer.connect (agent->getListeningPort(), secret));

    const auto refused = fetchSnapshot (peer, 1);
    // The refusal is an ordinary snapshot message: it keeps the track count and carries an error
    // text in place of the tracks. The plug-in can thus tell a Library that is too large from an
    // empty one.
    ASSERT_EQ (refused.kind, (uint32_t) Protocol::snapshotKind);
    EXPECT_EQ (refused.snapshot.tracksError, KeywiseLibraryAgent::describeSnapshotTooLarge (40));
    EXPECT_EQ (refused.snapshot.trackCount, 40);
    EXPECT_TRUE (refused.snapshot.tracks.empty());
    EXPECT_TRUE (peer.isConnected());
    // The one change is the connect itself. A dropped connection would raise the number, even if
    // the peer were connected again by now.
    EXPECT_EQ (connectionChanges.load(), 1);

    // Nothing of a refused Library can be opened.
    const auto open = peer.exchange (Protocol::encodeOpenTrack (2, "id-0"), Protocol::error);
    ASSERT_TRUE (open.has_value());
    EXPECT_EQ (open->text, KeywiseLibraryAgentConnection::trackNotAvailableText);

    // Asked again while nothing changed, the answer is the same refusal.
    const auto again = fetchSnapshot (peer, 3);
    EXPECT_EQ (again.snapshot.tracksError, refused.snapshot.tracksError);
    // Repeating a refused request is not a change, so the revision stays the same.
    EXPECT_EQ (again.snapshot.revision, refused.snapshot.revision);

    // The Library changes: a notice, and a request then hears the reason for the new count.
    storeTracks ({ makeTrack (writeFile ("t40.wav", "x").getFullPathName()) });
    ASSERT_TRUE (peer.waitForNew (0, Protocol::libraryChanged).has_value());
    const auto changed = fetchSnapshot (peer, 4);
    // The new text names 41 tracks, which shows that the size was judged again after the change
    // and the old refusal was not simply repeated.
    EXPECT_EQ (changed.snapshot.tracksError, KeywiseLibraryAgent::describeSnapshotTooLarge (41));
    EXPECT_GT (changed.snapshot.revision, refused.snapshot.revision);
    EXPECT_TRUE (peer.isConnected());
    EXPECT_EQ (connectionChanges.load(), 1);
}
