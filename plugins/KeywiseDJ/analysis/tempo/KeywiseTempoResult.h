#pragma once

#include <vector>

/** One scored tempo of the candidate grid, kept in a result when the options ask for it. */
struct KeywiseTempoCandidate
{
    double bpm = 0.0;
    double score = 0.0;
};

/** The tempo of one track: bpm 0 with accuracy -1 when no tempo was found, otherwise the tempo in
    0.1 BPM steps with an accuracy of 1..100 percent. The candidates are in ascending BPM order and
    only present when they were asked for and a tempo was found.
*/
struct KeywiseTempoResult
{
    double bpm = 0.0;
    int accuracyPercent = -1;
    std::vector<KeywiseTempoCandidate> candidates;
};
