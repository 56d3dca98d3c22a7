// The per-user secret of the loopback link: its file, what is refused, and the HMAC behind the
// handshake proofs.

#include "KeywiseLinkHandshake.h"
#include "KeywiseLinkSecret.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Group size 0 makes toHexString leave out the spaces between bytes, so a digest of 32 bytes
// becomes 64 joined lower-case digits that can be compared with a vector as text.
juce::String digestHex (const KeywiseLinkHandshake::Digest& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, so a plain
// 0600 file gives exactly 0600. A failed stat gives -1, which equals no mode.
int fileMode (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// The text is written byte for byte: no Unicode header, and a null line ending leaves line feeds
// as they are. The mode is set last and by chmod, because chmod is not narrowed by the umask as
// the mode of a newly created file is.
void writeWithMode (const juce::File& file, const juce::String& text, int mode)
{
    file.replaceWithText (text, false, false, nullptr);
    ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode);
}

// The read on another thread; a read still blocked after the limit is released by a writer on the
// pipe, so that a reader that hangs fails the test instead of holding it for good.
juce::String readOrCreateWithin (const juce::File& file, const juce::File& pipe, KeywiseLinkSecret& secret, bool& blocked)
{
    // The async policy forces a real thread; a deferred call would make wait_for return at once
    // with a status other than ready and look blocked. The lambda holds references to the caller's
    // objects, so the thread must end before this function returns.
    auto reading = std::async (std::launch::async, [&] { return KeywiseLinkSecret::readOrCreateFile (file, secret); });
    blocked = reading.wait_for (std::chrono::seconds (30)) != std::future_status::ready;

    if (blocked)
    {
        // Opening a pipe for writing with O_NONBLOCK succeeds only while a reader has it open or
        // waits to open it, and otherwise fails at once, so this thread cannot hang too. Closing
        // the descriptor then gives the reader an end of file.
        const auto writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

        if (writer >= 0)
            ::close (writer);
    }

    // Waits for the thread to finish, which ends its use of the references, and hands on the error
    // text of the read.
    return reading.get();
}

// 64 digits that include the letters a to f, so that changing the letter case or replacing the
// letter a really alters the text in the tests of refused secrets.
const juce::String validHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
}

TEST (KeywiseLinkHandshake, HmacSha256MatchesTheRfc4231Vectors)
{
    // Keys and messages are std::string so that their lengths travel with them: the keys have 20,
    // 4, 20 and 131 bytes, on both sides of the 64-byte block.
    struct Case
    {
        std::string key, message;
        const char* expected;
    };
    const Case cases[] = {
        { std::string (20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { std::string (20, '\xaa'), std::string (50, '\xdd'), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        // A key longer than the 64-byte block is hashed first.
        { std::string (131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (digestHex (hmacSha256 (c.key.data(), c.key.size(), c.message.data(), c.message.size())), c.expected)
            << "key of " << c.key.size() << " bytes";
}

// One client proof is the reference, and each comparison after it changes a single input: the
// role, the key or the nonce. The challenge is covered by the HMAC rebuilt by hand further down.
TEST (KeywiseLinkHandshake, ProofsDependOnRoleKeyChallengeAndNonce)
{
    KeywiseLinkSecret secret, other;
    ASSERT_TRUE (KeywiseLinkSecret::fromHexText (validHex, secret));
    ASSERT_TRUE (KeywiseLinkSecret::generate (other));

    KeywiseLinkHandshake::Challenge challenge {};
    KeywiseLinkHandshake::Nonce nonce {};
    challenge.fill (1);
    nonce.fill (2);
    auto otherNonce = nonce;
    // Only byte 31 differs, 3 instead of 2, so a proof that read just the start of the nonce would
    // come out equal and fail the test.
    otherNonce[31] = 3;

    const auto client = KeywiseLinkHandshake::makeClientProof (secret, challenge, nonce);
    EXPECT_EQ (client, KeywiseLinkHandshake::makeClientProof (secret, challenge, nonce));
    EXPECT_NE (client, KeywiseLinkHandshake::makeAgentProof (secret, challenge, nonce));
    EXPECT_NE (client, KeywiseLinkHandshake::makeClientProof (other, challenge, nonce));
    EXPECT_NE (client, KeywiseLinkHandshake::makeClientProof (secret, challenge, otherNonce));

    // "client" + A + C under the secret's 32 bytes, as the other end computes it.
    juce::MemoryBlock message;
    // The length 6 leaves out the literal's terminating zero, which would change the HMAC. The
    // order matters too: the challenge is all ones and the nonce all twos, so swapping them gives
    // another message.
    message.append ("client", 6);
    message.append (challenge.data(), challenge.size());
    message.append (nonce.data(), nonce.size());
    EXPECT_EQ (client, hmacSha256 (secret.data(), KeywiseLinkSecret::size, message.getData(), message.getSize()));

    auto changed = client;
    // Flips the lowest bit of byte 31, so a comparison that stopped before the end would wrongly
    // report equality.
    changed[31] ^= 1;
    EXPECT_TRUE (KeywiseLinkHandshake::equalInConstantTime (client.data(), client.data(), client.size()));
    EXPECT_FALSE (KeywiseLinkHandshake::equalInConstantTime (client.data(), changed.data(), client.size()));
}

TEST (KeywiseLinkSecret, HexTextIsExactlySixtyFourLowerCaseDigits)
{
    KeywiseLinkSecret secret;
    ASSERT_TRUE (KeywiseLinkSecret::fromHexText (validHex, secret));
    EXPECT_TRUE (secret.isSet());
    EXPECT_EQ (secret.toHexText(), validHex);

    // Each text breaks one rule: upper-case letters, 63 digits, 65 digits, a letter beyond f, and
    // no text at all.
    for (const auto& bad : { validHex.toUpperCase(), validHex.dropLastCharacters (1), validHex + "0",
                             validHex.replaceCharacter ('a', 'g'), juce::String() })
    {
        // A new secret for each text, so that isSet shows whether this refusal left it unset.
        KeywiseLinkSecret unchanged;
        EXPECT_FALSE (KeywiseLinkSecret::fromHexText (bad, unchanged)) << bad;
        EXPECT_FALSE (unchanged.isSet());
    }
}

TEST (KeywiseLinkSecret, MissingFileIsCreatedOnceWithMode0600)
{
    KeywiseTestFolder temporary ("keywise-link-secret");
    const auto file = temporary.folder.getChildFile ("library-agent-secret");

    KeywiseLinkSecret read;
    // readFile reports a missing file as an error; creating one is left to readOrCreateFile.
    EXPECT_TRUE (KeywiseLinkSecret::readFile (file, read).contains ("does not exist"));
    EXPECT_FALSE (read.isSet());

    KeywiseLinkSecret first, second;
    ASSERT_EQ (KeywiseLinkSecret::readOrCreateFile (file, first), "");
    EXPECT_EQ (fileMode (file), 0600);
    // The file holds the 64 digits and nothing after them, not even a line feed.
    EXPECT_EQ (file.loadFileAsString(), first.toHexText());
    ASSERT_EQ (KeywiseLinkSecret::readOrCreateFile (file, second), "");
    // Equality shows that the second call read the stored key, since a newly generated one would
    // differ.
    EXPECT_EQ (first, second);

    // Only the secret is left: the temporary file was removed after linking.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (KeywiseLinkSecret, ProcessesRacingToCreateItAgreeOnOneKey)
{
    KeywiseTestFolder temporary ("keywise-link-secret-race");
    const auto file = temporary.folder.getChildFile ("library-agent-secret");

    KeywiseLinkSecret keys[8];
    juce::String errors[8];
    std::vector<std::thread> threads;

    // Threads stand in for the processes. Each takes its index by value, because i moves on while
    // they run, and writes only its own array elements, so no lock is needed.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i] { errors[i] = KeywiseLinkSecret::readOrCreateFile (file, keys[i]); });

    // The results may be read only after joining, which makes the threads' writes visible here.
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (errors[i], "");
        EXPECT_EQ (keys[i], keys[0]);
    }

    // Needed besides the comparisons above, because eight unset keys could also agree with each
    // other.
    EXPECT_TRUE (keys[0].isSet());
}

TEST (KeywiseLinkSecret, RefusesFilesThatOthersCanReachOrThatAreMalformed)
{
    KeywiseTestFolder temporary ("keywise-link-secret-refused");

    struct Case
    {
        const char* name;
        juce::String text;
        int mode;
        const char* error;
    };
    // The first three cases have a valid text and differ from 0600 by one permission bit; the last
    // three have mode 0600 and a bad text. Each refusal thus has a single cause, and "short" has
    // 62 digits.
    const Case cases[] = {
        { "group-readable", validHex, 0640, "can be read or changed by other users" },
        { "world-readable", validHex, 0604, "can be read or changed by other users" },
        { "group-writable", validHex, 0620, "can be read or changed by other users" },
        { "short", validHex.dropLastCharacters (2), 0600, "is not 64 lower-case hexadecimal digits" },
        { "upper-case", validHex.toUpperCase(), 0600, "is not 64 lower-case hexadecimal digits" },
        { "empty", {}, 0600, "is not 64 lower-case hexadecimal digits" },
    };

    for (const auto& c : cases)
    {
        const auto file = temporary.folder.getChildFile (c.name);
        writeWithMode (file, c.text, c.mode);

        KeywiseLinkSecret secret;
        // Uses the call that may also create a file, to show that a refused file is not treated as
        // a missing one.
        const auto error = KeywiseLinkSecret::readOrCreateFile (file, secret);
        EXPECT_TRUE (error.startsWith ("The Keywise DJ library agent secret " + file.getFullPathName())) << error;
        EXPECT_TRUE (error.contains (c.error)) << c.name << ": " << error;
        EXPECT_FALSE (secret.isSet()) << c.name;
        EXPECT_EQ (file.loadFileAsString(), c.text) << c.name << " must not be replaced";
    }

    // A hand-written file may end with one line feed.
    const auto withLineFeed = temporary.folder.getChildFile ("line-feed");
    // These are 65 characters, a length that fromHexText refuses when the last one is a digit.
    writeWithMode (withLineFeed, validHex + "\n", 0600);
    KeywiseLinkSecret secret;
    EXPECT_EQ (KeywiseLinkSecret::readFile (withLineFeed, secret), "");
    EXPECT_EQ (secret.toHexText(), validHex);
}

TEST (KeywiseLinkSecret, RefusesAFileOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";

    KeywiseTestFolder temporary ("keywise-link-secret-owner");
    const auto file = temporary.folder.getChildFile ("library-agent-secret");
    writeWithMode (file, validHex, 0600);
    // The test runs as user 0 here, so owner 65534 is another user. Text and mode are good, which
    // leaves the owner as the reason to refuse.
    ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    KeywiseLinkSecret secret;
    EXPECT_TRUE (KeywiseLinkSecret::readFile (file, secret).contains ("belongs to another user"));
    EXPECT_FALSE (secret.isSet());
}

TEST (KeywiseLinkSecret, APipeOrADanglingLinkInItsPlaceIsRefusedAtOnceAndLeftAlone)
{
    KeywiseTestFolder temporary ("keywise-link-secret-special");
    const auto pipe = temporary.folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // Only named, not created: it is the target of the dangling link.
    const auto gone = temporary.folder.getChildFile ("gone");

    struct Case
    {
        const char* name;
        juce::File linkTarget; // none: the pipe itself
        juce::String error;
    };
    const Case cases[] = {
        { "pipe", {}, " is not a regular file" },
        { "link to pipe", pipe, " is not a regular file" },
        { "dangling link", gone, " is a link to " + gone.getFullPathName() + ", which does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = pipe;

        if (c.linkTarget != juce::File())
        {
            file = temporary.folder.getChildFile (c.name);
            // The link gets the case's name and lies beside the pipe, so the error must name the
            // link's path and not its target's.
            ASSERT_EQ (::symlink (c.linkTarget.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        }

        KeywiseLinkSecret secret;
        bool blocked = false;
        const auto error = readOrCreateWithin (file, pipe, secret, blocked);
        EXPECT_FALSE (blocked) << "the read waited for a writer on the pipe";
        EXPECT_EQ (error, "The Keywise DJ library agent secret " + file.getFullPathName() + c.error);
        EXPECT_FALSE (secret.isSet());
        // A plain open with O_CREAT follows a dangling link and creates its target, which would
        // show up here.
        EXPECT_FALSE (gone.exists()) << "nothing is written through the link";
    }

    // Only what the test made: no temporary file of a secret that was never written.
    EXPECT_EQ (temporary.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);
}

TEST (KeywiseLinkSecret, AFolderThatOtherUsersMayChangeIsNotTrusted)
{
    KeywiseTestFolder temporary ("keywise-link-secret-folder");

    struct Case
    {
        int folderMode;
        bool trusted;
    };
    // What decides is the write permission of others without the sticky bit: 0703 is refused
    // although others cannot list the folder, while 0775 passes with its group write bit.
    const Case cases[] = {
        { 0700, true },
        { 0775, true },  // a private group per user is common
        { 01777, true }, // sticky and ours: others cannot replace our files
        { 0777, false },
        { 0703, false },
    };

    for (const auto& c : cases)
    {
        // The mode appears in decimal, so 0700 gives "mode-448"; failure messages print it in
        // decimal as well.
        const auto folder = temporary.folder.getChildFile ("mode-" + juce::String (c.folderMode));
        ASSERT_TRUE (folder.createDirectory());
        // createDirectory is subject to the umask, so the exact mode has to be set afterwards.
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), (mode_t) c.folderMode), 0);
        const auto file = folder.getChildFile ("library-agent-secret");

        KeywiseLinkSecret created;
        const auto error = KeywiseLinkSecret::readOrCreateFile (file, created);
        EXPECT_EQ (created.isSet(), c.trusted) << c.folderMode << ": " << error;
        EXPECT_EQ (file.existsAsFile(), c.trusted) << c.folderMode;

        if (! c.trusted)
        {
            // Not even a key written by this user is read from there.
            writeWithMode (file, validHex, 0600);
            KeywiseLinkSecret read;
            EXPECT_EQ (KeywiseLinkSecret::readFile (file, read),
                       "The Keywise DJ library agent secret " + file.getFullPathName() + " was not used: its folder "
                           + folder.getFullPathName() + " can be changed by other users");
            EXPECT_FALSE (read.isSet());
        }

        // The folder check on its own must agree with the file calls; an empty description means
        // that the folder is accepted.
        EXPECT_EQ (describeUnsafeFolder (folder).isEmpty(), c.trusted) << c.folderMode;
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }
}
