#pragma once

#include "KeywiseMixPlanner.h"
#include "KeywiseTarget.h"

#include <vector>

/** The Gem Finder's question to the planner: which Library tracks may follow the track at a
    position of the Mix and land on a key target, best first. It reads the same request a generation
    would, without changing it, polls no cancellation and runs on the caller's thread (the Mix page
    asks on the message thread). The Mix-level and position exclusions and the group filter do not
    apply: the DJ explores beyond the Mix's own filters; the tempo and key rules do.
*/
struct KeywiseGemCandidate
{
    uint64_t trackIndex = 0; // into the request's tracks
    int32_t root = -1;       // the candidate's incoming key after its pitch shift
    int32_t mode = -1;
    KeywiseTransitionEvaluation evaluation; // from the position's track, as a Gem Finder transition
    int32_t ruleRank = -1;                  // of the accepting rule among the enabled ones; -1 for none
    double targetFit = 0.0;                 // 0..1, the share of the candidate's chroma on the target notes
    double score = 0.0;
};

/** At most limit candidates to follow slot position, best first; none for an invalid target or
    position, or when the position's track has no usable tempo or key. */
std::vector<KeywiseGemCandidate> findGemCandidates (const KeywiseMixPlanner::Request& request, int position,
                                                    const KeywiseTarget& target, int limit);

/** The share (0..1) of the track's chroma, transposed by the semitones, that lies on the target's
    notes: the whole-track chroma in whole-track scope, else the first half's, under the track's key
    profile. 0 without valid key evidence or chroma. */
double targetChromaFit (const KeywiseMatchSettings& settings, const KeywiseTarget& target,
                        const KeywiseTrackRecord& track, int semitones);
