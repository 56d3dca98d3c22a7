#include "PluginJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& property : properties)
        object->setProperty (property.first, property.second);

    return object;
}

// Nested objects and arrays with every JSON type, ASCII only and with doubles that juce::JSON
// writes the same way, so its layout can serve as the reference.
juce::var makeLayoutDocument()
{
    juce::Array<juce::var> list { 1.5, "x", makeObject ({ { "c", true } }), juce::var(), juce::Array<juce::var>() };
    return makeObject ({ { "format", "demo" },
                         { "version", 1 },
                         { "large", (juce::int64) 1 << 40 },
                         { "list", list },
                         { "empty", makeObject ({}) },
                         { "nested", makeObject ({ { "deep", makeObject ({ { "n", -14.0 } }) } }) } });
}
} // namespace

TEST (PluginJson, LayoutMatchesJuceInBothForms)
{
    const auto document = makeLayoutDocument();

    EXPECT_EQ (PluginJson::toString (document, true), juce::JSON::toString (document, true));
    EXPECT_EQ (PluginJson::toString (document, false), juce::JSON::toString (document, false));

    EXPECT_EQ (PluginJson::toString (document, true),
               "{\"format\": \"demo\", \"version\": 1, \"large\": 1099511627776, \"list\": [1.5, \"x\", {\"c\": true}, null, []], "
               "\"empty\": {}, \"nested\": {\"deep\": {\"n\": -14.0}}}");
    EXPECT_EQ (PluginJson::toString (makeObject ({ { "a", juce::Array<juce::var> { 1, makeObject ({}) } } }), false),
               "{\r\n  \"a\": [\r\n    1,\r\n    {\r\n    }\r\n  ]\r\n}");
}

TEST (PluginJson, DoublesHaveAtMostTheGivenDecimalPlaces)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] {
        { 364.0, 15, "364.0" },
        { -14.0, 15, "-14.0" },
        { 124.5, 15, "124.5" },
        { 0.1, 15, "0.1" },
        { 27.5, 15, "27.5" },
        { 6644.88, 15, "6644.88" },
        { 0.0, 15, "0.0" },
        { 1.0e7, 15, "1.0e7" },
        { 12345678901.0, 15, "1.2345678901e10" },
        { 1.0 / 3.0, 15, "0.333333333333333" },
        { 2.0 / 3.0, 15, "0.666666666666667" },
        { 0.00012345678901234567, 15, "0.000123456789012" },
        { 1.234567890123457e-6, 15, "1.234567890123457e-6" },
        { 1234.5678901234567, 15, "1234.567890123457" },
        { 1.0 / 3.0, 0, "0.3333333333333333" },
        { 3.14159, 2, "3.14" },
        { 2.0, 2, "2.0" },
        { 0.001, 2, "0.0" },
        { 1.0e-7, 2, "1.0e-7" },
        { 1.5e20, 3, "1.5e20" },
        { std::numeric_limits<double>::quiet_NaN(), 15, "null" },
        { std::numeric_limits<double>::infinity(), 15, "null" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PluginJson::formatDouble (c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
        EXPECT_EQ (PluginJson::toString (juce::Array<juce::var> { c.value }, true, c.decimals), juce::String ("[") + c.text + "]");
    }
}

TEST (PluginJson, StringsAreValidUtf8Json)
{
    const auto text = juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\x98\x80 \x07\x1f\x7f\b\f\n\r\t \"q\" \\ /");
    const auto written = PluginJson::toString (makeObject ({ { "t\xc3\xa9xt", text } }), true);

    EXPECT_EQ (written, juce::String::fromUTF8 ("{\"t\xc3\xa9xt\": \"caf\xc3\xa9 \xf0\x9f\x98\x80 \\u0007\\u001f\\u007f\\b\\f\\n\\r\\t \\\"q\\\" \\\\ /\"}"));

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (written, parsed).wasOk());
    EXPECT_EQ (parsed["t\xc3\xa9xt"].toString(), text);
}

// File names are bytes: a juce::String made from them keeps bytes that are no UTF-8, and each such
// byte must come out as one U+FFFD, never as the control character JUCE's decoder makes of it.
TEST (PluginJson, BytesThatAreNoUtf8BecomeOneReplacementEach)
{
    const struct
    {
        const char* bytes;
        const char* json;
    } cases[] = {
        { "bad\xffutf8.wav", "\"bad\xef\xbf\xbdutf8.wav\"" },
        { "x\xc3(y", "\"x\xef\xbf\xbd(y\"" },
        { "cut\xe2\x82", "\"cut\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "overlong\xc0\xaf", "\"overlong\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "\x80\xbf"
          "caf\xc3\xa9",
          "\"\xef\xbf\xbd\xef\xbf\xbd"
          "caf\xc3\xa9\"" },
        { "above\xf4\x90\x80\x80", "\"above\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },
        { "lone\xed\xa0\x80", "\"lone\\ud800\"" },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (c.bytes));
        ASSERT_STREQ (text.toRawUTF8(), c.bytes) << "JUCE no longer keeps the bytes of " << c.json;

        const auto written = PluginJson::toString (juce::Array<juce::var> { text }, true);
        EXPECT_EQ (written, "[" + juce::String::fromUTF8 (c.json) + "]") << c.json;
        EXPECT_EQ (PluginJson::toUtf8 (juce::Array<juce::var> { text }, true), "[" + std::string (c.json) + "]");

        juce::var parsed;
        EXPECT_TRUE (PluginJson::parse (written, parsed).wasOk()) << c.json;

        // Read from outside, the same bytes give the value that was written: it reads back as it is.
        const auto document = "[\"" + std::string (c.bytes) + "\"]";
        juce::var read;
        // fromUTF8 keeps the bytes as they are, as a file's text is read; juce::String's
        // CharPointer_UTF8 constructor would size them as if they were UTF-8 and write past its end.
        ASSERT_TRUE (PluginJson::parse (juce::String::fromUTF8 (document.data(), (int) document.size()), read).wasOk()) << c.json;
        EXPECT_EQ (read[0].toString(), parsed[0].toString()) << c.json;
        EXPECT_EQ (PluginJson::toString (read, true), written) << c.json;
    }
}

TEST (PluginJson, ValuesJsonCannotCarryAreNull)
{
    juce::Array<juce::var> values { juce::var::undefined(), juce::var (std::numeric_limits<double>::quiet_NaN()),
                                    juce::var (juce::MemoryBlock ("ab", 2)) };
    EXPECT_EQ (PluginJson::toString (values, true), "[null, null, null]");
}
