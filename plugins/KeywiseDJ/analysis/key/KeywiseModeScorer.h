#pragma once

#include "KeywiseKeyEstimate.h"

#include <array>
#include <cstdint>
#include <vector>

/** Turns a stream of 12-value chroma frames (pitch classes counted from A) into evidence for a key in
    one of six modes. Frames are summed into chunks of more than 0.1 s; each chunk is scored against
    fixed scale templates at every tonic, and the best fits are summed per mode and tonic.
    Not thread-safe: a scorer belongs to one thread at a time.
*/
class KeywiseModeScorer
{
public:
    using Chroma = std::array<double, 12>;

    struct Mode
    {
        bool majorFamily = true;
        juce::String name;
        std::vector<double> templates; // 12 values per template; entry d weighs the degree d semitones above the tonic
        Chroma scores {};              // running score per tonic

        /** The key of a tonic (reduced into 0..11): under modal the mode of this mode's name (the
            invalid key for an unknown name), otherwise ionian for the major family and aeolian for
            the minor family. */
        Re3Key toKey (int tonic, bool modal) const;

        /** Adds to every tonic's score its best template fit to the chroma, never less than 0. */
        void score (const Chroma& chroma);
    };

    /** Empty pending state and the six modes ionian, lydian, mixolydian, aeolian, dorian, phrygian
        (this order decides ties), all scores zero. */
    KeywiseModeScorer();

    /** Sums the frame into the pending chunk (unweighted; the duration only decides when the chunk
        is complete) and scores the chunk once it covers more than 0.1 s. */
    void addChroma (const Chroma& chroma, double seconds);

    /** Scores the pending chunk, L1-normalised (a zero chunk scores as zeros), and clears it. */
    void flush();

    /** Clears the pending chunk and every score. */
    void reset();

    double getPendingSeconds() const noexcept { return pendingSeconds; }
    const std::vector<Mode>& getModes() const noexcept { return modes; }

    /** The best tonic and mode, comparing the accumulated fits across all modes; the confidence is
        how far the best share of a mode's own total stands above the mean share, 0..1. No key when
        nothing scored yet. */
    KeywiseKeyEstimate getBestKey (bool modal) const;

    /** The best mode of a family (0 major: ionian, lydian, mixolydian; 1 minor: aeolian, dorian,
        phrygian) at one tonic 0..11, comparing the three modes' accumulated fits at that tonic; the
        later mode wins ties. The confidence is the chosen mode's fit over the family's three, or 1
        when modes are not chosen (the key is then ionian or aeolian). */
    KeywiseKeyEstimate chooseModeInFamily (int tonic, int family, bool chooseMode) const;

    /** How far a mode's fit to one chroma stands above the fit of its family's base mode (ionian
        for the major family, aeolian for the minor) at a tonic 0..11, relative to the most it
        could: the difference of their best template fits (the first template on equal fits) over
        the chroma's energy on the degrees where those two templates differ, times the difference
        of their weights there. Between -1 and 1; 0 for a base mode, an unknown mode, a tonic
        outside 0..11, or when those degrees hold no energy. The chroma is L1-normalised first, as
        flush does. */
    double getGainOverBase (const Chroma& chroma, int tonic, int mode) const;

    /** The benchmark-guided choice of a mode at a tonic, on a scorer fed exactly this chroma: the
        family's base mode (ionian for family 0, aeolian for 1) unless another mode of the family
        has a gain over it (getGainOverBase) above that mode's margin (indexed by KeywiseKeyMode);
        of those, the larger accumulated fit, the later mode on equal fits. The confidence is the
        chosen mode's fit over the family's three, as in chooseModeInFamily; no key as there. */
    KeywiseKeyEstimate chooseModeOverBase (int tonic, int family, const Chroma& chroma,
                                           const std::array<double, KeywiseKeyMode::count>& margins) const;

    /** The share of every (root, mode) pair at index root + 12 x mode (modes 0..5), summing to 1
        unless nothing scored. */
    std::array<double, 72> getModeDistribution() const;

    /** True for the six modes the scorer knows (0..5); locrian and anything else are false. */
    static bool isDisplayedMode (int mode) noexcept;

private:
    const Mode* findMode (int keyMode) const noexcept;
    void buildFitTree();
    bool scoreWithFitTree();

    double pendingSeconds = 0.0;
    Chroma pendingChroma {};
    std::vector<Mode> modes;
    std::vector<int> modeKeys; // per mode its KeywiseKeyMode, -1 for an unknown name

    // The templates' fits as a tree of their shared beginnings over their non-zero degrees: node n
    // is node fitParents[n]'s fit plus fitWeights[n] times the chroma at degree fitDegrees[n]
    // above the tonic; node 0 is the empty fit, parents come before their children.
    std::vector<int32_t> fitParents, fitDegrees;
    std::vector<double> fitWeights;
    std::vector<int32_t> templateEnds;      // per template, mode by mode in template order, its node
    std::vector<double> nodeFits, bestFits; // 12 tonics per node and per mode
};
