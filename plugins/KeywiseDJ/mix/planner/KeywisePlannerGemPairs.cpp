/*
 * Answers which saved Gem, approval or lock lets a source and destination follow each other
 * without a rule. The pool's path keys are first indexed in a hash table, through which the saved
 * Gems become rank and neighbour maps over pool indices. The searches can then ask by index, and
 * other callers by path; both ways try the Gems first and fall back on the same slot check. Pool
 * indices tie the table, the maps and the pool together, so all three must come from one unchanged
 * pool.
 */
#include "KeywisePlannerGemPairs.h"

#include "KeywisePathKeys.h"

#include <algorithm>
#include <cstring>

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// The approval or lock that lets the pair into slot p without a rule; the keys are path keys.
std::optional<KeywiseOriginContext> authorizationOf (const Slot& previous, const juce::String& previousKey,
                                                     const Slot& slot, const juce::String& slotKey,
                                                     const juce::String& approvedKey,
                                                     const juce::String& sourceKey, const juce::String& destinationKey)
{
    const auto& approval = slot.incomingApproval;

    // The approval counts only while the slot still holds the destination and the approved path is
    // the source, so replacing either track voids it. An approval without a path counts as none.
    if (approval.approval != KeywiseIncomingApproval::none && approval.approvedIncomingPath.isNotEmpty()
        && slotKey == destinationKey && approvedKey == sourceKey)
    {
        if (approval.approval == KeywiseIncomingApproval::guidedHarmony)
            return KeywiseOriginContext::of (KeywiseTransitionOrigin::guidedTarget, 0);

        return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, 0);
    }

    // Reached only when no approval fits, so a pair that is both approved and locked reports the
    // approval's origin.
    if (previous.locked && slot.locked && previousKey == sourceKey && slotKey == destinationKey)
        return KeywiseOriginContext::of (KeywiseTransitionOrigin::manualEdit, 0);

    return std::nullopt;
}

// Position 0 has no incoming pair. Testing for above 0 first also keeps a negative position from
// turning into a huge size_t.
bool isInnerPosition (const std::vector<Slot>& slots, int position)
{
    return position > 0 && (size_t) position < slots.size();
}
} // namespace

std::optional<int32_t> KeywisePlannerGemPairs::rankOf (int32_t source, int32_t destination) const
{
    if (ranks.empty())
        return std::nullopt;

    const auto found = ranks.find (pairKey (source, destination));

    if (found == ranks.end())
        return std::nullopt;

    return found->second;
}

// Doubling from 16 keeps the slot count a power of two, which the mask in slotOf relies on, and at
// least twice the key count: 100 keys give 256 slots. The table never shrinks.
void KeywisePoolKeys::reserve (size_t count)
{
    entries.reserve (count);
    size_t slotCount = 16;

    while (slotCount < 2 * count)
        slotCount *= 2;

    if (slotCount > slots.size())
        rehash (slotCount);
}

// Needs a non-empty table whose size is a power of two and which has a free slot, or the probe
// would not end. The low bits of the hash choose the start, and a probe from the last slot goes on
// at slot 0.
size_t KeywisePoolKeys::slotOf (std::string_view key, uint64_t hash) const noexcept
{
    const auto mask = slots.size() - 1;
    const auto tag = hash >> 32;

    // Linear probing: the slot holding the key, or the empty slot where it would go.
    for (auto slot = (size_t) hash & mask;; slot = (slot + 1) & mask)
    {
        const auto held = slots[slot];

        // Comparing the hash's high half first spares most reads of the key bytes. The low half is
        // the entry number plus 1, so a used slot is never 0.
        if (held == 0 || ((held >> 32) == tag && entries[(size_t) (uint32_t) held - 1].first == key))
            return slot;
    }
}

// Only the slots are rebuilt. Entries and key bytes stay where they are, so entry numbers and
// pointers to entries survive.
void KeywisePoolKeys::rehash (size_t slotCount)
{
    slots.assign (slotCount, 0);

    for (size_t entry = 0; entry < entries.size(); ++entry)
    {
        const auto hash = (uint64_t) std::hash<std::string_view>() (entries[entry].first);
        slots[slotOf (entries[entry].first, hash)] = (hash >> 32 << 32) | (uint64_t) (entry + 1);
    }
}

// Copies the bytes so that an entry does not depend on the caller's string. Blocks are neither
// resized nor freed while the table lives, and growing the list moves only the pointers to them,
// so earlier views stay valid.
std::string_view KeywisePoolKeys::keep (std::string_view key)
{
    if (key.empty())
        return {};

    // A key is never split: when it does not fit, the rest of the block is left unused. With
    // 65,530 of 65,536 bytes taken, a 10-byte key opens a new block.
    if (blocks.empty() || blockUsed + key.size() > blockSize)
    {
        // A key longer than the usual 64 KiB gets a block of its own size.
        blockSize = std::max ((size_t) 1 << 16, key.size());
        blocks.push_back (std::make_unique<char[]> (blockSize));
        blockUsed = 0;
    }

    auto* kept = blocks.back().get() + blockUsed;
    std::memcpy (kept, key.data(), key.size());
    blockUsed += key.size();
    return { kept, key.size() };
}

std::pair<const KeywisePoolKeys::value_type*, bool> KeywisePoolKeys::emplace (std::string_view key, int32_t index)
{
    // At most half full, so that a probe ends soon.
    if (2 * (entries.size() + 1) > slots.size())
        rehash (std::max ((size_t) 16, 2 * slots.size()));

    // The slot is looked up after any growth, since a rehash changes the mask and every slot's
    // place. With 16 slots, the ninth key causes the growth to 32.
    const auto hash = (uint64_t) std::hash<std::string_view>() (key);
    const auto slot = slotOf (key, hash);

    // The stored index is kept and the new one dropped.
    if (slots[slot] != 0)
        return { &entries[(size_t) (uint32_t) slots[slot] - 1], false };

    entries.emplace_back (keep (key), index);
    // The entry is already appended, so the size is its number plus 1.
    slots[slot] = (hash >> 32 << 32) | (uint64_t) entries.size();
    return { &entries.back(), true };
}

const KeywisePoolKeys::value_type* KeywisePoolKeys::find (std::string_view key) const noexcept
{
    // Without slots the mask would wrap round to all ones and the probe would read past the end.
    if (slots.empty())
        return end();

    const auto held = slots[slotOf (key, (uint64_t) std::hash<std::string_view>() (key))];
    return held != 0 ? &entries[(size_t) (uint32_t) held - 1] : end();
}

KeywisePoolKeys makePoolKeys (const KeywiseMixPool& pool)
{
    KeywisePoolKeys keys;
    keys.reserve (pool.size());

    for (size_t index = 0; index < pool.size(); ++index)
    {
        const auto& key = pool[index].pathKey;
        // The view needs to last only for this call, because emplace copies the bytes of a new
        // key.
        keys.emplace ({ key.toRawUTF8(), key.getNumBytesAsUTF8() }, (int32_t) index); // the first index stays
    }

    return keys;
}

KeywisePlannerGemPairs buildPairMaps (const KeywiseMixPlanner::Request& request, const KeywisePoolKeys& indexOfKey)
{
    KeywisePlannerGemPairs pairs;

    if (request.savedGems.empty())
        return pairs;

    for (const auto& gem : request.savedGems)
    {
        const auto source = indexOfKey.find (pathKeyFor (gem.sourcePath).toStdString());
        const auto destination = indexOfKey.find (pathKeyFor (gem.destinationPath).toStdString());

        // A Gem with either end outside the pool can never be used in this run, so it is dropped.
        if (source == indexOfKey.end() || destination == indexOfKey.end())
            continue;

        const auto rank = countedGemRank (gem.rank);
        const auto key = KeywisePlannerGemPairs::pairKey (source->second, destination->second);
        const auto stored = pairs.ranks.find (key);

        if (stored != pairs.ranks.end())
        {
            // A pair saved more than once keeps its highest rank: 0 and then 3 gives 3. Skipping
            // the rest keeps each neighbour once in the lists.
            stored->second = std::max (stored->second, rank);
            continue;
        }

        pairs.ranks.emplace (key, rank);
        pairs.successors[source->second].push_back (destination->second);
        pairs.predecessors[destination->second].push_back (source->second);
    }

    // Gems arrive in request order; sorting makes the lists independent of it.
    for (auto* lists : { &pairs.successors, &pairs.predecessors })
        for (auto& entry : *lists)
            std::sort (entry.second.begin(), entry.second.end());

    return pairs;
}

// Entry i of both lists belongs to slot i, so the keys must be made again after the slots change.
KeywisePlannerSlotKeys KeywisePlannerSlotKeys::of (const std::vector<Slot>& slots)
{
    KeywisePlannerSlotKeys keys;
    keys.paths.reserve (slots.size());
    keys.approvedPaths.reserve (slots.size());

    for (const auto& slot : slots)
    {
        keys.paths.push_back (pathKeyFor (slot.path));
        keys.approvedPaths.push_back (pathKeyFor (slot.incomingApproval.approvedIncomingPath));
    }

    return keys;
}

// Makes up to five path keys per call; where many pairs are tested against the same slots, the
// overload with prepared keys avoids that.
std::optional<KeywiseOriginContext> findSlotAuthorization (const KeywiseMixPlanner::Request& request, int position,
                                                           const juce::String& sourceReference,
                                                           const juce::String& destinationReference)
{
    const auto& slots = request.slots;

    if (! isInnerPosition (slots, position))
        return std::nullopt;

    const auto& previous = slots[(size_t) position - 1];
    const auto& slot = slots[(size_t) position];
    return authorizationOf (previous, pathKeyFor (previous.path), slot, pathKeyFor (slot.path),
                            pathKeyFor (slot.incomingApproval.approvedIncomingPath),
                            pathKeyFor (sourceReference), pathKeyFor (destinationReference));
}

// Takes path keys, not references: they are compared as they stand, and a raw path could miss its
// slot.
std::optional<KeywiseOriginContext> findSlotAuthorization (const std::vector<Slot>& slots, const KeywisePlannerSlotKeys& keys,
                                                           int position, const juce::String& sourceKey,
                                                           const juce::String& destinationKey)
{
    if (! isInnerPosition (slots, position))
        return std::nullopt;

    const auto p = (size_t) position;
    return authorizationOf (slots[p - 1], keys.paths[p - 1], slots[p], keys.paths[p], keys.approvedPaths[p],
                            sourceKey, destinationKey);
}

std::optional<KeywiseOriginContext> findPathAuthorization (const KeywiseMixPlanner::Request& request, int position,
                                                           const juce::String& sourceReference,
                                                           const juce::String& destinationReference)
{
    // The pair's own keys are made once, ahead of the loop, which makes keys for each Gem it
    // visits. The position plays no part in a Gem match, so a saved pair is authorised even at
    // position 0.
    if (! request.savedGems.empty())
    {
        const auto sourceKey = pathKeyFor (sourceReference);
        const auto destinationKey = pathKeyFor (destinationReference);

        for (const auto& gem : request.savedGems)
            if (pathKeyFor (gem.sourcePath) == sourceKey && pathKeyFor (gem.destinationPath) == destinationKey)
                return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, countedGemRank (gem.rank));
    }

    return findSlotAuthorization (request, position, sourceReference, destinationReference);
}

std::optional<KeywiseOriginContext> findGemAuthorization (const KeywiseMixPlanner::Request& request, const KeywiseMixPool& pool,
                                                          const KeywisePlannerGemPairs& pairs, int position,
                                                          int32_t source, int32_t destination)
{
    // Tests the optional, not the rank, so an unranked Gem with rank 0 still authorises the pair.
    if (const auto rank = pairs.rankOf (source, destination))
        return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, *rank);

    // Slots know tracks by path, so each pool index is taken through its track index to the
    // track's reference.
    const auto& tracks = *request.tracks;
    return findSlotAuthorization (request, position,
                                  tracks[(size_t) pool[(size_t) source].trackIndex].getReference(),
                                  tracks[(size_t) pool[(size_t) destination].trackIndex].getReference());
}

// Looks at locks alone: unlike the authorisation functions, it still answers true when a Gem or an
// approval also covers the pair.
bool isLockedPair (const KeywiseMixPlanner::Request& request, int position,
                   const juce::String& sourceReference, const juce::String& destinationReference)
{
    const auto& slots = request.slots;

    if (! isInnerPosition (slots, position))
        return false;

    const auto& previous = slots[(size_t) position - 1];
    const auto& slot = slots[(size_t) position];
    return previous.locked && slot.locked && samePathKey (previous.path, sourceReference)
           && samePathKey (slot.path, destinationReference);
}
