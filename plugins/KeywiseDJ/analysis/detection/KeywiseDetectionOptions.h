#pragma once

#include "KeywiseKeyOptions.h"
#include "KeywiseTempoOptions.h"

/** What one detection of an audio file runs and how: which analyses, the settings of the key pass
    (with the cancel callable every pass polls) and of the tempo pass. A plain value, copied freely;
    the detector names it KeywiseDetector::Options. The key and tempo passes take their own part.
*/
struct KeywiseDetectionOptions : KeywiseKeyOptions, KeywiseTempoOptions
{
    bool analyzeKey = true;
    bool analyzeBpm = true;
    bool analyzeLevel = true;
};
