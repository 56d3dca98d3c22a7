#pragma once

#include "KeywiseRouteSearch.h"
#include "KeywiseSearchBudget.h"

/** The exact phase of one route search: a depth-first search in one direction that prunes against
    the incumbent shared with its twin in the other direction, and proves the incumbent optimal when
    it exhausts its space. It advances one evaluated child per step, so the driver keeps cancellation,
    the deadline and progress in hand.
*/
struct KeywiseExhaustiveSearch
{
    struct Child
    {
        int32_t candidate = -1;
        double mixBpm = 0.0;
        double positionScore = 0.0;
        std::vector<double> scores; // the state's with the new transition score inserted
    };

    struct Frame
    {
        int32_t depth = 0;       // the route length while the frame is on top; 0 for the root
        int32_t candidate = -1;  // -1 for the root frame
        uint64_t enumerated = 0; // children tried so far
        uint64_t cursor = 0;     // next child to descend into
        bool usedBefore = false;
        bool generating = true;
        double positionScore = 0.0;
        double mixBpmBefore = 0.0;
        std::vector<Child> children;
        std::vector<double> savedScores;
    };

    KeywiseRouteSearch* search = nullptr;
    KeywiseSearchDirection direction;
    KeywiseRouteSearchResult* best = nullptr; // shared by both directions
    KeywiseSearchBudget* budget = nullptr;    // shared by the whole run
    int32_t deadlineMilliseconds = 0;
    KeywiseSearchState state;
    std::vector<Frame> stack;
    std::vector<double> remainingBound; // per step: the most the remaining positions can add
    uint64_t rootChildrenDone = 0;
    uint64_t rootChildrenTotal = 0;
    bool finished = false;
    std::vector<double> optimistic; // scratch of the prune test

    /** 1 when finished, else the share of finished root branches. */
    double progress() const noexcept;
};

KeywiseExhaustiveSearch initExhaustiveSearch (KeywiseRouteSearch& search, const KeywiseSearchDirection& direction,
                                              KeywiseRouteSearchResult& best, KeywiseSearchBudget& budget);

/** Advances until one child has been evaluated, the search has finished or it must stop. */
void exhaustiveSearchStep (KeywiseExhaustiveSearch& search);

/** Keeps the better of the incumbent and the offered result. */
void offerRouteResult (KeywiseRouteSearchResult& best, const KeywiseRouteSearchResult& offered,
                       const KeywiseMixPlanner::Request& request);

/** One route search over N positions: both beam passes, then both exhaustive searches in turn
    under the run's budget; the best route with its flags and, without a complete one, a sentence. */
KeywiseRouteSearchResult routeSearchDriver (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                            const KeywisePlannerGemPairs& gemPairs, const KeywisePoolKeys& poolKeys,
                                            int32_t positionCount,
                                            int32_t policyCode, KeywiseSearchBudget& budget);
