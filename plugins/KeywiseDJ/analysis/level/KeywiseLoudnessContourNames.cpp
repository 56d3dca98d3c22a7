/*
 * Both functions rest on the order of the strings below: a code is an index into the table, and
 * keyContourToLoudnessContour returns such indices, so moving a name changes what existing codes
 * show.
 */
#include "KeywiseLoudnessContourNames.h"

const char* loudnessContourDisplayName (int loudnessContour) noexcept
{
    static constexpr const char* names[] {
        "None (Flat)",
        "K-weighting (LUFS)",
        "ECMA-418 (Precise)",
        "ISO 226:2003 (Modern)",
        "ISO 226:2023 (Refined)",
        "Fletcher-Munson (Classic)",
        "ITU-R 468 (Broadcast)",
        "A-Weighting (Environmental)",
        "C-Weighting (High-SPL)",
    };

    // The bound follows the table's length.
    if (loudnessContour < 0 || loudnessContour >= (int) (sizeof (names) / sizeof (names[0])))
        return "Unknown";

    return names[loudnessContour];
}

int keyContourToLoudnessContour (int keyContour) noexcept
{
    switch (keyContour)
    {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 0;
    }
}
