// The plug-in's agent client against a stand-in agent on the real link: status and snapshots,
// reconnecting, starting the application, finding it, track streams and destruction.

#include "KeywiseLibraryAgentClient.h"
#include "KeywiseTestLibraryAgent.h"

#include "KeywiseLoopbackListener.h"
#include "KeywiseMutator.h"
#include "KeywiseScopedEnvironment.h"
#include "KeywiseTestFolder.h"
#include "PluginCommandLine.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;
using Client = KeywiseLibraryAgentClient;
using Agent = KeywiseTestLibraryAgent;

// The two profiles differ in contour type and share the number, so a test can tell from
// contourType alone which of them a request or a snapshot carries. KeyContourType::none in a
// received query marks otherProfile.
const KeywiseKeyProfile defaultProfile { KeyContourType::ecma418, 83.0 };
const KeywiseKeyProfile otherProfile { KeyContourType::none, 83.0 };

// Each call generates a new secret, so an agent and a client that are to meet must be given the
// same object; two calls make two strangers. A failure is recorded with EXPECT because ASSERT
// cannot be used in a function that returns a value.
KeywiseLinkSecret makeSecret()
{
    KeywiseLinkSecret secret;
    EXPECT_TRUE (KeywiseLinkSecret::generate (secret));
    return secret;
}

// Launching is switched off here, so a client that finds no agent reports notRunningText and
// starts nothing by itself. An empty secret is a valid argument: the client then reads the secret
// file at each attempt.
Client::Options optionsFor (int port, const KeywiseLinkSecret& secret)
{
    Client::Options options;
    options.port = port;
    options.autoLaunch = false;
    options.secret = secret;
    return options;
}

// A client that starts the program after the grace when the application does not answer.
Client::Options launchingOptionsFor (int port, const KeywiseLinkSecret& secret, int graceMs, const juce::String& applicationPath)
{
    auto options = optionsFor (port, secret);
    options.autoLaunch = true;
    // The grace decides what a lost agent leads to: 60000 ms keeps the client waiting while a test
    // restarts the agent, and 0 lets the launches begin without that wait.
    options.launchGraceMs = graceMs;
    options.applicationPath = applicationPath;
    return options;
}

// A loopback port on which nothing listens.
int findFreePort()
{
    const auto handle = ::socket (AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname then tells which it was. Closing the socket gives the port up again, so the
    // number is not reserved for the caller.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // An in-out value: getsockname reads the room available from it and writes back the size it
    // used, so it must be set before the call.
    socklen_t size = sizeof (address);
    EXPECT_EQ (::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    EXPECT_EQ (::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &size), 0);
    ::close (handle);
    return ntohs (address.sin_port);
}

// The status is fetched once per look, so that code and text come from the same moment. Two calls
// to getStatus could straddle a change and match a pair that did not exist.
bool waitForStatus (const Client& client, int code, const juce::String& text, int timeoutMs = keywiseWaitLimitMs)
{
    return Agent::waitFor ([&] { const auto s = client.getStatus(); return s.code == code && s.text == text; }, timeoutMs);
}

// The text is compared as well as the code, so a client that still shows loadingText does not
// count as connected here.
bool waitForConnection (const Client& client) { return waitForStatus (client, Client::connected, Client::connectedText); }

// Both flags are needed: a wait begun while a request is under way ends only when loading has
// stopped and a snapshot is there to be taken.
bool waitForSnapshot (const Client& client)
{
    return Agent::waitFor ([&] { const auto s = client.getStatus(); return s.snapshotReady && ! s.loading; });
}

// What the client says of a port that something holds without proving the user's secret.
juce::String portHeldText (int port)
{
    // waitForStatus compares whole texts, so this pins the full sentence and the port number in
    // it.
    return "Another program, perhaps another user's Velqo Keywise DJ, holds 127.0.0.1:" + juce::String (port)
           + "; quit it, then open Velqo Keywise DJ to connect its Library";
}

juce::String describe (const Client::Status& status)
{
    // The quotes make an empty text or a stray space visible in a failure message.
    return juce::String (status.code) + " " + status.text.quoted();
}

juce::MemoryBlock randomBytes (size_t size, unsigned seed)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Tracks made
    // with different seeds have different content, which shows when one stream receives another's
    // bytes.
    std::mt19937 generator (seed);
    juce::MemoryBlock bytes (size);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (generator() & 0xff);

    return bytes;
}

// Comparing hashes keeps a failure message to two short strings where the tracks have hundreds of
// thousands of bytes.
juce::String sha256Of (const juce::MemoryBlock& bytes) { return juce::SHA256 (bytes).toHexString(); }

// Reads the whole stream in pieces of changing size, as audio readers do.
juce::MemoryBlock readAll (juce::InputStream& stream)
{
    juce::MemoryOutputStream out;
    juce::HeapBlock<char> piece (70000);

    // The sizes run 1000, 3001, 9004, 27013, then 81039 % 69997 + 1 = 11043. The remainder is at
    // most 69996, so a size stays between 1 and 69997 and fits the 70000 bytes of the buffer.
    for (int size = 1000;; size = size * 3 % 69997 + 1)
    {
        const auto got = stream.read (piece, size);

        // A stream returns 0 at its end and also once it has failed. The loop stops on both, so
        // callers compare the result with the source to notice a stream that was cut short.
        if (got <= 0)
            break;

        out.write (piece, (size_t) got);
    }

    return out.getMemoryBlock();
}

// Catches what JUCE logs when it kills a thread that did not stop in time.
struct LogCapture : public juce::Logger
{
    // JUCE has one current logger for the whole process and keeps only a pointer to it. The
    // capture must therefore be created before the object whose messages it should catch, and
    // outlive it.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    // Clearing the pointer keeps JUCE from logging into an object that is gone.
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        // Messages may come from a thread other than the one that later asks for the text, so both
        // methods take the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    juce::String getText()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines.joinIntoString ("\n");
    }

    std::mutex mutex;
    juce::StringArray lines;
};

// A program that appends one line per start: the time in milliseconds and each argument in brackets.
juce::File writeLoggingScript (const juce::File& folder, const juce::String& name, const juce::File& log)
{
    const auto script = folder.getChildFile (name);
    // Single quotes keep the shell from splitting the log's path at a space or expanding anything
    // in it.
    const auto logPath = log.getFullPathName().quoted ('\'');
    // The line is built first and appended with one printf, so a start leaves one complete line,
    // such as the milliseconds followed by [--library-agent]. The two false flags ask for plain
    // UTF-8 without a byte order mark, which would stand before "#!" and keep the kernel from
    // recognising the script.
    EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\n"
                                         "line=\"$(date +%s%3N)\"\n"
                                         "for argument in \"$@\"; do line=\"$line [$argument]\"; done\n"
                                         "printf '%s\\n' \"$line\" >> "
                                             + logPath + "\n",
                                         false, false, "\n"));
    // A newly written text file has no execute permission, and findApplication turns down a path
    // that cannot be run.
    EXPECT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0700), 0);
    return script;
}

// A program that holds a port and does not speak the link: it answers every connection with a
// line of its own protocol and hangs up, and notes when each one came.
class NonSpeaker
{
public:
    // Members are initialised in the order they are declared, and port stands before handle: port
    // is first set to 0, and listenOnLoopback then fills it in. With the two the other way round,
    // the 0 would overwrite the number found.
    NonSpeaker() : handle (listenOnLoopback (port, 16))
    {
        EXPECT_GE (handle, 0);
        // The thread starts in the body because run() uses the mutex and the list, which are
        // declared after it. Started from the initialiser list, it could touch them before they
        // exist.
        thread = std::thread ([this] { run(); });
    }

    ~NonSpeaker()
    {
        // The order matters: the flag lets run() leave its loop within about one poll of 20 ms,
        // join waits for that, and only then is the socket closed. Closed earlier, its number
        // could be given to another file while the thread still polls it.
        stop = true;
        thread.join();
        ::close (handle);
    }

    /** The times of the connections accepted so far, in ms of the steady clock. */
    std::vector<double> getArrivals() const
    {
        // The copy is made under the lock, so a caller can index the list while the thread goes on
        // adding to it.
        const std::lock_guard<std::mutex> lock (mutex);
        return arrivals;
    }

    int port = 0;

private:
    void run()
    {
        while (! stop)
        {
            pollfd waiting { handle, POLLIN, 0 };

            // The timeout brings the loop back to the stop flag when no one connects. An error is
            // treated like a timeout and tried again.
            if (::poll (&waiting, 1, 20) <= 0)
                continue;

            // Close-on-exec keeps programs that the tests start from inheriting the connection,
            // which would hold it open after the close below.
            const auto accepted = ::accept4 (handle, nullptr, nullptr, SOCK_CLOEXEC);

            if (accepted < 0)
                continue;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                // The arrival is noted before the reply goes out, so a client that has already
                // reacted to the reply is in the list. The clock is the one the tests read for
                // their own times, which makes the two comparable.
                arrivals.push_back (juce::Time::getMillisecondCounterHiRes());
            }

            const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
            // The client may have hung up already. MSG_NOSIGNAL turns that into an error return,
            // where a SIGPIPE would end the whole test process; the result does not matter. The
            // size leaves out the string's terminating zero.
            [[maybe_unused]] const auto sent = ::send (accepted, reply, sizeof (reply) - 1, MSG_NOSIGNAL);
            ::close (accepted);
        }
    }

    const int handle;
    std::atomic<bool> stop { false };
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<double> arrivals;
};

// A log that does not exist yet reads as empty text and gives an empty list, so a test can poll
// the number of starts before the first one.
juce::StringArray readLines (const juce::File& log)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
}

//==============================================================================
TEST (Connection, ReportsEachStageAndResendsItsRequestAfterTheAgentReturns)
{
    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());

    // As in a host: the client waits for the application to come back within the grace.
    Client client (launchingOptionsFor (agent.getPort(), secret, 60000, "/nonexistent/Velqo Keywise DJ"));

    // The client connects before it has been asked for anything; a request is not needed to bring
    // the link up.
    ASSERT_TRUE (waitForConnection (client)) << describe (client.getStatus());
    ASSERT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false));
    // The stand-in agent may answer before the status is read: then the snapshot is already in.
    const auto requested = client.getStatus();
    EXPECT_TRUE (requested.text == Client::loadingText || requested.snapshotReady) << describe (requested);
    ASSERT_TRUE (waitForSnapshot (client));

    const auto ready = client.getStatus();
    EXPECT_EQ (ready.text, Client::connectedText);
    EXPECT_EQ (ready.snapshotKeyProfile.contourType, (int) KeyContourType::none);

    // The status was copied before this call because taking the snapshot clears snapshotReady, as
    // the checks below show.
    auto snapshot = client.takeSnapshot();
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->requestId, ready.snapshotRequestId);
    EXPECT_FALSE (client.takeSnapshot().has_value()) << "a snapshot is handed out once";
    EXPECT_FALSE (client.getStatus().snapshotReady);

    // The path given to the client does not exist and the grace is 60 s, so the client can only
    // wait. The state to reach is waiting, not unavailable.
    agent.stop();
    ASSERT_TRUE (waitForStatus (client, Client::waiting, Client::reconnectWaitText)) << describe (client.getStatus());
    EXPECT_FALSE (client.getStatus().loading);
    // False means that nothing new was asked for. The client keeps the request made before the
    // stop and sends it itself when the agent is back, which the checks below follow up.
    EXPECT_FALSE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false)) << "the same context is still wanted";

    ASSERT_TRUE (agent.start());
    ASSERT_TRUE (waitForConnection (client)) << describe (client.getStatus());
    // The agent's record of messages spans its restart: one request came before the stop and the
    // second after the return.
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) == 2; }));

    const auto requests = agent.getReceived (Protocol::snapshotRequest);
    // An equal id shows that the old request was sent again. A refresh after a Library change is
    // different and gets a higher id.
    EXPECT_EQ (requests[1].query.requestId, requests[0].query.requestId);
    EXPECT_EQ (requests[1].query.keyModel, requests[0].query.keyModel);
    EXPECT_EQ (requests[1].query.keyProfile.contourType, (int) KeyContourType::none);
    EXPECT_EQ (agent.countReceived (Protocol::hello), 2u);
}

TEST (Connection, WithoutAutomaticLaunchReportsThatTheApplicationIsNotRunning)
{
    Client client (optionsFor (findFreePort(), makeSecret()));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
    EXPECT_TRUE (waitForStatus (client, Client::unavailable, Client::notRunningText)) << describe (client.getStatus());
    // With nothing to launch, loading is false again although the request was not answered, so the
    // client does not claim to be working on it.
    EXPECT_FALSE (client.getStatus().loading);
}

TEST (Connection, TakesNothingFromAPeerThatDoesNotProveTheSecret)
{
    // Another user's copy of the application: it speaks the link, with a key of its own.
    Agent impostor (makeSecret());
    ASSERT_TRUE (impostor.start());
    Client client (optionsFor (impostor.getPort(), makeSecret()));

    EXPECT_TRUE (waitForStatus (client, Client::unavailable, portHeldText (impostor.getPort()))) << describe (client.getStatus());
    // Called without a kind, getReceived is not limited to one sort of message, so an empty list
    // also rules out a snapshot request.
    EXPECT_TRUE (impostor.getReceived().empty()) << "no hello goes to an unproven peer";
}

TEST (Connection, APortHeldByAnotherProgramIsNamedAndTriedEverLessOften)
{
    // A data folder of its own: an application that another test starts meanwhile writes its path
    // file, and that sign of the application coming up rightly ends a pause.
    KeywiseTestFolder folder ("agent-client-port-held");
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8());
    NonSpeaker holder;
    Client client (optionsFor (holder.port, makeSecret()));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);

    ASSERT_TRUE (waitForStatus (client, Client::unavailable, portHeldText (holder.port))) << describe (client.getStatus());

    // Requests that come meanwhile do not bring a try forward.
    for (int i = 0; i < 5; ++i)
    {
        // The profile alternates, so each call differs from the one before and is a new context. A
        // repeated context would be turned down and would not test whether a request shortens the
        // pause.
        client.requestSnapshot (KeywiseKeyModel::velqoModal, i % 2 == 0 ? otherProfile : defaultProfile, false);
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    // Tries at 0, 2, 4 and 8 s, then 16 s: four within 13 s, where a try a second made thirteen.
    std::this_thread::sleep_for (std::chrono::milliseconds (13000 - 1000));
    // The wait starts when the first refusal is seen, a little after the first try, so the count
    // may be off by one from the four expected. Three are required because the gaps between them
    // are read next.
    const auto arrivals = holder.getArrivals();
    ASSERT_GE (arrivals.size(), 3u);
    EXPECT_LE (arrivals.size(), 5u);
    // Gives the gap between try i - 1 and try i, so i starts at 1 and must be below the number of
    // arrivals.
    const auto pauseMs = [&] (size_t i) { return arrivals[i] - arrivals[i - 1]; };
    // The pauses are 2, 2 and 4 s; each bound leaves 100 ms for the difference between the
    // client's clock and the moment the connection is accepted.
    EXPECT_GE (pauseMs (1), 1900.0);
    EXPECT_GE (pauseMs (2), 1900.0);

    if (arrivals.size() > 3)
        EXPECT_GE (pauseMs (3), 3900.0) << "the pause grows after the first two";
}

TEST (Connection, ReadsTheSecretFileAtEachAttempt)
{
    KeywiseTestFolder folder ("agent-client-secret");
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8());
    // The default file lies under the data folder that the variable names, so it must be asked for
    // after the variable is set. Otherwise the test would write to the real user's secret.
    const auto file = KeywiseLinkSecret::getDefaultFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const auto secret = makeSecret();
    Agent agent (secret);
    // Starting and stopping once settles a port number for the client. The later start() comes
    // back on that same port, where the client has been trying.
    ASSERT_TRUE (agent.start());
    agent.stop();

    // No secret in the options: the client reads the file.
    Client client (optionsFor (agent.getPort(), {}));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);

    // Without the file nothing can answer: the application has not run yet.
    ASSERT_TRUE (waitForStatus (client, Client::unavailable, Client::notRunningText)) << describe (client.getStatus());

    // A file others may read is refused, and the client says so.
    ASSERT_TRUE (file.replaceWithText (secret.toHexText()));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
    // Only the end of the sentence is compared; what stands before it is left open.
    ASSERT_TRUE (Agent::waitFor ([&] { return client.getStatus().text.endsWith ("can be read or changed by other users, so it was not used"); }))
        << describe (client.getStatus());
    EXPECT_EQ (client.getStatus().code, (int) Client::unavailable);

    // The application has made the file its own and starts listening: the same client connects.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    // The client object is the same from the missing file through the refused one to the accepted
    // one. It recovers because it reads the file anew at each attempt and keeps no earlier
    // verdict.
    ASSERT_TRUE (agent.start());
    EXPECT_TRUE (waitForConnection (client)) << describe (client.getStatus());
}

//==============================================================================
TEST (Snapshots, OnlyANewOrForcedContextIsRequested)
{
    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    // The agent is started only to obtain its port and is stopped before the client exists, so
    // both requests below are made while nothing can take them.
    const auto port = agent.getPort();
    agent.stop();

    // Two contexts asked for before the agent is there: only the second goes out.
    Client client (optionsFor (port, secret));
    // Both calls return true, since each asks for a context other than the one wanted before. The
    // client keeps one wanted context, and the second replaces the first.
    ASSERT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false));
    ASSERT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false));
    ASSERT_TRUE (agent.start());
    ASSERT_TRUE (waitForSnapshot (client)) << describe (client.getStatus());

    auto requests = agent.getReceived (Protocol::snapshotRequest);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].query.keyProfile.contourType, (int) KeyContourType::none);

    // The same context, also one that normalises to it, asks nothing; a forced one always asks.
    const auto counterBefore = client.getStatus().changeCounter;
    // otherProfile is { none, 83.0 } and the next line asks for { none, 60.0 }: without a contour
    // the number makes no difference, so the two are the same context.
    EXPECT_FALSE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false));
    EXPECT_FALSE (client.requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::none, 60.0 }, false));
    // A request that is turned down leaves the counter alone, so a reader of the status sees no
    // change where there was none.
    EXPECT_EQ (client.getStatus().changeCounter, counterBefore);

    // A forced request supersedes the one in flight, whose snapshot is dropped when it comes.
    agent.holdSnapshots (true);
    ASSERT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, true));
    // The first forced request must have reached the agent before the second is made. Otherwise
    // the second could replace it unsent, as happened with the two contexts above, and no answer
    // would be left over to drop.
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) == 2; }));
    ASSERT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, true));
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) == 3; }));
    agent.holdSnapshots (false);
    ASSERT_TRUE (waitForSnapshot (client));

    requests = agent.getReceived (Protocol::snapshotRequest);
    EXPECT_NE (requests[1].query.requestId, requests[2].query.requestId);
    // The snapshot on offer belongs to the last request. Had the answer to the request before it
    // been accepted, its id would stand here.
    EXPECT_EQ (client.getStatus().snapshotRequestId, requests[2].query.requestId);
    const auto taken = client.takeSnapshot();
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (taken->requestId, requests[2].query.requestId);
}

TEST (Snapshots, ALibraryChangeAsksAgainAndTheRevisionOnlyRises)
{
    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    Client client (optionsFor (agent.getPort(), secret));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false);
    ASSERT_TRUE (waitForSnapshot (client)) << describe (client.getStatus());
    EXPECT_EQ (client.getStatus().revision, 1u);

    // The agent's revision is raised before the notice goes out, because the notice makes the
    // client ask at once and the answer has to carry the new number.
    agent.setRevision (5);
    agent.sendToAll (Protocol::encodeLibraryChanged (5));
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) == 2; }));
    ASSERT_TRUE (Agent::waitFor ([&] { return client.getStatus().revision == 5 && client.getStatus().snapshotReady; }));

    // Held answers keep the client in its refreshing state, long enough to look at it.
    agent.holdSnapshots (true);
    // The notice names revision 3 while the client has 5. It still leads to a new request, but the
    // revision shown is not lowered.
    agent.sendToAll (Protocol::encodeLibraryChanged (3));
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) == 3; }));

    const auto refreshing = client.getStatus();
    EXPECT_EQ (refreshing.text, Client::refreshingText);
    EXPECT_TRUE (refreshing.loading);
    EXPECT_EQ (refreshing.revision, 5u) << "an older notice leaves the revision";
    // The snapshot of revision 5 was ready and had not been taken. A refresh withdraws it, so a
    // caller cannot pick up content that is known to be outdated.
    EXPECT_FALSE (client.takeSnapshot().has_value());

    const auto requests = agent.getReceived (Protocol::snapshotRequest);
    // Each refresh gets a higher id, which lets the client tell a late answer from the one it
    // waits for.
    EXPECT_GT (requests[2].query.requestId, requests[1].query.requestId);
    EXPECT_GT (requests[1].query.requestId, requests[0].query.requestId);
    EXPECT_EQ (requests[2].query.keyProfile.contourType, (int) KeyContourType::none);
    agent.holdSnapshots (false);
    EXPECT_TRUE (waitForSnapshot (client));
}

TEST (Snapshots, AProtocolErrorDropsTheSnapshotAndShowsItsSentence)
{
    // The message is well formed except for its first byte. Changing that alone is enough for the
    // client to read it as another protocol.
    juce::MemoryBlock otherVersion = Protocol::encodeHeaderOnly (Protocol::helloReply);
    otherVersion[0] = 3;

    struct Case
    {
        const char* name;
        juce::MemoryBlock payload;
        juce::String text;
    };
    // The short payload is given with its size because it contains a zero byte, at which a plain C
    // string would end. The error in the third case has request id 0: it answers no request, and
    // so it concerns the whole link.
    const Case cases[] = {
        { "a message of another protocol", otherVersion, Protocol::differentVersionsText },
        { "a payload too short for a header", juce::MemoryBlock ("\x02\x00", 2), Protocol::invalidDataText },
        { "an error without a request", Protocol::encodeError (0, "The Keywise DJ Library could not be read"), "The Keywise DJ Library could not be read" },
        { "a message only a plug-in sends", Protocol::encodeHeaderOnly (Protocol::showApplication), Client::unexpectedMessageText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto secret = makeSecret();
        Agent agent (secret);
        ASSERT_TRUE (agent.start());
        Client client (optionsFor (agent.getPort(), secret));
        client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
        // The snapshot is left untaken on purpose, so that the checks after the error can show
        // that it was dropped.
        ASSERT_TRUE (waitForSnapshot (client));

        agent.sendToAll (c.payload);
        ASSERT_TRUE (waitForStatus (client, Client::protocolError, c.text)) << describe (client.getStatus());
        EXPECT_FALSE (client.takeSnapshot().has_value());
        EXPECT_FALSE (client.getStatus().snapshotReady);

        // Requests stop until a new connection greets again.
        EXPECT_TRUE (client.requestSnapshot (KeywiseKeyModel::velqoModal, otherProfile, false));
        // The new context was accepted but must not be sent while the client is in its error
        // state. The 300 ms are well below the 2 s pause before the link is made anew, so the
        // count is still that of the first request.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_EQ (agent.countReceived (Protocol::snapshotRequest), 1u);
    }
}

//==============================================================================
TEST (Launch, StartsTheApplicationTwiceAfterTheGraceAndThenAsksToOpenIt)
{
    KeywiseTestFolder folder ("agent-client-launch");
    const auto log = folder.folder.getChildFile ("launches.log");
    const auto script = writeLoggingScript (folder.folder, "application", log);

    // The options are not built with optionsFor: autoLaunch and launchGraceMs keep their defaults,
    // and the bounds on the first launch below hold only for those defaults.
    Client::Options options;
    options.port = findFreePort();
    options.secret = makeSecret();
    options.applicationPath = script.getFullPathName();

    const auto start = juce::Time::currentTimeMillis();
    Client client (options);
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);

    bool sawStarting = false;
    juce::int64 gaveUpAt = 0;
    // The condition also collects what happens on the way. The starting state is short, so having
    // seen it once is remembered; gaveUpAt is renewed at each look and ends as the time of the
    // look that succeeded.
    const bool gaveUp = Agent::waitFor ([&] {
        const auto status = client.getStatus();
        sawStarting = sawStarting || (status.code == Client::starting && status.text == Client::startingText);
        gaveUpAt = juce::Time::currentTimeMillis();
        // Launches that start something say "Starting": only the last words are this sentence.
        return status.code == Client::unavailable && status.text == Client::openToConnectText;
    },
                                        keywiseWaitLimitMs);

    ASSERT_TRUE (gaveUp) << describe (client.getStatus());
    EXPECT_TRUE (sawStarting);

    // Time for a third launch, which must not come.
    std::this_thread::sleep_for (std::chrono::milliseconds (2500));
    const auto lines = readLines (log);
    // Fewer than two lines must end the test here, because both are indexed below.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");

    // A line is the time, a space and the arguments in brackets, so the part before the first
    // space is the number and the rest shows the arguments exactly.
    const auto first = lines[0].upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    const auto second = lines[1].upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    EXPECT_EQ (lines[0].fromFirstOccurrenceOf (" ", false, false), "[--library-agent]");
    EXPECT_EQ (lines[1].fromFirstOccurrenceOf (" ", false, false), "[--library-agent]");
    // The script stamps its line a little after it was started; the attempts come a second
    // apart, so a launch one attempt early would miss these bounds by about 1000 ms.
    const juce::int64 scriptStartMs = 200;
    EXPECT_GE (first - start, 5000);
    EXPECT_LT (first - start, 7500) << "the first failed attempt after the grace launches";
    EXPECT_GE (second - first, 2000 - scriptStartMs);
    EXPECT_LT (second - first, 4500);
    EXPECT_GE (gaveUpAt - second, 2000 - scriptStartMs);
    // It never reached a Library, so it has none to reconnect.
    EXPECT_EQ (client.getStatus().text, Client::openToConnectText);

    // Both launches have ended and were reaped: this process has no child left, not even a zombie.
    errno = 0;
    // With WNOHANG, waitpid returns 0 for a child that still runs and a process id for one that
    // ended without being collected. Only -1 with ECHILD means that there is no child, and errno
    // is cleared first so that an old value cannot pass for it.
    EXPECT_EQ (::waitpid (-1, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
}

TEST (Launch, AfterTheApplicationWentTheLastWordsAskToReconnectItsLibrary)
{
    KeywiseTestFolder folder ("agent-client-relaunch");
    const auto log = folder.folder.getChildFile ("launches.log");
    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());

    const auto application = writeLoggingScript (folder.folder, "application", log);
    // With a grace of 0 the launches follow the loss of the agent without a wait. The agent is up
    // at first, so no launch is needed for the first snapshot.
    Client client (launchingOptionsFor (agent.getPort(), secret, 0, application.getFullPathName()));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
    ASSERT_TRUE (waitForSnapshot (client)) << describe (client.getStatus());

    // The launched script serves nothing: both launches go by and the plug-in gives up.
    agent.stop();
    // The sentence differs from the one in the launch test above because this client has had a
    // Library before the application went.
    ASSERT_TRUE (waitForStatus (client, Client::unavailable, Client::openToReconnectText)) << describe (client.getStatus());
    EXPECT_EQ (readLines (log).size(), 2);
}

TEST (Launch, ShowingTheLibrarySendsWhenConnectedAndStartsTheApplicationOtherwise)
{
    KeywiseTestFolder folder ("agent-client-show");
    const auto log = folder.folder.getChildFile ("launches.log");

    // A shell would run the name's command substitution and split it at ";".
    const auto script = writeLoggingScript (folder.folder, "Keywise; $(touch x) app", log);
    // A program started from here would normally inherit this working folder, so a shell that ran
    // the substitution would leave its file here. The file must be absent beforehand, or a
    // leftover would look like such a run.
    const auto touched = juce::File::getCurrentWorkingDirectory().getChildFile ("x");
    ASSERT_FALSE (touched.exists());

    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    // autoLaunch stays off. Showing the Library is an explicit act and starts the application all
    // the same, while no launch of the client's own can add a line to the log.
    auto options = optionsFor (agent.getPort(), secret);
    options.applicationPath = script.getFullPathName();

    {
        // This client ends with the block, before the agent stops, so the log below holds only
        // what the second client started.
        Client client (options);
        ASSERT_TRUE (waitForConnection (client));
        EXPECT_TRUE (client.showLibraryInApp());
        EXPECT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::showApplication) == 1; }));
    }

    agent.stop();
    Client client (options);
    EXPECT_TRUE (client.showLibraryInApp());
    ASSERT_TRUE (Agent::waitFor ([&] { return readLines (log).size() == 1; }));
    // Leaves time for a second start, which would show as another line in the log.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto lines = readLines (log);
    ASSERT_EQ (lines.size(), 1);
    // The whole argument list is compared: an explicit request passes --show-library, where the
    // automatic launch passes --library-agent.
    EXPECT_EQ (lines[0].fromFirstOccurrenceOf (" ", false, false), "[--show-library]");
    EXPECT_FALSE (touched.exists());
    EXPECT_FALSE (folder.folder.getChildFile ("x").exists());
    // Should a run have created the file, it is removed, so that the next run does not stop at the
    // check that it is absent.
    touched.deleteFile();

    auto missing = options;
    missing.applicationPath = folder.folder.getChildFile ("not-there").getFullPathName();
    // Here there is neither a connection to send on nor a program to start, and false tells the
    // caller that nothing was done.
    EXPECT_FALSE (Client (missing).showLibraryInApp());
}

TEST (Launch, FindsTheApplicationInOrder)
{
    KeywiseTestFolder folder ("agent-client-find");
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8());
    // The variable is unset for the whole test, so a path that a developer has set cannot answer
    // in place of the cases.
    const ScopedEnvironment variable ("VELQO_KEYWISE_DJ_APP_PATH", nullptr);

    const auto appData = folder.folder.getChildFile ("Velqo Keywise DJ");
    ASSERT_TRUE (appData.createDirectory());
    const auto executable = writeLoggingScript (folder.folder, "from options", folder.folder.getChildFile ("log"));
    const auto fromVariable = writeLoggingScript (folder.folder, "from variable", folder.folder.getChildFile ("log"));
    const auto fromFile = writeLoggingScript (folder.folder, "from file", folder.folder.getChildFile ("log"));
    // Written without a chmod, so it exists and looks like a script but cannot be run.
    const auto notExecutable = folder.folder.getChildFile ("not executable");
    ASSERT_TRUE (notExecutable.replaceWithText ("#!/bin/sh\n"));
    const auto pathFile = appData.getChildFile ("app-path");

    struct Case
    {
        const char* name;
        juce::String configured;
        std::optional<juce::String> variable; // none: unset
        juce::String fileText;                // empty: no file
        int fileMode;
        juce::File expected;
    };

    // The sources are asked in order: options, variable, file. A path in the options settles the
    // search even when it is unusable: the relative one and the one that cannot run give nothing
    // although the file names a good program. A variable of spaces, by contrast, counts as not set
    // and lets the file answer.
    const Case cases[] = {
        { "the options' path first", executable.getFullPathName(), fromVariable.getFullPathName(), fromFile.getFullPathName(), 0600, executable },
        { "a relative options path is none", "from options", {}, fromFile.getFullPathName(), 0600, {} },
        { "an options path that cannot run is none", notExecutable.getFullPathName(), {}, fromFile.getFullPathName(), 0600, {} },
        { "a folder is none", folder.folder.getFullPathName(), {}, {}, 0600, {} },
        { "then the variable, trimmed", {}, "  " + fromVariable.getFullPathName() + "\t", fromFile.getFullPathName(), 0600, fromVariable },
        { "a variable of spaces counts as empty", {}, juce::String ("   "), fromFile.getFullPathName(), 0600, fromFile },
        { "then the file, trimmed", {}, {}, "  " + fromFile.getFullPathName() + "\n", 0600, fromFile },
        { "a file others may change is ignored", {}, {}, fromFile.getFullPathName(), 0622, {} },
        { "a relative path in the file is none", {}, {}, "from file", 0600, {} },
        { "nothing found", {}, {}, {}, 0600, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedEnvironment setting ("VELQO_KEYWISE_DJ_APP_PATH", c.variable.has_value() ? c.variable->toRawUTF8() : nullptr);
        // The file of the case before is removed, so that a case without text runs with no file at
        // all.
        pathFile.deleteFile();

        if (c.fileText.isNotEmpty())
        {
            ASSERT_TRUE (pathFile.replaceWithText (c.fileText));
            // The mode is set explicitly because that of a new file depends on the process's
            // umask. 0622 lets the group and others write, which is the case that has to be
            // ignored.
            ASSERT_EQ (::chmod (pathFile.getFullPathName().toRawUTF8(), (mode_t) c.fileMode), 0);
        }

        // A default File has an empty path, so a case that expects nothing compares with an empty
        // string.
        EXPECT_EQ (Client::findApplication (c.configured).getFullPathName(), c.expected.getFullPathName());
    }
}

TEST (Launch, AnAppPathThatIsAPipeOrInAFolderOthersMayChangeIsIgnoredAtOnce)
{
    KeywiseTestFolder folder ("agent-client-find-special");
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8());
    const ScopedEnvironment variable ("VELQO_KEYWISE_DJ_APP_PATH", nullptr);
    const auto appData = folder.folder.getChildFile ("Velqo Keywise DJ");
    ASSERT_TRUE (appData.createDirectory());
    const auto pathFile = appData.getChildFile ("app-path");

    // A pipe: the read must not wait for a writer. One still waiting after the limit is released.
    ASSERT_EQ (::mkfifo (pathFile.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone opens it for writing. The search
    // runs on a thread of its own so that the test can notice such a wait and go on.
    auto finding = std::async (std::launch::async, [] { return Client::findApplication ({}); });
    const bool blocked = finding.wait_for (std::chrono::seconds (30)) != std::future_status::ready;

    // Opening the pipe for writing without blocking succeeds only while a reader has it open, and
    // it releases that reader. Without this, both get() below and the future's destructor would
    // wait for ever.
    if (blocked)
        if (const auto writer = ::open (pathFile.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
            ::close (writer);

    EXPECT_FALSE (blocked) << "the read waited for a writer on the pipe";
    EXPECT_EQ (finding.get(), juce::File());

    // A file of ours naming a program, but in a folder where another user could have put it.
    ASSERT_TRUE (pathFile.deleteFile());
    const auto program = writeLoggingScript (folder.folder, "planted", folder.folder.getChildFile ("log"));
    ASSERT_TRUE (pathFile.replaceWithText (program.getFullPathName()));
    ASSERT_EQ (::chmod (pathFile.getFullPathName().toRawUTF8(), 0600), 0);
    // This is the control for the next check: path, content and file mode are accepted here, so
    // only the folder's mode can make the second search find nothing.
    EXPECT_EQ (Client::findApplication ({}), program) << "the file itself is acceptable";
    ASSERT_EQ (::chmod (appData.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (Client::findApplication ({}), juce::File());
    ASSERT_EQ (::chmod (appData.getFullPathName().toRawUTF8(), 0700), 0);
}

//==============================================================================
namespace
{
// An agent with tracks and a client connected to it.
struct TrackFixture
{
    // The client is created in the body because its port is known only once the agent has started.
    // The constructor uses EXPECT, since ASSERT returns from the function it stands in and cannot
    // be used in a constructor.
    TrackFixture() : agent (secret)
    {
        EXPECT_TRUE (agent.start());
        client = std::make_unique<Client> (optionsFor (agent.getPort(), secret));
        EXPECT_TRUE (waitForConnection (*client)) << describe (client->getStatus());
    }

    // The order of the members counts: the secret must exist before the agent is built from it,
    // and the client, declared last, is destroyed first, while the agent is still there.
    KeywiseLinkSecret secret = makeSecret();
    Agent agent;
    std::unique_ptr<Client> client;
};
}

TEST (TrackStream, ReadsAFileByteExactlyInBoundedChunks)
{
    TrackFixture fixture;
    const auto bytes = randomBytes (600000, 1);
    fixture.agent.addTrack ("track-a", bytes);

    juce::String error;
    auto stream = fixture.client->openTrackStream ("track-a", error);
    ASSERT_NE (stream, nullptr) << error;
    EXPECT_EQ (stream->getTotalLength(), 600000);

    EXPECT_EQ (sha256Of (readAll (*stream)), sha256Of (bytes));
    char byte = 0;
    EXPECT_EQ (stream->read (&byte, 1), 0);
    EXPECT_TRUE (stream->isExhausted());

    const auto reads = fixture.agent.getReceived (Protocol::readTrack);
    // The pieces asked for are at most 69997 bytes, so 600000 bytes take at least nine calls to
    // read, yet the agent gets three messages. The stream fetches larger chunks and serves the
    // small reads from them.
    EXPECT_EQ (reads.size(), 3u);

    for (const auto& read : reads)
        EXPECT_LE (read.size, Protocol::maximumTrackChunkSize);

    // Random access: seeking back reads the same bytes again.
    ASSERT_TRUE (stream->setPosition (123457));
    char again[5000];
    ASSERT_EQ (stream->read (again, sizeof (again)), (int) sizeof (again));
    // The position lies in the middle of the data and matches no round boundary, so a stream that
    // kept its old place or served a wrong part of a chunk would return other bytes.
    EXPECT_EQ (0, std::memcmp (again, static_cast<const char*> (bytes.getData()) + 123457, sizeof (again)));
}

TEST (TrackStream, PositionsStopAtTheLength)
{
    TrackFixture fixture;
    const auto bytes = randomBytes (1000, 2);
    fixture.agent.addTrack ("track-a", bytes);

    // The track is opened by hand rather than with openTrackStream, so that the stream can be
    // built here from the session id and the length in the reply.
    Protocol::Message opened;
    juce::String error;
    ASSERT_TRUE (fixture.client->requestTrackOpen ("track-a", opened, error)) << error;
    Client::TrackInputStream stream (*fixture.client, opened.sessionId, (int64_t) opened.length);

    // The length itself is a valid position, from which nothing is left to read. One byte further,
    // or a negative position, is turned down and leaves the stream where it was, at 1000.
    EXPECT_TRUE (stream.setPosition (1000));
    EXPECT_TRUE (stream.isExhausted());
    char byte = 0;
    EXPECT_EQ (stream.read (&byte, 1), 0);
    EXPECT_FALSE (stream.setPosition (1001));
    EXPECT_FALSE (stream.setPosition (-1));
    EXPECT_EQ (stream.getPosition(), 1000);

    ASSERT_TRUE (stream.setPosition (990));
    char tail[20] {};
    // Twenty bytes are asked for at position 990 of 1000, so the read returns the ten that remain
    // and reports no error.
    EXPECT_EQ (stream.read (tail, 20), 10);
    EXPECT_EQ (0, std::memcmp (tail, static_cast<const char*> (bytes.getData()) + 990, 10));
    EXPECT_TRUE (stream.isExhausted());
}

TEST (TrackStream, RefusalsAndBadAnswersEndTheRequest)
{
    struct Case
    {
        const char* name;
        Agent::TrackAnswers answers;
        const char* trackId;
        juce::String error; // empty: the open succeeds and the first read must fail
    };

    const Case cases[] = {
        { "a track the agent does not allow", Agent::TrackAnswers::normal, "unknown", "The requested Keywise DJ track is not available" },
        { "track data in answer to an open", Agent::TrackAnswers::wrongKind, "track-a", Client::unexpectedTrackResponseText },
        { "a session opened for another request", Agent::TrackAnswers::orphanThenError, "track-a", "The requested Keywise DJ track is not available" },
        { "data for another position", Agent::TrackAnswers::wrongPosition, "track-a", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackFixture fixture;
        // The track exists in each case, so the failure comes from the id asked for or from the
        // kind of answer, not from an empty agent.
        fixture.agent.addTrack ("track-a", randomBytes (5000, 3));
        fixture.agent.setTrackAnswers (c.answers);

        juce::String error;
        auto stream = fixture.client->openTrackStream (c.trackId, error);

        if (c.error.isNotEmpty())
        {
            EXPECT_EQ (stream, nullptr);
            EXPECT_EQ (error, c.error);
        }
        else
        {
            ASSERT_NE (stream, nullptr) << error;
            char buffer[100];
            EXPECT_EQ (stream->read (buffer, sizeof (buffer)), 0);
            EXPECT_TRUE (stream->isExhausted());
            // Seeking to the start does not revive the stream. That the agent has received one
            // read in all shows that the second was refused without asking it.
            stream->setPosition (0);
            EXPECT_EQ (stream->read (buffer, sizeof (buffer)), 0) << "a failed stream stays failed";
            EXPECT_EQ (fixture.agent.countReceived (Protocol::readTrack), 1u);
        }

        // A session that nobody waits for any more is closed at once.
        if (c.answers == Agent::TrackAnswers::orphanThenError)
            EXPECT_TRUE (Agent::waitFor ([&] { return fixture.agent.countReceived (Protocol::closeTrack) == 1; }));
    }
}

TEST (TrackStream, OpeningWhileNotConnectedSendsNothing)
{
    TrackFixture fixture;
    fixture.agent.addTrack ("track-a", randomBytes (100, 4));
    // A hello goes from the client to the agent, so receiving one puts the client into its error
    // state. That is a client which was connected and no longer counts as such, without the agent
    // having gone.
    fixture.agent.sendToAll (Protocol::encodeHeaderOnly (Protocol::hello));
    ASSERT_TRUE (Agent::waitFor ([&] { return fixture.client->getStatus().code == Client::protocolError; }));

    juce::String error;
    EXPECT_EQ (fixture.client->openTrackStream ("track-a", error), nullptr);
    EXPECT_EQ (error, Client::notConnectedText);
    // The open failed inside the client: the agent saw no request, and so the caller did not have
    // to wait for a reply to time out.
    EXPECT_EQ (fixture.agent.countReceived (Protocol::openTrack), 0u);
}

TEST (TrackStream, AnAgentThatStopsAnsweringEndsTheStreamAfterFiveSeconds)
{
    TrackFixture fixture;
    fixture.agent.addTrack ("track-a", randomBytes (1000, 5));

    juce::String error;
    auto stream = fixture.client->openTrackStream ("track-a", error);
    ASSERT_NE (stream, nullptr) << error;
    // The agent falls silent only after the open, so it is the read that goes unanswered.
    fixture.agent.setTrackAnswers (Agent::TrackAnswers::silent);

    const auto start = std::chrono::steady_clock::now();
    char buffer[100];
    EXPECT_EQ (stream->read (buffer, sizeof (buffer)), 0);
    // The stream must wait out the whole reply timeout before it gives up, so an agent that is
    // merely slow is not cut off early.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (Client::trackReplyTimeoutMs));
    EXPECT_TRUE (stream->isExhausted());

    // The agent would answer again, but the stream has failed for good. The count of one shows
    // that the second read was not even sent.
    fixture.agent.setTrackAnswers (Agent::TrackAnswers::normal);
    stream->setPosition (0);
    EXPECT_EQ (stream->read (buffer, sizeof (buffer)), 0);
    EXPECT_TRUE (stream->isExhausted());
    EXPECT_EQ (fixture.agent.countReceived (Protocol::readTrack), 1u);
}

TEST (TrackStream, AnOpenWithoutAnswerTimesOutWithItsSentence)
{
    TrackFixture fixture;
    fixture.agent.setTrackAnswers (Agent::TrackAnswers::silent);

    Protocol::Message reply;
    juce::String error;
    // The call is made directly on the client because its return value and the sentence are what
    // is tested; no stream is needed for that.
    EXPECT_FALSE (fixture.client->requestTrackOpen ("track-a", reply, error));
    EXPECT_EQ (error, Client::trackTimeoutText);
}

TEST (TrackStream, TwoStreamsOnTwoThreadsGetTheirOwnBytes)
{
    TrackFixture fixture;
    // The two tracks differ in seed and in length, so a reply handed to the wrong thread changes a
    // hash. Both readers share one client and one link.
    const auto first = randomBytes (700000, 6);
    const auto second = randomBytes (650000, 7);
    fixture.agent.addTrack ("first", first);
    fixture.agent.addTrack ("second", second);

    juce::MemoryBlock readFirst, readSecond;
    auto reader = [&fixture] (const char* trackId, juce::MemoryBlock& destination) {
        juce::String error;
        // An open that fails leaves the block empty, and the comparison of the hashes reports it
        // on the main thread.
        if (auto stream = fixture.client->openTrackStream (trackId, error))
            destination = readAll (*stream);
    };

    // std::thread copies its arguments; std::ref is what lets each reader fill the block declared
    // here. The blocks are read only after both joins, so they need no lock.
    std::thread a (reader, "first", std::ref (readFirst));
    std::thread b (reader, "second", std::ref (readSecond));
    a.join();
    b.join();

    EXPECT_EQ (sha256Of (readFirst), sha256Of (first));
    EXPECT_EQ (sha256Of (readSecond), sha256Of (second));
}

TEST (TrackStream, DestroyingAStreamClosesItsSessionOnce)
{
    TrackFixture fixture;
    fixture.agent.addTrack ("track-a", randomBytes (1000, 8));
    auto& client = *fixture.client;

    // Opens a session and wraps it in a stream held by pointer, so that the test can choose the
    // moment at which it is destroyed.
    auto open = [&client] {
        Protocol::Message opened;
        juce::String error;
        EXPECT_TRUE (client.requestTrackOpen ("track-a", opened, error)) << error;
        return std::make_unique<Client::TrackInputStream> (client, opened.sessionId, (int64_t) opened.length);
    };

    Protocol::Message opened;
    juce::String error;
    ASSERT_TRUE (client.requestTrackOpen ("track-a", opened, error)) << error;
    const auto first = opened.sessionId;
    // Built and destroyed in one statement: the destructor is what sends the message that closes
    // this session.
    std::make_unique<Client::TrackInputStream> (client, first, (int64_t) opened.length).reset();

    // After the connection is gone there is nothing to close, and nothing is kept for the next agent.
    auto orphan = open();
    fixture.agent.stop();
    ASSERT_TRUE (waitForStatus (client, Client::waiting, Client::reconnectWaitText));
    // This stream ends while there is no link, and its close must not be stored for later. A
    // session id means something only to the connection that gave it out.
    orphan.reset();
    ASSERT_TRUE (fixture.agent.start());
    ASSERT_TRUE (waitForConnection (client));

    ASSERT_TRUE (client.requestTrackOpen ("track-a", opened, error)) << error;
    const auto last = opened.sessionId;
    std::make_unique<Client::TrackInputStream> (client, last, (int64_t) opened.length).reset();
    // The close of the last session serves as a marker: a message kept from the time without a
    // link would have been sent before it and be in the record by now.
    ASSERT_TRUE (Agent::waitFor ([&] { const auto c = fixture.agent.getReceived (Protocol::closeTrack); return ! c.empty() && c.back().sessionId == last; }));

    const auto closes = fixture.agent.getReceived (Protocol::closeTrack);
    // Three streams were destroyed, but only the first and the last had a link to close their
    // session on.
    ASSERT_EQ (closes.size(), 2u);
    EXPECT_EQ (closes[0].sessionId, first);
}

//==============================================================================
TEST (Destruction, TheClientEndsInTimeWhateverItIsDoing)
{
    enum class State
    {
        connectedAndIdle,
        readingFromASilentAgent,
        waitingForAChallenge,
        pausingAfterARefusal,
        waitingToReconnect
    };
    struct Case
    {
        const char* name;
        State state;
    };
    const Case cases[] = {
        { "connected and idle", State::connectedAndIdle },
        { "a read waiting for its reply", State::readingFromASilentAgent },
        { "a peer that accepts and never sends its challenge", State::waitingForAChallenge },
        { "a pause after a port held by another program", State::pausingAfterARefusal },
        { "nothing to connect to", State::waitingToReconnect },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the client and therefore destroyed after it, so it is still the current
        // logger while the client's destructor runs.
        LogCapture log;
        const auto secret = makeSecret();
        Agent agent (secret);
        ASSERT_TRUE (agent.start());
        agent.addTrack ("track-a", randomBytes (1000, 9));

        // A listening socket that never accepts: the kernel completes the connection, nobody speaks.
        int silentPort = 0;
        const auto silent = listenOnLoopback (silentPort);
        ASSERT_GE (silent, 0);

        // Optional, because a NonSpeaker opens a port and starts a thread at once, and only one of
        // the states needs that.
        std::optional<NonSpeaker> holder;

        if (c.state == State::pausingAfterARefusal)
            holder.emplace();

        // The port selects the situation: one that stays silent, one that answers in another
        // protocol, one with no listener, or the real agent for the two states that need a working
        // link.
        const auto port = c.state == State::waitingForAChallenge   ? silentPort
                          : c.state == State::pausingAfterARefusal ? holder->port
                          : c.state == State::waitingToReconnect   ? findFreePort()
                                                                   : agent.getPort();
        auto client = std::make_unique<Client> (optionsFor (port, secret));
        // The reader thread needs a pointer of its own, since reset() below clears the one in the
        // unique_ptr while the read is still waiting.
        auto* rawClient = client.get();
        std::thread reader;
        bool readFailed = false;
        juce::String readError;

        switch (c.state)
        {
            case State::connectedAndIdle:
                ASSERT_TRUE (waitForConnection (*client));
                break;

            case State::readingFromASilentAgent:
            {
                ASSERT_TRUE (waitForConnection (*client));
                Protocol::Message opened;
                ASSERT_TRUE (client->requestTrackOpen ("track-a", opened, readError)) << readError;
                agent.setTrackAnswers (Agent::TrackAnswers::silent);
                // The session id is captured by value because opened ends with this case block,
                // while the thread goes on. The variables captured by reference live until after
                // the join.
                reader = std::thread ([&, sessionId = opened.sessionId] {
                    Protocol::Message reply;
                    readFailed = ! rawClient->requestTrackRead (sessionId, 0, 100, reply, readError);
                });
                // The test goes on once the agent has the request. The read is then truly waiting
                // for its reply when the client is destroyed, and has not merely been planned.
                ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::readTrack) == 1; }));
                break;
            }

            case State::waitingForAChallenge:
            {
                pollfd pending { silent, POLLIN, 0 };
                // A listening socket becomes readable when a connection waits to be accepted,
                // which shows that the client has connected. The 100 ms after it give the client
                // time to start waiting for the challenge.
                ASSERT_EQ (::poll (&pending, 1, keywiseWaitLimitMs), 1) << "the client connects";
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                break;
            }

            case State::pausingAfterARefusal:
                ASSERT_TRUE (waitForStatus (*client, Client::unavailable, portHeldText (port)));
                break;

            case State::waitingToReconnect:
                client->requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                break;
        }

        // This is the moment under test: in each state the client must stop its work by itself and
        // within the time it is given.
        client.reset();

        // Only one of the states starts a reader. It has to be joined, since destroying a running
        // std::thread ends the program.
        if (reader.joinable())
        {
            reader.join();
            EXPECT_TRUE (readFailed);
            // The sentence shows that the destructor ended the wait. A read left to its timeout
            // would have reported trackTimeoutText.
            EXPECT_EQ (readError, Client::stoppingText);
        }

        ::close (silent);
        // JUCE logs this phrase when a thread has not stopped within its limit and is ended from
        // outside, so its absence shows that the client's thread came to its end itself.
        EXPECT_FALSE (log.getText().contains ("killing thread by force")) << log.getText();
    }
}

//==============================================================================
// The plug-in's end of the link after the handshake, fed mutants of every message the application
// sends: each ends in one of the link's sentences (or the text of an error the mutant still is) or
// is taken in. KEYWISE_FUZZ_DOCUMENTS / 20 mutants (each may cost a new connection); the
// developer suite's KeywiseDocumentFuzzTest runs the decoder itself at full count.
TEST (Fuzzing, MutatedApplicationMessagesEndInTheLinksSentences)
{
    // The default of 150 gives 7, which is raised to the minimum of 24; a setting of 2000 gives
    // 100.
    const int count = std::max (24, juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_DOCUMENTS", "150").getIntValue() / 20);
    const auto firstSeed = (uint32_t) juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_SEED", "1").getLargeIntValue();

    Protocol::Snapshot snapshot;
    snapshot.requestId = 1;
    KeywiseTrackRecord track;
    track.portableId = "portable-1";
    track.path = "/m/a.wav";
    track.fileName = "a.wav";
    track.key = "C ionian";
    track.bpm = 124.0;
    snapshot.tracks = { track };
    // The snapshot has to be consistent before it is mutated: one track, one availability entry
    // and a track count of 1. Otherwise each of its mutants would be turned down for a fault it
    // had from the start.
    snapshot.availability = { 1 };
    snapshot.trackCount = 1;
    snapshot.groups = { { "g1", "House", 0, 1, {}, {} } };
    juce::MemoryBlock chunk (512);
    chunk.fillWith (7);

    // The messages contain zero bytes, so the strings are built from pointer and size. There are
    // seven of them, and taking them in turn uses each at least three times in the minimum of 24
    // rounds.
    const std::vector<std::string> seeds = [&] {
        std::vector<std::string> made;
        for (const auto& block : { Protocol::encodeHeaderOnly (Protocol::helloReply), Protocol::encodeSnapshot (snapshot),
                                   Protocol::encodeLibraryChanged (5), Protocol::encodeTrackOpened (9, 3, 1000),
                                   Protocol::encodeTrackData (9, 3, 0, chunk), Protocol::encodeError (0, "The Keywise DJ Library could not be read"),
                                   Protocol::encodeError (9, "The requested Keywise DJ track is not available") })
            made.emplace_back (static_cast<const char*> (block.getData()), block.getSize());
        return made;
    }();
    // The complete list of texts a damaged message may lead to, apart from the text of an error
    // message that is still readable. Any other wording fails the test.
    const juce::StringArray sentences { Protocol::invalidDataText, Protocol::differentVersionsText, Protocol::invalidSnapshotRequestText,
                                        Protocol::inconsistentSnapshotText, Client::unexpectedMessageText };

    const auto secret = makeSecret();
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    std::unique_ptr<Client> client;
    int protocolErrors = 0;

    for (int m = 0; m < count; ++m)
    {
        // A client that reported an error is replaced; one that took a mutant in stays and
        // receives the next. The snapshot waited for here is what gives the later check of
        // takeSnapshot something to find.
        if (client == nullptr)
        {
            client = std::make_unique<Client> (optionsFor (agent.getPort(), secret));
            client->requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
            ASSERT_TRUE (waitForSnapshot (*client)) << describe (client->getStatus());
        }

        // The seed is printed with a failure. The mutant depends on it and on m, which chooses the
        // message that is altered.
        const uint32_t seed = firstSeed + (uint32_t) m;
        KeywiseMutator mutator (seed);
        const auto mutant = mutator.mutate (seeds[(size_t) m % seeds.size()], true);
        const juce::MemoryBlock payload (mutant.data(), mutant.size());
        agent.sendToAll (payload);

        // No error within 150 ms counts as the mutant having been taken in or passed over, which
        // is allowed, so the round ends without a check.
        if (! Agent::waitFor ([&] { return client->getStatus().code == Client::protocolError; }, 150))
            continue;

        // An error message that survived the mutation is shown with its own text.
        Protocol::Message decoded;
        juce::String ignored;
        const auto text = client->getStatus().text;
        // The mutant is decoded here with the protocol's own decoder. The client's text is
        // accepted when that still yields an error message with exactly this text.
        const bool ownText = Protocol::decodeMessage (payload, decoded, ignored) && decoded.kind == Protocol::error && decoded.text == text;
        ASSERT_TRUE (sentences.contains (text) || ownText) << "seed " << seed << ": " << text;
        EXPECT_FALSE (client->takeSnapshot().has_value()) << "seed " << seed;
        ++protocolErrors;
        client.reset();
    }

    std::printf ("Link messages at the plug-in: %d mutants, %d protocol errors\n", count, protocolErrors);
}

//==============================================================================
// Coming back by itself. The pauses after a refusal are 2, 2, 4, 8 and 16 s; each test acts right
// after the fourth try, while the client would otherwise wait 8 s, and looks at which side of that
// the next try falls. How long the client took is printed for the record.
namespace
{
constexpr double pauseAfterFourthTryMs = 8000.0;

// Four tries come after pauses of 2, 2 and 4 s, about 8 s in all, so the limit of 60 s is there
// only to end a test in which the tries stop.
bool waitForArrivals (const NonSpeaker& holder, size_t count)
{
    return Agent::waitFor ([&] { return holder.getArrivals().size() >= count; }, 60000);
}

// An application whose snapshots come cut short, and a client that asked for one.
struct BrokenSnapshots
{
    // startBroken runs inside the initialiser of the client, after the agent was built. The agent
    // is therefore already serving broken snapshots when the client first connects, and no good
    // one can slip through.
    explicit BrokenSnapshots (const KeywiseKeyProfile& profile)
        : agent (secret), client (optionsFor (startBroken (agent), secret))
    {
        client.requestSnapshot (KeywiseKeyModel::velqoModal, profile, false);
    }

    // Static, since it is called while the object is still being built: it works on the agent it
    // is given and reaches no other member.
    static int startBroken (Agent& agent)
    {
        EXPECT_TRUE (agent.start());
        agent.breakSnapshots (true);
        return agent.getPort();
    }

    const KeywiseLinkSecret secret = makeSecret();
    Agent agent;
    Client client;
};
} // namespace

TEST (Recovery, ADjsActionOrAnApplicationStartEndsThePauseAfterAHeldPort)
{
    KeywiseTestFolder folder ("agent-client-retry");
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8());
    const auto appPath = getAppDataDirectory().getChildFile ("app-path");
    ASSERT_TRUE (appPath.getParentDirectory().createDirectory());
    const auto log = folder.folder.getChildFile ("launches.log");
    const auto application = writeLoggingScript (folder.folder, "application", log);
    // The file exists before the clients do, so the third case rewrites a file they already know
    // and does not create one.
    ASSERT_TRUE (appPath.replaceWithText (application.getFullPathName()));

    struct Case
    {
        const char* name;
        // Each action gets the client of its own case. The last one ignores it and works through
        // the file alone.
        std::function<void (Client&)> act;
    };
    const Case cases[] = {
        { "Manage in App", [] (Client& client) { EXPECT_TRUE (client.showLibraryInApp()); } },
        { "the window opened again", [] (Client& client) { client.retryNow(); } },
        { "the application started (app-path rewritten)",
          [&] (Client&) { EXPECT_TRUE (appPath.replaceWithText (application.getFullPathName() + "\n")); } },
    };

    // Side by side, so that the whole takes the time of one; the file is rewritten last, since
    // every client watches it.
    std::vector<std::unique_ptr<NonSpeaker>> holders;
    // Declared after the holders, so the clients are destroyed first, while the ports they try are
    // still held.
    std::vector<std::unique_ptr<Client>> clients;
    const auto secret = makeSecret();

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        holders.push_back (std::make_unique<NonSpeaker>());
        auto options = optionsFor (holders.back()->port, secret);
        options.applicationPath = application.getFullPathName();
        clients.push_back (std::make_unique<Client> (options));
        clients.back()->requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
    }

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        // Each client acts after its own fourth try. The cases are handled in turn, so a later one
        // may act somewhat further into its pause; the bound below counts from that client's own
        // try.
        ASSERT_TRUE (waitForArrivals (*holders[i], 4));
        const auto fourth = holders[i]->getArrivals()[3];
        const auto actedAt = juce::Time::getMillisecondCounterHiRes();
        cases[i].act (*clients[i]);

        ASSERT_TRUE (waitForArrivals (*holders[i], 5));
        const auto fifth = holders[i]->getArrivals()[4];
        std::printf ("%s: tried again %.0f ms after it, %.0f ms after the fourth try\n", cases[i].name, fifth - actedAt, fifth - fourth);
        // If the fourth try came at 8 s, the next would be due at 16 s. A fifth try before 15.9 s
        // can only come from the action.
        EXPECT_LT (fifth, fourth + pauseAfterFourthTryMs - 100.0) << "the try came at its time, not on the action";
        EXPECT_EQ (clients[i]->getStatus().text, portHeldText (holders[i]->port)) << "the holder is still there";
    }

    // The three clients know the same program, yet it was started once: trying again and a
    // rewritten file lead to a new connection attempt, not to a launch.
    EXPECT_EQ (readLines (log).size(), 1) << "Manage in App started the application";
}

TEST (Recovery, WhenTheHolderQuitsTheApplicationThatTakesThePortIsReachedAtOnce)
{
    // Another user's copy of the application holds the port, then quits; ours takes the port.
    Agent other (makeSecret());
    ASSERT_TRUE (other.start());
    const auto port = other.getPort();
    const auto secret = makeSecret();
    Client client (optionsFor (port, secret));
    client.requestSnapshot (KeywiseKeyModel::velqoModal, defaultProfile, false);
    ASSERT_TRUE (Agent::waitFor ([&] { return other.getAcceptTimes().size() >= 4; }, 60000));
    const auto fourth = other.getAcceptTimes()[3];

    // The port has to be given up before our own agent can bind it, so the stop comes first and
    // start() is given the number explicitly.
    other.stop();
    Agent agent (secret);
    ASSERT_TRUE (agent.start (port));
    const auto servingAt = juce::Time::getMillisecondCounterHiRes();

    // Only the code is compared. By the time of a look the request may already have gone out
    // again, and the text would be loadingText.
    ASSERT_TRUE (Agent::waitFor ([&] { return client.getStatus().code == Client::connected; }, 60000)) << describe (client.getStatus());
    const auto connectedAt = juce::Time::getMillisecondCounterHiRes();
    std::printf ("connected %.0f ms after the application served\n", connectedAt - servingAt);
    EXPECT_LT (connectedAt, fourth + pauseAfterFourthTryMs - 100.0) << "the client waited out its pause";
    EXPECT_TRUE (waitForSnapshot (client)) << describe (client.getStatus());
}

TEST (Recovery, ABrokenSnapshotIsAskedForAgainUntilTheApplicationServesAGoodOne)
{
    BrokenSnapshots broken (otherProfile);
    // The names are bound to the members themselves, in the order in which they are declared, so
    // agent and client here are those inside broken.
    auto& [secret, agent, client] = broken;
    ASSERT_TRUE (waitForStatus (client, Client::protocolError, Protocol::invalidDataText)) << describe (client.getStatus());

    // While the fault stays, the link is made anew and the same request goes out again.
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) >= 2; }, 60000));
    // A second hello shows that the client did not repeat its request on the old link but made a
    // new one and greeted again.
    EXPECT_GE (agent.countReceived (Protocol::hello), 2u);
    EXPECT_TRUE (Agent::waitFor ([&] { return client.getStatus().code == Client::protocolError; }));

    KeywiseTrackRecord track;
    track.portableId = "portable-1";
    track.path = "/m/a.wav";
    track.fileName = "a.wav";
    // The tracks are set before the snapshots are mended, so the first good snapshot already
    // contains the track.
    agent.setSnapshotTracks ({ track });
    agent.breakSnapshots (false);
    // The longer limit is needed because the pauses grow while the fault lasts, and the mending
    // may fall at the start of a long one.
    ASSERT_TRUE (Agent::waitFor ([&] { const auto s = client.getStatus(); return s.snapshotReady && ! s.loading; }, 60000))
        << describe (client.getStatus());
    EXPECT_EQ (client.getStatus().text, Client::connectedText);

    const auto snapshot = client.takeSnapshot();
    ASSERT_TRUE (snapshot.has_value());
    ASSERT_EQ (snapshot->tracks.size(), 1u);
    EXPECT_EQ (snapshot->tracks[0].path, "/m/a.wav");

    // Each of the repeated requests must still ask for the profile first wanted; a client that
    // fell back to another context after an error would show here.
    for (const auto& request : agent.getReceived (Protocol::snapshotRequest))
        EXPECT_EQ (request.query.keyProfile.contourType, (int) KeyContourType::none);
}

TEST (Recovery, ALibraryChangeAfterABrokenSnapshotAsksAgainAtOnce)
{
    BrokenSnapshots broken (defaultProfile);
    auto& [secret, agent, client] = broken;

    // The pauses after the first errors are 2, 4 and 8 s: after the third, the next try is 8 s off.
    ASSERT_TRUE (Agent::waitFor ([&] { return agent.countReceived (Protocol::snapshotRequest) >= 3; }, 60000));
    // The third request has arrived, but its broken answer may still be on its way. The pause
    // begins with the error, so the time is taken after it.
    ASSERT_TRUE (waitForStatus (client, Client::protocolError, Protocol::invalidDataText)) << describe (client.getStatus());
    const auto errorAt = juce::Time::getMillisecondCounterHiRes();

    // The DJ removed the track that broke it; the application says its Library changed.
    agent.breakSnapshots (false);
    agent.setRevision (9);
    agent.sendToAll (Protocol::encodeLibraryChanged (9));
    ASSERT_TRUE (Agent::waitFor ([&] { return client.getStatus().snapshotReady; }, 60000)) << describe (client.getStatus());
    const auto readyAt = juce::Time::getMillisecondCounterHiRes();
    std::printf ("the Library came %.0f ms after the change\n", readyAt - errorAt);
    // The pause would have ended 8 s after the error. A snapshot within 7.9 s shows that the
    // notice ended it early.
    EXPECT_LT (readyAt - errorAt, 8000.0 - 100.0) << "the client waited out its pause";
    EXPECT_EQ (client.getStatus().revision, 9u);
}
