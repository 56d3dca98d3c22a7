#pragma once

#include "KeywiseLevelContour.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

/** How loud a track is: the settings and result of the weighted level analysis, that is the
    percentile levels of its contour-weighted momentary levels with their midpoint, and its
    K-weighted integrated loudness. A plain value, kept per track as the JSON document
    "velqo-weighted-level-analysis". The default stands for a track not analysed and is not valid.
*/
struct KeywiseLevelAnalysis
{
    /** The six leading fields: how the momentary levels are taken and summarised. */
    struct Settings
    {
        int32_t contour = KeywiseLevelContour::ecma418;
        double windowSeconds = 0.0;
        double hopSeconds = 0.0;
        double lowerPercentile = 0.0;
        double upperPercentile = 0.0;
        double absoluteGateDb = 0.0;

        bool operator== (const Settings& other) const noexcept;
    };

    /** ECMA-418, 400 ms windows every 100 ms, percentiles 0.1 and 0.95, gate -70 dB: what detection
        measures with. */
    static Settings getDetectionSettings() noexcept;

    int32_t contour = KeywiseLevelContour::ecma418;
    double windowSeconds = 0.0;
    double hopSeconds = 0.0;
    double lowerPercentile = 0.0;
    double upperPercentile = 0.0;
    double absoluteGateDb = 0.0;
    double distributionLevelDb = -std::numeric_limits<double>::infinity();
    double lowerPercentileLevelDb = -std::numeric_limits<double>::infinity();
    double upperPercentileLevelDb = -std::numeric_limits<double>::infinity();
    double integratedLufs = -std::numeric_limits<double>::infinity();
    int32_t momentaryMeasurementCount = 0;

    Settings getSettings() const noexcept;
    void setSettings (const Settings& settings) noexcept;

    /** Usable settings and finite, ordered levels from at least one measurement; the integrated
        loudness is not looked at. */
    bool isValid() const noexcept;

    /** The document, members in their fixed order; "integratedLufs" only when finite. Validity is
        the caller's to check. */
    juce::var toJson() const;

    /** Reads a document into out. On failure out keeps its value and error holds the sentence. */
    static bool fromJson (const juce::var& json, KeywiseLevelAnalysis& out, juce::String& error);

    bool operator== (const KeywiseLevelAnalysis& other) const noexcept;
    bool operator!= (const KeywiseLevelAnalysis& other) const noexcept { return ! operator== (other); }

    /** "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting" for 0..4; empty otherwise. */
    static juce::String getContourName (int contour);

    /** The contour of an exact, case-sensitive name; false and unchanged for any other text. */
    static bool parseContourName (const juce::String& name, int32_t& contour);
};
