#pragma once

#include <juce_core/juce_core.h>

/** What a preset catalogue change gives back: the id of the preset it created, changed or removed
    (empty on failure, after opening and after an export) and the sentence for the user (empty on
    success). Both preset catalogues use it. */
struct KeywisePresetCatalogResult
{
    juce::String presetId;
    juce::String error;
};
