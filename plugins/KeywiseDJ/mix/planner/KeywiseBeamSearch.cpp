#include "KeywiseBeamSearch.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace
{
constexpr int keySlotCount = 84; // boundary key codes 7 x root + mode reach 82

struct FutureKey
{
    double bpm;
    double mixBpm;
    int32_t code;

    bool operator== (const FutureKey& other) const noexcept
    {
        return bpm == other.bpm && mixBpm == other.mixBpm && code == other.code;
    }
};

struct FutureKeyHash
{
    size_t operator() (const FutureKey& key) const noexcept
    {
        uint64_t a = 0, b = 0;
        std::memcpy (&a, &key.bpm, sizeof (a));
        std::memcpy (&b, &key.mixBpm, sizeof (b));
        auto hash = a * 0x9E3779B97F4A7C15ull;
        hash ^= b + 0x7F4A7C159E3779B9ull + (hash << 6) + (hash >> 2);
        hash ^= (uint64_t) (uint32_t) key.code + 0x632BE59BD9B4E019ull + (hash << 6) + (hash >> 2);
        return (size_t) hash;
    }
};

// The best extension of each future state met in a step, by open addressing: the beam asks for
// one at every group it judges, and a node-based map went to memory for each.
class FutureTable
{
public:
    FutureTable() : slots (1024) {}

    const int32_t* find (const FutureKey& key) const noexcept
    {
        const auto& slot = slots[locate (key)];
        return slot.extension >= 0 ? &slot.extension : nullptr;
    }

    int32_t& operator[] (const FutureKey& key)
    {
        if (2 * (count + 1) > slots.size())
            grow();

        auto& slot = slots[locate (key)];

        if (slot.extension < 0)
        {
            slot.key = key;
            ++count;
        }

        return slot.extension;
    }

    size_t size() const noexcept { return count; }

    template <typename Visit>
    void forEach (Visit visit) const
    {
        for (const auto& slot : slots)
            if (slot.extension >= 0)
                visit (slot.extension);
    }

private:
    struct Slot
    {
        FutureKey key {};
        int32_t extension = -1;
    };

    size_t locate (const FutureKey& key) const noexcept
    {
        const auto mask = slots.size() - 1;
        auto at = (size_t) ((uint64_t) FutureKeyHash() (key) * 0x9E3779B97F4A7C15ull >> 32) & mask;

        while (slots[at].extension >= 0 && ! (slots[at].key == key))
            at = (at + 1) & mask;

        return at;
    }

    void grow()
    {
        auto old = std::move (slots);
        slots.assign (old.size() * 2, Slot());

        for (const auto& slot : old)
            if (slot.extension >= 0)
                slots[locate (slot.key)] = slot;
    }

    std::vector<Slot> slots; // a power of two, at most half used
    size_t count = 0;
};

FutureKey futureKeyOf (const KeywiseBeamExtension& x) noexcept
{
    return { x.futureBpm, x.mixBpm, x.boundaryCode };
}

struct CompatibleState
{
    int32_t state;
    int32_t rule;
    double ruleScore;
};

// The extensions of one step: a bounded top list (a heap whose top is the worst), the best
// extension of each boundary key and of each future state, and the rule-compatible candidates of
// each (Mix BPM, boundary key) met in the step.
struct Collector
{
    explicit Collector (int32_t widthToUse) : width (widthToUse) { keySlots.fill (-1); }

    int32_t width;
    std::vector<KeywiseBeamExtension> store; // every extension that entered one of the lists
    std::vector<int32_t> top;
    std::array<int32_t, keySlotCount> keySlots;
    FutureTable futures;
    // Per (Mix BPM, boundary key code): the relation states a rule continues to, with the score a
    // generated transition into them takes before its tempo, chroma and rating parts.
    std::map<std::pair<double, int32_t>, std::vector<CompatibleState>> compatible;
    uint64_t nextSequence = 0;
    std::vector<int32_t> offered; // a state's members still to offer

    bool better (int32_t a, int32_t b) const noexcept { return isBetterExtension (store[(size_t) a], store[(size_t) b]); }
};

struct StepContext
{
    const KeywiseBeamPass& pass;
    const std::vector<KeywiseSearchState>& beam;
    int32_t position;
    Collector& collector;
    KeywiseRouteSearchResult& result;
    const std::vector<bool>& inSomeRoute; // the candidates of any state's route

    const KeywiseMixPlanner::Request& request() const { return *pass.search->request; }

    bool cancelled() const
    {
        if (! request().isCancelled())
            return false;

        result.cancelled = true;
        return true;
    }
};

// An extension not yet stored: its scores are its parent's with one score inserted, compared
// without building the vector, since most extensions are dropped at once.
struct PendingExtension
{
    KeywiseBeamExtension meta; // everything but the scores
    const std::vector<double>* parentScores = nullptr;
    double score = 0.0;
    size_t at = 0; // where the score goes into the parent's: after every equal score
    bool hasScore = false;

    // Found once for the many comparisons of one score; the parent's scores are set first.
    void setScore (double value) noexcept
    {
        const auto& parent = *parentScores;
        score = value;
        at = (size_t) (std::upper_bound (parent.begin(), parent.end(), value) - parent.begin());
        hasScore = true;
    }

    int compareScores (const std::vector<double>& other) const noexcept
    {
        const auto& parent = *parentScores;
        const auto length = parent.size() + (hasScore ? 1 : 0);
        const auto at = hasScore ? this->at : length;
        const auto common = std::min (length, other.size());

        for (size_t k = 0; k < common; ++k)
        {
            const auto value = k < at ? parent[k] : k == at ? score
                                                            : parent[k - 1];

            if (value != other[k])
                return value > other[k] ? 1 : -1;
        }

        if (length != other.size())
            return length > other.size() ? 1 : -1;

        return 0;
    }

    bool isBetterThan (const KeywiseBeamExtension& y) const noexcept
    {
        const auto order = compareScores (y.scores);

        if (order != 0)
            return order > 0;

        if (meta.positionSum != y.positionSum)
            return meta.positionSum > y.positionSum;

        return meta.sequence < y.sequence;
    }
};

// Whether the extension would enter any of the lists: its key slot, its future state's entry or
// the top list. Every occupant only ever gives way to a better extension, so one that enters none
// now never would, and neither would any extension that is no better than it.
bool wouldEnter (const Collector& collector, const PendingExtension& x)
{
    const auto slot = collector.keySlots[(size_t) x.meta.boundaryCode];

    if (slot < 0 || x.isBetterThan (collector.store[(size_t) slot]))
        return true;

    const auto* found = collector.futures.find (futureKeyOf (x.meta));

    if (found == nullptr || x.isBetterThan (collector.store[(size_t) *found]))
        return true;

    return (int32_t) collector.top.size() < collector.width || x.isBetterThan (collector.store[(size_t) collector.top.front()]);
}

void addBeamExtension (Collector& collector, PendingExtension&& x)
{
    auto& slot = collector.keySlots[(size_t) x.meta.boundaryCode];
    const auto future = futureKeyOf (x.meta);
    const auto* found = collector.futures.find (future);
    const auto worst = collector.top.empty() ? -1 : collector.top.front();

    const bool takesSlot = slot < 0 || x.isBetterThan (collector.store[(size_t) slot]);
    const bool takesFuture = found == nullptr || x.isBetterThan (collector.store[(size_t) *found]);
    const bool takesTop = (int32_t) collector.top.size() < collector.width || x.isBetterThan (collector.store[(size_t) worst]);

    if (! takesSlot && ! takesFuture && ! takesTop)
        return;

    const auto index = (int32_t) collector.store.size();
    auto& stored = collector.store.emplace_back (std::move (x.meta));
    stored.scores.reserve (x.parentScores->size() + 1);
    stored.scores = *x.parentScores;

    if (x.hasScore)
        stored.scores.insert (stored.scores.begin() + (std::ptrdiff_t) x.at, x.score); // as insertSorted places it

    if (takesSlot)
        slot = index;

    if (takesFuture)
        collector.futures[future] = index;

    if (takesTop)
    {
        // Worst on top: "less" is "better".
        const auto order = [&collector] (int32_t a, int32_t b) { return collector.better (a, b); };

        if ((int32_t) collector.top.size() >= collector.width)
        {
            std::pop_heap (collector.top.begin(), collector.top.end(), order);
            collector.top.back() = index;
        }
        else
        {
            collector.top.push_back (index);
        }

        std::push_heap (collector.top.begin(), collector.top.end(), order);
    }
}

// Walks the first quota entries of a best-first list and gives each key not yet in the top list a
// place: an empty one, else that of the worst entry whose key is held more than once.
template <typename KeyOf, typename Counts>
void diversify (Collector& collector, const std::vector<int32_t>& list, int32_t quota, KeyOf keyOf, Counts& counts)
{
    auto& top = collector.top;

    if (top.empty() || list.empty())
        return;

    const auto bestFirst = [&collector] (int32_t a, int32_t b) { return collector.better (a, b); };
    std::sort (top.begin(), top.end(), bestFirst);

    for (auto entry : top)
        ++counts[keyOf (entry)];

    const auto walk = std::min ((size_t) quota, list.size());

    for (size_t i = 0; i < walk; ++i)
    {
        const auto r = list[i];

        if (counts[keyOf (r)] > 0)
            continue;

        if ((int32_t) top.size() >= collector.width)
        {
            auto replaced = top.rbegin();

            while (replaced != top.rend() && counts[keyOf (*replaced)] <= 1)
                ++replaced;

            if (replaced == top.rend())
                break;

            --counts[keyOf (*replaced)];
            top.erase (std::next (replaced).base());
        }

        // Inserted in order, which is the list sorted best first again.
        top.insert (std::lower_bound (top.begin(), top.end(), r, bestFirst), r);
        ++counts[keyOf (r)];
    }
}

void selectBeam (Collector& collector)
{
    const auto bestFirst = [&collector] (int32_t a, int32_t b) { return collector.better (a, b); };

    std::vector<int32_t> futures;
    futures.reserve (collector.futures.size());

    collector.futures.forEach ([&futures] (int32_t extension) { futures.push_back (extension); });

    std::sort (futures.begin(), futures.end(), bestFirst);
    std::unordered_map<FutureKey, int, FutureKeyHash> futureCounts;
    diversify (
        collector, futures, std::max (1, collector.width / 2),
        [&collector] (int32_t e) { return futureKeyOf (collector.store[(size_t) e]); }, futureCounts);

    std::vector<int32_t> keys;

    for (auto index : collector.keySlots)
        if (index >= 0)
            keys.push_back (index);

    std::stable_sort (keys.begin(), keys.end(), bestFirst);
    std::array<int, keySlotCount> keyCounts {};
    diversify (
        collector, keys, std::max (1, collector.width / 4),
        [&collector] (int32_t e) { return (size_t) collector.store[(size_t) e].boundaryCode; }, keyCounts);
}

// The relation states that continue the boundary key by a rule, ascending, each with its rule's
// score: the candidates of the Mix BPM's table in those states (by their shifted incoming state
// forwards, outgoing state backwards) are the rule-compatible ones.
const std::vector<CompatibleState>* ruleCompatible (StepContext& step, double mixBpm, int32_t boundaryCode)
{
    auto& cache = step.collector.compatible;
    const auto key = std::make_pair (mixBpm, boundaryCode);
    const auto found = cache.find (key);

    if (found != cache.end())
        return &found->second;

    if (step.cancelled())
        return nullptr;

    const auto& search = *step.pass.search;
    const auto& digest = search.profileDigest;
    const auto& profile = step.request().matchSettings.transitionProfile;
    const bool backward = step.pass.direction.backward;
    const auto root = boundaryCode / 7, mode = boundaryCode % 7;
    std::vector<CompatibleState> states;

    for (int32_t state = 0; state < relationStateCount; ++state)
    {
        const auto otherRoot = state % 12, otherMode = relationModeAt (state / 12);
        const auto rule = backward ? profile.ruleIndexForPair (otherRoot, otherMode, root, mode)
                                   : profile.ruleIndexForPair (root, mode, otherRoot, otherMode);

        if (rule < 0)
            continue;

        states.push_back ({ state, rule, generatedRuleScore (digest, rule) });
    }

    // The strongest rules first: their extensions raise the lists soonest, so that more of the
    // weaker groups are passed over. The order of the offers does not change the outcome.
    std::stable_sort (states.begin(), states.end(), [] (const auto& x, const auto& y) { return x.ruleScore > y.ruleScore; });
    return &cache.emplace (key, std::move (states)).first->second;
}

// Saved Gem partners, approved neighbours and locked neighbours of the boundary track, from the
// position's eligible list only.
void addAuthorisedPartners (const StepContext& step, int32_t boundary, std::vector<int32_t>& list)
{
    const auto& search = *step.pass.search;
    const auto& eligible = search.eligible[(size_t) step.position];
    const bool backward = step.pass.direction.backward;

    const auto addIfEligible = [&eligible, &list] (int32_t candidate) {
        if (candidate >= 0 && std::binary_search (eligible.begin(), eligible.end(), candidate))
            list.push_back (candidate);
    };

    const auto& partners = backward ? search.gemPairs->predecessors : search.gemPairs->successors;

    if (const auto found = partners.find (boundary); found != partners.end())
        for (auto partner : found->second)
            addIfEligible (partner);

    const auto& slots = step.request().slots;
    const auto q = backward ? step.position + 1 : step.position;

    if (q <= 0 || (size_t) q >= slots.size())
        return;

    const auto holder = search.slotCandidate[(size_t) q];
    const auto previousHolder = search.slotCandidate[(size_t) q - 1];

    if (slots[(size_t) q].incomingApproval.approval != KeywiseIncomingApproval::none)
    {
        const auto approved = search.approvedCandidate[(size_t) q];

        if (! backward && approved == boundary && approved >= 0)
            addIfEligible (holder);
        else if (backward && holder == boundary && holder >= 0)
            addIfEligible (approved);
    }

    if (slots[(size_t) q - 1].locked && slots[(size_t) q].locked)
    {
        if (! backward && previousHolder == boundary && previousHolder >= 0)
            addIfEligible (holder);
        else if (backward && holder == boundary && holder >= 0)
            addIfEligible (previousHolder);
    }
}

// Asks memory for the lines an object spans. This and prefetchCandidate are inlined by force: in a
// function of nothing but prefetches the compiler sees no effect, and it drops the calls to it,
// prefetches and all.
[[gnu::always_inline]] inline void prefetchLines (const void* start, size_t size)
{
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch (static_cast<const char*> (start) + offset);

    __builtin_prefetch (static_cast<const char*> (start) + size - 1);
}

// What offering a candidate reads of it, asked of memory ahead of the offer.
[[gnu::always_inline]] inline void prefetchCandidate (const KeywiseRouteSearch& search, const KeywiseRouteSearch::BpmTable& table,
                                                      int32_t l, bool backward, bool chromaRanks)
{
    prefetchLines (&search.hot[(size_t) l], sizeof (KeywiseRouteSearch::HotCandidate));
    prefetchLines (&table.entries[(size_t) l], sizeof (KeywiseCandidateAtBpm));

    if (! chromaRanks)
        return;

    const auto& bounds = search.chromaBounds;
    const auto masks = bounds.rowMasks.size();
    prefetchLines (&(backward ? bounds.endFactors : bounds.startFactors)[(size_t) l * masks], masks * sizeof (double));
    const auto& detail = (*search.pool)[(size_t) l].keyDistributions;
    prefetchLines (backward ? detail.endSide.data() : detail.startSide.data(), sizeof (KeywiseKeyDistribution));
}

bool tryBeamCandidate (StepContext& step, int64_t k, int32_t l)
{
    if (step.cancelled())
        return false;

    auto& search = *step.pass.search;
    const auto& direction = step.pass.direction;
    const auto& state = step.beam[(size_t) k];
    const auto p = step.position;

    // The beam's states keep no used bits of their own: few candidates are in any route, and those
    // are looked for in the state's short route.
    if (step.inSomeRoute[(size_t) l] && std::find (state.route.begin(), state.route.end(), l) != state.route.end()
        && ! mayRepeatCandidate (search, p, l))
        return true;

    const auto variants = mixBpmVariantCount (direction, state);
    const bool tempoCounts = step.request().matchSettings.bpmStrategy != KeywiseBpmStrategy::none;

    for (int32_t v = 0; v < variants; ++v)
    {
        if (step.cancelled())
            return false;

        const auto m = mixBpmFor (direction, state, l, v);

        if (! firstTrackBpmMatches (direction, p, l, m) || ! candidateAtBpm (search, l, m).fits)
            continue;

        PendingExtension x;
        x.parentScores = &state.scores;
        std::optional<KeywisePendingTransition> transition;

        if (! state.route.empty())
        {
            transition = direction.backward ? pendingTransitionScore (search, p + 1, m, l, state.route.front())
                                            : pendingTransitionScore (search, p, m, state.route.back(), l);

            if (! transition->verdict.accepted)
                continue;

            x.setScore (transition->bound);
        }

        const auto& entry = candidateAtBpm (search, l, m);
        auto& meta = x.meta;
        meta.parent = k;
        // Creation order: in a step past the first every state's route is non-empty, and its
        // candidates, one variant each, are ordered by state and then by pool index.
        meta.sequence = state.route.empty() ? step.collector.nextSequence++ : ((uint64_t) k << 32) | (uint32_t) l;
        meta.candidate = l;
        meta.mixBpm = m;
        meta.positionSum = state.positionSum + positionScore (search, p, l);
        meta.boundaryCode = direction.backward ? entry.incomingCode : entry.outgoingCode;
        meta.futureBpm = tempoCounts ? roundedBpm (entry.match.effectiveBpm) : 0.0;

        // A transition's chroma part costs more than all the rest: it is worked out only for an
        // extension that could enter a list with the largest part it could have.
        if (transition.has_value())
        {
            if (! wouldEnter (step.collector, x))
                continue;

            x.setScore (finishTransitionScore (search, *transition));
        }

        addBeamExtension (step.collector, std::move (x));
    }

    return true;
}

bool expandBeamState (StepContext& step, int64_t k)
{
    const auto& search = *step.pass.search;
    const auto& state = step.beam[(size_t) k];

    if (state.route.empty())
    {
        for (auto l : search.eligible[(size_t) step.position])
            if (! tryBeamCandidate (step, k, l))
                return false;

        return true;
    }

    const auto boundary = boundaryTrack (step.pass.direction, state);
    const auto* compatible = ruleCompatible (step, state.mixBpm, boundaryKeyCode (step.pass.direction, boundary, state.mixBpm));

    if (compatible == nullptr)
        return false;

    // The authorised partners first, each on its own: their transitions need no rule.
    std::vector<int32_t> partners;
    addAuthorisedPartners (step, boundary, partners);
    std::sort (partners.begin(), partners.end());
    partners.erase (std::unique (partners.begin(), partners.end()), partners.end());

    for (auto l : partners)
        if (! tryBeamCandidate (step, k, l))
            return false;

    // Then the rule-compatible candidates, a group at a time. The collector's outcome does not
    // depend on the order in which extensions are offered (each list keeps the best under one
    // strict order, whose last tie-break is the creation order), so a group may be passed over
    // when no member could enter: the largest score a member could have, inserted into the
    // state's scores, ranks strictly below the occupant of the group's future state, of its key
    // slot and, with the top list full, its worst entry.
    const bool backward = step.pass.direction.backward;
    const auto& table = bpmTable (search, state.mixBpm);
    const auto& groupsOf = backward ? table.groupsByOutgoingState : table.groupsByIncomingState;
    const auto& isEligible = search.isEligible[(size_t) step.position];
    auto& collector = step.collector;
    const auto& boundaryHot = search.hot[(size_t) boundary];
    // An approval or Gem may score above any rule. Every pair it authorises from this boundary
    // track is one of the partners, but where there is one the bound stays safe regardless.
    const auto q = backward ? step.position + 1 : step.position;
    const auto& gemPartners = backward ? search.gemPairs->predecessors : search.gemPairs->successors;
    bool authorised = gemPartners.count (boundary) > 0;

    if (q > 0 && (size_t) q < search.slotPairs.size())
        for (const auto& pair : search.slotPairs[(size_t) q])
            authorised = authorised || (pair.authorization.has_value() && (backward ? pair.destination : pair.source) == boundary);

    // The tempo part of a generated transition is at most 20 and its chroma part at most the bound
    // of the rule between the boundary track's side and the group's largest factor. The parts are
    // added as a transition's score adds them, so that the bound never rounds below a score.
    const bool chromaRanks = step.request().matchSettings.useChromaDetailRanking;

    PendingExtension probe;
    probe.parentScores = &state.scores;

    const auto ranksBelow = [&probe] (int32_t occupant, const Collector& c) {
        return occupant >= 0 && probe.compareScores (c.store[(size_t) occupant].scores) < 0;
    };

    auto& offered = collector.offered;

    for (const auto& [relationState, rule, ruleScore] : *compatible)
    {
        const auto& masks = search.chromaBounds;
        const auto boundaryFactor = ! chromaRanks ? 0.0
                                    : backward    ? startChromaFactor (search, boundary, rule)
                                                  : endChromaFactor (search, boundary, rule);
        const auto groupMask = (size_t) (backward ? masks.sourceMaskOfRule : masks.destinationMaskOfRule)[(size_t) rule];

        for (const auto& group : groupsOf[(size_t) relationState])
        {
            const auto chroma = ! chromaRanks ? 0.0
                                : backward    ? chromaPartBound (search, rule, group.highestChromaFactors[groupMask], boundaryFactor)
                                              : chromaPartBound (search, rule, boundaryFactor, group.highestChromaFactors[groupMask]);
            // A transition's score adds the source's rating before the destination's.
            auto bound = backward ? ((ruleScore + 20.0) + chroma) + group.highestRatingPart + boundaryHot.ratingPart
                                  : ((ruleScore + 20.0) + chroma) + boundaryHot.ratingPart + group.highestRatingPart;

            if (authorised)
                bound = std::max (bound, search.maxTransitionScore);

            probe.setScore (bound);

            const auto* future = collector.futures.find ({ group.futureBpm, state.mixBpm, group.boundaryCode });
            const bool topFull = (int32_t) collector.top.size() >= collector.width;

            if (topFull && future != nullptr && ranksBelow (collector.top.front(), collector) && ranksBelow (*future, collector) && ranksBelow (collector.keySlots[(size_t) group.boundaryCode], collector))
                continue;

            for (auto l : group.members)
                if (isEligible[(size_t) l] && ! std::binary_search (partners.begin(), partners.end(), l))
                    offered.push_back (l);
        }

        // The state's members are offered once its groups are judged (against lists that its own
        // offers could only have raised), each one's data asked of memory a few members ahead: a
        // large Library's pool does not stay in the caches.
        constexpr size_t ahead = 4;

        for (size_t i = 0; i < std::min (ahead, offered.size()); ++i)
            prefetchCandidate (search, table, offered[i], backward, chromaRanks);

        for (size_t i = 0; i < offered.size(); ++i)
        {
            if (i + ahead < offered.size())
                prefetchCandidate (search, table, offered[i + ahead], backward, chromaRanks);

            if (! tryBeamCandidate (step, k, offered[i]))
                return false;
        }

        offered.clear();
    }

    return true;
}

bool searchPosition (const KeywiseBeamPass& pass, std::vector<KeywiseSearchState>& beam, int32_t stepIndex,
                     KeywiseRouteSearchResult& result, std::vector<bool>& inSomeRoute)
{
    Collector collector (pass.width);
    StepContext step { pass, beam, pass.direction.positionOfStep (stepIndex), collector, result, inSomeRoute };

    if (step.cancelled())
        return false;

    const auto markRoutes = [&beam, &inSomeRoute] (bool in) {
        for (const auto& state : beam)
            for (auto c : state.route)
                inSomeRoute[(size_t) c] = in;
    };

    markRoutes (true);

    for (size_t k = 0; k < beam.size(); ++k)
        if (! expandBeamState (step, (int64_t) k))
            return false;

    markRoutes (false);

    selectBeam (collector);

    if (collector.top.empty())
        return false;

    if (step.cancelled())
        return false;

    std::sort (collector.top.begin(), collector.top.end(), [&collector] (int32_t a, int32_t b) { return collector.better (a, b); });

    std::vector<KeywiseSearchState> next;
    next.reserve (collector.top.size());

    for (auto index : collector.top)
    {
        if (step.cancelled())
            return false;

        auto& x = collector.store[(size_t) index];
        auto state = beam[(size_t) x.parent];
        appendToRoute (pass.direction, state.route, x.candidate);
        state.scores = std::move (x.scores); // each stored extension enters the beam once
        state.positionSum = x.positionSum;
        state.mixBpm = x.mixBpm;
        next.push_back (std::move (state));
    }

    beam = std::move (next);
    return true;
}

// A result's used bits, those of the route it took: the beam's states keep none.
KeywiseRouteSearchResult withUsedBits (KeywiseRouteSearchResult&& result, const KeywiseRouteSearch& search)
{
    if (! result.route.empty())
    {
        result.used.assign (search.pool->size(), false);

        for (auto c : result.route)
            result.used[(size_t) c] = true;
    }

    return std::move (result);
}
} // namespace

bool isBetterExtension (const KeywiseBeamExtension& x, const KeywiseBeamExtension& y) noexcept
{
    const auto order = compareScoreVectors (x.scores, y.scores);

    if (order != 0)
        return order > 0;

    if (x.positionSum != y.positionSum)
        return x.positionSum > y.positionSum;

    return x.sequence < y.sequence;
}

KeywiseRouteSearchResult beamSearchPass (const KeywiseBeamPass& pass)
{
    const auto& search = *pass.search;
    const auto& request = *search.request;
    const auto n = search.positionCount;

    KeywiseRouteSearchResult result;
    std::vector<bool> inSomeRoute (search.pool->size(), false);
    KeywiseSearchState start;
    start.mixBpm = request.mixBpm.value_or (0.0);
    std::vector<KeywiseSearchState> beam { std::move (start) };

    for (int32_t i = 0; i < n; ++i)
    {
        if (! searchPosition (pass, beam, i, result, inSomeRoute))
            return withUsedBits (std::move (result), search);

        const auto* best = &beam.front();

        for (const auto& state : beam)
            if (compareRouteResults (state.scores, state.positionSum, best->scores, best->positionSum))
                best = &state;

        recordPartialRoute (request, result, *best, pass.direction.backward ? n - (int32_t) best->route.size() : 0);
        request.reportProgress (pass.progressStart + (pass.progressEnd - pass.progressStart) * (double) (i + 1) / (double) n);
    }

    if (request.isCancelled())
    {
        result.cancelled = true;
        return withUsedBits (std::move (result), search);
    }

    result.complete = (int32_t) result.route.size() == n;

    if (result.complete)
    {
        result.offset = 0;
        result.error.clear();
    }

    return withUsedBits (std::move (result), search);
}
