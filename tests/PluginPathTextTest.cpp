/*
 * Checks that a path made of any bytes can be held as UTF-8 text and turned back into the same
 * bytes, in memory and on the real file system. The first test takes names from a shared table of
 * broken names at several path lengths, converts them with pathTextOfBytes, then creates, lists,
 * reads, renames and removes entries through that text. File content is written with plain POSIX
 * calls on the raw bytes, so the functions under test do not produce their own evidence. The
 * second test touches no files and pins the text form with fixed pairs of input and output.
 */
#include "KeywiseBrokenNames.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool isUtf8 (const juce::String& text)
{
    const auto bytes = bytesOfText (text);
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

// Uses the POSIX calls so that the name reaches the kernel byte for byte, with no juce::File in
// between. A short write counts as a failure, because the returned count is compared with the full
// size.
bool writeBytes (const std::string& path, const std::string& content)
{
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (descriptor < 0)
        return false;

    const bool written = ::write (descriptor, content.data(), content.size()) == (ssize_t) content.size();
    ::close (descriptor);
    return written;
}
} // namespace

TEST (PluginPathText, EveryBrokenNameLivesAsUtf8AndIsReachedByItsOwnBytesAtEveryPathLength)
{
    KeywiseTestFolder scratch ("path-text");
    const std::string root (bytesOfText (scratch.folder.getFullPathName()));

    for (int length = 0; length < keywiseBrokenNameLengths; ++length)
    {
        for (const auto* broken : keywiseBrokenNames)
        {
            const std::string name (broken);
            const auto folderBytes = keywiseBrokenNameFolder (root, length) + "/" + name;
            // The broken name stands in both the folder part and the file part, so the parent and
            // child steps below meet it on either side of the slash.
            const auto fileBytes = folderBytes + "/" + name + ".wav";
            const auto folder = pathTextOfBytes (folderBytes);
            const auto file = pathTextOfBytes (fileBytes);
            const auto where = name + " at length " + std::to_string (length);

            // The program holds the path as UTF-8 only, and gets the same bytes back from it.
            ASSERT_TRUE (isUtf8 (file) && isFileUriText (file)) << where;
            EXPECT_EQ (bytesOfPathText (file), fileBytes) << where;
            // Converting text that is already converted must change nothing; otherwise a second
            // pass would escape the percent signs of the first.
            EXPECT_EQ (pathAsUtf8Text (file), file) << where;
            EXPECT_EQ (bytesOfPathText (parentOfPath (file)), folderBytes) << where;
            EXPECT_EQ (bytesOfPathText (childOfPath (folder, "x.wav")), folderBytes + "/x.wav") << where;
            EXPECT_TRUE (isUtf8 (displayTextOfPath (file)) && isUtf8 (displayFileNameOfPath (file))) << where;
            // The URI form gives an empty juce::File, which is why JUCE's own reading below goes
            // through a link.
            EXPECT_EQ (fileOfAbsolutePath (file), juce::File()) << where;

            ASSERT_TRUE (createFolderAtPath (folder)) << where;
            ASSERT_TRUE (writeBytes (fileBytes, name)) << where;

            const auto status = statusOfPath (file);
            EXPECT_TRUE (status.exists() && status.isRegularFile && ! status.isFolder) << where;
            EXPECT_EQ (status.size, (juce::int64) name.size()) << where;
            EXPECT_TRUE (statusOfPath (folder).isFolder) << where;
            // Comparing with a list of one shows that the folder holds nothing else and that
            // listing yields the very same text as the conversion.
            EXPECT_EQ (listFolderPaths (folder), juce::StringArray (file)) << where;

            {
                // JUCE's own reading (the decoders') reaches the bytes through the link only.
                PluginUtf8PathLink link (file);
                ASSERT_TRUE (isUtf8 (link.getFile().getFullPathName())) << where;
                juce::MemoryBlock content;
                ASSERT_TRUE (link.getFile().loadFileAsData (content)) << where;
                EXPECT_EQ (std::string ((const char*) content.getData(), content.getSize()), name) << where;
            }

            const auto renamed = pathTextOfBytes (folderBytes + "/moved" + name);
            // Starts at -1 so that the 0 expected below proves that renamePath wrote it.
            int renameError = -1;
            ASSERT_TRUE (renamePath (file, renamed, &renameError)) << where;
            EXPECT_EQ (renameError, 0);
            EXPECT_FALSE (statusOfPath (file).exists()) << where;
            EXPECT_EQ (statusOfPath (file).errorNumber, ENOENT) << where;
            EXPECT_TRUE (removeFileAtPath (renamed)) << where;
            EXPECT_FALSE (statusOfPath (renamed).exists()) << where;
        }
    }

    // An empty list alone could also mean an empty folder, so the error number has to tell the two
    // apart.
    int missingError = 0;
    EXPECT_TRUE (listFolderPaths (pathTextOfBytes (root + "/none\xff"), &missingError).isEmpty());
    EXPECT_EQ (missingError, ENOENT);
}

TEST (PluginPathText, UtfEightPathsStayAsTheyAreAndForeignUrisComeToTheOneForm)
{
    struct Case
    {
        const char* given;
        const char* pathText;
    };

    const Case cases[] = {
        { "/music/plain.wav", "/music/plain.wav" },
        { "/music/caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.wav", "/music/caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.wav" },
        { "file:///music/caf%c3%a9.wav", "/music/caf\xc3\xa9.wav" }, // escaped UTF-8 is a plain path
        { "file:///music/a%ff.wav", "file:///music/a%FF.wav" },      // lower-case escapes, one form
        { "FILE://localhost/a%20b%2Bc", "/a b+c" },
        { "file:/a%fe", "file:///a%FE" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bytesOfText (pathAsUtf8Text (juce::String::fromUTF8 (c.given))), std::string_view (c.pathText)) << c.given;

    // The length is given because a plain literal would already end at the zero byte; the text
    // stops there too.
    EXPECT_EQ (pathTextOfBytes (std::string_view ("/a\0b", 4)), "/a");
    EXPECT_EQ (pathTextOfBytes ({}), juce::String());
    // The double slash shrinks to one, ".." takes "b\xff" away and the last "." drops out, which
    // leaves "/a/c\xfe" although the input was in its escaped form.
    EXPECT_EQ (normaliseAbsolutePath (pathTextOfBytes ("/a//b\xff/../c\xfe/.")), pathTextOfBytes ("/a/c\xfe"));
}
