/*
 * Turns per-track loudness figures into one level for the Mix and the bus gain to its target. Each
 * usable pair first gets the track's fixed gain, and the counts tell afterwards whether the level
 * covers the whole Mix.
 */
#include "KeywiseMixLoudness.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double referenceLevelDb = -14.0;
} // namespace

double trackGainToReferenceLoudness (double distributionLevelDb)
{
    return std::isfinite (distributionLevelDb) ? referenceLevelDb - distributionLevelDb : 0.0;
}

bool KeywiseMixLoudnessSummary::isComplete() const noexcept
{
    return trackCount > 0 && measuredCount == trackCount && std::isfinite (level) && std::isfinite (busGain);
}

KeywiseMixLoudnessSummary summariseMixLoudness (double targetLufs, const std::vector<std::pair<double, double>>& pairs,
                                                int trackCount)
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
    KeywiseMixLoudnessSummary summary { minusInfinity, minusInfinity, 0, trackCount < 0 ? 0 : trackCount };
    double energySum = 0.0;

    for (const auto& [level, integrated] : pairs)
    {
        if (! std::isfinite (level) || ! std::isfinite (integrated))
            continue;

        ++summary.measuredCount;
        // Energies, not decibels, are averaged.
        energySum += std::pow (10.0, (trackGainToReferenceLoudness (level) + integrated) / 10.0);
    }

    // Level and gain are still minus infinity here, so isComplete() is false.
    if (! std::isfinite (targetLufs) || summary.measuredCount == 0 || ! (energySum > 0.0))
        return summary;

    // One track at -10 dB and -9 LUFS plays at -13 LUFS; a target of -14 gives a bus gain of -1
    // dB.
    summary.level = 10.0 * std::log10 (energySum / summary.measuredCount);
    summary.busGain = targetLufs - summary.level;
    return summary;
}
