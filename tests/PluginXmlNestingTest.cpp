#include "PluginXmlNesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
juce::String nested (int depth, const juce::String& inside = {})
{
    return juce::String::repeatedString ("<a>", depth) + inside + juce::String::repeatedString ("</a>", depth);
}
} // namespace

TEST (PluginXmlNesting, CountsStartTagsOutsideCommentsDeclarationsAndCdata)
{
    const struct
    {
        juce::String text;
        bool within;
    } cases[] {
        { nested (maximumXmlNesting), true },
        { nested (maximumXmlNesting + 1), false },
        { nested (maximumXmlNesting - 1, "<b/><c x=\"/>\" y='>'/>"), true },
        { nested (maximumXmlNesting - 1, "<b x=\"<\"><c/></b>"), false },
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
}
