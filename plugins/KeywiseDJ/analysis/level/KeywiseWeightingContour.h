#pragma once

/** The loudness contours of the gain tables: how loud each frequency sounds, as a gain in dB
    relative to 1 kHz. Key detection weights its note bins by these gains. The codes are those of
    the loudness contour names (loudnessContourDisplayName); the level-dependent contours take a
    reference level in dB SPL, read as a loudness level in phon.
*/
struct KeywiseWeightingContour
{
    enum Index : int
    {
        none = 0,
        kWeighting = 1,
        ecma418 = 2,
        iso226_2003 = 3,
        iso226_2023 = 4,
        fletcherMunson = 5,
        itu468 = 6,
        aWeighting = 7,
        cWeighting = 8
    };
};

/** "none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023", "fletcher-munson", "itu468",
    "a-weighting", "c-weighting"; "none" for any other value. */
const char* getContourName (int contour) noexcept;

/** True for the equal-loudness contours, whose gains depend on the level. */
bool contourNeedsSpl (int contour) noexcept;

/** The gain in dB at a frequency: linear in log frequency between the grid points of the table,
    held at the 20 Hz and 20 kHz values outside; for the level-dependent contours linear between the
    tables of the neighbouring phon levels, the level held within 20..120. Values outside 0..8 use
    the flat table. */
float getContourGainDb (int contour, float frequencyHz, float splDb) noexcept;

/** The linear gain factor of getContourGainDb. */
float getContourGain (int contour, float frequencyHz, float splDb) noexcept;
