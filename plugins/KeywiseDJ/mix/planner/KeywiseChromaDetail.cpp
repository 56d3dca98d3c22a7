/*
 * Turns a track's chroma into shares over the 72 relation keys and measures how well two such
 * distributions suit a relation rule. The scorer makes the distributions, once per boundary; a
 * transposition afterwards only permutes their indices, so nothing is scored again. For the fit, a
 * rule's pairs and a distribution's sum are prepared once and then reused across many calls and
 * shifts.
 */
#include "KeywiseChromaDetail.h"

#include "KeywiseModeScorer.h"
#include "KeywiseTrackRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
using RotationTable = std::array<int, relationStateCount>;

// For each rotated state index, the index it was read from; one table per shift 0..11.
const RotationTable& rotationSources (int semitones)
{
    // Built on first use and shared from then on. With a shift of 5, index 14 (root 2, mode 1) is
    // read from (2 - 5 + 12) % 12 + 12 = 21.
    static const auto tables = [] {
        std::array<RotationTable, 12> all {};

        for (int shift = 0; shift < 12; ++shift)
            for (int mode = 0; mode < relationModeCount; ++mode)
                for (int root = 0; root < 12; ++root)
                    all[(size_t) shift][(size_t) (root + 12 * mode)] = (root - shift + 12) % 12 + 12 * mode;

        return all;
    }();

    // Folds any shift into 0..11, negative ones included: -1 and -13 both use table 11.
    return tables[(size_t) (((semitones % 12) + 12) % 12)];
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
        // One chroma serves the whole track, so copying the result saves a second scoring.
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
    const auto& sources = rotationSources (semitones);
    KeywiseKeyDistribution rotated {};

    for (size_t index = 0; index < rotated.size(); ++index)
        rotated[index] = distribution[(size_t) sources[index]];

    return rotated;
}

// Resets the scorer first, so one scorer can serve many chromas in turn; whatever it held before
// is lost.
KeywiseKeyDistribution keyDistributionOfChroma (const std::array<double, 12>& chroma, KeywiseModeScorer& scorer)
{
    scorer.reset();
    scorer.addChroma (chroma, 1.0);

    // Evidence the scorer still holds back has to be flushed before the distribution is read.
    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    return scorer.getModeDistribution();
}

// Splits the rule's pairs anew on each call; for many fits of one rule, keep a KeywiseRulePairs
// and call the other overload.
double chromaFit (const KeywiseKeyDistribution& source, const KeywiseKeyDistribution& destination, const KeywiseRelationRule& rule)
{
    return chromaFit (KeywiseChromaSide::of (source), 0, KeywiseChromaSide::of (destination), 0, KeywiseRulePairs::of (rule));
}

KeywiseRulePairs KeywiseRulePairs::of (const KeywiseRelationRule& rule)
{
    KeywiseRulePairs pairs;
    pairs.sources.reserve (rule.acceptedPairs.size());
    pairs.destinations.reserve (rule.acceptedPairs.size());

    // A pair is source x 72 + destination: 1000 splits into source 13 and destination 64. States
    // end at 71, so a byte holds them.
    for (auto pair : rule.acceptedPairs)
    {
        pairs.sources.push_back ((uint8_t) (pair / relationStateCount));
        pairs.destinations.push_back ((uint8_t) (pair % relationStateCount));
    }

    return pairs;
}

// Keeps a pointer, so the distribution must outlive the side. Rotation only reorders shares, so
// the one sum holds for every shift.
KeywiseChromaSide KeywiseChromaSide::of (const KeywiseKeyDistribution& shares)
{
    return { &shares, sumOf (shares) };
}

double chromaFit (const KeywiseChromaSide& source, int sourceShift,
                  const KeywiseChromaSide& destination, int destinationShift, const KeywiseRulePairs& pairs)
{
    // Written as a negated comparison so that a NaN sum is turned away as well.
    if (! source.isPresent() || ! destination.isPresent() || ! (source.sum > 0.0) || ! (destination.sum > 0.0))
        return -1.0;

    const auto& p = *source.shares;
    const auto& q = *destination.shares;
    const auto& sourceIndex = rotationSources (sourceShift);
    const auto& destinationIndex = rotationSources (destinationShift);
    const auto count = pairs.sources.size();
    const auto* sources = pairs.sources.data();
    const auto* destinations = pairs.destinations.data();

    // Four running sums, so that the additions need not wait for each other; held in locals, as
    // an array they went through memory on every addition.
    double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
    size_t i = 0;

    // Whole octaves leave each index where it is, so the table lookups can be skipped with the
    // same result.
    if (sourceShift % 12 == 0 && destinationShift % 12 == 0)
    {
        for (; i + 4 <= count; i += 4)
        {
            sum0 += p[sources[i]] * q[destinations[i]];
            sum1 += p[sources[i + 1]] * q[destinations[i + 1]];
            sum2 += p[sources[i + 2]] * q[destinations[i + 2]];
            sum3 += p[sources[i + 3]] * q[destinations[i + 3]];
        }

        for (; i < count; ++i)
            sum0 += p[sources[i]] * q[destinations[i]];
    }
    else
    {
        // The rule speaks of keys after the shift, so each state is mapped back to the index its
        // share has in the unrotated distribution.
        const auto product = [&] (size_t k) {
            return p[(size_t) sourceIndex[sources[k]]] * q[(size_t) destinationIndex[destinations[k]]];
        };

        for (; i + 4 <= count; i += 4)
        {
            sum0 += product (i);
            sum1 += product (i + 1);
            sum2 += product (i + 2);
            sum3 += product (i + 3);
        }

        for (; i < count; ++i)
            sum0 += product (i);
    }

    const auto sum = (sum0 + sum1) + (sum2 + sum3);

    // Dividing by both sums makes this a probability even when the shares do not add up to 1.
    const auto gained = sum / (source.sum * destination.sum);

    if (! (gained > 0.0))
        return 0.0;

    const auto share = (double) count / (double) relationPairCount;

    if (! (share > 0.0))
        return 0.0;

    // With 72 accepted pairs the share is 72 / 5184 = 1/72. Evidence lying wholly on one accepted
    // pair gains 1, which gives log2 (72), about 6.17 bits; evidence spread evenly gains 1/72 and
    // gives 0. Anything below chance is raised to 0, which keeps -1 for absent evidence.
    return std::max (std::log2 (gained / share), 0.0);
}
