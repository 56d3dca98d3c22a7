// The application started where no graphical display can be had: the starts that need a window
// end with exit code 1 and one sentence, never a crash; the starts that need none run as usual and
// never connect to a display.

#include "KeywiseChildProcess.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
// An X display that counts who connects and hangs up on them at once, so a client's connection
// fails as it would at a server that refuses it. It listens in the abstract socket namespace, where
// Xlib looks first, so no file is left behind and no real server is disturbed.
class RefusingDisplay
{
public:
    RefusingDisplay()
    {
        for (int number = 4000 + (int) (::getpid() % 4000); number < 9000 && listener < 0; number += 37)
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto name = "/tmp/.X11-unix/X" + std::to_string (number);
            std::memcpy (address.sun_path + 1, name.data(), name.size());
            const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());

            if (::bind (fd, (sockaddr*) &address, length) == 0 && ::listen (fd, 8) == 0)
            {
                listener = fd;
                displayName = ":" + juce::String (number);
            }
            else
                ::close (fd);
        }

        if (listener >= 0)
            acceptor = std::thread ([this] {
                for (;;)
                {
                    const int client = ::accept (listener, nullptr, nullptr);

                    if (client < 0)
                        return;

                    ++connections;
                    ::close (client);
                }
            });
    }

    ~RefusingDisplay()
    {
        if (listener >= 0)
        {
            ::shutdown (listener, SHUT_RDWR);
            ::close (listener);
            acceptor.join();
        }
    }

    bool isListening() const noexcept { return listener >= 0; }

    juce::String displayName;
    std::atomic<int> connections { 0 };

private:
    int listener = -1;
    std::thread acceptor;
};

struct StartCase
{
    const char* name;
    juce::StringArray arguments;
};

class StartWithoutDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A private data folder: the start must not meet the user's settings or running instance.
        dataHome = folder.folder.getChildFile ("d");
        dataHome.createDirectory();
        ASSERT_TRUE (display.isListening());
    }

    KeywiseChildProcess::Result start (const juce::StringArray& arguments, bool withRefusingDisplay, int limitMilliseconds = 5000)
    {
        juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
        commandLine.addArray (arguments);

        juce::StringPairArray set;
        set.set ("XDG_DATA_HOME", dataHome.getFullPathName());
        juce::StringArray unset { "WAYLAND_DISPLAY" };

        if (withRefusingDisplay)
            set.set ("DISPLAY", display.displayName);
        else
            unset.add ("DISPLAY");

        KeywiseChildProcess child (commandLine, set, unset, folder.folder);
        return child.wait (limitMilliseconds);
    }

    KeywiseTestFolder folder { "kw-no-display" }; // short: the instance socket path must fit an address
    juce::File dataHome;
    RefusingDisplay display;
};

const juce::String displayFree = "The command-line tools (--keywise-detect, --keywise-scan, --keywise-library) and --library-agent run without one";

// The traits file as written, without its time of writing.
juce::String readTraitsWithoutTime (const juce::File& file)
{
    auto text = file.loadFileAsString();
    const auto start = text.indexOf ("\"generatedAtUtc\"");
    return start < 0 ? text : text.replaceSection (start, text.indexOfChar (start, ',') - start, {});
}

TEST_F (StartWithoutDisplay, WindowStartsEndWithTheSentenceAndCodeOne)
{
    const StartCase cases[] = {
        { "plain start", {} },
        { "--savePreset", { "--savePreset=" + folder.path ("x.state") } },
        { "--loadPreset", { "--loadPreset=" + folder.path ("missing.state") } },
        { "--unit-tests", { "--unit-tests", "--test-auto-close" } },
        { "capture", { "--captureName=demo", "--captureState=" + folder.path ("capture") } },
    };

    for (auto& startCase : cases)
    {
        const auto window = juce::String (startCase.name) == "--unit-tests" ? juce::String ("self-test window")
                            : juce::String (startCase.name) == "capture"    ? juce::String ("capture window")
                                                                            : juce::String ("window");
        const auto opening = "Velqo Keywise DJ needs a graphical display to open its " + window + " (";
        const auto closing = "). " + displayFree + "; for the " + window + " use a desktop session or xvfb-run.\n";

        for (bool refusing : { false, true })
        {
            SCOPED_TRACE (juce::String (startCase.name) + (refusing ? " at a refusing display" : " with DISPLAY unset"));
            auto run = start (startCase.arguments, refusing);

            ASSERT_TRUE (run.exited) << run.describe();
            EXPECT_EQ (run.exitCode, 1) << run.describe();
            const auto reason = refusing ? "the X display \"" + display.displayName + "\" could not be opened"
                                         : juce::String ("DISPLAY is not set");
            EXPECT_TRUE (run.err.endsWith (opening + reason + closing)) << run.err;
            EXPECT_TRUE (run.out.isEmpty()) << run.out;
        }

        EXPECT_FALSE (juce::File (folder.path ("x.state")).exists());
    }
}

TEST_F (StartWithoutDisplay, DisplayFreeStartsNeverConnectAndBehaveTheSame)
{
    const auto fixture = getSourceTreeFile ("test/keywise-dj/re3-e-phrygian.flac");
    ASSERT_TRUE (fixture.existsAsFile());

    const StartCase cases[] = {
        { "--help", { "--help" } },
        { "--help with --unit-tests", { "--help", "--unit-tests" } },
        { "--keywise-detect", { "--keywise-detect", "--keywise-detect-path=" + fixture.getFullPathName() } },
        { "--dump-param-traits", { "--dump-param-traits", "--dump-param-traits-path=" + folder.path ("traits.json") } },
        { "--library-agent", { "--library-agent" } }, // serves for 10 s when no plug-in comes, then quits
    };

    for (auto& startCase : cases)
    {
        SCOPED_TRACE (startCase.name);
        // A limit against a hang only: a run ends when the program does. A detection in a sanitized
        // build on a loaded machine takes several seconds, and the agent waits 10 s for a plug-in.
        constexpr int limit = 60000;
        const auto withoutDisplay = start (startCase.arguments, false, limit);
        const auto traitsWithout = readTraitsWithoutTime (folder.path ("traits.json"));
        const auto atRefusingDisplay = start (startCase.arguments, true, limit);
        const auto traitsAt = readTraitsWithoutTime (folder.path ("traits.json"));

        ASSERT_TRUE (withoutDisplay.exited) << withoutDisplay.describe();
        ASSERT_TRUE (atRefusingDisplay.exited) << atRefusingDisplay.describe();
        EXPECT_EQ (withoutDisplay.exitCode, 0) << withoutDisplay.describe();
        EXPECT_EQ (atRefusingDisplay.exitCode, 0) << atRefusingDisplay.describe();
        EXPECT_FALSE (withoutDisplay.out.isEmpty() && traitsWithout.isEmpty() && ! startCase.arguments.contains ("--library-agent"));
        EXPECT_EQ (withoutDisplay.out, atRefusingDisplay.out);
        EXPECT_TRUE (traitsWithout == traitsAt) << "the parameter traits differ";
        EXPECT_EQ (display.connections.load(), 0) << "a start without a window connected to the display";
    }
}
} // namespace
