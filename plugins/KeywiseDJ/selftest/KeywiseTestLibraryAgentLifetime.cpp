// The Library agent link end to end in one process: a real agent serving a two-track fixture
// Library on a port the system chooses, and up to three plug-in clients that connect, ask for the
// window, take snapshots of their own key context, stream and stage tracks, hear Library changes,
// come and go, and (the one that stays) reconnect to a restarted agent with its context.

#include "KeywiseTest.h"

#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywisePathKeys.h"
#include "KeywiseTrackRows.h"
#include "KeywiseTrackStaging.h"
#include "PluginTests.h"

#include <cstring>
#include <functional>
#include <optional>

namespace
{
using Client = KeywiseLibraryAgentClient;
namespace Protocol = KeywiseLibraryAgentProtocol;

// Fills a database with one group, two tracks and a gem, then starts an agent on it and connects
// clients over a local port. The waiting helpers poll a client's status until a condition holds or
// the limit runs out, and the test then judges what they return. The steps build on each other:
// the port found at the first start is reused for the restart, the first client's snapshot
// supplies the track ids for streaming, and the second client lives through the others' departures
// and the agent's shutdown. Clients and agent go before the files are deleted.
constexpr uint32_t requestedKeyModel = 2;
// The gem, the snapshot requests and the final check after the restart all use this one profile.
const KeywiseKeyProfile requestedProfile { KeyContourType::ecma418, 83.0 };

// Returns the status whether or not the connection came about, so callers must test the code. They
// can also show its text when the wait has run out.
Client::Status waitForClientConnection (const Client& client)
{
    KeywiseTest::waitUntil ([&] { return client.getStatus().code == Client::connected; }, 20);
    return client.getStatus();
}

// The counter has to be read before the change is triggered. Read afterwards, it might already
// include the change, and the wait would run to its limit.
Client::Status waitForClientUpdate (const Client& client, uint64_t counter)
{
    KeywiseTest::waitUntil ([&] { return client.getStatus().changeCounter > counter; }, 20);
    return client.getStatus();
}

// Polls until the client holds a finished snapshot of at least the given revision, then takes it
// out of the client. A minimum of 0 accepts any revision; the result is empty if the limit runs
// out.
std::optional<Protocol::Snapshot> waitForClientSnapshot (Client& client, uint64_t minimumRevision)
{
    std::optional<Protocol::Snapshot> snapshot;
    const auto taken = [&] {
        const auto status = client.getStatus();

        // A snapshot can be ready while another load is still running. Waiting for loading to end
        // keeps a result that is about to be replaced from being taken.
        if (status.snapshotReady && ! status.loading && status.revision >= minimumRevision)
            snapshot = client.takeSnapshot();

        return snapshot.has_value();
    };

    // The wait's own result is not needed, because the optional already tells whether a snapshot
    // was taken.
    KeywiseTest::waitUntil (taken, 20);
    return snapshot;
}

// Plain byte search for the text's UTF-8 form, used to show that a message does not contain a
// given path.
bool blockContainsText (const juce::MemoryBlock& block, const juce::String& text)
{
    const auto size = text.getNumBytesAsUTF8();

    // Without the size test an empty text would match at once, since comparing zero bytes reports
    // equality.
    if (size == 0 || block.getSize() < size)
        return false;

    const auto* bytes = static_cast<const char*> (block.getData());

    // Adding to the index, not subtracting from the block size, keeps the unsigned arithmetic from
    // wrapping. With 5 bytes and a text of 3, the starts tried are 0, 1 and 2.
    for (size_t i = 0; i + size <= block.getSize(); ++i)
        if (std::memcmp (bytes + i, text.toRawUTF8(), size) == 0)
            return true;

    return false;
}

juce::String statusTextOf (const Client& client) { return client.getStatus().text; }

// The agent and its clients share one secret through their options, never the user's file.
struct LinkFixture
{
    juce::File database;
    KeywiseLinkSecret secret;

    // Port 0 lets the system choose, so the caller must ask the agent which port it got. The
    // secret is copied into the options here and must have been generated by then.
    std::unique_ptr<KeywiseLibraryAgent> startAgent (int port, std::function<void()> onShowLibrary) const
    {
        KeywiseLibraryAgent::Options options;
        options.queue.databaseFile = database;
        options.queue.workerCount = 1;
        options.onShowLibrary = std::move (onShowLibrary);
        options.port = port;
        options.secret = secret;
        return std::make_unique<KeywiseLibraryAgent> (std::move (options));
    }

    std::unique_ptr<Client> startClient (int port) const
    {
        Client::Options options;
        options.port = port;
        options.launchGraceMs = 5000;
        // The test starts and stops the agent itself, so the client is told not to launch one.
        options.autoLaunch = false;
        options.secret = secret;
        return std::make_unique<Client> (options);
    }
};

// Runs before the set-up, to clear what an interrupted run may have left, and again at the end.
void removeAgentFixtures (const juce::File& database, const juce::File& first, const juce::File& second)
{
    KeywiseTest::removeTestDatabase (database);
    first.deleteFile();
    second.deleteFile();
}
}

void KeywiseTest::runLibraryAgentTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-keywise-library-agent.sqlite");
    const auto firstFile = folder.getChildFile ("unit-tests-keywise-library-agent-first.wav");
    const auto secondFile = folder.getChildFile ("unit-tests-keywise-library-agent-second.wav");

    // Set-up
    removeAgentFixtures (database, firstFile, secondFile);
    // Plain text stands in for audio, because the link only has to carry bytes. Written without
    // Unicode encoding or line breaks, the first file is exactly 5 bytes long, the length the
    // stream check expects.
    expectTrue (firstFile.replaceWithText ("first", false, false, "\r\n") && secondFile.replaceWithText ("second", false, false, "\r\n"),
                "expected Library agent availability fixtures to be created");

    KeywiseLibrary::Group group;
    group.id = makeRandomIdentifier();
    group.name = "Agent Group";

    if (const auto saved = KeywiseLibrary::saveGroups (database, { group }); saved.error.isNotEmpty())
        throw std::runtime_error (("Library agent group setup failed: " + saved.error).toStdString());

    std::vector<KeywiseTrackRecord> tracks;

    for (const auto& file : { firstFile, secondFile })
    {
        // The analysis values come from the helper and not from the file, whose text could not be
        // analysed as sound.
        auto track = makeAnalyzedTestTrack (file.getFullPathName(), 128.0);
        track.groupId = group.id;
        track.sampleRate = 44100.0;
        track.durationSeconds = 300.0;
        tracks.push_back (track);
    }

    // Storing can end early in two ways, by cancellation or with an error, and either one makes
    // the rest of the test pointless.
    if (const auto stored = KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0);
        stored.cancelled || stored.error.isNotEmpty())
        throw std::runtime_error (("Library agent track setup failed: " + stored.error).toStdString());

    KeywiseLibrary::SavedGem gem;
    // The gem names its tracks by path, so it has to be built from the stored records for the
    // later comparison to match.
    gem.sourcePath = tracks[0].path;
    gem.destinationPath = tracks[1].path;
    gem.sourceFileName = tracks[0].fileName;
    gem.destinationFileName = tracks[1].fileName;
    gem.keyProfileId = requestedProfile.toId();
    gem.transitionSummary = "Agent fixture transition";
    gem.contextJson = "{}";
    gem.rank = 2;

    if (const auto saved = KeywiseLibrary::saveSavedGem (database, gem); saved.error.isNotEmpty())
        throw std::runtime_error (("Library agent gem setup failed: " + saved.error).toStdString());

    // The secret starts out blank and is generated on the next line. Agent and clients copy it
    // when they start, so none of them may be created before that.
    LinkFixture link { database, {} };
    expectTrue (KeywiseLinkSecret::generate (link.secret), "expected a Library agent test secret");

    // Declared before the agent, whose callback holds a reference to it, so it is also destroyed
    // after the agent.
    juce::WaitableEvent showLibrary;
    auto agent = link.startAgent (0, [&showLibrary] { showLibrary.signal(); });
    expectTrue (agent->getListeningPort() >= 1, "expected library agent to listen: " + agent->getStartError());
    const auto port = agent->getListeningPort();

    // Two clients
    auto client1 = link.startClient (port);
    auto client2 = link.startClient (port);
    expectTrue (waitForClientConnection (*client1).code == Client::connected, "expected first library client to connect: " + statusTextOf (*client1));
    expectTrue (waitForClientConnection (*client2).code == Client::connected, "expected second library client to connect: " + statusTextOf (*client2));

    // A true result from the client is only half of the check; the event shows that the request
    // reached the agent's callback.
    expectTrue (client1->showLibraryInApp() && showLibrary.wait (KeywiseTest::eventWaitLimitMs),
                "expected the connected plug-in client to request the existing Library application window");

    // Both requests go out before either result is awaited, so the agent has two clients to serve
    // at the same time.
    client1->requestSnapshot (requestedKeyModel, requestedProfile, false);
    client2->requestSnapshot (requestedKeyModel, requestedProfile, false);
    const auto s1 = waitForClientSnapshot (*client1, 0);
    const auto s2 = waitForClientSnapshot (*client2, 0);
    expectTrue (s1.has_value(), "expected first client to receive a Library snapshot: " + statusTextOf (*client1));
    expectTrue (s2.has_value(), "expected second client to receive a Library snapshot: " + statusTextOf (*client2));

    const auto afterTake = client1->getStatus();
    // A new load may already be running, so the check rules out only a snapshot that is ready with
    // nothing loading.
    expectTrue (! (afterTake.snapshotReady && ! afterTake.loading), "expected taking a Library snapshot to transfer ownership out of the client");

    // Proxied Library
    const auto encoded = Protocol::makeSnapshotMessage (*s1);
    expectTrue (s1->tracksError.isEmpty() && s1->trackCount == 2 && s1->tracks.size() == 2 && s1->availability.size() == 2,
                "expected the application to proxy every Library track: " + s1->tracksError);
    expectTrue (s1->groups.size() == 1 && s1->groups[0] == group, "expected the application to proxy Library groups: " + s1->groupsError);
    expectTrue (s1->gems.size() == 1 && s1->gems[0].sourcePath == tracks[0].path && s1->gems[0].destinationPath == tracks[1].path,
                "expected the application to proxy saved Gems: " + s1->gemsError);

    for (const auto code : s1->availability)
        expectTrue (code == KeywiseTrackAvailability::available, "expected file availability to be evaluated by the application");

    expectTrue (! blockContainsText (encoded, database.getFullPathName()) && ! blockContainsText (encoded, database.getFileName()),
                "expected the Library protocol not to expose the SQLite location");

    // Track streams and staging
    if (! s1->tracks.empty())
    {
        const auto& first = s1->tracks.front();
        juce::String error;
        // The stream is asked for by portable id, not by path.
        auto stream = client1->openTrackStream (first.portableId, error);
        expectTrue (stream != nullptr, "expected an available track to open through the Library agent: " + error);

        char bytes[8] {};
        expectTrue (stream->getTotalLength() == 5 && stream->read (bytes, 5) == 5 && juce::String (bytes, 5) == "first",
                    "expected the Library agent stream to read the complete track fixture");

        char part[4] {};
        // The previous read ended at the end of the file, so the position is set first. Skipping
        // one byte of "first" and reading three gives "irs".
        expectTrue (stream->setPosition (1) && stream->read (part, 3) == 3 && juce::String (part, 3) == "irs",
                    "expected the Library agent stream to support bounded random access");
        stream.reset();

        juce::StringArray staged;
        juce::String stagingError;

        {
            // Staging borrows the client through a raw pointer. The inner scope ends its life well
            // before the client is reset, and the staged copy is read while staging still exists.
            KeywiseTrackStaging staging (client1.get());
            staging.setLibraryTracks (s1->tracks);
            // The drag description is made from a path, which staging resolves through the library
            // tracks handed to it just before.
            stagingError = staging.stageDraggedTracks (staging.createDragDescription ({ first.path }), staged);
            expectTrue (stagingError.isEmpty() && staged.size() == 1 && juce::File (staged[0]).loadFileAsString() == "first",
                        "expected the Library agent stream to materialize a host-readable drag file: " + stagingError);
        }

        juce::String missingError;
        // The connection is working at this point, so the refusal must concern the id: no stream
        // comes back, and the text says why.
        const auto missing = client1->openTrackStream ("missing-track-id", missingError);
        expectTrue (missing == nullptr && missingError.contains ("not available"),
                    "expected the Library agent to reject a track outside the snapshot allowlist");
    }

    // Library changes and client lifetimes
    const auto revisionBefore = s2.has_value() ? s2->revision : 0;
    agent->broadcastLibraryChanged();
    // Requiring one more than the old revision rules out the snapshot already seen. The test sends
    // no new request, so the client has to fetch the change by itself.
    const auto refreshed = waitForClientSnapshot (*client2, revisionBefore + 1);
    expectTrue (refreshed.has_value() && refreshed->revision > revisionBefore,
                "expected connected clients to refresh after application Library changes");

    client1.reset();
    // Gives the agent a moment to notice the closed connection before the other client's status is
    // read.
    juce::Thread::sleep (50);
    expectTrue (client2->getStatus().code == Client::connected,
                "expected destroying the first client to leave the shared agent and second client running");

    // Read before the broadcast, so that the update it causes is certain to count as newer.
    const auto counter = client2->getStatus().changeCounter;
    agent->broadcastLibraryChanged();
    expectTrue (waitForClientUpdate (*client2, counter).changeCounter > counter,
                "expected the surviving client to keep receiving application library changes");

    auto client3 = link.startClient (port);
    expectTrue (waitForClientConnection (*client3).code == Client::connected, "expected a later library client to connect: " + statusTextOf (*client3));
    client3->requestSnapshot (2, requestedProfile, false);
    // Sent straight after a request for model 2, without waiting. The snapshot that is finally
    // taken must belong to model 1, the later of the two.
    client3->requestSnapshot (1, requestedProfile, false);
    const auto s3 = waitForClientSnapshot (*client3, 0);
    expectTrue (s3.has_value() && s3->keyModel == 1, "expected a later client to publish only its latest independent key context");

    client3.reset();
    // The agent goes while the second client is still connected, which is the shutdown that client
    // has to notice.
    agent.reset();

    expectTrue (waitUntil ([&] { return client2->getStatus().code != Client::connected; }, 20), "expected the surviving client to observe application shutdown");

    // Restart
    agent = link.startAgent (port, {});
    expectTrue (agent->getListeningPort() >= 1, "expected the restarted library agent to listen: " + agent->getStartError());
    expectTrue (waitForClientConnection (*client2).code == Client::connected, "expected the surviving client to reconnect: " + statusTextOf (*client2));

    // No request is made after the restart, so the key context checked here is the one the client
    // kept from its earlier request.
    const auto s4 = waitForClientSnapshot (*client2, 0);
    expectTrue (s4.has_value() && s4->matchesKeyContext (requestedKeyModel, requestedProfile),
                "expected the surviving client to restore its requested Library context after reconnecting");

    // Client and agent are destroyed first so that neither still has the database or the track
    // files open when they are deleted.
    client2.reset();
    agent.reset();
    removeAgentFixtures (database, firstFile, secondFile);
}
