// Saved Gems from Mix rows: the Gem of a row's incoming transition, the record that saves it, and
// the gem context document stored with it, a snapshot of the Mix around the pair that the program
// writes once and never reads back.

#include "KeywiseMixComponent.h"

#include "KeywiseBpmMatch.h"
#include "KeywiseKeyModel.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTransitionProvenance.h"
#include "PluginJson.h"
#include "PluginPathText.h"

#include <cmath>

namespace
{
// These ids go into the stored gem context, for the Mix's key model and for each track's. Any
// model other than the two named cases is written as the guided one.
juce::String keyModelId (int model)
{
    switch (model)
    {
        case KeywiseKeyModel::benchmarkMajorMinor: return "benchmark-major-minor";
        case KeywiseKeyModel::velqoModal: return "velqo-modal";
        default: return "benchmark-guided-modal";
    }
}

// An unknown scope gives empty text, so the property is still written but names no scope.
juce::String scopeId (int scope)
{
    switch (scope)
    {
        case KeywiseKeyMatchingScope::splitTrack: return "split-track";
        case KeywiseKeyMatchingScope::wholeTrack: return "whole-track";
        default: return {};
    }
}

juce::String keyName (int keyModel, const Re3Key& key)
{
    return key.isValid() ? formatKeyForKeyModel (keyModel, key.root, key.mode) : juce::String ("-");
}
} // namespace

// Builds the Gem for the transition from the row above into this row. Row 0 has no incoming
// transition, and a row without a track on either side can't form a pair; both give back a default
// Gem with empty paths, which callers have to tell from a real one.
KeywiseLibrary::SavedGem KeywiseMixComponent::makeSavedGemFromRow (int row) const
{
    KeywiseLibrary::SavedGem gem;
    const auto* source = row > 0 ? findTrackAtRow (row - 1) : nullptr;
    const auto* destination = findTrackAtRow (row);

    if (source == nullptr || destination == nullptr)
        return gem;

    gem.sourcePath = source->getReference();
    gem.destinationPath = destination->getReference();
    gem.sourceFileName = source->fileName;
    gem.destinationFileName = destination->fileName;
    gem.keyProfileId = destination->activeKeyProfile.toId();

    // The summary comes from the cache, so the explanations need to be current before a Gem is
    // made. Without an entry the summary stays as the default Gem has it.
    if ((size_t) row - 1 < transitionExplanations.size())
        gem.transitionSummary = transitionExplanations[(size_t) row - 1].summary;

    gem.contextJson = writeGemContextJson (row, *source, *destination);
    return gem;
}

// Describes the pair as the Mix has it now: general settings, both tracks, the planner's present
// verdict, and the recorded transition if there is one. Optional parts are left out when unknown,
// not written as zero.
juce::String KeywiseMixComponent::writeGemContextJson (int row, const KeywiseTrackRecord& source,
                                                       const KeywiseTrackRecord& destination) const
{
    const auto& settings = document.settings;
    // DynamicObject is reference counted, and the count is first held by the juce::var made around
    // it. Each object created here therefore has to end up in one, as planner and authored do when
    // they are set as properties.
    auto* context = new juce::DynamicObject();
    context->setProperty ("format", "velqo-keywise-dj-gem-context");
    context->setProperty ("version", 1);
    context->setProperty ("direction", "source-to-destination");
    context->setProperty ("mixName", document.name);
    context->setProperty ("keyModel", keyModelId (settings.keyModel));
    context->setProperty ("keyMatchingScope", scopeId (settings.match.keyMatchingScope));
    // Positions count from 1, so row 4 is written as 5.
    context->setProperty ("destinationPosition", row + 1);

    if (const auto mixBpm = getMixBpm())
        context->setProperty ("mixBpm", *mixBpm);

    // The flag picks which end of the track is described: the source's outgoing key and the
    // destination's incoming key are the two that meet.
    context->setProperty ("source", writeGemContextTrack (source, true));
    context->setProperty ("destination", writeGemContextTrack (destination, false));

    // Entry row - 1 of the cache belongs to the transition into row, hence the offset here and the
    // plain row for the slot's provenance further down.
    if (row >= 1 && (size_t) row - 1 < transitionExplanations.size())
    {
        const auto& explanation = transitionExplanations[(size_t) row - 1];
        const auto& evaluation = explanation.current;
        auto* planner = new juce::DynamicObject();
        planner->setProperty ("compatible", evaluation.accepted);
        planner->setProperty ("relationRule", evaluation.ruleId);
        planner->setProperty ("bpmStrategy", bpmStrategyOption (evaluation.bpmStrategy).id);
        planner->setProperty ("pitchShiftSemitones", evaluation.pitchShiftSemitones);
        planner->setProperty ("score", evaluation.score);
        planner->setProperty ("summary", explanation.summary);
        // Tells a detail of 0 that was measured from one that is unknown. A negative fit is
        // written as 0, so -0.3 bits becomes 0.
        planner->setProperty ("hasKeywiseDetail", evaluation.chromaFitKnown);

        if (evaluation.chromaFitKnown)
            planner->setProperty ("keywiseDetailBits", juce::jmax (0.0, evaluation.chromaFit));

        context->setProperty ("plannerTransition", juce::var (planner));

        const auto& provenance = document.slots[(size_t) row].incomingApproval.transitionProvenance;

        // Needs both: the explanation has to rest on a recorded transition, and the slot has to
        // carry its provenance. The values are those kept with the approval, so the BPM or scope
        // here can differ from the Mix's present ones above.
        if (explanation.recorded && provenance.has_value())
        {
            auto* authored = new juce::DynamicObject();
            authored->setProperty ("origin", transitionOriginName (provenance->origin));
            authored->setProperty ("transitionProfile", provenance->transitionProfileName);
            authored->setProperty ("relationRule", provenance->relationRuleId);
            authored->setProperty ("keyProfile", provenance->keyProfile.toId());
            authored->setProperty ("keyMatchingScope", keyMatchingScopeOption (provenance->keyMatchingScope).id);
            authored->setProperty ("bpmStrategy", bpmStrategyOption (provenance->bpmStrategy).id);
            authored->setProperty ("mixBpm", provenance->targetBpm);
            authored->setProperty ("sourceBpmComparisonMultiplier", provenance->sourceBpmComparisonMultiplier);
            authored->setProperty ("destinationBpmComparisonMultiplier", provenance->destinationBpmComparisonMultiplier);
            authored->setProperty ("summary", provenance->summary);
            context->setProperty ("authoredTransition", juce::var (authored));
        }
    }

    // The gain that brings the destination to the source's level: a source at -10 dB and a
    // destination at -13 dB give +3. A difference with one level missing would mean nothing, so
    // both have to be valid.
    if (source.levelAnalysis.isValid() && destination.levelAnalysis.isValid())
        context->setProperty ("destinationGainRelativeToSourceDb",
                              source.levelAnalysis.distributionLevelDb - destination.levelAnalysis.distributionLevelDb);

    // The project's writer: JUCE's own escapes every non-ASCII character, some of them wrongly.
    return PluginJson::toString (juce::var (context), false, 15);
}

// Describes one track of the pair under the Mix's present settings. Keys are taken after the pitch
// shift, while detectedDisplayKey and detectedBpm keep what the analysis found.
juce::var KeywiseMixComponent::writeGemContextTrack (const KeywiseTrackRecord& track, bool isSource) const
{
    const auto& settings = document.settings;
    const auto scope = settings.match.keyMatchingScope;
    const auto fit = getTrackBpmMatch (track);
    // Without a BPM match the track is described as unshifted and at its own tempo, whatever the
    // other fields of the result hold.
    const auto shift = fit.matched ? (int) fit.pitchShiftSemitones : 0;
    const auto multiplier = fit.matched ? fit.comparisonMultiplier : 1.0;
    const auto incoming = track.incomingKey (scope, shift);
    const auto outgoing = track.outgoingKey (scope, shift);

    auto* object = new juce::DynamicObject();
    // The reference goes through pathAsUtf8Text because a path need not be valid UTF-8, while the
    // JSON text has to be.
    object->setProperty ("path", pathAsUtf8Text (track.getReference()));
    object->setProperty ("fileName", track.fileName);
    object->setProperty ("displayKey", getRowKeyText (track));
    object->setProperty ("detectedDisplayKey", track.getDisplayKey (false));
    // Only the end that takes part in the transition is written, under a property name that says
    // which. An invalid key becomes empty text here, not the "-" that keyName would give.
    object->setProperty (isSource ? "outgoingKey" : "incomingKey",
                         isSource ? (outgoing.isValid() ? keyName (settings.keyModel, outgoing) : juce::String())
                                  : (incoming.isValid() ? keyName (settings.keyModel, incoming) : juce::String()));
    object->setProperty ("bpm", track.getEffectiveBpm());

    // bpm above already holds the effective tempo, so the detected one is added only where an
    // override hides it.
    if (track.bpmOverride.has_value())
        object->setProperty ("detectedBpm", track.bpm);

    // An exact comparison will do, as 1.0 is also the value set above for an unmatched track.
    // Absent properties mean a multiplier of 1.
    if (multiplier != 1.0)
    {
        object->setProperty ("bpmComparisonMultiplier", multiplier);
        object->setProperty ("bpmRelationship", bpmRelationName (multiplier));
    }

    object->setProperty ("pitchShiftSemitones", shift);
    object->setProperty ("keyModel", keyModelId (track.keyModel));
    object->setProperty ("keyProfileId", track.activeKeyProfile.toId());

    if (track.keyAnalysis.isValid())
    {
        object->setProperty ("keyAlgorithmId", track.keyAnalysis.algorithm);
        object->setProperty ("keyAlgorithmVersion", track.keyAnalysis.algorithmVersion);
        object->setProperty ("keyEvidenceFormatVersion", track.keyAnalysis.version);
        object->setProperty ("keyFeatureExtractor", track.keyAnalysis.featureExtractor);
        object->setProperty ("keyScopeModel", track.keyAnalysis.scopeModel);
    }

    if (track.levelAnalysis.isValid())
    {
        object->setProperty ("ecmaDistributionLevelDb", track.levelAnalysis.distributionLevelDb);

        // JSON has no number for infinity or NaN, so a loudness that isn't finite is left out
        // while the distribution level is still written.
        if (std::isfinite (track.levelAnalysis.integratedLufs))
            object->setProperty ("integratedLufs", track.levelAnalysis.integratedLufs);
    }

    return juce::var (object);
}
