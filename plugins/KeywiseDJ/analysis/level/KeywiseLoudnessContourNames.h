#pragma once

/** The one table of display names of the loudness contours (frequency weightings) the analysis can
    apply, and the mapping from the contour of a key profile onto it. Key profiles, the editor and
    the configuration page show these names.
*/

/** "None (Flat)", "K-weighting (LUFS)", ... for loudness contour codes 0..8; "Unknown" otherwise. */
const char* loudnessContourDisplayName (int loudnessContour) noexcept;

/** The loudness contour code of a key-detection contour: 1 ecma418 gives 2, 2 iso226-2003 gives 3,
    3 iso226-2023 gives 4, and every other value (0 none included) gives 0. Show a key contour's name
    by applying this first. */
int keyContourToLoudnessContour (int keyContour) noexcept;
