#pragma once

#include <utility>
#include <vector>

/** The fixed gain in dB that brings a track's ECMA-418 distribution level to the -14 dB reference at
    which Mix tracks play: -14 minus the level, 0 for a level that is not finite. The Mix target does
    not enter it. */
double trackGainToReferenceLoudness (double distributionLevelDb);

/** How loud a planned Mix plays and the bus gain that brings it to its target. */
struct KeywiseMixLoudnessSummary
{
    double level;   // LUFS; minus infinity when nothing was measured
    double busGain; // dB
    int measuredCount;
    int trackCount;

    /** Every track took part and both figures are finite: only then is the bus gain a
        recommendation. */
    bool isComplete() const noexcept;
};

/** The energy mean of the tracks' integrated loudness after their fixed track gain, and the
    difference to the target. Each pair is (distribution level dB, integrated LUFS); pairs with a
    value that is not finite are left out. A negative track count counts as 0. */
KeywiseMixLoudnessSummary summariseMixLoudness (double targetLufs, const std::vector<std::pair<double, double>>& pairs,
                                                int trackCount);
