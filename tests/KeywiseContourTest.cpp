/*
 * Checks the loudness and weighting contours, both the stored gain tables and the functions that
 * read them by frequency and level. The reference rows hold gains written out separately, so they
 * catch wrong table data, whereas the interpolation tests take the tables as given and check how
 * the lookup reads between, at and beyond their points. For checks that apply to every table,
 * allTables lists them one by one and splOf supplies a level at which the lookup must return that
 * very table. Contours 3 to 5 depend on the level; the others must ignore it. The tests share only
 * constant data, so they can run in any order.
 */
#include "KeywiseContourTables.h"
#include "KeywiseWeightingContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Tables = KeywiseContourTables;

// Paired by index with the gains of each reference row, so the two must keep the same order and
// length.
const float referenceFrequencies[12] { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f,
                                       2000.0f, 4000.0f, 6300.0f, 10000.0f, 16000.0f, 20000.0f };

struct ReferenceRow
{
    int contour;
    // Has no effect in the rows of contours 1, 2, 6, 7 and 8, which do not depend on level.
    float spl;
    float gains[12];
};

const ReferenceRow referenceRows[] {
    { 1, 83.0f, { -13.99f, -4.65f, -1.85f, -0.98f, -0.67f, -0.01f, 2.36f, 3.26f, 3.32f, 3.33f, 3.33f, 3.33f } },
    { 2, 83.0f, { -22.28f, -16.44f, -11.09f, -6.87f, -1.29f, 0.09f, 1.38f, 6.49f, -3.12f, -10.07f, -15.02f, -22.88f } },
    { 6, 83.0f, { -29.90f, -25.90f, -19.80f, -13.80f, -5.90f, 0.00f, 5.60f, 10.50f, 12.19f, 8.05f, -11.54f, -11.70f } },
    { 7, 83.0f, { -50.40f, -30.28f, -19.15f, -10.85f, -3.25f, 0.00f, 1.20f, 0.96f, -0.12f, -2.49f, -6.71f, -8.77f } },
    { 8, 83.0f, { -6.22f, -1.30f, -0.30f, -0.03f, 0.03f, 0.00f, -0.17f, -0.83f, -2.00f, -4.41f, -8.64f, -10.70f } },
    { 3, 20.0f, { -69.57f, -44.01f, -28.37f, -15.50f, -3.41f, 0.00f, 1.66f, 4.87f, -5.01f, -14.40f, -30.34f, -47.04f } },
    { 3, 80.0f, { -38.95f, -21.69f, -12.44f, -5.88f, -0.83f, 0.02f, -0.85f, 1.72f, -6.77f, -11.69f, -12.88f, -22.08f } },
    { 3, 120.0f, { -17.77f, -4.89f, 0.24f, 2.31f, 1.70f, 0.04f, -2.01f, 0.38f, -7.59f, -8.62f, 0.86f, -3.69f } },
    { 4, 20.0f, { -65.83f, -42.35f, -27.71f, -15.46f, -3.60f, 0.00f, 0.96f, 3.91f, -5.50f, -14.90f, -29.51f, -44.89f } },
    { 4, 80.0f, { -37.80f, -20.81f, -11.80f, -5.48f, -0.71f, 0.02f, -0.93f, 1.63f, -6.83f, -11.55f, -12.18f, -21.11f } },
    { 4, 120.0f, { -20.08f, -6.73f, -1.15f, 1.41f, 1.42f, 0.03f, -1.89f, 0.52f, -7.50f, -8.97f, -0.64f, -5.70f } },
    { 5, 20.0f, { -56.37f, -43.56f, -31.37f, -19.50f, -4.67f, -0.02f, 3.34f, 5.53f, -4.49f, -9.68f, -17.62f, -26.05f } },
    { 5, 80.0f, { -27.33f, -20.85f, -14.87f, -9.58f, -3.21f, -0.02f, 3.97f, 7.80f, -0.19f, -4.40f, -10.84f, -16.78f } },
    { 5, 120.0f, { -7.96f, -5.72f, -3.88f, -2.96f, -2.24f, -0.03f, 4.39f, 9.31f, 2.68f, -0.88f, -6.31f, -10.60f } },
};

struct TableRef
{
    int contour;
    int phonIndex; // -1 for the contours without levels
    // Points into a static table with one gain in dB for each grid frequency; nothing here owns
    // it.
    const float* gains;
};

std::vector<TableRef> allTables()
{
    std::vector<TableRef> tables { { 0, -1, Tables::noneGains }, { 1, -1, Tables::kWeightingGains }, { 2, -1, Tables::ecma418Gains }, { 6, -1, Tables::itu468Gains }, { 7, -1, Tables::aWeightingGains }, { 8, -1, Tables::cWeightingGains } };

    for (int k = 0; k < Tables::numPhonLevels; ++k)
    {
        tables.push_back ({ 3, k, Tables::iso226_2003Gains[k] });
        tables.push_back ({ 4, k, Tables::iso226_2023Gains[k] });
        tables.push_back ({ 5, k, Tables::fletcherMunsonGains[k] });
    }

    return tables;
}

float splOf (const TableRef& t)
{
    // At a tabulated level no neighbouring phon table is mixed in, so the result can be compared
    // with a single table. The 83 for the others is arbitrary.
    return t.phonIndex < 0 ? 83.0f : Tables::phonLevels[t.phonIndex];
}
}

TEST (KeywiseContour, ReferenceValuesReadThroughTheLookup)
{
    for (const auto& row : referenceRows)
        for (int j = 0; j < 12; ++j)
            EXPECT_NEAR (getContourGainDb (row.contour, referenceFrequencies[j], row.spl), row.gains[j], 0.05)
                << getContourName (row.contour) << " at " << row.spl << " phon, " << referenceFrequencies[j] << " Hz";
}

TEST (KeywiseContour, GridIsLogarithmicFrom20HzTo20kHz)
{
    EXPECT_EQ (Tables::frequencies[0], 20.0f);
    EXPECT_EQ (Tables::frequencies[Tables::numPoints - 1], 20000.0f);
    // 511 equal ratios span the factor of 1000 from 20 Hz to 20 kHz, so each point is
    // 1000^(1/511), about 1.0136, times the one before: 20, 20.27, 20.55.
    EXPECT_NEAR (Tables::frequencies[1], 20.272198f, 1e-5f);
    EXPECT_NEAR (Tables::frequencies[2], 20.5481f, 1e-4f);
    EXPECT_NEAR (Tables::frequencies[510], 19731.457f, 2e-3f);

    // The tolerance grows with the frequency, as float rounding does: 0.00004 Hz at the bottom and
    // 0.04 Hz at the top.
    for (int i = 0; i < Tables::numPoints; ++i)
        EXPECT_NEAR (Tables::frequencies[i], 20.0 * std::pow (1000.0, i / 511.0), 2e-6 * Tables::frequencies[i]) << i;
}

TEST (KeywiseContour, FrequencyInterpolationAtBetweenAndOutsideTheGrid)
{
    for (const auto& t : allTables())
    {
        const float spl = splOf (t);
        const int contour = t.contour;

        // Steps of 37 sample the grid at 0, 37 and so on up to 481. The last point, 511, is not
        // among them and is checked separately below.
        for (int i = 0; i < Tables::numPoints; i += 37)
        {
            EXPECT_NEAR (getContourGainDb (contour, Tables::frequencies[i], spl), t.gains[i], 1e-5f) << contour << " grid " << i;

            if (i + 1 < Tables::numPoints)
            {
                // A quarter of the way in log frequency reads a quarter of the way between the values.
                const double lo = std::log ((double) Tables::frequencies[i]), hi = std::log ((double) Tables::frequencies[i + 1]);
                // The point is placed by ratio, not by difference in hertz. Rounding it to float
                // shifts it slightly, hence the wider tolerance than at the grid points.
                const auto f = (float) std::exp (lo + 0.25 * (hi - lo));
                EXPECT_NEAR (getContourGainDb (contour, f, spl), t.gains[i] + 0.25f * (t.gains[i + 1] - t.gains[i]), 1e-4f)
                    << contour << " between " << i << " and " << i + 1;
            }
        }

        // Zero and negative frequencies have no logarithm, so they must be held at the lowest grid
        // point before one is taken. Exact equality rules out any extrapolation.
        for (const float below : { 10.0f, 1.0f, 0.0f, -5.0f })
            EXPECT_EQ (getContourGainDb (contour, below, spl), getContourGainDb (contour, 20.0f, spl)) << contour << " at " << below;

        for (const float above : { 20000.5f, 30000.0f, 96000.0f })
            EXPECT_EQ (getContourGainDb (contour, above, spl), getContourGainDb (contour, 20000.0f, spl)) << contour << " at " << above;

        EXPECT_NEAR (getContourGainDb (contour, 20.0f, spl), t.gains[0], 1e-6f);
        EXPECT_NEAR (getContourGainDb (contour, 20000.0f, spl), t.gains[Tables::numPoints - 1], 1e-6f);
    }

    EXPECT_NEAR (getContourGainDb (2, 4000.0f, 83.0f), 6.49f, 0.05f);
}

TEST (KeywiseContour, LevelInterpolationBetweenPhonTables)
{
    struct Case
    {
        float spl;
        int lower;
        float weight;
    }; // lower phon table and the share of the next one
    // The tables lie 10 dB apart from 20 to 120. 83 falls between index 6 (80) and 7 (90) with a
    // share of 0.3. 120 is expressed as index 9 with the full share of the next table, so lower +
    // 1 stays a valid index. Levels outside the range are held at its ends.
    const Case cases[] { { 10.0f, 0, 0.0f }, { 20.0f, 0, 0.0f }, { 25.0f, 0, 0.5f }, { 83.0f, 6, 0.3f }, { 90.0f, 7, 0.0f }, { 119.0f, 9, 0.9f }, { 120.0f, 9, 1.0f }, { 150.0f, 9, 1.0f }, { -40.0f, 0, 0.0f } };

    for (const int contour : { 3, 4, 5 })
    {
        const auto& levels = contour == 3 ? Tables::iso226_2003Gains
                                          : (contour == 4 ? Tables::iso226_2023Gains : Tables::fletcherMunsonGains);

        for (const auto& c : cases)
            for (const int i : { 0, 123, 300, 511 })
            {
                // At 83 dB this is 0.7 of the 80 phon gain plus 0.3 of the 90 phon gain.
                const float expected = levels[c.lower][i] + c.weight * (levels[c.lower + 1][i] - levels[c.lower][i]);
                EXPECT_NEAR (getContourGainDb (contour, Tables::frequencies[i], c.spl), expected, 1e-4f)
                    << contour << " at " << c.spl << " dB SPL, grid " << i;
            }

        // Between grid points too: the level interpolation of the two frequency lookups.
        const float f = 3333.0f;
        // The expected value comes from the lookup itself, at two tabulated levels. This isolates
        // the level step, with the frequency step already included in both readings.
        const float at80 = getContourGainDb (contour, f, 80.0f), at90 = getContourGainDb (contour, f, 90.0f);
        EXPECT_NEAR (getContourGainDb (contour, f, 83.0f), at80 + 0.3f * (at90 - at80), 1e-4f);
    }
}

TEST (KeywiseContour, LevelIsIgnoredByContoursWithoutLevels)
{
    // 9 and -1 are outside the known contours and must be just as indifferent to the level.
    for (const int contour : { 0, 1, 2, 6, 7, 8, 9, -1 })
        for (const float f : { 31.0f, 440.0f, 7000.0f })
            EXPECT_EQ (getContourGainDb (contour, f, 20.0f), getContourGainDb (contour, f, 120.0f)) << contour;
}

TEST (KeywiseContour, GainFactors)
{
    for (const float f : { 5.0f, 20.0f, 100.0f, 1000.0f, 12345.0f, 20000.0f, 40000.0f })
    {
        // Contour 0 and the unknown numbers must give exactly 1, not a value close to it,
        // including at frequencies beyond the grid.
        EXPECT_EQ (getContourGain (0, f, 83.0f), 1.0f) << f;
        EXPECT_EQ (getContourGain (9, f, 83.0f), 1.0f) << f;
        EXPECT_EQ (getContourGain (-3, f, 83.0f), 1.0f) << f;

        // Amplitude factors, so the divisor is 20: -20 dB is 0.1, and 6.49 dB is about 2.11.
        for (const int contour : { 2, 3, 7 })
            EXPECT_NEAR (getContourGain (contour, f, 83.0f), std::pow (10.0f, getContourGainDb (contour, f, 83.0f) / 20.0f), 1e-6f);
    }
}

TEST (KeywiseContour, NamesAndLevelDependence)
{
    // The position in this list is the contour number, so the order matters.
    const char* const names[] { "none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023",
                                "fletcher-munson", "itu468", "a-weighting", "c-weighting" };

    for (int contour = 0; contour < 9; ++contour)
    {
        EXPECT_EQ (std::string (getContourName (contour)), names[contour]);
        EXPECT_EQ (contourNeedsSpl (contour), contour >= 3 && contour <= 5) << contour;
    }

    for (const int contour : { -1, 9, 42 })
    {
        EXPECT_EQ (std::string (getContourName (contour)), "none");
        EXPECT_FALSE (contourNeedsSpl (contour));
    }
}

TEST (KeywiseContour, TablesAreSmoothAndRelativeTo1kHz)
{
    for (const auto& t : allTables())
    {
        float largestStep = 0.0f, largestBend = 0.0f;

        for (int i = 1; i < Tables::numPoints; ++i)
        {
            // Must come before the maxima: std::max keeps its first argument when the second is
            // NaN, so a NaN gain would otherwise pass unnoticed.
            ASSERT_TRUE (std::isfinite (t.gains[i]));
            largestStep = std::max (largestStep, std::abs (t.gains[i] - t.gains[i - 1]));

            // The second difference finds a single wrong entry that the step limit lets through.
            // One value 1 dB off a straight, level run makes steps of only 1 dB but a bend of 2
            // dB.
            if (i + 1 < Tables::numPoints)
                largestBend = std::max (largestBend, std::abs (t.gains[i + 1] - 2.0f * t.gains[i] + t.gains[i - 1]));
        }

        EXPECT_LT (largestStep, 1.5f) << t.contour << " level " << t.phonIndex;
        EXPECT_LT (largestBend, 0.5f) << t.contour << " level " << t.phonIndex;
        // The tolerance leaves room for tables that are not exactly zero here, such as contour 2
        // with 0.09 dB in the reference rows.
        EXPECT_NEAR (getContourGainDb (t.contour, 1000.0f, splOf (t)), 0.0f, 0.1f) << t.contour << " level " << t.phonIndex;
    }
}
