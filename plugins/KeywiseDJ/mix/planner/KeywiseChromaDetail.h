#pragma once

#include "KeywiseRelationRule.h"

#include <array>
#include <vector>

struct KeywiseTrackRecord;
class KeywiseModeScorer;

/** 72 key shares, index root + 12 x mode over the six relation modes: the key order of the
    transition profile's pair index. */
using KeywiseKeyDistribution = std::array<double, relationStateCount>;

/** A track's key evidence at its two boundaries, for chroma-detail ranking: how the start side and
    the end side spread over the 72 relation keys. An invalid detail is all zeros. */
struct KeywiseChromaDetail
{
    KeywiseKeyDistribution startSide {};
    KeywiseKeyDistribution endSide {};
    bool valid = false;
};

/** Invalid without valid key evidence; split-track: the first and second half's distributions;
    whole-track: the whole chroma's on both sides; any other scope: zeros, but valid. */
KeywiseChromaDetail makeChromaDetail (const KeywiseTrackRecord& track, int keyMatchingScope, KeywiseModeScorer& scorer);

/** Both sides rotated by the semitones; an invalid detail or a shift of 0 unchanged. */
KeywiseChromaDetail shiftChromaDetail (const KeywiseChromaDetail& detail, int semitones);

/** The share of root r moves to root (r + semitones) mod 12 in the same mode. */
KeywiseKeyDistribution rotateKeyDistribution (const KeywiseKeyDistribution& distribution, int semitones);

/** The scorer's mode distribution of one chroma taken once for a second. */
KeywiseKeyDistribution keyDistributionOfChroma (const std::array<double, 12>& chroma, KeywiseModeScorer& scorer);

/** The information gain in bits of the rule's accepted pairs under the source's end-side and the
    destination's start-side evidence over their share of all 5184 pairs: -1 when a distribution
    sums to nothing, 0 when the rule gains nothing. */
double chromaFit (const KeywiseKeyDistribution& source, const KeywiseKeyDistribution& destination, const KeywiseRelationRule& rule);

/** A rule's accepted pairs split into their source and destination states, read once for many fits. */
struct KeywiseRulePairs
{
    std::vector<uint8_t> sources;
    std::vector<uint8_t> destinations;

    static KeywiseRulePairs of (const KeywiseRelationRule& rule);
};

/** One boundary distribution as the fit reads it, with its sum; none when the detail is invalid. */
struct KeywiseChromaSide
{
    const KeywiseKeyDistribution* shares = nullptr;
    double sum = 0.0;

    static KeywiseChromaSide of (const KeywiseKeyDistribution& shares);
    bool isPresent() const noexcept { return shares != nullptr; }
};

/** The fit of the sides, each read rotated by its shift without building the rotated copies: the
    route searches call it for very many pairs. */
double chromaFit (const KeywiseChromaSide& source, int sourceShift,
                  const KeywiseChromaSide& destination, int destinationShift, const KeywiseRulePairs& pairs);
