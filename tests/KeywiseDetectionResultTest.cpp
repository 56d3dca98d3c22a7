/*
 * Pins down the plain data that a detection hands back: its defaults, its status texts, the lookup
 * of a profile's result and its behaviour when copied or moved. No audio is involved; the tests
 * fill results by hand. The defaults matter because code that stops early returns them, so they
 * must read as "nothing found" rather than as a measurement.
 */
#include "KeywiseDetectionResult.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (KeywiseDetectionResultTest, DefaultResultIsAnUnavailableDetection)
{
    const KeywiseDetectionResult result;
    // Status 4 reads as "detection unavailable", yet the text starts empty: setting the number
    // does not fill in the text.
    EXPECT_EQ (result.status, 4);
    EXPECT_EQ (result.statusText, "");
    EXPECT_EQ (result.sampleRate, 0.0);
    EXPECT_EQ (result.numChannels, 0);
    EXPECT_EQ (result.lengthInSamples, 0);
    EXPECT_EQ (result.identity.title, "");

    // -1 marks a missing root or accuracy, since 0 could be taken for a real value.
    for (const auto* key : { &result.keyResult, &result.keyStartResult, &result.keyEndResult })
    {
        EXPECT_FALSE (key->isPresent());
        EXPECT_EQ (key->rootValue, -1);
        EXPECT_EQ (key->accuracyPercent, -1);
    }

    EXPECT_EQ (result.activeKeyProfile.contourType, KeyContourType::ecma418);
    EXPECT_EQ (result.activeKeyProfile.referenceSpl, 83.0);
    EXPECT_TRUE (result.keyProfiles.empty());
    EXPECT_EQ (result.keyAnalysis.octaveCount, 0);
    EXPECT_EQ (result.levelAnalysis.contour, 1);
    // isinf accepts either sign, so the second half makes sure it is minus infinity, the level of
    // no signal.
    EXPECT_TRUE (std::isinf (result.levelAnalysis.integratedLufs) && result.levelAnalysis.integratedLufs < 0);
    EXPECT_EQ (result.levelAnalysis.momentaryMeasurementCount, 0);
    EXPECT_EQ (result.tempo.bpm, 0.0);
    EXPECT_EQ (result.tempo.accuracyPercent, -1);
    EXPECT_TRUE (result.tempo.candidates.empty());

    const KeywiseKeyProfileResult profileResult;
    EXPECT_EQ (profileResult.profile.contourType, KeyContourType::ecma418);
    EXPECT_EQ (profileResult.profile.referenceSpl, 83.0);
    EXPECT_EQ (profileResult.conditionalModePercent, -1);
    EXPECT_EQ (profileResult.startConditionalModePercent, -1);
    EXPECT_EQ (profileResult.endConditionalModePercent, -1);
}

TEST (KeywiseDetectionResultTest, StatusTexts)
{
    // Codes outside 0 to 4 fall back to "unknown" on both sides, the negative one included.
    const std::pair<int, const char*> cases[] { { 0, "ok" }, { 1, "canceled" }, { 2, "file not found" }, { 3, "unsupported audio format" }, { 4, "detection unavailable" }, { 5, "unknown" }, { 7, "unknown" }, { -1, "unknown" } };

    for (const auto& [status, text] : cases)
        EXPECT_EQ (KeywiseDetectionStatus::getText (status), text) << status;
}

TEST (KeywiseDetectionResultTest, FindProfileResultComparesNormalisedProfiles)
{
    KeywiseDetectionResult result;

    // The ISO 226:2003 profile is entered twice, as entries 2 and 3, to show which of two equal
    // ones is returned.
    for (const auto& profile : { KeywiseKeyProfile { KeyContourType::none, 83.0 },
                                 KeywiseKeyProfile { KeyContourType::ecma418, 83.0 },
                                 KeywiseKeyProfile { KeyContourType::iso226_2003, 79.0 },
                                 KeywiseKeyProfile { KeyContourType::iso226_2003, 79.0 },
                                 KeywiseKeyProfile { KeyContourType::iso226_2023, 92.0 } })
    {
        KeywiseKeyProfileResult entry;
        entry.profile = profile;
        // The size before the insertion serves as the entry's index, so the text tells which entry
        // was found.
        entry.keyResult.keyText = "entry " + juce::String ((int) result.keyProfiles.size());
        result.keyProfiles.push_back (entry);
    }

    struct Case
    {
        KeywiseKeyProfile wanted;
        const char* found; // nullptr: no entry
    };

    // Wanted levels are normalised before the comparison. A contour without levels ignores the
    // number, so none at 50 dB finds the entry stored at 83 dB. A level beyond the presets goes to
    // the nearest one, so 120 dB finds the entry at 92 dB.
    const Case cases[] {
        { { KeyContourType::none, 50.0 }, "entry 0" },
        { { KeyContourType::ecma418, 70.0 }, "entry 1" },
        { { KeyContourType::iso226_2003, 80.4 }, "entry 2" }, // nearest preset 79 dB; the first match wins
        { { KeyContourType::iso226_2003, 84.5 }, nullptr },   // nearest preset 85 dB
        { { KeyContourType::iso226_2023, 79.0 }, nullptr },
        { { KeyContourType::iso226_2023, 120.0 }, "entry 4" },
        { { 9, 83.0 }, "entry 1" }, // an unknown contour reads as ECMA-418 at 83 dB
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.wanted.toId());
        const auto* found = result.findProfileResult (row.wanted);

        if (row.found == nullptr)
            EXPECT_EQ (found, nullptr);
        else if (found == nullptr)
            ADD_FAILURE() << "no entry found";
        else
            EXPECT_EQ (found->keyResult.keyText, row.found);
    }
}

TEST (KeywiseDetectionResultTest, MoveLeavesTheSourceEmpty)
{
    KeywiseDetectionResult source;
    source.statusText = "ok";
    source.identity.title = "Title";
    source.keyProfiles.resize (3);
    source.keyAnalysis.binFrequencies.assign (96, 1.0);
    source.tempo.candidates.resize (2);

    // The copy is taken before the move, and its three profiles prove that moving the source does
    // not reach into it.
    const auto copy = source;
    const auto moved = std::move (source);

    EXPECT_EQ (copy.keyProfiles.size(), 3u);
    EXPECT_EQ (moved.statusText, "ok");
    EXPECT_EQ (moved.keyProfiles.size(), 3u);
    // Reading the moved-from object is intended here: its strings and vectors must be empty, not
    // merely valid.
    EXPECT_EQ (source.statusText, "");
    EXPECT_EQ (source.identity.title, "");
    EXPECT_TRUE (source.keyProfiles.empty());
    EXPECT_TRUE (source.keyAnalysis.binFrequencies.empty());
    EXPECT_TRUE (source.tempo.candidates.empty());
}
