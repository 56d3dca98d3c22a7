/*
 * Ranks the Library tracks that could follow a given slot and land on a key target. The source
 * side is settled first: its tempo match, its shifted outgoing key and its chroma detail. The
 * tracks then pass through tests on tempo, target key, key-change policy and path key before the
 * costlier transition evaluation. Survivors are scored, with targetChromaFit supplying one part,
 * then sorted and cut to the limit. Working state is local to the call, and the request is only
 * read.
 */
#include "KeywiseGemFinder.h"

#include "KeywiseModeScorer.h"
#include "KeywisePathKeys.h"

#include <algorithm>

namespace
{
using Policy = KeywiseKeyChangePolicy;

// The path keys of every filled slot but the position and the one after it, whose track the
// candidate would replace.
KeywisePathKeySet pathKeysInUseElsewhere (const std::vector<KeywiseMixPlanner::Slot>& slots, size_t position)
{
    // A position + 1 past the last slot simply matches no index, so the last position needs no
    // special case.
    KeywisePathKeySet keys;

    for (size_t index = 0; index < slots.size(); ++index)
        if (index != position && index != position + 1 && slots[index].path.isNotEmpty())
            keys.insert (pathKeyFor (slots[index].path).toStdString());

    return keys;
}
} // namespace

std::vector<KeywiseGemCandidate> findGemCandidates (const KeywiseMixPlanner::Request& request, int position,
                                                    const KeywiseTarget& target, int limit)
{
    if (! target.isValid() || request.tracks == nullptr || position < 0 || (size_t) position >= request.slots.size())
        return {};

    const auto& tracks = *request.tracks;
    const auto& settings = request.matchSettings;
    const auto& profile = settings.transitionProfile;
    const auto sourcePathKey = pathKeyFor (request.slots[(size_t) position].path);
    const auto sourceIndex = findTrackIndexByPathKey (tracks, sourcePathKey);

    if (! sourceIndex.has_value())
        return {};

    const auto& source = tracks[*sourceIndex];
    const auto scope = settings.keyMatchingScope;
    // Without a fixed Mix BPM the source sets the tempo: its own effective BPM, rounded, is what
    // each candidate is matched to.
    const auto mixBpm = request.mixBpm.has_value() ? *request.mixBpm : roundedBpm (source.getEffectiveBpm());
    // The source is matched to the Mix BPM too, because its outgoing key depends on the pitch
    // shift this match yields.
    const auto sourceMatch = matchTrackBpm (source.getEffectiveBpm(), mixBpm, settings);
    const auto outgoing = source.outgoingKey (scope, sourceMatch.pitchShiftSemitones);

    if (! sourceMatch.matched || ! isUsableRelationKey (outgoing)
        || ! source.fitsAllowedKeys (settings, sourceMatch.pitchShiftSemitones))
        return {};

    // The source side of every judgement, made once; the evaluation core then judges each
    // candidate as evaluateTransition would, whose key and tempo tests the loop has already made.
    KeywiseModeScorer scorer;
    const auto sourceBpm = source.getEffectiveBpm();
    const auto sourceKeyUnshifted = source.outgoingKeyForScope (scope);
    const auto chromaRanking = settings.useChromaDetailRanking;
    const auto sourceDetail = chromaRanking ? makeChromaDetail (source, scope, scorer) : KeywiseChromaDetail();
    const auto guided = KeywiseOriginContext::of (KeywiseTransitionOrigin::guidedTarget, 0);

    const auto inUse = pathKeysInUseElsewhere (request.slots, (size_t) position);
    // An empty set means no playlist restriction; the loop tests for that before it asks for
    // membership.
    const auto playlist = makePathKeySet (request.sourcePlaylistPaths);
    const auto sourceKey = sourcePathKey.toStdString();
    const bool splitTrack = scope == KeywiseKeyMatchingScope::splitTrack;
    const bool withBpm = settings.bpmStrategy != KeywiseBpmStrategy::none;
    const auto policy = request.keyChangePolicy;
    const auto enabledCount = profile.enabledRuleCount();
    KeywisePathKeySet taken;
    std::vector<KeywiseGemCandidate> candidates;

    for (size_t index = 0; index < tracks.size(); ++index)
    {
        const auto& track = tracks[index];

        // Tempo and target first: they rule out most of the Library before any other key is read
        // or a path key made. Every test is a plain predicate, so their order changes nothing.
        const auto match = matchTrackBpm (track.getEffectiveBpm(), mixBpm, settings);

        if (! match.matched)
            continue;

        // Split-track scope judges a candidate by the key it starts in, whole-track scope by its
        // overall key. Any other scope leaves a default key to the usability test below.
        const auto incomingUnshifted = splitTrack                                     ? track.getStartKey()
                                       : scope == KeywiseKeyMatchingScope::wholeTrack ? track.wholeTrackKey()
                                                                                      : Re3Key();
        // The target is compared with the key after the pitch shift, so a track may qualify
        // through its shift or be ruled out by it.
        const auto incoming = transposeKey (incomingUnshifted, match.pitchShiftSemitones);

        if (! isUsableRelationKey (incoming) || ! target.matchesKey (incoming)
            || ! track.fitsAllowedKeys (settings, match.pitchShiftSemitones))
            continue;

        // The two require policies drop tracks here; the two prefer policies only add points
        // further down. Outside split-track scope neither has an effect.
        if (splitTrack && ((policy == Policy::requireStable && track.hasChangingKey()) || (policy == Policy::requireChanging && track.hasStableKey())))
            continue;

        const auto reference = track.getReference();

        if (reference.isEmpty())
            continue;

        const auto key = pathKeyFor (reference).toStdString();

        if (key == sourceKey || inUse.count (key) > 0 || (! playlist.empty() && playlist.count (key) == 0))
            continue;

        // A row that got this far claims its path key even when its transition fails.
        if (! taken.insert (key).second)
            continue;

        const auto detail = chromaRanking ? makeChromaDetail (track, scope, scorer) : KeywiseChromaDetail();
        auto evaluation = evaluateTransitionKeys (sourceKeyUnshifted, incomingUnshifted, sourceBpm, track.getEffectiveBpm(),
                                                  mixBpm, sourceDetail, detail, settings,
                                                  KeywiseTransitionOrigin::guidedTarget, guided, true);

        if (! evaluation.accepted)
            continue;

        KeywiseGemCandidate candidate;
        candidate.trackIndex = (uint64_t) index;
        candidate.root = incoming.root;
        candidate.mode = incoming.mode;
        // The rule is looked up by the shifted keys on both sides, and its rank counts enabled
        // rules only.
        candidate.ruleRank = enabledRuleRank (profile, profile.ruleIndexForPair (outgoing.root, outgoing.mode,
                                                                                 incoming.root, incoming.mode));
        candidate.targetFit = targetChromaFit (settings, target, track, match.pitchShiftSemitones);
        // The fit is a share from 0 to 1, so a candidate wholly on the target notes gains 60
        // points and one half on them gains 30.
        candidate.score = trackScore (track, withBpm) + 60.0 * candidate.targetFit;

        if (incoming.root == target.root && incoming.mode == target.mode)
            candidate.score += 1000.0;

        // Earlier rules earn more: with five enabled rules, rank 0 adds 100 points and rank 4 adds
        // 20. A rank of -1 adds nothing.
        if (candidate.ruleRank >= 0)
            candidate.score += 20.0 * (enabledCount - candidate.ruleRank);

        if (splitTrack && ((policy == Policy::preferStable && track.hasStableKey()) || (policy == Policy::preferChanging && track.hasChangingKey())))
            candidate.score += 4.0;

        candidate.evaluation = std::move (evaluation);
        candidates.push_back (std::move (candidate));
    }

    // The stable sort keeps candidates with equal scores in Library order, so the same request
    // gives the same list.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const auto& a, const auto& b) { return a.score > b.score; });

    // The cut must come after the sort, or it would keep the first tracks found and not the best
    // ones. A negative limit counts as 0 and gives an empty list.
    candidates.resize (std::min (candidates.size(), (size_t) std::max (0, limit)));
    return candidates;
}

double targetChromaFit (const KeywiseMatchSettings& settings, const KeywiseTarget& target,
                        const KeywiseTrackRecord& track, int semitones)
{
    const auto& evidence = track.keyAnalysis;

    if (! evidence.isValid())
        return 0.0;

    const auto chroma = settings.keyMatchingScope == KeywiseKeyMatchingScope::wholeTrack
                            ? evidence.getWholeChroma (track.activeKeyProfile)
                            : evidence.getFirstHalfChroma (track.activeKeyProfile);
    double onTarget = 0.0, total = 0.0;

    for (int k = 0; k < 12; ++k)
    {
        // Negative bins count as zero; otherwise they could push the share outside 0 to 1.
        const auto value = std::max (0.0, chroma[(size_t) k]);
        total += value;

        // The added 12 keeps the index in range for downward shifts: bin 0 moved by -3 gives -3,
        // then 9. Bin 11 moved by +2 wraps to 1.
        if (target.notes[(size_t) (((k + semitones) % 12 + 12) % 12)])
            onTarget += value;
    }

    return total > 0.0 ? onTarget / total : 0.0;
}
