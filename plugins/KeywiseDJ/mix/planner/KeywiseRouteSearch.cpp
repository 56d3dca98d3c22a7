/*
 * Prepares the data a search for a track order works on, and scores positions, transitions and
 * partial routes for it. buildRouteSearch comes first and translates paths, exclusions and
 * approvals into pool indexes; checkEligiblePositions then fills the lists from which
 * collectMixBpmCandidates takes the possible tempos. Scoring reads one table per Mix BPM, built at
 * its first use and kept in the search. A transition can be scored at once, or as a pending
 * verdict with an upper bound whose chroma part is added later. The remaining functions let
 * forward and backward searches share their steps and rank the results.
 */
#include "KeywiseRouteSearch.h"

#include "KeywisePathKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Unique while the mode is within 0..6: root 2 with mode 5 gives 19.
int32_t keyCode (const Re3Key& key) noexcept
{
    return 7 * key.root + key.mode;
}

// Ratings 1 to 5 become -4, -2, 0, 2 and 4. Any other value counts as unrated and is neutral, like
// a 3.
double ratingPart (int rating) noexcept
{
    return rating >= 1 && rating <= 5 ? 2.0 * (rating - 3) : 0.0;
}

// Finds the mask or adds it. Index 0 must already be the mask of all rows, as buildChromaBounds
// arranges, because a full list falls back to it: more rows can only raise a norm, so the bound
// stays valid.
int32_t maskIndex (std::vector<uint8_t>& masks, uint8_t mask)
{
    const auto found = std::find (masks.begin(), masks.end(), mask);

    if (found != masks.end())
        return (int32_t) (found - masks.begin());

    if (masks.size() >= KeywiseRouteSearch::ChromaBounds::maskLimit)
        return 0; // all rows: a wider bound

    masks.push_back (mask);
    return (int32_t) masks.size() - 1;
}

// Each side's norm on each mask's rows over its sum: 0 where chromaFit makes no part (no side, or
// nothing summed), unbounded where the values are not finite.
void appendChromaFactors (KeywiseCandidateArray<double>& factors, const KeywiseChromaSide& side, const std::vector<uint8_t>& masks)
{
    // The shares lie in rows of twelve roots, one row per relation mode, so index / 12 is the row.
    // Summing the squares per row once lets every mask below reuse them.
    std::array<double, relationModeCount> rowSquares {};

    if (side.isPresent())
        for (size_t index = 0; index < side.shares->size(); ++index)
            rowSquares[index / 12] += (*side.shares)[index] * (*side.shares)[index];

    for (auto mask : masks)
    {
        double squares = 0.0;

        for (size_t row = 0; row < rowSquares.size(); ++row)
            if ((mask >> row) & 1)
                squares += rowSquares[row];

        // With row squares 9 and 16 and a sum of 10, a mask of both rows gives 5 / 10 = 0.5 and
        // the first row alone 0.3. A division by zero here does no harm, since the selection below
        // tests the sum before it uses the factor.
        const auto factor = std::sqrt (squares) / side.sum;
        factors.push_back (! side.isPresent() || ! (side.sum > 0.0) ? 0.0
                           : std::isfinite (factor)                 ? factor
                                                                    : std::numeric_limits<double>::infinity());
    }
}

// Prepares an upper bound for the chroma part, split into one factor per rule and one per
// candidate side, so that a bound for any combination is a product of three numbers. It rests on a
// known inequality: a sum of products over allowed pairs is at most the root of the largest
// out-degree times the largest in-degree, times the norms of both sides. Norms over only the mode
// rows a rule uses make it tighter.
void buildChromaBounds (KeywiseRouteSearch& search)
{
    auto& bounds = search.chromaBounds;
    const auto& pairsOfRule = search.profileDigest.pairsOfRule;
    // The mask of all rows has to be at index 0, the fallback of maskIndex.
    bounds.rowMasks.push_back ((uint8_t) ((1u << relationModeCount) - 1));

    for (const auto& pairs : pairsOfRule)
    {
        std::array<int32_t, relationStateCount> outDegree {}, inDegree {};
        uint8_t sourceRows = 0, destinationRows = 0;

        for (size_t i = 0; i < pairs.sources.size(); ++i)
        {
            ++outDegree[pairs.sources[i]];
            ++inDegree[pairs.destinations[i]];
            // A state number divided by 12 is its mode index, so each bit marks a mode the rule
            // uses on that side.
            sourceRows |= (uint8_t) (1u << (pairs.sources[i] / 12));
            destinationRows |= (uint8_t) (1u << (pairs.destinations[i] / 12));
        }

        // A rule that leads each of the 72 states to exactly one state, no two to the same, has
        // both degrees 1 and a share of 72 / 5184, which makes its factor about 72. A rule without
        // pairs has share 0 and gets factor 0.
        const auto degrees = (double) *std::max_element (outDegree.begin(), outDegree.end())
                             * (double) *std::max_element (inDegree.begin(), inDegree.end());
        const auto share = (double) pairs.sources.size() / (double) relationPairCount;
        // Far wider than the rounding of the fit's sum and of the norms.
        bounds.ruleFactors.push_back (share > 0.0 ? std::sqrt (degrees) / share * (1.0 + 1.0e-9) : 0.0);
        bounds.sourceMaskOfRule.push_back (maskIndex (bounds.rowMasks, sourceRows));
        bounds.destinationMaskOfRule.push_back (maskIndex (bounds.rowMasks, destinationRows));
    }

    // The masks must be complete at this point: the factors are stored candidate by candidate with
    // the number of masks as the stride, so a mask added later would shift every lookup.
    const auto count = search.hot.size() * bounds.rowMasks.size();
    bounds.endFactors.reserve (count);
    bounds.startFactors.reserve (count);

    for (const auto& hot : search.hot)
    {
        appendChromaFactors (bounds.endFactors, hot.endSide, bounds.rowMasks);
        appendChromaFactors (bounds.startFactors, hot.startSide, bounds.rowMasks);
    }
}

// A candidate's shifted boundary keys, their states and codes, and whether both pass the allowed
// keys (as fits); no tempo match.
KeywiseCandidateAtBpm keysAtShift (const KeywiseMixPlanner::Candidate& candidate, int semitones, const KeywiseMatchSettings& settings)
{
    KeywiseCandidateAtBpm entry;
    const auto incoming = transposeKey (candidate.incomingKey, semitones);
    const auto outgoing = transposeKey (candidate.outgoingKey, semitones);
    entry.incomingState = relationStateIndex (incoming.root, incoming.mode);
    entry.outgoingState = relationStateIndex (outgoing.root, outgoing.mode);
    entry.incomingCode = keyCode (incoming);
    entry.outgoingCode = keyCode (outgoing);
    entry.fits = keyPassesAllowedKeys (incoming, settings) && keyPassesAllowedKeys (outgoing, settings);
    return entry;
}

// Computes how every pool candidate behaves at one Mix BPM, then sorts those that fit by boundary
// state and into groups that share a boundary key and a future tempo. Each group carries the
// highest rating part and chroma factors of its members, so a bound for the group holds for every
// one of them.
KeywiseRouteSearch::BpmTable makeBpmTable (const KeywiseRouteSearch& search, double mixBpm)
{
    const auto& settings = search.request->matchSettings;
    KeywiseRouteSearch::BpmTable table;
    table.mixBpm = mixBpm;
    table.entries.reserve (search.pool->size());
    table.fittingByIncomingState.resize ((size_t) relationStateCount);
    table.fittingByOutgoingState.resize ((size_t) relationStateCount);

    const auto& pool = *search.pool;
    // A Library repeats its tempos: each one is matched once.
    std::vector<KeywiseBpmMatch> matches;
    matches.reserve (search.distinctBpms.size());

    for (auto bpm : search.distinctBpms)
        matches.push_back (matchTrackBpm (bpm, mixBpm, settings));

    // Without a complete list of tempo classes each candidate is matched on its own.
    const bool classed = search.bpmClassOf.size() == pool.size();
    const bool tempoCounts = settings.bpmStrategy != KeywiseBpmStrategy::none;

    // The groups below are found by their future BPM's index among the table's, which a tempo
    // class has once.
    std::vector<double> futureBpms;
    std::unordered_map<uint64_t, int32_t> futureIndexOfBits;
    std::vector<int32_t> futureIndexOfClass (matches.size(), -1);
    std::vector<int32_t> futureIndexOf (pool.size(), -1); // of the fitting candidates

    // Gives equal future tempos the same small index, by the bit pattern of the rounded value.
    // When tempo does not count they are all taken as 0, so the groups differ only by key code.
    const auto futureIndex = [&] (double effectiveBpm) {
        const auto futureBpm = tempoCounts ? roundedBpm (effectiveBpm) : 0.0;
        uint64_t bits = 0;
        std::memcpy (&bits, &futureBpm, sizeof (bits));
        const auto added = futureIndexOfBits.emplace (bits, (int32_t) futureBpms.size());

        if (added.second)
            futureBpms.push_back (futureBpm);

        return added.first->second;
    };

    for (size_t c = 0; c < pool.size(); ++c)
    {
        const auto& candidate = pool[c];
        // The match may call for a pitch shift. Only then are the keys transposed and tested
        // again; otherwise the result stored by buildRouteSearch is copied.
        const auto match = classed ? matches[(size_t) search.bpmClassOf[c]] : matchTrackBpm (candidate.bpm, mixBpm, settings);
        // Unshifted, the keys' part is the same at every Mix BPM.
        auto entry = match.pitchShiftSemitones == 0 && c < search.unshifted.size() ? search.unshifted[c]
                                                                                   : keysAtShift (candidate, match.pitchShiftSemitones, settings);
        entry.match = match;
        // The entry so far says only whether the keys are allowed; the tempo has to match as well.
        entry.fits = match.matched && entry.fits;

        if (entry.fits)
        {
            const auto index = (int32_t) table.entries.size();
            table.fittingByIncomingState[(size_t) entry.incomingState].push_back (index);
            table.fittingByOutgoingState[(size_t) entry.outgoingState].push_back (index);

            // Candidates of one class have the same effective tempo here, so the first fitting one
            // looks up the index and the others reuse it; -1 means not looked up yet.
            if (! classed)
                futureIndexOf[c] = futureIndex (match.effectiveBpm);
            else if (auto& ofClass = futureIndexOfClass[(size_t) search.bpmClassOf[c]]; ofClass >= 0)
                futureIndexOf[c] = ofClass;
            else
                futureIndexOf[c] = ofClass = futureIndex (match.effectiveBpm);
        }

        // Added also when the candidate does not fit, so that an entry's index stays the
        // candidate's pool index.
        table.entries.push_back (entry);
    }

    const auto& bounds = search.chromaBounds;
    const auto maskCount = bounds.rowMasks.size();
    // Per future BPM index and key code: the index of its group in the state at hand, else -1.
    constexpr size_t codeSlots = 128; // key codes 7 x root + mode reach 82
    std::vector<int32_t> groupAt (futureBpms.size() * codeSlots, -1);

    // Members stay ascending: each state's list is walked in pool order. Grouped by incoming state
    // the members are destinations, whose start sides a transition's chroma part reads.
    const auto group = [&] (const std::vector<std::vector<int32_t>>& byState, bool byIncoming) {
        const auto& factors = byIncoming ? bounds.startFactors : bounds.endFactors;

        std::vector<std::vector<KeywiseRouteSearch::CandidateGroup>> groups ((size_t) relationStateCount);
        std::vector<size_t> slotOfGroup;

        for (size_t state = 0; state < byState.size(); ++state)
        {
            auto& stateGroups = groups[state];
            slotOfGroup.clear();

            for (auto c : byState[state])
            {
                const auto& entry = table.entries[(size_t) c];
                // The code of the side away from the state. Once the transition is made, that side
                // is the open end of the route, and it is what the next step depends on.
                const auto code = byIncoming ? entry.outgoingCode : entry.incomingCode;
                const auto future = (size_t) futureIndexOf[(size_t) c];
                // Future tempo 2 with key code 40 uses slot 2 * 128 + 40 = 296.
                const auto slot = future * codeSlots + (size_t) code;
                auto& at = groupAt[slot];

                if (at < 0)
                {
                    at = (int32_t) stateGroups.size();
                    slotOfGroup.push_back (slot);
                    auto& added = stateGroups.emplace_back();
                    added.boundaryCode = code;
                    added.futureBpm = futureBpms[future];
                    added.highestRatingPart = search.hot[(size_t) c].ratingPart;
                }

                // Looked up by index, since adding a group may move the others in memory.
                auto& into = stateGroups[(size_t) at];
                into.highestRatingPart = std::max (into.highestRatingPart, search.hot[(size_t) c].ratingPart);
                into.members.push_back (c);

                // The highest factor is kept for each mask separately, because which mask applies
                // depends on the rule and that is not known yet.
                for (size_t mask = 0; mask < maskCount; ++mask)
                    into.highestChromaFactors[mask] = std::max (into.highestChromaFactors[mask], factors[(size_t) c * maskCount + mask]);
            }

            // Clears only the slots this state used, which is cheaper than refilling the table.
            // Without it the next state would take the indexes of this state's groups for its own.
            for (auto slot : slotOfGroup)
                groupAt[slot] = -1;
        }

        return groups;
    };

    table.groupsByIncomingState = group (table.fittingByIncomingState, true);
    table.groupsByOutgoingState = group (table.fittingByOutgoingState, false);
    return table;
}
} // namespace

// Builds the path lookup itself; the other overload lets a caller that already has the keys for
// this pool pass them in.
KeywiseRouteSearch buildRouteSearch (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                     const KeywisePlannerGemPairs& gemPairs, int32_t positionCount, int32_t policyCode)
{
    return buildRouteSearch (request, pool, gemPairs, makePoolKeys (pool), positionCount, policyCode);
}

// The search keeps pointers to the request, the pool and the gem pairs, so all three must outlive
// it. The pool must also keep its order, because candidates are named by their index in it
// everywhere.
KeywiseRouteSearch buildRouteSearch (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                     const KeywisePlannerGemPairs& gemPairs, const KeywisePoolKeys& poolKeys,
                                     int32_t positionCount, int32_t policyCode)
{
    KeywiseRouteSearch search;
    search.request = &request;
    search.pool = &pool;
    search.gemPairs = &gemPairs;
    search.positionCount = positionCount;
    // A negative position count is treated as none.
    search.eligible.resize ((size_t) std::max (0, positionCount));
    search.transitionMemo.resize ((size_t) std::max (0, positionCount));
    search.policyCode = policyCode;
    search.enabledRuleCount = request.matchSettings.transitionProfile.enabledRuleCount();
    search.profileDigest = KeywiseProfileDigest::of (request.matchSettings.transitionProfile);
    search.hot.reserve (pool.size());
    search.unshifted.reserve (pool.size());
    search.bpmClassOf.reserve (pool.size());
    std::unordered_map<uint64_t, int32_t> classOfBits;

    for (const auto& candidate : pool)
    {
        KeywiseRouteSearch::HotCandidate hot;
        hot.incomingKey = candidate.incomingKey;
        hot.outgoingKey = candidate.outgoingKey;
        hot.bpm = candidate.bpm;
        hot.ratingPart = ratingPart ((*request.tracks)[(size_t) candidate.trackIndex].personalRating);
        hot.trackScore = candidate.trackScore;
        hot.stableKey = candidate.stableKey;

        // Otherwise both sides keep their default, for which the chroma bounds have a factor of 0
        // when no side is present.
        if (request.matchSettings.useChromaDetailRanking && candidate.keyDistributions.valid)
        {
            hot.startSide = KeywiseChromaSide::of (candidate.keyDistributions.startSide);
            hot.endSide = KeywiseChromaSide::of (candidate.keyDistributions.endSide);
        }

        search.hot.push_back (hot);
        search.unshifted.push_back (keysAtShift (candidate, 0, request.matchSettings));

        // Tempos are classed by their exact bits: 120, 124, 120 gives the distinct tempos 120 and
        // 124 and the classes 0, 1, 0.
        uint64_t bits = 0;
        std::memcpy (&bits, &candidate.bpm, sizeof (bits));
        const auto added = classOfBits.emplace (bits, (int32_t) search.distinctBpms.size());

        if (added.second)
            search.distinctBpms.push_back (candidate.bpm);

        search.bpmClassOf.push_back (added.first->second);
    }

    // Needs the profile digest and all hot candidates, so it cannot run earlier.
    buildChromaBounds (search);

    // The pool holds each path key once, so a slot's path names at most one candidate.
    const auto candidateOf = [&poolKeys] (const juce::String& key) {
        const auto found = poolKeys.find (key.toStdString());
        return found == poolKeys.end() ? -1 : found->second;
    };

    const auto& slots = request.slots;
    const auto keys = KeywisePlannerSlotKeys::of (slots);
    // In both lists -1 stands for no candidate: the slot names no path, or its path is not in the
    // pool.
    search.slotCandidate.assign (slots.size(), -1);
    search.approvedCandidate.assign (slots.size(), -1);
    search.slotPairs.resize (slots.size());

    for (size_t p = 0; p < slots.size(); ++p)
    {
        search.slotCandidate[p] = keys.paths[p].isEmpty() ? -1 : candidateOf (keys.paths[p]);
        search.approvedCandidate[p] = keys.approvedPaths[p].isEmpty() ? -1 : candidateOf (keys.approvedPaths[p]);
    }

    // Exclusions name paths; each names at most one candidate.
    const auto candidatesOf = [&poolKeys] (const juce::StringArray& paths) {
        std::vector<int32_t> candidates;

        for (const auto& key : makePathKeySet (paths))
            if (const auto found = poolKeys.find (key); found != poolKeys.end())
                candidates.push_back (found->second);

        // Sorted so that the result does not depend on the order in which the key set is walked.
        std::sort (candidates.begin(), candidates.end());
        return candidates;
    };

    search.excludedFromMix = candidatesOf (request.excludedPaths);
    search.excludedAtPosition.resize (slots.size());

    for (size_t p = 0; p < slots.size(); ++p)
        search.excludedAtPosition[p] = candidatesOf (slots[p].excludedPaths);

    // Only the approved predecessor or the locked neighbour can be authorised into a slot; their
    // verdicts are taken once from the slot authorisation itself.
    for (size_t p = 1; p < slots.size(); ++p)
    {
        const auto destination = search.slotCandidate[p];

        if (destination < 0)
            continue;

        // The first position is left out of this loop because nothing leads into it. When the
        // approved predecessor is also the neighbour, both entries hold the same pair, and
        // authorizationAt returns the first.
        const int32_t sources[2] { search.approvedCandidate[p], search.slotCandidate[p - 1] };

        for (size_t k = 0; k < 2; ++k)
        {
            if (sources[k] < 0)
                continue;

            auto& pair = search.slotPairs[p][k];
            pair.source = sources[k];
            pair.destination = destination;
            pair.authorization = findSlotAuthorization (slots, keys, (int) p, pool[(size_t) sources[k]].pathKey,
                                                        pool[(size_t) destination].pathKey);
        }
    }

    return search;
}

// Fills, for each position, the list of candidates and the matching flags. A return of false has
// two causes, which the caller tells apart by the result: cancelled is set, or error names the
// first position that nobody can fill.
bool checkEligiblePositions (KeywiseRouteSearch& search, KeywiseRouteSearchResult& result)
{
    const auto& request = *search.request;
    const auto& pool = *search.pool;
    std::vector<bool> excludedFromMix (pool.size(), false), excludedHere (pool.size(), false);

    for (auto c : search.excludedFromMix)
        excludedFromMix[(size_t) c] = true;

    const auto cancelled = [&request, &result] {
        if (! request.isCancelled())
            return false;

        result.cancelled = true;
        return true;
    };

    // Who may fill an open position but for its own exclusions, read once: a pool entry is large,
    // and at a large Library reading each one's lock for every position went to memory each time.
    // A locked track fills only the locked positions that hold it.
    std::vector<int32_t> open;

    for (size_t c = 0; c < pool.size(); ++c)
    {
        if (cancelled())
            return false;

        if (! pool[c].locked && ! excludedFromMix[c])
            open.push_back ((int32_t) c);
    }

    search.isEligible.assign ((size_t) search.positionCount, std::vector<bool> (pool.size(), false));

    for (int32_t p = 0; p < search.positionCount; ++p)
    {
        // Positions beyond the request's slots have no slot; they are open and have no exclusions
        // of their own.
        const auto* slot = (size_t) p < request.slots.size() ? &request.slots[(size_t) p] : nullptr;
        auto& eligible = search.eligible[(size_t) p];
        eligible.clear();

        if (cancelled())
            return false;

        // A locked position takes its holder and nobody else, without regard to the exclusions. If
        // the holder is not in the pool the list stays empty and the check below fails.
        if (slot != nullptr && slot->locked)
        {
            const auto holder = search.slotCandidate[(size_t) p];

            if (holder >= 0 && (size_t) holder < pool.size())
                eligible.push_back (holder);
        }
        else
        {
            static const std::vector<int32_t> none;
            const auto& positionExclusions = slot != nullptr ? search.excludedAtPosition[(size_t) p] : none;

            // The flags are shared by all positions. They are set for this one and taken back
            // after use, which costs only as much as the list is long.
            for (auto c : positionExclusions)
                excludedHere[(size_t) c] = true;

            for (auto c : open)
                if (! excludedHere[(size_t) c])
                    eligible.push_back (c);

            for (auto c : positionExclusions)
                excludedHere[(size_t) c] = false;
        }

        for (auto c : eligible)
            search.isEligible[(size_t) p][(size_t) c] = true;

        if (eligible.empty())
        {
            result.error = "No eligible tracks remain for position " + juce::String (p + 1);
            return false;
        }
    }

    return true;
}

// Finds the Mix BPMs worth trying. A requested one is the only choice; otherwise the first track
// sets the tempo, so each distinct rounded tempo eligible at position 0 is a choice. For that,
// checkEligiblePositions must have run before.
void collectMixBpmCandidates (KeywiseRouteSearch& search)
{
    auto& candidates = search.mixBpmCandidates;
    candidates.clear();

    if (search.request->mixBpm.has_value())
    {
        candidates.push_back (*search.request->mixBpm);
        return;
    }

    if (search.eligible.empty())
        return;

    for (auto c : search.eligible.front())
        candidates.push_back (roundedBpm ((*search.pool)[(size_t) c].bpm));

    // Sorting puts equal tempos side by side, which std::unique needs in order to remove them.
    std::sort (candidates.begin(), candidates.end());
    candidates.erase (std::unique (candidates.begin(), candidates.end()), candidates.end());
}

// Computes a ceiling for the score of a single transition from what the request makes possible.
// With 4 enabled rules the base is 400; a guided approval raises it to 500 + 80 = 580; tempo,
// chroma and ratings then add 20, 30 and 8, which makes 638.
void computeMaxTransitionScore (KeywiseRouteSearch& search)
{
    const auto& request = *search.request;
    const auto& settings = request.matchSettings;
    const double enabled = search.enabledRuleCount;
    int32_t highestRank = 0;

    for (const auto& gem : request.savedGems)
        highestRank = std::max (highestRank, countedGemRank (gem.rank));

    bool guidedApproval = false, gemApproval = false;

    for (const auto& slot : request.slots)
    {
        guidedApproval = guidedApproval || slot.incomingApproval.approval == KeywiseIncomingApproval::guidedHarmony;
        gemApproval = gemApproval || slot.incomingApproval.approval == KeywiseIncomingApproval::savedGem;
    }

    double maximum = 100.0 * enabled;

    if (guidedApproval)
        maximum = std::max (maximum, 100.0 * (enabled + 1.0) + 20.0 * enabled);

    if (! request.savedGems.empty() || gemApproval)
        maximum = std::max (maximum, 100.0 * (enabled + 1.0) + 40.0 + 20.0 * highestRank);

    if (settings.bpmStrategy != KeywiseBpmStrategy::none)
        maximum += 20.0;

    // The chroma allowance is added only if some candidate has valid distributions, which keeps
    // the ceiling low when no transition can earn it.
    if (settings.useChromaDetailRanking
        && std::any_of (search.pool->begin(), search.pool->end(), [] (const auto& c) { return c.keyDistributions.valid; }))
        maximum += 30.0;

    search.maxTransitionScore = maximum + 8.0; // the largest rating part
}

// A route uses each candidate once, except where a locked position demands it again.
bool isCandidateUsable (const KeywiseRouteSearch& search, const KeywiseSearchState& state, int32_t position, int32_t candidate)
{
    return ! state.used[(size_t) candidate] || mayRepeatCandidate (search, position, candidate);
}

bool mayRepeatCandidate (const KeywiseRouteSearch& search, int32_t position, int32_t candidate)
{
    // A track locked twice fills both of its locked positions.
    const auto& slots = search.request->slots;
    return (size_t) position < slots.size() && slots[(size_t) position].locked
           && search.slotCandidate[(size_t) position] == candidate;
}

// The score of a track by itself at a position: its track score, 4 more if it suits the key-change
// policy and 8 more if it already holds the slot. Transitions are scored elsewhere.
double positionScore (const KeywiseRouteSearch& search, int32_t position, int32_t candidate)
{
    const auto& c = search.hot[(size_t) candidate];
    auto score = c.trackScore;

    if ((search.policyCode == KeywiseKeyChangePolicy::preferStable && c.stableKey)
        || (search.policyCode == KeywiseKeyChangePolicy::preferChanging && ! c.stableKey))
        score += 4.0;

    // Keeping the current tracklist is worth a little.
    if ((size_t) position < search.slotCandidate.size() && search.slotCandidate[(size_t) position] == candidate)
        score += 8.0;

    return score;
}

// A saved gem authorises its pair at every position and takes precedence over an approval. The
// slot approvals hold only at the position they were given for.
std::optional<KeywiseOriginContext> authorizationAt (const KeywiseRouteSearch& search, int32_t position,
                                                     int32_t source, int32_t destination)
{
    if (const auto rank = search.gemPairs->rankOf (source, destination))
        return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, *rank);

    if (position <= 0 || (size_t) position >= search.slotPairs.size())
        return std::nullopt;

    for (const auto& pair : search.slotPairs[(size_t) position])
        if (pair.source == source && pair.destination == destination)
            return pair.authorization;

    return std::nullopt;
}

namespace
{
// The verdict without its chroma part, and no bound: the exhaustive search scores every transition.
KeywisePendingTransition pendingVerdict (const KeywiseRouteSearch& search, int32_t position, double mixBpm, int32_t source,
                                         int32_t destination)
{
    const auto& settings = search.request->matchSettings;
    const auto& s = search.hot[(size_t) source];
    const auto& d = search.hot[(size_t) destination];
    const auto authorization = authorizationAt (search, position, source, destination);

    KeywisePendingTransition pending;
    pending.source = source;
    pending.destination = destination;
    // Copies: a lookup may add a table and move the others.
    pending.sourceMatch = candidateAtBpm (search, source, mixBpm).match;
    pending.destinationMatch = candidateAtBpm (search, destination, mixBpm).match;
    // The keys that meet are the source's outgoing and the destination's incoming one. A pair
    // without authorisation is judged as a generated transition.
    pending.verdict = judgeTransitionWithoutChroma (s.outgoingKey, d.incomingKey, s.bpm, d.bpm, pending.sourceMatch,
                                                    pending.destinationMatch, settings, search.profileDigest,
                                                    authorization ? authorization->origin : (int32_t) KeywiseTransitionOrigin::generated,
                                                    authorization.value_or (KeywiseOriginContext()));
    return pending;
}
} // namespace

// Returns the verdict before its chroma part, with a bound on the final score. A caller can
// discard the transition when even the bound is too low, and call finishTransitionScore only for
// the rest.
KeywisePendingTransition pendingTransitionScore (const KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                                 int32_t source, int32_t destination)
{
    const auto& settings = search.request->matchSettings;
    const auto& s = search.hot[(size_t) source];
    const auto& d = search.hot[(size_t) destination];
    auto pending = pendingVerdict (search, position, mixBpm, source, destination);

    // The chroma part adds at most its bound, and the sums below keep their order.
    const auto rule = pending.verdict.ruleIndex;
    // The test for a rule comes before the factors are read, because a rule index of -1 would
    // address the factor tables out of range.
    const auto chromaPossible = pending.verdict.accepted && rule >= 0 && settings.useChromaDetailRanking
                                && s.endSide.isPresent() && d.startSide.isPresent();
    const auto chromaBound = chromaPossible ? chromaPartBound (search, rule, endChromaFactor (search, source, rule),
                                                               startChromaFactor (search, destination, rule))
                                            : 0.0;
    // Added in the same order as in finishTransitionScore. Floating-point sums depend on their
    // order, and another one could round the bound to just below the score it has to cover.
    pending.bound = (pending.verdict.score + chromaBound) + s.ratingPart + d.ratingPart;
    return pending;
}

double chromaPartBound (const KeywiseRouteSearch& search, int32_t rule, double endFactor, double startFactor) noexcept
{
    const auto& factors = search.chromaBounds.ruleFactors;

    // Without a known rule nothing can be ruled out, so the bound is the whole chroma part.
    if (rule < 0 || (size_t) rule >= factors.size())
        return 30.0;

    // As addChromaFit turns the fit into its part: a quarter of a bit earns the whole of it. The
    // fit is log2 of the ratio, which is at most (ratio - 1) / ln 2 and needs no logarithm: the
    // beam asks for a bound at every group it judges.
    const auto ratio = factors[(size_t) rule] * endFactor * startFactor;
    // A ratio of 1.1 gives a fit of about 0.144 and a bound of about 17.3; from about 1.173 the
    // full 30 applies. The order of the arguments matters: std::max returns the first when it is
    // not a number, so that case reaches the test below.
    const auto fit = std::max ((ratio - 1.0) / 0.69314718055994530942, 0.0);
    // A fit that is not a number, as from an infinite factor times 0, fails the comparison and
    // gets the full 30 instead of a bound that is too low.
    return fit >= 0.0 ? 30.0 * juce::jlimit (0.0, 1.0, 4.0 * fit) : 30.0;
}

// The outgoing side of a source, restricted to the mode rows the rule uses for its sources. The
// rule must be a valid index.
double endChromaFactor (const KeywiseRouteSearch& search, int32_t candidate, int32_t rule) noexcept
{
    const auto& bounds = search.chromaBounds;
    const auto masks = bounds.rowMasks.size();
    return bounds.endFactors[(size_t) candidate * masks + (size_t) bounds.sourceMaskOfRule[(size_t) rule]];
}

double startChromaFactor (const KeywiseRouteSearch& search, int32_t candidate, int32_t rule) noexcept
{
    const auto& bounds = search.chromaBounds;
    const auto masks = bounds.rowMasks.size();
    return bounds.startFactors[(size_t) candidate * masks + (size_t) bounds.destinationMaskOfRule[(size_t) rule]];
}

// Completes a pending verdict in place: the chroma fit has to be added before the score is read,
// and the two rating parts come last.
double finishTransitionScore (const KeywiseRouteSearch& search, KeywisePendingTransition& pending)
{
    const auto& s = search.hot[(size_t) pending.source];
    const auto& d = search.hot[(size_t) pending.destination];
    addChromaFit (pending.verdict, pending.sourceMatch, pending.destinationMatch, s.endSide, d.startSide,
                  search.request->matchSettings, search.profileDigest);
    return pending.verdict.score + s.ratingPart + d.ratingPart;
}

KeywiseTransitionScore transitionScore (const KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                        int32_t source, int32_t destination)
{
    auto pending = pendingVerdict (search, position, mixBpm, source, destination);
    KeywiseTransitionScore result;
    result.accepted = pending.verdict.accepted;
    result.score = finishTransitionScore (search, pending);
    return result;
}

// Keeps one memo per position, because the authorisation of a pair can differ between positions.
// The limit on entries is shared by all of them; once it is reached, further scores are computed
// each time, with the same results.
KeywiseTransitionScore cachedTransitionScore (KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                              int32_t source, int32_t destination)
{
    auto& memo = search.transitionMemo[(size_t) position];

    if (const auto* stored = memo.find (mixBpm, source, destination))
        return { stored->accepted, stored->score };

    const auto score = transitionScore (search, position, mixBpm, source, destination);

    if (search.memoEntries < KeywiseRouteSearch::memoEntryLimit)
    {
        memo.insert (mixBpm, source, destination, { score.accepted, score.score });
        ++search.memoEntries;
    }

    return score;
}

// The same test as the fits flag of a table entry, for a single candidate and without building a
// table.
bool candidateFitsMix (const KeywiseMixPlanner::Candidate& candidate, double mixBpm, const KeywiseMatchSettings& settings)
{
    const auto match = matchTrackBpm (candidate.bpm, mixBpm, settings);
    return match.matched
           && keyPassesAllowedKeys (transposeKey (candidate.incomingKey, match.pitchShiftSemitones), settings)
           && keyPassesAllowedKeys (transposeKey (candidate.outgoingKey, match.pitchShiftSemitones), settings);
}

// Finds the table for this Mix BPM or builds it. Tempos are compared exactly, so a caller has to
// pass the identical value each time to get the same table. The last one used is tried first,
// since lookups tend to repeat a tempo. The reference holds only until another table is added.
const KeywiseRouteSearch::BpmTable& bpmTable (const KeywiseRouteSearch& search, double mixBpm)
{
    auto& tables = search.bpmTables;

    if (search.lastBpmTable >= tables.size() || tables[search.lastBpmTable].mixBpm != mixBpm)
    {
        const auto found = std::find_if (tables.begin(), tables.end(), [mixBpm] (const auto& t) { return t.mixBpm == mixBpm; });

        if (found == tables.end())
        {
            tables.push_back (makeBpmTable (search, mixBpm));
            search.lastBpmTable = tables.size() - 1;
        }
        else
        {
            search.lastBpmTable = (size_t) (found - tables.begin());
        }
    }

    return tables[search.lastBpmTable];
}

const KeywiseCandidateAtBpm& candidateAtBpm (const KeywiseRouteSearch& search, int32_t candidate, double mixBpm)
{
    return bpmTable (search, mixBpm).entries[(size_t) candidate];
}

// Chooses the Mix BPM in order of precedence: the requested one, then the one a started route
// already has, then the assumed one when going backwards. Going forwards, the first track's
// rounded tempo decides.
double mixBpmFor (const KeywiseSearchDirection& direction, const KeywiseSearchState& state, int32_t candidate, int32_t variant)
{
    const auto& search = *direction.search;

    if (search.request->mixBpm.has_value())
        return *search.request->mixBpm;

    if (! state.route.empty())
        return state.mixBpm;

    // Backwards the Mix BPM is assumed before position 0 is reached: each candidate is a branch.
    if (direction.backward)
        return search.mixBpmCandidates[(size_t) variant];

    return roundedBpm ((*search.pool)[(size_t) candidate].bpm);
}

// The number of variants to pass to mixBpmFor, from 0 up to this count. More than one exists only
// for the first step of a backward search without a requested tempo. With no collected tempos the
// count is 0, and that step has no branches.
int32_t mixBpmVariantCount (const KeywiseSearchDirection& direction, const KeywiseSearchState& state)
{
    const auto& search = *direction.search;

    if (direction.backward && ! search.request->mixBpm.has_value() && state.route.empty())
        return (int32_t) search.mixBpmCandidates.size();

    return 1;
}

// Settles the assumption of a backward search when it reaches position 0. A branch that assumed
// 124 refuses a first track whose tempo rounds to 126, because that track would have set another
// Mix BPM.
bool firstTrackBpmMatches (const KeywiseSearchDirection& direction, int32_t position, int32_t candidate, double mixBpm)
{
    if (! direction.backward || direction.search->request->mixBpm.has_value() || position != 0)
        return true;

    return roundedBpm ((*direction.search->pool)[(size_t) candidate].bpm) == mixBpm;
}

// The route is kept in playing order in both directions, so going backwards each new track is put
// in front.
void appendToRoute (const KeywiseSearchDirection& direction, std::vector<int32_t>& route, int32_t candidate)
{
    if (direction.backward)
        route.insert (route.begin(), candidate);
    else
        route.push_back (candidate);
}

// The track at the end that is still growing. The route must not be empty.
int32_t boundaryTrack (const KeywiseSearchDirection& direction, const KeywiseSearchState& state)
{
    return direction.backward ? state.route.front() : state.route.back();
}

// The key the next step has to connect to: going backwards the new track leads into this one, so
// its incoming key counts.
int32_t boundaryKeyCode (const KeywiseSearchDirection& direction, int32_t candidate, double mixBpm)
{
    const auto& entry = candidateAtBpm (*direction.search, candidate, mixBpm);
    return direction.backward ? entry.incomingCode : entry.outgoingCode;
}

// The range excludes its end: positions 2 to 4 are given as 2 and 5. A request without locked
// slots is always covered.
bool coversLockedSlots (const KeywiseMixPlanner::Request& request, int32_t first, int32_t end)
{
    for (size_t p = 0; p < request.slots.size(); ++p)
        if (request.slots[p].locked && ((int32_t) p < first || (int32_t) p >= end))
            return false;

    return true;
}

// Keeps the best incomplete route seen so far. The offset is the position of the route's first
// track. A complete result is never replaced, and a part that leaves out a locked slot is not
// offered at all.
void recordPartialRoute (const KeywiseMixPlanner::Request& request, KeywiseRouteSearchResult& result,
                         const KeywiseSearchState& state, int32_t offset)
{
    const auto length = (int32_t) state.route.size();

    if (result.complete || length == 0 || offset < 0 || ! coversLockedSlots (request, offset, offset + length))
        return;

    // Length comes first: a longer part replaces a shorter one whatever their scores, and the
    // scores decide only between equal lengths. On a full tie the earlier one stays.
    const bool replaces = result.route.empty() || length > (int32_t) result.route.size()
                          || (length == (int32_t) result.route.size()
                              && compareRouteResults (state.scores, state.positionSum, result.scores, result.positionSum));

    if (! replaces)
        return;

    takeRoute (result, state, offset);
}

// The first difference decides, and the longer list wins if there is none: {5, 9, 1} beats {5, 8,
// 9}, and {5, 9} loses to {5, 9, 1}. Returns 1, -1 or 0 from the view of the first list.
int compareScoreVectors (const std::vector<double>& a, const std::vector<double>& b) noexcept
{
    const auto common = std::min (a.size(), b.size());

    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;

    if (a.size() != b.size())
        return a.size() > b.size() ? 1 : -1;

    return 0;
}

// True only if the first route is strictly better; the position sum counts only when the
// transition scores are identical.
bool compareRouteResults (const std::vector<double>& aScores, double aPositionSum,
                          const std::vector<double>& bScores, double bPositionSum) noexcept
{
    const auto order = compareScoreVectors (aScores, bScores);
    return order > 0 || (order == 0 && aPositionSum > bPositionSum);
}

// The first entry stands for the route. A route without transitions takes its average position
// score instead, and one without tracks gets 0, which also avoids dividing by zero.
double routeScoreOf (const std::vector<double>& scores, double positionSum, size_t trackCount) noexcept
{
    if (! scores.empty())
        return scores.front();

    return trackCount > 0 ? positionSum / (double) trackCount : 0.0;
}
