#pragma once

#include "KeywiseLibrary.h"

#include <vector>

/** A saved Gem: a directed pair of tracks (source, then destination) the user kept, with its rank
    and the judgement it was saved with. The path keys are derived from the paths when needed. */
struct KeywiseLibrary::SavedGem
{
    juce::String sourcePath;
    juce::String destinationPath;
    juce::String sourceFileName;
    juce::String destinationFileName;
    juce::String keyProfileId;
    juce::String transitionSummary;
    juce::String contextJson;
    int rank = 0;                  // 1..5; 0 = unranked
    juce::int64 createdTimeMs = 0; // 0 or less: the time of saving
    juce::int64 updatedTimeMs = 0;
};

struct KeywiseLibrary::SavedGemListResult
{
    juce::File databaseFile;
    int32_t count = 0;
    bool cancelled = false;
    juce::String error;
    std::vector<SavedGem> gems;

    bool succeeded() const { return ! cancelled && error.isEmpty(); }
};
