#include "PluginCommandLine.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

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
    arrayList.replaceWithText (R"(["a.wav", 3, "a.wav", "b.wav"])");
    auto objectList = temporary.folder.getChildFile ("object.json");
    objectList.replaceWithText (R"({"c.wav": {"key": 1}})");
    auto brokenList = temporary.folder.getChildFile ("broken.json");
    brokenList.replaceWithText ("{not json");
    auto deepList = temporary.folder.getChildFile ("deep.json");
    deepList.replaceWithText (juce::String::repeatedString ("[", 300000) + "\"d.wav\"" + juce::String::repeatedString ("]", 300000));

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
    auto target = temporary.folder.getChildFile ("nested/report.json");
    auto arguments = makeArguments ({ "--out=" + target.getFullPathName() });

    ASSERT_TRUE (writeCommandOutput (arguments, "--out", "keywise detection output", "one\ntwo\r\nthree\n"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ (withCrLfLineEnds (juce::CharPointer_UTF8 ("caf\xc3\xa9\n\xe2\x86\x92")),
               juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9\r\n\xe2\x86\x92")));
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    auto blocked = temporary.folder.getChildFile ("file-not-folder");
    blocked.replaceWithText ("x");
    EXPECT_FALSE (writeCommandOutput (makeArguments ({ "--out=" + blocked.getFullPathName() + "/report.json" }),
                                      "--out", "keywise detection output", "text"));
}

TEST (PluginCommandLine, LineFeedsBecomeCrLfAroundAnyText)
{
    EXPECT_EQ (withCrLfLineEnds (juce::String::fromUTF8 ("\n\xc3\xa9\r\n\n\xe2\x86\x92\r")),
               juce::String::fromUTF8 ("\r\n\xc3\xa9\r\n\r\n\xe2\x86\x92\r"));
    EXPECT_EQ (withCrLfLineEnds ({}), "");

    const auto many = juce::String::repeatedString ("{\"key\": 1}\n", 20000);
    EXPECT_EQ (withCrLfLineEnds (many), juce::String::repeatedString ("{\"key\": 1}\r\n", 20000));
}

TEST (PluginCommandLine, ProductNameAndVersion)
{
    EXPECT_EQ (getProductNameAndVersion(), "Velqo Keywise DJ v1.3.4");
}
