#pragma once

#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseMatchSettings.h"

#include <optional>

/** The planning settings of one Mix: which key detector and key profile it reads, the planner's
    matching settings, the transition preset the profile came from, the candidate filters, the
    loudness and tempo targets and how the planner searches. A plain value; a new Mix starts from
    the built-in defaults of the constructor.
*/
struct KeywiseMixSettings
{
    /** Key model 0, ecma418 at 83 dB SPL, default matching, factory preset 0, no groups, source
        playlist on, -14 LUFS, no target BPM, prefer-stable, automatic search. */
    KeywiseMixSettings();

    int32_t keyModel = KeywiseKeyModel::benchmarkGuidedModal;
    KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
    KeywiseMatchSettings match;
    juce::String transitionPresetId; // a hint of which transition preset the profile came from
    juce::String transitionPresetName;
    juce::StringArray groupIds;
    bool useSourcePlaylist = true;
    double targetLufs = -14.0;       // valid -70..0
    std::optional<double> targetBpm; // valid 40..300; absent: the Mix BPM follows its first track
    int32_t keyChangePolicy = KeywiseKeyChangePolicy::preferStable;
    int32_t searchMode = KeywiseSearchMode::automatic;

    /** Every field: doubles exactly (a NaN is never equal), the key profiles by
        KeywiseKeyProfile::matches, the transition profiles rule by rule, texts exactly. The undo
        stack and the settings reset tell changes by it. */
    bool operator== (const KeywiseMixSettings& other) const;
    bool operator!= (const KeywiseMixSettings& other) const { return ! operator== (other); }
};
