// The bytes of a drop or a paste, rewritten so that JUCE's own decoding of them gives the path
// texts of the dropped files and text that is UTF-8: each case goes through JUCE's real steps.

#include "KeywiseBrokenNames.h"

#include "PluginPathText.h"
#include "PluginUtf8.h"
#include "PluginX11SelectionText.h"

#include <gtest/gtest.h>

namespace
{
bool isUtf8 (std::string_view bytes)
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

// What JUCE makes of a dropped "text/uri-list" (handleDragAndDropSelection), given bytes that
// are UTF-8; every file it gives must be UTF-8 too.
juce::StringArray filesJuceReads (const std::string& bytes)
{
    juce::StringArray lines, files;
    lines.addLines (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));

    for (const auto& line : lines)
        files.add (juce::URL::removeEscapeChars (line.replace ("+", "%2B").replace ("file://", juce::String(), true)));

    files.trim();
    files.removeEmptyStrings();
    return files;
}

// The files of a drop as JUCE hands them on, after the rewrite when there is one.
juce::StringArray droppedFiles (const std::string& bytes)
{
    const auto rewritten = rewrittenSelectionBytes (bytes, PluginSelectionReading::fileList);
    const auto& read = rewritten ? *rewritten : bytes;
    EXPECT_TRUE (isUtf8 (read)) << read;
    auto files = filesJuceReads (read);

    for (const auto& file : files)
        EXPECT_TRUE (isUtf8Text (file)) << bytesOfText (file);

    return files;
}
} // namespace

TEST (KeywiseSelectionText, EveryDroppedFileArrivesAsThePathTextOfItsBytes)
{
    std::string list;
    juce::StringArray expected;

    for (int i = 0; i < (int) std::size (keywiseBrokenNames); ++i)
    {
        // "%", ":" and "+" must come through JUCE's decoding as themselves.
        const auto folder = keywiseBrokenNameFolder ("/tmp/100% sure:+", i % keywiseBrokenNameLengths);
        const auto file = folder + "/" + keywiseBrokenNames[i] + ".wav";
        const auto folderNamedBadly = folder + "/" + keywiseBrokenNames[i] + "/x.wav";
        list += fileUriOfBytes (file).toStdString() + "\r\n";
        list += fileUriOfBytes (folderNamedBadly).toStdString() + "\r\n";
        expected.add (pathTextOfBytes (file));
        expected.add (pathTextOfBytes (folderNamedBadly));
    }

    // Another program's forms: lower-case escapes, "localhost", an unescaped line of raw bytes, a
    // "file:/path"; and lines that are fine as they are stay so.
    const std::pair<std::string, std::string> others[] = {
        { "file:///m/lower%ff.wav", "/m/lower\xff.wav" },
        { "FILE://localhost/m/host%FE.wav", "/m/host\xfe.wav" },
        { "/m/raw\xf0 name.wav", "/m/raw\xf0 name.wav" },
        { "file:/m/short%C3.wav", "/m/short\xc3.wav" },
        { "file:///m/caf%C3%A9%20a+b.wav", "/m/caf\xc3\xa9 a+b.wav" },
        { "/m/plain.wav", "/m/plain.wav" },
    };

    for (const auto& [line, bytes] : others)
    {
        list += line + "\n";
        expected.add (pathTextOfBytes (bytes));
    }

    EXPECT_EQ (droppedFiles (list), expected);
}

TEST (KeywiseSelectionText, BytesJuceReadsSafelyAreLeftAsTheyAre)
{
    using namespace std::literals;

    const std::string_view lists[] = {
        "file:///m/caf%C3%A9.wav\r\nfile:///m/a%20b.wav\r\n"sv,
        "/m/plain.wav\n/m/caf\xc3\xa9.wav"sv,
        ""sv,
        // JUCE's text ends at a zero byte: what follows it is never read.
        "file:///m/a.wav\r\n\0file:///m/b%FF.wav"sv,
    };

    for (const auto list : lists)
        EXPECT_FALSE (rewrittenSelectionBytes (list, PluginSelectionReading::fileList)) << list;

    EXPECT_FALSE (rewrittenSelectionBytes ("caf\xc3\xa9 \xf0\x9f\x8e\xb5", PluginSelectionReading::text));
}

TEST (KeywiseSelectionText, TextTakesOneReplacementForEachByteThatIsNoUtf8)
{
    struct Case
    {
        std::string bytes;
        size_t readLimit;
        std::string expected;
    };

    const Case cases[] = {
        { "ab\xff"
          "cd",
          std::string_view::npos, "ab\xef\xbf\xbd"
                                  "cd" },
        { "\xc3", std::string_view::npos, "\xef\xbf\xbd" },
        { "x\xe3\x81", std::string_view::npos, "x\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xc0\xaf/\xed\xa0\x80", std::string_view::npos, "\xef\xbf\xbd\xef\xbf\xbd/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        // A file list dropped as text (a text target) is text like any other.
        { "file:///a%FF\xfe", std::string_view::npos, "file:///a%FF\xef\xbf\xbd" },
        // JUCE reads a paste up to its limit: the cut never splits a character.
        { "ab\xc3\xa9", 3, "ab" },
        { "a\xff\xc3\xa9", 4, "a\xef\xbf\xbd" },
    };

    for (const auto& c : cases)
    {
        const auto rewritten = rewrittenSelectionBytes (c.bytes, PluginSelectionReading::text, c.readLimit);
        ASSERT_TRUE (rewritten) << c.bytes;
        EXPECT_EQ (*rewritten, c.expected) << c.bytes;
        EXPECT_TRUE (isUtf8 (rewritten->substr (0, c.readLimit)));
    }
}
