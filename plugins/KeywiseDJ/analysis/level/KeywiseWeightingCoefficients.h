#pragma once

/** The per-rate data of the weighting filters: for each design rate the ECMA-418 cascade of 22
    sections (b0, b1, b2, a1, a2) and the ITU-R 468 analog prototype (rad/s: p0; re1, im1; re2, im2;
    re3, im3; re4, im4; p9). Fitted and written by tools/make-weighting-tables.py into
    KeywiseWeightingCoefficients.cpp.
*/
struct KeywiseWeightingCoefficients
{
    static constexpr int numDesignRates = 8;
    static constexpr double designRates[numDesignRates] { 22050.0, 32000.0, 44100.0, 48000.0,
                                                          88200.0, 96000.0, 176400.0, 192000.0 };

    static constexpr int numEcma418Sections = 22;
    static const double ecma418Sections[numDesignRates][numEcma418Sections][5];

    static const double itu468Prototypes[numDesignRates][10];
};
