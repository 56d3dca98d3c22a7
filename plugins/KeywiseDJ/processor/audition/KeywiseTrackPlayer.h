#pragma once

/** Plays one track at a time for audition. Its stages are nested classes, each in its own header:
    the read-ahead source that decodes on its own thread (KeywiseTrackPlayerReadAheadSource.h) and
    the gain stage with its look-ahead limiter (KeywiseTrackPlayerGainStage.h).
*/
class KeywiseTrackPlayer
{
public:
    class ReadAheadSource;
    class GainStage;
};
