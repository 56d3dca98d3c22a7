#include "KeywiseTrackAlternatives.h"

#include "KeywisePathKeys.h"
#include "KeywisePlannerGemPairs.h"

#include <algorithm>

namespace
{
using Policy = KeywiseKeyChangePolicy;
using Request = KeywiseMixPlanner::Request;

const KeywiseTrackRecord* trackHolding (const Request& request, size_t slot)
{
    const auto index = findTrackIndexByPathKey (*request.tracks, pathKeyFor (request.slots[slot].path));
    return index.has_value() ? &(*request.tracks)[*index] : nullptr;
}

// The Mix BPM the replacement must keep: the fixed one, else that of the Intro's track (the first
// slot's without an Intro, the position's own when that track is missing).
double alternativesMixBpm (const Request& request, const KeywiseTrackRecord& current)
{
    if (request.mixBpm.has_value())
        return *request.mixBpm;

    const auto& slots = request.slots;
    const auto intro = std::find_if (slots.begin(), slots.end(), [] (const auto& slot) { return slot.intro; });
    const auto* opener = trackHolding (request, intro != slots.end() ? (size_t) (intro - slots.begin()) : 0);
    return roundedBpm ((opener != nullptr ? *opener : current).getEffectiveBpm());
}

// The transition into the position as generation would judge it there: a saved Gem, an approval or
// a lock of the slots may stand in for the rule, never for the tempo.
bool acceptsAt (const Request& request, int position, const KeywiseTrackRecord& from, const KeywiseTrackRecord& to,
                double mixBpm)
{
    const auto& settings = request.matchSettings;
    const auto scope = settings.keyMatchingScope;
    const auto authorization = findPathAuthorization (request, position, from.getReference(), to.getReference());
    const auto incoming = scope == KeywiseKeyMatchingScope::splitTrack   ? to.getStartKey()
                          : scope == KeywiseKeyMatchingScope::wholeTrack ? to.wholeTrackKey()
                                                                         : Re3Key();
    const KeywiseChromaDetail none;
    return evaluateTransitionKeys (from.outgoingKeyForScope (scope), incoming, from.getEffectiveBpm(), to.getEffectiveBpm(),
                                   mixBpm, none, none, settings,
                                   authorization.has_value() ? authorization->origin : (int32_t) KeywiseTransitionOrigin::generated,
                                   authorization.value_or (KeywiseOriginContext()), false)
        .accepted;
}
} // namespace

std::vector<size_t> findTrackAlternatives (const Request& request, int position)
{
    if (request.tracks == nullptr || position < 0 || (size_t) position >= request.slots.size())
        return {};

    const auto& tracks = *request.tracks;
    const auto& slots = request.slots;
    const auto& slot = slots[(size_t) position];
    const auto currentPathKey = pathKeyFor (slot.path);
    const auto currentIndex = findTrackIndexByPathKey (tracks, currentPathKey);

    if (! currentIndex.has_value())
        return {};

    const auto& current = tracks[*currentIndex];
    const auto& settings = request.matchSettings;
    const auto scope = settings.keyMatchingScope;
    const auto mixBpm = alternativesMixBpm (request, current);
    const auto currentMatch = findBpmCandidate (current.getEffectiveBpm(), mixBpm, settings);
    const auto shift = currentMatch.pitchShiftSemitones;
    const auto incoming = current.incomingKey (scope, shift);
    const auto outgoing = current.outgoingKey (scope, shift);

    if (current.error.isNotEmpty() || ! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing)
        || ! currentMatch.matched || ! current.fitsAllowedKeys (settings, shift))
        return {};

    const bool hasPrevious = position > 0;
    const bool hasNext = (size_t) position + 1 < slots.size();
    const auto* previous = hasPrevious ? trackHolding (request, (size_t) position - 1) : nullptr;
    const auto* next = hasNext ? trackHolding (request, (size_t) position + 1) : nullptr;

    if ((hasPrevious && previous == nullptr) || (hasNext && next == nullptr))
        return {};

    const auto mixExclusions = makePathKeySet (request.excludedPaths);
    const auto positionExclusions = makePathKeySet (slot.excludedPaths);
    const auto playlist = makePathKeySet (request.sourcePlaylistPaths);
    KeywisePathKeySet inUse, taken;

    for (size_t index = 0; index < slots.size(); ++index)
        if (index != (size_t) position && slots[index].path.isNotEmpty())
            inUse.insert (pathKeyFor (slots[index].path).toStdString());

    const auto currentKey = currentPathKey.toStdString();
    const bool splitTrack = scope == KeywiseKeyMatchingScope::splitTrack;
    const auto policy = request.keyChangePolicy;
    std::vector<size_t> alternatives;

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        const auto& track = tracks[index];

        // The first row of the position's track is the current track itself, taken whatever it holds.
        if (index == *currentIndex)
        {
            taken.insert (currentKey);
            alternatives.push_back (index);
            continue;
        }

        if (slot.locked || track.error.isNotEmpty())
            continue;

        // Tempo and the two boundary keys first: they rule out most of the Library before any
        // other key is read or a path key made. Every test is a plain predicate, so their order
        // changes nothing.
        const auto match = matchTrackBpm (track.getEffectiveBpm(), mixBpm, settings);

        if (! match.matched || track.incomingKey (scope, match.pitchShiftSemitones) != incoming
            || track.outgoingKey (scope, match.pitchShiftSemitones) != outgoing
            || ! track.fitsAllowedKeys (settings, match.pitchShiftSemitones))
            continue;

        if (splitTrack && ((policy == Policy::requireStable && ! track.hasStableKey()) || (policy == Policy::requireChanging && ! track.hasChangingKey())))
            continue;

        const auto reference = track.getReference();

        if (reference.isEmpty())
            continue;

        const auto key = pathKeyFor (reference).toStdString();

        if (key == currentKey || inUse.count (key) > 0 || ! track.matchesGroupFilter (request.groupIds)
            || mixExclusions.count (key) > 0 || positionExclusions.count (key) > 0
            || (! playlist.empty() && playlist.count (key) == 0))
            continue;

        if ((previous != nullptr && ! acceptsAt (request, position, *previous, track, mixBpm))
            || (next != nullptr && ! acceptsAt (request, position + 1, track, *next, mixBpm)))
            continue;

        if (taken.insert (key).second)
            alternatives.push_back (index);
    }

    const bool withBpm = settings.bpmStrategy != KeywiseBpmStrategy::none;
    std::vector<std::pair<double, size_t>> ranked;
    ranked.reserve (alternatives.size());

    for (auto index : alternatives)
        ranked.emplace_back (trackScore (tracks[index], withBpm), index);

    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    for (size_t i = 0; i < ranked.size(); ++i)
        alternatives[i] = ranked[i].second;

    return alternatives;
}
