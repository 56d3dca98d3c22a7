#pragma once

#include "KeywiseExhaustiveSearch.h"

/** Where locked tracks go and how a found route becomes the planner's result: the runs of equally
    locked slots, the split into locked sequences, the search over their placements in order of
    total displacement with one route search each, the slots an attempt works on, and the result
    that re-evaluates every transition of the route.
*/

/** A maximal run of equally locked (or equally unlocked) slots. */
struct KeywiseLockedRun
{
    int32_t first = 0;
    int32_t end = 0;        // one past the last slot
    uint32_t runNumber = 0; // 1-based, counting every run from position 0
    bool locked = false;
};

/** A run of adjacent locked slots that moves as one when sequences are relocated. */
struct KeywiseLockedSequence
{
    int32_t first = 0;
    int32_t end = 0;
    std::vector<KeywiseMixPlanner::Slot> slots;
    bool hasIntro = false;
    bool hasCloser = false;

    int32_t length() const noexcept { return end - first; }
};

struct KeywiseSequencePlacement
{
    std::vector<int32_t> starts; // the new first position of each sequence, in sequence order
    int32_t cost = 0;            // total displacement: length x shift, summed
    bool found = false;
};

/** The run holding the position; none outside the slots. */
std::optional<KeywiseLockedRun> lockedRunAt (const std::vector<KeywiseMixPlanner::Slot>& slots, int32_t position);

/** The maximal locked runs, each split around its first Intro and first Closer when the Intro
    comes first. */
std::vector<KeywiseLockedSequence> lockedSequences (const KeywiseMixPlanner::Request& request);

/** The placement of least displacement over N positions, keeping order, Intro first and Closer last. */
KeywiseSequencePlacement leastDisplacementPlacement (const std::vector<KeywiseLockedSequence>& sequences, int32_t trackCount);

/** N slots: the request's with its locked tracks taken out, then each sequence at its start;
    position exclusions stay where they are. */
std::vector<KeywiseMixPlanner::Slot> placeLockedSequences (const KeywiseMixPlanner::Request& request,
                                                           const std::vector<KeywiseLockedSequence>& sequences,
                                                           const std::vector<int32_t>& starts, int32_t trackCount);

/** The request's slots with the first Closer moved to position N - 1. */
std::vector<KeywiseMixPlanner::Slot> resizeSlotsWithCloserLast (const KeywiseMixPlanner::Request& request, int32_t trackCount);

std::vector<KeywiseMixPlanner::Slot> sliceSlots (const std::vector<KeywiseMixPlanner::Slot>& slots, int32_t offset, int32_t length);

/** The run's shared state that every placement attempt adds to. */
struct KeywisePlacementRun
{
    const KeywiseMixPlanner::Request* request = nullptr;
    const KeywiseMixPool* pool = nullptr;
    const KeywisePlannerGemPairs* gemPairs = nullptr;
    const KeywisePoolKeys* poolKeys = nullptr;
    int32_t trackCount = 0;
    int32_t policyCode = KeywiseKeyChangePolicy::allowEqually;
    KeywiseSearchBudget budget;
    uint64_t expandedNodes = 0;
    int32_t attempts = 0;
};

/** One route search over the attempt's slots, its progress narrowed to the attempt's window. */
KeywiseRouteSearchResult runPlacementAttempt (KeywisePlacementRun& run, const std::vector<KeywiseMixPlanner::Slot>& slots);

/** The result of a route over the request's slots: every transition re-evaluated with its
    authorisation, approvals kept only where they still name their pair. */
KeywiseMixPlanner::Result buildPlannerResult (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                              const KeywiseRouteSearchResult& route);

/** Step 12 of generation: relocation of the locked sequences, or one attempt over the slots. */
KeywiseMixPlanner::Result planTracklist (KeywisePlacementRun& run);
