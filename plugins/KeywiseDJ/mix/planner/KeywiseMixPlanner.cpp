/*
 * Turns a request into a tracklist, or into a result that carries an error or a cancellation. The
 * settings are checked first. Then the Library is filtered into a pool of candidates, and the
 * locked slots and track counts are checked against that pool before any search begins. The path
 * key ties the steps together: it finds a track's pool entry, removes duplicates and leads from a
 * locked slot back to its Library row. The search itself runs in planTracklist, on state that
 * points into locals of generate.
 */
#include "KeywiseMixPlanner.h"

#include "KeywiseModeScorer.h"
#include "KeywisePathKeys.h"
#include "KeywisePlannerGemPairs.h"
#include "KeywiseLockedSequences.h"

#include <algorithm>
#include <cmath>

namespace
{
using Planner = KeywiseMixPlanner;
using Request = KeywiseMixPlanner::Request;
using Result = KeywiseMixPlanner::Result;

Result cancelledResult()
{
    Result result;
    result.cancelled = true;
    return result;
}

Result failedResult (const juce::String& error)
{
    Result result;
    result.error = error;
    return result;
}

// The first Library row of each locked path key, noted while the pool is built.
using LockedRows = std::unordered_map<std::string, size_t>;

// Why a locked slot's track is not in the pool, told from its first Library row.
juce::String lockedTrackEnding (const Request& request, const LockedRows& lockedRows, const std::string& pathKey,
                                const juce::String& requirement)
{
    const auto& tracks = *request.tracks;
    const auto& settings = request.matchSettings;
    const auto found = lockedRows.find (pathKey);
    // Null when no Library row has this key; the general ending below then applies, as it does for
    // a row without valid start and end keys.
    const KeywiseTrackRecord* row = found != lockedRows.end() ? &tracks[found->second] : nullptr;

    if (row != nullptr && row->getStartKey().isValid() && row->getEndKey().isValid())
    {
        // These tests repeat pool filters on the row to find which one turned it away. With pitch
        // shifting and no Mix BPM the shift is unknown, so the allowed keys are not tested, just
        // as in buildPool.
        if (request.mixBpm.has_value())
        {
            const auto match = matchTrackBpm (row->getEffectiveBpm(), *request.mixBpm, settings);

            // Each ending starts with a space because generate appends it directly to text such as
            // "Locked track at position 3".
            if (! match.matched)
                return " does not match the Mix BPM";

            if (! row->fitsAllowedKeys (settings, match.pitchShiftSemitones))
                return " uses a disabled shifted root or mode";
        }
        else if (settings.bpmStrategy != KeywiseBpmStrategy::pitchShift && ! row->fitsAllowedKeys (settings, 0))
        {
            return " uses a disabled root or mode";
        }
    }

    return " is missing or no longer has usable " + requirement;
}

// The pool: usable tracks that pass the run's filters, each path key once in Library order, with
// the pool index of each key.
bool buildPool (const Request& request, const KeywisePathKeySet& lockedKeys, KeywiseMixPool& pool, KeywisePoolKeys& poolKeys,
                LockedRows& lockedRows)
{
    const auto& tracks = *request.tracks;
    const auto& settings = request.matchSettings;
    const auto scope = settings.keyMatchingScope;
    const bool tempoCounts = settings.bpmStrategy != KeywiseBpmStrategy::none;
    const auto playlist = makePathKeySet (request.sourcePlaylistPaths);
    KeywiseModeScorer scorer;
    // A candidate is large (its chroma detail) and most of a Library's tracks become one: growing
    // the pool step by step would copy it over and over. Pages never written are never taken.
    pool.reserve (tracks.size());
    poolKeys.reserve (tracks.size());

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        // Cancellation is the only reason for returning false; an empty pool still returns true
        // and is reported by generate.
        if (request.isCancelled())
            return false;

        const auto& track = tracks[index];
        const auto reference = track.getReference();

        if (reference.isEmpty())
            continue;

        // The key's bytes are read in place; a text of them is made only for the locked and
        // playlist sets.
        const auto pathKey = pathKeyFor (reference);
        const std::string_view key (pathKey.toRawUTF8(), pathKey.getNumBytesAsUTF8());
        // Locked tracks skip the group, playlist and key-change filters, but must still pass the
        // error, key, tempo and allowed-key tests like other tracks.
        const bool locked = ! lockedKeys.empty() && lockedKeys.count (std::string (key)) > 0;

        // Noted ahead of the filters, so that a locked track they reject can still be explained.
        // emplace keeps the first row when several share a key.
        if (locked)
            lockedRows.emplace (std::string (key), index);

        if (! locked && ! track.matchesGroupFilter (request.groupIds))
            continue;

        // An empty playlist set places no restriction on the source.
        if (! locked && ! playlist.empty() && playlist.count (std::string (key)) == 0)
            continue;

        if (track.error.isNotEmpty())
            continue;

        // Each key read once: the record parses its key texts on every call.
        const auto start = track.getStartKey();
        const auto end = track.getEndKey();
        const bool splitTrack = scope == KeywiseKeyMatchingScope::splitTrack;
        const auto whole = scope == KeywiseKeyMatchingScope::wholeTrack ? track.wholeTrackKey() : Re3Key();
        // Split-track matching enters a track on its start key and leaves it on its end key;
        // whole-track matching uses one key for both.
        const auto incoming = splitTrack ? start : whole;
        const auto outgoing = splitTrack ? end : whole;
        const bool stableKey = isUsableRelationKey (start) && start == end;

        if (! isUsableRelationKey (incoming) || ! isUsableRelationKey (outgoing))
            continue;

        const auto bpm = track.getEffectiveBpm();

        // Rejects zero, negative, infinite and NaN tempos, unless the strategy is none and tempo
        // plays no part.
        if (tempoCounts && ! (std::isfinite (bpm) && bpm > 0.0))
            continue;

        if (request.mixBpm.has_value() && ! track.fitsMix (*request.mixBpm, settings))
            continue;

        // With pitch shifts the allowed keys depend on the shift, which depends on the Mix BPM.
        if (settings.bpmStrategy != KeywiseBpmStrategy::pitchShift
            && ! (keyPassesAllowedKeys (start, settings) && keyPassesAllowedKeys (end, settings)))
            continue;

        // Only the two require policies remove tracks here. The prefer policies leave the pool
        // alone and reach the search through policyCode.
        if (splitTrack && ! locked)
        {
            if (request.keyChangePolicy == KeywiseKeyChangePolicy::requireStable && ! stableKey)
                continue;

            if (request.keyChangePolicy == KeywiseKeyChangePolicy::requireChanging && stableKey)
                continue;
        }

        // The key is claimed after the last filter, so a rejected row does not block a later row
        // with the same key. The stored value is the index the next candidate will get, so nothing
        // may skip the emplace_back once the key is in.
        if (! poolKeys.emplace (key, (int32_t) pool.size()).second)
            continue;

        // Made in place: a candidate is over a kilobyte.
        auto& candidate = pool.emplace_back();
        candidate.trackIndex = (int64_t) index;
        candidate.incomingKey = incoming;
        candidate.outgoingKey = outgoing;
        candidate.bpm = bpm;
        candidate.trackScore = trackScore (track, tempoCounts);
        candidate.locked = locked;
        candidate.stableKey = splitTrack && stableKey;
        candidate.pathKey = pathKey;

        if (settings.useChromaDetailRanking)
            candidate.keyDistributions = makeChromaDetail (track, scope, scorer);
    }

    return true;
}
} // namespace

// Keeps only the pointer: the track vector must outlive every use of the request.
KeywiseMixPlanner::Request::Request (const std::vector<KeywiseTrackRecord>* tracksToUse)
    : tracks (tracksToUse)
{
}

bool KeywiseMixPlanner::Request::isCancelled() const
{
    // A request without a callback counts as not cancelled.
    return shouldCancel && shouldCancel();
}

void KeywiseMixPlanner::Request::reportProgress (double value) const
{
    if (onProgress)
        onProgress (juce::jlimit (0.0, 1.0, value));
}

bool KeywiseMixPlanner::Result::isComplete() const
{
    // A chain of 5 slots needs exactly 4 transitions. A single slot with none is complete, since
    // all_of accepts an empty range.
    if (cancelled || error.isNotEmpty() || slots.empty() || transitions.size() + 1 != slots.size())
        return false;

    return std::all_of (transitions.begin(), transitions.end(), [] (const auto& t) { return t.accepted; });
}

std::optional<size_t> findTrackIndexByPathKey (const std::vector<KeywiseTrackRecord>& tracks, const juce::String& pathKey)
{
    // The argument must already be a path key, because it is compared as it stands. The scan
    // derives a key for each row until the first match.
    if (pathKey.isEmpty())
        return std::nullopt;

    for (size_t index = 0; index < tracks.size(); ++index)
        if (pathKeyFor (tracks[index].getReference()) == pathKey)
            return index;

    return std::nullopt;
}

double trackScore (const KeywiseTrackRecord& track, bool withBpm)
{
    // A negative accuracy means unknown and counts as 50 percent.
    const double keyAccuracy = track.keyAccuracyPercent < 0 ? 50.0 : (double) track.keyAccuracyPercent;
    double score = 0.01 * keyAccuracy;

    if (withBpm)
    {
        // An overridden BPM also counts as 50, whatever the detected accuracy. Key 80 and BPM 60
        // give 0.005 x 140 = 0.7.
        const double bpmAccuracy = track.bpmOverride.has_value() || track.bpmAccuracyPercent < 0 ? 50.0 : (double) track.bpmAccuracyPercent;
        score = 0.005 * (keyAccuracy + bpmAccuracy);
    }

    // Ratings 1 to 5 add -8, -4, 0, 4 or 8, so one step outweighs the whole accuracy part, which
    // reaches 1 at 100 percent. A rating outside that range adds nothing, the same as a 3.
    if (track.personalRating >= 1 && track.personalRating <= 5)
        score += 4.0 * (track.personalRating - 3);

    return score;
}

KeywiseMixPlanner::Result KeywiseMixPlanner::generate (const Request& request)
{
    request.reportProgress (0.0);

    if (request.isCancelled())
        return cancelledResult();

    const auto& settings = request.matchSettings;

    // The first failed check decides the message, so reordering these checks changes what the user
    // is told.
    if (settings.transitionProfile.enabledRuleCount() == 0)
        return failedResult ("Enable at least one relation rule");

    // A bit above the twelve roots makes the whole mask invalid instead of being ignored: 0x1001
    // is refused although root 0 is set.
    if (settings.allowedRoots < 1 || settings.allowedRoots > 0x0FFF)
        return failedResult ("Enable at least one valid root in Allowed Keys");

    if (settings.allowedModes < 1 || settings.allowedModes > 0x3F)
        return failedResult ("Enable at least one valid mode in Allowed Keys");

    if (request.tracks == nullptr)
    {
        // No Library is an empty one.
        static const std::vector<KeywiseTrackRecord> noTracks;
        // The copy has a non-null pointer, so the call recurses only once; the static vector
        // outlives it.
        auto withEmptyLibrary = request;
        withEmptyLibrary.tracks = &noTracks;
        return generate (withEmptyLibrary);
    }

    const juce::String requirement = settings.bpmStrategy != KeywiseBpmStrategy::none ? "key and BPM" : "key";
    juce::StringArray lockedPaths;

    for (const auto& slot : request.slots)
        if (slot.locked)
            lockedPaths.add (slot.path);

    // Needed before the pool is built, since buildPool exempts these keys from some filters.
    const auto lockedKeys = makePathKeySet (lockedPaths);
    KeywiseMixPool pool;
    KeywisePoolKeys poolKeys;
    LockedRows lockedRows;

    if (! buildPool (request, lockedKeys, pool, poolKeys, lockedRows))
        return cancelledResult();

    int lockedCount = 0, duplicateLockedCount = 0, highestLockedPosition = -1;
    bool hasLockedCloser = false;
    KeywisePathKeySet lockedSoFar;

    for (size_t position = 0; position < request.slots.size(); ++position)
    {
        if (request.isCancelled())
            return cancelledResult();

        const auto& slot = request.slots[position];

        if (! slot.locked)
            continue;

        ++lockedCount;

        // A locked Closer does not raise the highest position, because it can move to the end of a
        // shorter list; it only needs one place of its own.
        if (slot.closer)
            hasLockedCloser = true;
        else
            highestLockedPosition = (int) position;

        const auto key = pathKeyFor (slot.path).toStdString();

        if (poolKeys.count (key) == 0)
            return failedResult ("Locked track at position " + juce::String ((int) position + 1)
                                 + lockedTrackEnding (request, lockedRows, key, requirement));

        // A track locked twice takes two positions but one pool entry.
        if (! key.empty() && ! lockedSoFar.insert (key).second)
            ++duplicateLockedCount;
    }

    if (request.targetTrackCount < 1)
        return failedResult ("The requested track count must be at least one");

    if (pool.empty())
    {
        request.reportProgress (1.0);
        return failedResult ("No analyzed tracks with " + requirement + " satisfy the selected source and Mix filters");
    }

    // With locks at positions 0 and 4 and a locked Closer at 9, relocation needs 3 tracks. Fixed
    // positions need 4 + 1 + 1 = 6, as the gaps must be filled too. Without locks the minimum
    // stays 0.
    int minimumCount = 0;

    if (request.relocateLockedSequences)
        minimumCount = lockedCount;
    else if (lockedCount > 0)
        minimumCount = highestLockedPosition + 1 + (hasLockedCloser ? 1 : 0);

    // Ten pool tracks with one of them locked twice can fill 11 positions.
    const int availableCount = (int) pool.size() + duplicateLockedCount;

    if (availableCount < minimumCount)
        return failedResult ("The locked positions require more tracks than are available");

    if (request.targetTrackCount < minimumCount)
        return failedResult ("The requested track count cannot contain the current locked positions");

    if (availableCount < request.targetTrackCount && ! request.allowShorterTracklist)
        return failedResult ("The requested track count exceeds the available unique tracks");

    request.reportProgress (0.05);

    const auto gemPairs = buildPairMaps (request, poolKeys);
    const bool splitTrack = settings.keyMatchingScope == KeywiseKeyMatchingScope::splitTrack;
    const bool prefers = request.keyChangePolicy == KeywiseKeyChangePolicy::preferStable
                         || request.keyChangePolicy == KeywiseKeyChangePolicy::preferChanging;

    // The run borrows the request, pool, pair maps and keys, so it must not outlive this call, and
    // the pool must keep its order from here on.
    KeywisePlacementRun run;
    run.request = &request;
    run.pool = &pool;
    run.gemPairs = &gemPairs;
    run.poolKeys = &poolKeys;
    // A request for 20 with 12 available plans 12. Both numbers have passed the minimum check, so
    // the locked slots still fit.
    run.trackCount = std::min (availableCount, request.targetTrackCount);
    // The require policies become allowEqually because the pool has already applied them to
    // unlocked tracks. Whole-track matching does too, since a track then has the same key at both
    // ends.
    run.policyCode = splitTrack && prefers ? request.keyChangePolicy : (int32_t) KeywiseKeyChangePolicy::allowEqually;

    auto result = planTracklist (run);

    // planTracklist adds up the nodes in the run, so the total is copied over afterwards; a
    // cancelled result is returned as it came.
    if (! result.cancelled)
        result.expandedNodes = run.expandedNodes;

    return result;
}
