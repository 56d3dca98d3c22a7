#pragma once

// A valid level analysis as a finished measurement leaves it: distribution level d and
// integrated loudness i, by default with the ECMA-418 contour that track gains are defined on.

#include "KeywiseLevelContour.h"
#include "KeywiseTrackRecord.h"

inline KeywiseLevelAnalysis measuredLevel (double d, double i, int contour = KeywiseLevelContour::ecma418)
{
    KeywiseLevelAnalysis analysis;
    analysis.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    analysis.contour = contour;
    analysis.distributionLevelDb = d;
    analysis.lowerPercentileLevelDb = d - 6.0;
    analysis.upperPercentileLevelDb = d + 4.0;
    analysis.integratedLufs = i;
    analysis.momentaryMeasurementCount = 100;
    return analysis;
}
