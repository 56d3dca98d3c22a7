#pragma once

#include "KeywiseBpmMatch.h"
#include "KeywiseChromaDetail.h"

#include <vector>

struct KeywiseTrackRecord;

/** How a transition came about; the ids are the stored forms in transition provenance. */
struct KeywiseTransitionOrigin
{
    enum Index : int32_t
    {
        generated = 0,    // "generated"
        manualEdit = 1,   // "manual-edit"
        guidedTarget = 2, // "guided-target", the Gem Finder
        savedGem = 3      // "saved-gem"
    };
};

/** Who authorised a transition, handed to the evaluation; an absent context has the flag clear.
    Only a present saved-Gem context contributes its rank (below 1 counts as 0). */
struct KeywiseOriginContext
{
    int32_t origin = KeywiseTransitionOrigin::generated;
    int32_t gemRank = 0;
    bool present = false;

    static KeywiseOriginContext of (int32_t origin, int32_t gemRank) noexcept { return { origin, gemRank, true }; }
};

/** The verdict on one transition: whether it may be used, by which rule, how good it is, and a
    one-line summary. A default evaluation is not accepted. */
struct KeywiseTransitionEvaluation
{
    juce::String ruleId;
    juce::String ruleName;
    juce::String summary; // the summary, or the BPM allowance sentence of a tempo failure
    int32_t origin = KeywiseTransitionOrigin::generated;
    int32_t bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    double chromaFit = 0.0;
    double score = 0.0;
    int32_t ruleIndex = -1;
    int32_t gemRank = 0;
    int32_t pitchShiftSemitones = 0; // the destination's shift, set under pitch-shift only
    bool accepted = false;
    bool hasOriginContext = false;
    bool chromaFitKnown = false;
};

/** The evaluation without its texts: what the route searches need of very many pairs. */
struct KeywiseTransitionVerdict
{
    double score = 0.0;
    double chromaFit = 0.0;
    int32_t origin = KeywiseTransitionOrigin::generated;
    int32_t ruleIndex = -1;
    int32_t gemRank = 0;
    int32_t pitchShiftSemitones = 0;
    bool accepted = false;
    bool hasOriginContext = false;
    bool chromaFitKnown = false;
    bool tempoFailed = false; // the keys were usable but the tempos did not pass
};

/** What judging reads of a profile, read once for many judgements: the enabled-rule count, each
    rule's rank among the enabled rules (-1 for a disabled rule) and its accepted pairs. */
struct KeywiseProfileDigest
{
    int32_t enabledCount = 0;
    std::vector<int32_t> rankOfRule;
    std::vector<KeywiseRulePairs> pairsOfRule;

    static KeywiseProfileDigest of (const KeywiseTransitionProfile& profile);
};

/** The core: judges the directed pair of boundary keys at the two tracks' BPMs and the Mix BPM.
    The matches must be matchTrackBpm of each BPM at the Mix BPM and the digest that of the
    settings' profile; the planner passes the ones it made once. The sides are the source's end side
    and the destination's start side of valid chroma details (none otherwise), unshifted. Builds no
    text. */
KeywiseTransitionVerdict judgeTransition (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                          double sourceBpm, double destinationBpm,
                                          const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                                          const KeywiseChromaSide& sourceEndSide, const KeywiseChromaSide& destinationStartSide,
                                          const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest,
                                          int32_t origin, const KeywiseOriginContext& context);

/** judgeTransition in two steps, for a search that needs the chroma part of the score (0 to 30)
    only when the rest could still count: the verdict without it, then the part added. */
KeywiseTransitionVerdict judgeTransitionWithoutChroma (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                                       double sourceBpm, double destinationBpm,
                                                       const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                                                       const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest,
                                                       int32_t origin, const KeywiseOriginContext& context);
void addChromaFit (KeywiseTransitionVerdict& verdict, const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                   const KeywiseChromaSide& sourceEndSide, const KeywiseChromaSide& destinationStartSide,
                   const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest);

/** The core with its texts: the rule's id and name and, with describe on, the summary or the
    tempo failure sentence. */
KeywiseTransitionEvaluation evaluateTransitionKeys (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                                    double sourceBpm, double destinationBpm, double mixBpm,
                                                    const KeywiseChromaDetail& sourceDetail, const KeywiseChromaDetail& destinationDetail,
                                                    const KeywiseMatchSettings& settings, int32_t origin,
                                                    const KeywiseOriginContext& context, bool describe);

/** The track-level entry: effective BPMs, allowed keys, chroma details and keys by scope; always
    describes. */
KeywiseTransitionEvaluation evaluateTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                const KeywiseMatchSettings& settings, double mixBpm,
                                                int32_t origin, const KeywiseOriginContext& context);

/** Generated without context; with the flag, a saved Gem of rank 0. */
KeywiseTransitionEvaluation evaluateGeneratedTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                         const KeywiseMatchSettings& settings, double mixBpm, bool savedGem);
KeywiseTransitionEvaluation evaluateGemFinderTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                         const KeywiseMatchSettings& settings, double mixBpm);
KeywiseTransitionEvaluation evaluateManualTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                      const KeywiseMatchSettings& settings, double mixBpm);

/** For the self-checks: at the Mix BPM of the source's rounded effective BPM, generated (or a
    saved Gem with the flag) / as a Gem Finder transition. */
KeywiseTransitionEvaluation evaluateTransitionAtTrackBpm (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                          const KeywiseMatchSettings& settings, bool savedGem = false);
KeywiseTransitionEvaluation evaluateTransitionWithBpmOptions (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                              const KeywiseMatchSettings& settings);

/** The score a generated transition by the rule takes before its tempo and chroma parts; the beam
    bounds its extensions on it. */
double generatedRuleScore (const KeywiseProfileDigest& digest, int32_t ruleIndex) noexcept;

/** -1 for an index outside the rules or a disabled rule, else the enabled rules before it. */
int enabledRuleRank (const KeywiseTransitionProfile& profile, int ruleIndex);

/** Inserts after every equal value, keeping the vector ascending. */
void insertSorted (std::vector<double>& ascending, double value);
