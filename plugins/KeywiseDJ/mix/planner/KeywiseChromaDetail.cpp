#include "KeywiseChromaDetail.h"

#include "KeywiseModeScorer.h"
#include "KeywiseTrackRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
// For each rotated state index, the index it was read from.
std::array<int, relationStateCount> rotationSources (int semitones)
{
    std::array<int, relationStateCount> sources {};
    const int shift = ((semitones % 12) + 12) % 12;

    for (int mode = 0; mode < relationModeCount; ++mode)
        for (int root = 0; root < 12; ++root)
            sources[(size_t) (root + 12 * mode)] = (root - shift + 12) % 12 + 12 * mode;

    return sources;
}

double sumOf (const KeywiseKeyDistribution& distribution)
{
    double sum = 0.0;

    for (auto share : distribution)
        sum += share;

    return sum;
}
} // namespace

KeywiseChromaDetail makeChromaDetail (const KeywiseTrackRecord& track, int keyMatchingScope, KeywiseModeScorer& scorer)
{
    KeywiseChromaDetail detail;
    const auto& evidence = track.keyAnalysis;

    if (! evidence.isValid())
        return detail;

    const auto& profile = track.activeKeyProfile;

    if (keyMatchingScope == 0)
    {
        detail.startSide = keyDistributionOfChroma (evidence.getContourChroma (evidence.firstHalf, profile), scorer);
        detail.endSide = keyDistributionOfChroma (evidence.getContourChroma (evidence.secondHalf, profile), scorer);
    }
    else if (keyMatchingScope == 1)
    {
        detail.startSide = keyDistributionOfChroma (evidence.getWholeChroma (profile), scorer);
        detail.endSide = detail.startSide;
    }

    detail.valid = true;
    return detail;
}

KeywiseChromaDetail shiftChromaDetail (const KeywiseChromaDetail& detail, int semitones)
{
    if (! detail.valid || semitones == 0)
        return detail;

    KeywiseChromaDetail shifted;
    shifted.startSide = rotateKeyDistribution (detail.startSide, semitones);
    shifted.endSide = rotateKeyDistribution (detail.endSide, semitones);
    shifted.valid = true;
    return shifted;
}

KeywiseKeyDistribution rotateKeyDistribution (const KeywiseKeyDistribution& distribution, int semitones)
{
    const auto sources = rotationSources (semitones);
    KeywiseKeyDistribution rotated {};

    for (size_t index = 0; index < rotated.size(); ++index)
        rotated[index] = distribution[(size_t) sources[index]];

    return rotated;
}

KeywiseKeyDistribution keyDistributionOfChroma (const std::array<double, 12>& chroma, KeywiseModeScorer& scorer)
{
    scorer.reset();
    scorer.addChroma (chroma, 1.0);

    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    return scorer.getModeDistribution();
}

double chromaFit (const KeywiseKeyDistribution& source, const KeywiseKeyDistribution& destination, const KeywiseRelationRule& rule)
{
    return chromaFit (source, 0, destination, 0, rule);
}

double chromaFit (const KeywiseKeyDistribution& source, int sourceShift,
                  const KeywiseKeyDistribution& destination, int destinationShift, const KeywiseRelationRule& rule)
{
    const auto p = sumOf (source);
    const auto q = sumOf (destination);

    if (! (p > 0.0) || ! (q > 0.0))
        return -1.0;

    const auto sourceIndex = rotationSources (sourceShift);
    const auto destinationIndex = rotationSources (destinationShift);
    double sum = 0.0;

    for (auto pair : rule.acceptedPairs)
        sum += source[(size_t) sourceIndex[(size_t) (pair / relationStateCount)]]
             * destination[(size_t) destinationIndex[(size_t) (pair % relationStateCount)]];

    const auto gained = sum / (p * q);

    if (! (gained > 0.0))
        return 0.0;

    const auto share = (double) rule.acceptedPairs.size() / (double) relationPairCount;

    if (! (share > 0.0))
        return 0.0;

    return std::max (std::log2 (gained / share), 0.0);
}
