#pragma once

#include "KeywiseKeyProfile.h"
#include "KeywiseKeyResult.h"

#include <cstdint>

struct KeywiseKeyAnalysisEvidence;

/** One key profile's key results for a track: whole track, first half and second half, with the
    share in percent of the chosen mode within its major or minor family (-1 where no mode was
    chosen). Detection stores one per evaluated profile; the Library re-derives the active one from
    the stored evidence whenever the key model changes.
*/
struct KeywiseKeyProfileResult
{
    KeywiseKeyProfile profile { KeyContourType::ecma418, 83.0 };
    KeywiseKeyResult keyResult;
    KeywiseKeyResult keyStartResult;
    KeywiseKeyResult keyEndResult;
    int32_t conditionalModePercent = -1;
    int32_t startConditionalModePercent = -1;
    int32_t endConditionalModePercent = -1;
};

/** A profile's results under a key model (KeywiseKeyModel): the stored modal result unchanged for
    velqo-modal; the linear model's major/minor key for benchmark-major-minor; otherwise the linear
    model's tonic and family with the mode chosen by the modal scorer from the evidence's chroma. */
KeywiseKeyProfileResult evaluateKeyProfile (const KeywiseKeyAnalysisEvidence& evidence, const KeywiseKeyProfileResult& stored,
                                            int keyModel, bool flatSpelling, bool padKeycode);

/** The id of benchmark-guided-modal in the detection report: the linear model id followed by
    "+contour-profiled-velqo-modal-v3". */
juce::String getCompatibilityAdjustedModalModelId();
