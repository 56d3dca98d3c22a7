#pragma once

/** How the tempo pass runs. A plain value; KeywiseDetectionOptions carries it with the settings of
    the other passes, so that the tempo concern needs none of them. The cancel callable is handed to
    the tempo analyzer beside it.
*/
struct KeywiseTempoOptions
{
    double minBpm = 40.0;
    double maxBpm = 240.0;
    /** Frames per read block of the tempo pass; the largest input block of its resampler. */
    int tempoBlockSize = 8192;
    /** Nominal onset hop in samples at 44100 Hz. */
    int tempoHopSize = 64;
    /** Nominal length of one tempo analysis window in seconds. */
    int tempoWindowSeconds = 60;
    /** Keep the scored tempo candidates in the result. */
    bool keepBpmCandidates = false;
};
