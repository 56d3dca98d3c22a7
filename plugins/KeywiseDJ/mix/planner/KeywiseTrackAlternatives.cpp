/*
 * Finds the Library tracks that could replace the one at a tracklist position while its incoming
 * and outgoing keys at the Mix BPM stay the same. The tables hold what depends only on the Library
 * and the matching settings: keys read from the tracks, rows grouped by key pair for each Mix BPM,
 * and path keys. The index joins them with one request's path lookup, saved Gems and slots.
 * findTrackAlternatives takes the group for the current key pair, filters it, judges the
 * transitions to both neighbours and sorts by score. Nearly everything is made on first use, so
 * lookups change shared state, and use() must set the basis before any of them.
 */
#include "KeywiseTrackAlternatives.h"

#include "KeywiseKeyTextReader.h"
#include "KeywisePathKeys.h"
#include "KeywisePlannerGemPairs.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace
{
using Policy = KeywiseKeyChangePolicy;
using Request = KeywiseMixPlanner::Request;

using Index = KeywiseTrackAlternativesIndex;

// None when the slot's path has no path key or the Library has no row for it.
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
    // Slot 0 exists here, because findTrackAlternatives checks the position against the slot count
    // before it calls this.
    const auto* opener = trackHolding (request, rows, intro != slots.end() ? (size_t) (intro - slots.begin()) : 0);
    return roundedBpm ((opener != nullptr ? *opener : current).getEffectiveBpm());
}

// Numbers roots 0 to 11 and modes 0 to 6 as 0 to 83 without overlap, so two codes combine into one
// as first * 84 + second. Root 3, mode 1 is 22; followed by root 10, mode 0, which is 70, the pair
// is 22 * 84 + 70 = 1918. Keys outside those ranges could collide, so callers pass only keys that
// isUsableRelationKey accepted.
int32_t keyCode (const Re3Key& key) noexcept
{
    return 7 * key.root + key.mode;
}

// The view points into the string's own buffer, so a string must outlive every view made from it.
std::string_view bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

// The set needs a std::string to look up, so the empty test first spares that copy when the
// request names no paths.
bool holds (const KeywisePathKeySet& keys, std::string_view key)
{
    return ! keys.empty() && keys.count (std::string (key)) > 0;
}

Re3Key usableOrNone (const Re3Key& key)
{
    return isUsableRelationKey (key) ? key : Re3Key();
}

// The transition into the position as generation would judge it there: a saved Gem, an approval or
// a lock of the slots may stand in for the rule, never for the tempo. Whether it is accepted does
// not depend on the chroma part of its score. The rows are the index's, which knows their keys;
// the matches are theirs at the Mix BPM, made once for every pair a row takes part in.
bool acceptsAt (const Request& request, Index& rows, int position, size_t fromRow, const KeywiseBpmMatch& fromMatch, size_t toRow,
                const KeywiseBpmMatch& toMatch)
{
    const auto& tracks = *request.tracks;
    // The position is that of the slot the transition leads into, so a pair leaving a slot is
    // asked for with the next position. Without an authorization the pair is judged as a generated
    // one with an empty context.
    const auto authorization = rows.findAuthorization (position, rows.rowKey (fromRow), rows.rowKey (toRow));
    return judgeTransitionWithoutChroma (rows.outgoingKeyOf (fromRow), rows.incomingKeyOf (toRow), tracks[fromRow].getEffectiveBpm(),
                                         tracks[toRow].getEffectiveBpm(), fromMatch, toMatch, request.matchSettings, rows.digest(),
                                         authorization.has_value() ? authorization->origin : (int32_t) KeywiseTransitionOrigin::generated,
                                         authorization.value_or (KeywiseOriginContext()))
        .accepted;
}
} // namespace

//==============================================================================
KeywiseTrackAlternativesTables::KeywiseTrackAlternativesTables() = default;
KeywiseTrackAlternativesTables::~KeywiseTrackAlternativesTables() = default;
KeywiseTrackAlternativesTables::KeywiseTrackAlternativesTables (KeywiseTrackAlternativesTables&&) noexcept = default;
KeywiseTrackAlternativesTables& KeywiseTrackAlternativesTables::operator= (KeywiseTrackAlternativesTables&&) noexcept = default;

// Gathers the inputs that the kept tables are compared by. The tracks count by address and size,
// not content, so a change made in place shows only through a new libraryRevision. The transition
// profile is absent because no table stores a judgement; the index makes that digest for itself. A
// setting that starts to affect the keys or the grouping must be added both here and in the
// comparison.
KeywiseTrackAlternativesTables::Basis KeywiseTrackAlternativesTables::Basis::of (const std::vector<KeywiseTrackRecord>* tracks,
                                                                                 uint64_t libraryRevision,
                                                                                 const KeywiseMatchSettings& settings)
{
    Basis basis;
    basis.tracks = tracks;
    basis.trackCount = tracks != nullptr ? tracks->size() : 0;
    basis.libraryRevision = libraryRevision;
    basis.keyMatchingScope = settings.keyMatchingScope;
    basis.bpmStrategy = settings.bpmStrategy;
    basis.pitchShiftMaximumSemitones = settings.pitchShiftMaximumSemitones;
    basis.maximumBpmAdjustment = settings.maximumBpmAdjustment;
    basis.pitchShiftToleranceCents = settings.pitchShiftToleranceCents;
    basis.includeHalfDoubleTime = settings.includeHalfDoubleTime;
    basis.allowedRoots = settings.allowedRoots;
    basis.allowedModes = settings.allowedModes;
    return basis;
}

bool KeywiseTrackAlternativesTables::Basis::operator== (const Basis& other) const noexcept
{
    return tracks == other.tracks && trackCount == other.trackCount && libraryRevision == other.libraryRevision
           && keyMatchingScope == other.keyMatchingScope && bpmStrategy == other.bpmStrategy
           && pitchShiftMaximumSemitones == other.pitchShiftMaximumSemitones && maximumBpmAdjustment == other.maximumBpmAdjustment
           && pitchShiftToleranceCents == other.pitchShiftToleranceCents && includeHalfDoubleTime == other.includeHalfDoubleTime
           && allowedRoots == other.allowedRoots && allowedModes == other.allowedModes;
}

// Must run before any lookup, since the other methods read the tracks and scope from the basis.
// Clearing ends the life of references handed out earlier by rowsWithKeys, rowKey and keysOf, so
// an index must not go on using results taken before another one rebased the same tables.
void KeywiseTrackAlternativesTables::use (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision,
                                          const KeywiseMatchSettings& settings)
{
    const auto wanted = Basis::of (tracks, libraryRevision, settings);

    if (basis.has_value() && *basis == wanted)
    {
        // Each Mix BPM asked for adds a grouping of the Library; a tracklist asks for one or a few.
        if (rowsByMixBpm.size() > 8)
            rowsByMixBpm.clear();

        return;
    }

    basis = wanted;
    baseKeys.clear();
    rowsByMixBpm.clear();
    rowKeys.clear();
    rowKeyMade.clear();
}

// Reads the keys of the whole Library now, so the first search does not have to. Groups and path
// keys are still made on demand.
void KeywiseTrackAlternativesTables::prepare (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision,
                                              const KeywiseMatchSettings& settings)
{
    use (tracks, libraryRevision, settings);
    makeBaseKeys();
}

// Builds nothing. An empty or null Library counts as prepared, because makeBaseKeys leaves the
// list empty for it.
bool KeywiseTrackAlternativesTables::isPreparedFor (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision,
                                                    const KeywiseMatchSettings& settings) const
{
    return basis.has_value() && *basis == Basis::of (tracks, libraryRevision, settings)
           && (! baseKeys.empty() || tracks == nullptr || tracks->empty());
}

// Makes one entry per track in Library order, so that a row number indexes both lists. An empty
// list means not made yet, which lets every reader call this first at little cost.
void KeywiseTrackAlternativesTables::makeBaseKeys()
{
    if (! baseKeys.empty() || ! basis.has_value() || basis->tracks == nullptr || basis->tracks->empty())
        return;

    const auto& tracks = *basis->tracks;
    const auto scope = basis->keyMatchingScope;

    KeywiseKeyTextReader reader;

    baseKeys.reserve (tracks.size());

    for (const auto& track : tracks)
    {
        BaseKeys keys;
        // Start and end are kept even in whole-track scope, because rowsWithKeys tests both
        // against the allowed keys. All keys here are as read, before any pitch shift, since the
        // shift depends on the Mix BPM.
        keys.start = reader.startKeyOf (track);
        keys.end = reader.endKeyOf (track, keys.start);
        keys.bpm = track.getEffectiveBpm();
        keys.analysed = track.error.isEmpty();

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

// The row must be a valid Library index; it is not checked.
const KeywiseTrackAlternativesTables::BaseKeys& KeywiseTrackAlternativesTables::keysOf (size_t row)
{
    makeBaseKeys();
    return baseKeys[row];
}

// The first call for a Mix BPM sorts the whole Library into groups by key pair; later calls for it
// are two lookups. Rows are added in ascending order, which the merge in findTrackAlternatives
// depends on. The settings must be those last given to use(), because the groups are filed by Mix
// BPM alone.
const std::vector<size_t>& KeywiseTrackAlternativesTables::rowsWithKeys (double mixBpm, int32_t keyPair, const KeywiseMatchSettings& settings)
{
    static const std::vector<size_t> none;
    makeBaseKeys();

    auto grouped = rowsByMixBpm.find (mixBpm);

    if (grouped == rowsByMixBpm.end())
    {
        grouped = rowsByMixBpm.emplace (mixBpm, std::unordered_map<int32_t, std::vector<size_t>>()).first;

        for (size_t index = 0; index < baseKeys.size(); ++index)
        {
            const auto& keys = baseKeys[index];

            if (! keys.analysed)
                continue;

            const auto match = matchTrackBpm (keys.bpm, mixBpm, settings);

            if (! match.matched)
                continue;

            const auto shift = match.pitchShiftSemitones;
            // Keys are filed as they sound after the shift, so two tracks with different original
            // keys can share a group once their playback speeds differ.
            const auto in = usableOrNone (transposeKey (keys.incoming, shift));
            const auto out = usableOrNone (transposeKey (keys.outgoing, shift));

            // Only usable keys are ever asked for.
            if (! isUsableRelationKey (in) || ! isUsableRelationKey (out)
                || ! keyPassesAllowedKeys (transposeKey (keys.start, shift), settings)
                || ! keyPassesAllowedKeys (transposeKey (keys.end, shift), settings))
                continue;

            // The pair is coded as in KeywiseTrackAlternativesIndex::rowsWithKeys; the two
            // formulas must stay equal or lookups find the wrong group.
            grouped->second[keyCode (in) * 84 + keyCode (out)].push_back (index);
        }
    }

    const auto found = grouped->second.find (keyPair);
    return found != grouped->second.end() ? found->second : none;
}

// Makes each path key once, when it is first asked for. The list gets its full size up front and
// is not resized until the basis changes, so references and byte views into it stay usable during
// a search.
const juce::String& KeywiseTrackAlternativesTables::rowKey (size_t row)
{
    const auto& tracks = *basis->tracks;

    if (rowKeys.empty())
    {
        rowKeys.resize (tracks.size());
        rowKeyMade.assign (tracks.size(), 0);
    }

    // A separate flag is needed because an empty string is a possible result and cannot stand for
    // not made.
    if (rowKeyMade[row] == 0)
    {
        rowKeys[row] = pathKeyFor (tracks[row].getReference());
        rowKeyMade[row] = 1;
    }

    return rowKeys[row];
}

//==============================================================================
KeywiseTrackAlternativesIndex::KeywiseTrackAlternativesIndex (const Request& requestToUse, const std::map<juce::String, int>* rowsByPathKey,
                                                              KeywiseTrackAlternativesTables* keptTables, uint64_t libraryRevision)
    : request (requestToUse), givenRows (rowsByPathKey), tables (keptTables != nullptr ? *keptTables : ownTables)
{
    // With kept tables this either reuses their contents or clears them; the index's own tables
    // start without a basis and take this one.
    tables.use (request.tracks, libraryRevision, request.matchSettings);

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
    return tables.rowKey (row);
}

// Saved Gems are asked before the slots, and the first Gem with both path keys wins, whatever its
// rank. Both key lists are made once per index, so a request whose Gems or slots change needs a
// new index.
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

    // Made only when no saved Gem has answered, so a search settled by Gems never computes the
    // slot keys.
    if (! slotKeys.has_value())
        slotKeys = KeywisePlannerSlotKeys::of (request.slots);

    return findSlotAuthorization (request.slots, *slotKeys, position, sourceKey, destinationKey);
}

// The map given by the caller replaces the index's own; in it a negative value means no row, the
// same as a missing entry.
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

// The key before any pitch shift; acceptsAt passes the BPM match, which carries the shift, beside
// it.
const Re3Key& KeywiseTrackAlternativesIndex::incomingKeyOf (size_t row)
{
    return tables.keysOf (row).incoming;
}

const Re3Key& KeywiseTrackAlternativesIndex::outgoingKeyOf (size_t row)
{
    return tables.keysOf (row).outgoing;
}

const std::vector<size_t>& KeywiseTrackAlternativesIndex::rowsWithKeys (double mixBpm, const Re3Key& incoming, const Re3Key& outgoing)
{
    static const std::vector<size_t> none;

    // Unusable keys are refused before they are coded, as their codes could equal those of another
    // pair.
    if (request.tracks == nullptr || ! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing))
        return none;

    return tables.rowsWithKeys (mixBpm, keyCode (incoming) * 84 + keyCode (outgoing), request.matchSettings);
}

// Makes a new index for a single question, which computes a path key for every Library track.
// Callers asking about several positions of one request can share an index through the other
// overload.
std::vector<size_t> findTrackAlternatives (const Request& request, int position)
{
    if (request.tracks == nullptr || position < 0 || (size_t) position >= request.slots.size())
        return {};

    KeywiseTrackAlternativesIndex index (request);
    return findTrackAlternatives (request, position, index);
}

// A result that is not empty contains the current track, ranked by score among the others and not
// placed first. It is empty when the current track is missing from the Library or fails its own
// tests, or when a neighbour is missing. The index must have been made from the same request.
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

    // The current track's keys define the search, so without usable ones, a fitting tempo and
    // allowed keys there is nothing to match against.
    if (current.error.isNotEmpty() || ! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing)
        || ! currentMatch.matched || ! current.fitsAllowedKeys (settings, shift))
        return {};

    const bool hasPrevious = position > 0;
    const bool hasNext = (size_t) position + 1 < slots.size();
    const auto previous = hasPrevious ? rowHolding (request, rows, (size_t) position - 1) : std::nullopt;
    const auto next = hasNext ? rowHolding (request, rows, (size_t) position + 1) : std::nullopt;

    // A transition to a track without a row cannot be judged, so the search stops rather than skip
    // that side.
    if ((hasPrevious && ! previous.has_value()) || (hasNext && ! next.has_value()))
        return {};

    // The neighbours' tempo matches are the same for every candidate.
    const auto matchOf = [&] (size_t row) { return matchTrackBpm (tracks[row].getEffectiveBpm(), mixBpm, settings); };
    // The 0 is only a filler: it is read solely where the optional it came from has a value.
    const auto previousRow = previous.value_or (0), nextRow = next.value_or (0);
    const auto previousMatch = previous.has_value() ? matchOf (previousRow) : KeywiseBpmMatch();
    const auto nextMatch = next.has_value() ? matchOf (nextRow) : KeywiseBpmMatch();

    const auto mixExclusions = makePathKeySet (request.excludedPaths);
    const auto positionExclusions = makePathKeySet (slot.excludedPaths);
    const auto playlist = makePathKeySet (request.sourcePlaylistPaths);

    // A position may have thousands of candidates: their path keys are compared as the bytes the
    // index keeps, copied only for a lookup in a set the request names.
    std::vector<juce::String> otherSlotKeys;
    // The strings live here because inUse holds views into them; they must last as long as the set
    // does.
    otherSlotKeys.reserve (slots.size());
    std::unordered_set<std::string_view> inUse, taken;

    // The position itself is left out, since its own track is to be replaced; a track in any other
    // slot would appear twice in the Mix.
    for (size_t index = 0; index < slots.size(); ++index)
        if (index != (size_t) position && slots[index].path.isNotEmpty())
            inUse.insert (bytesOf (otherSlotKeys.emplace_back (pathKeyFor (slots[index].path))));

    const auto currentKey = bytesOf (currentPathKey);
    const bool splitTrack = scope == KeywiseKeyMatchingScope::splitTrack;
    const auto policy = request.keyChangePolicy;
    std::vector<size_t> alternatives;

    // Only the rows with the position's keys, at a tempo that fits, and the current track itself
    // in its place among them: every test is a plain predicate, so reading fewer rows changes
    // nothing.
    static const std::vector<size_t> noRows;
    // A locked slot offers only its current track. Both branches are lvalues of one type, so the
    // reference binds without copying a group, and the lookups in the loop below leave the groups
    // untouched.
    const auto& sameKeys = slot.locked ? noRows : rows.rowsWithKeys (mixBpm, incoming, outgoing);
    auto nextSameKey = sameKeys.begin();
    bool currentTaken = false;

    // Merges the current row into the ascending group so each row comes up once. With group 2, 5,
    // 9 and current row 6 the order is 2, 5, 6, 9; with current row 5 it is 2, 5, 9.
    for (;;)
    {
        size_t index = 0;

        if (! currentTaken && (nextSameKey == sameKeys.end() || *nextSameKey >= *currentIndex))
        {
            index = *currentIndex;
            currentTaken = true;

            // When the group holds the current row as well, it is stepped over here so that it
            // does not come up twice.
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

        // Only the two requiring policies drop tracks; the preferring ones change nothing in this
        // search. The current track has already passed, so it stays even if it breaks the policy.
        if (splitTrack && ((policy == Policy::requireStable && ! track.hasStableKey()) || (policy == Policy::requireChanging && ! track.hasChangingKey())))
            continue;

        const auto& pathKey = rows.rowKey (index);

        if (pathKey.isEmpty())
            continue;

        const auto key = bytesOf (pathKey);

        // The first test drops further rows with the current track's path key. An empty source
        // playlist means no restriction, whereas an empty exclusion set excludes nothing.
        if (key == currentKey || inUse.count (key) > 0 || ! track.matchesGroupFilter (request.groupIds) || holds (mixExclusions, key)
            || holds (positionExclusions, key) || (! playlist.empty() && ! holds (playlist, key)))
            continue;

        const auto match = matchOf (index);

        // The first slot has no transition in and the last has none out, so a tracklist of one
        // slot skips both. The second call uses position + 1 because the pair leads into the next
        // slot.
        if ((previous.has_value() && ! acceptsAt (request, rows, position, previousRow, previousMatch, index, match))
            || (next.has_value() && ! acceptsAt (request, rows, position + 1, index, match, nextRow, nextMatch)))
            continue;

        // Marked only after acceptance, so of several rows with one path key the first that passes
        // every test is offered, and a rejected one does not block the rest.
        if (taken.insert (key).second)
            alternatives.push_back (index);
    }

    const bool withBpm = settings.bpmStrategy != KeywiseBpmStrategy::none;
    std::vector<std::pair<double, size_t>> ranked;
    ranked.reserve (alternatives.size());

    // Each score is computed once and stored beside its row, so the sort does not compute it again
    // for every comparison.
    for (auto index : alternatives)
        ranked.emplace_back (trackScore (tracks[index], withBpm), index);

    // The rows arrive in Library order, and a stable sort keeps that order among equal scores, so
    // the same request gives the same list.
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    for (size_t i = 0; i < ranked.size(); ++i)
        alternatives[i] = ranked[i].second;

    return alternatives;
}
