/*
 * Checks the display names of the loudness contour codes and the mapping from key contours to
 * those codes, including values outside both ranges.
 */
#include "KeywiseLoudnessContourNames.h"

#include <gtest/gtest.h>

#include <string>

TEST (KeywiseLoudnessContourNames, DisplayNamesOfEveryCode)
{
    const char* const names[] { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)",
                                "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)", "Fletcher-Munson (Classic)",
                                "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };

    for (int code = 0; code < 9; ++code)
        EXPECT_EQ (std::string (loudnessContourDisplayName (code)), names[code]);

    // -1 and 9 are the nearest values outside the valid codes 0 to 8.
    for (int code : { -1, 9, 100 })
        EXPECT_EQ (std::string (loudnessContourDisplayName (code)), "Unknown");
}

TEST (KeywiseLoudnessContourNames, KeyContoursShowTheirLoudnessContourName)
{
    struct Case
    {
        int keyContour;
        int loudnessContour;
        const char* name;
    };
    // Key contours 1 to 3 map one higher, so 3 becomes 4, "ISO 226:2023 (Refined)"; 0, 4, 7 and -1
    // all give 0.
    const Case cases[] { { 0, 0, "None (Flat)" }, { 1, 2, "ECMA-418 (Precise)" }, { 2, 3, "ISO 226:2003 (Modern)" }, { 3, 4, "ISO 226:2023 (Refined)" }, { 7, 0, "None (Flat)" }, { -1, 0, "None (Flat)" }, { 4, 0, "None (Flat)" } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (keyContourToLoudnessContour (c.keyContour), c.loudnessContour) << c.keyContour;
        EXPECT_EQ (std::string (loudnessContourDisplayName (keyContourToLoudnessContour (c.keyContour))), c.name);
    }
}
