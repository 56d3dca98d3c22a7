/*
 * Judges one incoming transition of the Mix twice under the current settings, once with the origin
 * its slots give it and once as a plain generated pair, and puts the outcome into words. Without a
 * recorded judgement of exactly this pair, the first verdict supplies both texts and the work ends
 * early. With one, the recorded values are compared with freshly computed ones; each difference
 * makes the explanation stale. The details then hold the recorded facts first and, if stale, one
 * closing line of current values.
 */
#include "KeywiseTransitionExplanation.h"

#include "KeywiseMixSettings.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"

#include <cmath>

namespace
{
using Origin = KeywiseTransitionOrigin;

// Wrapped as UTF-8 because juce::String takes a plain char literal to be ASCII.
const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));

// The two origin arguments of evaluateTransition, kept together so that they cannot disagree once
// chosen.
struct OriginChoice
{
    // The defaults mean a generated pair whose context is absent, the same arguments that the
    // rules-only judgement uses.
    int32_t origin = Origin::generated;
    KeywiseOriginContext context;
};

// The origin the slots give the pair: a saved Gem, then the destination's approval of exactly this
// source, then a retained pair of locked slots.
OriginChoice originOf (const KeywiseTrackRecord& source, const KeywiseMixPlanner::Slot& sourceSlot,
                       const KeywiseMixPlanner::Slot& destinationSlot, bool savedGemPair)
{
    // Rank 0 means that even a saved Gem gets no rank contribution to its score here.
    const auto choose = [] (int32_t origin) { return OriginChoice { origin, KeywiseOriginContext::of (origin, 0) }; };

    if (savedGemPair)
        return choose (Origin::savedGem);

    const auto& approval = destinationSlot.incomingApproval;

    // An approval holds for one source only. If it names track A but track B now precedes the
    // slot, it is passed over and the pair falls through to the lock test.
    if (approval.approvedIncomingPath.isNotEmpty() && samePathKey (approval.approvedIncomingPath, source.getReference()))
    {
        if (approval.approval == KeywiseIncomingApproval::savedGem)
            return choose (Origin::savedGem);

        if (approval.approval == KeywiseIncomingApproval::guidedHarmony)
            return choose (Origin::guidedTarget);
    }

    // Both ends must be locked; with a single lock the pair still counts as generated.
    if (sourceSlot.locked && destinationSlot.locked)
        return choose (Origin::manualEdit);

    return {};
}

// Returns a pointer into the destination slot, so it must not outlive the slot's approval. The
// record counts only if both ends agree: the approved path names this source, and the provenance's
// own destination path names the track now in the slot. Otherwise a record left from another
// neighbour or another track would be compared with the wrong pair.
const KeywiseTransitionProvenance* recordedProvenance (const KeywiseTrackRecord& source, const KeywiseMixPlanner::Slot& destinationSlot)
{
    const auto& approval = destinationSlot.incomingApproval;

    if (! approval.transitionProvenance.has_value() || approval.approvedIncomingPath.isEmpty()
        || ! samePathKey (approval.approvedIncomingPath, source.getReference())
        || ! samePathKey (approval.transitionProvenance->destinationPath, destinationSlot.path))
        return nullptr;

    return &*approval.transitionProvenance;
}

juce::String relationName (double multiplier)
{
    const auto name = bpmRelationName (multiplier);
    return name.isNotEmpty() ? name : juce::String ("native");
}

juce::String keyText (int keyModel, const Re3Key& key)
{
    return formatKeyForKeyModel (keyModel, key.root, key.mode);
}

// The tolerance keeps tiny differences between stored and recomputed BPMs from making a record
// stale: 124.0 against 124.005 is the same tempo, 124.0 against 124.02 is a change.
bool differs (double a, double b)
{
    return std::abs (a - b) > 0.01;
}
} // namespace

KeywiseTransitionExplanation explainTransition (const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination,
                                                const KeywiseMixPlanner::Slot& sourceSlot,
                                                const KeywiseMixPlanner::Slot& destinationSlot,
                                                const KeywiseMixSettings& settings, const juce::String& profileDisplayName,
                                                double mixBpm, bool savedGemPair)
{
    const auto& match = settings.match;
    const auto choice = originOf (source, sourceSlot, destinationSlot, savedGemPair);

    KeywiseTransitionExplanation explanation;
    explanation.current = evaluateTransition (source, destination, match, mixBpm, choice.origin, choice.context);
    // Judged without locks or approvals, so that the rule comparison below sees only what the
    // profile and the settings say of the pair.
    explanation.rulesOnly = evaluateTransition (source, destination, match, mixBpm, Origin::generated, {});

    const auto* recorded = recordedProvenance (source, destinationSlot);

    if (recorded == nullptr)
    {
        const auto& current = explanation.current;
        // Only an accepted pair of locked slots gets the new head; a rejected one keeps its own
        // text, which can be the tempo failure sentence.
        auto summary = current.accepted && current.origin == Origin::manualEdit ? replaceSummaryHead (current, "Retained transition")
                                                                                : current.summary;

        // A rejection that is not a tempo failure can come without a summary, so a fixed sentence
        // stands in.
        if (summary.isEmpty())
            summary = "No compatible transition under current rules";

        // Must come before the next line, which moves the summary away.
        explanation.details = "Incoming transition: " + summary;
        explanation.summary = std::move (summary);
        return explanation;
    }

    const auto& p = *recorded;
    const auto& rulesOnly = explanation.rulesOnly;
    const auto sourceBpm = source.getEffectiveBpm();
    const auto destinationBpm = destination.getEffectiveBpm();
    const auto m1 = matchTrackBpm (sourceBpm, mixBpm, match);
    const auto m2 = matchTrackBpm (destinationBpm, mixBpm, match);
    // The keys are taken at each track's current pitch shift, because the recorded keys are
    // compared with them directly. A new Mix BPM can therefore change the keys as well as the
    // shifts.
    const auto outgoingNow = source.outgoingKey (match.keyMatchingScope, m1.pitchShiftSemitones);
    const auto incomingNow = destination.incomingKey (match.keyMatchingScope, m2.pitchShiftSemitones);

    // A record without a rule id changes only when a rule now accepts the pair. A record with one
    // changes when the pair is now rejected or another rule accepts it.
    const bool ruleChanged = p.relationRuleId.isEmpty() ? rulesOnly.accepted
                                                        : (! rulesOnly.accepted || rulesOnly.ruleId != p.relationRuleId);
    const bool keyModelChanged = p.keyModel != settings.keyModel;
    const bool keyProfileChanged = ! p.keyProfile.matches (settings.keyProfile);
    const bool scopeChanged = p.keyMatchingScope != match.keyMatchingScope;
    const bool strategyChanged = p.bpmStrategy != match.bpmStrategy;
    const bool keysChanged = p.outgoingKey != outgoingNow || p.incomingKey != incomingNow;
    const bool shiftsChanged = p.sourcePitchShiftSemitones != m1.pitchShiftSemitones
                               || p.destinationPitchShiftSemitones != m2.pitchShiftSemitones;
    const bool multipliersChanged = p.sourceBpmComparisonMultiplier != m1.comparisonMultiplier
                                    || p.destinationBpmComparisonMultiplier != m2.comparisonMultiplier;
    const bool mixBpmChanged = differs (p.targetBpm, mixBpm);
    // Skipped when the strategy changed, since the effective BPM is then worked out differently
    // and would only repeat that change. A record that lacks a value reports no change for that
    // side.
    const bool effectiveBpmChanged = ! strategyChanged
                                     && ((p.sourceEffectiveBpm.has_value() && differs (*p.sourceEffectiveBpm, m1.effectiveBpm))
                                         || (p.destinationEffectiveBpm.has_value() && differs (*p.destinationEffectiveBpm, m2.effectiveBpm)));
    // A non-empty sentence makes the record stale by itself, even when every recorded value still
    // agrees.
    const auto allowanceFailure = checkBpmAllowances (sourceBpm, destinationBpm, mixBpm, match);

    explanation.recorded = true;
    explanation.stale = ruleChanged || keyModelChanged || keyProfileChanged || scopeChanged || strategyChanged || keysChanged
                        || shiftsChanged || multipliersChanged || mixBpmChanged || effectiveBpmChanged || allowanceFailure.isNotEmpty();
    explanation.summary = p.summary;

    auto& details = explanation.details;
    details << "Incoming transition: " << p.summary << "\nOrigin: " << transitionOriginName (p.origin);

    if (p.transitionProfileName.isNotEmpty())
        details << "\nTransition profile: " << p.transitionProfileName;

    details << "\nKey detector: " << getKeyModelDisplayName (p.keyModel)
            << "\nKey profile: " << p.keyProfile.toDisplayText()
            << "\nKey matching: " << keyMatchingScopeOption (p.keyMatchingScope).label
            << "\nBPM strategy: " << bpmStrategyOption (p.bpmStrategy).label;

    // Exact comparison is sound here, as 2.0 and 0.5 have exact binary forms. One such side is
    // enough to show the relationship of both.
    const auto halfOrDouble = [] (double m) { return m == 2.0 || m == 0.5; };

    if (halfOrDouble (p.sourceBpmComparisonMultiplier) || halfOrDouble (p.destinationBpmComparisonMultiplier))
        details << "\nBPM relationship: " << relationName (p.sourceBpmComparisonMultiplier) << arrow
                << relationName (p.destinationBpmComparisonMultiplier);

    // Formatted for the recorded key model, not the current one, so the text stays as it was when
    // the transition was placed.
    const auto recordedOutgoing = keyText (p.keyModel, p.outgoingKey);
    const auto recordedIncoming = keyText (p.keyModel, p.incomingKey);

    // Left out unless both keys have a text, so that the arrow never has an empty side.
    if (p.outgoingKey.isValid() && p.incomingKey.isValid() && recordedOutgoing.isNotEmpty() && recordedIncoming.isNotEmpty())
        details << "\nOriginal boundary keys: " << recordedOutgoing << arrow << recordedIncoming;

    // Everything written so far describes the record; a record that still agrees with the settings
    // needs nothing more.
    if (! explanation.stale)
        return explanation;

    juce::StringArray changes;

    if (allowanceFailure.isNotEmpty())
        changes.add (allowanceFailure);

    // A rejected pair gets the fixed text because its summary may be the tempo sentence already
    // added above.
    if (ruleChanged)
        changes.add ((rulesOnly.accepted ? rulesOnly.summary : juce::String ("No compatible profile match"))
                     + (profileDisplayName.isNotEmpty() ? " under " + profileDisplayName : juce::String()));

    if (keyModelChanged)
        changes.add ("key detector " + getKeyModelDisplayName (settings.keyModel));

    if (keyProfileChanged)
        changes.add ("key profile " + settings.keyProfile.toDisplayText());

    if (scopeChanged)
        changes.add ("key matching " + keyMatchingScopeOption (match.keyMatchingScope).label);

    if (strategyChanged)
        changes.add ("BPM strategy " + bpmStrategyOption (match.bpmStrategy).label);

    if (multipliersChanged)
        changes.add ("BPM relationship " + relationName (m1.comparisonMultiplier) + arrow + relationName (m2.comparisonMultiplier));

    if (mixBpmChanged)
        changes.add ("Mix BPM " + juce::String (mixBpm, 1));

    // The numbers are given only if both tracks match the Mix BPM. Under keylock the label says
    // original BPM.
    if (effectiveBpmChanged && m1.matched && m2.matched)
        changes.add ((match.bpmStrategy == KeywiseBpmStrategy::keylock ? "original BPM " : "effective BPM ")
                     + formatBpmNumber (m1.effectiveBpm) + arrow + formatBpmNumber (m2.effectiveBpm));

    // A changed shift has no entry of its own and shows through the boundary keys, given as they
    // are after the current shifts. An invalid or unprintable key reads "unknown", so both sides
    // of the arrow are filled.
    if (keysChanged || shiftsChanged)
    {
        const auto nowText = [&settings] (const Re3Key& key) {
            const auto text = key.isValid() ? keyText (settings.keyModel, key) : juce::String();
            return text.isNotEmpty() ? text : juce::String ("unknown");
        };

        changes.add ("boundary keys " + nowText (outgoingNow) + arrow + nowText (incomingNow));
    }

    // Joined into a single line, because the details use line breaks to separate subjects.
    details << "\nCurrent settings: " << changes.joinIntoString ("; ");
    return explanation;
}
