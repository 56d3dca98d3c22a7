/*
 * Decides whether one track may follow another at a given Mix BPM, and scores and describes the
 * transition. Both tracks are matched to the Mix BPM first, because the pitch shifts found there
 * move the keys that the profile's rules are looked up with. Judging yields a plain verdict from
 * keys, tempos and origin, then chroma fit may add to its score, and only after that is the
 * verdict turned into an evaluation with rule names and summary text. The record-based entry
 * points differ in the origin they pass and in how they choose the Mix BPM. Verdict, settings and
 * digest must all stem from one transition profile, since rules are passed around as indexes into
 * it.
 */
#include "KeywiseTransitionEvaluation.h"

#include "KeywiseModeScorer.h"
#include "KeywiseTrackRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
// The two bytes are the UTF-8 form of one character, so the pointer type is needed to have them
// decoded together and not as two characters.
const juce::String middleDot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// The outgoing track contributes its end and the incoming one its start. A detail not marked valid
// yields a default side, so its stored values are never read.
KeywiseChromaSide endSideOf (const KeywiseChromaDetail& detail)
{
    return detail.valid ? KeywiseChromaSide::of (detail.endSide) : KeywiseChromaSide();
}

KeywiseChromaSide startSideOf (const KeywiseChromaDetail& detail)
{
    return detail.valid ? KeywiseChromaSide::of (detail.startSide) : KeywiseChromaSide();
}

// Expects an accepted evaluation whose rule name is already filled in. An accepted generated
// transition always has a rule, so its name is used unchecked; a manual edit that a rule accepts
// has become generated by then, which is why the manual text can say outside profile.
juce::String originPart (const KeywiseTransitionEvaluation& evaluation)
{
    const bool hasRule = evaluation.ruleIndex >= 0;

    switch (evaluation.origin)
    {
        case KeywiseTransitionOrigin::generated:
            return evaluation.ruleName;

        case KeywiseTransitionOrigin::manualEdit:
            return "Outside profile " + middleDot + " kept because locked";

        case KeywiseTransitionOrigin::guidedTarget:
            return hasRule ? "Gem Finder | " + evaluation.ruleName : juce::String ("Gem Finder");

        case KeywiseTransitionOrigin::savedGem:
        {
            juce::String text ("Saved gem");

            // The number appears only for a ranked Gem: rank 3 reads "Saved gem 3", while an
            // approval carrying rank 0 reads just "Saved gem".
            if (evaluation.gemRank >= 1)
                text << " " << evaluation.gemRank;

            if (hasRule)
                text << " | " << evaluation.ruleName;

            return text;
        }

        default:
            return {};
    }
}

// Describes the destination's side alone. The relation suffix appears only when the match compared
// the tempo at a multiple that has a name; keylock shows the tempo derived from the Mix BPM in
// place of the track's own.
juce::String tempoText (const KeywiseMatchSettings& settings, double mixBpm, const KeywiseBpmMatch& destination)
{
    const auto relation = bpmRelationName (destination.comparisonMultiplier);
    const auto suffix = relation.isNotEmpty() ? " equivalent, " + relation : juce::String();
    const auto bpmText = formatBpmNumber (destination.effectiveBpm) + " BPM" + suffix;

    switch (settings.bpmStrategy)
    {
        case KeywiseBpmStrategy::none:
            return "BPM ignored";

        case KeywiseBpmStrategy::roundedMatch:
            return bpmText;

        case KeywiseBpmStrategy::pitchShift:
        {
            const auto k = destination.pitchShiftSemitones;

            if (k == 0)
                return bpmText + ", native";

            // A negative number brings its own minus sign, so only upward shifts need one added: 2
            // gives "+2 st to", -1 gives "-1 st to".
            return (k > 0 ? "+" : "") + juce::String (k) + " st to " + bpmText;
        }

        case KeywiseBpmStrategy::keylock:
            return formatBpmNumber (strategyBpm (mixBpm, settings.bpmStrategy)) + " BPM" + suffix + ", keylock";

        default:
            return {};
    }
}

// The evaluation of a verdict, its rule named, with the summary when describing.
KeywiseTransitionEvaluation describeVerdict (const KeywiseTransitionVerdict& verdict, double sourceBpm, double destinationBpm,
                                             double mixBpm, const KeywiseBpmMatch& destinationMatch,
                                             const KeywiseMatchSettings& settings, bool describe)
{
    KeywiseTransitionEvaluation evaluation;
    evaluation.origin = verdict.origin;
    evaluation.bpmStrategy = settings.bpmStrategy;
    evaluation.chromaFit = verdict.chromaFit;
    evaluation.score = verdict.score;
    evaluation.ruleIndex = verdict.ruleIndex;
    evaluation.gemRank = verdict.gemRank;
    evaluation.pitchShiftSemitones = verdict.pitchShiftSemitones;
    evaluation.accepted = verdict.accepted;
    evaluation.hasOriginContext = verdict.hasOriginContext;
    evaluation.chromaFitKnown = verdict.chromaFitKnown;

    // The index is set on acceptance only, and an accepted approval may still have none, so the
    // lookup needs this check. It is valid only for the profile the verdict was judged with.
    if (verdict.ruleIndex >= 0)
    {
        const auto& rule = settings.transitionProfile.rules[(size_t) verdict.ruleIndex];
        evaluation.ruleId = rule.id;
        evaluation.ruleName = rule.name;
    }

    // Callers that need just the score and acceptance skip building the text here; the rule id and
    // name are filled in either way.
    if (! describe)
        return evaluation;

    // A tempo failure is explained by checking the allowances again with the unmatched BPMs. A
    // pair refused for its keys, or for a missing BPM, gets no summary.
    if (verdict.tempoFailed)
        evaluation.summary = checkBpmAllowances (sourceBpm, destinationBpm, mixBpm, settings);
    else if (verdict.accepted)
        evaluation.summary = originPart (evaluation) + " | " + tempoText (settings, mixBpm, destinationMatch);

    return evaluation;
}
} // namespace

KeywiseTransitionVerdict judgeTransition (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                          double sourceBpm, double destinationBpm,
                                          const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                                          const KeywiseChromaSide& sourceEndSide, const KeywiseChromaSide& destinationStartSide,
                                          const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest,
                                          int32_t origin, const KeywiseOriginContext& context)
{
    auto verdict = judgeTransitionWithoutChroma (outgoingKey, incomingKey, sourceBpm, destinationBpm, sourceMatch, destinationMatch,
                                                 settings, digest, origin, context);
    addChromaFit (verdict, sourceMatch, destinationMatch, sourceEndSide, destinationStartSide, settings, digest);
    return verdict;
}

// Adds to the score already in the verdict, so it must run once at most per verdict, after
// judgeTransitionWithoutChroma. An accepted approval without a rule is left alone, as there are no
// rule pairs to measure the fit against.
void addChromaFit (KeywiseTransitionVerdict& verdict, const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                   const KeywiseChromaSide& sourceEndSide, const KeywiseChromaSide& destinationStartSide,
                   const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest)
{
    const auto index = verdict.ruleIndex;

    if (verdict.accepted && index >= 0 && settings.useChromaDetailRanking && sourceEndSide.isPresent() && destinationStartSide.isPresent())
    {
        // Each side is passed with its own track's shift, so the fit is measured at the pitch the
        // tracks are played at. The digest is indexed without a bounds check and must come from
        // the profile that gave the index.
        const auto fit = chromaFit (sourceEndSide, sourceMatch.pitchShiftSemitones, destinationStartSide,
                                    destinationMatch.pitchShiftSemitones, digest.pairsOfRule[(size_t) index]);
        // A negative fit is stored but marked unknown and leaves the score untouched. Otherwise a
        // fit of 0.1 adds 30 * 0.4 = 12 points, and 0.25 or more adds the full 30.
        verdict.chromaFit = fit;
        verdict.chromaFitKnown = fit >= 0.0;

        // A quarter of a bit of gain earns the whole component.
        if (fit >= 0.0)
            verdict.score += 30.0 * juce::jlimit (0.0, 1.0, 4.0 * fit);
    }
}

// Everything about a verdict that needs no chroma data, so that a caller can judge first and add
// the fit later. The early returns leave the verdict unaccepted, and how far it got shows in the
// fields already set.
KeywiseTransitionVerdict judgeTransitionWithoutChroma (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                                       double sourceBpm, double destinationBpm,
                                                       const KeywiseBpmMatch& sourceMatch, const KeywiseBpmMatch& destinationMatch,
                                                       const KeywiseMatchSettings& settings, const KeywiseProfileDigest& digest,
                                                       int32_t origin, const KeywiseOriginContext& context)
{
    KeywiseTransitionVerdict verdict;
    verdict.origin = origin;

    // Taken before any check, so a refused verdict still carries its Gem's rank.
    if (context.present && context.origin == KeywiseTransitionOrigin::savedGem && context.gemRank >= 1)
        verdict.gemRank = context.gemRank;

    // Without two usable keys no rule can be looked up, and not even an approval gets past this
    // point.
    if (! isUsableRelationKey (outgoingKey) || ! isUsableRelationKey (incomingKey))
        return verdict;

    const bool ignoresTempo = settings.bpmStrategy == KeywiseBpmStrategy::none;

    // Written as a negated comparison so that NaN is refused along with zero and negative tempos.
    // This return does not count as a tempo failure.
    if (! ignoresTempo && (! (sourceBpm > 0.0) || ! (destinationBpm > 0.0)))
        return verdict;

    // Both tracks must match the Mix BPM and also lie close enough to each other. Ignoring tempo
    // drops the second condition only; the matches must still succeed.
    const bool tempoPasses = sourceMatch.matched && destinationMatch.matched
                             && (ignoresTempo || withinBpmAllowance (sourceMatch.effectiveBpm, destinationMatch.effectiveBpm, settings.maximumBpmDifference));

    // The keys are judged, and an approval put in the place of their verdict, before the tempos:
    // an approval stands in for the key relation only, so a tempo failure still shows it applied.
    const auto outgoing = transposeKey (outgoingKey, sourceMatch.pitchShiftSemitones);
    const auto incoming = transposeKey (incomingKey, destinationMatch.pitchShiftSemitones);
    const auto& profile = settings.transitionProfile;
    // The lookup has a direction, outgoing key first, and uses the shifted keys. Shifting both
    // tracks by +1 keeps their interval, but shifting only one changes it by a semitone and may
    // select another rule or none.
    const auto index = profile.ruleIndexForPair (outgoing.root, outgoing.mode, incoming.root, incoming.mode);

    // A locked pair that a rule accepts is simply a generated transition.
    if (origin == KeywiseTransitionOrigin::manualEdit && index >= 0)
        verdict.origin = KeywiseTransitionOrigin::generated;

    // Any origin but a generated one is an approval, and it stands in for the key relation's
    // verdict; the flag is that decision itself, which the acceptance below reads.
    verdict.hasOriginContext = verdict.origin != KeywiseTransitionOrigin::generated;

    // A rule found above is not recorded here, so a tempo failure leaves without a rule index or
    // score.
    if (! tempoPasses)
    {
        verdict.tempoFailed = true;
        return verdict;
    }

    if (index < 0 && ! verdict.hasOriginContext)
        return verdict;

    // May be negative for an approval, so acceptance does not imply a rule; later readers have to
    // test the index.
    verdict.ruleIndex = index;
    verdict.accepted = true;

    const auto enabled = (double) digest.enabledCount;
    const auto rank = (double) (index >= 0 && (size_t) index < digest.rankOfRule.size() ? digest.rankOfRule[(size_t) index] : -1);

    // With five enabled rules, a generated transition earns 500 for the first and 100 for the
    // last. A guided target earns 600 without a rule and 700 with the first one; a saved Gem of
    // rank 3 earns 600 + 40 + 60 = 700. Tempo and chroma add at most 50 together, so a guided
    // target or saved Gem stays ahead of the best rule's 550.
    switch (verdict.origin)
    {
        case KeywiseTransitionOrigin::generated: verdict.score = generatedRuleScore (digest, index); break;
        case KeywiseTransitionOrigin::manualEdit: verdict.score = 0.0; break;
        case KeywiseTransitionOrigin::guidedTarget: verdict.score = (enabled + 1.0) * 100.0 + (index >= 0 ? (enabled - rank) * 20.0 : 0.0); break;
        case KeywiseTransitionOrigin::savedGem: verdict.score = (enabled + 1.0) * 100.0 + 40.0 + 20.0 * verdict.gemRank; break;
        default: break;
    }

    switch (settings.bpmStrategy)
    {
        case KeywiseBpmStrategy::roundedMatch:
        case KeywiseBpmStrategy::keylock:
            verdict.score += 20.0;
            break;

        // The exact shift sets the points, not the whole semitones applied: 0.5 earns 15, -1.5
        // earns 5, and two semitones or more earn nothing.
        case KeywiseBpmStrategy::pitchShift:
            // Only the destination's shift counts: the source's was scored on its own way in.
            verdict.score += 20.0 - std::min (10.0 * std::abs (destinationMatch.exactSemitones), 20.0);
            verdict.pitchShiftSemitones = destinationMatch.pitchShiftSemitones;
            break;

        default:
            break;
    }

    return verdict;
}

// For callers that already hold keys and chroma details. Unlike evaluateTransition it does not
// test the allowed keys, and the keys must be given unshifted because judging applies the shifts.
// The digest is rebuilt on each call, so loops over many pairs do better with judgeTransition and
// one kept digest.
KeywiseTransitionEvaluation evaluateTransitionKeys (const Re3Key& outgoingKey, const Re3Key& incomingKey,
                                                    double sourceBpm, double destinationBpm, double mixBpm,
                                                    const KeywiseChromaDetail& sourceDetail, const KeywiseChromaDetail& destinationDetail,
                                                    const KeywiseMatchSettings& settings, int32_t origin,
                                                    const KeywiseOriginContext& context, bool describe)
{
    const auto sourceMatch = matchTrackBpm (sourceBpm, mixBpm, settings);
    const auto destinationMatch = matchTrackBpm (destinationBpm, mixBpm, settings);
    const auto verdict = judgeTransition (outgoingKey, incomingKey, sourceBpm, destinationBpm, sourceMatch, destinationMatch,
                                          endSideOf (sourceDetail), startSideOf (destinationDetail), settings,
                                          KeywiseProfileDigest::of (settings.transitionProfile), origin, context);
    return describeVerdict (verdict, sourceBpm, destinationBpm, mixBpm, destinationMatch, settings, describe);
}

KeywiseTransitionEvaluation evaluateTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                const KeywiseMatchSettings& settings, double mixBpm,
                                                int32_t origin, const KeywiseOriginContext& context)
{
    const auto sourceBpm = source.getEffectiveBpm();
    const auto destinationBpm = destination.getEffectiveBpm();
    const auto sourceMatch = matchTrackBpm (sourceBpm, mixBpm, settings);
    const auto destinationMatch = matchTrackBpm (destinationBpm, mixBpm, settings);

    // The allowed keys are tested after the shift, which is why the tempos are matched first. A
    // refusal returns a default evaluation without the requested origin or a summary, and an
    // approval does not override it.
    if (! source.fitsAllowedKeys (settings, sourceMatch.pitchShiftSemitones)
        || ! destination.fitsAllowedKeys (settings, destinationMatch.pitchShiftSemitones))
        return {};

    KeywiseChromaDetail sourceDetail, destinationDetail;

    // The details are made from both records on every call, so the work is skipped when ranking is
    // off; addChromaFit tests the same setting before using the sides.
    if (settings.useChromaDetailRanking)
    {
        KeywiseModeScorer scorer;
        sourceDetail = makeChromaDetail (source, settings.keyMatchingScope, scorer);
        destinationDetail = makeChromaDetail (destination, settings.keyMatchingScope, scorer);
    }

    const auto scope = settings.keyMatchingScope;
    // A split track is entered at its start, so its start key counts; the whole-track scope uses
    // one key for all of it. Any other scope value yields a default key.
    const auto incoming = scope == KeywiseKeyMatchingScope::splitTrack   ? destination.getStartKey()
                          : scope == KeywiseKeyMatchingScope::wholeTrack ? destination.wholeTrackKey()
                                                                         : Re3Key();
    const auto verdict = judgeTransition (source.outgoingKeyForScope (scope), incoming, sourceBpm, destinationBpm,
                                          sourceMatch, destinationMatch, endSideOf (sourceDetail), startSideOf (destinationDetail),
                                          settings, KeywiseProfileDigest::of (settings.transitionProfile), origin, context);
    return describeVerdict (verdict, sourceBpm, destinationBpm, mixBpm, destinationMatch, settings, true);
}

// The saved Gem's context carries rank 0, so the Gem is scored and described without a rank; the
// approval itself still lets a pair through that no rule accepts.
KeywiseTransitionEvaluation evaluateGeneratedTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                         const KeywiseMatchSettings& settings, double mixBpm, bool savedGem)
{
    if (savedGem)
        return evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::savedGem,
                                   KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, 0));

    return evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::generated, {});
}

// The context stands in for a missing rule, so such a pair can be accepted, while a matching rule
// raises the score and is named in the summary.
KeywiseTransitionEvaluation evaluateGemFinderTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                         const KeywiseMatchSettings& settings, double mixBpm)
{
    return evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::guidedTarget,
                               KeywiseOriginContext::of (KeywiseTransitionOrigin::guidedTarget, 0));
}

// A pair that a rule accepts comes back as generated with that rule's score; only a pair outside
// the profile stays a manual edit, with a base score of 0.
KeywiseTransitionEvaluation evaluateManualTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                      const KeywiseMatchSettings& settings, double mixBpm)
{
    return evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::manualEdit,
                               KeywiseOriginContext::of (KeywiseTransitionOrigin::manualEdit, 0));
}

// The source's rounded effective BPM serves as the Mix BPM, so the result depends on direction:
// swapping the tracks can change the shifts and the verdict.
KeywiseTransitionEvaluation evaluateTransitionAtTrackBpm (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                          const KeywiseMatchSettings& settings, bool savedGem)
{
    return evaluateGeneratedTransition (source, destination, settings, roundedBpm (source.getEffectiveBpm()), savedGem);
}

KeywiseTransitionEvaluation evaluateTransitionWithBpmOptions (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                              const KeywiseMatchSettings& settings)
{
    return evaluateGemFinderTransition (source, destination, settings, roundedBpm (source.getEffectiveBpm()));
}

// Both vectors get one entry per rule, disabled ones included, so a profile rule index addresses
// them directly. The digest is a snapshot and has to be made again when the profile changes.
KeywiseProfileDigest KeywiseProfileDigest::of (const KeywiseTransitionProfile& profile)
{
    KeywiseProfileDigest digest;
    digest.enabledCount = profile.enabledRuleCount();
    digest.rankOfRule.reserve (profile.rules.size());
    digest.pairsOfRule.reserve (profile.rules.size());

    for (size_t index = 0; index < profile.rules.size(); ++index)
    {
        digest.rankOfRule.push_back (enabledRuleRank (profile, (int) index));
        digest.pairsOfRule.push_back (KeywiseRulePairs::of (profile.rules[index]));
    }

    return digest;
}

// Expects the index of an enabled rule. Earlier rules score higher in steps of 100: with three
// enabled they earn 300, 200 and 100.
double generatedRuleScore (const KeywiseProfileDigest& digest, int32_t ruleIndex) noexcept
{
    const auto enabled = (double) digest.enabledCount;
    const auto rank = (double) (ruleIndex >= 0 && (size_t) ruleIndex < digest.rankOfRule.size() ? digest.rankOfRule[(size_t) ruleIndex] : -1);
    return (enabled - rank) * 100.0;
}

// Counts the enabled rules before this one, so switching a rule off moves later ones up. Enabled,
// disabled, enabled gives ranks 0, -1 and 1; an index out of range also gives -1.
int enabledRuleRank (const KeywiseTransitionProfile& profile, int ruleIndex)
{
    if (ruleIndex < 0 || (size_t) ruleIndex >= profile.rules.size() || ! profile.rules[(size_t) ruleIndex].enabled)
        return -1;

    int rank = 0;

    for (int index = 0; index < ruleIndex; ++index)
        if (profile.rules[(size_t) index].enabled)
            ++rank;

    return rank;
}

// The vector must already be ascending, as the position is found by binary search. Duplicates are
// kept, a new one going after its equals, and an empty vector simply receives the value. NaN has
// no place in the order and must not be passed.
void insertSorted (std::vector<double>& ascending, double value)
{
    ascending.insert (std::upper_bound (ascending.begin(), ascending.end(), value), value);
}
