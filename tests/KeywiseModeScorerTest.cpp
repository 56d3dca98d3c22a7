#include "KeywiseModeScorer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <random>

namespace
{
using Chroma = KeywiseModeScorer::Chroma;

double totalScore (const KeywiseModeScorer& scorer)
{
    double total = 0.0;

    for (const auto& mode : scorer.getModes())
        total += std::accumulate (mode.scores.begin(), mode.scores.end(), 0.0);

    return total;
}

const KeywiseModeScorer::Mode& findMode (const KeywiseModeScorer& scorer, const char* name)
{
    for (const auto& mode : scorer.getModes())
        if (mode.name == name)
            return mode;

    throw std::runtime_error ("no such mode");
}

void expectNoKey (const KeywiseKeyEstimate& estimate)
{
    EXPECT_FALSE (estimate.startKey.isValid());
    EXPECT_FALSE (estimate.endKey.isValid());
    EXPECT_EQ (estimate.confidence, 0.0);
}
} // namespace

TEST (KeywiseModeScorer, ModesAndTemplatesInTableOrder)
{
    const KeywiseModeScorer scorer;
    const char* const names[] { "ionian", "lydian", "mixolydian", "aeolian", "dorian", "phrygian" };
    const int templateCounts[] { 1, 1, 1, 2, 2, 1 };
    const int keyModes[] { 0, 2, 3, 1, 4, 5 };

    ASSERT_EQ (scorer.getModes().size(), 6u);

    for (size_t i = 0; i < 6; ++i)
    {
        const auto& mode = scorer.getModes()[i];
        EXPECT_EQ (mode.name, names[i]);
        EXPECT_EQ (mode.majorFamily, i < 3);
        ASSERT_EQ (mode.templates.size(), 12u * (size_t) templateCounts[i]);

        for (size_t start = 0; start < mode.templates.size(); start += 12)
            EXPECT_NEAR (std::accumulate (mode.templates.begin() + (long) start, mode.templates.begin() + (long) start + 12, 0.0), 1.0, 1e-12);

        EXPECT_EQ (mode.toKey (14, true), Re3Key (2, keyModes[i]));
        EXPECT_EQ (mode.toKey (-1, false), Re3Key (11, i < 3 ? 0 : 1));
    }

    const std::vector<double> ionian { 0.2, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0, 0.12 };
    EXPECT_EQ (scorer.getModes()[0].templates, ionian);
    const std::vector<double> aeolian { 0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0,
                                        0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0, 0.12 };
    EXPECT_EQ (scorer.getModes()[3].templates, aeolian);

    KeywiseModeScorer::Mode unknown;
    unknown.name = "blues";
    EXPECT_FALSE (unknown.toKey (0, true).isValid());
}

TEST (KeywiseModeScorer, FramesAreScoredInChunksOfMoreThanATenthOfASecond)
{
    KeywiseModeScorer scorer;
    Chroma frame {};
    frame[0] = 1.0;

    scorer.addChroma (frame, 0.05);
    EXPECT_EQ (scorer.getPendingSeconds(), 0.05);
    scorer.addChroma (frame, 0.05);
    EXPECT_EQ (scorer.getPendingSeconds(), 0.1);
    EXPECT_EQ (totalScore (scorer), 0.0);
    expectNoKey (scorer.getBestKey (true)); // the query does not score what is pending

    scorer.addChroma (frame, 0.05);
    EXPECT_EQ (scorer.getPendingSeconds(), 0.0);
    EXPECT_GT (totalScore (scorer), 0.0);

    // The three frames were scored as one chunk, normalised: the ionian fit at A is its tonic weight.
    EXPECT_NEAR (findMode (scorer, "ionian").scores[0], 0.2, 1e-15);

    scorer.reset();
    EXPECT_EQ (totalScore (scorer), 0.0);
    expectNoKey (scorer.getBestKey (false));
}

TEST (KeywiseModeScorer, MajorTriadOnA)
{
    KeywiseModeScorer scorer;
    Chroma triad {};
    triad[0] = triad[4] = triad[7] = 1.0;
    scorer.addChroma (triad, 0.2);

    for (const char* name : { "ionian", "lydian", "mixolydian" })
        EXPECT_NEAR (findMode (scorer, name).scores[0], 0.52 / 3.0, 1e-15) << name;

    const auto estimate = scorer.getBestKey (false);
    EXPECT_EQ (estimate.startKey, Re3Key (0, 0));
    EXPECT_FALSE (estimate.endKey.isValid());
    EXPECT_NEAR (estimate.confidence, 0.519, 0.0005);
}

TEST (KeywiseModeScorer, ZeroChunkScoresNothing)
{
    KeywiseModeScorer scorer;
    scorer.addChroma (Chroma {}, 0.5);
    EXPECT_EQ (scorer.getPendingSeconds(), 0.0);
    EXPECT_EQ (totalScore (scorer), 0.0);
    expectNoKey (scorer.getBestKey (true));
    expectNoKey (scorer.chooseModeInFamily (3, 0, true));
}

TEST (KeywiseModeScorer, ChunkScoresAreEachModesOwnScoreToTheBit)
{
    // A chunk is scored for all modes at once, skipping zero weights and sharing the templates'
    // common beginnings; the sums must be those each mode makes on its own, NaNs included.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Chroma> chunks { { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
                                 { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
                                 { 3, -1, 2, 0, 5, 1e-300, 0, 7, 0, 1e300, 0, 2 },
                                 { 1, 0, 2, 0, nan, 0, 0, 1, 0, 3, 0, 0 } };
    std::mt19937 random (7);
    std::uniform_real_distribution<double> share (0.0, 9.0);

    for (int i = 0; i < 20; ++i)
    {
        Chroma chunk {};

        for (auto& value : chunk)
            value = share (random);

        chunks.push_back (chunk);
    }

    for (size_t c = 0; c < chunks.size(); ++c)
    {
        KeywiseModeScorer scorer;
        scorer.addChroma (chunks[c], 0.2);
        auto normalised = chunks[c];
        double sum = 0.0;

        for (auto value : normalised)
            sum += value;

        if (sum > 0.0)
            for (auto& value : normalised)
                value /= sum;

        for (const auto& scored : scorer.getModes())
        {
            auto alone = scored;
            alone.scores.fill (0.0);
            alone.score (normalised);
            EXPECT_EQ (std::memcmp (alone.scores.data(), scored.scores.data(), sizeof (alone.scores)), 0) << "chunk " << c << ", " << scored.name;
        }
    }
}

TEST (KeywiseModeScorer, DistributionAndFamilyChoice)
{
    // Equal energy everywhere: every mode gives every tonic the same share.
    KeywiseModeScorer flat;
    Chroma even;
    even.fill (1.0);
    flat.addChroma (even, 1.0);

    const auto distribution = flat.getModeDistribution();
    EXPECT_NEAR (std::accumulate (distribution.begin(), distribution.end(), 0.0), 1.0, 1e-12);

    for (int mode = 0; mode < 6; ++mode)
        EXPECT_NEAR (distribution[(size_t) (3 + 12 * mode)], 1.0 / 72.0, 1e-15) << mode;

    // Ties go to the later mode of the family.
    const auto minor = flat.chooseModeInFamily (3, 1, true);
    EXPECT_EQ (minor.startKey, Re3Key (3, KeywiseKeyMode::phrygian));
    EXPECT_NEAR (minor.confidence, 1.0 / 3.0, 1e-12);
    EXPECT_EQ (flat.chooseModeInFamily (3, 0, true).startKey, Re3Key (3, KeywiseKeyMode::mixolydian));

    // The scorer's own D dorian template: dorian wins within the minor family at D.
    KeywiseModeScorer scorer;
    scorer.addChroma ({ 0.16, 0, 0.12, 0.12, 0, 0.2, 0, 0.12, 0.16, 0, 0.12, 0 }, 1.0);

    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    const auto dorian = scorer.chooseModeInFamily (5, 1, true);
    EXPECT_EQ (dorian.startKey, Re3Key (5, KeywiseKeyMode::dorian));
    EXPECT_GT (dorian.confidence, 0.0);
    EXPECT_LT (dorian.confidence, 1.0);
    EXPECT_FALSE (dorian.endKey.isValid());

    const auto conventional = scorer.chooseModeInFamily (5, 1, false);
    EXPECT_EQ (conventional.startKey, Re3Key (5, KeywiseKeyMode::aeolian));
    EXPECT_EQ (conventional.confidence, 1.0);
    EXPECT_EQ (scorer.chooseModeInFamily (5, 0, false).startKey, Re3Key (5, KeywiseKeyMode::ionian));

    const std::pair<int, int> invalidTonicsAndFamilies[] { { -1, 0 }, { 12, 1 }, { 5, 2 }, { 5, -1 } };

    for (auto [tonic, family] : invalidTonicsAndFamilies)
        expectNoKey (scorer.chooseModeInFamily (tonic, family, true));
}

TEST (KeywiseModeScorer, FamilyChoiceComparesTheFitsAtTheTonic)
{
    // The chord tones of A minor's i-iv-v-i (A C E, D F A, E G B, A C E): plain natural minor. Per
    // mode, aeolian's two templates spread its total wider, so its share at A fell below phrygian's
    // although its fit there is the best of the family.
    KeywiseModeScorer scorer;
    Chroma chords {};

    for (auto note : { 0, 3, 7, 5, 8, 0, 7, 10, 2, 0, 3, 7 })
        chords[(size_t) note] += 1.0;

    scorer.addChroma (chords, 1.0);
    const auto aeolian = findMode (scorer, "aeolian").scores[0];
    const auto dorian = findMode (scorer, "dorian").scores[0];
    const auto phrygian = findMode (scorer, "phrygian").scores[0];
    ASSERT_GT (aeolian, phrygian);
    ASSERT_GT (aeolian, dorian);

    const auto choice = scorer.chooseModeInFamily (0, 1, true);
    EXPECT_EQ (choice.startKey, Re3Key (0, KeywiseKeyMode::aeolian));
    EXPECT_NEAR (choice.confidence, aeolian / (aeolian + dorian + phrygian), 1e-15);
}

TEST (KeywiseModeScorer, GainOverTheBaseModeIsRelativeToTheDegreesThatDiffer)
{
    // Scale tones of the base mode at C (tonic 3) at 0.1 each, then the degrees under test: the gain
    // is the fit difference over what the differing degrees could give, independent of the scale.
    struct Case
    {
        const char* name;
        int mode;
        std::vector<std::pair<int, double>> degrees; // above the tonic, energy
        double gain;
    };

    const Case cases[] {
        { "dorian, less major sixth", KeywiseKeyMode::dorian, { { 8, 0.10 }, { 9, 0.05 } }, (0.05 - 0.10) / 0.15 },
        { "dorian, more major sixth", KeywiseKeyMode::dorian, { { 8, 0.02 }, { 9, 0.10 } }, (0.10 - 0.02) / 0.12 },
        { "lydian", KeywiseKeyMode::lydian, { { 5, 0.04 }, { 6, 0.08 } }, (0.08 - 0.04) / 0.12 },
        { "mixolydian", KeywiseKeyMode::mixolydian, { { 10, 0.06 }, { 11, 0.03 } }, (0.06 - 0.03) / 0.09 },
        // Phrygian against natural minor differs in the second; against harmonic minor (raised
        // seventh the stronger) also in the seventh.
        { "phrygian, natural minor", KeywiseKeyMode::phrygian, { { 1, 0.06 }, { 2, 0.02 }, { 10, 0.10 } }, (0.06 - 0.02) / 0.08 },
        { "phrygian, harmonic minor", KeywiseKeyMode::phrygian, { { 1, 0.06 }, { 2, 0.02 }, { 10, 0.01 }, { 11, 0.09 } }, (0.06 - 0.02 + 0.01 - 0.09) / 0.18 },
        { "no energy where they differ", KeywiseKeyMode::dorian, {}, 0.0 },
        { "a base mode", KeywiseKeyMode::aeolian, { { 9, 0.1 } }, 0.0 },
        { "a mode the scorer does not know", KeywiseKeyMode::locrian, { { 9, 0.1 } }, 0.0 },
    };

    const KeywiseModeScorer scorer;

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        const bool minor = row.mode == KeywiseKeyMode::dorian || row.mode == KeywiseKeyMode::phrygian
                           || row.mode == KeywiseKeyMode::aeolian || row.mode == KeywiseKeyMode::locrian;
        Chroma chroma {};

        for (int degree : minor ? std::vector<int> { 0, 3, 5, 7 } : std::vector<int> { 0, 2, 4, 7, 9 })
            chroma[(size_t) ((3 + degree) % 12)] = 0.1;

        for (auto [degree, energy] : row.degrees)
            chroma[(size_t) ((3 + degree) % 12)] = energy;

        EXPECT_NEAR (scorer.getGainOverBase (chroma, 3, row.mode), row.gain, 1e-12);
    }

    Chroma some {};
    some[0] = 1.0;
    EXPECT_EQ (scorer.getGainOverBase (some, 12, KeywiseKeyMode::dorian), 0.0);
    EXPECT_EQ (scorer.getGainOverBase (some, -1, KeywiseKeyMode::dorian), 0.0);
}

TEST (KeywiseModeScorer, GuidedChoiceLeavesTheBaseModeOnlyAboveTheMargin)
{
    using Margins = std::array<double, KeywiseKeyMode::count>;
    const auto margins = [] (int mode, double margin) { Margins m {}; m[(size_t) mode] = margin; return m; };

    // A natural minor at A with a little more major than minor sixth: dorian's fit is the best of
    // the family, by a gain of (0.06 - 0.04) / 0.10 = 0.2.
    Chroma nearTie {};

    for (int note : { 0, 2, 3, 5, 7, 10 })
        nearTie[(size_t) note] = 0.1;

    nearTie[8] = 0.04;
    nearTie[9] = 0.06;
    KeywiseModeScorer scorer;
    scorer.addChroma (nearTie, 1.0);
    const auto aeolian = findMode (scorer, "aeolian").scores[0];
    const auto dorian = findMode (scorer, "dorian").scores[0];
    const auto familySum = aeolian + dorian + findMode (scorer, "phrygian").scores[0];
    ASSERT_GT (dorian, aeolian);
    ASSERT_EQ (scorer.chooseModeInFamily (0, 1, true).startKey, Re3Key (0, KeywiseKeyMode::dorian));

    const auto kept = scorer.chooseModeOverBase (0, 1, nearTie, margins (KeywiseKeyMode::dorian, 0.21));
    EXPECT_EQ (kept.startKey, Re3Key (0, KeywiseKeyMode::aeolian));
    EXPECT_NEAR (kept.confidence, aeolian / familySum, 1e-15);
    EXPECT_FALSE (kept.endKey.isValid());

    const auto left = scorer.chooseModeOverBase (0, 1, nearTie, margins (KeywiseKeyMode::dorian, 0.19));
    EXPECT_EQ (left.startKey, Re3Key (0, KeywiseKeyMode::dorian));
    EXPECT_NEAR (left.confidence, dorian / familySum, 1e-15);

    // Equal energy everywhere: every fit ties, and without a gain the base mode stays, where the
    // plain family choice gives the later mode.
    Chroma even;
    even.fill (1.0);
    KeywiseModeScorer flat;
    flat.addChroma (even, 1.0);
    const auto tie = flat.chooseModeOverBase (3, 0, even, Margins {});
    EXPECT_EQ (tie.startKey, Re3Key (3, KeywiseKeyMode::ionian));
    EXPECT_NEAR (tie.confidence, 1.0 / 3.0, 1e-12);

    // Both other modes above their margins: the larger fit of the two.
    Chroma both {};

    for (int note : { 0, 3, 5, 7, 10 })
        both[(size_t) note] = 0.1;

    both[1] = 0.09; // phrygian's second against 0.01 on the major second
    both[2] = 0.01;
    both[9] = 0.06; // dorian's sixth against none on the minor sixth
    KeywiseModeScorer twoModes;
    twoModes.addChroma (both, 1.0);
    ASSERT_GT (findMode (twoModes, "phrygian").scores[0], findMode (twoModes, "dorian").scores[0]);
    EXPECT_EQ (twoModes.chooseModeOverBase (0, 1, both, Margins {}).startKey, Re3Key (0, KeywiseKeyMode::phrygian));

    expectNoKey (KeywiseModeScorer().chooseModeOverBase (0, 1, nearTie, Margins {}));
    expectNoKey (scorer.chooseModeOverBase (12, 1, nearTie, Margins {}));
    expectNoKey (scorer.chooseModeOverBase (0, 2, nearTie, Margins {}));
}

TEST (KeywiseModeScorer, DisplayedModes)
{
    for (int mode = -1; mode <= 7; ++mode)
        EXPECT_EQ (KeywiseModeScorer::isDisplayedMode (mode), mode >= 0 && mode <= 5) << mode;
}

// Every pure scale template of the scorer, at every root, must come out as its own key: modes with
// two templates must not lose to single-template modes because their per-mode total is larger.
TEST (KeywiseModeScorer, EveryPureTemplateWinsAsItsOwnKeyAtEveryRoot)
{
    const KeywiseModeScorer prototype;
    const int keyModeOf[] { 0, 2, 3, 1, 4, 5 }; // ionian, lydian, mixolydian, aeolian, dorian, phrygian

    for (size_t m = 0; m < prototype.getModes().size(); ++m)
    {
        const auto& mode = prototype.getModes()[m];

        for (size_t start = 0; start < mode.templates.size(); start += 12)
        {
            for (int root = 0; root < 12; ++root)
            {
                KeywiseModeScorer scorer;
                Chroma chroma {};

                for (int degree = 0; degree < 12; ++degree)
                    chroma[(size_t) ((root + degree) % 12)] = mode.templates[start + (size_t) degree];

                scorer.addChroma (chroma, 1.0);
                const auto best = scorer.getBestKey (true);
                EXPECT_EQ (best.startKey, Re3Key (root, keyModeOf[m]))
                    << mode.name << " template " << start / 12 + 1 << " at root " << root
                    << " came out " << best.startKey.toLongText (false);
            }
        }
    }
}
