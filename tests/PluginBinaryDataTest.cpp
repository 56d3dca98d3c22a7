/*
 * Checks the resources built into the binary: lookup by name, the JSON texts, the fonts and the
 * picture. Files are recognised by their first bytes and by fixed sizes, so a replaced resource
 * shows up here.
 */
#include <BinaryData.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
std::string resourceText (const char* name)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data == nullptr ? std::string() : std::string (data, (size_t) size);
}

uint32_t readBigEndian32 (const char* bytes)
{
    // Plain char may be signed, and a byte such as 0x89 would then spread its sign over the higher
    // bits.
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    return (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | (uint32_t) b[3];
}
}

TEST (PluginBinaryDataTest, NamedLookupFindsTheJsonTextsAndNothingElse)
{
    struct Case
    {
        const char* name;
        int size;
    };
    const Case cases[] = { { "splValues_json", 1570 }, { "affectiveKeys_json", 22842 } };

    for (const auto& c : cases)
    {
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr) << c.name;
        EXPECT_EQ (size, c.size) << c.name;
        EXPECT_EQ (data[0], '{') << c.name;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (data, size)).isObject()) << c.name;
    }

    for (const char* name : { (const char*) nullptr, "", "splValues", "SPLVALUES_JSON", "missing_json" })
    {
        // Starts at -1 so that the 0 expected below proves the lookup sets the size on failure
        // too.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name == nullptr ? "null" : name);
        EXPECT_EQ (size, 0) << (name == nullptr ? "null" : name);
    }
}

TEST (PluginBinaryDataTest, FontsAndPictureAreWhatTheLookAndFeelLoads)
{
    // Two JSON texts, five fonts and one picture.
    EXPECT_EQ (BinaryData::namedResourceListSize, 8);

    for (const auto* font : { BinaryData::AudiowideRegular_ttf, BinaryData::MaterialIconsRegular_ttf,
                              BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBoldText_ttf,
                              BinaryData::DejaVuSansBoldSymbols_ttf })
        EXPECT_EQ (readBigEndian32 (font), 0x00010000u) << "TrueType outlines";

    // Must come first and be fatal: with unequal sizes the comparison could read past the shorter
    // font.
    ASSERT_EQ (BinaryData::IBMPlexMonoSemiBold_ttfSize, BinaryData::IBMPlexMonoSemiBoldText_ttfSize);
    EXPECT_EQ (std::memcmp (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBoldText_ttf,
                            (size_t) BinaryData::IBMPlexMonoSemiBold_ttfSize),
               0);

    const auto* png = BinaryData::keywisePicture_png;
    ASSERT_GT (BinaryData::keywisePicture_pngSize, 24);
    EXPECT_EQ (std::memcmp (png, "\x89PNG\r\n\x1a\n", 8), 0);
    // A PNG starts with an 8-byte signature, then 4 bytes of length and 4 of chunk type. The width
    // is therefore at byte 16 and the height at 20, which is why more than 24 bytes are required
    // above.
    EXPECT_EQ (readBigEndian32 (png + 16), 256u);
    EXPECT_EQ (readBigEndian32 (png + 20), 256u);

    const auto reference = juce::JSON::parse (resourceText ("affectiveKeys_json"));
    EXPECT_EQ (reference["entries"].size(), 84);
    EXPECT_FALSE (juce::String (resourceText ("affectiveKeys_json")).containsChar ('#'));
}
