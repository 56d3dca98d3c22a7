#pragma once

#include "KeywiseKeyResult.h"

/** What a key detector hands over: the key at the start, the key at the end when it differs (a
    key change), and the detector's confidence 0..1. An estimate without a key has both keys invalid.
*/
struct KeywiseKeyEstimate
{
    Re3Key startKey;
    Re3Key endKey;
    double confidence = 0.0;

    /** Fills the whole-track, start and end results of one key profile. A result whose key is
        missing is left as it was; with no valid start key the whole result is left as well. */
    void fillResults (KeywiseKeyResult& whole, KeywiseKeyResult& start, KeywiseKeyResult& end,
                      bool flatSpelling, bool padKeycode) const;
};
