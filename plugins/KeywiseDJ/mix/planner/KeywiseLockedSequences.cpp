/*
 * Turns a planning request into a tracklist, moving blocks of locked tracks when the request
 * allows it. planTracklist chooses between a single attempt and a best-first search over
 * placements, which starts from the least displaced arrangement and spreads to its neighbours one
 * step at a time. Both paths send their attempts through runPlacementAttempt to the route search
 * and have buildPlannerResult turn the chosen route into slots and transitions. Attempts share one
 * KeywisePlacementRun, whose budget, attempt count and node count carry over from one to the next,
 * so they run one after another.
 */
#include "KeywiseLockedSequences.h"

#include "KeywisePathKeys.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using Slot = KeywiseMixPlanner::Slot;
using Request = KeywiseMixPlanner::Request;
using Result = KeywiseMixPlanner::Result;

// Marks a start that cannot be reached. Costs are tested against it before anything is added, so
// it never takes part in a sum.
constexpr int32_t infiniteCost = 0x1FFFFFFF;

// Carries only the flag, with no error text, so callers test cancelled before they look at
// anything else.
Result cancelledResult()
{
    Result result;
    result.cancelled = true;
    return result;
}

// Resets path, kind and provenance together, so no part of an old approval outlives the others.
void clearApproval (KeywiseIncomingApproval& approval)
{
    approval = KeywiseIncomingApproval();
}

// The cost counts tracks times positions moved: a sequence of 3 tracks shifted by 2 adds 6. Long
// blocks are therefore more expensive to move than short ones.
int32_t displacementOf (const std::vector<KeywiseLockedSequence>& sequences, const std::vector<int32_t>& starts)
{
    int32_t cost = 0;

    for (size_t k = 0; k < sequences.size(); ++k)
        cost += sequences[k].length() * std::abs (starts[k] - sequences[k].first);

    return cost;
}

// Checks that the sequences keep their order, do not overlap and stay within n positions, and that
// an Intro piece starts at 0 and a Closer piece ends at n. Sequences may touch, since a start
// equal to the previous end passes.
bool isValidPlacement (const std::vector<KeywiseLockedSequence>& sequences, const std::vector<int32_t>& starts, int32_t n)
{
    int32_t previousEnd = 0;

    for (size_t k = 0; k < sequences.size(); ++k)
    {
        const auto& sequence = sequences[k];
        const auto start = starts[k];

        if (start < 0 || start < previousEnd || start > n - sequence.length())
            return false;

        if ((sequence.hasIntro && start != 0) || (sequence.hasCloser && start + sequence.length() != n))
            return false;

        previousEnd = start + sequence.length();
    }

    return true;
}

// Goes from candidate to pool entry to Library track. The candidate must be a valid pool index and
// the request must have tracks; the reference points into the request's own list.
const KeywiseTrackRecord& trackOf (const Request& request, const KeywiseMixPool& pool, int32_t candidate)
{
    return (*request.tracks)[(size_t) pool[(size_t) candidate].trackIndex];
}

// The complete or partial route of an attempt as the result's slots: all of them, or the slice the
// route covers.
std::vector<Slot> routeSlots (const std::vector<Slot>& slots, const KeywiseRouteSearchResult& route)
{
    return route.complete ? slots : sliceSlots (slots, route.offset, (int32_t) route.route.size());
}

// Works on a copy of the request whose slots are cut to the route, so that slot i and route entry
// i mean the same position when the result is built.
Result resultOfRoute (const Request& request, const KeywiseMixPool& pool, const std::vector<Slot>& slots,
                      const KeywiseRouteSearchResult& route)
{
    auto withSlots = request;
    withSlots.slots = routeSlots (slots, route);
    return buildPlannerResult (withSlots, pool, route);
}

// A partial route is usable only when the request accepts a shorter tracklist and the route holds
// at least one track.
bool counts (const Request& request, const KeywiseRouteSearchResult& route)
{
    return route.complete || (request.allowShorterTracklist && ! route.route.empty());
}

// Tries placements in order of displacement until a complete route is found and no equally cheap
// placement remains, the queue runs dry, or the automatic budget is spent. The best usable route
// is kept along the way, so a partial one can still be returned when no placement gives a complete
// one.
Result relocateSequences (KeywisePlacementRun& run, const std::vector<KeywiseLockedSequence>& sequences)
{
    const auto& request = *run.request;
    const auto n = run.trackCount;
    const auto first = leastDisplacementPlacement (sequences, n);

    if (! first.found)
    {
        request.reportProgress (1.0);
        Result result;
        result.error = "The locked sequences cannot fit between the Intro and Closer at the requested track count";
        return result;
    }

    using Entry = std::pair<int32_t, std::vector<int32_t>>; // (cost, starts): the queue's order
    // Ordered by cost and then by starts, so placements of equal cost are tried in a fixed order
    // and repeated runs visit them alike.
    std::set<Entry> queue { { first.cost, first.starts } };
    // Also remembers placements already taken from the queue, so that stepping back to one does
    // not try it again.
    std::set<std::vector<int32_t>> queued { first.starts };

    std::optional<KeywiseRouteSearchResult> best;
    std::vector<Slot> bestSlots;
    std::vector<int32_t> bestStarts;
    int32_t bestCost = 0;
    std::optional<int32_t> completeCost;
    juce::String lastFailure;
    bool allProven = true, budgetReached = false, attempted = false, stoppedByBudget = false;

    for (;;)
    {
        if (request.isCancelled())
            return cancelledResult();

        // Placements that cost the same as the first complete route are still tried, because one
        // of them may score better. With a complete route at cost 4, another placement at 4 is
        // searched and one at 6 ends the loop. The queue is not empty here, as the loop leaves at
        // its end when it is.
        if (completeCost.has_value() && *completeCost < queue.begin()->first)
            break;

        // The attempted flag guarantees one attempt even if the budget is already exhausted on
        // entry. Other search modes do not stop here.
        if (request.searchMode == KeywiseSearchMode::automatic && attempted && run.budget.exhausted)
        {
            stoppedByBudget = true;
            break;
        }

        const auto head = *queue.begin();
        queue.erase (queue.begin());
        attempted = true;

        const auto slots = placeLockedSequences (request, sequences, head.second, n);
        auto route = runPlacementAttempt (run, slots);

        if (route.cancelled)
            return cancelledResult();

        // One attempt without proof is enough to lose the claim for the whole search, since a
        // better route might have been in that placement.
        allProven = allProven && route.provenOptimal;
        budgetReached = budgetReached || route.searchBudgetReached;

        if (counts (request, route))
        {
            const auto length = route.route.size();
            // Length decides first, whatever the displacement; then the smaller displacement; then
            // the route scores. A route of 12 tracks at cost 6 thus replaces one of 10 tracks at
            // cost 0.
            const bool replaces = ! best.has_value() || length > best->route.size()
                                  || (length == best->route.size() && head.first < bestCost)
                                  || (length == best->route.size() && head.first == bestCost
                                      && compareRouteResults (route.scores, route.positionSum, best->scores, best->positionSum));

            if (route.complete && ! completeCost.has_value())
                completeCost = head.first;

            if (replaces)
            {
                best = std::move (route);
                bestSlots = slots;
                bestStarts = head.second;
                bestCost = head.first;
            }
        }
        else if (route.error.isNotEmpty())
        {
            // Only the most recent failure text is kept, and it is shown only if no placement
            // gives a usable route.
            lastFailure = route.error;
        }

        // Each movable sequence one position earlier, then one later.
        for (size_t k = 0; k < sequences.size(); ++k)
        {
            // A sequence with the Intro or the Closer has just one valid start, so stepping it
            // would only produce placements that are refused.
            if (sequences[k].hasIntro || sequences[k].hasCloser)
                continue;

            for (const int step : { -1, 1 })
            {
                // From starts {2, 5} with both sequences movable, the neighbours are {1, 5}, {3,
                // 5}, {2, 4} and {2, 6}. They are added whether or not this attempt succeeded, as
                // that is how placements further away are reached.
                auto neighbour = head.second;
                neighbour[k] += step;

                if (isValidPlacement (sequences, neighbour, n) && queued.insert (neighbour).second)
                    queue.insert ({ displacementOf (sequences, neighbour), neighbour });
            }
        }

        if (queue.empty())
            break;
    }

    if (! best.has_value())
    {
        Result result;
        // Running out of budget takes precedence over a failure text from one attempt, because
        // untried placements were still in the queue.
        result.error = stoppedByBudget            ? juce::String ("No compatible route was found within the automatic search budget")
                       : lastFailure.isNotEmpty() ? lastFailure
                                                  : juce::String ("No tracklist satisfies the current locked sequences, exclusions, and transition rules");
        result.searchBudgetReached = budgetReached || stoppedByBudget;
        result.expandedNodes = run.expandedNodes;
        request.reportProgress (1.0);
        return result;
    }

    auto result = resultOfRoute (request, *run.pool, bestSlots, *best);

    if (result.cancelled)
        return result;

    // Replaces the count of the winning route with the total over all attempts.
    result.expandedNodes = run.expandedNodes;
    result.provenOptimal = result.provenOptimal && allProven && ! stoppedByBudget;
    result.searchBudgetReached = result.searchBudgetReached || budgetReached || stoppedByBudget;

    for (size_t k = 0; k < sequences.size(); ++k)
    {
        const auto& sequence = sequences[k];
        // Starts refer to the full track count, while a partial route begins at its offset. A
        // start of 6 with an offset of 2 is position 4 in the result, and that is what is compared
        // with the original position.
        const auto moved = bestStarts[k] - best->offset;

        if (result.error.isEmpty() && moved != sequence.first)
            result.sequenceMoves.push_back ({ sequence.first, sequence.end, moved, moved + sequence.length() });
    }

    request.reportProgress (1.0);
    return result;
}

// Makes one attempt with the locked tracks at their own positions, apart from a Closer, which is
// moved to the end. Its route is either usable or turned into an error; no other placement is
// tried.
Result planWithoutRelocation (KeywisePlacementRun& run)
{
    const auto& request = *run.request;
    const auto slots = resizeSlotsWithCloserLast (request, run.trackCount);
    const auto route = runPlacementAttempt (run, slots);

    if (route.cancelled)
        return cancelledResult();

    if (! counts (request, route))
    {
        Result result;
        result.error = route.error.isNotEmpty() ? route.error
                                                : juce::String ("No tracklist satisfies the current locks, exclusions, and transition rules");
        result.searchBudgetReached = route.searchBudgetReached;
        result.expandedNodes = run.expandedNodes;
        request.reportProgress (1.0);
        return result;
    }

    // Catches a cancellation that arrives after the route search has returned and before the
    // result is built.
    if (request.isCancelled())
        return cancelledResult();

    auto result = resultOfRoute (request, *run.pool, slots, route);

    if (result.cancelled)
        return result;

    result.expandedNodes = run.expandedNodes;
    request.reportProgress (1.0);
    return result;
}
} // namespace

// Finds the longest stretch around the position whose slots share its lock state, so it reports
// unlocked runs as well as locked ones. A position outside the slots gives none.
std::optional<KeywiseLockedRun> lockedRunAt (const std::vector<Slot>& slots, int32_t position)
{
    if (position < 0 || (size_t) position >= slots.size())
        return std::nullopt;

    const bool locked = slots[(size_t) position].locked;
    KeywiseLockedRun run;
    run.locked = locked;
    run.first = position;
    run.end = position + 1;

    while (run.first > 0 && slots[(size_t) run.first - 1].locked == locked)
        --run.first;

    while ((size_t) run.end < slots.size() && slots[(size_t) run.end].locked == locked)
        ++run.end;

    // Runs are numbered from 1 and both kinds count. For locked, locked, unlocked, unlocked,
    // locked, position 4 lies in run 3, because the state changes at 2 and at 4.
    run.runNumber = 1;

    for (int32_t i = 1; i <= run.first; ++i)
        if (slots[(size_t) i].locked != slots[(size_t) i - 1].locked)
            ++run.runNumber;

    return run;
}

// Splits the slots into the blocks that are placed as units. The pieces come out in slot order,
// which the placement code relies on to keep them in sequence, and each carries copies of its
// slots so that it can be set down elsewhere.
std::vector<KeywiseLockedSequence> lockedSequences (const Request& request)
{
    const auto& slots = request.slots;
    std::vector<KeywiseLockedSequence> sequences;

    const auto addPiece = [&slots, &sequences] (int32_t first, int32_t end) {
        // An Intro directly followed by the Closer leaves nothing between them; the empty middle
        // piece is dropped here.
        if (end <= first)
            return;

        KeywiseLockedSequence sequence;
        sequence.first = first;
        sequence.end = end;

        for (auto p = first; p < end; ++p)
        {
            const auto& slot = slots[(size_t) p];
            sequence.slots.push_back (slot);
            sequence.hasIntro = sequence.hasIntro || slot.intro;
            sequence.hasCloser = sequence.hasCloser || slot.closer;
        }

        sequences.push_back (std::move (sequence));
    };

    for (int32_t a = 0; (size_t) a < slots.size();)
    {
        if (! slots[(size_t) a].locked)
        {
            ++a;
            continue;
        }

        auto j = a;
        int32_t intro = -1, closer = -1;

        for (; (size_t) j < slots.size() && slots[(size_t) j].locked; ++j)
        {
            if (slots[(size_t) j].intro && intro < 0)
                intro = j;

            if (slots[(size_t) j].closer && closer < 0)
                closer = j;
        }

        // An Intro and a later Closer inside one run pin its two ends; the tracks between them move.
        if (intro >= 0 && closer >= 0 && intro < closer)
        {
            // For a run over 0..4 with the Intro at 0 and the Closer at 4, the pieces are [0, 1),
            // [1, 4) and [4, 5). Kept as one piece, the run would have to start at 0 and also end
            // at n, which fails for any other track count.
            addPiece (a, intro + 1);
            addPiece (intro + 1, closer);
            addPiece (closer, j);
        }
        else
        {
            addPiece (a, j);
        }

        // Continues behind the run just handled; j is at least a + 1 here, so the loop always
        // advances.
        a = j;
    }

    return sequences;
}

// Dynamic programming over sequences and starts: cost[k][l] is the least displacement of sequences
// 0..k with sequence k starting at l. For sequences [2, 4) and [7, 12) at n = 10, the second can
// start no later than 5, which costs 5 * 2 = 10; the first stays at 2 for nothing, so the starts
// are {2, 5}. No sequences at all counts as found with no starts.
KeywiseSequencePlacement leastDisplacementPlacement (const std::vector<KeywiseLockedSequence>& sequences, int32_t n)
{
    KeywiseSequencePlacement placement;

    if (sequences.empty())
    {
        placement.found = true;
        return placement;
    }

    if (n < 1)
        return placement;

    const auto count = sequences.size();
    std::vector<std::vector<int32_t>> cost (count, std::vector<int32_t> ((size_t) n, infiniteCost));
    std::vector<std::vector<int32_t>> predecessor (count, std::vector<int32_t> ((size_t) n, -1));

    for (size_t k = 0; k < count; ++k)
    {
        const auto& sequence = sequences[k];
        const auto length = sequence.length();

        // A sequence longer than the whole tracklist rules out each placement, so the result stays
        // not found.
        if (length > n)
            return placement;

        // The running minimum over the previous sequence's starts that end at or before l.
        int32_t prefixCost = infiniteCost, prefixStart = -1, scanned = 0;

        for (int32_t l = 0; l <= n - length; ++l)
        {
            if (k > 0)
            {
                const auto previousLength = sequences[k - 1].length();

                // The scan resumes where the previous l stopped, so each earlier start is read
                // once per sequence. The strict comparison keeps the smallest start when costs are
                // equal.
                for (; scanned <= l - previousLength; ++scanned)
                    if (cost[k - 1][(size_t) scanned] < prefixCost)
                    {
                        prefixCost = cost[k - 1][(size_t) scanned];
                        prefixStart = scanned;
                    }
            }

            // Must come after the scan. A skipped start keeps its infinite cost, which leaves the
            // pinned sequences only their one permitted position.
            if ((sequence.hasIntro && l != 0) || (sequence.hasCloser && l != n - length))
                continue;

            const auto own = length * std::abs (l - sequence.first);

            if (k == 0)
            {
                cost[k][(size_t) l] = own;
            }
            else if (prefixCost < infiniteCost)
            {
                // Reached only when the previous sequence has some start that leaves room;
                // otherwise this start stays unreachable.
                cost[k][(size_t) l] = own + prefixCost;
                predecessor[k][(size_t) l] = prefixStart;
            }
        }
    }

    const auto& last = cost.back();
    const auto bestEnd = std::min_element (last.begin(), last.end()); // the smallest l on ties

    if (*bestEnd >= infiniteCost)
        return placement;

    placement.found = true;
    placement.cost = *bestEnd;
    placement.starts.assign (count, 0);
    auto l = (int32_t) (bestEnd - last.begin());

    // Walks the stored predecessors from the last sequence back to the first. The value read for
    // sequence 0 is -1 and is not used.
    for (auto k = count; k-- > 0;)
    {
        placement.starts[k] = l;
        l = predecessor[k][(size_t) l];
    }

    return placement;
}

// Builds the slots of one attempt: the request's slots with the locked tracks lifted out, then the
// sequences set down at their new starts. The starts must be a valid placement for n, because they
// are used as indices without a check.
std::vector<Slot> placeLockedSequences (const Request& request, const std::vector<KeywiseLockedSequence>& sequences,
                                        const std::vector<int32_t>& starts, int32_t n)
{
    std::vector<Slot> slots ((size_t) std::max (0, n));

    // Positions beyond the request's slots remain default slots, and request slots beyond n are
    // left out.
    for (size_t p = 0; p < std::min (slots.size(), request.slots.size()); ++p)
    {
        slots[p] = request.slots[p];

        // A locked track leaves with its sequence; the position keeps its exclusions.
        if (slots[p].locked)
        {
            slots[p].path.clear();
            slots[p].locked = slots[p].intro = slots[p].closer = false;
            clearApproval (slots[p].incomingApproval);
        }
    }

    for (size_t k = 0; k < sequences.size(); ++k)
    {
        for (size_t j = 0; j < sequences[k].slots.size(); ++j)
        {
            const auto& from = sequences[k].slots[j];
            auto& to = slots[(size_t) starts[k] + j];
            // Copies only what travels with a track. Assigning the whole slot would bring the old
            // position's exclusions along.
            to.path = from.path;
            to.locked = from.locked;
            to.intro = from.intro;
            to.closer = from.closer;
            to.incomingApproval = from.incomingApproval;
        }
    }

    return slots;
}

// Cuts or pads the slots in front of the Closer so that it lands at n - 1. With 5 slots, the
// Closer at 4 and n = 8, the other four are padded to seven and the Closer goes to 7. Without a
// Closer, or with n below 1, the slots come back at their own length, so callers must not assume n
// entries.
std::vector<Slot> resizeSlotsWithCloserLast (const Request& request, int32_t n)
{
    auto slots = request.slots;
    const auto closer = std::find_if (slots.begin(), slots.end(), [] (const Slot& slot) { return slot.closer; });

    if (closer == slots.end() || n < 1)
        return slots;

    // Taken out before the erase, which would otherwise destroy the slot that is to be appended.
    auto closerSlot = std::move (*closer);
    slots.erase (closer);
    slots.resize ((size_t) n - 1);
    slots.push_back (std::move (closerSlot));
    return slots;
}

// Positions outside the source stay default slots: offset 3 and length 4 over 5 slots gives slots
// 3 and 4 and two defaults. A negative length gives an empty slice.
std::vector<Slot> sliceSlots (const std::vector<Slot>& slots, int32_t offset, int32_t length)
{
    std::vector<Slot> slice ((size_t) std::max (0, length));

    for (size_t i = 0; i < slice.size(); ++i)
    {
        // Added in 64 bits so that a large offset cannot overflow before the range test.
        const auto source = (int64_t) offset + (int64_t) i;

        if (source >= 0 && (size_t) source < slots.size())
            slice[i] = slots[(size_t) source];
    }

    return slice;
}

KeywiseRouteSearchResult runPlacementAttempt (KeywisePlacementRun& run, const std::vector<Slot>& slots)
{
    const auto& request = *run.request;
    const auto b = (double) run.attempts++;
    // The number of attempts is not known beforehand, so each takes a shrinking share: attempt 0
    // covers 0 to 1/2 and attempt 1 covers 1/2 to 2/3. After scaling these are reported as 0.05 to
    // 0.5 and 0.5 to 0.65.
    const auto lo = b / (b + 1.0), hi = (b + 1.0) / (b + 2.0);

    auto attempt = request;
    attempt.slots = slots;

    // Attempt b takes its share of 0.05..0.95 above the attempts before it, so progress never goes back.
    if (request.onProgress)
    {
        // Captured by value, so the callback does not depend on this function's locals.
        auto report = request.onProgress;
        attempt.onProgress = [report, lo, hi] (double p) {
            report (juce::jlimit (0.0, 1.0, (lo + (hi - lo) * juce::jlimit (0.0, 1.0, p)) * 0.9 + 0.05));
        };
    }

    auto route = routeSearchDriver (attempt, *run.pool, *run.gemPairs, *run.poolKeys, run.trackCount, run.policyCode, run.budget);
    run.expandedNodes += route.expandedNodes;
    return route;
}

// Walks the route in order, fills one slot per track and evaluates the transition into each track
// but the first. The request's slots must already be aligned with the route, because entry i takes
// its flags and approval from slot i.
Result buildPlannerResult (const Request& request, const KeywiseMixPool& pool, const KeywiseRouteSearchResult& route)
{
    const auto& settings = request.matchSettings;
    const auto length = (int32_t) route.route.size();

    // A fixed Mix BPM wins; otherwise the first track of the route sets it, and an empty route
    // leaves 0.
    double mixBpm = request.mixBpm.has_value() ? *request.mixBpm
                    : length > 0               ? roundedBpm (pool[(size_t) route.route.front()].bpm)
                                               : 0.0;

    // Zero stands for no usable Mix BPM. Strategies from roundedMatch to keylock round the value,
    // none keeps it as it is, and any other value of the strategy falls back to 0. The range test
    // depends on the order of the enumerators.
    if (! std::isfinite (mixBpm) || ! (mixBpm > 0.0))
        mixBpm = 0.0;
    else if (settings.bpmStrategy >= KeywiseBpmStrategy::roundedMatch && settings.bpmStrategy <= KeywiseBpmStrategy::keylock)
        mixBpm = std::round (mixBpm);
    else if (settings.bpmStrategy != KeywiseBpmStrategy::none)
        mixBpm = 0.0;

    const auto sourceSlots = resizeSlotsWithCloserLast (request, length);
    static const KeywiseChromaDetail noDetail;
    const bool chroma = settings.useChromaDetailRanking;

    Result result;
    result.slots.resize ((size_t) length);

    for (int32_t i = 0; i < length; ++i)
    {
        if (request.isCancelled())
            return cancelledResult();

        auto& slot = result.slots[(size_t) i];
        // The source may have fewer slots than the route; such positions start from a default
        // slot.
        const Slot* source = (size_t) i < sourceSlots.size() ? &sourceSlots[(size_t) i] : nullptr;

        if (source != nullptr)
            slot = *source;

        const auto& destination = pool[(size_t) route.route[(size_t) i]];
        const auto destinationReference = trackOf (request, pool, route.route[(size_t) i]).getReference();
        slot.path = destinationReference;

        // The first track has no predecessor, so it keeps no approval and adds no transition. The
        // transition into slot i is therefore entry i - 1 of the result.
        if (i == 0)
        {
            clearApproval (slot.incomingApproval);
            continue;
        }

        const auto& previous = pool[(size_t) route.route[(size_t) i - 1]];
        const auto previousReference = trackOf (request, pool, route.route[(size_t) i - 1]).getReference();

        std::optional<KeywiseOriginContext> authorization;

        // The first saved gem that names this exact pair, in this direction, authorizes the
        // transition. The slot's own authorization is consulted only when no gem matches.
        for (const auto& gem : request.savedGems)
        {
            if (samePathKey (gem.sourcePath, previousReference) && samePathKey (gem.destinationPath, destinationReference))
            {
                authorization = KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, countedGemRank (gem.rank));
                break;
            }
        }

        if (! authorization.has_value())
            authorization = findSlotAuthorization (request, i, previousReference, destinationReference);

        // Runs the full evaluation again with the final Mix BPM and the origin found above; a pair
        // without authorization is judged as a generated transition.
        auto evaluation = evaluateTransitionKeys (previous.outgoingKey, destination.incomingKey, previous.bpm, destination.bpm, mixBpm,
                                                  chroma ? previous.keyDistributions : noDetail,
                                                  chroma ? destination.keyDistributions : noDetail, settings,
                                                  authorization ? authorization->origin : (int32_t) KeywiseTransitionOrigin::generated,
                                                  authorization.value_or (KeywiseOriginContext()), true);

        // An approval survives only while it names this very pair; a provenance only inside a locked pair.
        auto& approval = slot.incomingApproval;
        // Compares with the source's path and not with slot.path, which already holds the route's
        // track and would match in each case.
        const bool namesPair = source != nullptr && samePathKey (approval.approvedIncomingPath, previousReference)
                               && samePathKey (source->path, destinationReference);
        const bool keepsKind = namesPair && approval.approval != KeywiseIncomingApproval::none;
        const bool keepsProvenance = namesPair && approval.transitionProvenance.has_value()
                                     && samePathKey (approval.transitionProvenance->destinationPath, destinationReference)
                                     && isLockedPair (request, i, previousReference, destinationReference);

        if (! keepsKind)
            approval.approval = KeywiseIncomingApproval::none;

        if (! keepsProvenance)
            approval.transitionProvenance.reset();

        // If either the kind or the provenance survives, the approved path must stay with it, so
        // the whole approval is cleared only when both are gone.
        if (! keepsKind && ! keepsProvenance)
            clearApproval (approval);

        // One refused transition discards the slots built so far: the caller gets an error instead
        // of a tracklist with a gap.
        if (! evaluation.accepted)
        {
            Result failed;
            failed.error = "No complete tracklist satisfies the current transition rules";
            return failed;
        }

        result.transitions.push_back (std::move (evaluation));
    }

    result.routeScore = route.routeScore;
    result.mixBpm = mixBpm;
    result.expandedNodes = route.expandedNodes;
    result.provenOptimal = route.provenOptimal;
    result.searchBudgetReached = route.searchBudgetReached;
    result.requestedTrackCount = request.targetTrackCount;
    result.shorterThanRequested = length < request.targetTrackCount;
    return result;
}

// Placements are searched only if the request allows relocation and something is locked; otherwise
// one attempt settles the result.
KeywiseMixPlanner::Result planTracklist (KeywisePlacementRun& run)
{
    const auto& request = *run.request;
    const bool anyLocked = std::any_of (request.slots.begin(), request.slots.end(), [] (const Slot& slot) { return slot.locked; });

    if (request.relocateLockedSequences && anyLocked)
    {
        const auto sequences = lockedSequences (request);

        if (! sequences.empty())
            return relocateSequences (run, sequences);
    }

    return planWithoutRelocation (run);
}
