/*
 * Builds the record that explains a transition from its evaluation, the two tracks and the Mix
 * settings. Both tracks are matched against the Mix tempo, and the pitch shifts found there decide
 * the keys that are recorded, while the evaluation supplies the rule and the summary. A summary is
 * treated as a head followed by details from the first " | " on, so a head can be exchanged
 * without losing the details. For a manual placement, evaluateManualPlacement supplies an
 * evaluation whose head is already adjusted when the pair was not accepted.
 */
#include "KeywiseTransitionProvenance.h"

#include "KeywiseMixSettings.h"
#include "KeywiseTrackRecord.h"

#include <algorithm>

namespace
{
const juce::String separator (" | ");

// The separator stays in the result, so a new head can be joined directly: "Old | detail" gives "
// | detail". Without a separator the result is empty.
juce::String fromFirstSeparator (const juce::String& summary)
{
    const auto at = summary.indexOf (separator);
    return at >= 0 ? summary.substring (at) : juce::String();
}
} // namespace

// Tempos and multipliers compare exactly, without tolerance, and an absent effective tempo equals
// only another absent one.
bool KeywiseTransitionProvenance::operator== (const KeywiseTransitionProvenance& other) const
{
    return summary == other.summary
           && relationRuleId == other.relationRuleId
           && relationRuleName == other.relationRuleName
           && transitionProfileName == other.transitionProfileName
           && destinationPath == other.destinationPath
           && keyProfile.matches (other.keyProfile)
           && outgoingKey == other.outgoingKey
           && incomingKey == other.incomingKey
           && keyModel == other.keyModel
           && origin == other.origin
           && keyMatchingScope == other.keyMatchingScope
           && bpmStrategy == other.bpmStrategy
           && targetBpm == other.targetBpm
           && sourceEffectiveBpm == other.sourceEffectiveBpm
           && destinationEffectiveBpm == other.destinationEffectiveBpm
           && sourceBpmComparisonMultiplier == other.sourceBpmComparisonMultiplier
           && destinationBpmComparisonMultiplier == other.destinationBpmComparisonMultiplier
           && sourcePitchShiftSemitones == other.sourcePitchShiftSemitones
           && destinationPitchShiftSemitones == other.destinationPitchShiftSemitones
           && gemRank == other.gemRank;
}

KeywiseTransitionProvenance makeTransitionProvenance (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                      const KeywiseMixSettings& settings, const juce::String& transitionProfileName,
                                                      double mixBpm, int32_t origin, KeywiseTransitionEvaluation&& evaluation,
                                                      int32_t gemRank)
{
    const auto& match = settings.match;
    // Matched before the keys are taken, since each track's key is shifted by the semitones found
    // here.
    const auto sourceMatch = matchTrackBpm (source.getEffectiveBpm(), mixBpm, match);
    const auto destinationMatch = matchTrackBpm (destination.getEffectiveBpm(), mixBpm, match);
    // The larger rank wins, so a 0 on one side does not hide a rank known to the other: 0 and 3
    // give 3.
    const auto rank = std::max (gemRank, evaluation.gemRank);
    auto summary = std::move (evaluation.summary);

    // An unaccepted manual edit is reduced to the bare phrase, details included. A saved gem keeps
    // its details and gets the final rank: with rank 3, "Saved gem 1 | detail" becomes "Saved gem
    // 3 | detail".
    if (origin == KeywiseTransitionOrigin::manualEdit && ! evaluation.accepted)
        summary = "Manual placement";
    else if (origin == KeywiseTransitionOrigin::savedGem && rank > 0 && summary.startsWith ("Saved gem"))
        summary = "Saved gem " + juce::String (rank) + fromFirstSeparator (summary);

    // Ensures that the record has some text even when the evaluation brought none.
    if (summary.isEmpty())
        summary = origin == KeywiseTransitionOrigin::manualEdit ? "Manual placement" : "Retained transition";

    // Without a tempo strategy both effective tempos stay empty, even if the match reports
    // success; multipliers and pitch shifts are copied regardless.
    const bool tempoCounts = match.bpmStrategy != KeywiseBpmStrategy::none;

    KeywiseTransitionProvenance provenance;
    provenance.summary = std::move (summary);
    // The texts are moved out, so the caller must not rely on the evaluation's summary, rule id or
    // rule name afterwards.
    provenance.relationRuleId = std::move (evaluation.ruleId);
    provenance.relationRuleName = std::move (evaluation.ruleName);
    provenance.transitionProfileName = transitionProfileName;
    provenance.destinationPath = destination.getReference();
    provenance.keyProfile = settings.keyProfile;
    provenance.keyModel = settings.keyModel;
    provenance.outgoingKey = source.outgoingKey (match.keyMatchingScope, sourceMatch.pitchShiftSemitones);
    provenance.incomingKey = destination.incomingKey (match.keyMatchingScope, destinationMatch.pitchShiftSemitones);
    provenance.origin = origin;
    provenance.keyMatchingScope = match.keyMatchingScope;
    provenance.bpmStrategy = match.bpmStrategy;
    provenance.targetBpm = mixBpm;

    // Left unset when there is no match, so that a missing tempo is distinct from a number.
    if (tempoCounts && sourceMatch.matched)
        provenance.sourceEffectiveBpm = sourceMatch.effectiveBpm;

    if (tempoCounts && destinationMatch.matched)
        provenance.destinationEffectiveBpm = destinationMatch.effectiveBpm;

    provenance.sourceBpmComparisonMultiplier = sourceMatch.comparisonMultiplier;
    provenance.destinationBpmComparisonMultiplier = destinationMatch.comparisonMultiplier;
    provenance.sourcePitchShiftSemitones = sourceMatch.pitchShiftSemitones;
    provenance.destinationPitchShiftSemitones = destinationMatch.pitchShiftSemitones;
    provenance.gemRank = rank;
    return provenance;
}

KeywiseTransitionEvaluation evaluateManualPlacement (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                     const KeywiseMatchSettings& settings, double mixBpm)
{
    // Judged as a generated transition first, so a pair the rules accept keeps its ordinary
    // summary even though it was placed by hand.
    auto evaluation = evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::generated, {});

    if (evaluation.accepted)
        return evaluation;

    // Replaces the refused result entirely; only the head of the new summary is then changed, and
    // its details stay.
    evaluation = evaluateTransition (source, destination, settings, mixBpm, KeywiseTransitionOrigin::manualEdit,
                                     KeywiseOriginContext::of (KeywiseTransitionOrigin::manualEdit, 0));
    evaluation.summary = replaceSummaryHead (evaluation, "Manual placement");
    return evaluation;
}

// origin is a plain integer, so values outside the four named ones can arrive and get an empty
// text.
juce::String transitionOriginName (int32_t origin)
{
    switch (origin)
    {
        case KeywiseTransitionOrigin::generated: return "Mix generation";
        case KeywiseTransitionOrigin::manualEdit: return "Manual edit";
        case KeywiseTransitionOrigin::guidedTarget: return "Gem Finder";
        case KeywiseTransitionOrigin::savedGem: return "Saved gem";
        default: return {};
    }
}

juce::String replaceSummaryHead (const KeywiseTransitionEvaluation& evaluation, const juce::String& prefix)
{
    return prefix + fromFirstSeparator (evaluation.summary);
}
