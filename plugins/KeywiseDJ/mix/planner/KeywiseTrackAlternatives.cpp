#include "KeywiseTrackAlternatives.h"

#include "KeywisePathKeys.h"
#include "KeywisePlannerGemPairs.h"

#include <algorithm>

namespace
{
using Policy = KeywiseKeyChangePolicy;
using Request = KeywiseMixPlanner::Request;

using Index = KeywiseTrackAlternativesIndex;

std::optional<size_t> rowHolding (const Request& request, const Index& rows, size_t slot)
{
    return rows.findRow (pathKeyFor (request.slots[slot].path));
}

const KeywiseTrackRecord* trackHolding (const Request& request, const Index& rows, size_t slot)
{
    const auto index = rowHolding (request, rows, slot);
    return index.has_value() ? &(*request.tracks)[*index] : nullptr;
}

// The Mix BPM the replacement must keep: the fixed one, else that of the Intro's track (the first
// slot's without an Intro, the position's own when that track is missing).
double alternativesMixBpm (const Request& request, const Index& rows, const KeywiseTrackRecord& current)
{
    if (request.mixBpm.has_value())
        return *request.mixBpm;

    const auto& slots = request.slots;
    const auto intro = std::find_if (slots.begin(), slots.end(), [] (const auto& slot) { return slot.intro; });
    const auto* opener = trackHolding (request, rows, intro != slots.end() ? (size_t) (intro - slots.begin()) : 0);
    return roundedBpm ((opener != nullptr ? *opener : current).getEffectiveBpm());
}

int32_t keyCode (const Re3Key& key) noexcept
{
    return 7 * key.root + key.mode;
}

Re3Key usableOrNone (const Re3Key& key)
{
    return isUsableRelationKey (key) ? key : Re3Key();
}

// The transition into the position as generation would judge it there: a saved Gem, an approval or
// a lock of the slots may stand in for the rule, never for the tempo. Whether it is accepted does
// not depend on the chroma part of its score. The rows are the index's, which knows their keys.
bool acceptsAt (const Request& request, Index& rows, int position, size_t fromRow, size_t toRow, double mixBpm)
{
    const auto& tracks = *request.tracks;
    const auto& from = tracks[fromRow];
    const auto& to = tracks[toRow];
    const auto& settings = request.matchSettings;
    const auto authorization = rows.findAuthorization (position, rows.rowKey (fromRow), rows.rowKey (toRow));
    const auto sourceBpm = from.getEffectiveBpm(), destinationBpm = to.getEffectiveBpm();
    return judgeTransitionWithoutChroma (rows.outgoingKeyOf (fromRow), rows.incomingKeyOf (toRow), sourceBpm, destinationBpm,
                                         matchTrackBpm (sourceBpm, mixBpm, settings), matchTrackBpm (destinationBpm, mixBpm, settings),
                                         settings, rows.digest(),
                                         authorization.has_value() ? authorization->origin : (int32_t) KeywiseTransitionOrigin::generated,
                                         authorization.value_or (KeywiseOriginContext()))
        .accepted;
}
} // namespace

KeywiseTrackAlternativesIndex::KeywiseTrackAlternativesIndex (const Request& requestToUse, const std::map<juce::String, int>* rowsByPathKey)
    : request (requestToUse), givenRows (rowsByPathKey)
{
    if (givenRows != nullptr || request.tracks == nullptr)
        return;

    const auto& tracks = *request.tracks;
    ownRows.reserve (tracks.size());

    for (size_t index = 0; index < tracks.size(); ++index)
        if (const auto key = pathKeyFor (tracks[index].getReference()); key.isNotEmpty())
            ownRows.emplace (key, index);
}

const KeywiseProfileDigest& KeywiseTrackAlternativesIndex::digest()
{
    if (! profileDigest.has_value())
        profileDigest = KeywiseProfileDigest::of (request.matchSettings.transitionProfile);

    return *profileDigest;
}

const juce::String& KeywiseTrackAlternativesIndex::rowKey (size_t row)
{
    if (rowKeys.empty())
    {
        rowKeys.resize (request.tracks->size());
        rowKeyMade.assign (request.tracks->size(), 0);
    }

    if (rowKeyMade[row] == 0)
    {
        rowKeys[row] = pathKeyFor ((*request.tracks)[row].getReference());
        rowKeyMade[row] = 1;
    }

    return rowKeys[row];
}

std::optional<KeywiseOriginContext> KeywiseTrackAlternativesIndex::findAuthorization (int position, const juce::String& sourceKey,
                                                                                      const juce::String& destinationKey)
{
    if (! gemKeys.has_value())
    {
        gemKeys.emplace();
        gemKeys->reserve (request.savedGems.size());

        for (const auto& gem : request.savedGems)
            gemKeys->push_back ({ pathKeyFor (gem.sourcePath), pathKeyFor (gem.destinationPath), gem.rank });
    }

    for (const auto& gem : *gemKeys)
        if (gem.source == sourceKey && gem.destination == destinationKey)
            return KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, countedGemRank (gem.rank));

    if (! slotKeys.has_value())
        slotKeys = KeywisePlannerSlotKeys::of (request.slots);

    return findSlotAuthorization (request.slots, *slotKeys, position, sourceKey, destinationKey);
}

std::optional<size_t> KeywiseTrackAlternativesIndex::findRow (const juce::String& pathKey) const
{
    if (pathKey.isEmpty())
        return std::nullopt;

    if (givenRows != nullptr)
    {
        const auto found = givenRows->find (pathKey);
        return found != givenRows->end() && found->second >= 0 ? std::optional<size_t> ((size_t) found->second) : std::nullopt;
    }

    const auto found = ownRows.find (pathKey);
    return found != ownRows.end() ? std::optional<size_t> (found->second) : std::nullopt;
}

void KeywiseTrackAlternativesIndex::makeBaseKeys()
{
    if (! baseKeys.empty() || request.tracks == nullptr || request.tracks->empty())
        return;

    const auto& tracks = *request.tracks;
    const auto scope = request.matchSettings.keyMatchingScope;

    // A Library repeats a few dozen key texts: each is read once.
    std::unordered_map<juce::String, Re3Key> readKeys;
    const auto read = [&readKeys] (const juce::String& text) {
        auto found = readKeys.find (text);

        if (found == readKeys.end())
            found = readKeys.emplace (text, Re3Key::fromText (text)).first;

        return found->second;
    };

    baseKeys.reserve (tracks.size());

    for (const auto& track : tracks)
    {
        BaseKeys keys;
        keys.start = track.startKey.isNotEmpty() ? read (track.startKey) : track.getStartKey();
        keys.end = track.endKey.isNotEmpty() ? read (track.endKey) : keys.start;

        if (scope == KeywiseKeyMatchingScope::splitTrack)
        {
            keys.incoming = keys.start;
            keys.outgoing = keys.end;
        }
        else if (scope == KeywiseKeyMatchingScope::wholeTrack)
        {
            keys.incoming = keys.outgoing = track.wholeTrackKey();
        }

        baseKeys.push_back (keys);
    }
}

const Re3Key& KeywiseTrackAlternativesIndex::incomingKeyOf (size_t row)
{
    makeBaseKeys();
    return baseKeys[row].incoming;
}

const Re3Key& KeywiseTrackAlternativesIndex::outgoingKeyOf (size_t row)
{
    makeBaseKeys();
    return baseKeys[row].outgoing;
}

const std::vector<size_t>& KeywiseTrackAlternativesIndex::rowsWithKeys (double mixBpm, const Re3Key& incoming, const Re3Key& outgoing)
{
    static const std::vector<size_t> none;

    if (request.tracks == nullptr)
        return none;

    const auto& tracks = *request.tracks;
    const auto& settings = request.matchSettings;
    makeBaseKeys();

    auto grouped = rowsByMixBpm.find (mixBpm);

    if (grouped == rowsByMixBpm.end())
    {
        grouped = rowsByMixBpm.emplace (mixBpm, std::unordered_map<int32_t, std::vector<size_t>>()).first;

        for (size_t index = 0; index < tracks.size(); ++index)
        {
            const auto& track = tracks[index];

            if (track.error.isNotEmpty())
                continue;

            const auto match = matchTrackBpm (track.getEffectiveBpm(), mixBpm, settings);

            if (! match.matched)
                continue;

            const auto& keys = baseKeys[index];
            const auto shift = match.pitchShiftSemitones;
            const auto in = usableOrNone (transposeKey (keys.incoming, shift));
            const auto out = usableOrNone (transposeKey (keys.outgoing, shift));

            // Only usable keys are ever asked for.
            if (! isUsableRelationKey (in) || ! isUsableRelationKey (out)
                || ! keyPassesAllowedKeys (transposeKey (keys.start, shift), settings)
                || ! keyPassesAllowedKeys (transposeKey (keys.end, shift), settings))
                continue;

            grouped->second[keyCode (in) * 84 + keyCode (out)].push_back (index);
        }
    }

    if (! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing))
        return none;

    const auto found = grouped->second.find (keyCode (incoming) * 84 + keyCode (outgoing));
    return found != grouped->second.end() ? found->second : none;
}

std::vector<size_t> findTrackAlternatives (const Request& request, int position)
{
    if (request.tracks == nullptr || position < 0 || (size_t) position >= request.slots.size())
        return {};

    KeywiseTrackAlternativesIndex index (request);
    return findTrackAlternatives (request, position, index);
}

std::vector<size_t> findTrackAlternatives (const Request& request, int position, KeywiseTrackAlternativesIndex& rows)
{
    if (request.tracks == nullptr || position < 0 || (size_t) position >= request.slots.size())
        return {};

    const auto& tracks = *request.tracks;
    const auto& slots = request.slots;
    const auto& slot = slots[(size_t) position];
    const auto currentPathKey = pathKeyFor (slot.path);
    const auto currentIndex = rows.findRow (currentPathKey);

    if (! currentIndex.has_value())
        return {};

    const auto& current = tracks[*currentIndex];
    const auto& settings = request.matchSettings;
    const auto scope = settings.keyMatchingScope;
    const auto mixBpm = alternativesMixBpm (request, rows, current);
    const auto currentMatch = findBpmCandidate (current.getEffectiveBpm(), mixBpm, settings);
    const auto shift = currentMatch.pitchShiftSemitones;
    const auto incoming = current.incomingKey (scope, shift);
    const auto outgoing = current.outgoingKey (scope, shift);

    if (current.error.isNotEmpty() || ! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing)
        || ! currentMatch.matched || ! current.fitsAllowedKeys (settings, shift))
        return {};

    const bool hasPrevious = position > 0;
    const bool hasNext = (size_t) position + 1 < slots.size();
    const auto previous = hasPrevious ? rowHolding (request, rows, (size_t) position - 1) : std::nullopt;
    const auto next = hasNext ? rowHolding (request, rows, (size_t) position + 1) : std::nullopt;

    if ((hasPrevious && ! previous.has_value()) || (hasNext && ! next.has_value()))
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

    // Only the rows with the position's keys, at a tempo that fits, and the current track itself
    // in its place among them: every test is a plain predicate, so reading fewer rows changes
    // nothing.
    static const std::vector<size_t> noRows;
    const auto& sameKeys = slot.locked ? noRows : rows.rowsWithKeys (mixBpm, incoming, outgoing);
    auto nextSameKey = sameKeys.begin();
    bool currentTaken = false;

    for (;;)
    {
        size_t index = 0;

        if (! currentTaken && (nextSameKey == sameKeys.end() || *nextSameKey >= *currentIndex))
        {
            index = *currentIndex;
            currentTaken = true;

            if (nextSameKey != sameKeys.end() && *nextSameKey == index)
                ++nextSameKey;
        }
        else if (nextSameKey != sameKeys.end())
        {
            index = *nextSameKey++;
        }
        else
        {
            break;
        }

        const auto& track = tracks[index];

        // The first row of the position's track is the current track itself, taken whatever it holds.
        if (index == *currentIndex)
        {
            taken.insert (currentKey);
            alternatives.push_back (index);
            continue;
        }

        if (splitTrack && ((policy == Policy::requireStable && ! track.hasStableKey()) || (policy == Policy::requireChanging && ! track.hasChangingKey())))
            continue;

        const auto& pathKey = rows.rowKey (index);

        if (pathKey.isEmpty())
            continue;

        const auto key = pathKey.toStdString();

        if (key == currentKey || inUse.count (key) > 0 || ! track.matchesGroupFilter (request.groupIds)
            || mixExclusions.count (key) > 0 || positionExclusions.count (key) > 0
            || (! playlist.empty() && playlist.count (key) == 0))
            continue;

        if ((previous.has_value() && ! acceptsAt (request, rows, position, *previous, index, mixBpm))
            || (next.has_value() && ! acceptsAt (request, rows, position + 1, index, *next, mixBpm)))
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
