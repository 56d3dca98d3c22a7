// The application started with "--library-agent", as a plug-in starts it: no window, the Library
// served on 127.0.0.1:49847 only, gone about 10 s after its start when no plug-in came, kept while
// a plug-in is connected and gone when it leaves; a normal second start shows its window, and the
// close button then only hides it while a plug-in is connected; tracks that the scan tool adds
// beside it reach a connected plug-in; a start while another program holds the port serves once it
// is freed, and a plug-in starts it again after a TERM. The tools and the parameter dump, on the
// other hand, leave the Library service alone. Each test runs in a private network namespace, so
// port 49847 is the test's own.

#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywisePrivateNetwork.h"
#include "KeywiseSuiteDisplay.h"
#include "KeywiseTrackRecordBuilders.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include "KeywiseChildProcess.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseLoopbackListener.h"
#include "KeywiseScopedEnvironment.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <set>

#include "KeywiseVirtualDisplay.h"

namespace
{
bool privateNetwork = false;

using Client = KeywiseLibraryAgentClient;

// The listening TCP sockets of this network namespace, as "address:port".
std::set<std::string> listeningSockets()
{
    std::set<std::string> sockets;

    for (const auto* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        // The kernel reports a size of 0 for these files, so they are read to their end.
        std::ifstream stream (table);
        const std::string text ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
        juce::StringArray lines;
        lines.addLines (juce::String (text));

        for (int i = 1; i < lines.size(); ++i)
        {
            auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
            fields.removeEmptyStrings();

            if (fields.size() < 4 || fields[3] != "0A") // TCP_LISTEN
                continue;

            const auto local = fields[1];
            const auto hexAddress = local.upToFirstOccurrenceOf (":", false, false);
            const auto port = local.fromFirstOccurrenceOf (":", false, false).getHexValue32();
            juce::String address = hexAddress;

            // IPv4 addresses are written as one little-endian word.
            if (hexAddress.length() == 8)
            {
                const auto word = (uint32_t) hexAddress.getHexValue64();
                address = juce::String (word & 0xff) + "." + juce::String ((word >> 8) & 0xff) + "."
                          + juce::String ((word >> 16) & 0xff) + "." + juce::String (word >> 24);
            }

            sockets.insert ((address + ":" + juce::String (port)).toStdString());
        }
    }

    return sockets;
}

bool waitFor (std::function<bool()> condition, int limitMilliseconds = keywiseWaitLimitMs)
{
    return KeywiseTestLibraryAgent::waitFor (condition, limitMilliseconds);
}

int modeOf (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 0777) : -1;
}

bool isFifo (const juce::File& file)
{
    struct stat status
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode);
}

// Three seconds of a tone, as a track to scan.
bool writeTone (const juce::File& file)
{
    juce::AudioBuffer<float> tone (2, 3 * 44100);

    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));

    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
}

class HeadlessAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! privateNetwork)
            GTEST_SKIP() << "no private network namespace could be made (neither as root nor through a user namespace)";

        dataHome = folder.folder.getChildFile ("d");
        ASSERT_TRUE (dataHome.createDirectory());
    }

    void TearDown() override
    {
        client.reset();

        for (auto& instance : instances)
        {
            instance->sendSignal (SIGINT);
            instance->wait (10000);
        }
    }

    KeywiseChildProcess& launch (const juce::StringArray& arguments, bool withDisplay = false)
    {
        juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
        commandLine.addArray (arguments);

        juce::StringPairArray set;
        set.set ("XDG_DATA_HOME", dataHome.getFullPathName());
        juce::StringArray unset { "WAYLAND_DISPLAY" };

        if (withDisplay)
            set.set ("DISPLAY", display->getName());
        else
            unset.add ("DISPLAY");

        instances.push_back (std::make_unique<KeywiseChildProcess> (commandLine, set, unset, folder.folder));
        started = juce::Time::getMillisecondCounterHiRes();
        return *instances.back();
    }

    static bool servesOnlyTheLibraryPort() { return listeningSockets() == std::set<std::string> { "127.0.0.1:49847" }; }

    static std::string describeListening()
    {
        std::string text = "listening:";

        for (const auto& socket : listeningSockets())
            text += " " + socket;

        return text + "; ";
    }

    juce::File appData() const { return dataHome.getChildFile ("Velqo Keywise DJ"); }

    // A plug-in as the host would have it, with the key that the application wrote.
    void connectPlugIn()
    {
        Client::Options options;
        options.autoLaunch = false;
        ASSERT_EQ (KeywiseLinkSecret::readFile (appData().getChildFile ("library-agent-secret"), options.secret), juce::String());
        client = std::make_unique<Client> (options);
        ASSERT_TRUE (waitFor ([this] { return client->getStatus().code == Client::connected; })) << client->getStatus().text;
    }

    double secondsSinceStart() const { return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0; }

    KeywiseTestFolder folder { "kw-headless" }; // short: the instance socket path must fit an address
    juce::File dataHome;
    std::unique_ptr<KeywiseVirtualDisplay> display;
    std::vector<std::unique_ptr<KeywiseChildProcess>> instances;
    std::unique_ptr<Client> client;
    double started = 0.0;
};

TEST_F (HeadlessAgent, ServesOnLoopbackOnlyAndQuitsWhenNoPlugInComes)
{
    auto& agent = launch ({ "--library-agent" });
    ASSERT_TRUE (waitFor (servesOnlyTheLibraryPort)) << describeListening() << agent.wait (0).err;
    const auto servingSince = juce::Time::getMillisecondCounterHiRes();

    // Where plug-ins find the program and its key, private to the user.
    const auto appPath = appData().getChildFile ("app-path");
    EXPECT_EQ (appPath.loadFileAsString().trim(), juce::File (KeywiseChildProcess::getApplicationPath()).getFullPathName());
    EXPECT_EQ (modeOf (appPath), 0600);
    EXPECT_EQ (modeOf (appData().getChildFile ("library-agent-secret")), 0600);

    const auto ended = agent.wait (keywiseWaitLimitMs);
    ASSERT_TRUE (ended.exited) << ended.describe();
    EXPECT_EQ (ended.exitCode, 0) << ended.describe();
    // About ten seconds of serving without a plug-in, counted from when it serves: a sanitized
    // build on a loaded machine takes seconds to start, and its timer may come late, so only the
    // lower bound is tight; the upper one tells an agent that stays from one that quits late.
    EXPECT_GE (ended.seconds, 9.5);
    EXPECT_LE ((juce::Time::getMillisecondCounterHiRes() - servingSince) / 1000.0, 60.0);
    EXPECT_FALSE (ended.err.contains ("display")) << ended.err;
}

TEST_F (HeadlessAgent, APlugInKeepsItRunningUntilItDisconnects)
{
    auto& agent = launch ({ "--library-agent" });
    ASSERT_TRUE (waitFor (servesOnlyTheLibraryPort)) << describeListening() << agent.wait (0).err;
    connectPlugIn();

    // Past the 10 s check, with the plug-in connected, it stays.
    waitFor ([this] { return secondsSinceStart() > 11.5; }, 15000);
    ASSERT_TRUE (agent.isRunning());
    EXPECT_EQ (client->getStatus().code, Client::connected);

    const auto leaving = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    const auto ended = agent.wait (keywiseWaitLimitMs);
    ASSERT_TRUE (ended.exited) << ended.describe();
    EXPECT_EQ (ended.exitCode, 0) << ended.describe();
    // It quits on the plug-in's leaving, not at a later idle check; the bound allows a loaded machine.
    EXPECT_LT ((juce::Time::getMillisecondCounterHiRes() - leaving) / 1000.0, 60.0);
}

TEST_F (HeadlessAgent, ANormalStartShowsItsWindowAndClosingOnlyHidesItWhileAPlugInIsConnected)
{
    display = std::make_unique<KeywiseVirtualDisplay> (folder.folder);
    ASSERT_TRUE (display->isRunning()) << "this test needs Xvfb (package xvfb)";

    auto& agent = launch ({ "--library-agent" }, true);
    ASSERT_TRUE (waitFor (servesOnlyTheLibraryPort)) << describeListening() << agent.wait (0).err;
    connectPlugIn();

    // A second headless start changes nothing; a normal one brings the window.
    auto& repeated = launch ({ "--library-agent" }, true);
    const auto repeatedEnd = repeated.wait (keywiseWaitLimitMs);
    EXPECT_TRUE (repeatedEnd.exited && repeatedEnd.exitCode == 0) << repeatedEnd.describe();
    EXPECT_TRUE (agent.isRunning());
    EXPECT_EQ (display->findWindowOf (agent.getProcessId()), 0u);

    auto& normal = launch ({}, true);
    const auto normalEnd = normal.wait (keywiseWaitLimitMs);
    EXPECT_TRUE (normalEnd.exited && normalEnd.exitCode == 0) << normalEnd.describe();
    ASSERT_TRUE (waitFor ([&] { return display->isViewable (display->findWindowOf (agent.getProcessId())); }))
        << "the headless instance did not show its window";
    const auto window = display->findWindowOf (agent.getProcessId());

    // The close button while the plug-in is connected: hidden, not gone. A request that reaches a
    // window JUCE is still setting up is lost, as a click would be: the user clicks again.
    bool hidden = false;

    for (int click = 0; click < 10 && ! hidden; ++click)
    {
        display->sendCloseRequest (window);
        hidden = waitFor ([&] { return ! display->isViewable (window); }, 1000);
    }

    ASSERT_TRUE (hidden) << "the window stayed on screen";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (agent.isRunning());

    client.reset();
    const auto ended = agent.wait (keywiseWaitLimitMs);
    ASSERT_TRUE (ended.exited) << ended.describe();
    EXPECT_EQ (ended.exitCode, 0) << ended.describe();
    EXPECT_TRUE (appData().getChildFile ("Velqo Keywise DJ.settings").loadFileAsString().contains ("filterState"));
}
TEST_F (HeadlessAgent, TracksTheScanToolAddsBesideItReachAConnectedPlugIn)
{
    auto& agent = launch ({ "--library-agent" });
    ASSERT_TRUE (waitFor (servesOnlyTheLibraryPort)) << describeListening() << agent.wait (0).err;
    connectPlugIn();

    const auto ready = [this] { const auto s = client->getStatus(); return s.snapshotReady && ! s.loading; };
    client->requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 }, false);
    ASSERT_TRUE (waitFor (ready)) << client->getStatus().text;
    const auto before = client->takeSnapshot();
    ASSERT_TRUE (before.has_value());
    EXPECT_EQ (before->trackCount, 0);

    // Another process writes the Library while the application and the plug-in run.
    const auto track = folder.folder.getChildFile ("added.wav");
    ASSERT_TRUE (writeTone (track));
    auto& scan = launch ({ "--keywise-scan", "--keywise-scan-db=" + appData().getChildFile ("keywise-dj.sqlite").getFullPathName(),
                           "--keywise-scan-path=" + track.getFullPathName(), "--keywise-scan-key-only" });
    const auto scanned = scan.wait (keywiseWaitLimitMs);
    ASSERT_TRUE (scanned.exited && scanned.exitCode == 0) << scanned.describe();

    // The notice raises the revision and brings the newer snapshot without anyone asking.
    ASSERT_TRUE (waitFor ([&] { return client->getStatus().revision > before->revision && ready(); })) << client->getStatus().text;
    const auto after = client->takeSnapshot();
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->trackCount, 1);
    ASSERT_EQ (after->tracks.size(), 1u);
    EXPECT_EQ (after->tracks[0].path, track.getFullPathName());
    EXPECT_GT (after->revision, before->revision);
}

// A socket on the link's port, as another program holding it would have.
int holdLibraryPort()
{
    const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (49847);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (handle >= 0
        && (::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (handle, 4) != 0))
    {
        ::close (handle);
        return -1;
    }

    return handle;
}

double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

TEST_F (HeadlessAgent, AStartWhileThePortIsHeldServesOnceItIsFreedAndAPlugInStartsItAgainAfterATerm)
{
    // The plug-in opens while another program holds the port, then the application starts.
    const auto holder = holdLibraryPort();
    ASSERT_GE (holder, 0) << std::strerror (errno);

    // A plug-in that finds no application starts it with this data folder, as the host's would.
    const ScopedEnvironment plugInDataHome ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8());
    auto& agent = launch ({ "--library-agent" });
    ASSERT_TRUE (waitFor ([&] { return agent.readErrorOutput().contains (KeywiseLibraryAgent::listenFailedText); }))
        << agent.readErrorOutput();

    Client::Options options;
    options.applicationPath = KeywiseChildProcess::getApplicationPath();
    ASSERT_EQ (KeywiseLinkSecret::readFile (appData().getChildFile ("library-agent-secret"), options.secret), juce::String());
    client = std::make_unique<Client> (options);
    client->requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 }, false);
    const auto ready = [this] { const auto s = client->getStatus(); return s.code == Client::connected && s.snapshotReady && ! s.loading; };

    // Well inside the ten seconds that a headless start waits for its first plug-in.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_FALSE (ready());
    ::close (holder);
    const auto freed = nowSeconds();

    ASSERT_TRUE (waitFor (ready)) << client->getStatus().text << "; " << describeListening() << agent.readErrorOutput();
    const auto served = nowSeconds();
    EXPECT_TRUE (servesOnlyTheLibraryPort()) << describeListening();
    std::cout << "[ figure ] freeing the port to the plug-in's snapshot: " << juce::String (served - freed, 2) << " s" << std::endl;

    // A TERM of that application: after its grace the plug-in starts a new one, which serves it.
    agent.sendSignal (SIGTERM);
    const auto ended = agent.wait (keywiseWaitLimitMs);
    ASSERT_FALSE (ended.hung) << ended.describe();
    const auto termed = nowSeconds();
    ASSERT_TRUE (waitFor ([&] { return ! ready(); }));
    ASSERT_TRUE (waitFor (ready, 60000)) << client->getStatus().text << "; " << describeListening();
    std::cout << "[ figure ] the TERM to the restarted application's snapshot: " << juce::String (nowSeconds() - termed, 2) << " s"
              << std::endl;

    // The plug-in leaves and the application it started goes with it.
    client.reset();
    EXPECT_TRUE (waitFor ([] { return listeningSockets().empty(); })) << describeListening();
}

TEST_F (HeadlessAgent, APipeInPlaceOfTheSecretIsRefusedAndTheNextStartServes)
{
    // Another user, or bad luck, left a named pipe where the key should be.
    ASSERT_TRUE (appData().createDirectory());
    const auto secretFile = appData().getChildFile ("library-agent-secret");
    ASSERT_EQ (::mkfifo (secretFile.getFullPathName().toRawUTF8(), 0600), 0);

    // It says why, serves nothing, and ends at once as a failure, which frees the instance for the
    // next start. One that hangs on the pipe ends at the limit instead.
    auto& refused = launch ({ "--library-agent" });
    const auto ended = refused.wait (60000);
    ASSERT_TRUE (ended.exited) << "the start hung: " << ended.describe();
    EXPECT_EQ (ended.exitCode, 1) << ended.describe();
    std::printf ("a refused start ended after %.1f s\n", ended.seconds);
    EXPECT_TRUE (ended.err.contains ("The Keywise DJ library agent secret " + secretFile.getFullPathName() + " is not a regular file"))
        << ended.err;
    EXPECT_TRUE (isFifo (secretFile)) << "the pipe is left as it was";

    ASSERT_TRUE (secretFile.deleteFile());
    auto& agent = launch ({ "--library-agent" });
    ASSERT_TRUE (waitFor (servesOnlyTheLibraryPort)) << describeListening() << agent.wait (0).err;
    connectPlugIn();
}

// A start that only prints or writes its report: the usage text, the parameter dump and the tools.
class ToolStart : public HeadlessAgent
{
protected:
    void SetUp() override
    {
        HeadlessAgent::SetUp();

        if (IsSkipped())
            return;

        tone = folder.folder.getChildFile ("tone.wav");
        constexpr double rate = 22050.0;
        juce::AudioBuffer<float> buffer (1, (int) rate);

        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (0, n, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * n / rate));

        auto stream = std::make_unique<juce::FileOutputStream> (tone);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    struct Run
    {
        KeywiseChildProcess::Result ended;
        std::set<std::string> listened; // every listening socket seen while it ran
    };

    // Watches the namespace's listening sockets as often as it can until the child ends.
    Run runWatchingPorts (const juce::StringArray& arguments)
    {
        auto& child = launch (arguments);
        Run run;

        for (siginfo_t ended {}; ended.si_pid == 0 && secondsSinceStart() < 60.0;)
        {
            for (const auto& socket : listeningSockets())
                run.listened.insert (socket);

            // Looks without reaping: the child's own wait collects it below.
            if (::waitid (P_PID, (id_t) child.getProcessId(), &ended, WEXITED | WNOHANG | WNOWAIT) != 0)
                break;
        }

        run.ended = child.wait (60000);
        return run;
    }

    // A Library whose scan was cut off while a file was being analysed, as a killed instance leaves it.
    void makeLibraryWithAnInterruptedScan()
    {
        ASSERT_TRUE (appData().createDirectory());
        const auto database = appData().getChildFile ("keywise-dj.sqlite");
        const auto request = KeywiseLibrary::addScanRequest (database, { folder.folder.getFullPathName() }, {});
        ASSERT_EQ (request.error, juce::String());
        ASSERT_EQ (request.requests.size(), 1u);
        const auto queued = KeywiseLibrary::enqueueDiscoveredFiles (database, request.requests.front().id,
                                                                    { makeTrackRecordForFile (tone, queuedStatusText()) });
        ASSERT_EQ (queued.error, juce::String());
        ASSERT_EQ (queued.jobs.size(), 1u);
        ASSERT_TRUE (KeywiseLibrary::setScanJobState (database, queued.jobs.front().id, analyzingStatusText()).succeeded());
    }

    KeywiseTestRows libraryRows() const
    {
        KeywiseLibraryTestDatabase raw (appData().getChildFile ("keywise-dj.sqlite"));
        auto rows = toTestRows (raw.rows ("select 'job', id, path, state from scan_jobs order by id"));
        const auto more = toTestRows (raw.rows ("select 'track', path, status from tracks order by path"));
        rows.insert (rows.end(), more.begin(), more.end());
        const auto requests = toTestRows (raw.rows ("select 'request', id from scan_requests order by id"));
        rows.insert (rows.end(), requests.begin(), requests.end());
        return rows;
    }

    // The files below the data folder, by path relative to it.
    std::set<std::string> filesInDataHome() const
    {
        std::set<std::string> names;

        for (const auto& entry : juce::RangedDirectoryIterator (dataHome, true, "*", juce::File::findFiles))
            names.insert (entry.getFile().getRelativePathFrom (dataHome).toStdString());

        return names;
    }

    juce::StringArray startCase (const juce::String& name) const
    {
        const auto output = folder.folder.getChildFile ("out.json").getFullPathName();

        if (name == "--help")
            return { "--help" };
        if (name == "--dump-param-traits")
            return { "--dump-param-traits", "--dump-param-traits-path=" + folder.folder.getChildFile ("traits.json").getFullPathName() };
        if (name == "--keywise-detect")
            return { "--keywise-detect", "--keywise-detect-path=" + tone.getFullPathName(), "--keywise-detect-output=" + output };
        if (name == "--keywise-scan")
            return { "--keywise-scan", "--keywise-scan-db=" + folder.folder.getChildFile ("own.sqlite").getFullPathName(),
                     "--keywise-scan-path=" + tone.getFullPathName(), "--keywise-scan-output=" + output };
        return { "--keywise-library", "--keywise-library-output=" + output };
    }

    juce::File tone;
};

TEST_F (ToolStart, StartsNoLibraryServiceAndLeavesTheLibraryAsItWas)
{
    const char* const names[] { "--help", "--dump-param-traits", "--keywise-detect", "--keywise-scan", "--keywise-library" };

    for (const bool withLibrary : { false, true })
    {
        for (const auto* name : names)
        {
            SCOPED_TRACE (juce::String (name) + (withLibrary ? " beside an interrupted scan" : " in a fresh data folder"));
            KeywiseTestFolder::remove (dataHome);
            ASSERT_TRUE (dataHome.createDirectory());

            if (withLibrary)
                makeLibraryWithAnInterruptedScan();

            const auto rowsBefore = withLibrary ? libraryRows() : KeywiseTestRows();
            const auto filesBefore = filesInDataHome();
            const auto run = runWatchingPorts (startCase (name));

            ASSERT_TRUE (run.ended.exited) << run.ended.describe();
            EXPECT_EQ (run.ended.exitCode, 0) << run.ended.describe();
            EXPECT_TRUE (run.listened.empty()) << "it listened on " << *run.listened.begin();
            EXPECT_EQ (filesInDataHome(), filesBefore) << "it wrote into the data folder";

            if (withLibrary)
                EXPECT_EQ (libraryRows(), rowsBefore) << "it touched the persisted scan";
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Before anything makes a thread: a user namespace cannot be entered by a threaded process.
    privateNetwork = KeywisePrivateNetwork::enter();
    auto* display = new KeywiseSuiteDisplay();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (display); // GoogleTest deletes it
    return RUN_ALL_TESTS();
}
