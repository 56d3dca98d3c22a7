#pragma once

#include "KeywiseLargePageAllocator.h"
#include "KeywisePlannerGemPairs.h"
#include "KeywiseTransitionMemo.h"

#include <array>
#include <limits>
#include <unordered_map>

/** An array of one entry per pool candidate, or more: see KeywiseLargePageAllocator. */
template <typename T>
using KeywiseCandidateArray = std::vector<T, KeywiseLargePageAllocator<T>>;

/** What both route searches (beam and exhaustive) share for one placement attempt: the eligible
    candidates of every position, the Mix BPMs to try, the direction helpers that let one code path
    search forwards or backwards, the position and transition scores, the ranking of routes and
    the result record. The context is built once per attempt and used on one thread.
*/

/** A partial or complete route as both searches grow it. The route is in tracklist order. */
struct KeywiseSearchState
{
    std::vector<int32_t> route; // pool indexes
    std::vector<bool> used;     // one bit per pool entry; the beam keeps none in its states
    std::vector<double> scores; // the transition scores, ascending
    double positionSum = 0.0;
    double mixBpm = 0.0; // the fixed Mix BPM, else 0 until the first track sets it
};

/** The best route of one search, with how the search ended. */
struct KeywiseRouteSearchResult
{
    std::vector<int32_t> route;
    std::vector<bool> used;
    std::vector<double> scores;
    double positionSum = 0.0;
    double mixBpm = 0.0;
    int32_t offset = 0; // tracklist position of the route's first track; 0 for a complete route
    double routeScore = std::numeric_limits<double>::lowest();
    uint64_t expandedNodes = 0;
    bool provenOptimal = false;
    bool searchBudgetReached = false;
    bool cancelled = false;
    bool complete = false;
    juce::String error;
};

/** One pool candidate at one Mix BPM: its tempo match and its boundary keys shifted by it. */
struct KeywiseCandidateAtBpm
{
    KeywiseBpmMatch match;
    int32_t incomingState = -1; // relation state index of the shifted key, -1 when not usable
    int32_t outgoingState = -1;
    int32_t incomingCode = 0; // boundary key code 7 x root + mode
    int32_t outgoingCode = 0;
    bool fits = false; // candidateFitsMix
};

struct KeywiseTransitionScore
{
    bool accepted = false;
    double score = 0.0;
};

struct KeywiseRouteSearch
{
    // The pairs that slot approvals and locks can authorise at a position, with their verdicts.
    struct SlotPair
    {
        int32_t source = -1;
        int32_t destination = -1;
        std::optional<KeywiseOriginContext> authorization;
    };

    // Candidates that fit a Mix BPM and share a relation state on one side and what a route
    // continues from on the other (boundary key code and rounded matched BPM): the beam scores a
    // transition into any of them alike but for the chroma and rating parts, so it can pass over
    // a whole group that could not enter the beam.
    struct CandidateGroup
    {
        int32_t boundaryCode = 0;
        double futureBpm = 0.0; // 0 when tempo is ignored
        double highestRatingPart = 0.0;
        std::array<double, 4> highestChromaFactors {}; // per row mask: the members' largest (see ChromaBounds)
        std::vector<int32_t> members;                  // ascending
    };

    struct BpmTable
    {
        double mixBpm = 0.0;
        KeywiseCandidateArray<KeywiseCandidateAtBpm> entries;
        // The candidates that fit this Mix BPM by their shifted incoming and outgoing relation
        // state, ascending: the beam reads its rule-compatible lists from them.
        std::vector<std::vector<int32_t>> fittingByIncomingState;
        std::vector<std::vector<int32_t>> fittingByOutgoingState;
        // The same, grouped: forwards by incoming state (continuing from the outgoing key),
        // backwards by outgoing state (continuing from the incoming key).
        std::vector<std::vector<CandidateGroup>> groupsByIncomingState;
        std::vector<std::vector<CandidateGroup>> groupsByOutgoingState;
    };

    const KeywiseMixPlanner::Request* request = nullptr; // the attempt's request and slots
    const KeywiseMixPool* pool = nullptr;
    const KeywisePlannerGemPairs* gemPairs = nullptr;
    int32_t positionCount = 0;
    std::vector<std::vector<int32_t>> eligible;
    std::vector<std::vector<bool>> isEligible; // per position, one bit per pool entry
    std::vector<double> mixBpmCandidates;
    double maxTransitionScore = 0.0;
    int32_t policyCode = KeywiseKeyChangePolicy::allowEqually;
    std::vector<KeywiseTransitionMemo> transitionMemo; // one per destination position
    size_t memoEntries = 0;                            // over all positions, held below the limit

    /** Past this many memoised transitions further ones are scored afresh: a long search would
        otherwise hold memory without bound (an entry with its share of its table takes 64 to 128
        bytes, so the limit holds the memo below about 128 MB). */
    static constexpr size_t memoEntryLimit = 1000000;

    // What a transition score reads of a candidate, packed together: the pool's entries are large.
    struct HotCandidate
    {
        Re3Key incomingKey;
        Re3Key outgoingKey;
        double bpm = 0.0;
        double ratingPart = 0.0; // 2 x (rating - 3), 0 when unrated
        double trackScore = 0.0;
        bool stableKey = false;
        KeywiseChromaSide startSide; // of the candidate's chroma detail; none without one or without ranking
        KeywiseChromaSide endSide;
    };

    KeywiseCandidateArray<HotCandidate> hot;
    KeywiseProfileDigest profileDigest;

    // What bounds a transition's chroma part without reading either distribution. The fit's sum
    // runs over the rule's pairs; by Cauchy-Schwarz it is at most the norm of the source side on
    // the mode rows the rule's sources lie in, times that of the destination side on its
    // destinations' rows, times the root of the rule's largest out- and in-degree. A shift turns
    // roots within their rows, so the bound holds at every shift.
    struct ChromaBounds
    {
        // The distinct masks of mode rows (bit per row), all rows first; past the fourth a rule
        // reads all rows, so that a group holds its factors in place.
        static constexpr size_t maskLimit = 4;
        std::vector<uint8_t> rowMasks;
        std::vector<int32_t> sourceMaskOfRule;      // per rule: index into rowMasks
        std::vector<int32_t> destinationMaskOfRule; // per rule: index into rowMasks
        std::vector<double> ruleFactors;            // per rule: root of the degrees over the pairs' share, widened
        KeywiseCandidateArray<double> endFactors;   // per candidate and mask: end side's norm on the rows over its sum
        KeywiseCandidateArray<double> startFactors; // the same of the start side; 0 where the fit makes no part
    };

    ChromaBounds chromaBounds;

    // Made once per attempt so that the searches compare indexes rather than paths.
    std::vector<int32_t> slotCandidate;                   // per position: the candidate the slot holds, or -1
    std::vector<int32_t> approvedCandidate;               // per position: the candidate its approval names, or -1
    std::vector<int32_t> excludedFromMix;                 // the candidates of the Mix-level exclusions, ascending
    std::vector<std::vector<int32_t>> excludedAtPosition; // per slot: the candidates it excludes
    std::vector<std::array<SlotPair, 2>> slotPairs;
    int32_t enabledRuleCount = 0;
    KeywiseCandidateArray<KeywiseCandidateAtBpm> unshifted; // per candidate: its keys' part of a table entry at no shift
    std::vector<double> distinctBpms;                       // the pool's BPMs, each once (by its bits)
    std::vector<int32_t> bpmClassOf;                        // per candidate: the index of its BPM there
    mutable std::vector<BpmTable> bpmTables;
    mutable size_t lastBpmTable = 0;
};

/** A search's direction: step i works on position i forwards and on N - 1 - i backwards; the route
    grows at its end forwards and at its front backwards. */
struct KeywiseSearchDirection
{
    const KeywiseRouteSearch* search = nullptr;
    bool backward = false;

    int32_t positionOfStep (int32_t step) const noexcept { return backward ? search->positionCount - 1 - step : step; }
};

KeywiseRouteSearch buildRouteSearch (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                     const KeywisePlannerGemPairs& gemPairs, int32_t positionCount, int32_t policyCode);
/** The same with the run's index of the pool's path keys. */
KeywiseRouteSearch buildRouteSearch (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                     const KeywisePlannerGemPairs& gemPairs, const KeywisePoolKeys& poolKeys,
                                     int32_t positionCount, int32_t policyCode);

/** Fills the eligible lists; false with the result's cancellation or "No eligible tracks remain
    for position " and the 1-based position. */
bool checkEligiblePositions (KeywiseRouteSearch& search, KeywiseRouteSearchResult& result);

void collectMixBpmCandidates (KeywiseRouteSearch& search);
void computeMaxTransitionScore (KeywiseRouteSearch& search);

/** An unused candidate; a used one only at a locked position that holds the same track. */
bool isCandidateUsable (const KeywiseRouteSearch& search, const KeywiseSearchState& state, int32_t position, int32_t candidate);

/** A candidate already in the route may fill the position again: it is locked there. */
bool mayRepeatCandidate (const KeywiseRouteSearch& search, int32_t position, int32_t candidate);

double positionScore (const KeywiseRouteSearch& search, int32_t position, int32_t candidate);

/** The transition from source to destination with the destination at the position. */
/** A transition score in two steps, for the beam, which drops most extensions unseen: the verdict
    without its chroma part with the largest score the part could make, then the score itself,
    exactly transitionScore's. */
struct KeywisePendingTransition
{
    KeywiseTransitionVerdict verdict;
    KeywiseBpmMatch sourceMatch, destinationMatch;
    int32_t source = -1, destination = -1;
    double bound = 0.0;
};

KeywisePendingTransition pendingTransitionScore (const KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                                 int32_t source, int32_t destination);
double finishTransitionScore (const KeywiseRouteSearch& search, KeywisePendingTransition& pending);

/** The largest chroma part a transition by the rule can make between a source whose end side has
    the factor and a destination whose start side has the factor, each that of the rule's masks. */
double chromaPartBound (const KeywiseRouteSearch& search, int32_t rule, double endFactor, double startFactor) noexcept;

/** A candidate's end-side and start-side factor for the masks of the rule's sources and destinations. */
double endChromaFactor (const KeywiseRouteSearch& search, int32_t candidate, int32_t rule) noexcept;
double startChromaFactor (const KeywiseRouteSearch& search, int32_t candidate, int32_t rule) noexcept;

KeywiseTransitionScore transitionScore (const KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                        int32_t source, int32_t destination);
KeywiseTransitionScore cachedTransitionScore (KeywiseRouteSearch& search, int32_t position, double mixBpm,
                                              int32_t source, int32_t destination);

/** The candidate matches the Mix BPM and its boundary keys at that shift pass the allowed keys. */
bool candidateFitsMix (const KeywiseMixPlanner::Candidate& candidate, double mixBpm, const KeywiseMatchSettings& settings);

/** The attempt's table of a Mix BPM, made on first use; valid until another is made. */
const KeywiseRouteSearch::BpmTable& bpmTable (const KeywiseRouteSearch& search, double mixBpm);

/** The candidate at a Mix BPM, from the attempt's table of that BPM. */
const KeywiseCandidateAtBpm& candidateAtBpm (const KeywiseRouteSearch& search, int32_t candidate, double mixBpm);

/** The authorisation of the pair at the position: its saved Gem, else the slot's. */
std::optional<KeywiseOriginContext> authorizationAt (const KeywiseRouteSearch& search, int32_t position,
                                                     int32_t source, int32_t destination);

double mixBpmFor (const KeywiseSearchDirection& direction, const KeywiseSearchState& state, int32_t candidate, int32_t variant);
int32_t mixBpmVariantCount (const KeywiseSearchDirection& direction, const KeywiseSearchState& state);
bool firstTrackBpmMatches (const KeywiseSearchDirection& direction, int32_t position, int32_t candidate, double mixBpm);
void appendToRoute (const KeywiseSearchDirection& direction, std::vector<int32_t>& route, int32_t candidate);

/** The boundary track of a non-empty route: its last forwards, its first backwards. */
int32_t boundaryTrack (const KeywiseSearchDirection& direction, const KeywiseSearchState& state);

/** The key code a route ending (forwards) or starting (backwards) with the candidate at the Mix
    BPM continues from: its outgoing or incoming key, shifted. */
int32_t boundaryKeyCode (const KeywiseSearchDirection& direction, int32_t candidate, double mixBpm);

/** Every locked slot of the request lies in the positions first .. end - 1. */
bool coversLockedSlots (const KeywiseMixPlanner::Request& request, int32_t first, int32_t end);

/** Keeps the state as the best partial route when it covers every locked slot and ranks higher. */
void recordPartialRoute (const KeywiseMixPlanner::Request& request, KeywiseRouteSearchResult& result,
                         const KeywiseSearchState& state, int32_t offset);

/** 1 when a is preferred, -1 when b is, 0 when equal: the first differing entry decides, higher
    winning, and of a vector and its prefix the longer wins. Ascending vectors so compare their
    weakest transitions first. */
int compareScoreVectors (const std::vector<double>& a, const std::vector<double>& b) noexcept;

/** a's scores are preferred, or equal with a strictly larger position sum. */
bool compareRouteResults (const std::vector<double>& aScores, double aPositionSum,
                          const std::vector<double>& bScores, double bPositionSum) noexcept;

/** The weakest transition's score; without transitions the mean position score; 0 when empty. */
double routeScoreOf (const std::vector<double>& scores, double positionSum, size_t trackCount) noexcept;

/** The result takes the route of a search state or of another result, placed at the offset. */
template <typename Route>
void takeRoute (KeywiseRouteSearchResult& result, const Route& route, int32_t offset)
{
    result.route = route.route;
    result.used = route.used;
    result.scores = route.scores;
    result.positionSum = route.positionSum;
    result.mixBpm = route.mixBpm;
    result.offset = offset;
    result.routeScore = routeScoreOf (route.scores, route.positionSum, route.route.size());
}
