#include "KeywisePlannerGemPairs.h"

#include "KeywisePathKeys.h"

#include <algorithm>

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

    if (approval.approval != KeywiseIncomingApproval::none && approval.approvedIncomingPath.isNotEmpty()
        && slotKey == destinationKey && approvedKey == sourceKey)
    {
        if (approval.approval == KeywiseIncomingApproval::guidedHarmony)
            return KeywiseOriginContext::of (KeywiseTransitionOrigin::guidedTarget, 0);

        return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, 0);
    }

    if (previous.locked && slot.locked && previousKey == sourceKey && slotKey == destinationKey)
        return KeywiseOriginContext::of (KeywiseTransitionOrigin::manualEdit, 0);

    return std::nullopt;
}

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

KeywisePoolKeys makePoolKeys (const KeywiseMixPool& pool)
{
    KeywisePoolKeys keys;
    keys.reserve (pool.size());

    for (size_t index = 0; index < pool.size(); ++index)
        keys.emplace (pool[index].pathKey.toStdString(), (int32_t) index); // the first index stays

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

        if (source == indexOfKey.end() || destination == indexOfKey.end())
            continue;

        const auto rank = countedGemRank (gem.rank);
        const auto key = KeywisePlannerGemPairs::pairKey (source->second, destination->second);
        const auto stored = pairs.ranks.find (key);

        if (stored != pairs.ranks.end())
        {
            stored->second = std::max (stored->second, rank);
            continue;
        }

        pairs.ranks.emplace (key, rank);
        pairs.successors[source->second].push_back (destination->second);
        pairs.predecessors[destination->second].push_back (source->second);
    }

    for (auto* lists : { &pairs.successors, &pairs.predecessors })
        for (auto& entry : *lists)
            std::sort (entry.second.begin(), entry.second.end());

    return pairs;
}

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
    if (const auto rank = pairs.rankOf (source, destination))
        return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, *rank);

    const auto& tracks = *request.tracks;
    return findSlotAuthorization (request, position,
                                  tracks[(size_t) pool[(size_t) source].trackIndex].getReference(),
                                  tracks[(size_t) pool[(size_t) destination].trackIndex].getReference());
}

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
