#include "KeywiseModeScorer.h"

#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace
{
// Every template gives the tonic 0.2, the third and the fifth 0.16 and the four other scale
// degrees 0.12, so each sums to 1. The third is degree 3 in the minor family, 4 in the major.
void appendTemplate (std::vector<double>& templates, std::initializer_list<int> degrees, int third)
{
    const auto start = templates.size();
    templates.resize (start + 12, 0.0);

    for (auto degree : degrees)
        templates[start + (size_t) degree] = degree == 0 ? 0.2 : (degree == third || degree == 7) ? 0.16
                                                                                                  : 0.12;
}

KeywiseModeScorer::Mode makeMode (const char* name, bool majorFamily,
                                  std::initializer_list<std::initializer_list<int>> scales)
{
    KeywiseModeScorer::Mode mode;
    mode.majorFamily = majorFamily;
    mode.name = name;

    for (auto scale : scales)
        appendTemplate (mode.templates, scale, majorFamily ? 4 : 3);

    return mode;
}

double sumOf (const KeywiseModeScorer::Chroma& values)
{
    double sum = 0.0;

    for (auto value : values)
        sum += value;

    return sum;
}

// Zeros by two-value stores, written out: as a fill, the compiler made a string instruction whose
// start-up alone took longer than scoring a chunk.
template <size_t... pair>
void clearPairs (double* values, std::index_sequence<pair...>) noexcept
{
    const PluginSimd::Double2 zero {};
    (std::memcpy (values + 2 * pair, &zero, sizeof (zero)), ...);
}

template <size_t count>
void clear (std::array<double, count>& values) noexcept
{
    static_assert (count % 2 == 0);
    clearPairs (values.data(), std::make_index_sequence<count / 2>());
}

KeywiseKeyEstimate noKey()
{
    return {};
}

using Quad = PluginSimd::Double4;

inline __attribute__ ((always_inline)) void load (Quad& quad, const double* values) noexcept
{
    std::memcpy (&quad, values, sizeof (quad));
}

// Mode::score's best fits four tonics to a vector, each tonic's fit built over its degrees in the
// same order, with max (best, fit) as std::max takes it. AVX2 without FMA, so that no product is
// fused into its addition.
__attribute__ ((target ("avx2"))) void bestFitsAvx2 (const double* templates, size_t templateCount, const double* twice,
                                                     double* best) noexcept
{
    Quad top[3] {};

    for (size_t t = 0; t < templateCount; ++t)
    {
        Quad fit[3] {};

        for (int degree = 0; degree < 12; ++degree)
        {
            const auto weight = templates[t * 12 + (size_t) degree];
            const Quad w { weight, weight, weight, weight };

            for (int v = 0; v < 3; ++v)
            {
                Quad chroma;
                load (chroma, twice + degree + 4 * v);
                fit[v] += w * chroma;
            }
        }

        for (int v = 0; v < 3; ++v)
            top[v] = top[v] < fit[v] ? fit[v] : top[v];
    }

    std::memcpy (best, top, sizeof (top));
}

using Octo = PluginSimd::Double8;

// bestFitsAvx2 with eight tonics in one vector and four in another: the same fits in fewer
// instructions. The file is built without contraction, so no product is fused into its addition.
__attribute__ ((target ("avx512f"))) void bestFitsAvx512 (const double* templates, size_t templateCount, const double* twice,
                                                          double* best) noexcept
{
    Octo top0 {};
    Quad top1 {};

    for (size_t t = 0; t < templateCount; ++t)
    {
        Octo fit0 {};
        Quad fit1 {};

        for (int degree = 0; degree < 12; ++degree)
        {
            const auto weight = templates[t * 12 + (size_t) degree];
            Octo chroma0;
            Quad chroma1;
            std::memcpy (&chroma0, twice + degree, sizeof (chroma0));
            load (chroma1, twice + degree + 8);
            fit0 += weight * chroma0;
            fit1 += weight * chroma1;
        }

        top0 = top0 < fit0 ? fit0 : top0;
        top1 = top1 < fit1 ? fit1 : top1;
    }

    std::memcpy (best, &top0, sizeof (top0));
    std::memcpy (best + 8, &top1, sizeof (top1));
}

// Every node's fit for four tonics to a vector, each the parent's fit plus the weight times the
// chroma at the node's degree above the tonic: the addition Mode::score makes at that degree.
__attribute__ ((target ("avx2"))) void treeFitsAvx2 (const int32_t* parents, const int32_t* degrees, const double* weights,
                                                     size_t nodeCount, const double* twice, double* fits) noexcept
{
    const Quad zero {};

    for (int v = 0; v < 3; ++v)
        std::memcpy (fits + 4 * v, &zero, sizeof (zero));

    for (size_t n = 1; n < nodeCount; ++n)
    {
        const auto weight = weights[n];
        const Quad w { weight, weight, weight, weight };
        const auto* parent = fits + 12 * (size_t) parents[n];
        const auto* chroma = twice + degrees[n];
        auto* fit = fits + 12 * n;

        for (int v = 0; v < 3; ++v)
        {
            Quad sum, c;
            load (sum, parent + 4 * v);
            load (c, chroma + 4 * v);
            sum += w * c;
            std::memcpy (fit + 4 * v, &sum, sizeof (sum));
        }
    }
}

// The best of the templates' fits, in template order, with max (best, fit) as std::max takes it.
__attribute__ ((target ("avx2"))) void bestOfTemplatesAvx2 (const double* fits, const int32_t* ends, size_t templateCount,
                                                            double* best) noexcept
{
    // Three vectors by name: an array of them was cleared by a slow string instruction.
    Quad top0 {}, top1 {}, top2 {};

    for (size_t t = 0; t < templateCount; ++t)
    {
        const auto* fit = fits + 12 * (size_t) ends[t];
        Quad fit0, fit1, fit2;
        load (fit0, fit);
        load (fit1, fit + 4);
        load (fit2, fit + 8);
        top0 = top0 < fit0 ? fit0 : top0;
        top1 = top1 < fit1 ? fit1 : top1;
        top2 = top2 < fit2 ? fit2 : top2;
    }

    std::memcpy (best, &top0, sizeof (top0));
    std::memcpy (best + 4, &top1, sizeof (top1));
    std::memcpy (best + 8, &top2, sizeof (top2));
}
} // namespace

Re3Key KeywiseModeScorer::Mode::toKey (int tonic, bool modal) const
{
    const auto root = ((tonic % 12) + 12) % 12;

    if (! modal)
        return { root, majorFamily ? (int) KeywiseKeyMode::ionian : (int) KeywiseKeyMode::aeolian };

    // The mode names made once: the planner asks for them for every track of a Library.
    static const auto names = [] {
        std::array<juce::String, KeywiseKeyMode::count> all;

        for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
            all[(size_t) mode] = Re3Key (0, mode).getModeName();

        return all;
    }();

    for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
        if (names[(size_t) mode] == name)
            return { root, mode };

    return {};
}

void KeywiseModeScorer::Mode::score (const Chroma& chroma)
{
    // The chroma twice over, so that the degrees above each tonic lie side by side; the twelve
    // tonics' fits then build up together, each over its degrees in the same order as on its own.
    double twice[24];

    for (int i = 0; i < 24; ++i)
        twice[i] = chroma[(size_t) (i % 12)];

    double best[12] {};

    if (PluginSimd::hasAvx2())
    {
        if (PluginSimd::hasAvx512())
            bestFitsAvx512 (templates.data(), templates.size() / 12, twice, best);
        else
            bestFitsAvx2 (templates.data(), templates.size() / 12, twice, best);

        for (int tonic = 0; tonic < 12; ++tonic)
            scores[(size_t) tonic] += best[tonic];

        return;
    }

    for (size_t start = 0; start + 12 <= templates.size(); start += 12)
    {
        double fit[12] {};

        for (int degree = 0; degree < 12; ++degree)
        {
            const auto weight = templates[start + (size_t) degree];

            for (int tonic = 0; tonic < 12; ++tonic)
                fit[tonic] += weight * twice[tonic + degree];
        }

        for (int tonic = 0; tonic < 12; ++tonic)
            best[tonic] = std::max (best[tonic], fit[tonic]);
    }

    for (int tonic = 0; tonic < 12; ++tonic)
        scores[(size_t) tonic] += best[tonic];
}

KeywiseModeScorer::KeywiseModeScorer()
{
    modes.push_back (makeMode ("ionian", true, { { 0, 2, 4, 5, 7, 9, 11 } }));
    modes.push_back (makeMode ("lydian", true, { { 0, 2, 4, 6, 7, 9, 11 } }));
    modes.push_back (makeMode ("mixolydian", true, { { 0, 2, 4, 5, 7, 9, 10 } }));
    modes.push_back (makeMode ("aeolian", false, { { 0, 2, 3, 5, 7, 8, 10 }, { 0, 2, 3, 5, 7, 8, 11 } }));
    modes.push_back (makeMode ("dorian", false, { { 0, 2, 3, 5, 7, 9, 10 }, { 0, 2, 3, 5, 7, 9, 11 } }));
    modes.push_back (makeMode ("phrygian", false, { { 0, 1, 3, 5, 7, 8, 10 } }));

    for (const auto& mode : modes)
    {
        const auto key = mode.toKey (0, true);
        modeKeys.push_back (key.isValid() ? key.mode : -1);
    }

    buildFitTree();
}

void KeywiseModeScorer::buildFitTree()
{
    fitParents = { 0 };
    fitDegrees = { 0 };
    fitWeights = { 0.0 };
    templateEnds.clear();

    for (const auto& mode : modes)
    {
        for (size_t start = 0; start + 12 <= mode.templates.size(); start += 12)
        {
            int32_t node = 0;

            for (int32_t degree = 0; degree < 12; ++degree)
            {
                const auto weight = mode.templates[start + (size_t) degree];

                // A zero weight adds a zero to the fit of a finite chroma, which never changes it:
                // the fit starts at +0 and so is never -0.
                if (weight == 0.0)
                    continue;

                auto child = (int32_t) fitParents.size();

                for (size_t n = 1; n < fitParents.size(); ++n)
                {
                    if (fitParents[n] == node && fitDegrees[n] == degree && std::memcmp (&fitWeights[n], &weight, sizeof (weight)) == 0)
                    {
                        child = (int32_t) n;
                        break;
                    }
                }

                if (child == (int32_t) fitParents.size())
                {
                    fitParents.push_back (node);
                    fitDegrees.push_back (degree);
                    fitWeights.push_back (weight);
                }

                node = child;
            }

            templateEnds.push_back (node);
        }
    }

    nodeFits.assign (12 * fitParents.size(), 0.0);
    bestFits.assign (12 * modes.size(), 0.0);
}

// Mode::score for every mode at once, each template's fit taken from the tree: the same sums,
// without the zero terms and with the shared beginnings added once. False, scoring nothing, without
// AVX2 or for a chroma that is not finite (a zero weight times an infinity is no zero).
bool KeywiseModeScorer::scoreWithFitTree()
{
    if (! PluginSimd::hasAvx2())
        return false;

    for (auto value : pendingChroma)
        if (! std::isfinite (value))
            return false;

    double twice[24];

    for (int i = 0; i < 24; ++i)
        twice[i] = pendingChroma[(size_t) (i % 12)];

    treeFitsAvx2 (fitParents.data(), fitDegrees.data(), fitWeights.data(), fitParents.size(), twice, nodeFits.data());
    size_t firstTemplate = 0;

    for (size_t m = 0; m < modes.size(); ++m)
    {
        auto& mode = modes[m];
        const auto templateCount = mode.templates.size() / 12;
        auto* best = bestFits.data() + 12 * m;
        bestOfTemplatesAvx2 (nodeFits.data(), templateEnds.data() + firstTemplate, templateCount, best);
        firstTemplate += templateCount;

        for (int tonic = 0; tonic < 12; ++tonic)
            mode.scores[(size_t) tonic] += best[tonic];
    }

    return true;
}

void KeywiseModeScorer::addChroma (const Chroma& chroma, double seconds)
{
    pendingSeconds += seconds;

    for (size_t i = 0; i < 12; ++i)
        pendingChroma[i] += chroma[i];

    if (pendingSeconds > 0.1)
        flush();
}

void KeywiseModeScorer::flush()
{
    const auto sum = sumOf (pendingChroma);

    if (sum > 0.0)
        for (auto& value : pendingChroma)
            value /= sum;

    if (! scoreWithFitTree())
        for (auto& mode : modes)
            mode.score (pendingChroma);

    pendingSeconds = 0.0;
    clear (pendingChroma);
}

void KeywiseModeScorer::reset()
{
    pendingSeconds = 0.0;
    clear (pendingChroma);

    for (auto& mode : modes)
        clear (mode.scores);
}

KeywiseKeyEstimate KeywiseModeScorer::getBestKey (bool modal) const
{
    double maxShare = 0.0, minShare = 0.0, shareSum = 0.0;
    double winnerScore = 0.0;
    Re3Key winner;
    bool first = true;

    for (const auto& mode : modes)
    {
        const auto total = sumOf (mode.scores);

        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const auto score = mode.scores[(size_t) tonic];
            const auto share = total != 0.0 ? score / total : 0.0;

            // The winner is chosen on the accumulated fits, which compare fairly across modes: a
            // mode with two templates (aeolian, dorian) has a larger per-mode total, so ranking by
            // share made pure natural minor lose to lydian, ionian or phrygian. Among equal fits the
            // one met last wins, as the last element of a stable ascending sort.
            if (first || score >= winnerScore)
            {
                winnerScore = score;
                winner = mode.toKey (tonic, modal);
            }

            maxShare = first ? share : std::max (maxShare, share);
            minShare = first ? share : std::min (minShare, share);
            shareSum += share;
            first = false;
        }
    }

    if (first || winnerScore == 0.0)
        return noKey();

    const auto mean = shareSum / (double) (modes.size() * 12);
    const auto spread = maxShare - minShare;
    const auto confidence = spread > 0.0 ? (maxShare - mean) / spread : 0.0;

    KeywiseKeyEstimate estimate;
    estimate.startKey = winner;
    estimate.confidence = std::clamp (confidence, 0.0, 1.0);
    return estimate;
}

std::array<double, 72> KeywiseModeScorer::getModeDistribution() const
{
    std::array<double, 72> distribution;
    clear (distribution);
    double sum = 0.0;

    for (size_t m = 0; m < modes.size(); ++m)
    {
        const auto& mode = modes[m];
        const auto total = sumOf (mode.scores);
        // A mode's key differs between tonics only in its root, and its name never changes.
        const auto keyMode = modeKeys[m];

        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const auto share = total > 0.0 ? mode.scores[(size_t) tonic] / total : 0.0;
            const auto index = tonic + 12 * keyMode;

            if (keyMode >= 0 && index >= 0 && index < (int) distribution.size())
                distribution[(size_t) index] = share;

            sum += share;
        }
    }

    if (sum > 0.0)
        for (auto& share : distribution)
            share /= sum;

    return distribution;
}

KeywiseKeyEstimate KeywiseModeScorer::chooseModeInFamily (int tonic, int family, bool chooseMode) const
{
    if (tonic < 0 || tonic > 11 || (family != 0 && family != 1))
        return noKey();

    const int candidates[2][3] { { KeywiseKeyMode::ionian, KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian },
                                 { KeywiseKeyMode::aeolian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian } };

    double best = 0.0, familySum = 0.0;
    int bestMode = -1;

    for (auto candidate : candidates[family])
    {
        // The accumulated fits at the tonic, as getBestKey compares them: the shares of
        // getModeDistribution are normalised within each mode, and the modes with two templates
        // (aeolian, dorian) have the larger totals, so by share they lost at their own tonic.
        double fit = 0.0;

        for (const auto& mode : modes)
            if (mode.toKey (tonic, true).mode == candidate)
                fit = mode.scores[(size_t) tonic];

        if (fit >= best)
        {
            best = fit;
            bestMode = candidate;
        }

        familySum += fit;
    }

    if (familySum <= 0.0)
        return noKey();

    KeywiseKeyEstimate estimate;
    estimate.startKey = Re3Key (tonic, chooseMode ? bestMode : (family == 0 ? (int) KeywiseKeyMode::ionian : (int) KeywiseKeyMode::aeolian));
    estimate.confidence = chooseMode ? best / familySum : 1.0;
    return estimate;
}

const KeywiseModeScorer::Mode* KeywiseModeScorer::findMode (int keyMode) const noexcept
{
    for (const auto& mode : modes)
        if (mode.toKey (0, true).mode == keyMode)
            return &mode;

    return nullptr;
}

double KeywiseModeScorer::getGainOverBase (const Chroma& chroma, int tonic, int keyMode) const
{
    const auto* mode = findMode (keyMode);

    if (mode == nullptr || tonic < 0 || tonic > 11)
        return 0.0;

    const auto* base = findMode (mode->majorFamily ? KeywiseKeyMode::ionian : KeywiseKeyMode::aeolian);

    if (base == nullptr || base == mode)
        return 0.0;

    Chroma c = chroma;
    const auto sum = sumOf (c);

    if (sum > 0.0)
        for (auto& value : c)
            value /= sum;

    // The best template of a mode at the tonic, and its fit, as score takes it.
    const auto bestTemplate = [&] (const Mode& m, double& bestFit) {
        const double* best = nullptr;
        bestFit = 0.0;

        for (size_t start = 0; start + 12 <= m.templates.size(); start += 12)
        {
            double fit = 0.0;

            for (int degree = 0; degree < 12; ++degree)
                fit += m.templates[start + (size_t) degree] * c[(size_t) ((tonic + degree) % 12)];

            fit = std::max (0.0, fit);

            if (best == nullptr || fit > bestFit)
            {
                best = m.templates.data() + start;
                bestFit = fit;
            }
        }

        return best;
    };

    double fit = 0.0, baseFit = 0.0;
    const auto* weights = bestTemplate (*mode, fit);
    const auto* baseWeights = bestTemplate (*base, baseFit);
    double scale = 0.0;

    for (int degree = 0; degree < 12; ++degree)
        scale += std::abs (weights[degree] - baseWeights[degree]) * c[(size_t) ((tonic + degree) % 12)];

    return scale > 0.0 ? (fit - baseFit) / scale : 0.0;
}

KeywiseKeyEstimate KeywiseModeScorer::chooseModeOverBase (int tonic, int family, const Chroma& chroma,
                                                          const std::array<double, KeywiseKeyMode::count>& margins) const
{
    if (tonic < 0 || tonic > 11 || (family != 0 && family != 1))
        return noKey();

    const int candidates[2][3] { { KeywiseKeyMode::ionian, KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian },
                                 { KeywiseKeyMode::aeolian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian } };

    const auto fitOf = [&] (int keyMode) {
        const auto* mode = findMode (keyMode);
        return mode != nullptr ? mode->scores[(size_t) tonic] : 0.0;
    };

    const int base = candidates[family][0];
    double familySum = 0.0;

    for (auto candidate : candidates[family])
        familySum += fitOf (candidate);

    if (familySum <= 0.0)
        return noKey();

    int chosen = base;
    double chosenFit = fitOf (base);
    bool replaced = false;

    for (int i = 1; i < 3; ++i)
    {
        const int candidate = candidates[family][i];
        const auto fit = fitOf (candidate);

        if (getGainOverBase (chroma, tonic, candidate) > margins[(size_t) candidate] && (! replaced || fit >= chosenFit))
        {
            chosen = candidate;
            chosenFit = fit;
            replaced = true;
        }
    }

    KeywiseKeyEstimate estimate;
    estimate.startKey = Re3Key (tonic, chosen);
    estimate.confidence = chosenFit / familySum;
    return estimate;
}

bool KeywiseModeScorer::isDisplayedMode (int mode) noexcept
{
    return mode >= 0 && mode <= 5;
}
