/*
 * Maps keys and ordered pairs of keys to dense integers, and modes to their names and wheel
 * positions. Pair numbers are built from state numbers and those from mode indexes, and a -1 from
 * a lower step is passed up as -1.
 */
#include "KeywiseRelationKeySpace.h"

int32_t relationStateIndex (int32_t root, int32_t mode) noexcept
{
    const auto modeIndex = relationModeIndex (mode);

    if (root < 0 || root > 11 || modeIndex < 0)
        return -1;

    // Root 9 with mode index 1 gives state 21.
    return root + 12 * modeIndex;
}

int32_t statePairIndex (int32_t sourceRoot, int32_t sourceMode, int32_t destinationRoot, int32_t destinationMode) noexcept
{
    const auto source = relationStateIndex (sourceRoot, sourceMode);
    const auto destination = relationStateIndex (destinationRoot, destinationMode);

    if (source < 0 || destination < 0)
        return -1;

    // The source is the major part: state 21 to state 60 is pair 21 * 72 + 60 = 1572.
    return source * relationStateCount + destination;
}

int32_t relationModeAt (int32_t index) noexcept
{
    return (index >= 0 && index < relationModeCount) ? static_cast<int32_t> (supportedKeyModes[(size_t) index]) : -1;
}

int32_t relationModeIndex (int32_t mode) noexcept
{
    for (size_t index = 0; index < supportedKeyModes.size(); ++index)
        if (supportedKeyModes[index] == mode)
            return static_cast<int32_t> (index);

    return -1;
}

std::optional<int32_t> parseRelationModeName (const juce::String& text)
{
    for (auto mode : supportedKeyModes)
        if (text.isNotEmpty() && getSupportedModeName (mode) == text)
            return mode;

    return std::nullopt;
}

int32_t modeWheelPosition (int32_t mode) noexcept
{
    for (size_t position = 0; position < canonicalKeyModeOrder.size(); ++position)
        if (canonicalKeyModeOrder[position] == mode)
            return static_cast<int32_t> (position);

    return -1;
}
