/*
 * Gives the gain of a loudness contour at any frequency by interpolating tabulated curves.
 * Contours fall into two groups: those with a single curve, and those with one curve per loudness
 * level, for which getContourGainDb blends the two curves around the requested level. levelTables
 * decides the group, and contourNeedsSpl reports the same decision to callers.
 */
#include "KeywiseWeightingContour.h"

#include "KeywiseContourTables.h"

#include <algorithm>
#include <cmath>

namespace
{
using Tables = KeywiseContourTables;

// A NaN argument is held at the lower end, as a value below the range would be.
float clampOrLow (float value, float low, float high) noexcept
{
    return value >= low ? std::min (value, high) : low;
}

float lookup (const float* gains, float frequencyHz) noexcept
{
    const float* grid = Tables::frequencies;
    const float f = clampOrLow (frequencyHz, 20.0f, 20000.0f);
    // Finds the first grid point not below f, then steps back one so that f lies between i and i +
    // 1. An exact hit on point 5 gives i = 4 and t = 1, which is gain 5 itself.
    const auto first = (int) (std::lower_bound (grid, grid + Tables::numPoints, f) - grid);
    const int i = first == 0 ? 0 : (first == Tables::numPoints ? Tables::numPoints - 2 : first - 1);

    const double lowLog = std::log ((double) grid[i]);
    const double highLog = std::log ((double) grid[i + 1]);
    // Interpolates along log frequency: between points at 100 and 400 Hz, 200 Hz would be halfway,
    // so gains of -20 and -10 dB would give -15.
    double t = highLog > lowLog ? (std::log ((double) f) - lowLog) / (highLog - lowLog) : 0.0;
    t = std::clamp (t, 0.0, 1.0);
    return (float) ((double) gains[i] + ((double) gains[i + 1] - (double) gains[i]) * t);
}

const float* levelFreeTable (int contour) noexcept
{
    switch (contour)
    {
        case KeywiseWeightingContour::kWeighting: return Tables::kWeightingGains;
        case KeywiseWeightingContour::ecma418: return Tables::ecma418Gains;
        case KeywiseWeightingContour::itu468: return Tables::itu468Gains;
        case KeywiseWeightingContour::aWeighting: return Tables::aWeightingGains;
        case KeywiseWeightingContour::cWeighting: return Tables::cWeightingGains;
        // Unknown codes are treated as no weighting.
        default: return Tables::noneGains;
    }
}

// Row k of the returned table belongs to phonLevels[k]; null marks a contour that does not depend
// on level.
const float (*levelTables (int contour) noexcept)[Tables::numPoints]
{
    switch (contour)
    {
        case KeywiseWeightingContour::iso226_2003: return Tables::iso226_2003Gains;
        case KeywiseWeightingContour::iso226_2023: return Tables::iso226_2023Gains;
        case KeywiseWeightingContour::fletcherMunson: return Tables::fletcherMunsonGains;
        default: return nullptr;
    }
}
}

const char* getContourName (int contour) noexcept
{
    switch (contour)
    {
        case KeywiseWeightingContour::kWeighting: return "k-weighting";
        case KeywiseWeightingContour::ecma418: return "ecma418";
        case KeywiseWeightingContour::iso226_2003: return "iso226-2003";
        case KeywiseWeightingContour::iso226_2023: return "iso226-2023";
        case KeywiseWeightingContour::fletcherMunson: return "fletcher-munson";
        case KeywiseWeightingContour::itu468: return "itu468";
        case KeywiseWeightingContour::aWeighting: return "a-weighting";
        case KeywiseWeightingContour::cWeighting: return "c-weighting";
        default: return "none";
    }
}

bool contourNeedsSpl (int contour) noexcept
{
    return levelTables (contour) != nullptr;
}

float getContourGainDb (int contour, float frequencyHz, float splDb) noexcept
{
    const auto* tables = levelTables (contour);

    if (tables == nullptr)
        return lookup (levelFreeTable (contour), frequencyHz);

    const float* phon = Tables::phonLevels;
    // Levels outside the tabulated range use the outermost curve rather than extrapolating.
    const float level = clampOrLow (splDb, phon[0], phon[Tables::numPhonLevels - 1]);
    const auto first = (int) (std::lower_bound (phon, phon + Tables::numPhonLevels, level) - phon);
    const int k = first == 0 ? 0 : (first == Tables::numPhonLevels ? Tables::numPhonLevels - 2 : first - 1);
    // The share of the upper curve: level 83 between curves at 80 and 90 would give 0.3.
    const float h = std::clamp ((level - phon[k]) / (phon[k + 1] - phon[k]), 0.0f, 1.0f);

    const float lower = lookup (tables[k], frequencyHz);
    const float upper = lookup (tables[k + 1], frequencyHz);
    return lower + (upper - lower) * h;
}

float getContourGain (int contour, float frequencyHz, float splDb) noexcept
{
    // Decibels to an amplitude factor: -20 dB gives 0.1.
    return std::pow (10.0f, getContourGainDb (contour, frequencyHz, splDb) / 20.0f);
}
