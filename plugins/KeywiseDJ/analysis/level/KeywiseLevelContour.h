#pragma once

/** The weightings of the level analysis, which are also the kinds of KeywiseWeightingFilter. */
struct KeywiseLevelContour
{
    enum Index : int
    {
        kWeighting = 0, // ITU-R BS.1770
        ecma418 = 1,
        itu468 = 2,
        aWeighting = 3,
        cWeighting = 4
    };
};
