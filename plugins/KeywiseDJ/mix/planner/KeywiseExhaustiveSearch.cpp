/*
 * Finds the best route by depth-first branch and bound, after two beam passes have supplied a
 * first incumbent. The driver runs two searches in turn, one building the route from the front and
 * one from the back, a single child evaluation at a time. Both share the incumbent and the budget,
 * so a route found by one prunes the other, and the first to empty its stack ends the work. Each
 * search keeps one mutable state; descend changes it and popFrame undoes exactly that change, so
 * the two must stay mirror images.
 */
#include "KeywiseExhaustiveSearch.h"

#include "KeywiseBeamSearch.h"

#include <algorithm>
#include <chrono>

namespace
{
using Search = KeywiseExhaustiveSearch;

// A steady clock, so a change of the system time cannot shorten or stretch the deadline.
int64_t monotonicNanoseconds()
{
    return (int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isAutomatic (const Search& search)
{
    return search.search->request->searchMode == KeywiseSearchMode::automatic;
}

// Could a completion of the state beat the incumbent? Every missing transition is taken at the
// largest score a transition can have.
bool canImprove (Search& search, int32_t depth)
{
    const auto& best = *search.best;

    // A partial incumbent does not prune: any complete route is preferred to it.
    if (! best.complete)
        return true;

    // With five positions, scores {3, 7} and a maximum of 9, the vector compared is {3, 7, 9, 9}:
    // one entry per transition of a full route.
    const auto n = search.search->positionCount;
    auto& optimistic = search.optimistic;
    optimistic = search.state.scores;
    const auto maximum = search.search->maxTransitionScore;
    // Scores are kept ascending, so appending the maximum preserves the order unless the last
    // score already exceeds it.
    const bool alreadyAscending = optimistic.empty() || optimistic.back() <= maximum;
    optimistic.resize ((size_t) std::max (0, n - 1), maximum);

    if (! alreadyAscending)
        std::sort (optimistic.begin(), optimistic.end());

    const auto order = compareScoreVectors (optimistic, best.scores);

    if (order != 0)
        return order > 0;

    // Equal transition scores leave the position sum to decide. The comparison is strict, so a
    // branch that can only tie is cut.
    return search.state.positionSum + search.remainingBound[(size_t) depth] > best.positionSum;
}

// Takes the top frame off and restores the state to what it was before descend pushed it. A frame
// without a candidate changed nothing and is simply removed.
void popFrame (Search& search)
{
    auto frame = std::move (search.stack.back());
    search.stack.pop_back();

    if (frame.candidate >= 0)
    {
        auto& state = search.state;
        state.positionSum -= frame.positionScore;
        state.scores = std::move (frame.savedScores);
        state.mixBpm = frame.mixBpmBefore;
        state.used[(size_t) frame.candidate] = frame.usedBefore;

        // A backward search put its newest track at the front of the route, so that is where it
        // comes off.
        if (search.direction.backward)
            state.route.erase (state.route.begin());
        else
            state.route.pop_back();

        // Depth 1 frames are the root's children, the unit in which progress is counted.
        if (frame.depth == 1)
            ++search.rootChildrenDone;
    }

    if (search.stack.empty())
        search.finished = true;
}

// Tests one candidate at one Mix BPM and adds it to the frame's children if it holds up. The
// usability and tempo checks come first, so a transition is scored only for a candidate that
// passes them.
void evaluateChild (Search& search, Search::Frame& frame, int32_t position, int32_t candidate, int32_t variant)
{
    auto& context = *search.search;
    const auto& direction = search.direction;
    const auto& state = search.state;

    if (! isCandidateUsable (context, state, position, candidate))
        return;

    const auto m = mixBpmFor (direction, state, candidate, variant);

    if (! firstTrackBpmMatches (direction, position, candidate, m) || ! candidateAtBpm (context, candidate, m).fits)
        return;

    Search::Child child;
    child.scores = state.scores;

    // The first track placed has no neighbour yet, so it adds no transition score.
    if (! state.route.empty())
    {
        // The position passed is that of the later track of the pair. Going backward, the
        // candidate plays before the route's front, so the later track sits at position + 1.
        const auto score = direction.backward ? cachedTransitionScore (context, position + 1, m, candidate, state.route.front())
                                              : cachedTransitionScore (context, position, m, state.route.back(), candidate);

        if (! score.accepted)
            return;

        insertSorted (child.scores, score.score);
    }

    child.candidate = candidate;
    child.mixBpm = m;
    child.positionScore = positionScore (context, position, candidate);
    frame.children.push_back (std::move (child));
}

// Puts the most promising child first, so that a strong incumbent appears early and canImprove
// cuts more. The candidate index and the Mix BPM settle ties, which keeps the order repeatable.
bool childComesFirst (const Search::Child& a, const Search::Child& b)
{
    const auto order = compareScoreVectors (a.scores, b.scores);

    if (order != 0)
        return order > 0;

    if (a.positionScore != b.positionScore)
        return a.positionScore > b.positionScore;

    if (a.candidate != b.candidate)
        return a.candidate < b.candidate;

    return a.mixBpm < b.mixBpm;
}

void descend (Search& search, Search::Frame& frame)
{
    auto& state = search.state;
    // A copy, because pushing the next frame may move the stack's storage and the children with
    // it.
    const auto child = frame.children[(size_t) frame.cursor++];

    // Everything popFrame needs is saved here, before the state is overwritten below.
    Search::Frame next;
    next.depth = frame.depth + 1;
    next.candidate = child.candidate;
    next.usedBefore = state.used[(size_t) child.candidate];
    next.positionScore = child.positionScore;
    next.mixBpmBefore = state.mixBpm;
    next.savedScores = std::move (state.scores);

    appendToRoute (search.direction, state.route, child.candidate);
    state.used[(size_t) child.candidate] = true;
    state.scores = child.scores;
    state.positionSum += child.positionScore;
    state.mixBpm = child.mixBpm;
    search.stack.push_back (std::move (next)); // invalidates frame

    if (! search.best->complete)
    {
        const auto n = search.search->positionCount;
        // A backward route fills the last positions: with 10 positions and 3 tracks it starts at
        // offset 7.
        recordPartialRoute (*search.search->request, *search.best, state,
                            search.direction.backward ? n - (int32_t) state.route.size() : 0);
    }
}
} // namespace

// Stays 0 until the root's children have been generated and counted.
double KeywiseExhaustiveSearch::progress() const noexcept
{
    if (finished)
        return 1.0;

    return rootChildrenTotal > 0 ? (double) rootChildrenDone / (double) rootChildrenTotal : 0.0;
}

// The search keeps pointers to the context, the incumbent and the budget, so all three must
// outlive it.
KeywiseExhaustiveSearch initExhaustiveSearch (KeywiseRouteSearch& context, const KeywiseSearchDirection& direction,
                                              KeywiseRouteSearchResult& best, KeywiseSearchBudget& budget)
{
    Search search;
    search.search = &context;
    search.direction = direction;
    search.best = &best;
    search.budget = &budget;
    search.deadlineMilliseconds = std::max (0, context.request->autoDeadlineMilliseconds);
    search.state.used.assign (context.pool->size(), false);
    search.state.mixBpm = context.request->mixBpm.value_or (0.0);
    search.stack.emplace_back();

    const auto n = context.positionCount;
    search.remainingBound.assign ((size_t) n + 1, 0.0);

    // Sums from the end, so entry i bounds what steps i to n - 1 can still add: largest scores of
    // 2, 5 and 1 give 8, 6, 1, 0. A track may count at several positions, which can only make the
    // bound looser, never too low.
    for (int32_t i = n - 1; i >= 0; --i)
    {
        const auto position = direction.positionOfStep (i);
        double largest = 0.0;

        for (auto c : context.eligible[(size_t) position])
            largest = std::max (largest, positionScore (context, position, c));

        search.remainingBound[(size_t) i] = search.remainingBound[(size_t) i + 1] + largest;
    }

    return search;
}

// Advances until one child has been evaluated or the search has to stop. Sorting, descending and
// popping go on within the same call. Each frame first generates all its children, then visits
// them in sorted order.
void exhaustiveSearchStep (Search& search)
{
    auto& context = *search.search;
    auto& best = *search.best;
    auto& budget = *search.budget;
    const auto& request = *context.request;
    const auto n = context.positionCount;

    for (;;)
    {
        if (best.cancelled || budget.exhausted || search.stack.empty())
            return;

        auto& frame = search.stack.back();
        const auto depth = frame.depth;

        // A full route. If it beats the incumbent it is taken and the frame stays; the next pass
        // compares the route with itself, finds no gain and pops it. This relies on
        // compareRouteResults being false for equal results.
        if (depth == n)
        {
            const bool beats = ! best.complete
                               || compareRouteResults (search.state.scores, search.state.positionSum, best.scores, best.positionSum);

            if (! beats)
            {
                popFrame (search);
                continue;
            }

            takeRoute (best, search.state, 0);
            best.complete = true;
            best.error.clear();
            continue;
        }

        // Asked again on every pass, so a frame already under way is dropped as soon as either
        // search improves the incumbent.
        if (! canImprove (search, depth))
        {
            popFrame (search);
            continue;
        }

        const auto position = search.direction.positionOfStep (depth);
        const auto& eligible = context.eligible[(size_t) position];
        const auto variants = (uint64_t) mixBpmVariantCount (search.direction, search.state);
        const auto childCount = variants * (uint64_t) eligible.size();

        // With no variants or no eligible tracks the count is 0, so the frame closes here before
        // anything is divided by variants.
        if (frame.generating && frame.enumerated >= childCount)
        {
            std::stable_sort (frame.children.begin(), frame.children.end(), childComesFirst);
            frame.generating = false;

            if (depth == 0)
                search.rootChildrenTotal = frame.children.size();

            continue;
        }

        if (frame.generating)
        {
            const auto g = frame.enumerated++;
            ++best.expandedNodes;
            ++budget.expandedCount;

            if (request.isCancelled())
            {
                best.cancelled = true;
                return;
            }

            if (isAutomatic (search))
            {
                if (budget.exhausted)
                    return;

                // The clock starts only after the expansion budget is used up, counting the
                // expansions of both searches. A deadline of 0 milliseconds therefore stops on
                // that very expansion.
                if (! budget.deadlineStarted && budget.expandedCount > request.expansionBudget)
                {
                    budget.deadline = monotonicNanoseconds() + (int64_t) search.deadlineMilliseconds * 1000000;
                    budget.deadlineStarted = true;
                }

                if (budget.deadlineStarted && monotonicNanoseconds() >= budget.deadline)
                {
                    budget.exhausted = true;
                    return;
                }
            }

            // The counter runs through the variants of one track before the next: with 3 variants,
            // g = 7 is eligible track 2 at variant 1.
            evaluateChild (search, frame, position, eligible[(size_t) (g / variants)], (int32_t) (g % variants));
            return;
        }

        if (frame.cursor < frame.children.size())
        {
            descend (search, frame);
            continue;
        }

        popFrame (search);
    }
}

// A complete route displaces a partial one or a worse complete one; on a tie the present one
// stays. A partial route is considered only while no complete one exists and only if it covers the
// locked slots. There the longer wins, and scores decide between equal lengths.
void offerRouteResult (KeywiseRouteSearchResult& best, const KeywiseRouteSearchResult& offered,
                       const KeywiseMixPlanner::Request& request)
{
    if (offered.complete)
    {
        if (best.complete && ! compareRouteResults (offered.scores, offered.positionSum, best.scores, best.positionSum))
            return;

        takeRoute (best, offered, 0);
        best.complete = true;
        return;
    }

    const auto length = (int32_t) offered.route.size();

    if (best.complete || length == 0 || offered.offset < 0 || ! coversLockedSlots (request, offered.offset, offered.offset + length))
        return;

    const bool takes = best.route.empty() || length > (int32_t) best.route.size()
                       || (length == (int32_t) best.route.size()
                           && compareRouteResults (offered.scores, offered.positionSum, best.scores, best.positionSum));

    if (takes)
        takeRoute (best, offered, offered.offset);
}

KeywiseRouteSearchResult routeSearchDriver (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                            const KeywisePlannerGemPairs& gemPairs, const KeywisePoolKeys& poolKeys,
                                            int32_t positionCount, int32_t policyCode, KeywiseSearchBudget& budget)
{
    KeywiseRouteSearchResult best;
    auto context = buildRouteSearch (request, pool, gemPairs, poolKeys, positionCount, policyCode);

    if (! checkEligiblePositions (context, best))
        return best;

    collectMixBpmCandidates (context);
    computeMaxTransitionScore (context);

    const auto& slots = request.slots;
    const auto n = positionCount;
    const auto slotAt = [&slots] (int32_t p) { return p >= 0 && (size_t) p < slots.size() ? &slots[(size_t) p] : nullptr; };
    const auto* first = slotAt (0);
    const auto* last = slotAt (n - 1);
    bool firstBackward = false;

    // A locked intro or closer fixes the end to start from. Otherwise the end with fewer eligible
    // tracks goes first, which keeps the tree narrow near its root: 40 at the front and 12 at the
    // back start backward, while a tie starts forward.
    if (first != nullptr && first->locked && first->intro)
        firstBackward = false;
    else if (last != nullptr && last->locked && last->closer)
        firstBackward = true;
    else
        firstBackward = context.eligible[(size_t) n - 1].size() < context.eligible[0].size();

    const KeywiseSearchDirection firstDirection { &context, firstBackward }, secondDirection { &context, ! firstBackward };
    const auto width = juce::jlimit (16, 2048, request.beamWidth);

    const auto firstPass = beamSearchPass ({ &context, firstDirection, 0.05, 0.125, width });

    if (firstPass.cancelled)
        return firstPass;

    const auto secondPass = beamSearchPass ({ &context, secondDirection, 0.125, 0.2, width });

    if (secondPass.cancelled)
        return secondPass;

    // Both beam results are offered before the searches begin, so pruning can work from their
    // first step.
    offerRouteResult (best, firstPass, request);
    offerRouteResult (best, secondPass, request);

    auto a = initExhaustiveSearch (context, firstDirection, best, budget);
    auto b = initExhaustiveSearch (context, secondDirection, best, budget);

    // Progress moves only when a root child is done: a step is far shorter than the calls that carry
    // a report to the window, so the same value is not reported again.
    double reported = -1.0;

    // One step each in turn. Either search finishing is enough, as each covers the routes on its
    // own.
    for (auto* turn = &a; ! best.cancelled && ! budget.exhausted && ! a.finished && ! b.finished; turn = turn == &a ? &b : &a)
    {
        exhaustiveSearchStep (*turn);

        // Maps the further of the two searches onto 0.2 to 0.95.
        if (const auto done = 0.2 + 0.75 * std::max (a.progress(), b.progress()); done != reported)
        {
            reported = done;
            request.reportProgress (done);
        }
    }

    best.searchBudgetReached = budget.exhausted;
    best.provenOptimal = ! best.cancelled && ! budget.exhausted && (a.finished || b.finished);

    // A message left from an earlier partial result must not accompany a complete route. A
    // cancelled search gets no message, and a more specific one already set is kept.
    if (best.complete)
        best.error.clear();
    else if (! best.cancelled && best.error.isEmpty())
        best.error = "No compatible route satisfies the current locks, exclusions, and transition rules";

    return best;
}
