#pragma once

/** The gain tables of the loudness contours: gains in dB relative to 1 kHz on a grid of 512
    frequencies from 20 Hz to 20 kHz, spaced evenly in log frequency. The level-dependent contours
    have one table per loudness level of phonLevels. The data are written by
    tools/make-weighting-tables.py into KeywiseContourTables.cpp.
*/
struct KeywiseContourTables
{
    static constexpr int numPoints = 512;
    static constexpr int numPhonLevels = 11;
    static constexpr float phonLevels[numPhonLevels] { 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f,
                                                       80.0f, 90.0f, 100.0f, 110.0f, 120.0f };

    /** f_i = 20 * 1000^(i / 511) Hz. */
    static const float frequencies[numPoints];

    static const float noneGains[numPoints];
    static const float kWeightingGains[numPoints];
    static const float ecma418Gains[numPoints];
    static const float itu468Gains[numPoints];
    static const float aWeightingGains[numPoints];
    static const float cWeightingGains[numPoints];

    static const float iso226_2003Gains[numPhonLevels][numPoints];
    static const float iso226_2023Gains[numPhonLevels][numPoints];
    static const float fletcherMunsonGains[numPhonLevels][numPoints];
};
