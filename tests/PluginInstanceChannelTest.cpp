/*
 * Runs several instance channels against one folder and checks which becomes the owner of the
 * socket there, which hand their arguments to that owner and which fail with a message. Most tests
 * use channel objects within this process; where an instance must be killed or belong to another
 * user, a forked child plays it and reports over a pipe. A raw socket client sends bytes that a
 * channel would not produce. The handlers record what arrived in one shared, locked list, which
 * the tests read once the claims have returned.
 */
#include "PluginInstanceChannel.h"

#include "KeywiseTestFolder.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace
{
// What an instance was handed, for the test thread to look at.
struct Received
{
    // Guards the list, because handlers may run on other threads than the test's, several channels
    // sharing this one object.
    std::mutex lock;
    std::vector<juce::StringArray> starts;

    // The returned handler keeps a pointer to this object, which must therefore outlive the
    // channel. With accept false the start is still recorded but declined, so the count then shows
    // attempts rather than successful handovers.
    PluginInstanceChannel::ArgumentsHandler handler (bool accept = true)
    {
        return [this, accept] (const juce::StringArray& arguments) {
            std::lock_guard<std::mutex> guard (lock);
            starts.push_back (arguments);
            return accept;
        };
    }

    size_t count()
    {
        std::lock_guard<std::mutex> guard (lock);
        return starts.size();
    }

    bool anyArgumentLongerThan (int length)
    {
        std::lock_guard<std::mutex> guard (lock);

        for (const auto& arguments : starts)
            for (const auto& argument : arguments)
                if (argument.length() > length)
                    return true;

        return false;
    }
};

juce::StringArray noArguments() { return {}; }

// A raw peer that writes whatever bytes a test gives it and reports whether the instance answered.
bool sendRaw (const juce::File& socketFile, const juce::MemoryBlock& bytes)
{
    const int connection = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);

    // Bounds the wait for an answer to three seconds, so an instance that neither replies nor
    // hangs up cannot block the test for good.
    timeval limit { 3, 0 };
    ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));

    bool answered = false;

    if (::connect (connection, (const sockaddr*) &address, sizeof (address)) == 0)
    {
        ::send (connection, bytes.getData(), bytes.getSize(), MSG_NOSIGNAL);
        ::shutdown (connection, SHUT_WR);
        // The writing side is closed by now, so the instance sees the end of a cut message instead
        // of waiting for the rest, while the answer can still come back.
        unsigned char answer = 0;
        // One byte of any value counts as an answer. A closed connection gives 0 and a timeout
        // gives -1, and both mean unanswered.
        answered = ::recv (connection, &answer, 1, 0) == 1;
    }

    ::close (connection);
    return answered;
}

// Puts a four-byte little-endian length in front of the rest. The length is not checked against
// what follows, so a test can announce more than it sends.
juce::MemoryBlock lengthThen (juce::uint32 length, const juce::MemoryBlock& rest = {})
{
    juce::MemoryBlock block;
    const auto little = juce::ByteOrder::swapIfBigEndian (length);
    block.append (&little, 4);
    block.append (rest.getData(), rest.getSize());
    return block;
}

// Frames one argument the same way, but with its true size. The size is passed in, so the bytes
// may contain a NUL. "--x" gives 4 + 3 = 7 bytes, the length announced for it in the tests below.
juce::MemoryBlock argumentBytes (const char* bytes, size_t size)
{
    juce::MemoryBlock block;
    const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
    block.append (&little, 4);
    block.append (bytes, size);
    return block;
}

// The channels are locals of the test bodies, so they are destroyed before these members, which
// their handlers and sockets still use.
class InstanceChannel : public ::testing::Test
{
protected:
    KeywiseTestFolder folder { "keywise-instance" };
    Received received;
};

TEST_F (InstanceChannel, FirstClaimOwnsAPrivateSocketAndLaterStartsHandTheirArgumentsOver)
{
    PluginInstanceChannel owner (folder.folder, received.handler());
    ASSERT_EQ (owner.claim (noArguments()).role, PluginInstanceChannel::Role::owner);

    struct stat status
    {
    };
    ASSERT_EQ (::stat (owner.getSocketFile().getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISSOCK (status.st_mode));
    EXPECT_EQ (status.st_mode & 0777, 0600u);

    // The vector arrives as it was: no joining at blanks, no splitting at quotes.
    const juce::StringArray forwarded { "--loadPreset=/music/My \"Live\" Set.state", "", "two  blanks",
                                        "--x='a b'", "line\nbreak", juce::String::fromUTF8 ("Bj\xc3\xb6rk \xe2\x99\xaf") };

    PluginInstanceChannel later (folder.folder, received.handler());
    const auto claim = later.claim (forwarded);
    EXPECT_EQ (claim.role, PluginInstanceChannel::Role::forwarded) << claim.error;
    EXPECT_FALSE (later.isOwner());

    PluginInstanceChannel empty (folder.folder, received.handler());
    EXPECT_EQ (empty.claim (noArguments()).role, PluginInstanceChannel::Role::forwarded);

    // No wait is needed: claim returns as forwarded only after the owner's handler has accepted.
    // The empty argument list counts as a start too.
    ASSERT_EQ (received.count(), 2u);
    EXPECT_EQ (received.starts[0], forwarded);
    EXPECT_TRUE (received.starts[1].isEmpty());
}

TEST_F (InstanceChannel, TheSocketOfAnInstanceGoesWithIt)
{
    const auto socketFile = folder.folder.getChildFile ("instance.sock");

    {
        // The inner block ends this channel's life, and its destructor has to remove the socket
        // file.
        PluginInstanceChannel owner (folder.folder, received.handler());
        ASSERT_EQ (owner.claim (noArguments()).role, PluginInstanceChannel::Role::owner);
        EXPECT_TRUE (socketFile.exists());
    }

    EXPECT_FALSE (socketFile.exists());

    PluginInstanceChannel next (folder.folder, received.handler());
    EXPECT_EQ (next.claim (noArguments()).role, PluginInstanceChannel::Role::owner);
}

TEST_F (InstanceChannel, ASocketLeftByAKilledInstanceIsReplaced)
{
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        PluginInstanceChannel owner (folder.folder, [] (const juce::StringArray&) { return true; });
        const char role = owner.claim (noArguments()).role == PluginInstanceChannel::Role::owner ? 'o' : 'x';
        [[maybe_unused]] auto written = ::write (ready[1], &role, 1);
        ::pause();
        ::_exit (0);
    }

    // Blocks until the child has made its claim, so the kill cannot come before the socket exists.
    // SIGKILL lets no destructor run.
    char role = 0;
    const auto read = ::read (ready[0], &role, 1);
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    ::close (ready[0]);
    ::close (ready[1]);
    // Checked only after the child is reaped and the pipe closed, so a failure here leaves neither
    // behind.
    ASSERT_EQ (read, 1);
    ASSERT_EQ (role, 'o');

    // The killed process could not clean up: its socket file stays, with nobody listening.
    const auto socketFile = folder.folder.getChildFile ("instance.sock");
    ASSERT_TRUE (socketFile.exists());

    PluginInstanceChannel next (folder.folder, received.handler());
    ASSERT_EQ (next.claim (noArguments(), 1000).role, PluginInstanceChannel::Role::owner);

    // Owning the folder is not enough: a further start must reach the replacement and be counted
    // once.
    PluginInstanceChannel later (folder.folder, received.handler());
    EXPECT_EQ (later.claim ({ "--show-library" }).role, PluginInstanceChannel::Role::forwarded);
    EXPECT_EQ (received.count(), 1u);
}

TEST_F (InstanceChannel, StartsRacingEachOtherEndWithOneOwner)
{
    constexpr int starts = 8;
    std::vector<std::unique_ptr<PluginInstanceChannel>> channels;
    // Sized up front, so each thread writes its own element and no lock is needed; they are read
    // after the joins.
    std::vector<PluginInstanceChannel::Claim> claims (starts);

    for (int i = 0; i < starts; ++i)
        channels.push_back (std::make_unique<PluginInstanceChannel> (folder.folder, received.handler()));

    // Holds the threads back until all are created, so that their claims overlap.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int i = 0; i < starts; ++i)
        threads.emplace_back ([&, i] {
            while (! go)
                std::this_thread::yield();

            claims[(size_t) i] = channels[(size_t) i]->claim ({ juce::String (i) });
        });

    go = true;

    for (auto& thread : threads)
        thread.join();

    int owners = 0, forwarded = 0;

    for (auto& claim : claims)
    {
        owners += claim.role == PluginInstanceChannel::Role::owner ? 1 : 0;
        forwarded += claim.role == PluginInstanceChannel::Role::forwarded ? 1 : 0;
    }

    EXPECT_EQ (owners, 1);
    EXPECT_EQ (forwarded, starts - 1);
    EXPECT_EQ (received.count(), (size_t) starts - 1);
}

TEST_F (InstanceChannel, AnInstanceOnItsWayOutIsWaitedFor)
{
    auto leaving = std::make_unique<PluginInstanceChannel> (folder.folder, received.handler (false));
    ASSERT_EQ (leaving->claim (noArguments()).role, PluginInstanceChannel::Role::owner);

    PluginInstanceChannel next (folder.folder, received.handler());
    PluginInstanceChannel::Claim claim;
    // On its own thread, because this claim keeps retrying until the test lets the owner go.
    std::thread start ([&] { claim = next.claim ({ "--x" }, keywiseWaitLimitMs); });

    // The later start keeps trying while the instance declines, and takes over once it is gone.
    EXPECT_TRUE (keywiseWaitUntil ([&] { return received.count() >= 2; }));

    // Destroying the declining owner frees the socket for the waiting start. The wait above uses
    // EXPECT, not ASSERT, so that a failure still gets to the join; destroying a joinable thread
    // would end the program.
    leaving.reset();
    start.join();
    EXPECT_EQ (claim.role, PluginInstanceChannel::Role::owner) << claim.error;
}

TEST_F (InstanceChannel, FailuresAreSentences)
{
    PluginInstanceChannel declining (folder.folder, received.handler (false));
    ASSERT_EQ (declining.claim (noArguments()).role, PluginInstanceChannel::Role::owner);

    PluginInstanceChannel patient (folder.folder, received.handler());
    const auto unanswered = patient.claim ({ "--x" }, 300);
    EXPECT_EQ (unanswered.role, PluginInstanceChannel::Role::failed);
    EXPECT_EQ (unanswered.error, "Another instance is running but did not take the command line within 0.3 s: "
                                     + declining.getSocketFile().getFullPathName());

    // One byte over the limit once framed: refused here, never sent. (A last attempt of the patient
    // start may still reach the declining instance after its claim gave up, so the test looks for
    // the long argument rather than counting.)
    PluginInstanceChannel talkative (folder.folder, received.handler());
    // The limit is 65536, so this is 65533 letters; the four-byte argument length makes it 65537,
    // one too many.
    const auto tooLong = talkative.claim ({ juce::String::repeatedString ("a", (int) PluginInstanceChannel::maximumMessageBytes - 3) });
    EXPECT_EQ (tooLong.role, PluginInstanceChannel::Role::failed);
    EXPECT_EQ (tooLong.error, "The command line is too long to hand to the running instance (65537 bytes, at most 65536).");
    EXPECT_FALSE (received.anyArgumentLongerThan (1000));

    // A socket path that does not fit an address is an error, never a shortened name.
    auto deep = folder.folder;

    // A Linux socket address has 108 bytes for the path, one of them for the ending NUL. Folders
    // are added until the path exceeds 107 bytes.
    while (deep.getChildFile ("instance.sock").getFullPathName().getNumBytesAsUTF8() <= 107)
        deep = deep.getChildFile ("nested-folder");

    // The folder exists, so the length of the path is the only thing left to fail on.
    ASSERT_TRUE (deep.createDirectory());
    PluginInstanceChannel tooDeep (deep, received.handler());
    const auto path = deep.getChildFile ("instance.sock").getFullPathName();
    const auto unreachable = tooDeep.claim (noArguments());
    EXPECT_EQ (unreachable.role, PluginInstanceChannel::Role::failed);
    EXPECT_EQ (unreachable.error, "The instance socket path is " + juce::String (path.getNumBytesAsUTF8())
                                      + " bytes long, more than a Unix-domain socket address holds (107): " + path);
    EXPECT_EQ (deep.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (InstanceChannel, MalformedMessagesAreDroppedUnanswered)
{
    PluginInstanceChannel owner (folder.folder, received.handler());
    ASSERT_EQ (owner.claim (noArguments()).role, PluginInstanceChannel::Role::owner);

    // Each row breaks one rule. The oversized message is complete, but 4 + 65533 is one byte over
    // the limit. The short payload announces 20 bytes and brings 7. The overlong argument claims
    // 255 bytes where 3 follow. The cut argument length has 2 of its 4 bytes. In the UTF-8 row, c3
    // needs a continuation byte and 28 is none.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "nothing at all", {} },
        { "a cut header", juce::MemoryBlock ("\x05\x00", 2) },
        { "a whole message above the limit", lengthThen (65537, argumentBytes (std::string (65533, 'a').data(), 65533)) },
        { "a payload shorter than announced", lengthThen (20, argumentBytes ("--x", 3)) },
        { "an argument longer than the payload", lengthThen (7, juce::MemoryBlock ("\xff\x00\x00\x00--x", 7)) },
        { "a cut argument length", lengthThen (2, juce::MemoryBlock ("\x01\x00", 2)) },
        { "invalid UTF-8", lengthThen (6, argumentBytes ("\xc3\x28", 2)) },
        { "a NUL byte", lengthThen (7, argumentBytes ("a\0b", 3)) },
    };

    for (auto& malformed : cases)
    {
        SCOPED_TRACE (malformed.name);
        EXPECT_FALSE (sendRaw (owner.getSocketFile(), malformed.bytes));
    }

    EXPECT_EQ (received.count(), 0u);

    // And the instance still serves.
    EXPECT_TRUE (sendRaw (owner.getSocketFile(), lengthThen (7, argumentBytes ("--x", 3))));
    ASSERT_EQ (received.count(), 1u);
    EXPECT_EQ (received.starts[0], juce::StringArray { "--x" });
}

TEST_F (InstanceChannel, AnInstanceOfAnotherUserIsNeitherServedNorTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run an instance as another user";

    // The other user's instance runs shut into its own folder, which it owns.
    const auto otherFolder = folder.folder.getChildFile ("other");
    ASSERT_TRUE (otherFolder.createDirectory());
    ASSERT_EQ (::chown (otherFolder.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    // The child reports through ready that it has claimed; the parent tells it through done that
    // it may leave.
    int ready[2], done[2];
    ASSERT_EQ (::pipe (ready), 0);
    ASSERT_EQ (::pipe (done), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);

        // The order matters: chroot needs root, and the group must change before the user, since
        // setgid would be refused once root is given up. Exit code 2 marks a failure here.
        if (::chroot (otherFolder.getFullPathName().toRawUTF8()) != 0 || ::chdir ("/") != 0
            || ::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);

        std::atomic<int> served { 0 };
        // After chroot, "/" is the folder the parent knows as "other", so both sides meet at the
        // same socket file.
        PluginInstanceChannel owner (juce::File ("/"), [&] (const juce::StringArray&) { ++served; return true; });
        const char role = owner.claim (noArguments()).role == PluginInstanceChannel::Role::owner ? 'o' : 'x';
        [[maybe_unused]] auto written = ::write (ready[1], &role, 1);
        char finished = 0;
        // Keeps the instance alive and listening while the parent runs its checks.
        [[maybe_unused]] auto read = ::read (done[0], &finished, 1);
        ::_exit (served == 0 ? 0 : 1);
    }

    char role = 0;
    ASSERT_EQ (::read (ready[0], &role, 1), 1);
    ASSERT_EQ (role, 'o') << "the other user's instance could not start";

    PluginInstanceChannel mine (otherFolder, received.handler());
    const auto claim = mine.claim ({ "--x" }, 1000);
    EXPECT_EQ (claim.role, PluginInstanceChannel::Role::failed);
    EXPECT_EQ (claim.error, "The instance socket is served by another user: " + mine.getSocketFile().getFullPathName());
    // The refusal works in the other direction too: this peer skips the check that claim makes and
    // sends a well-formed message, yet the instance gives no answer.
    EXPECT_FALSE (sendRaw (mine.getSocketFile(), lengthThen (7, argumentBytes ("--x", 3))));

    const char finished = 1;
    [[maybe_unused]] auto written = ::write (done[1], &finished, 1);
    int status = 0;
    ::waitpid (child, &status, 0);

    for (auto descriptor : { ready[0], ready[1], done[0], done[1] })
        ::close (descriptor);

    // A child ended by a signal has no exit code to read. Code 0 means its handler never ran, 1
    // that it took a message.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the other user's instance took a root peer's message";
}
} // namespace
