#include "PluginJson.h"

#include <gtest/gtest.h>

namespace
{
// Both readers' values written out by the one writer, so types (int, int64, double) show too.
juce::String describe (const juce::var& value)
{
    return PluginJson::toString (value, true) + " / " + (value.isInt() ? "int" : value.isInt64() ? "int64"
                                                                             : value.isDouble()  ? "double"
                                                                                                 : "other");
}
} // namespace

TEST (PluginJsonParserTest, ReadsWhatJucesParserReadsIntoTheSameValues)
{
    const char* const documents[] {
        "",
        "   \r\n",
        "{}",
        "[]",
        R"({"a": 1, "b": -2, "c": 2147483648, "d": -9007199254740993, "e": 0.5, "f": -1.25e-3, "g": 1E5, "h": 007})",
        R"([true, false, null, "x", 'single', [1, [2, [3]]], {"nested": {"deeper": []}}])",
        R"({"text": "tab\there \"quoted\" back\\slash \/ \u00e9 \u20ac", "dup": 1, "dup": 2})",
        "{\"utf8\": \"Caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5\"}",
        R"({"spaced" :  [ 1 ,2 , 3 ] , "minus": - 4})",
        // Names met again, spelled with and without escapes, are the same names.
        R"([{"name": 1, "a\u0062": 2}, {"ab": 3, "name": 4}, {"name": {"name": 5, "a\"b": 6}}, {"a\"b": 7}])",
        // Every double the writer writes, at 15 decimals or in exponent form, reads back bit for bit.
        R"({"values": [0.012345678901235, 123.456789012345, 9.999999999999998e-6, 1.0e7, -0.1, 0.30000000000000004]})",
    };

    for (const auto* document : documents)
    {
        juce::var expected, actual;
        ASSERT_TRUE (juce::JSON::parse (document, expected).wasOk()) << document;
        ASSERT_TRUE (PluginJson::parse (document, actual).wasOk()) << document;
        EXPECT_EQ (describe (actual), describe (expected)) << document;

        if (auto* object = expected.getDynamicObject())
            for (const auto& property : object->getProperties())
                EXPECT_EQ (describe (actual[property.name]), describe (property.value)) << document << " " << property.name.toString();

        if (const auto* values = expected["values"].getArray())
            for (int i = 0; i < values->size(); ++i)
                EXPECT_EQ ((double) actual["values"][i], (double) values->getReference (i)) << i;
    }

    // Where JUCE's reader loses a number (too many digits, too small in fixed form) this one keeps it.
    juce::var extremes;
    ASSERT_TRUE (PluginJson::parse (R"([123456789012345678901234567890, 0.000000000000000000001])", extremes).wasOk());
    EXPECT_DOUBLE_EQ ((double) extremes[0], 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ ((double) extremes[1], 1.0e-21);

    // A surrogate pair is one character; JUCE keeps the two halves apart.
    juce::var pair;
    ASSERT_TRUE (PluginJson::parse (R"(["\ud83c\udfb5"])", pair).wasOk());
    EXPECT_EQ (pair[0].toString(), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")));

    // U+0000, which no text can hold, is read as U+FFFD, in values and names alike; the rest stays.
    juce::var zero;
    ASSERT_TRUE (PluginJson::parse (R"({"a\u0000b": "before\u0000after \u0000"})", zero).wasOk());
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (zero[juce::Identifier ("a" + replacement + "b")].toString(), "before" + replacement + "after " + replacement);
}

TEST (PluginJsonParserTest, FailuresNameTheirLineAndColumnAsJucesDo)
{
    const char* const documents[] {
        "x",
        "{\"a\" 1}",
        "{\"a\": 1,\n \"b\": }",
        "[1, 2",
        "{\"a\": 12x}",
        "{\"\": 1}",
        "{a: 1}",
        "[\"open",
        "[\"bad \\u12g4\"]",
        "{\"a\": [1 2]}",
        "{\"a\": tru}",
    };

    for (const auto* document : documents)
    {
        juce::var expected, actual;
        const auto jucesResult = juce::JSON::parse (document, expected);
        const auto ours = PluginJson::parse (document, actual);
        EXPECT_TRUE (jucesResult.failed()) << document;
        EXPECT_EQ (ours.getErrorMessage(), jucesResult.getErrorMessage()) << document;
    }
}

// Nesting deeper than any of the program's files is refused where it passes the limit, instead of
// running the recursive descent off the end of the stack.
TEST (PluginJsonParserTest, NestingBeyondTheLimitIsRefusedWithoutExhaustingTheStack)
{
    const auto nested = [] (int depth, const char* open, const char* close) {
        return juce::String::repeatedString (open, depth) + "1" + juce::String::repeatedString (close, depth);
    };

    const struct
    {
        juce::String text;
        juce::String error;
    } cases[] {
        { nested (512, "[", "]"), {} },
        { "[" + nested (511, "{\"a\":", "}") + "]", {} },
        { nested (513, "[", "]"), "1:513: error: Too deeply nested" },
        { nested (200000, "[", "]"), "1:513: error: Too deeply nested" },
        { "{\"a\":" + nested (1000000, "{\"a\":", ""), "1:2561: error: Too deeply nested" },
    };

    for (const auto& c : cases)
    {
        juce::var value;
        EXPECT_EQ (PluginJson::parse (c.text, value).getErrorMessage(), c.error) << c.text.substring (0, 40);
    }
}

// A top-level list past its limit is counted over its text and left unbuilt; every other value is
// read as without a limit, and a text that fails inside the list fails as it would without one.
TEST (PluginJsonParserTest, AListPastItsLimitIsCountedWithoutBeingBuilt)
{
    const juce::Identifier slots ("slots");
    const juce::String list = R"({"a": 1, "slots": [1, {"x": [2, "s\"]"]}, "t\u00e9", null], "b": {"slots": [1, 2, 3, 4, 5]}})";

    const struct
    {
        juce::String text;
        int limit;
        juce::int64 length; // of the top-level "slots"
        bool built;
    } cases[] {
        { list, 3, 4, false },
        { list, 4, 4, true },
        { R"({"slots": []})", 0, 0, true },
        { R"({"slots": [[], []]})", 1, 2, false },
        { R"({"slots": "text"})", 0, -1, false },
        { R"([{"slots": [1, 2]}])", 0, -1, false }, // no top-level object: nothing is limited
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text + " limit " + juce::String (c.limit));
        juce::var limited, whole;
        ASSERT_TRUE (PluginJson::parse (c.text, limited, slots, c.limit).wasOk());
        ASSERT_TRUE (PluginJson::parse (c.text, whole).wasOk());
        EXPECT_EQ (PluginJson::arrayLength (limited["slots"]), c.length);
        EXPECT_EQ (limited["slots"].isArray(), c.built);

        // Everything else is the same value, the nested list of the same name too.
        if (! c.built && whole.getDynamicObject() != nullptr)
            whole.getDynamicObject()->setProperty (slots, limited["slots"]);

        EXPECT_EQ (PluginJson::toString (limited), PluginJson::toString (whole));
    }

    const char* const broken[] {
        R"({"slots": [1, 2, 3, x]})",
        R"({"slots": [1, 2, 3)",
        R"({"slots": [1, "open]})",
        R"({"slots": [1, 2, 3] "b": 1})",
        R"({"slots": [1, 2, {"": 3}]})",
        R"({"slots": [1, 2, "\u12g4"]})",
        R"({"slots": [1, 2, 12x]})",
    };

    for (const auto* text : broken)
    {
        juce::var limited, whole;
        EXPECT_EQ (PluginJson::parse (text, limited, slots, 1).getErrorMessage(), PluginJson::parse (text, whole).getErrorMessage()) << text;
        EXPECT_TRUE (PluginJson::parse (text, whole).failed()) << text;
    }
}
