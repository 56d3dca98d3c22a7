/*
 * Checks how command-line tools take in paths and write out reports. Paths come from repeated
 * options and from JSON list files, are kept once each in order, and may hold bytes that are not
 * UTF-8; those travel as file URIs and must lead back to the same bytes. Reports are written with
 * CRLF line ends through a temporary file. The helpers build broken paths and raw argument bytes,
 * so the whole way from the process arguments to the resolved path is covered.
 */
#include "PluginCommandLine.h"

#include "KeywiseBrokenNames.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
juce::ArgumentList makeArguments (juce::StringArray arguments)
{
    return juce::ArgumentList (juce::String(), arguments);
}

struct TemporaryFolder : KeywiseTestFolder
{
    TemporaryFolder() : KeywiseTestFolder ("keywise-command-line") {}
};
} // namespace

TEST (PluginCommandLine, CollectsOptionPathsOnceInOrderWithListFiles)
{
    TemporaryFolder temporary;
    auto arrayList = temporary.folder.getChildFile ("array.json");
    // The number is skipped and the second "a.wav" dropped, so the list yields two paths.
    arrayList.replaceWithText (R"(["a.wav", 3, "a.wav", "b.wav"])");
    auto objectList = temporary.folder.getChildFile ("object.json");
    // For an object the member names are the paths, and their values are ignored.
    objectList.replaceWithText (R"({"c.wav": {"key": 1}})");
    auto brokenList = temporary.folder.getChildFile ("broken.json");
    brokenList.replaceWithText ("{not json");
    auto deepList = temporary.folder.getChildFile ("deep.json");
    // A parser that calls itself for each bracket could exhaust the stack at 300000 levels; the
    // list must come back empty instead.
    deepList.replaceWithText (juce::String::repeatedString ("[", 300000) + "\"d.wav\"" + juce::String::repeatedString ("]", 300000));

    // An option with an empty value, or with none, adds no path, and the repeated x.wav counts
    // once.
    EXPECT_EQ (collectOptionPaths (makeArguments ({ "--in=x.wav", "--in=", "--in", "--in=x.wav", "--in=y.wav" }), "--in", {}),
               juce::StringArray ({ "x.wav", "y.wav" }));
    EXPECT_EQ (collectOptionPaths (makeArguments ({ "--in=z.wav", "--list=" + arrayList.getFullPathName() }), "--in", "--list"),
               juce::StringArray ({ "z.wav", "a.wav", "b.wav" }));
    EXPECT_EQ (collectOptionPaths (makeArguments ({ "--list=" + objectList.getFullPathName() }), "--in", "--list"),
               juce::StringArray ({ "c.wav" }));
    EXPECT_TRUE (collectOptionPaths (makeArguments ({ "--list=" + brokenList.getFullPathName() }), "--in", "--list").isEmpty());
    EXPECT_TRUE (collectOptionPaths (makeArguments ({ "--list=" + deepList.getFullPathName() }), "--in", "--list").isEmpty());
}

TEST (PluginCommandLine, WritesReportsWithCrLfThroughATemporaryFile)
{
    TemporaryFolder temporary;
    // The "nested" folder does not exist yet, so the writer has to create it.
    auto target = temporary.folder.getChildFile ("nested/report.json");
    auto arguments = makeArguments ({ "--out=" + target.getFullPathName() });

    // The second line already ends in CRLF and must not gain another carriage return.
    ASSERT_TRUE (writeCommandOutput (arguments, "--out", "keywise detection output", "one\ntwo\r\nthree\n"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ (withCrLfLineEnds (juce::CharPointer_UTF8 ("caf\xc3\xa9\n\xe2\x86\x92")),
               juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9\r\n\xe2\x86\x92")));
    // The report is the only file beside itself: no temporary file stays behind.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // A plain file stands where the report's folder would have to be, so the write must fail and
    // say so.
    auto blocked = temporary.folder.getChildFile ("file-not-folder");
    blocked.replaceWithText ("x");
    EXPECT_FALSE (writeCommandOutput (makeArguments ({ "--out=" + blocked.getFullPathName() + "/report.json" }),
                                      "--out", "keywise detection output", "text"));
}

TEST (PluginCommandLine, LineFeedsBecomeCrLfAroundAnyText)
{
    // Only a line feed without a carriage return before it changes: "\r\n\n" becomes "\r\n\r\n",
    // and the lone "\r" at the end stays as it is.
    EXPECT_EQ (withCrLfLineEnds (juce::String::fromUTF8 ("\n\xc3\xa9\r\n\n\xe2\x86\x92\r")),
               juce::String::fromUTF8 ("\r\n\xc3\xa9\r\n\r\n\xe2\x86\x92\r"));
    EXPECT_EQ (withCrLfLineEnds ({}), "");

    const auto many = juce::String::repeatedString ("{\"key\": 1}\n", 20000);
    EXPECT_EQ (withCrLfLineEnds (many), juce::String::repeatedString ("{\"key\": 1}\r\n", 20000));
}

TEST (PluginCommandLine, ProductNameAndVersion)
{
    // The version is spelled out, so this text has to change together with the product's version.
    EXPECT_EQ (getProductNameAndVersion(), "Velqo Keywise DJ v1.3.4");
}

namespace
{
// Every broken name in a file name, as the last bytes of a file name and as the last bytes of a
// folder name, at every path length.
std::vector<std::string> brokenPaths()
{
    std::vector<std::string> paths;

    for (int length = 0; length < keywiseBrokenNameLengths; ++length)
    {
        const auto folder = keywiseBrokenNameFolder ("/music", length);

        for (const auto* name : keywiseBrokenNames)
        {
            paths.push_back (folder + "/" + name + ".wav");
            paths.push_back (folder + "/" + name);
            // No slash before the name here: the broken bytes become the end of the folder's own
            // name.
            paths.push_back (folder + name + "/ok.wav");
        }
    }

    return paths;
}

// Lays the arguments out as Linux does in /proc/self/cmdline: the program's name first, and a zero
// byte after each entry.
std::string commandLineOf (const std::vector<std::string>& arguments)
{
    std::string raw ("program");
    // The zero byte is appended on its own because a string built from a literal stops at its
    // first zero.
    raw += '\0';

    for (const auto& argument : arguments)
        raw.append (argument).append (1, '\0');

    return raw;
}

bool isUtf8 (const juce::String& text)
{
    const auto bytes = bytesOfText (text);
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}
} // namespace

TEST (PluginCommandLine, ArgumentsThatAreNoUtf8BecomeUriTextsThatNameTheSameBytes)
{
    for (const auto& path : brokenPaths())
    {
        const auto relative = path.substr (std::string ("/music/").size());
        const auto arguments = commandLineArgumentsOfBytes (
            commandLineOf ({ "--in=" + path, "--in=" + relative, path, "--in=plain.wav" }), "/music");
        // Four, not five: the program's name is dropped.
        ASSERT_EQ (arguments.size(), 4) << path;

        for (const auto& argument : arguments)
            EXPECT_TRUE (isUtf8 (argument)) << path;

        EXPECT_TRUE (arguments[0].startsWith ("--in=file:///music/")) << path;
        EXPECT_EQ (arguments[1], arguments[0]) << path; // the relative path was taken below the folder
        EXPECT_EQ (arguments[2], arguments[0].fromFirstOccurrenceOf ("=", false, false)) << path;
        // An argument that is valid UTF-8 passes unchanged, and even a relative one is not joined
        // to the folder.
        EXPECT_EQ (arguments[3], "--in=plain.wav");

        // The tools' reading of the options gives the file back by its own bytes.
        const auto paths = collectOptionPaths (juce::ArgumentList (juce::String(), arguments), "--in", {});
        // The first two arguments name the same file and count once, and the third is a bare path
        // without the option, which leaves two.
        ASSERT_EQ (paths.size(), 2) << path;
        EXPECT_EQ (bytesOfPathText (resolveCommandLinePath (paths[0])), path);
        EXPECT_EQ (paths[1], "plain.wav");
    }
}

TEST (PluginCommandLine, ListFilesTakeFileUrisAndReadABigListInOneGo)
{
    TemporaryFolder temporary;
    auto list = temporary.folder.getChildFile ("list.json");
    list.replaceWithText (R"(["file:///music/bad%FF.wav", "file:/music/bad%FE.wav", "file:///music/bad%FF.wav", "/music/x.wav"])");

    const auto paths = collectOptionPaths (juce::ArgumentList (juce::String(), juce::StringArray { "--list=" + list.getFullPathName() }),
                                           "--in", "--list");
    ASSERT_EQ (paths.size(), 3) << paths.joinIntoString (",");
    EXPECT_EQ (bytesOfPathText (resolveCommandLinePath (paths[0])), "/music/bad\xff.wav");
    EXPECT_EQ (bytesOfPathText (resolveCommandLinePath (paths[1])), "/music/bad\xfe.wav");
    EXPECT_EQ (resolveCommandLinePath (paths[2]), "/music/x.wav");

    // A report's member names, many of them, each once in order.
    juce::MemoryOutputStream report;
    report << "{";

    for (int i = 0; i < 20000; ++i)
        report << (i > 0 ? ", " : "") << "\"/music/" << (i % 10000) << ".wav\": {\"status\": \"ok\"}";

    report << "}";
    list.replaceWithText (report.toString());
    const auto listed = collectOptionPaths (juce::ArgumentList (juce::String(), juce::StringArray { "--list=" + list.getFullPathName() }),
                                            "--in", "--list");
    ASSERT_EQ (listed.size(), 10000);
    EXPECT_EQ (listed[0], "/music/0.wav");
    EXPECT_EQ (listed[9999], "/music/9999.wav");
}
