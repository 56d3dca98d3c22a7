// The check of how a track's stored key evidence reaches transition planning: the whole-track
// chroma, the soft mode distribution, chroma-detail reranking and the two key-matching scopes.

#include "KeywiseTest.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseGemFinder.h"
#include "KeywiseModeScorer.h"
#include "PluginTests.h"

#include <cmath>

namespace
{
using Chroma = KeywiseKeyAnalysisEvidence::Chroma;

// Spreads a total weight of 1 evenly over the given classes: seven classes get 1/7 each. The
// values index the array unchecked, so they must lie in 0 to 11, and a repeated one would leave
// the sum below 1.
Chroma chromaOn (std::initializer_list<int> pitchClasses)
{
    Chroma chroma {};

    for (auto p : pitchClasses)
        chroma[(size_t) p] = 1.0 / (double) pitchClasses.size();

    return chroma;
}

// Bin 0 is A, as the 440 Hz start in makeTestKeyEvidence shows. The G collection is therefore A B
// C D E F# G, the C collection has F in place of F#, and the Db collection is the C one moved up a
// semitone. The flat chroma favours no key, and the peaked one puts its weight of 1 on bins 0, 4
// and 7.
const Chroma flat = chromaOn ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
const Chroma peaked { 0.6, 0, 0, 0, 0.3, 0, 0, 0.1, 0, 0, 0, 0 };
const Chroma gCollection = chromaOn ({ 0, 2, 3, 5, 7, 9, 10 });
const Chroma cCollection = chromaOn ({ 0, 2, 3, 5, 7, 8, 10 });
const Chroma dbCollection = chromaOn ({ 1, 3, 4, 6, 8, 9, 11 });
const KeywiseKeyProfile noContour { KeyContourType::none, 83.0 };
} // namespace

// Builds evidence with a single octave of twelve bins. Both halves last 30 seconds, so they weigh
// the same in a whole-track chroma unless a test changes the durations.
KeywiseKeyAnalysisEvidence KeywiseTest::makeTestKeyEvidence (const std::array<double, 12>& firstHalf,
                                                             const std::array<double, 12>& secondHalf)
{
    KeywiseKeyAnalysisEvidence evidence;
    evidence.algorithm = "unit-test";
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.version = evidence.algorithmVersion = 1;
    evidence.octaveCount = 1;

    // Equal-tempered semitones upward from 440 Hz: bin 0 is 440 and bin 3 is about 523.3, a C.
    for (int bin = 0; bin < 12; ++bin)
        evidence.binFrequencies.push_back (440.0 * std::exp2 (bin / 12.0));

    evidence.firstHalf.octaveNoteValues.assign (firstHalf.begin(), firstHalf.end());
    evidence.secondHalf.octaveNoteValues.assign (secondHalf.begin(), secondHalf.end());
    evidence.firstHalf.analyzedSeconds = evidence.secondHalf.analyzedSeconds = 30.0;
    return evidence;
}

void KeywiseTest::runTransitionEvidenceTest()
{
    // The key labels and the chroma are set independently, so a track can carry labels that its
    // evidence does not support. Several checks below depend on that.
    const auto track = [] (const char* fileName, const char* startKey, const char* endKey, const Chroma& firstHalf,
                           const Chroma& secondHalf, bool withoutContour) {
        auto record = makeTestTrack (fileName, startKey, endKey, 128.0);
        record.keyAnalysis = makeTestKeyEvidence (firstHalf, secondHalf);

        if (withoutContour)
            record.activeKeyProfile = noContour;

        return record;
    };

    // A transition leaves through the second half of one track and enters through the first half
    // of the next. The peaked chroma therefore sits in those two halves, and broadTo differs from
    // detailTo by a flat entry.
    const auto detailFrom = track ("detail-from.wav", "C ionian", "C ionian", flat, peaked, false);
    const auto detailTo = track ("detail-to.wav", "C ionian", "C ionian", peaked, flat, false);
    const auto broadTo = track ("broad-to.wav", "C ionian", "C ionian", flat, flat, false);
    // The labels disagree, C against F, while the evidence is identical, so the two matching
    // scopes must reach opposite verdicts on this pair.
    const auto wholeFrom = track ("whole-from.wav", "C ionian", "C ionian", gCollection, gCollection, true);
    const auto wholeTo = track ("whole-to.wav", "F ionian", "F ionian", gCollection, gCollection, true);
    // E aeolian uses the notes of the G collection. Both destinations carry the same C ionian
    // label, but only majorTo has evidence that fits it.
    const auto minorFrom = track ("minor-from.wav", "E aeolian", "E aeolian", flat, gCollection, false);
    const auto majorTo = track ("major-to.wav", "C ionian", "C ionian", cCollection, flat, false);
    const auto shiftedMajorTo = track ("shifted-major-to.wav", "C ionian", "C ionian", dbCollection, flat, false);
    // Both tracks change key between start and end by label, yet their halves hold the same
    // chroma.
    const auto changingSource = track ("whole-key-changing-source.wav", "C ionian", "D dorian", gCollection, gCollection, true);
    const auto changingDestination = track ("whole-key-changing-destination.wav", "E phrygian", "F lydian", gCollection, gCollection, true);

    // The halves last 10 and 30 seconds and each has its weight on one class, so the whole gives
    // 10/40 = 0.25 to class 0 and 30/40 = 0.75 to class 5.
    auto halves = makeTestKeyEvidence (chromaOn ({ 0 }), chromaOn ({ 5 }));
    halves.firstHalf.analyzedSeconds = 10.0;
    const auto whole = halves.getWholeChroma (noContour);
    expectTrue (std::abs (whole[0] - 0.25) < 1e-10 && std::abs (whole[5] - 0.75) < 1e-10,
                "expected whole-track chroma to recombine normalized half evidence in proportion to analyzed duration");

    KeywiseModeScorer scorer;
    scorer.addChroma (peaked, 1.0);

    // Chroma still pending is flushed first, so that the distribution read next takes it in.
    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    const auto distribution = scorer.getModeDistribution();
    double sum = 0.0;
    int positive = 0;

    for (auto share : distribution)
    {
        sum += share;
        positive += share > 0.0 ? 1 : 0;
    }

    // The 72 shares are six modes on each of twelve roots. At least two must be positive, because
    // a distribution with everything on one key would no longer be soft.
    expectTrue (distribution.size() == 72 && std::abs (sum - 1.0) < 1e-10 && positive >= 2,
                "expected the detector to expose its complete normalized soft root/mode distribution");

    const auto steadyHarmony = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // One clause takes the minor-type modes to the major-type ones with the tonic four semitones
    // down, as from E to C. The pair table is rebuilt after the rule is added, since it has to
    // reflect the finished rule list.
    const auto minorToMajor = []() {
        KeywiseRelationClause clause;
        clause.source = makeModeMask ({ KeywiseKeyMode::aeolian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian });
        clause.destination = makeModeMask ({ KeywiseKeyMode::ionian, KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian });
        clause.tonicRelation = KeywiseTonicRelation::chromaticInterval;
        clause.tonicAmount = -4;
        KeywiseTransitionProfile profile;
        profile.rules.push_back (makeTestRelationRule ("unit-test-minor-to-major", "Minor to major", { clause }));
        profile.rebuildPairTable();
        return profile;
    }();

    KeywiseMatchSettings settings;
    // Captures the settings by reference, so each change made to them below applies to the next
    // call.
    const auto evaluate = [&settings] (const KeywiseTrackRecord& from, const KeywiseTrackRecord& to) {
        return evaluateTransition (from, to, settings, roundedBpm (from.getEffectiveBpm()), KeywiseTransitionOrigin::generated, {});
    };

    // Both pairs have equal labels and the same 128 BPM, so the incoming chroma alone can account
    // for a difference in score.
    settings.transitionProfile = steadyHarmony;
    const auto matching = evaluate (detailFrom, detailTo);
    const auto broad = evaluate (detailFrom, broadTo);
    expectTrue (matching.accepted && matching.chromaFitKnown && matching.chromaFit > 0.0,
                "expected matching soft root/mode distributions to support the accepted exact relation");
    expectTrue (matching.chromaFit > broad.chromaFit && matching.score > broad.score,
                "expected soft relationship evidence to rerank otherwise equivalent compatible transitions");

    // Starting again from defaults keeps choices of the previous check out of this one. By label
    // the pair goes from C ionian to F ionian, which steady harmony refuses.
    settings = KeywiseMatchSettings();
    settings.transitionProfile = steadyHarmony;
    settings.useChromaDetailRanking = false;
    expectTrue (! evaluate (wholeFrom, wholeTo).accepted, "expected split matching to use the stored outgoing and incoming half keys");

    // Only the scope changes from the refused case above. The key now comes from the combined
    // halves, which are the same for both tracks.
    settings.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    const auto wholeIn = wholeFrom.incomingKey (KeywiseKeyMatchingScope::wholeTrack, 0);
    const auto wholeOut = wholeFrom.outgoingKey (KeywiseKeyMatchingScope::wholeTrack, 0);
    const char* wholeMessage = "expected whole-track matching to classify the combined evidence once and use that key at both boundaries";
    expectTrue (wholeIn.isValid() && wholeIn == wholeOut, wholeMessage);
    expectTrue (evaluate (wholeFrom, wholeTo).accepted, wholeMessage);

    // The reset also returns to split matching and turns chroma-detail ranking back on, which the
    // comparison of fits needs.
    settings = KeywiseMatchSettings();
    settings.transitionProfile = minorToMajor;
    const auto related = evaluate (minorFrom, majorTo);
    const auto shifted = evaluate (minorFrom, shiftedMajorTo);
    // The labels alone decide acceptance, so both pairs pass. Evidence a semitone away may lower
    // the fit and the score but must not cause a rejection.
    expectTrue (related.accepted && shifted.accepted, "expected hard minor-to-major compatibility to remain unchanged by soft evidence");
    expectTrue (related.chromaFit > shifted.chromaFit && related.score > shifted.score,
                "expected the minor-to-major strategy to score its matching distribution relationship above a shifted alternative");

    // Copies with the same Locrian key on both sides of the transition. Under steady harmony the
    // tonics agree, so the mode is what the rejection has to rest on.
    auto locrianFrom = minorFrom;
    locrianFrom.endKey = "C locrian";
    auto locrianTo = majorTo;
    locrianTo.startKey = "C locrian";
    settings.transitionProfile = steadyHarmony;
    expectTrue (! evaluate (locrianFrom, locrianTo).accepted, "expected automatic planning to reject Locrian until the key detector supports it");

    // The same pair was accepted above with a known fit. With ranking off it must stay accepted,
    // but without a fit or any mention of one in the summary.
    settings.transitionProfile = minorToMajor;
    settings.useChromaDetailRanking = false;
    const auto plain = evaluate (minorFrom, majorTo);
    expectTrue (plain.accepted && ! plain.chromaFitKnown && ! plain.summary.contains ("soft relation"),
                "expected soft relationship ranking to be independently disableable");

    const std::vector<KeywiseTrackRecord> list { changingSource, changingDestination };
    // The first of two slots is fixed to the source, which leaves the destination for the second.
    // Requiring stable keys would count against both tracks if their start and end labels were
    // used.
    auto request = makeTestPlannerRequest (list, 2, steadyHarmony);
    request.matchSettings.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    request.matchSettings.useChromaDetailRanking = false;
    request.keyChangePolicy = KeywiseKeyChangePolicy::requireStable;
    request.slots = { makeTestSlot (changingSource.path) };
    const auto result = KeywiseMixPlanner::generate (request);
    expectTrue (result.isComplete() && result.slots.size() == 2 && result.slots[1].path == changingDestination.path,
                "expected whole-track generation to use one full-track key and ignore the stored start/end key-change policy");

    const auto destinationKey = changingDestination.wholeTrackKey();
    // The target is the destination's own whole-track key, so the candidate must report that key
    // and neither E phrygian nor F lydian.
    const auto target = KeywiseTarget::fromKey (destinationKey);
    const auto candidates = findGemCandidates (request, 0, target, 200);
    expectTrue (candidates.size() == 1 && Re3Key (candidates[0].root, candidates[0].mode) == destinationKey,
                "expected whole-track Gem Finder candidates to ignore start/end key changes and expose the detected full-track key");
}
