#pragma once

#include "KeywiseMixPlanner.h"

#include <vector>

/** The Mix page's row chooser: the tracks that could take a position's place without changing any
    key or transition of the tracklist (same shifted incoming and outgoing keys, a tempo that fits
    the Mix BPM, accepted transitions on both sides), the current track among them, best track score
    first. Exclusions, the group filter and the source playlist apply; a locked position offers only
    its own track. Reads the request without changing it, polls no cancellation, runs on the
    caller's thread.
*/
std::vector<size_t> findTrackAlternatives (const KeywiseMixPlanner::Request& request, int position);
