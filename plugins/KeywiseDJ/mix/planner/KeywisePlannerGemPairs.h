#pragma once

#include "KeywiseLargePageAllocator.h"
#include "KeywiseMixPlanner.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/** The saved Gems of a run between pool members: the rank of each directed pair (0 unranked) and,
    per track, its Gem successors and predecessors in ascending pool order. Built once a run. */
struct KeywisePlannerGemPairs
{
    std::unordered_map<uint64_t, int32_t> ranks; // key: source index << 32 | destination index
    std::unordered_map<int32_t, std::vector<int32_t>> successors;
    std::unordered_map<int32_t, std::vector<int32_t>> predecessors;

    /** The rank of the pair, or none when it is no Gem. */
    std::optional<int32_t> rankOf (int32_t source, int32_t destination) const;

    static uint64_t pairKey (int32_t source, int32_t destination) noexcept
    {
        return ((uint64_t) (uint32_t) source << 32) | (uint32_t) destination;
    }
};

/** The run's candidates. At a large Library the pool is over 100 MB, written once and then read at
    random by the route searches (each candidate's chroma detail): huge pages where the system has
    them. */
using KeywiseMixPool = std::vector<KeywiseMixPlanner::Candidate, KeywiseLargePageAllocator<KeywiseMixPlanner::Candidate>>;

/** The pool index of each candidate's path key (as UTF-8 bytes); the pool holds each key once.
    Made once a run, with the pool, for up to a whole Library: an open-addressed table of the keys'
    hashes over entries in insertion order, the keys' bytes copied into a few large blocks. A
    node-based map made two allocations per key, read scattered nodes at every insertion and freed
    them one by one. Entries found stay valid until the next insertion. */
class KeywisePoolKeys
{
public:
    using value_type = std::pair<std::string_view, int32_t>;

    void reserve (size_t count);

    /** Adds the key with the index unless the key is there; its entry, and whether it was added. */
    std::pair<const value_type*, bool> emplace (std::string_view key, int32_t index);

    /** The key's entry, or end(). */
    const value_type* find (std::string_view key) const noexcept;
    const value_type* end() const noexcept { return nullptr; }
    size_t count (std::string_view key) const noexcept { return find (key) != end() ? 1 : 0; }
    size_t size() const noexcept { return entries.size(); }
    bool empty() const noexcept { return entries.empty(); }

private:
    size_t slotOf (std::string_view key, uint64_t hash) const noexcept;
    void rehash (size_t slotCount);
    std::string_view keep (std::string_view key);

    std::vector<value_type> entries;
    std::vector<uint64_t> slots; // 0 when empty, else the hash's high half above the entry number + 1
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t blockUsed = 0, blockSize = 0;
};

KeywisePoolKeys makePoolKeys (const KeywiseMixPool& pool);

/** The saved Gems between pool members, found by their path keys. */
KeywisePlannerGemPairs buildPairMaps (const KeywiseMixPlanner::Request& request, const KeywisePoolKeys& poolKeys);

/** Path keys of every slot's path and approved incoming path, so that the searches compare keys
    rather than paths. */
struct KeywisePlannerSlotKeys
{
    std::vector<juce::String> paths;
    std::vector<juce::String> approvedPaths;

    static KeywisePlannerSlotKeys of (const std::vector<KeywiseMixPlanner::Slot>& slots);
};

/** The approval of slot p naming the pair (guided-target for guided harmony, else saved-gem of
    rank 0), else manual-edit for a locked pair, else none; 0 < p < slot count. */
std::optional<KeywiseOriginContext> findSlotAuthorization (const KeywiseMixPlanner::Request& request, int position,
                                                           const juce::String& sourceReference,
                                                           const juce::String& destinationReference);

/** The same on path keys made once. */
std::optional<KeywiseOriginContext> findSlotAuthorization (const std::vector<KeywiseMixPlanner::Slot>& slots,
                                                           const KeywisePlannerSlotKeys& keys, int position,
                                                           const juce::String& sourceKey, const juce::String& destinationKey);

/** The first saved Gem of the request naming the pair, else the slot's authorisation. */
std::optional<KeywiseOriginContext> findPathAuthorization (const KeywiseMixPlanner::Request& request, int position,
                                                           const juce::String& sourceReference,
                                                           const juce::String& destinationReference);

/** The pair's Gem in the run's Gem pairs, else the slot's authorisation. */
std::optional<KeywiseOriginContext> findGemAuthorization (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                                          const KeywisePlannerGemPairs& pairs, int position,
                                                          int32_t source, int32_t destination);

/** Slots p - 1 and p are both locked and hold the source and the destination. */
bool isLockedPair (const KeywiseMixPlanner::Request& request, int position,
                   const juce::String& sourceReference, const juce::String& destinationReference);

/** A Gem's rank as authorisations count it: below 1 is 0. */
inline int32_t countedGemRank (int32_t rank) noexcept { return rank < 1 ? 0 : rank; }
