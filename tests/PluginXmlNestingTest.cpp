#include "PluginSettingsFile.h"
#include "PluginXmlNesting.h"

#include "KeywiseTestFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
juce::String nested (int depth, const juce::String& inside = {})
{
    return juce::String::repeatedString ("<a>", depth) + inside + juce::String::repeatedString ("</a>", depth);
}
} // namespace

TEST (PluginXmlNesting, FollowsTheReaderThroughTagsCommentsEntitiesAndCdata)
{
    const struct
    {
        juce::String text;
        bool within;
    } cases[] {
        { nested (maximumXmlNesting), true },
        { nested (maximumXmlNesting + 1), false },
        { nested (maximumXmlNesting - 1, "<b/><c x=\"/>\" y='>'/>"), true },
        { nested (maximumXmlNesting - 1, "<b x=\"<\"><c/></b>"), true },
        { nested (maximumXmlNesting - 1, "<b x=\"<\"><c></c></b>"), false },
        // A stray quote in a tag ends the tag for the reader, which reads on behind it.
        { "<r><a \">" + nested (300) + "</r>", false },
        { "<r><a <!-- \" -->>" + nested (300) + "</a></r>", false },
        { "<r><a b = 'x' c=\"y\" d>" + nested (300) + "</a></r>", false },
        // An unknown entity expands to its own name, which the reader parses when it is a tag.
        { "<r>&" + juce::String::repeatedString ("<a>", 300) + ";</r>", false },
        { "<r>&" + juce::String::repeatedString ("<a/>", 300) + ";</r>", true },
        { "<r>&#x1;&#65;&amp;</r>", true },
        { "<r>&#x1", false },
        { "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", false },
        { "<?xml version=\"1.0\"?><!-- " + juce::String::repeatedString ("<a>", 1000) + " -->" + nested (2), true },
        { "<r><![CDATA[" + juce::String::repeatedString ("<a>", 1000) + "]]></r>", true },
        { juce::String::repeatedString ("<a>", 1000000), false },
        { juce::String::repeatedString ("<a/>", 1000000), true },
        { "<a", true },
        { {}, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isXmlNestingWithinLimit (c.text), c.within) << c.text.substring (0, 60);
}

TEST (PluginXmlNesting, AFileMustBeUtf8OrStartWithAUtf16Mark)
{
    const std::string text = "<r><a x=\"\xc3\xa9\"/></r>";
    EXPECT_TRUE (isXmlNestingWithinLimit (text.data(), text.size()));
    EXPECT_TRUE (isXmlNestingWithinLimit (("\xef\xbb\xbf" + text).data(), text.size() + 3));

    // The reader steps over the bytes a lead byte promises, here past the end of the file.
    const std::string cut = "<r>\xf0";
    EXPECT_FALSE (isXmlNestingWithinLimit (cut.data(), cut.size()));

    const auto wide = juce::String ("<r>") + nested (300) + "</r>";
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);

    for (auto c : wide)
        utf16.writeShort ((short) c);

    EXPECT_FALSE (isXmlNestingWithinLimit (utf16.getMemoryBlock()));
}

TEST (PluginXmlNesting, AStateNestedTooDeepReadsAsNoStateAndAnOrdinaryOneAsItWas)
{
    juce::XmlElement state ("STATE");
    state.createNewChildElement ("PARAM")->setAttribute ("value", "<&>");
    juce::MemoryBlock ordinary;
    juce::AudioProcessor::copyXmlToBinary (state, ordinary);

    auto read = getXmlFromBinaryWithinNestingLimit (ordinary.getData(), (int) ordinary.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&state, false));

    // The wrapper's size field counts the text, so the deep text is a well-formed state block.
    const auto deep = juce::String ("<STATE>") + nested (300000) + "</STATE>";
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) deep.getNumBytesAsUTF8() + 1);
    block << deep;
    block.writeByte (0);
    EXPECT_EQ (getXmlFromBinaryWithinNestingLimit (block.getData(), (int) block.getDataSize()), nullptr);
    EXPECT_EQ (getXmlFromBinaryWithinNestingLimit (nullptr, 0), nullptr);

    // A text that is no UTF-8, cut after a lead byte inside an attribute, is no state either.
    const std::string cut = "<STATE a=\"x\xf0";
    juce::MemoryOutputStream cutBlock;
    cutBlock.writeInt (0x21324356);
    cutBlock.writeInt ((int) cut.size() + 1);
    cutBlock.write (cut.data(), cut.size() + 1);
    EXPECT_EQ (getXmlFromBinaryWithinNestingLimit (cutBlock.getData(), (int) cutBlock.getDataSize()), nullptr);
}

TEST (PluginXmlNesting, TheWindowsSettingsFileKeepsOnlyWhatItsReadersCanTake)
{
    const KeywiseTestFolder folder ("plugin-settings-file");
    const auto file = folder.folder.getChildFile ("App.settings");
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;

    // Too deep for the reader: set aside, not parsed, and a fresh file begins.
    const auto deep = "<?xml version=\"1.0\"?><PROPERTIES>" + nested (3000) + "</PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (deep));
    EXPECT_EQ (openStandaloneSettingsFile (file, options)->getAllProperties().size(), 0);
    EXPECT_EQ (file.getSiblingFile ("App.settings.unreadable").loadFileAsString(), deep);

    // Values the window decodes itself: a device set-up too deep (text, as it does not parse), a
    // state whose byte count no block could have; the good ones stay. Written by hand: JUCE's own
    // writer would parse the set-up too.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"audioSetup\" val=\""
                                       + juce::String::repeatedString ("&lt;a&gt;", 3000)
                                       + "\"/><VALUE name=\"filterState\" val=\"2147483647.AAAA\"/>"
                                         "<VALUE name=\"windowX\" val=\"12\"/></PROPERTIES>"));

    auto opened = openStandaloneSettingsFile (file, options);
    EXPECT_FALSE (opened->containsKey ("audioSetup"));
    EXPECT_FALSE (opened->containsKey ("filterState"));
    EXPECT_EQ (opened->getIntValue ("windowX"), 12);

    juce::MemoryBlock state ("abcdef", 6);
    opened->setValue ("filterState", state.toBase64Encoding());
    opened->setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    ASSERT_TRUE (opened->save());
    opened = openStandaloneSettingsFile (file, options);
    EXPECT_EQ (opened->getValue ("filterState"), state.toBase64Encoding());
    EXPECT_NE (opened->getXmlValue ("audioSetup"), nullptr);
}
