#pragma once

#include "KeywiseKey.h"

#include <optional>

/** The key space of transition rules: the six relation modes (locrian never takes part) times
    twelve roots give 72 states, and every ordered pair of states is one directed pair. Masks, pair
    tables and the planner all index keys this way, so the numbering is part of every stored rule.
*/

inline constexpr int relationModeCount = 6;
inline constexpr int relationStateCount = 12 * relationModeCount;                 // 72
inline constexpr int relationPairCount = relationStateCount * relationStateCount; // 5184

/** root + 12 × relation-mode index, or -1 when the root is outside 0..11 or the mode is not a
    relation mode. */
int32_t relationStateIndex (int32_t root, int32_t mode) noexcept;

/** Source state index × 72 + destination state index (0..5183), or -1 when either key is outside
    the relation space. */
int32_t statePairIndex (int32_t sourceRoot, int32_t sourceMode, int32_t destinationRoot, int32_t destinationMode) noexcept;

/** The mode value of a relation-mode index (they coincide), or -1 outside 0..5. */
int32_t relationModeAt (int32_t index) noexcept;

/** The relation-mode index of a mode value, or -1 for locrian and any other value. */
int32_t relationModeIndex (int32_t mode) noexcept;

/** The relation mode whose lower-case mode word equals the text exactly ("dorian"); none for
    "locrian", other spellings and the empty text. */
std::optional<int32_t> parseRelationModeName (const juce::String& text);

/** The position of a relation mode on the mode wheel (ionian 0, dorian 1, phrygian 2, lydian 3,
    mixolydian 4, aeolian 5), or -1 for any other value. */
int32_t modeWheelPosition (int32_t mode) noexcept;
