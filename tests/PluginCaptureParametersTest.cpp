/*
 * Runs automation scripts through PluginCaptureParameters without a plug-in. The fixture's
 * constructor parses the arguments, and each call of at() moves the script to a time. Parameter
 * entries read and write the fixture's gain, special entries are collected, and arguments that fit
 * neither kind land in a list. A fixture keeps its state from step to step, so the tests call at()
 * with rising times and check what each step left behind.
 */
#include "PluginCaptureParameters.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// One automatable float parameter "gain" (float id 0), as a processor's table would offer it.
struct Script
{
    explicit Script (const juce::StringArray& arguments)
    {
        // Only float id 0 is accepted, so "gain" is the one parameter name a script can automate
        // here; the last callback receives the arguments the parser could not place.
        parameters.parseArguments (
            arguments, [] (int type, int id) { return type == PluginCaptureAutomation::floatType && id == 0; },
            [] (int, int) { return juce::String ("gain"); }, [] (int type) { return type == PluginCaptureAutomation::floatType ? 1 : 0; },
            [this] (const juce::String& argument) { others.add (argument); });
    }

    bool at (float time, bool applySpecial = true)
    {
        // The range callback answers false for a terminate entry alone, and that answer is what
        // makes at() return false.
        return parameters.processAutomation (
            time, applySpecial, [this] (int, int) { return gain; }, [this] (int, int, float value) { gain = value; },
            [this] (PluginCaptureAutomation::Range& range, float) {
            specials.push_back (range);
            return range.index != PluginCaptureAutomation::terminate;
            });
    }

    PluginCaptureParameters parameters;
    juce::StringArray others;
    std::vector<PluginCaptureAutomation::Range> specials;
    float gain = 0.0f;
};
} // namespace

TEST (PluginCaptureParameters, TimesReadThreePartsAsHoursMinutesSecondsAndAnythingElseAsSeconds)
{
    const struct
    {
        const char* text;
        // "1:30" has two parts, so it is not a minute and a half: just its leading number counts,
        // giving 1 second. Text without a number gives 0.
        float seconds;
    } cases[] { { "0:01:30", 90.0f }, { "1:30", 1.0f }, { "2.5", 2.5f }, { "1:00:00", 3600.0f }, { "later", 0.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (PluginCaptureParameters::parseTimeSeconds (c.text), c.seconds) << c.text;
}

TEST (PluginCaptureParameters, AnEntryMovesSmoothlyFromItsStartToItsEndAndKeepsItsValueOnceRemoved)
{
    // The value comes first, then start and end: gain moves to 1 between 2 s and 4 s, so 3.5 s is
    // t = (3.5 - 2) / (4 - 2) = 0.75.
    Script script ({ "--gain=1,2,4" });
    const struct
    {
        float time;
        float gain;
        size_t entries;
    } steps[] {
        { 1.0f, 0.0f, 1 },     // not started: untouched
        { 2.0f, 0.0f, 1 },     // its start: the value it found
        { 3.0f, 0.5f, 1 },     // the midpoint, e = 0.5
        { 3.5f, 0.84375f, 1 }, // t = 0.75: (3 - 1.5) * 0.5625
        { 4.0f, 1.0f, 1 },     // its end: still held until time passes it
        { 5.0f, 1.0f, 0 },     // ended and removed
    };

    for (const auto& step : steps)
    {
        ASSERT_TRUE (script.at (step.time));
        EXPECT_FLOAT_EQ (script.gain, step.gain) << step.time;
        EXPECT_EQ (script.parameters.getRanges().size(), step.entries) << step.time;
    }

    script.gain = 0.25f; // changed by someone else after the entry ended
    // With the entry gone nothing writes gain any more, and getFloatValue reports the 0.25 read in
    // this step instead of the last automated value 1.
    ASSERT_TRUE (script.at (6.0f));
    EXPECT_FLOAT_EQ (script.gain, 0.25f);
    EXPECT_FLOAT_EQ (script.parameters.getFloatValue (0), 0.25f);
}

TEST (PluginCaptureParameters, EntriesOfEqualStartAndEndJumpAndWithoutTimesApplyAtOnce)
{
    Script script ({ "--gain=0.5", "--gain=0.75,2" });
    ASSERT_TRUE (script.at (0.0f));
    EXPECT_FLOAT_EQ (script.gain, 0.5f);
    ASSERT_TRUE (script.at (2.0f));
    EXPECT_FLOAT_EQ (script.gain, 0.75f);
}

TEST (PluginCaptureParameters, QuotedTokensKeepSeparatorsAndTextEntriesTakeTheirText)
{
    // The quotes protect the comma and the equals sign, so 1.5 is the first time; with no second
    // time the end equals the start.
    Script script ({ "--captureView='mix,a=b',1.5", "--textBubble=hello", "--special:11=share,2,3", "--unknown=1", "--gain" });

    ASSERT_EQ (script.parameters.getRanges().size(), 3u);
    const auto& quoted = script.parameters.getRanges()[0];
    EXPECT_EQ (quoted.type, PluginCaptureAutomation::specialType);
    EXPECT_EQ (quoted.index, PluginCaptureAutomation::captureView);
    EXPECT_EQ (quoted.text, "mix,a=b");
    EXPECT_FLOAT_EQ (quoted.startSeconds, 1.5f);
    EXPECT_FLOAT_EQ (quoted.endSeconds, 1.5f);
    EXPECT_FLOAT_EQ (quoted.toValue, 0.0f);
    EXPECT_EQ (script.parameters.getRanges()[1].text, "hello");
    EXPECT_EQ (script.parameters.getRanges()[2].text, "share");
    EXPECT_FLOAT_EQ (script.parameters.getRanges()[2].endSeconds, 3.0f);
    // Arguments that are no special entry reach the handler (a parameter entry too).
    EXPECT_EQ (script.others, juce::StringArray ({ "--unknown=1", "--gain" }));
}

TEST (PluginCaptureParameters, SpecialEntriesRunOnlyWhenAskedAndATerminateStopsTheScript)
{
    Script script ({ "--special:6=1,5", "--zoom=2" });

    // A special entry passed over with applySpecial false is not used up: the zoom, due at once,
    // still runs in the next call.
    ASSERT_TRUE (script.at (0.0f, false));
    EXPECT_TRUE (script.specials.empty());
    ASSERT_TRUE (script.at (1.0f));
    ASSERT_EQ (script.specials.size(), 1u);
    EXPECT_EQ (script.specials[0].index, PluginCaptureAutomation::zoom);
    EXPECT_FLOAT_EQ (script.specials[0].fromValue, 0.0f);
    EXPECT_FALSE (script.at (5.0f));
    EXPECT_EQ (script.specials.back().index, PluginCaptureAutomation::terminate);
}
