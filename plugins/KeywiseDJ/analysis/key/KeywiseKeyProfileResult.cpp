#include "KeywiseKeyProfileResult.h"

#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyModel.h"
#include "KeywiseLinearKeyModel.h"
#include "KeywiseModeScorer.h"

#include <array>
#include <cmath>

namespace
{
// How much more than the base mode's (ionian, aeolian) another mode's fit must gain before the guided
// model reads it (KeywiseModeScorer::getGainOverBase). The tonic and family come from a model fitted
// on major and minor pieces, and chroma taken from real instruments puts overtone energy on degrees a
// piece does not play: a natural-minor piece's major sixth gets the fifths of its second degree and
// the major thirds of its fourth, a major piece's raised fourth those of its seventh and second, so
// the plain comparison of fits read many such pieces as dorian or lydian on near-ties. Fitted by
// tools/evaluate-key-models --fit-margins on the training pieces of the major/minor and the modal
// key corpora: the gain above which the most of the base mode's and that mode's pieces are read in
// their own mode; never below 0 (for mixolydian the best lay below the plain comparison).
constexpr std::array<double, KeywiseKeyMode::count> guidedModeMargins = [] {
    std::array<double, KeywiseKeyMode::count> margins {};
    margins[KeywiseKeyMode::lydian] = 0.22;
    margins[KeywiseKeyMode::mixolydian] = 0.0;
    margins[KeywiseKeyMode::dorian] = 0.31;
    margins[KeywiseKeyMode::phrygian] = 0.01;
    return margins;
}();

void evaluateScope (const KeywiseKeyAnalysisEvidence& evidence, const KeywiseKeyProfile& profile, int scope, int keyModel,
                    bool flatSpelling, bool padKeycode, KeywiseKeyResult& result, int32_t& percent)
{
    const auto linear = evidence.estimateKey (scope, profile, flatSpelling, padKeycode);

    if (! linear.isPresent())
        return;

    if (keyModel == KeywiseKeyModel::benchmarkMajorMinor)
    {
        result = linear;
        return;
    }

    const auto chroma = scope == 0 ? evidence.getWholeChroma (profile)
                                   : evidence.getContourChroma (scope == 1 ? evidence.firstHalf : evidence.secondHalf, profile);
    KeywiseModeScorer scorer;
    scorer.addChroma (chroma, 1.0);

    bool anyScore = false;

    for (const auto& mode : scorer.getModes())
        for (auto score : mode.scores)
            anyScore = anyScore || score > 0.0;

    if (! anyScore)
        return;

    const int family = linear.modeName == "minor" ? 1 : 0;
    const auto choice = scorer.chooseModeOverBase (linear.rootValue, family, chroma, guidedModeMargins);

    if (! choice.startKey.isValid())
        return;

    // Tonic, family and accuracy stay the linear model's; only the mode within the family is the chroma's.
    fillKeyResult (result, choice.startKey, linear.accuracyPercent, flatSpelling, padKeycode);
    percent = (int32_t) std::lround (100.0 * choice.confidence);
}
} // namespace

KeywiseKeyProfileResult evaluateKeyProfile (const KeywiseKeyAnalysisEvidence& evidence, const KeywiseKeyProfileResult& stored,
                                            int keyModel, bool flatSpelling, bool padKeycode)
{
    if (keyModel == KeywiseKeyModel::velqoModal)
        return stored;

    KeywiseKeyProfileResult result;
    result.profile = stored.profile.normalised();

    evaluateScope (evidence, result.profile, 0, keyModel, flatSpelling, padKeycode, result.keyResult, result.conditionalModePercent);
    evaluateScope (evidence, result.profile, 1, keyModel, flatSpelling, padKeycode, result.keyStartResult,
                   result.startConditionalModePercent);
    evaluateScope (evidence, result.profile, 2, keyModel, flatSpelling, padKeycode, result.keyEndResult,
                   result.endConditionalModePercent);
    return result;
}

juce::String getCompatibilityAdjustedModalModelId()
{
    return KeywiseLinearKeyModel::getModelId() + "+contour-profiled-velqo-modal-v3";
}
