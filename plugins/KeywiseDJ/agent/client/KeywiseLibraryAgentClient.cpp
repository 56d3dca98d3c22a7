#include "KeywiseLibraryAgentClient.h"

#include "PluginCommandLine.h"
#include "PluginDetachedProcess.h"
#include "PluginUtf8.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// Nothing listening on loopback refuses at once; the limit only matters for a full backlog,
// and keeps the client thread well inside the 2000 ms that stopping it may take.
constexpr int connectTimeoutMs = 500;
constexpr int connectedWaitMs = 500;
constexpr int disconnectedWaitMs = 1000;
constexpr double launchSpacingMs = 2000.0;
constexpr int maximumLaunchAttempts = 2;
constexpr int stopThreadTimeoutMs = 2000;

// A program that holds the port will not go away by itself: after the two tries 2000 ms apart that
// a missing application gets, the pause doubles up to one try in 30 s.
constexpr int refusalPauseMs = 2000;
constexpr int longestRefusalPauseMs = 30000;

// A message that could not be read is asked for again after 2 s, then 4, 8 and every 16 s: the
// application is ours, and a DJ who removed the track that broke it waits for no longer.
constexpr int protocolErrorPauseMs = 2000;
constexpr int longestProtocolErrorPauseMs = 16000;

// How often a pause looks whether the application came up.
constexpr int applicationWatchMs = 250;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// What a plug-in can say of a port that something holds without proving the user's secret.
juce::String describePortHeld (int port)
{
    return "Another program, perhaps another user's Velqo Keywise DJ, holds 127.0.0.1:" + juce::String (port)
           + "; quit it, then open Velqo Keywise DJ to connect its Library";
}

// The pause before the next try after that many such refusals in a row.
int pauseAfterRefusalMs (int refusalsInARow)
{
    if (refusalsInARow <= maximumLaunchAttempts)
        return refusalPauseMs;

    const auto doublings = juce::jmin (refusalsInARow - maximumLaunchAttempts, 5);
    return juce::jmin (refusalPauseMs << doublings, longestRefusalPauseMs);
}

int pauseAfterProtocolErrorMs (int errorsInARow)
{
    const auto doublings = juce::jlimit (0, 3, errorsInARow - 1);
    return juce::jmin (protocolErrorPauseMs << doublings, longestProtocolErrorPauseMs);
}

// The whole of a small file of the kernel's, which reports no size; empty when it cannot be read.
std::string readProcFile (const char* path)
{
    std::string text;
    const auto handle = ::open (path, O_RDONLY | O_CLOEXEC);

    if (handle < 0)
        return text;

    char buffer[8192];

    for (;;)
    {
        const auto got = ::read (handle, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        text.append (buffer, (size_t) got);
    }

    ::close (handle);
    return text;
}

// The sockets that listen on the port, by their inode numbers in the kernel's tables, as one read
// of them finds them.
juce::String readPortListeners (int port)
{
    juce::StringArray inodes;

    for (const auto* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        juce::StringArray lines;
        lines.addLines (juce::String (readProcFile (table)));

        for (int i = 1; i < lines.size(); ++i)
        {
            // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode"
            auto fields = juce::StringArray::fromTokens (lines[i], false);
            fields.removeEmptyStrings();
            constexpr int listening = 0x0A;

            if (fields.size() > 9 && fields[3].getHexValue32() == listening
                && fields[1].fromLastOccurrenceOf (":", false, false).getHexValue32() == port)
                inodes.add (fields[9]);
        }
    }

    inodes.sort (false);
    inodes.removeDuplicates (false);
    return inodes.joinIntoString (" ");
}

// The listeners on the port. Another program that holds the port keeps its socket; one that quits,
// and an application that starts listening, change the list. Looking costs no connection to a
// program that is not ours. The kernel writes its tables a page at a time, so while other programs
// open and close sockets one read can miss a line or hold it twice: the list counts once two reads
// in a row agree, and a busy machine's sockets are no sign that the application came up.
juce::String describePortListeners (int port)
{
    auto listeners = readPortListeners (port);

    for (int read = 0; read < 4; ++read)
    {
        auto again = readPortListeners (port);

        if (again == listeners)
            break;

        listeners = std::move (again);
    }

    return listeners;
}

// The "app-path" file as the file system sees it: the application rewrites it at every start.
juce::String describeApplicationPathFile()
{
    const auto folder = getAppDataDirectory();

    if (folder == juce::File())
        return {};

    struct stat info
    {
    };

    if (::stat (folder.getChildFile ("app-path").getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return juce::String ((juce::int64) info.st_ino) + " " + juce::String ((juce::int64) info.st_size) + " "
           + juce::String ((juce::int64) info.st_mtim.tv_sec) + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec);
}

// An absolute path to an executable regular file, or nothing.
juce::File asApplication (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return {};

    struct stat info
    {
    };
    const auto raw = path.toRawUTF8();

    if (::stat (raw, &info) != 0 || ! S_ISREG (info.st_mode) || ::access (raw, X_OK) != 0)
        return {};

    return juce::File (path);
}

// The path that the application leaves in "app-path". The file names a program that will be
// run, so one that another user owns or may change, or could have planted, is ignored.
juce::String readApplicationPathFile()
{
    const auto folder = getAppDataDirectory();

    if (folder == juce::File() || describeUnsafeFolder (folder).isNotEmpty())
        return {};

    // Non-blocking, so that a named pipe in its place cannot hold the open.
    const auto handle = ::open (folder.getChildFile ("app-path").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (handle < 0)
        return {};

    struct stat info
    {
    };
    char text[4096] {};
    ssize_t length = -1;

    if (::fstat (handle, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    {
        do
            length = ::read (handle, text, sizeof (text) - 1);
        while (length < 0 && errno == EINTR);
    }

    ::close (handle);
    // Bytes that are no UTF-8 never go into a text: they then name no executable, as a damaged file would.
    return length > 0 ? utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (text), (size_t) length).trim() : juce::String();
}
}

// The application came up when either changed since they were taken.
struct KeywiseLibraryAgentClient::ApplicationSigns
{
    juce::String listeners;
    juce::String applicationStart;

    static ApplicationSigns take (int port) { return { describePortListeners (port), describeApplicationPathFile() }; }
    bool operator!= (const ApplicationSigns& other) const { return listeners != other.listeners || applicationStart != other.applicationStart; }
};

//==============================================================================
KeywiseLibraryAgentClient::KeywiseLibraryAgentClient (const Options& clientOptions)
    : juce::Thread ("Keywise DJ library agent client"),
      KeywiseLinkConnection (KeywiseLinkConnection::maximumPayloadToClient),
      options (clientOptions)
{
    startThread();
}

KeywiseLibraryAgentClient::~KeywiseLibraryAgentClient()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stopping = true;

        if (pendingTrack.requestId != 0)
            pendingTrack.error = stoppingText;
    }

    trackReplyCondition.notify_all();

    // JUCE kills a thread that outlasts stopThread, which in a host can leave locks held: every
    // wait of the loop is cut short here, the handshake's included, so it always ends in time.
    signalThreadShouldExit();
    wakeEvent.signal();
    cancelConnecting();

    // The exchange that was woken above leaves before anything it uses goes away.
    {
        const std::lock_guard<std::mutex> turn (trackRequestMutex);
    }

    stopThread (stopThreadTimeoutMs);
    disconnect();
    PluginDetachedProcess::reapFinished();
}

//==============================================================================
KeywiseLibraryAgentClient::Status KeywiseLibraryAgentClient::getStatus() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    Status status;
    status.code = statusCode;
    status.snapshotRequestId = heldContext.requestId;
    status.snapshotKeyModel = heldContext.keyModel;
    status.snapshotKeyProfile = heldContext.keyProfile;
    status.text = statusText;
    status.revision = revision;
    status.changeCounter = changeCounter;
    status.snapshotReady = snapshotReady;
    status.loading = loading;
    return status;
}

bool KeywiseLibraryAgentClient::requestSnapshot (uint32_t keyModel, const KeywiseKeyProfile& keyProfile, bool force)
{
    const auto profile = keyProfile.normalised();

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (! force && wanted && currentQuery.keyModel == keyModel && currentQuery.keyProfile.matches (profile))
            return false;

        currentQuery = { ++requestCounter, keyModel, profile };
        wanted = true;
        heldSnapshot.reset();
        snapshotReady = false;
        loading = true;
        statusText = loadingText;
        ++changeCounter;
    }

    wakeEvent.signal();
    return true;
}

std::optional<KeywiseLibraryAgentProtocol::Snapshot> KeywiseLibraryAgentClient::takeSnapshot()
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    if (! snapshotReady || loading || ! heldSnapshot.has_value())
        return std::nullopt;

    auto snapshot = std::move (heldSnapshot);
    heldSnapshot.reset();
    snapshotReady = false;
    return snapshot;
}

bool KeywiseLibraryAgentClient::showLibraryInApp()
{
    bool isUp = false;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        isUp = statusCode == connected;
    }

    if (isUp && sendMessage (Protocol::encodeHeaderOnly (Protocol::showApplication)))
        return true;

    // The DJ asked for the application: whatever kept the link down may be gone now.
    retryNow();
    return launchApplication ("--show-library");
}

void KeywiseLibraryAgentClient::retryNow()
{
    retryRequested = true;
    wakeEvent.signal();
}

//==============================================================================
juce::File KeywiseLibraryAgentClient::findApplication (const juce::String& configuredPath)
{
    if (configuredPath.isNotEmpty())
        return asApplication (configuredPath);

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("VELQO_KEYWISE_DJ_APP_PATH", {}).trim();

    if (fromEnvironment.isNotEmpty())
        return asApplication (juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment).getFullPathName());

    const auto fromFile = readApplicationPathFile();

    if (fromFile.isNotEmpty())
        return asApplication (fromFile);

    return {};
}

bool KeywiseLibraryAgentClient::launchApplication (const char* argument)
{
    const auto application = findApplication (options.applicationPath);

    if (application == juce::File())
        return false;

    return PluginDetachedProcess::start ({ application.getFullPathName(), argument });
}

//==============================================================================
void KeywiseLibraryAgentClient::run()
{
    const auto graceMs = (double) juce::jmax (0, options.launchGraceMs);
    auto deadline = nowMs() + graceMs;
    int launchAttempts = 0;
    int refusalsInARow = 0;

    while (! threadShouldExit())
    {
        PluginDetachedProcess::reapFinished();

        if (isConnected())
        {
            bool unreadable = false;
            int errorsInARow = 0;

            {
                const std::lock_guard<std::mutex> lock (stateMutex);
                unreadable = linkUnreadable;
                errorsInARow = unreadable ? ++protocolErrorsInARow : protocolErrorsInARow;

                // Under the lock: a library change that follows an unreadable message asks for
                // the next try, and must not be forgotten here.
                if (! unreadable)
                    retryRequested = false;
            }

            // What the application sent could not be read. Its Library or the application itself
            // may change (the track that broke it removed, an update installed): after the pause
            // the link is made anew, which greets again and asks for the Library again.
            if (unreadable)
            {
                waitBeforeRetry (pauseAfterProtocolErrorMs (errorsInARow), true, ApplicationSigns::take (options.port));

                if (threadShouldExit())
                    break;

                disconnect (false);
                continue;
            }

            sendWantedQuery();
            deadline = nowMs() + graceMs;
            wakeEvent.wait (connectedWaitMs);
            launchAttempts = 0;
            continue;
        }

        // Taken before the try: an application that comes up while a holder refuses it counts.
        juce::String secretError;
        retryRequested = false;
        const auto signs = ApplicationSigns::take (options.port);
        const auto outcome = tryToConnect (secretError);

        if (outcome == ConnectOutcome::connected)
        {
            refusalsInARow = 0;
            deadline = nowMs() + graceMs;
            wakeEvent.wait (connectedWaitMs);
            launchAttempts = 0;
            continue;
        }

        if (threadShouldExit())
            break;

        bool isWanted = false;
        bool hadConnected = false;

        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            isWanted = wanted;
            hadConnected = everConnected;
        }

        // Something that answers on the port without proving the user's secret is not the
        // application; starting another copy could not take its port.
        if (outcome == ConnectOutcome::notAuthenticated)
        {
            setStatus (unavailable, describePortHeld (options.port));
            waitBeforeRetry (pauseAfterRefusalMs (++refusalsInARow), false, signs);
            continue;
        }

        refusalsInARow = 0;

        if (outcome == ConnectOutcome::secretUnusable)
        {
            setStatus (unavailable, secretError);
        }
        else if (isWanted)
        {
            const auto now = nowMs();

            if (! options.autoLaunch)
            {
                setStatus (unavailable, notRunningText);
            }
            else if (launchAttempts < maximumLaunchAttempts && now >= deadline)
            {
                // Every attempt counts, also one that found no application to start.
                ++launchAttempts;
                deadline = now + launchSpacingMs;

                if (launchApplication ("--library-agent"))
                    setStatus (starting, startingText);
                else
                    setStatus (unavailable, openToConnectText);
            }
            else if (launchAttempts == maximumLaunchAttempts && now >= deadline)
            {
                // A plug-in that never reached the application has no Library to reconnect.
                setStatus (unavailable, hadConnected ? openToReconnectText : openToConnectText);
            }
        }

        wakeEvent.wait (disconnectedWaitMs);
    }
}

void KeywiseLibraryAgentClient::waitBeforeRetry (int pauseMs, bool whileConnected, const ApplicationSigns& signs)
{
    // A new snapshot request must not bring the next try forward: the editor asks on its own
    // schedule. A DJ's action, a library change and the application coming up do.
    const auto retryAt = nowMs() + pauseMs;

    for (auto left = retryAt - nowMs(); left > 0 && ! threadShouldExit(); left = retryAt - nowMs())
    {
        if (retryRequested.exchange (false) || (whileConnected && ! isConnected()) || ApplicationSigns::take (options.port) != signs)
            return;

        wakeEvent.wait ((int) std::ceil (juce::jmin (left, (double) applicationWatchMs)));
    }
}

KeywiseLibraryAgentClient::ConnectOutcome KeywiseLibraryAgentClient::tryToConnect (juce::String& secretError)
{
    // Read at every attempt: the application writes the file at its first start, maybe after ours.
    auto secret = options.secret;

    if (! secret.isSet())
    {
        bool missing = false;
        secretError = KeywiseLinkSecret::readFile (KeywiseLinkSecret::getDefaultFile(), secret, missing);

        if (secretError.isNotEmpty())
            return missing ? ConnectOutcome::nothingAnswered : ConnectOutcome::secretUnusable;
    }

    bool handshakeFailed = false;

    if (connectToSocket (options.port, connectTimeoutMs, secret, &handshakeFailed))
        return ConnectOutcome::connected;

    return handshakeFailed ? ConnectOutcome::notAuthenticated : ConnectOutcome::nothingAnswered;
}

void KeywiseLibraryAgentClient::sendWantedQuery()
{
    std::optional<Protocol::Query> query;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (statusCode == connected && wanted && currentQuery.requestId != lastSentRequestId)
            query = currentQuery;
    }

    if (! query.has_value())
        return;

    const auto payload = Protocol::encodeSnapshotRequest (*query);

    if (payload.getSize() == 0 || ! sendMessage (payload))
    {
        setStatus (unavailable, requestFailedText);
        return;
    }

    const std::lock_guard<std::mutex> lock (stateMutex);

    if (wanted && currentQuery.requestId == query->requestId)
        lastSentRequestId = query->requestId;
}

//==============================================================================
void KeywiseLibraryAgentClient::connectionMade()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        lastSentRequestId = 0;
        linkUnreadable = false;
    }

    if (! sendMessage (Protocol::encodeHeaderOnly (Protocol::hello)))
        setStatus (unavailable, negotiationFailedText);
}

void KeywiseLibraryAgentClient::connectionLost()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        lastSentRequestId = 0;

        if (! stopping && ! threadShouldExit())
            setStatusLocked (waiting, reconnectWaitText);
    }

    wakeEvent.signal();
}

void KeywiseLibraryAgentClient::messageReceived (const juce::MemoryBlock& payload)
{
    Message message;
    juce::String error;

    if (! Protocol::decodeMessage (payload, message, error))
    {
        failProtocol (error);
        return;
    }

    switch (message.kind)
    {
        case Protocol::helloReply:
        {
            {
                const std::lock_guard<std::mutex> lock (stateMutex);
                everConnected = true;
                setStatusLocked (connected, connectedText);
            }

            wakeEvent.signal();
            break;
        }

        case Protocol::snapshotKind:
            handleSnapshot (message.snapshot);
            break;

        case Protocol::libraryChanged:
            handleLibraryChanged (message.revision);
            break;

        case Protocol::trackOpened:
        case Protocol::trackData:
        {
            const auto kind = message.kind;
            const auto sessionId = message.sessionId;

            // A session opened for a request that gave up would stay open in the application.
            if (! handToPendingTrackRequest (message) && kind == Protocol::trackOpened)
                closeTrackSession (sessionId);

            break;
        }

        case Protocol::error:
            if (message.requestId != 0)
                handToPendingTrackRequest (message);
            else
                failProtocol (message.text);
            break;

        default:
            failProtocol (unexpectedMessageText);
            break;
    }
}

void KeywiseLibraryAgentClient::failProtocol (const juce::String& text)
{
    // The client thread starts the pause after which it makes the link anew.
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        setStatusLocked (protocolError, text);
        linkUnreadable = true;
    }

    wakeEvent.signal();
}

void KeywiseLibraryAgentClient::handleSnapshot (KeywiseLibraryAgentProtocol::Snapshot& snapshot)
{
    const std::lock_guard<std::mutex> lock (stateMutex);

    // Only while connected: after a protocol error the status must keep its sentence, and a code
    // other than 2 holds no snapshot.
    if (statusCode != connected || ! wanted || snapshot.requestId != currentQuery.requestId)
        return;

    heldContext = { snapshot.requestId, snapshot.keyModel, snapshot.keyProfile };
    revision = snapshot.revision;
    heldSnapshot = std::move (snapshot);
    snapshotReady = true;
    loading = false;
    statusText = connectedText;
    protocolErrorsInARow = 0;
    ++changeCounter;
}

void KeywiseLibraryAgentClient::handleLibraryChanged (uint64_t newRevision)
{
    bool requested = false;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        // After a message that could not be read, the change may have removed its cause: the
        // link is made anew at once, and the current request goes out again, keeping the sentence
        // that says why the list is old until a snapshot comes.
        if (statusCode == protocolError)
        {
            revision = juce::jmax (revision, newRevision);
            ++changeCounter;
            retryRequested = true;
            requested = true;
        }
        else if (wanted)
        {
            currentQuery.requestId = ++requestCounter;
            heldSnapshot.reset();
            snapshotReady = false;
            loading = true;
            statusText = refreshingText;
            requested = true;
        }

        revision = juce::jmax (revision, newRevision);
        ++changeCounter;
    }

    if (requested)
        wakeEvent.signal();
}

bool KeywiseLibraryAgentClient::handToPendingTrackRequest (Message& message)
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (pendingTrack.requestId == 0 || message.requestId != pendingTrack.requestId)
            return false;

        if (message.kind == Protocol::error)
            pendingTrack.error = message.text;
        else if (message.kind == pendingTrack.expectedKind)
            pendingTrack.reply = std::move (message);
        else
            pendingTrack.error = unexpectedTrackResponseText;
    }

    trackReplyCondition.notify_all();
    return true;
}

void KeywiseLibraryAgentClient::setStatus (int code, const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    setStatusLocked (code, text);
}

void KeywiseLibraryAgentClient::setStatusLocked (int code, const juce::String& text)
{
    const bool holdsSnapshotState = heldSnapshot.has_value() || snapshotReady || loading;

    if (code == statusCode && text == statusText && (code == connected || ! holdsSnapshotState))
        return;

    statusCode = code;
    statusText = text;

    if (code != connected)
    {
        heldSnapshot.reset();
        snapshotReady = false;
        loading = false;

        if (pendingTrack.requestId != 0)
        {
            pendingTrack.error = text;
            trackReplyCondition.notify_all();
        }
    }

    ++changeCounter;
}

//==============================================================================
bool KeywiseLibraryAgentClient::requestTrackOpen (const juce::String& trackId, Message& reply, juce::String& error)
{
    return exchangeTrackMessage (
        Protocol::trackOpened, [&trackId] (uint64_t requestId) {
            return Protocol::encodeOpenTrack (requestId, trackId);
        },
        reply, error);
}

bool KeywiseLibraryAgentClient::requestTrackRead (uint64_t sessionId, uint64_t position, uint32_t size, Message& reply, juce::String& error)
{
    return exchangeTrackMessage (
        Protocol::trackData, [=] (uint64_t requestId) {
            return Protocol::encodeReadTrack (requestId, sessionId, position, size);
        },
        reply, error);
}

bool KeywiseLibraryAgentClient::exchangeTrackMessage (uint32_t expectedKind, const std::function<juce::MemoryBlock (uint64_t)>& encode,
                                                      Message& reply, juce::String& error)
{
    const std::lock_guard<std::mutex> turn (trackRequestMutex);
    uint64_t requestId = 0;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);

        if (stopping || statusCode != connected)
        {
            error = notConnectedText;
            return false;
        }

        requestId = ++requestCounter;
        pendingTrack = { requestId, expectedKind, std::nullopt, {} };
    }

    // An empty payload would go out as an empty frame, which the agent ignores: no reply would come.
    const auto payload = encode (requestId);

    if (payload.getSize() == 0 || ! sendMessage (payload))
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        pendingTrack = {};
        error = trackRequestFailedText;
        return false;
    }

    std::unique_lock<std::mutex> lock (stateMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (trackReplyTimeoutMs);
    const bool ended = trackReplyCondition.wait_until (lock, deadline, [this] {
        return stopping || pendingTrack.reply.has_value() || pendingTrack.error.isNotEmpty();
    });

    auto taken = std::move (pendingTrack);
    pendingTrack = {};

    if (! ended)
    {
        error = trackTimeoutText;
        return false;
    }

    if (taken.error.isNotEmpty())
    {
        error = taken.error;
        return false;
    }

    if (! taken.reply.has_value())
    {
        error = stopping ? juce::String (stoppingText) : juce::String (invalidTrackResponseText);
        return false;
    }

    reply = std::move (*taken.reply);
    return true;
}

void KeywiseLibraryAgentClient::closeTrackSession (uint64_t sessionId)
{
    if (sessionId != 0 && isConnected())
        sendMessage (Protocol::encodeCloseTrack (sessionId));
}

std::unique_ptr<juce::InputStream> KeywiseLibraryAgentClient::openTrackStream (const juce::String& trackId, juce::String& error)
{
    Message reply;

    if (! requestTrackOpen (trackId, reply, error))
        return nullptr;

    auto* track = new TrackInputStream (*this, reply.sessionId, (int64_t) reply.length);
    return std::make_unique<juce::BufferedInputStream> (track, (int) Protocol::maximumTrackChunkSize, true);
}

//==============================================================================
KeywiseLibraryAgentClient::TrackInputStream::TrackInputStream (KeywiseLibraryAgentClient& owner, uint64_t session, int64_t totalLength)
    : client (owner), sessionId (session), length (juce::jmax ((int64_t) 0, totalLength))
{
}

KeywiseLibraryAgentClient::TrackInputStream::~TrackInputStream()
{
    client.closeTrackSession (sessionId);
}

bool KeywiseLibraryAgentClient::TrackInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0 || newPosition > length)
        return false;

    position = newPosition;
    return true;
}

int KeywiseLibraryAgentClient::TrackInputStream::read (void* destination, int maximumBytes)
{
    if (destination == nullptr || maximumBytes < 1 || isExhausted())
        return 0;

    const auto size = (uint32_t) juce::jmin ((int64_t) maximumBytes, (int64_t) Protocol::maximumTrackChunkSize, length - position);
    Message reply;
    juce::String error;

    // Whatever went wrong, the reader sees the end of the stream; the sentence has no one to go to.
    if (! client.requestTrackRead (sessionId, (uint64_t) position, size, reply, error)
        || reply.sessionId != sessionId || reply.position != (uint64_t) position
        || reply.data.getSize() > size || reply.data.getSize() == 0)
    {
        failed = true;
        return 0;
    }

    const auto count = (int) reply.data.getSize();
    std::memcpy (destination, reply.data.getData(), (size_t) count);
    position += count;
    return count;
}
