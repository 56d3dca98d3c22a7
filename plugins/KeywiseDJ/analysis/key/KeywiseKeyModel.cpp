/*
 * Converts key model numbers to ids and display names and back, and words a root and mode as key
 * text. Numbers index two parallel tables after an unknown one has become model 0, while unknown
 * text is rejected and not given a default.
 */
#include "KeywiseKeyModel.h"

#include "KeywiseKey.h"

#include <algorithm>
#include <iterator>

namespace
{
// Both tables are indexed by the model number, so their order must follow KeywiseKeyModel::Index.
constexpr const char* keyModelIds[] { "benchmark-guided-modal", "benchmark-major-minor", "velqo-modal" };
constexpr const char* keyModelDisplayNames[] { "Benchmark-Guided Modal", "Benchmark Major/minor", "Chroma-Driven Modal" };

// Keeps the table index in range: 7 or -1 becomes 0. A model added to the tables but not here
// would show up as model 0.
int knownKeyModelOrDefault (int model) noexcept
{
    return (model == KeywiseKeyModel::benchmarkMajorMinor || model == KeywiseKeyModel::velqoModal)
               ? model
               : KeywiseKeyModel::benchmarkGuidedModal;
}
} // namespace

juce::String getKeyModelId (int model)
{
    return keyModelIds[knownKeyModelOrDefault (model)];
}

juce::String getKeyModelDisplayName (int model)
{
    return keyModelDisplayNames[knownKeyModelOrDefault (model)];
}

bool parseKeyModelId (const juce::String& text, int& model)
{
    const auto s = text.trim().toLowerCase();

    for (int candidate = 0; candidate < (int) std::size (keyModelIds); ++candidate)
    {
        if (s == keyModelIds[candidate])
        {
            model = candidate;
            return true;
        }
    }

    return false;
}

juce::String formatKeyForKeyModel (int model, int root, int mode)
{
    if (root < 0 || root > 11)
        return {};

    if (std::find (canonicalKeyModeOrder.begin(), canonicalKeyModeOrder.end(), mode) == canonicalKeyModeOrder.end())
        return {};

    // The major/minor model shows its family names; its ionian and aeolian are an internal representation.
    if (model == KeywiseKeyModel::benchmarkMajorMinor)
    {
        if (mode == KeywiseKeyMode::ionian)
            return getRootName (root) + " Major";

        if (mode == KeywiseKeyMode::aeolian)
            return getRootName (root) + " minor";
    }

    // Under the major/minor model, modes other than ionian and aeolian also end here.
    return Re3Key (root, mode).toLongText (true);
}
