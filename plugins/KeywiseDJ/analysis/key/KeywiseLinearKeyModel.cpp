/*
 * Estimates a major or minor key from the stored note bins of a track's two halves. estimateKey
 * picks the halves for the scope, weights their bins by the profile's contour and has makeFeatures
 * compress and normalise them; scoreKeys then rates 24 keys and chooseKey turns the best into a
 * result. Bins and key roots count from A, but the scores count tonics from C, so both scoreKeys
 * and chooseKey shift by 3. The contour weights are kept per thread between calls.
 */
#include "KeywiseLinearKeyModel.h"

#include "KeywiseKeyAnalysisEvidence.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Compressed, contour-weighted bins of one slot, summing to 1; false when nothing is left.
bool makeFeatures (const std::vector<double>& values, const std::array<double, KeywiseLinearKeyModel::binCount>& binWeights,
                   KeywiseLinearKeyModel::Features& features)
{
    double sum = 0.0;

    for (int j = 0; j < KeywiseLinearKeyModel::binCount; ++j)
    {
        // Negative products are raised to 0 first, since a fractional power of a negative number
        // is NaN.
        features[(size_t) j] = std::pow (std::max (binWeights[(size_t) j] * values[(size_t) j], 0.0), 0.375);
        sum += features[(size_t) j];
    }

    // Written as a negation so that a NaN sum is refused too. The features are then not normalised
    // and must not be used.
    if (! (sum > 0.0))
        return false;

    for (auto& feature : features)
        feature /= sum;

    return true;
}
} // namespace

juce::String KeywiseLinearKeyModel::getModelId()
{
    return "public-benchmark-balanced-linear-v1";
}

std::array<double, 24> KeywiseLinearKeyModel::scoreKeys (const Features& firstSlot, const Features& secondSlot)
{
    std::array<double, 24> scores {};
    const Features* slots[] { &firstSlot, &secondSlot };

    for (int tonic = 0; tonic < 12; ++tonic)
    {
        // Tonics count from C; the bins count from A, where C is 3.
        const int binTonic = (tonic + 3) % 12;

        for (int mode = 0; mode < 2; ++mode)
        {
            double score = mode == 0 ? majorBias : minorBias;

            // The interval k wraps within its octave: for G, tonic 7, binTonic is 10, so k = 2
            // reads bin 0 of the same octave. The weight index for minor, first half, octave 2, k
            // = 7 is ((1 x 2 + 0) x 8 + 2) x 12 + 7 = 223.
            for (int half = 0; half < 2; ++half)
                for (int octave = 0; octave < octaveCount; ++octave)
                    for (int k = 0; k < 12; ++k)
                        score += weights[(size_t) (((mode * 2 + half) * octaveCount + octave) * 12 + k)]
                                 * (*slots[half])[(size_t) (octave * 12 + (binTonic + k) % 12)];

            scores[(size_t) (2 * tonic + mode)] = score;
        }
    }

    return scores;
}

KeywiseKeyResult KeywiseLinearKeyModel::chooseKey (const std::array<double, 24>& scores, bool flatSpelling, bool padKeycode)
{
    // The first maximum wins: a later key must score strictly higher.
    size_t best = 0;

    for (size_t i = 1; i < scores.size(); ++i)
        if (scores[i] > scores[best])
            best = i;

    double partition = 0.0;

    // Subtracting the best score keeps each exponential at 1 or below, so none overflows. The best
    // key adds exactly 1: 24 equal scores give a partition of 24 and 4 percent.
    for (auto score : scores)
        partition += std::exp (score - scores[best]);

    // Undoes the index 2 x tonic + mode: 19 gives tonic 9 and mode 1, A minor, whose root is (9 +
    // 3) % 12 = 0.
    const int tonic = (int) best / 2;
    const int mode = (int) best % 2;
    const Re3Key key ((tonic + 3) % 12, mode == 0 ? KeywiseKeyMode::ionian : KeywiseKeyMode::aeolian);

    KeywiseKeyResult result;
    result.rootName = key.getRootName (flatSpelling);
    // evaluateKeyProfile compares this text with "minor" to find the family, so the two must
    // change together.
    result.modeName = mode == 0 ? "major" : "minor";
    result.keyText = result.rootName + " " + result.modeName;
    result.keycode = key.getKeycode (padKeycode);
    result.rootValue = key.root;
    result.accuracyPercent = (int32_t) std::lround (100.0 / partition);
    return result;
}

KeywiseKeyResult KeywiseKeyAnalysisEvidence::estimateKey (int scope, const KeywiseKeyProfile& profile, bool flatSpelling,
                                                          bool padKeycode) const
{
    KeywiseKeyResult result;

    if (! isValid() || octaveCount != KeywiseLinearKeyModel::octaveCount)
        return result;

    // Normalised first, so that equivalent profiles share the kept weights and the exact
    // comparison of levels below is enough.
    const auto normalisedProfile = profile.normalised();

    // A bin's weight depends only on the profile and its frequency, and a Library's tracks share
    // both: each thread keeps the last set it worked out, which a load of 100,000 tracks would
    // otherwise work out again for each.
    struct BinWeights
    {
        bool made = false;
        int contourType = -1;
        double referenceSpl = 0.0;
        std::vector<double> frequencies;
        std::array<double, KeywiseLinearKeyModel::binCount> weights {};
    };

    // One set per thread needs no lock, but holds a single profile: alternating between two
    // profiles on a thread works the weights out on each call.
    thread_local BinWeights last;

    if (! last.made || last.contourType != normalisedProfile.contourType || ! (last.referenceSpl == normalisedProfile.referenceSpl)
        || last.frequencies != binFrequencies)
    {
        last.made = true;
        last.contourType = normalisedProfile.contourType;
        last.referenceSpl = normalisedProfile.referenceSpl;
        last.frequencies = binFrequencies;

        for (int j = 0; j < KeywiseLinearKeyModel::binCount; ++j)
            last.weights[(size_t) j] = normalisedProfile.contourType == KeyContourType::none
                                           ? 1.0
                                           : getContourBinWeight (normalisedProfile, binFrequencies[(size_t) j]);
    }

    const auto& binWeights = last.weights;

    const TemporalSegment* first = nullptr;
    const TemporalSegment* second = nullptr;

    switch (scope)
    {
        // The model always takes two slots. The whole track fills them with its two halves; a
        // single half fills both with itself.
        case 0:
            first = &firstHalf;
            second = &secondHalf;
            break;
        case 1:
            first = &firstHalf;
            second = &firstHalf;
            break;
        case 2:
            first = &secondHalf;
            second = &secondHalf;
            break;
        default: return result;
    }

    KeywiseLinearKeyModel::Features firstFeatures, secondFeatures;

    // Both slots must have something left, so a whole track with one silent half gets the empty
    // result.
    if (! makeFeatures (first->octaveNoteValues, binWeights, firstFeatures)
        || ! makeFeatures (second->octaveNoteValues, binWeights, secondFeatures))
        return result;

    return KeywiseLinearKeyModel::chooseKey (KeywiseLinearKeyModel::scoreKeys (firstFeatures, secondFeatures), flatSpelling,
                                             padKeycode);
}
