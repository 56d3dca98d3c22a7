#pragma once

/** Where a track chosen on a page goes in the Mix: added after the Mix's selected track (or at the
    end when none is selected), or put in place of the selected track. */
enum class KeywiseTrackPlacement : int
{
    add = 0,
    replace = 1
};
