// The Mix's loudness target and plan: how loud the Mix plays when every track plays with its own
// fixed gain, and the bus gain that brings it to the target. The main window's target control
// and the table's gain column read these.

#include "KeywiseMixComponent.h"

#include "KeywiseLevelContour.h"

#include <cmath>

const KeywiseLevelAnalysis* KeywiseMixComponent::getLevelAnalysis (const juce::String& path) const
{
    const auto* track = findLibraryTrack (path);

    // The fixed track gain is defined on the ECMA-418 distribution level only.
    if (track == nullptr || ! track->levelAnalysis.isValid() || track->levelAnalysis.contour != KeywiseLevelContour::ecma418)
        return nullptr;

    return &track->levelAnalysis;
}

KeywiseMixLoudnessSummary KeywiseMixComponent::computeLoudnessPlan() const
{
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve (document.slots.size());

    for (const auto& slot : document.slots)
        if (const auto* analysis = getLevelAnalysis (slot.path); analysis != nullptr && std::isfinite (analysis->integratedLufs))
            pairs.emplace_back (analysis->distributionLevelDb, analysis->integratedLufs);

    return summariseMixLoudness (document.settings.targetLufs, pairs, (int) document.slots.size());
}

void KeywiseMixComponent::setLoudnessTarget (double lufs, bool commit)
{
    if (! documentReady || awaitingWorker)
        return;

    // NaN is not a target; it keeps what the Mix has.
    if (std::isnan (lufs))
        return;

    const auto value = juce::jlimit (-70.0, 0.0, lufs);

    if (value != document.settings.targetLufs)
    {
        document.settings.targetLufs = value;
        refreshSettingsPage(); // its Reset button follows the difference to a new Mix's settings
    }

    // An equal document makes no undo step: the session ignores it.
    if (commit)
        commitChange ("Change Loudness Target");
}
