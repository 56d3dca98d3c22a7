#pragma once

#include "KeywiseRouteSearch.h"

/** The planner's fast first look: one pass fills the positions in one direction, keeping at most W
    partial routes after every step. Candidates are narrowed to rule-compatible tracks plus the
    authorised partners (saved Gems, approvals, locked pairs), and each new beam keeps room for the
    best extension of distinct future states and of distinct boundary keys, so that a viable bridge
    survives beside locally stronger dead ends. Deterministic: every tie has an explicit order.
*/

struct KeywiseBeamPass
{
    KeywiseRouteSearch* search = nullptr;
    KeywiseSearchDirection direction;
    double progressStart = 0.0;
    double progressEnd = 1.0;
    int32_t width = 16; // the driver's clamped beam width
};

/** One candidate extension of one beam state. */
struct KeywiseBeamExtension
{
    int64_t parent = 0;    // index of the state in the beam
    uint64_t sequence = 0; // creation number within the step
    int32_t candidate = -1;
    double mixBpm = 0.0;
    double positionSum = 0.0;   // the parent's plus the candidate's position score
    std::vector<double> scores; // the parent's with the new transition score inserted

    // Derived once when the extension is made.
    int32_t boundaryCode = 0;
    double futureBpm = 0.0; // the candidate's rounded matched BPM, 0 when tempo is ignored
};

/** Better scores, then the larger position sum, then the earlier extension: a strict total order. */
bool isBetterExtension (const KeywiseBeamExtension& x, const KeywiseBeamExtension& y) noexcept;

/** One pass over every position; the best complete route, or the best partial route recorded. */
KeywiseRouteSearchResult beamSearchPass (const KeywiseBeamPass& pass);
